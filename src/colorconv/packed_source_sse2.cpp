// SSE2 conversions from packed 4:2:2 sources. The YUY2 and UYVY rows have kernels of their
// own; YVYU and VYUY to three planes are those kernels with U and V exchanged, and their
// other columns take the portable functions.
#include "colorconv/colorconv_internal.h"
#include "colorconv/simd_rgb.h"
#include "colorconv/simd_util.h"

using namespace kvcc;

namespace {

// Luma in the even bytes (YUY2) or the odd bytes (UYVY) of every 16-bit lane.
template <bool LumaOdd>
inline __m128i LumaWords(__m128i x, __m128i lowMask) {
    return LumaOdd ? _mm_srli_epi16(x, 8) : _mm_and_si128(x, lowMask);
}
template <bool LumaOdd>
inline __m128i ChromaWords(__m128i x, __m128i lowMask) {
    return LumaOdd ? _mm_and_si128(x, lowMask) : _mm_srli_epi16(x, 8);
}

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
                         _mm_packus_epi16(LumaWords<LumaOdd>(a0, low), LumaWords<LumaOdd>(a1, low)));
                Store128(y1 + 32 * b + 16 * h,
                         _mm_packus_epi16(LumaWords<LumaOdd>(b0, low), LumaWords<LumaOdd>(b1, low)));
                c[2 * h] = ChromaWords<LumaOdd>(_mm_avg_epu8(a0, b0), low);
                c[2 * h + 1] = ChromaWords<LumaOdd>(_mm_avg_epu8(a1, b1), low);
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

// Byte permutations of 4-byte pixel pairs, 16 bytes at a time.
enum class Perm { P0321, P1032, P3012, P1230, P2103 };

template <Perm P>
inline __m128i Permute(__m128i x) {
    if constexpr (P == Perm::P1032) {  // swap the bytes of every 16-bit lane
        return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    } else if constexpr (P == Perm::P3012) {  // rotate each pair left by one byte
        return _mm_or_si128(_mm_slli_epi32(x, 8), _mm_srli_epi32(x, 24));
    } else if constexpr (P == Perm::P1230) {  // rotate each pair right by one byte
        return _mm_or_si128(_mm_srli_epi32(x, 8), _mm_slli_epi32(x, 24));
    } else if constexpr (P == Perm::P0321) {  // exchange bytes 1 and 3
        const __m128i hi = _mm_and_si128(x, _mm_set1_epi32(static_cast<int>(0xFF00FF00u)));
        const __m128i keep = _mm_and_si128(x, _mm_set1_epi32(0x00FF00FF));
        return _mm_or_si128(keep, _mm_or_si128(_mm_slli_epi32(hi, 16), _mm_srli_epi32(hi, 16)));
    } else {  // exchange bytes 0 and 2
        const __m128i lo = _mm_and_si128(x, _mm_set1_epi32(0x00FF00FF));
        const __m128i keep = _mm_and_si128(x, _mm_set1_epi32(static_cast<int>(0xFF00FF00u)));
        return _mm_or_si128(keep, _mm_or_si128(_mm_slli_epi32(lo, 16), _mm_srli_epi32(lo, 16)));
    }
}

template <Perm P, int P0, int P1, int P2, int P3>
void ReorderSse2(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) {
    const auto s = Oriented(src, srcStride, height);
    const ptrdiff_t pairs = Cols(width) / 2;
    const ptrdiff_t blocks = pairs / 16;  // 64 bytes per step
    for (ptrdiff_t r = 0; r < s.rows; ++r) {
        const BYTE* p = s.At(r);
        BYTE* d = dst + r * dstStride;
        for (ptrdiff_t b = 0; b < blocks; ++b) {
            const BYTE* q = p + 64 * b;
            PrefetchNta(q, 64);
            const __m128i x0 = Load128(q), x1 = Load128(q + 16), x2 = Load128(q + 32), x3 = Load128(q + 48);
            Store128(d + 64 * b, Permute<P>(x0));
            Store128(d + 64 * b + 16, Permute<P>(x1));
            Store128(d + 64 * b + 32, Permute<P>(x2));
            Store128(d + 64 * b + 48, Permute<P>(x3));
        }
        ReorderRow<P0, P1, P2, P3>(p, d, 16 * blocks, pairs);
    }
}

