/*
 * Turns packed images into 8-bit planes or planar 4:2:0. The single-plane functions check pointers
 * and sizes first, then walk the source row by row, mostly through EachPixel with a small
 * per-pixel function; only the RGB32 byte extractor has an SSE2 path. The planar converters go
 * from PackedToPlanar, which finds the planes and picks the source type, to a region driver that
 * steps two rows at a time, and on to a row-pair kernel. They return nothing, so input they refuse
 * simply leaves the destination untouched.
 */
#include "imaging/Extract.h"

#include <cstring>
#include <limits>
#include <vector>
#include <xmmintrin.h>

#include "colorconv/cpu_features.h"
#include "imaging/SimdUtil.h"

using namespace imgsimd;

namespace {

bool Sse2() { return (g_dwCpuFeatures & KV_CPU_SSE2) != 0; }

// The destination plane must hold the source's width and height, and the source rows their
// pixels.
bool Fits(const IMAGE_BUF& dst, const IMAGE_BUF& src, INT srcBytesPerPixel) {
    // The product is taken in 64 bits so that a huge width cannot wrap and pass. Zero sizes are
    // accepted and the loops then do nothing; negative ones are refused.
    return src.nWidth >= 0 && src.nHeight >= 0 && (int64_t)src.nPitch >= (int64_t)src.nWidth * srcBytesPerPixel &&
           dst.nWidth >= src.nWidth && dst.nHeight >= src.nHeight && dst.nPitch >= src.nWidth;
}

// The callback receives the start of the row and the column index, so each caller applies its own
// bytes per pixel.
template <class Pixel>
void EachPixel(const IMAGE_BUF& dst, const IMAGE_BUF& src, Pixel pixel) {
    for (INT y = 0; y < src.nHeight; ++y) {
        BYTE* out = dst.pbData + (ptrdiff_t)y * dst.nPitch;
        const BYTE* in = src.pbData + (ptrdiff_t)y * src.nPitch;
        for (INT x = 0; x < src.nWidth; ++x) out[x] = pixel(in, x);
    }
}

// The 4096 is the studio offset 16 times 256, added before the shift. Black gives 16 and white
// gives (220 * 255 + 4096) >> 8 = 235, so the result always fits a byte.
inline BYTE StudioLuma(unsigned r, unsigned g, unsigned b) { return (BYTE)((66 * r + 129 * g + 25 * b + 4096) >> 8); }

}  // namespace

INT ImgExtractByteRGB32(IMAGE_BUF dst, IMAGE_BUF src, INT byteIndex) {
    if (dst.pbData == nullptr || src.pbData == nullptr || byteIndex < 0 || byteIndex > 3) return IMG_BADARG;
    if (!Fits(dst, src, 4)) return IMG_BADARG;
    const bool simd = Sse2();
    // Shifting each 32-bit pixel right by 8 * byteIndex brings the wanted byte to the bottom,
    // where the mask isolates it.
    const __m128i mask = _mm_set1_epi32(0xFF), shift = _mm_cvtsi32_si128(8 * byteIndex);
    for (INT y = 0; y < src.nHeight; ++y) {
        BYTE* out = dst.pbData + (ptrdiff_t)y * dst.nPitch;
        const BYTE* in = src.pbData + (ptrdiff_t)y * src.nPitch;
        INT x = 0;
        if (simd)
            for (; x + 4 <= src.nWidth; x += 4) {
                _mm_prefetch((const char*)in + 4 * x + 16, _MM_HINT_NTA);
                const __m128i v = _mm_and_si128(_mm_srl_epi32(Load128(in + 4 * x), shift), mask);
                // The lanes hold 0..255 after the mask, so the saturating packs narrow them
                // without changing a value.
                const int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), v));
                // Only four bytes are stored, so a destination row exactly as wide as the source
                // is not overrun.
                memcpy(out + x, &four, 4);
            }
        // Finishes the last one to three pixels, or does the whole row when SSE2 is not reported.
        for (; x < src.nWidth; ++x) out[x] = in[4 * x + byteIndex];
    }
    return IMG_OK;
}

INT ImgLumaRGB24(IMAGE_BUF dst, IMAGE_BUF src) {
    if (dst.pbData == nullptr || src.pbData == nullptr || !Fits(dst, src, 3)) return IMG_BADARG;
    EachPixel(dst, src, [](const BYTE* in, INT x) {
        const BYTE* p = in + 3 * x;
        // The weights add up to 256, so white stays 255 and no clamp is needed. The fraction is
        // dropped, not rounded.
        return (BYTE)((151 * p[1] + 77 * p[2] + 28 * p[0]) >> 8);
    });
    return IMG_OK;
}

