// MMX conversions from packed 4:2:2 sources: base MMX only (no byte average, no shuffle),
// every member clears the MMX state before it returns. The YVYU and VYUY rows take their
// portable functions.
#include "colorconv/colorconv_internal.h"
#include "colorconv/simd_util.h"

using namespace kvcc;

namespace {

template <bool LumaOdd>
inline __m64 LumaWords(__m64 x, __m64 low) { return LumaOdd ? _mm_srli_pi16(x, 8) : _mm_and_si64(x, low); }
template <bool LumaOdd>
inline __m64 ChromaWords(__m64 x, __m64 low) { return LumaOdd ? _mm_and_si64(x, low) : _mm_srli_pi16(x, 8); }

inline void Store32From64(BYTE* d, __m64 v) {
    const int x = _mm_cvtsi64_si32(v);
    std::memcpy(d, &x, 4);
}

// Eight pixels per step; chroma averaged exactly in 16-bit lanes, (a + b + 1) >> 1.
template <class L, bool LumaOdd>
void PackedToPlanarMmx(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                       LONG srcStride, LONG width, LONG height) {
    const ptrdiff_t pairs = Cols(width) / 2;
    const ptrdiff_t steps = pairs / 4;
    const __m64 low = _mm_set1_pi16(0x00FF), one = _mm_set1_pi16(1), zero = _mm_setzero_si64();
    constexpr bool uFirst = L::u < L::v;
    ForEachRowPair(dstY, dstU, dstV, dstYStride, dstUVStride, src, srcStride, height, [&](const RowPair& rp) {
        const auto [s0, s1, y0, y1, u, v] = rp;
        for (ptrdiff_t b = 0; b < steps; ++b) {
            const __m64 a0 = Load64(s0 + 16 * b), a1 = Load64(s0 + 16 * b + 8);
            const __m64 b0 = Load64(s1 + 16 * b), b1 = Load64(s1 + 16 * b + 8);
            Store64(y0 + 8 * b, _mm_packs_pu16(LumaWords<LumaOdd>(a0, low), LumaWords<LumaOdd>(a1, low)));
            Store64(y1 + 8 * b, _mm_packs_pu16(LumaWords<LumaOdd>(b0, low), LumaWords<LumaOdd>(b1, low)));
            const __m64 m0 = _mm_srli_pi16(
                _mm_add_pi16(_mm_add_pi16(ChromaWords<LumaOdd>(a0, low), ChromaWords<LumaOdd>(b0, low)), one), 1);
            const __m64 m1 = _mm_srli_pi16(
                _mm_add_pi16(_mm_add_pi16(ChromaWords<LumaOdd>(a1, low), ChromaWords<LumaOdd>(b1, low)), one), 1);
            const __m64 c = _mm_packs_pu16(m0, m1);
            const __m64 first = _mm_packs_pu16(_mm_and_si64(c, low), zero);
            const __m64 second = _mm_packs_pu16(_mm_srli_pi16(c, 8), zero);
            Store32From64(u + 4 * b, uFirst ? first : second);
            Store32From64(v + 4 * b, uFirst ? second : first);
        }
        PackedRowPairToPlanar<L>(s0, s1, y0, y1, u, v, 4 * steps, pairs);
    });
    _mm_empty();
}

enum class Perm { P0321, P1032, P3012, P1230, P2103 };

template <Perm P>
inline __m64 Permute(__m64 x) {
    if constexpr (P == Perm::P1032) {
        return _mm_or_si64(_mm_slli_pi16(x, 8), _mm_srli_pi16(x, 8));
    } else if constexpr (P == Perm::P3012) {
        return _mm_or_si64(_mm_slli_pi32(x, 8), _mm_srli_pi32(x, 24));
    } else if constexpr (P == Perm::P1230) {
        return _mm_or_si64(_mm_srli_pi32(x, 8), _mm_slli_pi32(x, 24));
    } else {
        // Exchange bytes 1 and 3 (P0321) or 0 and 2 (P2103) by rotating that pair's 32-bit
        // lane by 16 bits.
        const __m64 oddMask = _mm_set1_pi32(static_cast<int>(0xFF00FF00u));
        const __m64 evenMask = _mm_set1_pi32(0x00FF00FF);
        const __m64 moved = _mm_and_si64(x, P == Perm::P0321 ? oddMask : evenMask);
        const __m64 kept = _mm_and_si64(x, P == Perm::P0321 ? evenMask : oddMask);
        return _mm_or_si64(kept, _mm_or_si64(_mm_slli_pi32(moved, 16), _mm_srli_pi32(moved, 16)));
    }
}

// Sixteen pixels (32 bytes) per step, then pair by pair.
template <Perm P, int P0, int P1, int P2, int P3>
void ReorderMmx(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) {
    const auto s = Oriented(src, srcStride, height);
    const ptrdiff_t pairs = Cols(width) / 2;
    const ptrdiff_t steps = pairs / 8;
    for (ptrdiff_t r = 0; r < s.rows; ++r) {
        const BYTE* p = s.At(r);
        BYTE* d = dst + r * dstStride;
        for (ptrdiff_t b = 0; b < steps; ++b)
            for (int w = 0; w < 4; ++w) Store64(d + 32 * b + 8 * w, Permute<P>(Load64(p + 32 * b + 8 * w)));
        ReorderRow<P0, P1, P2, P3>(p, d, 8 * steps, pairs);
    }
    _mm_empty();
}

// Two B,G,R,X pixels to their six bytes at the bottom of the word.
inline __m64 CompactBgrx(__m64 x) {
    const __m64 first = _mm_and_si64(x, _mm_set_pi32(0, 0x00FFFFFF));
    const __m64 second = _mm_srli_si64(_mm_and_si64(x, _mm_set_pi32(0x00FFFFFF, 0)), 8);
    return _mm_or_si64(first, second);
}

template <RgbFmt F>
inline void StoreRgb8(BYTE* d, __m64 b8, __m64 g8, __m64 r8) {
    const __m64 zero = _mm_setzero_si64();
    if constexpr (F == RgbFmt::RGB32 || F == RgbFmt::RGB24) {
        const __m64 bgLo = _mm_unpacklo_pi8(b8, g8), bgHi = _mm_unpackhi_pi8(b8, g8);
        const __m64 rLo = _mm_unpacklo_pi8(r8, zero), rHi = _mm_unpackhi_pi8(r8, zero);
        const __m64 p0 = _mm_unpacklo_pi16(bgLo, rLo), p1 = _mm_unpackhi_pi16(bgLo, rLo);
        const __m64 p2 = _mm_unpacklo_pi16(bgHi, rHi), p3 = _mm_unpackhi_pi16(bgHi, rHi);
        if constexpr (F == RgbFmt::RGB32) {
            Store64(d, p0);
            Store64(d + 8, p1);
            Store64(d + 16, p2);
            Store64(d + 24, p3);
        } else {
            const __m64 c0 = CompactBgrx(p0), c1 = CompactBgrx(p1), c2 = CompactBgrx(p2), c3 = CompactBgrx(p3);
            Store64(d, _mm_or_si64(c0, _mm_slli_si64(c1, 48)));
            Store64(d + 8, _mm_or_si64(_mm_srli_si64(c1, 16), _mm_slli_si64(c2, 32)));
            Store64(d + 16, _mm_or_si64(_mm_srli_si64(c2, 32), _mm_slli_si64(c3, 16)));
        }
    } else {
        constexpr bool is565 = F == RgbFmt::RGB565;
        const __m64 rMask = _mm_set1_pi16(0xF8), gMask = _mm_set1_pi16(is565 ? 0xFC : 0xF8);
        for (int h = 0; h < 2; ++h) {
            const __m64 b = h ? _mm_unpackhi_pi8(b8, zero) : _mm_unpacklo_pi8(b8, zero);
            const __m64 g = h ? _mm_unpackhi_pi8(g8, zero) : _mm_unpacklo_pi8(g8, zero);
            const __m64 r = h ? _mm_unpackhi_pi8(r8, zero) : _mm_unpacklo_pi8(r8, zero);
            const __m64 rr = _mm_slli_pi16(_mm_and_si64(r, rMask), is565 ? 8 : 7);
            const __m64 gg = _mm_slli_pi16(_mm_and_si64(g, gMask), is565 ? 3 : 2);
            Store64(d + 8 * h, _mm_or_si64(_mm_or_si64(rr, gg), _mm_srli_pi16(b, 3)));
        }
    }
}

// Eight pixels per step by the 16-bit arithmetic, the pairs after the last step by the tables.
template <class L, bool LumaOdd, RgbFmt F>
void PackedToRgbMmx(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) {
    const auto s = Oriented(src, srcStride, height);
    const ptrdiff_t pairs = Cols(width) / 2;
    const ptrdiff_t steps = pairs / 4;
    constexpr bool uFirst = L::u < L::v;
    for (ptrdiff_t r = 0; r < s.rows; ++r) {
        const BYTE* p = s.At(r);
        BYTE* d = dst + r * dstStride;
        for (ptrdiff_t b = 0; b < steps; ++b) {
            const __m64 low = _mm_set1_pi16(0x00FF);
            const __m64 x0 = Load64(p + 16 * b), x1 = Load64(p + 16 * b + 8);
            const __m64 c0 = ChromaWords<LumaOdd>(x0, low), c1 = ChromaWords<LumaOdd>(x1, low);
            // Pair k's two chroma words are lanes 2k and 2k+1: split into first and second.
            const __m64 lowWord = _mm_set_pi32(0xFFFF, 0xFFFF);
            const __m64 firsts = _mm_packs_pi32(_mm_and_si64(c0, lowWord), _mm_and_si64(c1, lowWord));
            const __m64 seconds = _mm_packs_pi32(_mm_srli_pi32(c0, 16), _mm_srli_pi32(c1, 16));
            const __m64 c128 = _mm_set1_pi16(128);
            const __m64 u1 = _mm_sub_pi16(uFirst ? firsts : seconds, c128);
            const __m64 v1 = _mm_sub_pi16(uFirst ? seconds : firsts, c128);
            const __m64 bu = _mm_mullo_pi16(u1, _mm_set1_pi16(129));
            const __m64 rv = _mm_mullo_pi16(v1, _mm_set1_pi16(102));
            const __m64 guv = _mm_adds_pi16(_mm_mullo_pi16(u1, _mm_set1_pi16(25)), _mm_mullo_pi16(v1, _mm_set1_pi16(52)));
            __m64 bs[2], gs[2], rs[2];
            for (int h = 0; h < 2; ++h) {
                const __m64 y = LumaWords<LumaOdd>(h ? x1 : x0, low);
                const __m64 yt = _mm_mullo_pi16(_mm_sub_pi16(y, _mm_set1_pi16(16)), _mm_set1_pi16(74));
                const __m64 bud = h ? _mm_unpackhi_pi16(bu, bu) : _mm_unpacklo_pi16(bu, bu);
                const __m64 rvd = h ? _mm_unpackhi_pi16(rv, rv) : _mm_unpacklo_pi16(rv, rv);
                const __m64 guvd = h ? _mm_unpackhi_pi16(guv, guv) : _mm_unpacklo_pi16(guv, guv);
                bs[h] = _mm_srai_pi16(_mm_adds_pi16(yt, bud), 6);
                gs[h] = _mm_srai_pi16(_mm_subs_pi16(yt, guvd), 6);
                rs[h] = _mm_srai_pi16(_mm_adds_pi16(yt, rvd), 6);
            }
            StoreRgb8<F>(d + 8 * b * kPixelBytes<F>, _mm_packs_pu16(bs[0], bs[1]), _mm_packs_pu16(gs[0], gs[1]),
                         _mm_packs_pu16(rs[0], rs[1]));
        }
        PackedRowToRgb<L, F>(p, d, 4 * steps, pairs);
    }
    _mm_empty();
}

}  // namespace

