// SSE2 conversions from packed 4:2:2 sources. The YUY2 and UYVY rows have kernels of their
// own (to three planes here, 32 pixels per step; the reorders and the RGB columns those the
// blends share); YVYU and VYUY to three planes are those kernels with U and V exchanged, and
// their other columns take the portable functions.
#include "colorconv/packed_kernels.h"
#include "colorconv/wide_kernels.h"

using namespace kvcc;

namespace {

template <class L, bool LumaOdd>
void PackedToPlanarSse2(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                        LONG srcStride, LONG width, LONG height) {
    const ptrdiff_t pairs = Cols(width) / 2;
    const ptrdiff_t blocks = pairs / 16;  // 32 pixels per step
    const __m128i low = _mm_set1_epi16(0x00FF);
    ForEachRowPair(dstY, dstU, dstV, dstYStride, dstUVStride, src, srcStride, height, [&](const RowPair& rp) {
        const auto [s0, s1, y0, y1, u, v] = rp;
        for (ptrdiff_t b = 0; b < blocks; ++b) {
            const BYTE* p0 = s0 + 64 * b;
            const BYTE* p1 = s1 + 64 * b;
            __m128i c[4];
            for (int h = 0; h < 2; ++h) {
                const __m128i a0 = Load128(p0 + 32 * h), a1 = Load128(p0 + 32 * h + 16);
                const __m128i b0 = Load128(p1 + 32 * h), b1 = Load128(p1 + 32 * h + 16);
                Store128(y0 + 32 * b + 16 * h,
                         _mm_packus_epi16(LumaWords<V128, LumaOdd>(a0), LumaWords<V128, LumaOdd>(a1)));
                Store128(y1 + 32 * b + 16 * h,
                         _mm_packus_epi16(LumaWords<V128, LumaOdd>(b0), LumaWords<V128, LumaOdd>(b1)));
                c[2 * h] = ChromaWords<V128, LumaOdd>(_mm_avg_epu8(a0, b0));
                c[2 * h + 1] = ChromaWords<V128, LumaOdd>(_mm_avg_epu8(a1, b1));
            }
            // Chroma bytes in pair order (U, V or V, U as the layout has them).
            const __m128i c01 = _mm_packus_epi16(c[0], c[1]);
            const __m128i c23 = _mm_packus_epi16(c[2], c[3]);
            const __m128i first = _mm_packus_epi16(_mm_and_si128(c01, low), _mm_and_si128(c23, low));
            const __m128i second = _mm_packus_epi16(_mm_srli_epi16(c01, 8), _mm_srli_epi16(c23, 8));
            constexpr bool uFirst = (L::u < L::v);
            Store128(u + 16 * b, uFirst ? first : second);
            Store128(v + 16 * b, uFirst ? second : first);
        }
        PackedRowPairToPlanar<L>(s0, s1, y0, y1, u, v, 16 * blocks, pairs);
    });
}

}  // namespace

namespace kvcc {
KV_FORWARD_TO_PLANAR(Yuy2ToPlanarSse2, PackedToPlanarSse2<LayoutYUY2, false>)
KV_FORWARD_TO_PLANAR(UyvyToPlanarSse2, PackedToPlanarSse2<LayoutUYVY, true>)
}  // namespace kvcc

// The widest kernel of these bytes the processor has.
KV_FORWARD_TO_PLANAR(YUY2ToPlanar_SSE2, g_WideKernels.yuy2)
KV_FORWARD_TO_PLANAR(UYVYToPlanar_SSE2, g_WideKernels.uyvy)
// The same bytes as YVYUToPlanar and VYUYToPlanar, which are YUY2 and UYVY with U and V
// exchanged.
void YVYUToPlanar_SSE2(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                       LONG srcStride, LONG width, LONG height) {
    YUY2ToPlanar_SSE2(dstY, dstV, dstU, dstYStride, dstUVStride, src, srcStride, width, height);
}
void VYUYToPlanar_SSE2(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                       LONG srcStride, LONG width, LONG height) {
    UYVYToPlanar_SSE2(dstY, dstV, dstU, dstYStride, dstUVStride, src, srcStride, width, height);
}

#define KV_PACKED_COPY_SSE2(name)                                                              \
    void name(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) { \
        CopyPlane_SSE2(dst, dstStride, src, srcStride, width > 0 ? 2 * width : 0, height);     \
    }
KV_PACKED_COPY_SSE2(YUY2ToYUY2_SSE2)
KV_PACKED_COPY_SSE2(UYVYToUYVY_SSE2)

KV_PACKED_KERNELS_REORDERS(_SSE2, IsaSse2, false)
KV_FORWARD_PACKED(UYVYToYUY2_SSE2, YUY2ToUYVY_SSE2)
KV_PACKED_KERNELS_RGB(YUY2, false, _SSE2, IsaSse2, false)
KV_PACKED_KERNELS_RGB(UYVY, true, _SSE2, IsaSse2, false)

// The packed and RGB columns of the YVYU and VYUY rows run their portable functions.
KV_PORTABLE_PACKED_COLUMNS(YVYU, _SSE2)
KV_PORTABLE_PACKED_COLUMNS(VYUY, _SSE2)