INT ImgExtractChannelRGB32(IMAGE_BUF dst, IMAGE_BUF src, INT channel) {
    if (dst.pbData == nullptr || src.pbData == nullptr || channel < 1 || channel > 4) return IMG_BADARG;
    return ImgExtractByteRGB32(dst, src, 4 - channel);
}

INT ImgExtractChannelRGB24(IMAGE_BUF dst, IMAGE_BUF src, INT channel) {
    if (dst.pbData == nullptr || src.pbData == nullptr || channel < 1 || channel > 4) return IMG_BADARG;
    return channel == 1 ? ImgLumaRGB24(dst, src) : IMG_UNSUPPORTED;
}

INT ImgExtractPlanarLuma(IMAGE_BUF dst, IMAGE_BUF src) {
    if (dst.pbData == nullptr || src.pbData == nullptr) return IMG_BADARG;
    switch (src.nFormat) {
        case IMGFMT_RGB24:
        case IMGFMT_RGB32: {
            const INT b = src.nFormat == IMGFMT_RGB24 ? 3 : 4;
            if (!Fits(dst, src, b)) return IMG_BADARG;
            EachPixel(dst, src, [b](const BYTE* in, INT x) {
                const BYTE* p = in + (ptrdiff_t)b * x;
                return StudioLuma(p[2], p[1], p[0]);
            });
            return IMG_OK;
        }
        case IMGFMT_YUY2:
        case IMGFMT_UYVY: {
            // Luma sits in the even bytes of YUY2 and the odd bytes of UYVY; chroma is skipped.
            const INT at = src.nFormat == IMGFMT_YUY2 ? 0 : 1;
            if (!Fits(dst, src, 2)) return IMG_BADARG;
            EachPixel(dst, src, [at](const BYTE* in, INT x) { return in[2 * x + at]; });
            return IMG_OK;
        }
        case IMGFMT_YV12:
        case IMGFMT_I420:
        case IMGFMT_GRAY8:
            if (!Fits(dst, src, 1)) return IMG_BADARG;
            // Only the first plane is read, so the order of the chroma planes behind it makes no
            // difference.
            EachPixel(dst, src, [](const BYTE* in, INT x) { return in[x]; });
            return IMG_OK;
        default: return IMG_BADARG;
    }
}

INT ImgExtractChannel(IMAGE_BUF* dst, const IMAGE_BUF* src, INT channel) {
    if (dst == nullptr || src == nullptr || dst->pbData == nullptr || src->pbData == nullptr) return IMG_BADARG;
    INT result;
    switch (src->nFormat) {
        case IMGFMT_RGB32: result = ImgExtractChannelRGB32(*dst, *src, channel); break;
        case IMGFMT_RGB24: result = ImgExtractChannelRGB24(*dst, *src, channel); break;
        case IMGFMT_YV12:
        case IMGFMT_YUY2:
        case IMGFMT_I420:
        case IMGFMT_GRAY8:
        case IMGFMT_UYVY: result = IMG_UNSUPPORTED; break;
        default: result = IMG_BADARG; break;
    }
    // Channel 5 replaces whatever the switch returned. The RGB extractors reject 5 before writing,
    // so nothing reaches the destination twice.
    if (channel == 5) result = ImgExtractPlanarLuma(*dst, *src);
    return result;
}

INT ImgGrayAverageRGB24_SSE2(IMAGE_BUF* dst, const IMAGE_BUF* src) {
    if (dst == nullptr || src == nullptr || dst->pbData == nullptr || src->pbData == nullptr) return IMG_BADARG;
    if (!Fits(*dst, *src, 3)) return IMG_BADARG;
    EachPixel(*dst, *src, [](const BYTE* in, INT x) {
        const BYTE* p = in + 3 * x;
        // 171 / 512 stands in for a third. The largest sum, 765, gives 255, so the byte cannot
        // overflow, but the result can be one above a truncated division: 512 gives 171, not 170.
        return (BYTE)(((p[0] + p[1] + p[2]) * 171) >> 9);
    });
    return IMG_OK;
}

// --- packed to planar ------------------------------------------------------------------------

