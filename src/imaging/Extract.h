// 8-bit planes from packed images: one byte channel of an RGB32 image, the luma of an RGB24
// image, an average grey, and the conversion of packed sources (24-bit, 32-bit, YUY2, UYVY)
// into planar 4:2:0 with the BT.601 studio-range integer coefficients, two rows at a time.
#pragma once

#include "imaging/ImageBuf.h"

// channel 1..4: RGB32 byte 3..0; RGB24 channel 1: full-range luma (77 R + 151 G + 28 B) >> 8,
// 2..4 IMG_UNSUPPORTED; channel 5: the studio-range luma plane of any format 1..7 (planar and
// grey sources: their first plane). The destination is a plane of the source's size (its
// nPitch and size must hold it: IMG_BADARG otherwise); only pbData and nPitch are written
// through.
INT ImgExtractChannel(IMAGE_BUF* dst, const IMAGE_BUF* src, INT channel);
// ((B + G + R) * 171) >> 9 of a 24-bit source (portable code without SSE2, same bytes).
INT ImgGrayAverageRGB24_SSE2(IMAGE_BUF* dst, const IMAGE_BUF* src);

INT ImgExtractChannelRGB32(IMAGE_BUF dst, IMAGE_BUF src, INT channel);
INT ImgExtractChannelRGB24(IMAGE_BUF dst, IMAGE_BUF src, INT channel);
INT ImgExtractByteRGB32(IMAGE_BUF dst, IMAGE_BUF src, INT byteIndex);
INT ImgLumaRGB24(IMAGE_BUF dst, IMAGE_BUF src);
INT ImgExtractPlanarLuma(IMAGE_BUF dst, IMAGE_BUF src);

// Source types: 0 RGB24, 1 RGB32, 3 UYVY, 4 and 5 YUY2; others convert nothing. The
// destination (luma stride s, height dstHeight) holds its luma plane, then the second plane at
// dstHeight * s and the third (dstHeight / 2) * (s / 2) further, chroma stride s / 2. The
// region is the smaller of the two sizes; an odd row count at least 3 ends with a pair over
// its last two rows (whose chroma row is written only where the destination has it).
void ImgPackedToYV12(const BYTE* src, DWORD srcWidth, INT srcHeight, INT srcStride, BYTE* dst, DWORD dstWidth,
                     INT dstHeight, INT dstStride, DWORD srcType);
void ImgPackedToI420(const BYTE* src, DWORD srcWidth, INT srcHeight, INT srcStride, BYTE* dst, DWORD dstWidth,
                     INT dstHeight, INT dstStride, DWORD srcType);

// Region drivers: rows source rows into luma rows and (rows + 1) / 2 chroma rows, of which
// the first chromaRows exist in the destination.
#define KV_PLANAR_REGION_ARGS \
    BYTE *luma, BYTE *u, BYTE *v, const BYTE *src, INT rows, INT dstStride, INT srcStride, INT width, INT chromaRows
void ImgRGB24ToPlanar(KV_PLANAR_REGION_ARGS);
void ImgRGB32ToPlanar(KV_PLANAR_REGION_ARGS);
void ImgYUY2ToPlanar(KV_PLANAR_REGION_ARGS);
void ImgUYVYToPlanar(KV_PLANAR_REGION_ARGS);
#undef KV_PLANAR_REGION_ARGS
// One pair of rows into two luma rows (dstStride apart) and one row of each chroma plane.
#define KV_PLANAR_PAIR_ARGS \
    BYTE *luma, BYTE *u, BYTE *v, INT dstStride, const BYTE *src, INT srcStride, INT width
void ImgRGB24RowPairToPlanar(KV_PLANAR_PAIR_ARGS);
void ImgRGB32RowPairToPlanar(KV_PLANAR_PAIR_ARGS);
void ImgYUY2RowPairToPlanar(KV_PLANAR_PAIR_ARGS);
void ImgUYVYRowPairToPlanar(KV_PLANAR_PAIR_ARGS);
#undef KV_PLANAR_PAIR_ARGS