void YUY2ToPlanar_MMX(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                      LONG srcStride, LONG width, LONG height) {
    PackedToPlanarMmx<LayoutYUY2, false>(dstY, dstU, dstV, dstYStride, dstUVStride, src, srcStride, width, height);
}
void UYVYToPlanar_MMX(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                      LONG srcStride, LONG width, LONG height) {
    PackedToPlanarMmx<LayoutUYVY, true>(dstY, dstU, dstV, dstYStride, dstUVStride, src, srcStride, width, height);
}
KV_FORWARD_TO_PLANAR(YVYUToPlanar_MMX, YVYUToPlanar)
KV_FORWARD_TO_PLANAR(VYUYToPlanar_MMX, VYUYToPlanar)

#define KV_PACKED_COPY_MMX(name)                                                               \
    void name(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) { \
        CopyPlane_MMX(dst, dstStride, src, srcStride, width > 0 ? 2 * width : 0, height);      \
    }
KV_PACKED_COPY_MMX(YUY2ToYUY2_MMX)
KV_PACKED_COPY_MMX(UYVYToUYVY_MMX)

#define KV_REORDER_MMX(name, perm, p0, p1, p2, p3)                                             \
    void name(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) { \
        ReorderMmx<Perm::perm, p0, p1, p2, p3>(dst, dstStride, src, srcStride, width, height);  \
    }
