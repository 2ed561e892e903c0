// Portable conversions from RGB sources (RGB32, RGB24, RGB565, RGB555 rows).
#include "colorconv/colorconv_internal.h"

using namespace kvcc;

namespace {

// Takes two source rows at a time, giving two luma rows and one row each of U and V. An odd last
// row or column is left out: a 5 x 5 source writes 4 x 4 luma and 2 x 2 chroma, and the rest of
// the destination is untouched.
template <RgbFmt F>
void RgbToPlanar(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                 LONG srcStride, LONG width, LONG height) {
    const auto s = Oriented(src, srcStride, height);
    const ptrdiff_t pairs = Cols(width) / 2;
    for (ptrdiff_t j = 0; j < s.rows / 2; ++j) {
        BYTE* y0 = dstY + 2 * j * dstYStride;
        RgbRowPairToPlanar<F>(s.At(2 * j), s.At(2 * j + 1), y0, y0 + dstYStride, dstU + j * dstUVStride,
                              dstV + j * dstUVStride, 0, pairs);
    }
}

// Each two pixels become four bytes, with L giving the offsets of both lumas, U and V in the
// group, so one loop serves every packed order. Rows are converted singly, so an odd height is
// kept whole, while the last pixel of an odd width is dropped.
template <RgbFmt F, class L>
void RgbToPacked(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) {
    constexpr int n = kPixelBytes<F>;
    const auto s = Oriented(src, srcStride, height);
    const ptrdiff_t pairs = Cols(width) / 2;
    for (ptrdiff_t r = 0; r < s.rows; ++r) {
        const BYTE* p = s.At(r);
        BYTE* d = dst + r * dstStride;
        for (ptrdiff_t k = 0; k < pairs; ++k, p += 2 * n, d += 4) {
            const Rgb a = LoadPixel<F>(p), b = LoadPixel<F>(p + n);
            d[L::y0] = LumaOf(a);
            d[L::y1] = LumaOf(b);
            // The chroma functions get the channel sums of the two pixels, not their means, so no
            // half is rounded away beforehand.
            d[L::u] = ChromaU<9>(a.b + b.b, a.g + b.g, a.r + b.r);
            d[L::v] = ChromaV<9>(a.b + b.b, a.g + b.g, a.r + b.r);
        }
    }
}

// The two 16-bit formats convert into each other by moving bits; the other pairs go pixel by pixel
// through Rgb.
template <RgbFmt S, RgbFmt D>
void RgbToRgb(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) {
    const auto s = Oriented(src, srcStride, height);
    const ptrdiff_t w = Cols(width);
    for (ptrdiff_t r = 0; r < s.rows; ++r) {
        const BYTE* p = s.At(r);
        BYTE* d = dst + r * dstStride;
        for (ptrdiff_t x = 0; x < w; ++x) {
            if constexpr (S == RgbFmt::RGB555 && D == RgbFmt::RGB565) {
                const unsigned v = LoadWord(p + 2 * x);
                // Red and green move up one bit and blue stays, leaving the lowest green bit 0:
                // 0x7FFF becomes 0xFFDF. The unused top bit of the source is shifted out of the
                // word by the cast.
                StoreWord(d + 2 * x, static_cast<WORD>(((v & 0xFFE0) << 1) | (v & 0x1F)));
            } else if constexpr (S == RgbFmt::RGB565 && D == RgbFmt::RGB555) {
                const unsigned v = LoadWord(p + 2 * x);
                // The inverse move drops the lowest green bit and clears the top bit, so 0xFFDF
                // and 0xFFFF both give 0x7FFF.
                StoreWord(d + 2 * x, static_cast<WORD>(((v >> 1) & 0x7FE0) | (v & 0x1F)));
            } else {
                StorePixel<D>(d + x * kPixelBytes<D>, LoadPixel<S>(p + x * kPixelBytes<S>));
            }
        }
    }
}

}  // namespace

// S is pasted into the function name and also names the enumerator, so it must be spelled exactly
// as in RgbFmt.
#define KV_RGB_TO_PLANAR(S)                                                                    \
    void S##ToPlanar(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride,    \
                     const BYTE* src, LONG srcStride, LONG width, LONG height) {               \
        RgbToPlanar<RgbFmt::S>(dstY, dstU, dstV, dstYStride, dstUVStride, src, srcStride, width, height); \
    }
// D is both the end of the function name and, after Layout, the type that holds the byte offsets.
#define KV_RGB_TO_PACKED(S, D)                                                                 \
    void S##To##D(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) { \
        RgbToPacked<RgbFmt::S, Layout##D>(dst, dstStride, src, srcStride, width, height);      \
    }
#define KV_RGB_TO_RGB(S, D)                                                                    \
    void S##To##D(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) { \
        RgbToRgb<RgbFmt::S, RgbFmt::D>(dst, dstStride, src, srcStride, width, height);         \
    }
// Equal formats are copied as bytes, which keeps bits that a trip through Rgb might not, such as
// the fourth byte of RGB32. The bytes argument must be the pixel size of S, as nothing checks it:
// 3 pixels of RGB24 are 9 bytes.
#define KV_RGB_COPY(S, bytes)                                                                  \
    void S##To##S(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) { \
        CopyPlane(dst, dstStride, src, srcStride, width > 0 ? (bytes) * width : 0, height);    \
    }
// The YUV targets of one source format: the three planes and four packed orders.
#define KV_RGB_ROW(S)                                                                          \
    KV_RGB_TO_PLANAR(S)                                                                        \
    KV_RGB_TO_PACKED(S, YUY2) KV_RGB_TO_PACKED(S, YVYU) KV_RGB_TO_PACKED(S, UYVY) KV_RGB_TO_PACKED(S, VYUY)

// A new source format needs a line here and its own entries in the RGB list below, where the pair
// of equal formats uses KV_RGB_COPY.
KV_RGB_ROW(RGB32)
KV_RGB_ROW(RGB24)
KV_RGB_ROW(RGB565)
KV_RGB_ROW(RGB555)

KV_RGB_COPY(RGB32, 4)
KV_RGB_TO_RGB(RGB32, RGB24)
KV_RGB_TO_RGB(RGB32, RGB565)
KV_RGB_TO_RGB(RGB32, RGB555)
KV_RGB_TO_RGB(RGB24, RGB32)
KV_RGB_COPY(RGB24, 3)
KV_RGB_TO_RGB(RGB24, RGB565)
KV_RGB_TO_RGB(RGB24, RGB555)
KV_RGB_TO_RGB(RGB565, RGB32)
KV_RGB_TO_RGB(RGB565, RGB24)
KV_RGB_COPY(RGB565, 2)
KV_RGB_TO_RGB(RGB565, RGB555)
KV_RGB_TO_RGB(RGB555, RGB32)
KV_RGB_TO_RGB(RGB555, RGB24)
KV_RGB_TO_RGB(RGB555, RGB565)
KV_RGB_COPY(RGB555, 2)
