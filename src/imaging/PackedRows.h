// Row operations of the packed-pixel resampler and the converters between 24- and 32-bit
// pixels.
//
// A run fills `count` destination pixels of one row from one source row (and the row below
// it, srcPitch further) through the resampler's column tables: for run position k the source
// pixel S sits columnOffsets[k] bytes into the row, S+ is the pixel after it, S' and S'+ the
// same pixels one row down. Weights are four byte weights per word, byte c weighting channel
// c. Every blend is L(a, b, w) = a + floor((b - a) * w / 256), channel by channel, inner
// blends first. c is the background pixel read through pBackground (0 when null).
//
// The template arguments are the source and destination bytes per pixel; each operation
// exists for the pairs its comment names. A 24-bit source pixel reads as B, G, R, 0xFF, and a
// 24-bit destination pixel is stored as exactly its three bytes.
#pragma once

#include <win32/types.h>

#define KV_PACKED_ROW_ARGS                                                                                         \
    BYTE *dst, const BYTE *srcRow, const DWORD *pBackground, const INT *columnOffsets, const DWORD *columnWeights, \
        INT srcPitch, DWORD rowWeight, INT count

// S. All four pairs.
template <int SrcBpp, int DstBpp> void ImgPackedRowNearest(KV_PACKED_ROW_ARGS);
// S, three bytes. 4->3 and 3->3.
template <int SrcBpp, int DstBpp> void ImgPackedRowNearestExact(KV_PACKED_ROW_ARGS);
// L(S, S+, wx). All four pairs.
template <int SrcBpp, int DstBpp> void ImgPackedRowLerpX(KV_PACKED_ROW_ARGS);
// L(S, S', wy). 4->3, 3->4, 3->3.
template <int SrcBpp, int DstBpp> void ImgPackedRowLerpY(KV_PACKED_ROW_ARGS);
// L(P, P', wy) with P the k-th pixel of the row itself (no column table). 4->4.
template <int SrcBpp, int DstBpp> void ImgPackedRowLerpYAligned(KV_PACKED_ROW_ARGS);
// L(L(S, S+, wx), L(S', S'+, wx), wy). All four pairs.
template <int SrcBpp, int DstBpp> void ImgPackedRowBilinear(KV_PACKED_ROW_ARGS);
// L(c, S, (wx * wy) >> 8) for 4->4 and 3->3; L(c, L(c, S, wx), wy) for 4->3 and 3->4.
template <int SrcBpp, int DstBpp> void ImgPackedRowCornerBlend(KV_PACKED_ROW_ARGS);
// L(c, L(S, S+, wx), wy). All four pairs.
template <int SrcBpp, int DstBpp> void ImgPackedRowEdgeBlend(KV_PACKED_ROW_ARGS);
// L(L(c, S, wx), L(c, S', wx), wy). All four pairs.
template <int SrcBpp, int DstBpp> void ImgPackedRowSideBlend(KV_PACKED_ROW_ARGS);
// L(c, L(S, S', wy), wx). 4->4 and 3->3.
template <int SrcBpp, int DstBpp> void ImgPackedRowSideBlendLate(KV_PACKED_ROW_ARGS);

// S, as ImgPackedRowNearest, with S read as a four-byte word at the first wordCount positions
// (whose four bytes from S lie inside the row; a 32-bit source ignores it) and a 24-bit
// destination written four bytes at a time, each fourth byte replaced by the next pixel.
template <int SrcBpp, int DstBpp>
void ImgPackedRowNearestWords(BYTE* dst, const BYTE* srcRow, const INT* columnOffsets, INT count, INT wordCount);

// Two run positions per step, 24-bit to 24-bit; the same bytes as the one-pixel forms.
void ImgPackedRowLerpX2(KV_PACKED_ROW_ARGS);
void ImgPackedRowBilinear2(KV_PACKED_ROW_ARGS);
// The second entry of the 24-to-32 nearest run.
void ImgPackedRowNearest24To32Alt(KV_PACKED_ROW_ARGS);

typedef void (*ImgPackedRowFn)(KV_PACKED_ROW_ARGS);

// count 32-bit pixels to 24-bit (the fourth byte dropped).
void ImgRowRgb32ToRgb24(BYTE* dst, const BYTE* src, INT count);
// count 24-bit pixels to 32-bit with fourth byte 0xFF.
void ImgRowRgb24ToRgb32(BYTE* dst, const BYTE* src, INT count);
// height rows of width pixels between 1-, 3- and 4-byte images (1-1, 3-3, 3-4, 4-3, 4-4);
// other pairs write nothing.
void ImgCopyPacked(BYTE* dst, INT dstPitch, INT dstBytesPerPixel, const BYTE* src, INT srcPitch,
                   INT srcBytesPerPixel, INT width, INT height);
// Byte-order converters: b0 b1 b2 b3 becomes b3 b2 b1 0xFF.
void ImgRowReverse32(DWORD* row, INT count);
void ImgReverse32(DWORD* image, INT width, INT height, INT pitch);
void ImgRowReverse32Copy(DWORD* dst, const DWORD* src, INT count);
void ImgReverse32Copy(DWORD* dst, INT width1, INT height1, INT dstPitch, const DWORD* src, INT srcPitch, INT width2,
                      INT height2);