namespace {

template <int Bpp>
void RgbRowPair(BYTE* luma, BYTE* u, BYTE* v, INT dstStride, const BYTE* src, INT srcStride, INT width) {
    const BYTE* rows[2] = {src, src + srcStride};
    // Pixels go in pairs, so the last column of an odd width is not written.
    for (INT j = 0; j < width / 2; ++j) {
        int bs = 0, gs = 0, rs = 0;
        for (int r = 0; r < 2; ++r)
            for (int h = 0; h < 2; ++h) {
                const BYTE* p = rows[r] + (ptrdiff_t)(2 * j + h) * Bpp;
                luma[(ptrdiff_t)r * dstStride + 2 * j + h] = StudioLuma(p[2], p[1], p[0]);
                bs += p[0], gs += p[1], rs += p[2];
            }
        // The sums cover four pixels, so the shift by 10 divides by 4 and by 256 at once. The
        // weights cancel for grey, giving 128. For pure blue, bs is 1020 and u is (114240 >> 10) +
        // 128 = 239, the top of the range.
        u[j] = (BYTE)(((112 * bs - 74 * gs - 38 * rs) >> 10) + 128);
        v[j] = (BYTE)(((112 * rs - 94 * gs - 18 * bs) >> 10) + 128);
    }
}

// at: offset of Y0 in a 4-byte pair; U and V from the upper row only.
template <int YAt, int UAt, int VAt>
void Packed422RowPair(BYTE* luma, BYTE* u, BYTE* v, INT dstStride, const BYTE* src, INT srcStride, INT width) {
    for (INT j = 0; j < width / 2; ++j) {
        for (int r = 0; r < 2; ++r) {
            const BYTE* p = src + (ptrdiff_t)r * srcStride + 4 * j;
            luma[(ptrdiff_t)r * dstStride + 2 * j] = p[YAt];
            // The second luma sample lies two bytes after the first in both packed orders, so a
            // single offset describes the pair.
            luma[(ptrdiff_t)r * dstStride + 2 * j + 1] = p[YAt + 2];
        }
        // Chroma is already halved across in the source. The lower row's samples are dropped, not
        // averaged as in RgbRowPair.
        u[j] = src[4 * j + UAt];
        v[j] = src[4 * j + VAt];
    }
}

// The four row-pair kernels share this signature, which lets Region drive any of them.
typedef void (*RowPairFn)(BYTE*, BYTE*, BYTE*, INT, const BYTE*, INT, INT);

void Region(RowPairFn pair, BYTE* luma, BYTE* u, BYTE* v, const BYTE* src, INT rows, INT dstStride, INT srcStride,
            INT width, INT chromaRows) {
    const INT cs = dstStride >> 1;
    for (INT k = 0; k < rows >> 1; ++k)
        pair(luma + (ptrdiff_t)2 * k * dstStride, u + (ptrdiff_t)k * cs, v + (ptrdiff_t)k * cs, dstStride,
             src + (ptrdiff_t)2 * k * srcStride, srcStride, width);
    // With 5 rows the loop handles 0-1 and 2-3, and this step pairs 3 with 4 for chroma row 2. Row
    // 3's luma is written again with the same values. A single row has no partner and is left out.
    if ((rows & 1) && rows >= 3) {
        // The last row pairs with the one above it; its chroma row exists only in a taller
        // destination, else the chroma of this pair goes nowhere.
        const INT c = (rows - 1) / 2;
        std::vector<BYTE> spare;
        BYTE *cu = u + (ptrdiff_t)c * cs, *cv = v + (ptrdiff_t)c * cs;
        if (c >= chromaRows) {
            // The kernel always writes width / 2 samples to each chroma plane, so the spare buffer
            // holds one half for each.
            spare.assign((size_t)width, 0);
            cu = spare.data();
            cv = spare.data() + width / 2;
        }
        pair(luma + (ptrdiff_t)(rows - 2) * dstStride, cu, cv, dstStride, src + (ptrdiff_t)(rows - 2) * srcStride,
             srcStride, width);
    }
}

void PackedToPlanar(const BYTE* src, DWORD srcWidth, INT srcHeight, INT srcStride, BYTE* dst, DWORD dstWidth,
                    INT dstHeight, INT dstStride, DWORD srcType, bool yv12) {
    if (src == nullptr || dst == nullptr) return;
    const DWORD w = srcWidth < dstWidth ? srcWidth : dstWidth;
    const INT rows = srcHeight < dstHeight ? srcHeight : dstHeight;
    // The width must fit INT before it is cast below, and fewer than two rows cannot form a pair.
    if (w > (DWORD)std::numeric_limits<INT>::max() || rows < 2 || dstStride < 0) return;
    // Planes are placed by the destination's own height, not by the rows converted, so a shorter
    // source does not move them. Height 480 and stride 640 put them at 307200 and 384000.
    BYTE* second = dst + (ptrdiff_t)dstHeight * dstStride;
    BYTE* third = second + (ptrdiff_t)(dstHeight / 2) * (dstStride / 2);
    // YV12 stores V before U and I420 the reverse; swapping the pointers here lets the kernels
    // ignore the order.
    BYTE* u = yv12 ? third : second;
    BYTE* v = yv12 ? second : third;
    const INT chromaRows = dstHeight / 2;
    switch (srcType) {
        case 0: ImgRGB24ToPlanar(dst, u, v, src, rows, dstStride, srcStride, (INT)w, chromaRows); break;
        case 1: ImgRGB32ToPlanar(dst, u, v, src, rows, dstStride, srcStride, (INT)w, chromaRows); break;
        case 3: ImgUYVYToPlanar(dst, u, v, src, rows, dstStride, srcStride, (INT)w, chromaRows); break;
        case 4:
        case 5: ImgYUY2ToPlanar(dst, u, v, src, rows, dstStride, srcStride, (INT)w, chromaRows); break;
        default: break;
    }
}

}  // namespace

