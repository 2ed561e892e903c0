/*
 * Fills destination rows of 24- or 32-bit pixels and converts whole images between pixel sizes or
 * byte orders. The blending row operations pass a per-position function to a shared walk, which
 * loads source pixels through the column table, blends them and stores the result. Those
 * operations share one argument list, so a driver can reach them through a single function pointer
 * type, and each ignores what it does not need. The converters use no tables: they move whole
 * pixels, and their image forms step row by row by byte pitch. No state is kept between calls.
 */
#include "imaging/PackedRows.h"

#include <cstring>

#include "imaging/PackedPixel.h"
#include "simd/simd_util.h"

using namespace imgpx;

namespace {

Px Background(const DWORD* p) { return FromWord(p != nullptr ? *p : 0u); }

// One walk over the run: f(S address, k) gives the result pixel of position k.
template <int SB, int DB, class F>
inline void Run(BYTE* dst, INT count, F f) {
    for (INT k = 0; k < count; ++k) Store<DB>(dst + (ptrdiff_t)k * DB, f(k));
}

}  // namespace

// The unused arguments stay in the list so that the signature still matches ImgPackedRowFn.
template <int SB, int DB>
void ImgPackedRowNearest(KV_PACKED_ROW_ARGS) {
    (void)pBackground, (void)columnWeights, (void)srcPitch, (void)rowWeight;
    Run<SB, DB>(dst, count, [&](INT k) { return Load<SB>(srcRow + columnOffsets[k]); });
}

template <int SB, int DB>
void ImgPackedRowNearestWords(BYTE* dst, const BYTE* srcRow, const INT* columnOffsets, INT count, INT wordCount) {
    // A 32-bit pixel is itself four bytes, so every position may be read as a word. For 24-bit
    // sources the count is only clamped to the run.
    if (SB == 4 || wordCount > count) wordCount = count;
    // The last pixel of a 24-bit destination has no next pixel to write over its fourth byte.
    const INT words = DB == 3 && wordCount == count ? count - 1 : wordCount;
    // With wordCount below count, the pixel after the last word store is still written by the tail
    // loop, so its spilled byte is replaced. With count 0, words may be -1 and no loop runs.
    INT k = 0;
    if constexpr (SB == 4 && DB == 4) {
        // Four pixels a store: a store per pixel held the run back more than its reads.
        auto word = [&](INT j) { return _mm_cvtsi32_si128((int)LoadWord<4>(srcRow + columnOffsets[j])); };
        for (; k + 4 <= words; k += 4)
            kvsimd::Store128(dst + (ptrdiff_t)k * 4, _mm_unpacklo_epi64(_mm_unpacklo_epi32(word(k), word(k + 1)),
                                                                         _mm_unpacklo_epi32(word(k + 2), word(k + 3))));
    }
    // Positions must be stored in ascending order for a 24-bit destination: each store spills one
    // byte into the next pixel, and the next store has to come later to overwrite it.
    for (; k < words; ++k) {
        DWORD v;
        memcpy(&v, srcRow + columnOffsets[k], 4);
        // The fourth byte read here belongs to the following source pixel, so it is forced to
        // 0xFF.
        if (SB == 3 && DB == 4) v |= 0xFF000000u;
        memcpy(dst + (ptrdiff_t)k * DB, &v, 4);
    }
    for (; k < count; ++k) Store<DB>(dst + (ptrdiff_t)k * DB, Load<SB>(srcRow + columnOffsets[k]));
}

template <int SB, int DB>
void ImgPackedRowNearestExact(KV_PACKED_ROW_ARGS) {
    static_assert(DB == 3, "three bytes per pixel");
    ImgPackedRowNearest<SB, DB>(dst, srcRow, pBackground, columnOffsets, columnWeights, srcPitch, rowWeight, count);
}

template <int SB, int DB>
void ImgPackedRowLerpX(KV_PACKED_ROW_ARGS) {
    (void)pBackground, (void)srcPitch, (void)rowWeight;
    Run<SB, DB>(dst, count, [&](INT k) {
        // The right neighbour is loaded even when its weight is 0, so S+ must be readable at every
        // position of the run. Flooring goes downward for falling values too: from 20 to 10 at
        // weight 64, -640 / 256 floors to -3 and gives 17.
        const BYTE* s = srcRow + columnOffsets[k];
        return Lerp(Load<SB>(s), Load<SB>(s + SB), columnWeights[k]);
    });
}

template <int SB, int DB>
void ImgPackedRowLerpY(KV_PACKED_ROW_ARGS) {
    (void)pBackground, (void)columnWeights;
    Run<SB, DB>(dst, count, [&](INT k) {
        const BYTE* s = srcRow + columnOffsets[k];
        return Lerp(Load<SB>(s), Load<SB>(s + srcPitch), rowWeight);
    });
}

