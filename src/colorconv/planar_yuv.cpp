// Portable conversions between single-buffer 4:2:0 frames, three planes and packed 4:2:2.
#include "colorconv/planar_yuv.h"

using namespace kvcc;

namespace kvcc {

SingleBufferPlanes SplitSingleBuffer(ptrdiff_t rows, LONG lumaStride) {
    // Offsets of the two chroma planes behind the luma plane; the chroma stride is half the
    // luma stride.
    const ptrdiff_t first = rows * static_cast<ptrdiff_t>(lumaStride);
    return {first, first + first / 4, lumaStride / 2};
}

ptrdiff_t Nv12ChromaRow(ptrdiff_t rows) { return (rows + 15) & ~static_cast<ptrdiff_t>(15); }

}  // namespace kvcc

namespace {

// YV12 (V first) and I420 (U first) buffers to three planes.
void SingleBufferToPlanar(BYTE* dstY, BYTE* dstFirst, BYTE* dstSecond, LONG dstYStride, LONG dstUVStride,
                          const BYTE* src, LONG srcStride, LONG width, LONG height) {
    const auto p = SplitSingleBuffer(AbsRows(height), srcStride);
    const LONG cw = width > 0 ? width / 2 : 0;
    CopyPlane(dstY, dstYStride, src, srcStride, width, height);
    // No chroma row: the chroma offsets may lie past the buffer, so they are not formed.
    if (height / 2 == 0) return;
    CopyPlane(dstFirst, dstUVStride, src + p.firstOffset, p.chromaStride, cw, height / 2);
    CopyPlane(dstSecond, dstUVStride, src + p.secondOffset, p.chromaStride, cw, height / 2);
}

template <class L>
void PlanarToPacked(BYTE* dst, LONG dstStride, const BYTE* srcY, const BYTE* srcU, const BYTE* srcV,
                    LONG srcYStride, LONG srcUVStride, LONG width, LONG height) {
    const auto d = Oriented(dst, dstStride, height);
    const ptrdiff_t pairs = Cols(width) / 2;
    for (ptrdiff_t j = 0; j < d.rows / 2; ++j) {
        const BYTE* y0 = srcY + 2 * j * srcYStride;
        PlanarRowPairToPacked<L>(y0, y0 + srcYStride, srcU + j * srcUVStride, srcV + j * srcUVStride,
                                 d.At(2 * j), d.At(2 * j + 1), 0, pairs);
    }
}

}  // namespace

void YV12ToPlanar(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                  LONG srcStride, LONG width, LONG height) {
    SingleBufferToPlanar(dstY, dstV, dstU, dstYStride, dstUVStride, src, srcStride, width, height);
}

void I420ToPlanar(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                  LONG srcStride, LONG width, LONG height) {
    SingleBufferToPlanar(dstY, dstU, dstV, dstYStride, dstUVStride, src, srcStride, width, height);
}

void NV12ToPlanar(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                  LONG srcStride, LONG width, LONG height) {
    CopyPlane(dstY, dstYStride, src, srcStride, width, height);
    const ptrdiff_t rows = AbsRows(height);
    // The interleaved chroma plane, flipped with the luma plane for a negative height.
    const auto uv = Oriented(src + rows * static_cast<ptrdiff_t>(srcStride), srcStride, height / 2);
    const ptrdiff_t pairs = Cols(width) / 2;
    for (ptrdiff_t r = 0; r < uv.rows; ++r) {
        const BYTE* s = uv.At(r);
        BYTE* u = dstU + r * dstUVStride;
        BYTE* v = dstV + r * dstUVStride;
        for (ptrdiff_t k = 0; k < pairs; ++k) {
            u[k] = s[2 * k];
            v[k] = s[2 * k + 1];
        }
    }
}

namespace kvcc {

void PlanarToSingleBuffer(PlaneOpFn lumaOp, PlaneOpFn chromaOp, BYTE* dst, LONG dstStride, const BYTE* srcY,
                          const BYTE* srcFirst, const BYTE* srcSecond, LONG srcYStride, LONG srcUVStride, LONG width,
                          LONG height) {
    const auto p = SplitSingleBuffer(AbsRows(height), dstStride);
    const LONG cw = width > 0 ? width / 2 : 0;
    lumaOp(dst, dstStride, srcY, srcYStride, width, height);
    if (height / 2 == 0) return;
    chromaOp(dst + p.firstOffset, p.chromaStride, srcFirst, srcUVStride, cw, height / 2);
    chromaOp(dst + p.secondOffset, p.chromaStride, srcSecond, srcUVStride, cw, height / 2);
}

}  // namespace kvcc

KV_PLANAR_TO_YV12(PlanarToYV12, CopyPlane, CopyPlane)
KV_PLANAR_TO_I420(PlanarToI420, CopyPlane, CopyPlane)

namespace kvcc {

// A negative height flips the luma plane (the plane helper reads it bottom-up) and, so that
// the frame stays whole, the chroma plane with it; the chroma plane's place follows from
// the number of rows.
void PlanarToNv12Frame(PlaneOpFn lumaOp, Nv12RowFn rowOp, bool blend, BYTE* dst, LONG dstStride, const BYTE* srcY,
                       const BYTE* srcU, const BYTE* srcV, LONG srcYStride, LONG srcUVStride, LONG width, LONG height) {
    lumaOp(dst, dstStride, srcY, srcYStride, width, height);
    const ptrdiff_t pairs = Cols(width) / 2;
    ForEachNv12ChromaRow(dst, dstStride, srcU, srcV, srcUVStride, height, blend,
                         [&](BYTE* uv, const RowMix& u, const RowMix& v) { rowOp(uv, u, v, pairs); });
}

void Nv12RowPortable(BYTE* uv, const RowMix& u, const RowMix& v, ptrdiff_t pairs) { MixedRowsToNv12(uv, u, v, 0, pairs); }

}  // namespace kvcc

void PlanarToNV12(BYTE* dst, LONG dstStride, const BYTE* srcY, const BYTE* srcU, const BYTE* srcV,
                  LONG srcYStride, LONG srcUVStride, LONG width, LONG height) {
    PlanarToNv12Frame(CopyPlane, Nv12RowPortable, false, dst, dstStride, srcY, srcU, srcV, srcYStride, srcUVStride, width, height);
}

#define KV_PLANAR_TO_PACKED(D)                                                                 \
    void PlanarTo##D(BYTE* dst, LONG dstStride, const BYTE* srcY, const BYTE* srcU, const BYTE* srcV, \
                     LONG srcYStride, LONG srcUVStride, LONG width, LONG height) {            \
        PlanarToPacked<Layout##D>(dst, dstStride, srcY, srcU, srcV, srcYStride, srcUVStride, width, height); \
    }
KV_PLANAR_TO_PACKED(YUY2)
KV_PLANAR_TO_PACKED(YVYU)
KV_PLANAR_TO_PACKED(UYVY)
KV_PLANAR_TO_PACKED(VYUY)
