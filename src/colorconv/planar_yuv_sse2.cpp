// SSE2 conversions from three planes to single buffers and packed 4:2:2.
#include "colorconv/planar_yuv.h"
#include "colorconv/simd_util.h"

using namespace kvcc;

namespace {

// 32 pixels of a row pair per step: chroma interleaved once, then byte-interleaved with
// each luma row in the layout's order.
template <class L>
void PlanarToPackedSse2(BYTE* dst, LONG dstStride, const BYTE* srcY, const BYTE* srcU, const BYTE* srcV,
                        LONG srcYStride, LONG srcUVStride, LONG width, LONG height) {
    constexpr bool lumaFirst = L::y0 == 0;
    constexpr bool uFirst = L::u < L::v;
    const auto d = Oriented(dst, dstStride, height);
    const ptrdiff_t pairs = Cols(width) / 2;
    const ptrdiff_t blocks = pairs / 16;
    for (ptrdiff_t j = 0; j < d.rows / 2; ++j) {
        const BYTE* y0 = srcY + 2 * j * srcYStride;
        const BYTE* y1 = y0 + srcYStride;
        const BYTE* u = srcU + j * srcUVStride;
        const BYTE* v = srcV + j * srcUVStride;
        BYTE* d0 = d.At(2 * j);
        BYTE* d1 = d.At(2 * j + 1);
        for (ptrdiff_t b = 0; b < blocks; ++b) {
            PrefetchNta(u + 16 * b, 16);
            PrefetchNta(v + 16 * b, 16);
            PrefetchNta(y0 + 32 * b, 32);
            PrefetchNta(y1 + 32 * b, 32);
            const __m128i cu = Load128(u + 16 * b), cv = Load128(v + 16 * b);
            const __m128i c1 = uFirst ? cu : cv, c2 = uFirst ? cv : cu;
            const __m128i cLo = _mm_unpacklo_epi8(c1, c2), cHi = _mm_unpackhi_epi8(c1, c2);
            for (int r = 0; r < 2; ++r) {
                const BYTE* yr = (r ? y1 : y0) + 32 * b;
                BYTE* o = (r ? d1 : d0) + 64 * b;
                const __m128i ya = Load128(yr), yb = Load128(yr + 16);
                if constexpr (lumaFirst) {
                    Store128(o, _mm_unpacklo_epi8(ya, cLo));
                    Store128(o + 16, _mm_unpackhi_epi8(ya, cLo));
                    Store128(o + 32, _mm_unpacklo_epi8(yb, cHi));
                    Store128(o + 48, _mm_unpackhi_epi8(yb, cHi));
                } else {
                    Store128(o, _mm_unpacklo_epi8(cLo, ya));
                    Store128(o + 16, _mm_unpackhi_epi8(cLo, ya));
                    Store128(o + 32, _mm_unpacklo_epi8(cHi, yb));
                    Store128(o + 48, _mm_unpackhi_epi8(cHi, yb));
                }
            }
        }
        PlanarRowPairToPacked<L>(y0, y1, u, v, d0, d1, 16 * blocks, pairs);
    }
}

}  // namespace

KV_PLANAR_TO_YV12(PlanarToYV12_SSE2, CopyPlane_SSE2, CopyPlane_SSE2)
KV_PLANAR_TO_I420(PlanarToI420_SSE2, CopyPlane_SSE2, CopyPlane_SSE2)

KV_FORWARD_FROM_PLANAR(PlanarToNV12_SSE2, PlanarToNV12)

#define KV_PLANAR_TO_PACKED_SSE2(D)                                                            \
    void PlanarTo##D##_SSE2(BYTE* dst, LONG dstStride, const BYTE* srcY, const BYTE* srcU,     \
                            const BYTE* srcV, LONG srcYStride, LONG srcUVStride, LONG width,  \
                            LONG height) {                                                     \
        PlanarToPackedSse2<Layout##D>(dst, dstStride, srcY, srcU, srcV, srcYStride, srcUVStride, width, height); \
    }
KV_PLANAR_TO_PACKED_SSE2(YUY2)
KV_PLANAR_TO_PACKED_SSE2(YVYU)
KV_PLANAR_TO_PACKED_SSE2(UYVY)
KV_PLANAR_TO_PACKED_SSE2(VYUY)