template <int SB, int DB>
void ImgPackedRowLerpYAligned(KV_PACKED_ROW_ARGS) {
    static_assert(SB == 4 && DB == 4, "32-bit to 32-bit only");
    (void)pBackground, (void)columnOffsets, (void)columnWeights;
    Run<SB, DB>(dst, count, [&](INT k) {
        // Since the column table is ignored, srcRow must already point at the run's first source
        // pixel, and source and destination advance one pixel together.
        const BYTE* s = srcRow + (ptrdiff_t)4 * k;
        return Lerp(Load<SB>(s), Load<SB>(s + srcPitch), rowWeight);
    });
}

template <int SB, int DB>
void ImgPackedRowBilinear(KV_PACKED_ROW_ARGS) {
    (void)pBackground;
    Run<SB, DB>(dst, count, [&](INT k) {
        const BYTE* s = srcRow + columnOffsets[k];
        const DWORD wx = columnWeights[k];
        // Blending across before down is part of the result, because each blend floors. With S =
        // 0, S+ = 2, S' = S'+ = 1 and all weights 128, this order gives 1, while down before
        // across would give 0.
        const Px top = Lerp(Load<SB>(s), Load<SB>(s + SB), wx);
        const Px bottom = Lerp(Load<SB>(s + srcPitch), Load<SB>(s + srcPitch + SB), wx);
        return Lerp(top, bottom, rowWeight);
    });
}

template <int SB, int DB>
void ImgPackedRowCornerBlend(KV_PACKED_ROW_ARGS) {
    (void)srcPitch;
    const Px c = Background(pBackground);
    Run<SB, DB>(dst, count, [&](INT k) {
        const Px s = Load<SB>(srcRow + columnOffsets[k]);
        const DWORD wx = columnWeights[k];
        // The two forms are not interchangeable. With c = 0, S = 255 and both weights 31, the
        // nested form gives 30 and then 3; the product form has weight 961 >> 8 = 3 and gives 2.
        if (SB != DB) return Lerp(c, Lerp(c, s, wx), rowWeight);
        Px r;
        for (int ch = 0; ch < 4; ++ch)
            r.c[ch] = L(c.c[ch], s.c[ch], (WeightByte(wx, ch) * WeightByte(rowWeight, ch)) >> 8);
        return r;
    });
}

template <int SB, int DB>
void ImgPackedRowEdgeBlend(KV_PACKED_ROW_ARGS) {
    (void)srcPitch;
    const Px c = Background(pBackground);
    Run<SB, DB>(dst, count, [&](INT k) {
        const BYTE* s = srcRow + columnOffsets[k];
        // The row weight is the share of the source: 0 gives exactly the background, and 255 stops
        // just short of the source pixel, since the division is by 256.
        return Lerp(c, Lerp(Load<SB>(s), Load<SB>(s + SB), columnWeights[k]), rowWeight);
    });
}

template <int SB, int DB>
void ImgPackedRowSideBlend(KV_PACKED_ROW_ARGS) {
    const Px c = Background(pBackground);
    Run<SB, DB>(dst, count, [&](INT k) {
        const BYTE* s = srcRow + columnOffsets[k];
        const DWORD wx = columnWeights[k];
        return Lerp(Lerp(c, Load<SB>(s), wx), Lerp(c, Load<SB>(s + srcPitch), wx), rowWeight);
    });
}

template <int SB, int DB>
void ImgPackedRowSideBlendLate(KV_PACKED_ROW_ARGS) {
    const Px c = Background(pBackground);
    Run<SB, DB>(dst, count, [&](INT k) {
        const BYTE* s = srcRow + columnOffsets[k];
        // Blends the two rows first and fades last, which can differ from ImgPackedRowSideBlend.
        // With c = 0, S = 1, S' = 3 and both weights 128, this gives 2 and then 1; fading first
        // gives 0 and 1, and then 0.
        return Lerp(c, Lerp(Load<SB>(s), Load<SB>(s + srcPitch), rowWeight), columnWeights[k]);
    });
}

// The templates are defined in this source file, so other files can link only to the pairs
// instantiated below. A new pair needs a line here.
#define KV_PACKED_ROW_INSTANCE(op, sb, db) template void op<sb, db>(KV_PACKED_ROW_ARGS);
#define KV_PACKED_ROW_ALL_PAIRS(op) \
    KV_PACKED_ROW_INSTANCE(op, 4, 4) \
    KV_PACKED_ROW_INSTANCE(op, 4, 3) \
    KV_PACKED_ROW_INSTANCE(op, 3, 4) \
    KV_PACKED_ROW_INSTANCE(op, 3, 3)
