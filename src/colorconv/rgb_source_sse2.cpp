// SSE2 conversions from RGB sources. RGB32 and RGB24 to three planes have kernels of their
// own, bit-exact with the portable arithmetic; every other cell of the RGB rows is the
// portable function.
#include "colorconv/colorconv_internal.h"
#include "colorconv/simd_util.h"

using namespace kvcc;

namespace {

// Four pixels as B,G,R,X in 32-bit lanes.
template <RgbFmt F>
inline __m128i Load4(const BYTE* p) {
    if constexpr (F == RgbFmt::RGB32) {
        return Load128(p);
    } else {
        // Two pixels per 64-bit half (8-byte loads 6 bytes apart), spread to 4 bytes each.
        const __m128i t = _mm_unpacklo_epi64(LoadLow64(p), LoadLow64(p + 6));
        const __m128i first = _mm_and_si128(t, _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF));
        const __m128i second = _mm_and_si128(t, _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000u), 0x0000FFFF,
                                                              static_cast<int>(0xFF000000u)));
        return _mm_or_si128(first, _mm_slli_epi64(second, 8));
    }
}

struct RgbToYuvCoefs {
    __m128i lowBytes, byte0, yBR, yG, uBR, uG, vBR, vG, c16, c128;
    static RgbToYuvCoefs Make() {
        return {_mm_set1_epi16(0x00FF),
                _mm_set1_epi32(0xFF),
                _mm_set1_epi32((66 << 16) | 25),
                _mm_set1_epi32(129),
                _mm_set1_epi32((-38 * 65536) | 112),
                _mm_set1_epi32(-74 & 0xFFFF),
                _mm_set1_epi32((112 << 16) | (-18 & 0xFFFF)),
                _mm_set1_epi32(-94 & 0xFFFF),
                _mm_set1_epi16(16),
                _mm_set1_epi16(128)};
    }
};

// Luma sums of four pixels (32-bit lanes), and their B,R and G lanes for the chroma sums.
struct Quad {
    __m128i luma, br, g;
};

inline Quad Analyse(__m128i px, const RgbToYuvCoefs& k) {
    const __m128i br = _mm_and_si128(px, k.lowBytes);                  // [B, R] per pixel
    const __m128i g = _mm_and_si128(_mm_srli_epi32(px, 8), k.byte0);   // [G, 0] per pixel
    const __m128i luma = _mm_add_epi32(_mm_madd_epi16(br, k.yBR), _mm_madd_epi16(g, k.yG));
    return {_mm_srli_epi32(luma, 8), br, g};
}

// U and V of the two 2x2 blocks of a 4-pixel column pair, valid in 32-bit lanes 0 and 2.
inline void BlockChroma(const Quad& a, const Quad& b, const RgbToYuvCoefs& k, __m128i& u, __m128i& v) {
    __m128i br = _mm_add_epi16(a.br, b.br);
    __m128i g = _mm_add_epi32(a.g, b.g);
    br = _mm_add_epi16(br, _mm_srli_epi64(br, 32));
    g = _mm_add_epi32(g, _mm_srli_epi64(g, 32));
    u = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(br, k.uBR), _mm_madd_epi16(g, k.uG)), 10);
    v = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(br, k.vBR), _mm_madd_epi16(g, k.vG)), 10);
}

inline __m128i EvenLanes(__m128i a, __m128i b) {
    return _mm_unpacklo_epi64(_mm_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 2, 0)), _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 1, 2, 0)));
}

// 16 pixels of a row pair per step. An RGB24 step reads two bytes past its 48, so it runs
// only where those bytes are still inside the row; the pairs left use the portable formulas.
template <RgbFmt F>
void RgbToPlanarSse2(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                     LONG srcStride, LONG width, LONG height) {
    constexpr int n = kPixelBytes<F>;
    const auto s = Oriented(src, srcStride, height);
    const ptrdiff_t w = Cols(width);
    const ptrdiff_t pairs = w / 2;
    ptrdiff_t steps = pairs / 8;
    if constexpr (F == RgbFmt::RGB24) {
        const ptrdiff_t fit = w > 0 ? (3 * w - 2) / 48 : 0;
        if (fit < steps) steps = fit;
    }
    const RgbToYuvCoefs k = RgbToYuvCoefs::Make();
    for (ptrdiff_t j = 0; j < s.rows / 2; ++j) {
        const BYTE* s0 = s.At(2 * j);
        const BYTE* s1 = s.At(2 * j + 1);
        BYTE* y0 = dstY + 2 * j * dstYStride;
        BYTE* y1 = y0 + dstYStride;
        BYTE* u = dstU + j * dstUVStride;
        BYTE* v = dstV + j * dstUVStride;
        for (ptrdiff_t b = 0; b < steps; ++b) {
            const BYTE* p0 = s0 + 16 * n * b;
            const BYTE* p1 = s1 + 16 * n * b;
            PrefetchNta(p0, 16 * n);
            PrefetchNta(p1, 16 * n);
            Quad top[4], bottom[4];
            for (int q = 0; q < 4; ++q) {
                top[q] = Analyse(Load4<F>(p0 + 4 * n * q), k);
                bottom[q] = Analyse(Load4<F>(p1 + 4 * n * q), k);
            }
            const __m128i ly0 = _mm_add_epi16(_mm_packs_epi32(top[0].luma, top[1].luma), k.c16);
            const __m128i ly1 = _mm_add_epi16(_mm_packs_epi32(top[2].luma, top[3].luma), k.c16);
            const __m128i lz0 = _mm_add_epi16(_mm_packs_epi32(bottom[0].luma, bottom[1].luma), k.c16);
            const __m128i lz1 = _mm_add_epi16(_mm_packs_epi32(bottom[2].luma, bottom[3].luma), k.c16);
            Store128(y0 + 16 * b, _mm_packus_epi16(ly0, ly1));
            Store128(y1 + 16 * b, _mm_packus_epi16(lz0, lz1));
            __m128i cu[4], cv[4];
            for (int q = 0; q < 4; ++q) BlockChroma(top[q], bottom[q], k, cu[q], cv[q]);
            const __m128i u16 = _mm_add_epi16(_mm_packs_epi32(EvenLanes(cu[0], cu[1]), EvenLanes(cu[2], cu[3])), k.c128);
            const __m128i v16 = _mm_add_epi16(_mm_packs_epi32(EvenLanes(cv[0], cv[1]), EvenLanes(cv[2], cv[3])), k.c128);
            const __m128i uv = _mm_packus_epi16(u16, v16);
            StoreLow64(u + 8 * b, uv);
            StoreLow64(v + 8 * b, _mm_srli_si128(uv, 8));
        }
        RgbRowPairToPlanar<F>(s0, s1, y0, y1, u, v, 8 * steps, pairs);
    }
}

}  // namespace

void RGB32ToPlanar_SSE2(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                        LONG srcStride, LONG width, LONG height) {
    RgbToPlanarSse2<RgbFmt::RGB32>(dstY, dstU, dstV, dstYStride, dstUVStride, src, srcStride, width, height);
}
void RGB24ToPlanar_SSE2(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                        LONG srcStride, LONG width, LONG height) {
    RgbToPlanarSse2<RgbFmt::RGB24>(dstY, dstU, dstV, dstYStride, dstUVStride, src, srcStride, width, height);
}

KV_RGB_PORTABLE_VARIANTS(_SSE2)
