// SSE2 conversions from RGB sources. The four conversions to three planes are kernels of
// their own, bit-exact with the portable arithmetic, and hand over to wider kernels of the same
// bytes where the processor has them (chosen once by the set-up); every other cell of the RGB
// rows is the portable function.
#include "colorconv/wide_kernels.h"
#include "colorconv/rgb_wide_kernels.h"
#include "colorconv/simd_vec.h"

using namespace kvcc;

namespace {

// Per step, 16 pixels of each row of a row pair; every 2x2 block's U and V and every pixel's
// luma by the integer arithmetic of the portable functions, in lanes wide enough that nothing
// saturates or wraps (except where noted), so the bytes are the portable ones.

// Luma bytes of 16 pixels from their sums 66 R + 129 G + 25 B (each below 2^16) in two
// registers of 16-bit lanes, pixel order: (sum >> 8) + 16.
inline __m128i LumaBytes(__m128i sums0, __m128i sums1) {
    const __m128i y = _mm_packus_epi16(_mm_srli_epi16(sums0, 8), _mm_srli_epi16(sums1, 8));
    return _mm_add_epi8(y, _mm_set1_epi8(16));
}

// U and V of 8 blocks from their pre-shift sums (two registers of four 32-bit lanes each),
// stored to u and v. Shifted, each lies in -112..111, so it packs to a signed byte without
// saturating and flipping the top bit adds 128.
template <int Shift>
inline void StoreChroma(BYTE* u, BYTE* v, __m128i u0, __m128i u1, __m128i v0, __m128i v1) {
    const __m128i us = _mm_packs_epi32(_mm_srai_epi32(u0, Shift), _mm_srai_epi32(u1, Shift));
    const __m128i vs = _mm_packs_epi32(_mm_srai_epi32(v0, Shift), _mm_srai_epi32(v1, Shift));
    const __m128i uv = _mm_xor_si128(_mm_packs_epi16(us, vs), _mm_set1_epi8(static_cast<char>(0x80)));
    StoreLow64(u, uv);
    StoreLow64(v, _mm_srli_si128(uv, 8));
}

// ---- 32- and 24-bit pixels --------------------------------------------------------------

#define KV_SHUFFLE_PS(a, b, imm) \
    _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), (imm)))

// Eight pixels of a row as B,G,R,X in 32-bit lanes, split by parity: even holds pixels 0, 2,
// 4, 6 and odd pixels 1, 3, 5, 7. The two pixels of each block then sit in the same lane of
// the two registers, and the two luma results interleave back into pixel order.
template <RgbFmt F>
inline void Gather8(const BYTE* p, __m128i& even, __m128i& odd) {
    if constexpr (F == RgbFmt::RGB32) {
        const __m128i x0 = Load128(p), x1 = Load128(p + 16);
        even = KV_SHUFFLE_PS(x0, x1, _MM_SHUFFLE(2, 0, 2, 0));
        odd = KV_SHUFFLE_PS(x0, x1, _MM_SHUFFLE(3, 1, 3, 1));
    } else {
        // Loads 3 bytes apart: a holds pixels 0 and 4 in lanes 0 and 3, b pixels 1 and 5, c 2
        // and 6, d 3 and 7 (each lane's fourth byte belongs to the next pixel). d reads one
        // byte past the eight pixels.
        const __m128i a = Load128(p), b = Load128(p + 3), c = Load128(p + 6), d = Load128(p + 9);
        even = KV_SHUFFLE_PS(_mm_unpacklo_epi32(a, c), _mm_unpackhi_epi32(a, c), _MM_SHUFFLE(3, 2, 1, 0));
        odd = KV_SHUFFLE_PS(_mm_unpacklo_epi32(b, d), _mm_unpackhi_epi32(b, d), _MM_SHUFFLE(3, 2, 1, 0));
    }
}

struct WideCoefs {
    __m128i lowBytes, yBR, yG, uBR, uG, vBR, vG;
    static WideCoefs Make() {
        return {_mm_set1_epi16(0x00FF),
                _mm_set1_epi32((66 << 16) | 25),
                _mm_set1_epi32(129),
                _mm_set1_epi32((-38 * 65536) | 112),
                _mm_set1_epi32(-74 & 0xFFFF),
                _mm_set1_epi32((112 << 16) | (-18 & 0xFFFF)),
                _mm_set1_epi32(-94 & 0xFFFF)};
    }
};