KV_PACKED_ROW_ALL_PAIRS(ImgPackedRowNearest)
template void ImgPackedRowNearestWords<4, 4>(BYTE*, const BYTE*, const INT*, INT, INT);
template void ImgPackedRowNearestWords<4, 3>(BYTE*, const BYTE*, const INT*, INT, INT);
template void ImgPackedRowNearestWords<3, 4>(BYTE*, const BYTE*, const INT*, INT, INT);
template void ImgPackedRowNearestWords<3, 3>(BYTE*, const BYTE*, const INT*, INT, INT);
KV_PACKED_ROW_INSTANCE(ImgPackedRowNearestExact, 4, 3)
KV_PACKED_ROW_INSTANCE(ImgPackedRowNearestExact, 3, 3)
KV_PACKED_ROW_ALL_PAIRS(ImgPackedRowLerpX)
KV_PACKED_ROW_INSTANCE(ImgPackedRowLerpY, 4, 3)
KV_PACKED_ROW_INSTANCE(ImgPackedRowLerpY, 3, 4)
KV_PACKED_ROW_INSTANCE(ImgPackedRowLerpY, 3, 3)
KV_PACKED_ROW_INSTANCE(ImgPackedRowLerpYAligned, 4, 4)
KV_PACKED_ROW_ALL_PAIRS(ImgPackedRowBilinear)
KV_PACKED_ROW_ALL_PAIRS(ImgPackedRowCornerBlend)
KV_PACKED_ROW_ALL_PAIRS(ImgPackedRowEdgeBlend)
KV_PACKED_ROW_ALL_PAIRS(ImgPackedRowSideBlend)
KV_PACKED_ROW_INSTANCE(ImgPackedRowSideBlendLate, 4, 4)
KV_PACKED_ROW_INSTANCE(ImgPackedRowSideBlendLate, 3, 3)

namespace {

// Positions 2i and 2i + 1 per step, then an odd last one: the one-pixel arithmetic per pixel.
template <class Pixel>
void RunInPairs(BYTE* dst, INT count, Pixel pixel) {
    INT k = 0;
    for (; k + 2 <= count; k += 2) {
        // Both pixels are computed before either is stored.
        const Px a = pixel(k), b = pixel(k + 1);
        Store<3>(dst + (ptrdiff_t)3 * k, a);
        Store<3>(dst + (ptrdiff_t)3 * (k + 1), b);
    }
    if (k < count) Store<3>(dst + (ptrdiff_t)3 * k, pixel(k));
}

}  // namespace

void ImgPackedRowLerpX2(KV_PACKED_ROW_ARGS) {
    (void)pBackground, (void)srcPitch, (void)rowWeight;
    RunInPairs(dst, count, [&](INT k) {
        const BYTE* s = srcRow + columnOffsets[k];
        return Lerp(Load<3>(s), Load<3>(s + 3), columnWeights[k]);
    });
}

void ImgPackedRowBilinear2(KV_PACKED_ROW_ARGS) {
    (void)pBackground;
    RunInPairs(dst, count, [&](INT k) {
        const BYTE* s = srcRow + columnOffsets[k];
        const DWORD wx = columnWeights[k];
        return Lerp(Lerp(Load<3>(s), Load<3>(s + 3), wx), Lerp(Load<3>(s + srcPitch), Load<3>(s + srcPitch + 3), wx),
                    rowWeight);
    });
}

void ImgPackedRowNearest24To32Alt(KV_PACKED_ROW_ARGS) {
    ImgPackedRowNearest<3, 4>(dst, srcRow, pBackground, columnOffsets, columnWeights, srcPitch, rowWeight, count);
}

// --- converters -------------------------------------------------------------------------

void ImgRowRgb32ToRgb24(BYTE* dst, const BYTE* src, INT count) {
    INT k = 0;
    // The odd pixels go first, so what remains is a multiple of four. For count 7, pixels 0 to 2
    // are copied singly and 3 to 6 form one group.
    for (; k < count % 4; ++k) memcpy(dst + 3 * k, src + 4 * k, 3);
    // Groups of four pixels: four words in, three out (B0 G0 R0 B1, G1 R1 B2 G2, R2 B3 G3 R3).
    for (; k + 4 <= count; k += 4) {
        DWORD in[4], out[3];
        memcpy(in, src + (ptrdiff_t)4 * k, 16);
        // Words are taken as little-endian, so the low byte is B. The masks and left shifts push
        // out the fourth byte of each source pixel.
        out[0] = (in[0] & 0xFFFFFF) | in[1] << 24;
        out[1] = ((in[1] >> 8) & 0xFFFF) | in[2] << 16;
        out[2] = ((in[2] >> 16) & 0xFF) | in[3] << 8;
        memcpy(dst + (ptrdiff_t)3 * k, out, 12);
    }
}

