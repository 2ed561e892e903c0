// Packed-pixel resampler: scales 24-bit (B, G, R) or 32-bit (B, G, R, X) images, optionally
// converting between the two pixel sizes, through one column and one row table per
// geometry. The destination splits into border and interior regions by the tables, and each
// region is filled by one of the packed row operations.
//
// Modes: 0 nearest, 1 bilinear with clamped edges, 2 bilinear with edges faded toward the
// background over one source step, 3 and 4 box spans (tables only: nothing is drawn), 5 rows
// taken as field pairs, 6 mixed span words (read as byte weights by the mixed-size drivers).
#pragma once

#include <win32/types.h>

#include "imaging/Resample.h"

// One axis: for n destination positions over m source positions `stride` bytes apart, fills
// offsets[] (bytes) and weights[] and sets *first (leading border positions) and *last (first
// trailing border position). In mode 5 the entries come in pairs (field lines); an odd last
// entry repeats the one before it.
void ImgBuildAxisTable(INT mode, INT n, INT m, INT stride, double offset, double ratio, INT* offsets, DWORD* weights,
                       INT* first, INT* last);

// dst and src address the top-left pixels of the areas; the bytes per pixel must be those the
// name says. pBackground (null: 0) is the colour the borders fade toward. With a cache the
// tables are kept between calls of the same geometry.
#define KV_PACKED_RESAMPLE_ARGS                                                                              \
    BYTE *dst, INT dstWidth, INT dstHeight, INT dstPitch, INT dstBytesPerPixel, const BYTE *src, INT srcWidth, \
        INT srcHeight, INT srcPitch, INT srcBytesPerPixel, INT mode, const DWORD *pBackground, double xOffset,  \
        double xRatio, double yOffset, double yRatio, ImgResampleCache *cache = nullptr
void ImgResample32To32(KV_PACKED_RESAMPLE_ARGS);
void ImgResample32To24(KV_PACKED_RESAMPLE_ARGS);
void ImgResample24To32(KV_PACKED_RESAMPLE_ARGS);
void ImgResample24To24(KV_PACKED_RESAMPLE_ARGS);
#undef KV_PACKED_RESAMPLE_ARGS
// ImgResample24To24 with the doubles before the mode, run by the two-pixel row forms.
void ImgResample24To24Sse2(BYTE* dst, INT dstWidth, INT dstHeight, INT dstPitch, INT dstBytesPerPixel,
                           const BYTE* src, INT srcWidth, INT srcHeight, INT srcPitch, INT srcBytesPerPixel,
                           double xOffset, double xRatio, double yOffset, double yRatio, INT mode,
                           const DWORD* pBackground);
