/*
 * Mirrors images left to right and flips them top to bottom, in place, over a rectangle or the
 * whole picture. ImgMirror and ImgFlip check the rectangle and the record, work out the region's
 * first byte and hand it to a row kernel, since the kernels themselves check almost nothing.
 * Kernels return 1 for success and 0 for failure, which the entry points turn into IMG_ codes.
 * Where SIMD variants exist, the processor flags in g_dwCpuFeatures choose between them, and an
 * attached alpha image then goes through the same operation.
 */
#include "imaging/Mirror.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <xmmintrin.h>

#include "colorconv/cpu_features.h"
#include "imaging/SimdUtil.h"

using namespace imgsimd;

namespace {

bool Sse2() { return (g_dwCpuFeatures & KV_CPU_SSE2) != 0; }

inline BYTE* Row(BYTE* start, INT pitch, INT r) { return start + (ptrdiff_t)r * pitch; }

// 16 bytes in reverse order, with SSE2 shuffles only.
inline __m128i ReverseBytes(__m128i v) {
    // Reverses in three stages: dwords, then the words in each dword, then the bytes in each word.
    // The first four bytes go from 0 1 2 3 to 12 13 14 15, then 14 15 12 13, then 15 14 13 12.
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// Four pixel pairs in reverse order, the two luma samples of each pair exchanged.
inline __m128i ReversePairs(__m128i v) {
    // Reversing the dwords moves whole pairs. The mask then picks the luma at bytes 0 and 2 of
    // each pair, the 16-bit shifts exchange them, and U and V stay in place.
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    const __m128i lumaMask = _mm_set1_epi32(0x00FF00FF);
    const __m128i luma = _mm_and_si128(v, lumaMask);
    return _mm_or_si128(_mm_andnot_si128(lumaMask, v), _mm_or_si128(_mm_slli_epi32(luma, 16), _mm_srli_epi32(luma, 16)));
}

inline void SwapBytes(BYTE* a, BYTE* b, size_t n) {
    // The temporary limits n to 4. The two ranges must not overlap, because memcpy does not allow
    // it.
    BYTE t[4];
    memcpy(t, a, n);
    memcpy(a, b, n);
    memcpy(b, t, n);
}

// One pair reversed into place: Y1, U, Y0, V.
inline void TurnPair(BYTE* p) {
    // After a swap of whole pairs the two pixels inside a pair are still in the old order; this
    // exchanges their luma and leaves the shared chroma.
    const BYTE y = p[0];
    p[0] = p[2];
    p[2] = y;
}

template <int Bpp>
INT MirrorPixels(BYTE* start, INT pitch, INT width, INT height) {
    for (INT r = 0; r < height; ++r) {
        BYTE* row = Row(start, pitch, r);
        // Stops at half the width, so the middle pixel of an odd row stays: width 5 swaps 0 with 4
        // and 1 with 3.
        for (INT i = 0; i < width / 2; ++i) SwapBytes(row + i * Bpp, row + (ptrdiff_t)(width - 1 - i) * Bpp, Bpp);
    }
    return 1;
}

// The rectangle check both operations make; false with *result set when the call ends here.
bool CheckRect(const IMAGE_BUF* img, const RECT* rect, INT* result) {
    if (rect == nullptr) return true;
    const RECT& r = *rect;
    // Bounds are tested before emptiness, so an empty rectangle outside the image is still an
    // error.
    if (r.top < 0 || r.left < 0 || r.bottom > img->nHeight || r.right > img->nWidth || r.top > r.bottom ||
        r.left > r.right) {
        *result = IMG_BADARG;
        return false;
    }
    // An empty rectangle ends the call as a success, before the pixel buffer or the alpha image is
    // looked at.
    if (r.top == r.bottom || r.left == r.right) {
        *result = IMG_OK;
        return false;
    }
    return true;
}

INT PackedBytes(INT format) {
    switch (format) {
        case IMGFMT_RGB24: return 3;
        case IMGFMT_RGB32: return 4;
        case IMGFMT_YUY2:
        case IMGFMT_UYVY: return 2;
        case IMGFMT_GRAY8: return 1;
        // Zero marks an unknown format; ImgMirror then skips the record check and lets its switch
        // reject the format.
        default: return 0;
    }
}

// A record the kernels can trust: rows that hold the width, planar rows and planes that hold
// the halves.
bool RecordHolds(const IMAGE_BUF* img, INT bytesPerPixel) {
    // The product is formed in 64 bits so a large width cannot wrap and pass. Negative pitches, as
    // in bottom-up images, are refused.
    return img->nWidth >= 0 && img->nHeight >= 0 && img->nPitch >= 0 &&
           (int64_t)img->nPitch >= (int64_t)img->nWidth * bytesPerPixel;
}

struct Region {
    BYTE* start;
    INT width, height;
};

Region RegionOf(const IMAGE_BUF* img, const RECT* rect, INT bpp) {
    // For planar images the start lies in the luma plane; the chroma planes need their own halved
    // offsets.
    const RECT r = rect ? *rect : RECT{0, 0, img->nWidth, img->nHeight};
    return {img->pbData + (ptrdiff_t)r.top * img->nPitch + (ptrdiff_t)r.left * bpp, r.right - r.left,
            r.bottom - r.top};
}

template <class Op>
INT WithAlpha(IMAGE_BUF* img, const RECT* rect, INT result, Op op) {
    // Here op is ImgMirror or ImgFlip itself, so the alpha image is checked as a full image with
    // the same rectangle. It is processed even when the image's own step failed, and that first
    // failure is kept.
    if (img->pAlpha != nullptr) result = ImgCombineAlphaResult(result, op(img->pAlpha, rect));
    return result;
}

}  // namespace

// rightEnd points one past the last byte, and count is the number taken from each end, at most
// half the range. Six bytes with count 3 swap 0-5, 1-4 and 2-3.
INT ImgSwapReverseBytes_C(BYTE* left, BYTE* rightEnd, INT count) {
    for (INT i = 0; i < count; ++i) {
        const BYTE t = left[i];
        left[i] = rightEnd[-1 - i];
        rightEnd[-1 - i] = t;
    }
    return 1;
}

INT ImgSwapReverseBytes_SSE2(BYTE* left, BYTE* rightEnd, INT count) {
    if (count <= 0) return 1;
    // A step handles 16 bytes from each end. A count of 50 takes three steps, and the byte loop at
    // the end swaps the remaining 2 from the advanced pointers.
    INT steps = count >> 4;
    for (; steps > 0; --steps, left += 16, rightEnd -= 16, count -= 16) {
        // Prefetches are hints that cannot fault, so they may reach beyond the row. The offset of
        // -80 is 64 bytes before the right block, which itself starts at -16.
        _mm_prefetch((const char*)left + 64, _MM_HINT_NTA);
        _mm_prefetch((const char*)rightEnd - 80, _MM_HINT_NTA);
        // Both blocks are read before either is written, since each store overwrites the other's
        // source.
        const __m128i l = Load128(left), r = Load128(rightEnd - 16);
        Store128(left, ReverseBytes(r));
        Store128(rightEnd - 16, ReverseBytes(l));
    }
    return ImgSwapReverseBytes_C(left, rightEnd, count);
}

INT ImgMirrorRGB24_C(BYTE* start, INT pitch, INT width, INT height) { return MirrorPixels<3>(start, pitch, width, height); }
INT ImgMirrorRGB24(BYTE* start, INT pitch, INT width, INT height) { return ImgMirrorRGB24_C(start, pitch, width, height); }
INT ImgMirrorRGB32_C(BYTE* start, INT pitch, INT width, INT height) { return MirrorPixels<4>(start, pitch, width, height); }

INT ImgMirrorRGB32_SSE2(BYTE* start, INT pitch, INT width, INT height) {
    for (INT r = 0; r < height; ++r) {
        BYTE* row = Row(start, pitch, r);
        INT i = 0;
        // Four pixels from each end per step, then single swaps for the rest. Width 14 exchanges
        // pixels 0-3 with 10-13, then swaps 4-9, 5-8 and 6-7.
        for (INT s = 0; s < width >> 3; ++s, i += 4) {
            BYTE* l = row + 4 * i;
            BYTE* rr = row + 4 * (ptrdiff_t)(width - 4 - i);
            const __m128i a = Load128(l), b = Load128(rr);
            Store128(l, _mm_shuffle_epi32(b, _MM_SHUFFLE(0, 1, 2, 3)));
            Store128(rr, _mm_shuffle_epi32(a, _MM_SHUFFLE(0, 1, 2, 3)));
        }
        for (INT s = 0; s < (width % 8) >> 1; ++s, ++i) SwapBytes(row + 4 * i, row + 4 * (ptrdiff_t)(width - 1 - i), 4);
    }
    return 1;
}

INT ImgMirrorRGB32(BYTE* start, INT pitch, INT width, INT height) {
    return Sse2() ? ImgMirrorRGB32_SSE2(start, pitch, width, height) : ImgMirrorRGB32_C(start, pitch, width, height);
}

INT ImgMirrorGray8_C(BYTE* start, INT pitch, INT width, INT height) {
    for (INT r = 0; r < height; ++r) {
        BYTE* row = Row(start, pitch, r);
        // Half the width, rounded down, leaves the middle byte of an odd row where it is.
        ImgSwapReverseBytes_C(row, row + width, width / 2);
    }
    return 1;
}

INT ImgMirrorGray8_SSE2(BYTE* start, INT pitch, INT width, INT height) {
    for (INT r = 0; r < height; ++r) {
        BYTE* row = Row(start, pitch, r);
        ImgSwapReverseBytes_SSE2(row, row + width, width / 2);
    }
    return 1;
}

INT ImgMirrorGray8(BYTE* start, INT pitch, INT width, INT height) {
    return Sse2() ? ImgMirrorGray8_SSE2(start, pitch, width, height) : ImgMirrorGray8_C(start, pitch, width, height);
}

INT ImgMirrorYUY2_C(BYTE* start, INT pitch, INT width, INT height) {
    // An odd width would split a pair, so nothing is written, and ImgMirror reports the 0 as
    // IMG_FAILED.
    if (width & 1) return 0;
    const INT n = width / 2;
    for (INT r = 0; r < height; ++r) {
        BYTE* row = Row(start, pitch, r);
        // Rounding up includes the middle pair when the number of pairs is odd. Width 6 has three
        // pairs: 0 and 2 are swapped and turned, and pair 1 is only turned.
        for (INT k = 0; k < (n + 1) / 2; ++k) {
            BYTE* a = row + 4 * k;
            BYTE* b = row + 4 * (ptrdiff_t)(n - 1 - k);
            if (a != b) SwapBytes(a, b, 4);
            TurnPair(a);
            // In the middle pair a and b coincide; a second turn would undo the first.
            if (a != b) TurnPair(b);
        }
    }
    return 1;
}

// Groups of `Pairs` pixel pairs from each end per step; the groups meet in the middle for the
// widths the kernel is chosen for.
template <int Pairs>
INT MirrorYUY2Groups(BYTE* start, INT pitch, INT width, INT height) {
    // A step covers 4 * Pairs pixels, half from each end, so the width must be a multiple of that.
    // With Pairs = 4, width 40 would take two steps and leave the 8 middle pixels unturned.
    const INT steps = width / (4 * Pairs);
    for (INT r = 0; r < height; ++r) {
        BYTE* row = Row(start, pitch, r);
        for (INT s = 0; s < steps; ++s) {
            BYTE* l = row + (ptrdiff_t)s * 4 * Pairs;
            BYTE* rr = row + 2 * (ptrdiff_t)width - (ptrdiff_t)(s + 1) * 4 * Pairs;
            if (Pairs == 4) {
                const __m128i a = Load128(l), b = Load128(rr);
                Store128(l, ReversePairs(b));
                Store128(rr, ReversePairs(a));
            } else {
                // Both groups are saved first because they overwrite each other. Pair 1 of one
                // side becomes pair 0 of the other, and each pair is then turned.
                BYTE a[8], b[8];
                memcpy(a, l, 8);
                memcpy(b, rr, 8);
                for (int q = 0; q < 2; ++q) {
                    memcpy(l + 4 * q, b + 4 * (1 - q), 4);
                    memcpy(rr + 4 * q, a + 4 * (1 - q), 4);
                    TurnPair(l + 4 * q);
                    TurnPair(rr + 4 * q);
                }
            }
        }
    }
    return 1;
}

INT ImgMirrorYUY2_MMX(BYTE* start, INT pitch, INT width, INT height) {
    // Runs plain 8-byte copies and uses no MMX registers, so no _mm_empty call is needed
    // afterwards.
    return MirrorYUY2Groups<2>(start, pitch, width, height);
}
INT ImgMirrorYUY2_SSE2(BYTE* start, INT pitch, INT width, INT height) {
    return MirrorYUY2Groups<4>(start, pitch, width, height);
}

INT ImgMirrorYUY2(BYTE* start, INT pitch, INT width, INT height) {
    // The width tests keep the group kernels to rows they cover completely. With both flags set,
    // width 64 takes the 16-byte kernel, 48 the 8-byte one and 36 the pair loop, which also
    // handles what remains.
    if (Sse2() && width % 32 == 0) return ImgMirrorYUY2_SSE2(start, pitch, width, height);
    if ((g_dwCpuFeatures & KV_CPU_MMX) && width % 8 == 0) return ImgMirrorYUY2_MMX(start, pitch, width, height);
    return ImgMirrorYUY2_C(start, pitch, width, height);
}

namespace {

template <class Swap>
INT MirrorPlanar(IMAGE_BUF* img, const RECT* rect, Swap swap) {
    const RECT r = rect ? *rect : RECT{0, 0, img->nWidth, img->nHeight};
    const INT p = img->nPitch, cp = p >> 1;
    for (INT y = r.top; y < r.bottom; ++y) {
        BYTE* row = img->pbData + (ptrdiff_t)y * p;
        // swap takes the left edge, one past the right edge and the count per side, the signature
        // of the ImgSwapReverseBytes functions.
        swap(row + r.left, row + r.right, (r.right - r.left) >> 1);
    }
    BYTE* planes[2] = {img->pbData + ImgPlanarSecondPlane(p, img->nHeight),
                       img->pbData + ImgPlanarThirdPlane(p, img->nHeight)};
    for (BYTE* plane : planes)
        for (INT y = 0; y < (r.bottom - r.top) >> 1; ++y) {
            BYTE* row = plane + (ptrdiff_t)((r.top >> 1) + y) * cp;
            // Chroma uses halved edges and a quarter of the width per side: a rectangle from 4 to
            // 20 swaps 8 luma bytes per side, then 4 chroma bytes per side between 2 and 10.
            swap(row + (r.left >> 1), row + (r.right >> 1), ((r.right - r.left) >> 1) >> 1);
        }
    return 1;
}

}  // namespace

INT ImgMirrorPlanar420_C(IMAGE_BUF* img, const RECT* rect) { return MirrorPlanar(img, rect, ImgSwapReverseBytes_C); }
INT ImgMirrorPlanar420_SSE2(IMAGE_BUF* img, const RECT* rect) {
    return MirrorPlanar(img, rect, ImgSwapReverseBytes_SSE2);
}
INT ImgMirrorPlanar420(IMAGE_BUF* img, const RECT* rect) {
    return Sse2() ? ImgMirrorPlanar420_SSE2(img, rect) : ImgMirrorPlanar420_C(img, rect);
}

INT ImgFlipRows(BYTE* start, INT pitch, INT width, INT height, INT bytesPerPixel) {
    // Fewer than two rows, or no width, is a success without an allocation.
    if (height < 2 || width <= 0) return 1;
    const size_t bytes = (size_t)width * (size_t)bytesPerPixel;
    BYTE* tmp = (BYTE*)malloc(bytes);
    // Returns before a row has moved, so a failed allocation leaves this plane unchanged.
    if (tmp == nullptr) return 0;
    // Only the region's bytes are exchanged, so padding and pixels beside a rectangle stay. The
    // middle row of an odd height is not touched.
    for (INT i = 0; i < height / 2; ++i) {
        BYTE* a = Row(start, pitch, i);
        BYTE* b = Row(start, pitch, height - 1 - i);
        memcpy(tmp, a, bytes);
        memcpy(a, b, bytes);
        memcpy(b, tmp, bytes);
    }
    free(tmp);
    return 1;
}

INT ImgMirror(IMAGE_BUF* img, const RECT* rect) {
    if (img == nullptr) return IMG_BADARG;
    INT result = IMG_OK;
    // Comes before the buffer test, so an empty rectangle succeeds even on a record without
    // pixels.
    if (!CheckRect(img, rect, &result)) return result;
    if (img->pbData == nullptr) return IMG_BADARG;
    const INT fmt = img->nFormat;
    const bool planar = fmt == IMGFMT_YV12 || fmt == IMGFMT_I420;
    const INT bpp = planar ? 1 : PackedBytes(fmt);
    if (bpp > 0 && !RecordHolds(img, bpp)) return IMG_BADARG;
    // U and V belong to a pair of pixels, so a rectangle with an odd left or right edge would cut
    // one apart. Odd top and bottom edges are refused as well.
    if (fmt == IMGFMT_YUY2 && rect != nullptr && ((rect->left | rect->top | rect->right | rect->bottom) & 1))
        return IMG_BADARG;
    const Region g = RegionOf(img, rect, bpp);
    INT ok = 1;
    switch (fmt) {
        case IMGFMT_RGB24: ok = ImgMirrorRGB24_C(g.start, img->nPitch, g.width, g.height); break;
        case IMGFMT_RGB32: ok = ImgMirrorRGB32(g.start, img->nPitch, g.width, g.height); break;
        case IMGFMT_YV12:
        // Takes the record rather than the region, because the chroma planes are located from the
        // full image height.
        case IMGFMT_I420: ok = ImgMirrorPlanar420(img, rect); break;
        case IMGFMT_YUY2: ok = ImgMirrorYUY2(g.start, img->nPitch, g.width, g.height); break;
        case IMGFMT_GRAY8:
            ok = Sse2() ? ImgMirrorGray8_SSE2(g.start, img->nPitch, g.width, g.height)
                        : ImgMirrorGray8_C(g.start, img->nPitch, g.width, g.height);
            break;
        case IMGFMT_UYVY: result = IMG_UNSUPPORTED; break;
        default: result = IMG_BADARG; break;
    }
    if (!ok) result = IMG_FAILED;
    return WithAlpha(img, rect, result, ImgMirror);
}

INT ImgFlip(IMAGE_BUF* img, const RECT* rect) {
    if (img == nullptr) return IMG_BADARG;
    INT result = IMG_OK;
    if (!CheckRect(img, rect, &result)) return result;
    if (img->pbData == nullptr) return IMG_BADARG;
    const INT fmt = img->nFormat;
    INT ok = 1;
    if (fmt == IMGFMT_YV12 || fmt == IMGFMT_I420) {
        if (!RecordHolds(img, 1)) return IMG_BADARG;
        const Region g = RegionOf(img, rect, 1);
        const RECT r = rect ? *rect : RECT{0, 0, img->nWidth, img->nHeight};
        const INT p = img->nPitch;
        ok = ImgFlipRows(g.start, p, g.width, g.height, 1);
        // The planes are flipped one by one with halved pitch, offsets and size. A failure is
        // remembered through ok, but the remaining plane is still attempted.
        for (size_t base : {ImgPlanarSecondPlane(p, img->nHeight), ImgPlanarThirdPlane(p, img->nHeight)})
            ok &= ImgFlipRows(img->pbData + base + (ptrdiff_t)(r.top / 2) * (p / 2) + r.left / 2, p / 2,
                              (r.right - r.left) / 2, (r.bottom - r.top) / 2, 1);
    } else if (fmt >= IMGFMT_RGB24 && fmt <= IMGFMT_UYVY) {
        // The pixel size comes from nBitCount, not from the format, so the record must have it
        // filled in. Rows move as a whole and pairs keep their inner order, which is why UYVY
        // works here though ImgMirror does not support it.
        const INT bpp = img->nBitCount / 8;
        if (bpp < 1 || !RecordHolds(img, bpp)) return IMG_BADARG;
        const Region g = RegionOf(img, rect, bpp);
        ok = ImgFlipRows(g.start, img->nPitch, g.width, g.height, bpp);
    } else {
        result = IMG_BADARG;
    }
    if (!ok) result = IMG_FAILED;
    return WithAlpha(img, rect, result, ImgFlip);
}
