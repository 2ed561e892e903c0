/*
 * Moves a picture from a Direct3D surface into a planar frame: size and format are checked first,
 * then the surface is locked, luma is copied by rows, and chroma is either split from interleaved
 * pairs or copied from two half-pitch planes. The copy leaves reference counts alone, so the
 * release must come after it, as it may end the surface's life.
 */
#include "SurfaceFrame.h"

#include <cstring>

#include <d3d9/d3d9.h>

extern "C" {
#include <libavutil/frame.h>
}

namespace kvcore {
namespace {

// Goes row by row because the two strides usually differ; only rowBytes of each row are written,
// so padding in the destination keeps its old content.
void CopyRows(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int rowBytes, int rows) {
    for (int row = 0; row < rows; ++row)
        std::memcpy(dst + static_cast<ptrdiff_t>(row) * dstStride, src + static_cast<ptrdiff_t>(row) * srcStride,
                    static_cast<size_t>(rowBytes));
}

// Interleaved U, V rows into two planes.
void SplitChroma(AVFrame* frame, const uint8_t* src, int srcStride, int width, int rows) {
    for (int row = 0; row < rows; ++row) {
        const uint8_t* in = src + static_cast<ptrdiff_t>(row) * srcStride;
        uint8_t* u = frame->data[1] + static_cast<ptrdiff_t>(row) * frame->linesize[1];
        uint8_t* v = frame->data[2] + static_cast<ptrdiff_t>(row) * frame->linesize[2];
        for (int x = 0; x < width; ++x) {
            u[x] = in[2 * x];
            v[x] = in[2 * x + 1];
        }
    }
}

}  // namespace

bool CopySurfaceToFrame(void* surfaceHandle, AVFrame* frame) {
    auto* surface = static_cast<IDirect3DSurface9*>(surfaceHandle);
    if (!surface || !frame || !frame->data[0]) return false;
    D3DSURFACE_DESC desc = {};
    if (surface->GetDesc(&desc) != D3D_OK) return false;
    const int width = frame->width;
    const int height = frame->height;
    if (width <= 0 || height <= 0 || desc.Width < static_cast<UINT>(width) || desc.Height < static_cast<UINT>(height))
        return false;
    // Settled before the lock, so the chroma branch below can take anything that is not NV12 as
    // YV12.
    if (desc.Format != D3DFMT_NV12 && desc.Format != D3DFMT_YV12) return false;

    D3DLOCKED_RECT locked = {};
    if (surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK) return false;
    // From here the lock is held: a bad pointer or pitch only skips the copy, and the single path
    // below still unlocks.
    bool ok = locked.pBits != nullptr && locked.Pitch >= width;
    if (ok) {
        const auto* bits = static_cast<const uint8_t*>(locked.pBits);
        const int chromaWidth = width / 2;
        const int chromaRows = height / 2;
        // The chroma planes follow the surface's full height of luma rows.
        const size_t lumaBytes = static_cast<size_t>(locked.Pitch) * desc.Height;
        CopyRows(frame->data[0], frame->linesize[0], bits, locked.Pitch, width, height);
        if (desc.Format == D3DFMT_NV12) {
            SplitChroma(frame, bits + lumaBytes, locked.Pitch, chromaWidth, chromaRows);
        } else {
            const int halfPitch = locked.Pitch / 2;
            // With pitch 768 and height 576, luma takes 442368 bytes and each chroma plane 384 *
            // 288 = 110592, so the second plane starts at 552960.
            const size_t chromaPlane = static_cast<size_t>(halfPitch) * ((desc.Height + 1) / 2);
            // YV12 stores V ahead of U, hence plane 2 is filled before plane 1.
            CopyRows(frame->data[2], frame->linesize[2], bits + lumaBytes, halfPitch, chromaWidth, chromaRows);
            CopyRows(frame->data[1], frame->linesize[1], bits + lumaBytes + chromaPlane, halfPitch, chromaWidth,
                     chromaRows);
        }
    }
    surface->UnlockRect();
    return ok;
}

void ReleaseSurfaceFrame(void* surface, void* sample) {
    if (surface) static_cast<IDirect3DSurface9*>(surface)->Release();
    if (sample) static_cast<IUnknown*>(sample)->Release();
}

}  // namespace kvcore
