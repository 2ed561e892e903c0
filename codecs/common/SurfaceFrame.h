// Frames that arrive as a Direct3D surface (the surface shape: pbYUV the surface, pbU the
// input media sample, pbV null). The library owns one reference of each and gives both back
// once the pixels are copied, whatever the outcome.
#pragma once

#include <cstdint>

struct AVFrame;

namespace kvcore {

// True for the surface shape of a frame record.
inline bool IsSurfaceFrame(const void* pbYUV, const void* pbV) { return pbYUV != nullptr && pbV == nullptr; }

// Locks the surface, copies its top-left width x height area into the planes of an I420
// frame of that size, unlocks it. NV12 and YV12 surfaces are understood; false for any other
// format, a surface smaller than the frame, or a failed lock.
bool CopySurfaceToFrame(void* surface, AVFrame* frame);

// Gives back the surface's and the media sample's references (either may be null).
void ReleaseSurfaceFrame(void* surface, void* sample);

}  // namespace kvcore