// Four pixels' [B, R] and [G, X] 16-bit lane pairs, and their luma sums in 32-bit lanes.
struct Split4 {
    __m128i br, gx, luma;
};
inline Split4 Split(__m128i px, const WideCoefs& k) {
    const __m128i br = _mm_and_si128(px, k.lowBytes);
    const __m128i gx = _mm_srli_epi16(px, 8);
    return {br, gx, _mm_add_epi32(_mm_madd_epi16(br, k.yBR), _mm_madd_epi16(gx, k.yG))};
}

// The luma sums of the even and odd pixels (each below 2^16) as 16-bit lanes in pixel order.
inline __m128i Interleave(const Split4& even, const Split4& odd) {
    return _mm_or_si128(even.luma, _mm_slli_epi32(odd.luma, 16));
}

template <RgbFmt F>
void WideRgbToPlanarSse2(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                         LONG srcStride, LONG width, LONG height) {
    constexpr int n = kPixelBytes<F>;
    const ptrdiff_t w = Cols(width);
    const ptrdiff_t pairs = w / 2;
    ptrdiff_t steps = pairs / 8;
    if constexpr (F == RgbFmt::RGB24) {
        // A step reads 49 bytes; it runs only where all of them are inside the row.
        const ptrdiff_t fit = w > 0 ? (3 * w - 1) / 48 : 0;
        if (fit < steps) steps = fit;
    }
    const WideCoefs k = WideCoefs::Make();
    ForEachRowPair(dstY, dstU, dstV, dstYStride, dstUVStride, src, srcStride, height, [&](const RowPair& rp) {
        const auto [s0, s1, y0, y1, u, v] = rp;
        for (ptrdiff_t b = 0; b < steps; ++b) {
            // Block sums: at most 4 * 255 in every 16-bit lane.
            __m128i sumBR[2] = {_mm_setzero_si128(), _mm_setzero_si128()}, sumGX[2] = {sumBR[0], sumBR[0]};
            for (int r = 0; r < 2; ++r) {
                const BYTE* p = (r ? s1 : s0) + 16 * n * b;
                __m128i luma[2];
                for (int h = 0; h < 2; ++h) {
                    __m128i e, o;
                    Gather8<F>(p + 8 * n * h, e, o);
                    const Split4 se = Split(e, k), so = Split(o, k);
                    luma[h] = Interleave(se, so);
                    sumBR[h] = _mm_add_epi16(sumBR[h], _mm_add_epi16(se.br, so.br));
                    sumGX[h] = _mm_add_epi16(sumGX[h], _mm_add_epi16(se.gx, so.gx));
                }
                Store128((r ? y1 : y0) + 16 * b, LumaBytes(luma[0], luma[1]));
            }
            __m128i cu[2], cv[2];
            for (int h = 0; h < 2; ++h) {
                cu[h] = _mm_add_epi32(_mm_madd_epi16(sumBR[h], k.uBR), _mm_madd_epi16(sumGX[h], k.uG));
                cv[h] = _mm_add_epi32(_mm_madd_epi16(sumBR[h], k.vBR), _mm_madd_epi16(sumGX[h], k.vG));
            }
            StoreChroma<10>(u + 8 * b, v + 8 * b, cu[0], cu[1], cv[0], cv[1]);
        }
        RgbRowPairToPlanar<F>(s0, s1, y0, y1, u, v, 8 * steps, pairs);
    });
}
#undef KV_SHUFFLE_PS

}  // namespace

namespace kvcc {

KV_FORWARD_TO_PLANAR(Rgb32ToPlanarSse2, WideRgbToPlanarSse2<RgbFmt::RGB32>)
KV_FORWARD_TO_PLANAR(Rgb24ToPlanarSse2, WideRgbToPlanarSse2<RgbFmt::RGB24>)
KV_FORWARD_TO_PLANAR(Rgb565ToPlanarSse2, Rgb16ToPlanarW<V128, RgbFmt::RGB565>)
KV_FORWARD_TO_PLANAR(Rgb555ToPlanarSse2, Rgb16ToPlanarW<V128, RgbFmt::RGB555>)

}  // namespace kvcc

KV_FORWARD_TO_PLANAR(RGB32ToPlanar_SSE2, g_WideKernels.rgb32)
KV_FORWARD_TO_PLANAR(RGB24ToPlanar_SSE2, g_WideKernels.rgb24)
KV_FORWARD_TO_PLANAR(RGB565ToPlanar_SSE2, g_WideKernels.rgb565)
KV_FORWARD_TO_PLANAR(RGB555ToPlanar_SSE2, g_WideKernels.rgb555)

KV_RGB_PACKED_COLUMNS_PORTABLE(_SSE2)
