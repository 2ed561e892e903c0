// Portable conversions from three 4:2:0 planes to RGB32, RGB24, RGB565, RGB555 and B,G,R,A (luma
// as alpha, or keyed on the luma), plain and with the [1 2 1] vertical blend, by the 13-bit
// tables. The destination is written bottom-up for a negative height; an odd last row and
// column are not converted.
//
// The blend needs two row pairs; a frame of one row pair converts its two rows as they are.
#include "colorconv/planar_source.h"

using namespace kvcc;

namespace {

template <RgbFmt F, Alpha A, PairPlan (*Plan)(const PlanarSource&, ptrdiff_t, ptrdiff_t)>
void PlanarToRgbFrame(BYTE* dst, LONG dstStride, const BYTE* srcY, const BYTE* srcU, const BYTE* srcV,
                      LONG srcYStride, LONG srcUVStride, LONG width, LONG height, DWORD threshold = 0) {
    const PlanarSource p{srcY, srcU, srcV, srcYStride, srcUVStride};
    const ptrdiff_t pairs = Cols(width) / 2, rowPairs = AbsRows(height) / 2;
    const LumaKey key(threshold);
    ForEachDstRowPair(dst, dstStride, height, [&](ptrdiff_t k, BYTE* d0, BYTE* d1) {
        const PairPlan r = Plan(p, k, rowPairs);
        MixedRowPairToRgb<F, A>(r.y0, r.y1, r.u, r.v, d0, d1, 0, pairs, key);
    });
}

PairPlan Plain(const PlanarSource& p, ptrdiff_t k, ptrdiff_t) { return PlainPlan(p, k); }

}  // namespace

#define KV_PLANAR_TO_RGB(name, F, A, plan)                                                     \
    void name(BYTE* dst, LONG dstStride, const BYTE* srcY, const BYTE* srcU, const BYTE* srcV, \
              LONG srcYStride, LONG srcUVStride, LONG width, LONG height) {                    \
        PlanarToRgbFrame<RgbFmt::F, Alpha::A, plan>(dst, dstStride, srcY, srcU, srcV, srcYStride, srcUVStride, \
                                                   width, height);                             \
    }
KV_PLANAR_TO_RGB(PlanarToRGB32, RGB32, Zero, Plain)
KV_PLANAR_TO_RGB(PlanarToRGB24, RGB24, Zero, Plain)
KV_PLANAR_TO_RGB(PlanarToRGB565, RGB565, Zero, Plain)
KV_PLANAR_TO_RGB(PlanarToRGB555, RGB555, Zero, Plain)
KV_PLANAR_TO_RGB(PlanarToRGB32LumaAlpha, RGB32, Luma, Plain)
KV_PLANAR_TO_RGB(PlanarToRGB32Blend, RGB32, Zero, RgbBlendPlan)
KV_PLANAR_TO_RGB(PlanarToRGB24Blend, RGB24, Zero, RgbBlendPlan)
KV_PLANAR_TO_RGB(PlanarToRGB565Blend, RGB565, Zero, RgbBlendPlan)
KV_PLANAR_TO_RGB(PlanarToRGB555Blend, RGB555, Zero, RgbBlendPlan)
KV_PLANAR_TO_RGB(PlanarToRGB32LumaAlphaBlend, RGB32, Luma, RgbBlendPlan)

void PlanarToRGB32LumaKey(BYTE* dst, LONG dstStride, const BYTE* srcY, const BYTE* srcU, const BYTE* srcV,
                          LONG srcYStride, LONG srcUVStride, LONG width, LONG height, DWORD threshold) {
    PlanarToRgbFrame<RgbFmt::RGB32, Alpha::Key, Plain>(dst, dstStride, srcY, srcU, srcV, srcYStride, srcUVStride,
                                                       width, height, threshold);
}

void PlanarToRGB32LumaKeyBlend(BYTE* dst, LONG dstStride, const BYTE* srcY, const BYTE* srcU, const BYTE* srcV,
                               LONG srcYStride, LONG srcUVStride, LONG width, LONG height, DWORD threshold) {
    PlanarToRgbFrame<RgbFmt::RGB32, Alpha::Key, RgbBlendPlan>(dst, dstStride, srcY, srcU, srcV, srcYStride,
                                                              srcUVStride, width, height, threshold);
}