void ImgRGB24RowPairToPlanar(BYTE* luma, BYTE* u, BYTE* v, INT dstStride, const BYTE* src, INT srcStride, INT width) {
    RgbRowPair<3>(luma, u, v, dstStride, src, srcStride, width);
}
void ImgRGB32RowPairToPlanar(BYTE* luma, BYTE* u, BYTE* v, INT dstStride, const BYTE* src, INT srcStride, INT width) {
    RgbRowPair<4>(luma, u, v, dstStride, src, srcStride, width);
}
// The offsets follow the byte order Y0 U Y1 V; the UYVY version below uses 1, 0, 2 for U Y0 V Y1.
void ImgYUY2RowPairToPlanar(BYTE* luma, BYTE* u, BYTE* v, INT dstStride, const BYTE* src, INT srcStride, INT width) {
    Packed422RowPair<0, 1, 3>(luma, u, v, dstStride, src, srcStride, width);
}
void ImgUYVYRowPairToPlanar(BYTE* luma, BYTE* u, BYTE* v, INT dstStride, const BYTE* src, INT srcStride, INT width) {
    Packed422RowPair<1, 0, 2>(luma, u, v, dstStride, src, srcStride, width);
}

// Generates one region function per source type, each binding Region to its row-pair kernel, so
// their parameter lists must match the declarations in the header.
#define KV_PLANAR_REGION(name, pair)                                                                               \
    void name(BYTE* luma, BYTE* u, BYTE* v, const BYTE* src, INT rows, INT dstStride, INT srcStride, INT width,    \
              INT chromaRows) {                                                                                    \
        Region(pair, luma, u, v, src, rows, dstStride, srcStride, width, chromaRows);                              \
    }
KV_PLANAR_REGION(ImgRGB24ToPlanar, ImgRGB24RowPairToPlanar)
KV_PLANAR_REGION(ImgRGB32ToPlanar, ImgRGB32RowPairToPlanar)
KV_PLANAR_REGION(ImgYUY2ToPlanar, ImgYUY2RowPairToPlanar)
KV_PLANAR_REGION(ImgUYVYToPlanar, ImgUYVYRowPairToPlanar)

void ImgPackedToYV12(const BYTE* src, DWORD srcWidth, INT srcHeight, INT srcStride, BYTE* dst, DWORD dstWidth,
                     INT dstHeight, INT dstStride, DWORD srcType) {
    PackedToPlanar(src, srcWidth, srcHeight, srcStride, dst, dstWidth, dstHeight, dstStride, srcType, true);
}

// Differs from the YV12 entry only in the flag, which makes U the second plane and V the third.
void ImgPackedToI420(const BYTE* src, DWORD srcWidth, INT srcHeight, INT srcStride, BYTE* dst, DWORD dstWidth,
                     INT dstHeight, INT dstStride, DWORD srcType) {
    PackedToPlanar(src, srcWidth, srcHeight, srcStride, dst, dstWidth, dstHeight, dstStride, srcType, false);
}
