// Mirror (left-right) and flip (top-bottom) of an image or a rectangle of it, in place. The
// attached alpha image is turned over with the same rectangle. SSE2, MMX or portable kernels
// by g_dwCpuFeatures; every kernel of one operation gives the same bytes.
#pragma once

#include "imaging/ImageBuf.h"

// IMG_BADARG for a rectangle outside the image or inside out, a null buffer, a record whose
// rows do not hold its width, a YUY2 rectangle with an odd edge, or a format outside 1..7; an
// empty rectangle is IMG_OK at once. ImgMirror: IMG_UNSUPPORTED for UYVY, IMG_FAILED for a
// whole YUY2 image of odd width. ImgFlip: IMG_FAILED when its temporary row cannot be had.
INT ImgMirror(IMAGE_BUF* img, const RECT* rect);
INT ImgFlip(IMAGE_BUF* img, const RECT* rect);

// Exchanges whole rows (height / 2 pairs) through one temporary row; 0 when it has none.
INT ImgFlipRows(BYTE* start, INT pitch, INT width, INT height, INT bytesPerPixel);

// Region kernels (start, pitch, width in pixels, height); 1 on success, 0 on failure.
INT ImgMirrorRGB24_C(BYTE* start, INT pitch, INT width, INT height);
INT ImgMirrorRGB24(BYTE* start, INT pitch, INT width, INT height);
INT ImgMirrorRGB32(BYTE* start, INT pitch, INT width, INT height);
INT ImgMirrorRGB32_C(BYTE* start, INT pitch, INT width, INT height);
INT ImgMirrorRGB32_SSE2(BYTE* start, INT pitch, INT width, INT height);
// Pixel pairs change places and the two luma samples of each pair change places, U and V
// staying with their pair. The portable kernel fails for an odd width.
INT ImgMirrorYUY2(BYTE* start, INT pitch, INT width, INT height);
INT ImgMirrorYUY2_C(BYTE* start, INT pitch, INT width, INT height);
INT ImgMirrorYUY2_MMX(BYTE* start, INT pitch, INT width, INT height);   // width a multiple of 8
INT ImgMirrorYUY2_SSE2(BYTE* start, INT pitch, INT width, INT height);  // width a multiple of 16
INT ImgMirrorGray8(BYTE* start, INT pitch, INT width, INT height);
INT ImgMirrorGray8_C(BYTE* start, INT pitch, INT width, INT height);
INT ImgMirrorGray8_SSE2(BYTE* start, INT pitch, INT width, INT height);
// Planar 4:2:0 (YV12 or I420): luma over the rectangle, each chroma plane over its half.
INT ImgMirrorPlanar420(IMAGE_BUF* img, const RECT* rect);
INT ImgMirrorPlanar420_C(IMAGE_BUF* img, const RECT* rect);
INT ImgMirrorPlanar420_SSE2(IMAGE_BUF* img, const RECT* rect);
// Exchanges left[i] with rightEnd[-1 - i] for i < count.
INT ImgSwapReverseBytes_SSE2(BYTE* left, BYTE* rightEnd, INT count);
INT ImgSwapReverseBytes_C(BYTE* left, BYTE* rightEnd, INT count);