// 16 pixels per step by the 16-bit arithmetic; the pairs after the last step by the tables.
template <class L, bool LumaOdd, RgbFmt F>
void PackedToRgbSse2(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) {
    const auto s = Oriented(src, srcStride, height);
    const ptrdiff_t pairs = Cols(width) / 2;
    const ptrdiff_t blocks = pairs / 8;
    const __m128i low = _mm_set1_epi16(0x00FF);
    const YuvCoefs k = YuvCoefs::Make();
    for (ptrdiff_t r = 0; r < s.rows; ++r) {
        const BYTE* p = s.At(r);
        BYTE* d = dst + r * dstStride;
        for (ptrdiff_t b = 0; b < blocks; ++b) {
            const BYTE* q = p + 32 * b;
            PrefetchNta(q, 32);
            const __m128i x0 = Load128(q), x1 = Load128(q + 16);
            const __m128i y0 = LumaWords<LumaOdd>(x0, low), y1 = LumaWords<LumaOdd>(x1, low);
            // Chroma words: pair k's first chroma byte in the even lanes, the second in the odd.
            const __m128i c0 = ChromaWords<LumaOdd>(x0, low), c1 = ChromaWords<LumaOdd>(x1, low);
            const __m128i firsts = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(c0, 16), 16),
                                                   _mm_srai_epi32(_mm_slli_epi32(c1, 16), 16));
            const __m128i seconds = _mm_packs_epi32(_mm_srai_epi32(c0, 16), _mm_srai_epi32(c1, 16));
            constexpr bool uFirst = (L::u < L::v);
            const __m128i u = uFirst ? firsts : seconds;
            const __m128i v = uFirst ? seconds : firsts;
            StoreRgb16<F>(d + 16 * b * kPixelBytes<F>, y0, y1, u, v, k);
        }
        PackedRowToRgb<L, F>(p, d, 8 * blocks, pairs);
    }
}

}  // namespace

void YUY2ToPlanar_SSE2(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                       LONG srcStride, LONG width, LONG height) {
    PackedToPlanarSse2<LayoutYUY2, false>(dstY, dstU, dstV, dstYStride, dstUVStride, src, srcStride, width, height);
}
void UYVYToPlanar_SSE2(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                       LONG srcStride, LONG width, LONG height) {
    PackedToPlanarSse2<LayoutUYVY, true>(dstY, dstU, dstV, dstYStride, dstUVStride, src, srcStride, width, height);
}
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

#define KV_REORDER_SSE2(name, perm, p0, p1, p2, p3)                                            \
    void name(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) { \
        ReorderSse2<Perm::perm, p0, p1, p2, p3>(dst, dstStride, src, srcStride, width, height); \
    }
KV_REORDER_SSE2(YUY2ToYVYU_SSE2, P0321, 0, 3, 2, 1)
KV_REORDER_SSE2(YUY2ToUYVY_SSE2, P1032, 1, 0, 3, 2)
KV_REORDER_SSE2(YUY2ToVYUY_SSE2, P3012, 3, 0, 1, 2)
KV_REORDER_SSE2(UYVYToYVYU_SSE2, P1230, 1, 2, 3, 0)
KV_REORDER_SSE2(UYVYToVYUY_SSE2, P2103, 2, 1, 0, 3)
KV_FORWARD_PACKED(UYVYToYUY2_SSE2, YUY2ToUYVY_SSE2)

#define KV_PACKED_TO_RGB_SSE2(S, odd, D)                                                       \
    void S##To##D##_SSE2(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) { \
        PackedToRgbSse2<Layout##S, odd, RgbFmt::D>(dst, dstStride, src, srcStride, width, height); \
    }
KV_PACKED_TO_RGB_SSE2(YUY2, false, RGB32)
KV_PACKED_TO_RGB_SSE2(YUY2, false, RGB24)
KV_PACKED_TO_RGB_SSE2(YUY2, false, RGB565)
KV_PACKED_TO_RGB_SSE2(YUY2, false, RGB555)
KV_PACKED_TO_RGB_SSE2(UYVY, true, RGB32)
KV_PACKED_TO_RGB_SSE2(UYVY, true, RGB24)
KV_PACKED_TO_RGB_SSE2(UYVY, true, RGB565)
KV_PACKED_TO_RGB_SSE2(UYVY, true, RGB555)

// The packed and RGB columns of the YVYU and VYUY rows run their portable functions.
KV_PORTABLE_PACKED_COLUMNS(YVYU, _SSE2)
KV_PORTABLE_PACKED_COLUMNS(VYUY, _SSE2)