KV_REORDER_MMX(YUY2ToYVYU_MMX, P0321, 0, 3, 2, 1)
KV_REORDER_MMX(YUY2ToUYVY_MMX, P1032, 1, 0, 3, 2)
KV_REORDER_MMX(YUY2ToVYUY_MMX, P3012, 3, 0, 1, 2)
KV_REORDER_MMX(UYVYToYVYU_MMX, P1230, 1, 2, 3, 0)
KV_REORDER_MMX(UYVYToVYUY_MMX, P2103, 2, 1, 0, 3)
KV_FORWARD_PACKED(UYVYToYUY2_MMX, YUY2ToUYVY_MMX)

#define KV_PACKED_TO_RGB_MMX(S, odd, D)                                                        \
    void S##To##D##_MMX(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) { \
        PackedToRgbMmx<Layout##S, odd, RgbFmt::D>(dst, dstStride, src, srcStride, width, height); \
    }
KV_PACKED_TO_RGB_MMX(YUY2, false, RGB32)
KV_PACKED_TO_RGB_MMX(YUY2, false, RGB24)
KV_PACKED_TO_RGB_MMX(YUY2, false, RGB565)
KV_PACKED_TO_RGB_MMX(YUY2, false, RGB555)
KV_PACKED_TO_RGB_MMX(UYVY, true, RGB32)
KV_PACKED_TO_RGB_MMX(UYVY, true, RGB24)
KV_PACKED_TO_RGB_MMX(UYVY, true, RGB565)
KV_PACKED_TO_RGB_MMX(UYVY, true, RGB555)

KV_PORTABLE_PACKED_COLUMNS(YVYU, _MMX)
KV_PORTABLE_PACKED_COLUMNS(VYUY, _MMX)
