// The SSE2 YUV-to-RGB step shared by the kernels: 16 pixels from 16 luma and 8 chroma
// pairs in signed 16-bit lanes, Yt = (Y - 16) * 74, B = (Yt + 129 U') >> 6,
// G = (Yt - (25 U' + 52 V')) >> 6, R = (Yt + 102 V') >> 6 with saturating sums, flooring
// shifts and unsigned saturation to bytes, then stored in one of the four RGB layouts.
#pragma once

#include "colorconv/colorconv_internal.h"
#include "colorconv/simd_util.h"

namespace kvcc {

struct YuvCoefs {
    __m128i c16, c128, cY, cUB, cUG, cVG, cVR;
    static YuvCoefs Make() {
        return {_mm_set1_epi16(16), _mm_set1_epi16(128), _mm_set1_epi16(74), _mm_set1_epi16(129),
                _mm_set1_epi16(25), _mm_set1_epi16(52), _mm_set1_epi16(102)};
    }
};

// Four B,G,R,X pixels (one per 32-bit lane) to their 12 bytes B,G,R at the bottom of the
// register; the top four bytes are zero.
inline __m128i CompactBgrx(__m128i v) {
    const __m128i low3 = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const __m128i high3 = _mm_set_epi32(0x00FFFFFF, 0, 0x00FFFFFF, 0);
    const __m128i t = _mm_or_si128(_mm_and_si128(v, low3), _mm_srli_epi64(_mm_and_si128(v, high3), 8));
    return _mm_or_si128(_mm_move_epi64(t), _mm_slli_si128(_mm_unpackhi_epi64(t, _mm_setzero_si128()), 6));
}

// Sixteen B,G,R,X pixels (four registers) as 48 bytes B,G,R: three full stores.
inline void StoreBgr48(BYTE* d, __m128i p0, __m128i p1, __m128i p2, __m128i p3) {
    const __m128i r0 = CompactBgrx(p0), r1 = CompactBgrx(p1), r2 = CompactBgrx(p2), r3 = CompactBgrx(p3);
    Store128(d, _mm_or_si128(r0, _mm_slli_si128(r1, 12)));
    Store128(d + 16, _mm_or_si128(_mm_srli_si128(r1, 4), _mm_slli_si128(r2, 8)));
    Store128(d + 32, _mm_or_si128(_mm_srli_si128(r2, 8), _mm_slli_si128(r3, 4)));
}

// B, G, R of 16 pixels as bytes (pixel i in byte i), stored at d in layout F.
template <RgbFmt F>
inline void StoreRgbBytes(BYTE* d, __m128i b8, __m128i g8, __m128i r8) {
    const __m128i zero = _mm_setzero_si128();
    if constexpr (F == RgbFmt::RGB32 || F == RgbFmt::RGB24) {
        const __m128i bgLo = _mm_unpacklo_epi8(b8, g8), bgHi = _mm_unpackhi_epi8(b8, g8);
        const __m128i r0Lo = _mm_unpacklo_epi8(r8, zero), r0Hi = _mm_unpackhi_epi8(r8, zero);
        const __m128i p0 = _mm_unpacklo_epi16(bgLo, r0Lo), p1 = _mm_unpackhi_epi16(bgLo, r0Lo);
        const __m128i p2 = _mm_unpacklo_epi16(bgHi, r0Hi), p3 = _mm_unpackhi_epi16(bgHi, r0Hi);
        if constexpr (F == RgbFmt::RGB32) {
            Store128(d, p0);
            Store128(d + 16, p1);
            Store128(d + 32, p2);
            Store128(d + 48, p3);
        } else {
            StoreBgr48(d, p0, p1, p2, p3);
        }
    } else {
        constexpr bool is565 = F == RgbFmt::RGB565;
        const __m128i rMask = _mm_set1_epi16(static_cast<short>(0xF8));
        const __m128i gMask = _mm_set1_epi16(static_cast<short>(is565 ? 0xFC : 0xF8));
        for (int h = 0; h < 2; ++h) {
            const __m128i b = h ? _mm_unpackhi_epi8(b8, zero) : _mm_unpacklo_epi8(b8, zero);
            const __m128i g = h ? _mm_unpackhi_epi8(g8, zero) : _mm_unpacklo_epi8(g8, zero);
            const __m128i r = h ? _mm_unpackhi_epi8(r8, zero) : _mm_unpacklo_epi8(r8, zero);
            const __m128i rr = _mm_slli_epi16(_mm_and_si128(r, rMask), is565 ? 8 : 7);
            const __m128i gg = _mm_slli_epi16(_mm_and_si128(g, gMask), is565 ? 3 : 2);
            Store128(d + 16 * h, _mm_or_si128(_mm_or_si128(rr, gg), _mm_srli_epi16(b, 3)));
        }
    }
}

// y0: luma of pixels 0-7, y1: pixels 8-15, u and v: the 8 pairs' chroma, all as 16-bit
// lanes holding 0..255.
template <RgbFmt F>
inline void StoreRgb16(BYTE* d, __m128i y0, __m128i y1, __m128i u, __m128i v, const YuvCoefs& k) {
    const __m128i u1 = _mm_sub_epi16(u, k.c128), v1 = _mm_sub_epi16(v, k.c128);
    const __m128i bu = _mm_mullo_epi16(u1, k.cUB);
    const __m128i rv = _mm_mullo_epi16(v1, k.cVR);
    const __m128i guv = _mm_adds_epi16(_mm_mullo_epi16(u1, k.cUG), _mm_mullo_epi16(v1, k.cVG));
    __m128i bs[2], gs[2], rs[2];
    for (int h = 0; h < 2; ++h) {
        const __m128i yt = _mm_mullo_epi16(_mm_sub_epi16(h ? y1 : y0, k.c16), k.cY);
        const __m128i bud = h ? _mm_unpackhi_epi16(bu, bu) : _mm_unpacklo_epi16(bu, bu);
        const __m128i rvd = h ? _mm_unpackhi_epi16(rv, rv) : _mm_unpacklo_epi16(rv, rv);
        const __m128i guvd = h ? _mm_unpackhi_epi16(guv, guv) : _mm_unpacklo_epi16(guv, guv);
        bs[h] = _mm_srai_epi16(_mm_adds_epi16(yt, bud), 6);
        gs[h] = _mm_srai_epi16(_mm_subs_epi16(yt, guvd), 6);
        rs[h] = _mm_srai_epi16(_mm_adds_epi16(yt, rvd), 6);
    }
    StoreRgbBytes<F>(d, _mm_packus_epi16(bs[0], bs[1]), _mm_packus_epi16(gs[0], gs[1]),
                     _mm_packus_epi16(rs[0], rs[1]));
}

}  // namespace kvcc
