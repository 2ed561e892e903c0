// The memory-backed Direct3D 9 device of the stand-in platform: how devices, device managers
// and surfaces come to exist, and where each plane of a surface lies in its memory.
//
// Surface memory: every row is `pitch` bytes apart, the pitch being the row length in bytes
// rounded up to a multiple of 64, plus 64 (so it is always above the width, as real video
// memory is). Planes follow one another: NV12 is Height rows of luma then (Height + 1) / 2 rows
// of interleaved U, V at the same pitch; YV12 is the luma, then V and then U, each
// (Height + 1) / 2 rows at half the pitch. Height is GetDesc's Height, which may be the picture
// height rounded up to 16 rows when the surface was created so (decoders allocate so).
#pragma once

#include <cstddef>

#include "dxva2.h"

struct KvSurfacePlane {
    size_t offset;    // from the start of the surface memory
    size_t rowBytes;  // bytes of picture in one row
    UINT rows;
    INT pitch;
};

// The pitch a surface of this format and width gets; 0 for an unsupported format or a width
// outside 1..KV_SURFACE_MAX_DIMENSION.
constexpr UINT KV_SURFACE_MAX_DIMENSION = 16384;
INT KvSurfacePitch(D3DFORMAT format, UINT width);
// Fills up to three planes for a surface of this format, size (GetDesc's Height) and pitch;
// returns their count, 0 when the format is unsupported or the pitch too small for the width.
UINT KvSurfacePlanes(D3DFORMAT format, UINT width, UINT height, INT pitch, KvSurfacePlane planes[3]);
// The bytes a surface of that layout occupies (0 when unsupported).
size_t KvSurfaceSize(D3DFORMAT format, UINT width, UINT height, INT pitch);

struct KvSurfaceOptions {
    bool alignHeight16 = false;  // round the height up to a multiple of 16 rows
    D3DPOOL pool = D3DPOOL_DEFAULT;
    DWORD usage = 0;
};

// A device of its own; counts references like any other object.
HRESULT KvCreateDirect3DDevice9(IDirect3DDevice9** device);
// A device manager that already holds a new device (the reset token is optional).
HRESULT KvCreateDeviceManager9(IDirect3DDeviceManager9** manager, UINT* resetToken);
// A zero-filled memory surface. The device (may be null) is what GetDevice reports; the
// surface holds a reference on it. Supported formats: NV12, YV12, YUY2, UYVY, X8R8G8B8, A8R8G8B8.
HRESULT KvCreateSurface9(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                         const KvSurfaceOptions* options, IDirect3DSurface9** surface);
