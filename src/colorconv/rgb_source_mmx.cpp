// MMX conversions from RGB sources: RGB32 and RGB24 to three planes have kernels (one 2x2
// block per step, bit-exact with the portable arithmetic); the other cells of the RGB rows
// are the portable functions.
#include "colorconv/colorconv_internal.h"
#include "simd/simd_util.h"
#include "colorconv/mmx_only.h"

using namespace kvcc;

namespace {

// One pixel as B, G, R, X in four 16-bit lanes. RGB24 pixels are read as exactly three
// bytes, so no read leaves the row whichever way up the frame is.
template <RgbFmt F>
inline __m64 LoadPixelWords(const BYTE* p) {
    int v = 0;
    std::memcpy(&v, p, F == RgbFmt::RGB32 ? 4 : 3);
    return _mm_unpacklo_pi8(_mm_cvtsi32_si64(v), _mm_setzero_si64());
}

// Sum of the two 32-bit halves of a multiply-add.
inline int HorizontalSum(__m64 m) { return _mm_cvtsi64_si32(_mm_add_pi32(m, _mm_srli_si64(m, 32))); }

template <RgbFmt F>
void RgbToPlanarMmx(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                    LONG srcStride, LONG width, LONG height) {
    constexpr int n = kPixelBytes<F>;
    const auto s = Oriented(src, srcStride, height);
    const ptrdiff_t pairs = Cols(width) / 2;
    const __m64 lumaCoefs = _mm_set_pi16(0, 66, 129, 25);
    const __m64 uCoefs = _mm_set_pi16(0, -38, -74, 112);
    const __m64 vCoefs = _mm_set_pi16(0, 112, -94, -18);
    const __m64 noX = _mm_set_pi16(0, -1, -1, -1);
    for (ptrdiff_t j = 0; j < s.rows / 2; ++j) {
        const BYTE* s0 = s.At(2 * j);
        const BYTE* s1 = s.At(2 * j + 1);
        BYTE* y0 = dstY + 2 * j * dstYStride;
        BYTE* y1 = y0 + dstYStride;
        for (ptrdiff_t k = 0; k < pairs; ++k) {
            const __m64 px[4] = {
                _mm_and_si64(LoadPixelWords<F>(s0 + 2 * k * n), noX),
                _mm_and_si64(LoadPixelWords<F>(s0 + (2 * k + 1) * n), noX),
                _mm_and_si64(LoadPixelWords<F>(s1 + 2 * k * n), noX),
                _mm_and_si64(LoadPixelWords<F>(s1 + (2 * k + 1) * n), noX),
            };
            BYTE* ys[4] = {y0 + 2 * k, y0 + 2 * k + 1, y1 + 2 * k, y1 + 2 * k + 1};
            for (int i = 0; i < 4; ++i)
                *ys[i] = static_cast<BYTE>((HorizontalSum(_mm_madd_pi16(px[i], lumaCoefs)) >> 8) + 16);
            const __m64 sum = _mm_add_pi16(_mm_add_pi16(px[0], px[1]), _mm_add_pi16(px[2], px[3]));
            dstU[j * dstUVStride + k] = static_cast<BYTE>((HorizontalSum(_mm_madd_pi16(sum, uCoefs)) >> 10) + 128);
            dstV[j * dstUVStride + k] = static_cast<BYTE>((HorizontalSum(_mm_madd_pi16(sum, vCoefs)) >> 10) + 128);
        }
    }
    _mm_empty();
}

}  // namespace

void RGB32ToPlanar_MMX(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                       LONG srcStride, LONG width, LONG height) {
    RgbToPlanarMmx<RgbFmt::RGB32>(dstY, dstU, dstV, dstYStride, dstUVStride, src, srcStride, width, height);
}
void RGB24ToPlanar_MMX(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                       LONG srcStride, LONG width, LONG height) {
    RgbToPlanarMmx<RgbFmt::RGB24>(dstY, dstU, dstV, dstYStride, dstUVStride, src, srcStride, width, height);
}

KV_RGB_PORTABLE_VARIANTS(_MMX)
