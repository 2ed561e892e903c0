// Packed 4:2:2 (Y0, U, Y1, V) resize: luma bilinear in 8.8 fixed point, chroma from the
// nearest pixel pair of the current source row. Destination pixel 0 lands on source pixel 0
// and the step is (size - 1) * 256 / destination size, so the last source pixel is never
// reached and equal sizes are not a copy.
//
// Three forms, chosen by g_dwCpuFeatures: SSE2, else MMX, else portable. The portable and MMX
// forms give the same bytes; the SSE2 form blends vertically first with horizontal weights
// 255 - fx and fx (a flat area of v becomes floor(v * 255 / 256)) and takes V from the pair of
// each destination pair's first pixel.
#pragma once

#include <win32/types.h>

#include "imaging/Resample.h"

// dst and src address the first byte of each area, which starts a pixel pair. With an odd
// dstWidth the last column is left alone. The column table is kept in the cache.
void ImgResizeYUY2(BYTE* dst, INT dstWidth, INT dstHeight, INT dstPitch, const BYTE* src, INT srcWidth,
                   INT srcHeight, INT srcPitch, ImgResampleCache* cache = nullptr);
void ImgResizeYUY2Portable(BYTE* dst, INT dstWidth, INT dstHeight, INT dstPitch, const BYTE* src, INT srcWidth,
                           INT srcHeight, INT srcPitch, ImgResampleCache* cache = nullptr);
void ImgResizeYUY2Mmx(BYTE* dst, INT dstWidth, INT dstHeight, INT dstPitch, const BYTE* src, INT srcWidth,
                      INT srcHeight, INT srcPitch, ImgResampleCache* cache = nullptr);
void ImgResizeYUY2Sse2(BYTE* dst, INT dstWidth, INT dstHeight, INT dstPitch, const BYTE* src, INT srcWidth,
                       INT srcHeight, INT srcPitch, ImgResampleCache* cache = nullptr);
// One destination row of the SSE2 form: columnOffsets are the Y byte offsets (2 * ix) and
// columnWeights the byte pairs (255 - fx, fx) of the destination pixels; fy weights the next
// source row, srcPitch further. Writes nothing when a pointer is null.
void ImgResizeYUY2RowSse2(BYTE* dstRow, const BYTE* srcRow, INT dstWidth, INT srcPitch, const INT* columnOffsets,
                          const BYTE* columnWeights, BYTE fy);
// The portable results with the destination rows back to back (4 * (dstWidth / 2) bytes).
void ImgResizeYUY2MmxAlt(BYTE* dst, INT dstWidth, INT dstHeight, const BYTE* src, INT srcWidth, INT srcHeight,
                         INT srcPitch);
// 16.16 positions restarting on every row, four-weight luma and vertically blended chroma,
// eight pixels per step: the last dstWidth % 8 columns are left alone.
void ImgResizeYUY2Block8(BYTE* dst, INT dstWidth, INT dstHeight, INT dstPitch, const BYTE* src, INT srcWidth,
                         INT srcHeight, INT srcPitch);
// Whole images: 0 for a null image; equal sizes are copied row by row, other sizes resized; 1.
INT ImgResizeYUY2Image(const BYTE* src, INT srcWidth, INT srcHeight, INT srcPitch, BYTE* dst, INT dstWidth,
                       INT dstHeight, INT dstPitch);