void ImgRowRgb24ToRgb32(BYTE* dst, const BYTE* src, INT count) {
    INT k = 0;
    for (; k + 4 <= count; k += 4) {
        DWORD in[3], out[4];
        memcpy(in, src + (ptrdiff_t)3 * k, 12);
        out[0] = in[0] | 0xFF000000u;
        // in[1] holds G1 R1 B2 G2; shifted left by 8 it puts G1 and R1 above B1, and the B2 left
        // in the top byte is covered by the 0xFF.
        out[1] = (in[0] >> 24) | in[1] << 8 | 0xFF000000u;
        out[2] = (in[1] >> 16) | in[2] << 16 | 0xFF000000u;
        out[3] = (in[2] >> 8) | 0xFF000000u;
        memcpy(dst + (ptrdiff_t)4 * k, out, 16);
    }
    // The leftover pixels are copied by exact bytes, so nothing past the last source pixel is
    // read.
    for (; k < count; ++k) {
        memcpy(dst + (ptrdiff_t)4 * k, src + (ptrdiff_t)3 * k, 3);
        dst[(ptrdiff_t)4 * k + 3] = 0xFF;
    }
}

void ImgCopyPacked(BYTE* dst, INT dstPitch, INT dstBytesPerPixel, const BYTE* src, INT srcPitch,
                   INT srcBytesPerPixel, INT width, INT height) {
    if (width <= 0 || height <= 0) return;
    const bool rgb = (srcBytesPerPixel == 3 || srcBytesPerPixel == 4) && (dstBytesPerPixel == 3 || dstBytesPerPixel == 4);
    if (!rgb && !(srcBytesPerPixel == 1 && dstBytesPerPixel == 1)) return;
    // The two sizes form one hexadecimal code: 3 to 4 bytes gives 3 * 16 + 4 = 0x34. Equal sizes
    // fall through to the plain copy, which leaves any row padding untouched.
    const INT pair = srcBytesPerPixel * 16 + dstBytesPerPixel;
    for (INT r = 0; r < height; ++r) {
        BYTE* d = dst + (ptrdiff_t)r * dstPitch;
        const BYTE* s = src + (ptrdiff_t)r * srcPitch;
        if (pair == 0x34)
            ImgRowRgb24ToRgb32(d, s, width);
        else if (pair == 0x43)
            ImgRowRgb32ToRgb24(d, s, width);
        else
            memcpy(d, s, (size_t)width * (size_t)srcBytesPerPixel);
    }
}

namespace {
// 0x11223344 becomes 0xFF332211. The low byte 0x44 is lost, so a second pass does not restore the
// original word.
inline DWORD Reverse32(DWORD v) { return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | 0xFF000000u; }
}  // namespace

void ImgRowReverse32(DWORD* row, INT count) { ImgRowReverse32Copy(row, row, count); }

void ImgRowReverse32Copy(DWORD* dst, const DWORD* src, INT count) {
    for (INT k = 0; k < count; ++k) {
        // Each word is read fully into a local before it is written, which lets the in-place forms
        // pass the same row as source and destination. memcpy also avoids requiring aligned rows,
        // as a byte pitch need not be a multiple of 4.
        DWORD v;
        memcpy(&v, src + k, 4);
        v = Reverse32(v);
        memcpy(dst + k, &v, 4);
    }
}

void ImgReverse32(DWORD* image, INT width, INT height, INT pitch) {
    ImgReverse32Copy(image, width, height, pitch, image, pitch, width, height);
}

void ImgReverse32Copy(DWORD* dst, INT width1, INT height1, INT dstPitch, const DWORD* src, INT srcPitch, INT width2,
                      INT height2) {
    // Only the area common to both images is converted; a zero or negative size on either side
    // leaves the destination unchanged. Pitches count bytes, hence the BYTE pointer arithmetic on
    // the DWORD images.
    const INT w = width1 < width2 ? width1 : width2, h = height1 < height2 ? height1 : height2;
    for (INT r = 0; r < h; ++r)
        ImgRowReverse32Copy((DWORD*)((BYTE*)dst + (ptrdiff_t)r * dstPitch),
                            (const DWORD*)((const BYTE*)src + (ptrdiff_t)r * srcPitch), w);
}
