// Buffer geometry of the single-buffer 4:2:0 frames, shared by the planar family's variants.
#pragma once

#include "colorconv/colorconv_internal.h"

namespace kvcc {

struct SingleBufferPlanes {
    ptrdiff_t firstOffset;   // second plane (V for YV12, U for I420)
    ptrdiff_t secondOffset;  // third plane
    LONG chromaStride;
};
SingleBufferPlanes SplitSingleBuffer(ptrdiff_t rows, LONG lumaStride);
// First row of the interleaved chroma plane of an NV12 output: rows rounded up to 16.
ptrdiff_t Nv12ChromaRow(ptrdiff_t rows);
void PlanarToSingleBuffer(PlaneOpFn copy, BYTE* dst, LONG dstStride, const BYTE* srcY, const BYTE* srcFirst,
                          const BYTE* srcSecond, LONG srcYStride, LONG srcUVStride, LONG width, LONG height);

}  // namespace kvcc
