// Alpha blend of a source rectangle over an equally sized destination rectangle: each byte
// becomes ((256 - a) * d + a * s) >> 8 with the alpha of the source pixel.
#pragma once

#include "imaging/ImageBuf.h"

// alpha (GRAY8, read at source coordinates) may be null: RGB32 then takes the source's own
// fourth byte, the other formats the source's attached alpha image. Null rectangles mean the
// whole image. Kernel failures come back as IMG_FAILED.
INT ImgAlphaBlend(IMAGE_BUF* dst, const IMAGE_BUF* src, const IMAGE_BUF* alpha, const RECT* dstRect,
                  const RECT* srcRect);

// Kernels, one per format; useSse2 non-zero selects the SSE2 path, which gives the same bytes
// as the portable one. They check buffers and rectangles before writing anything: E_POINTER
// for a null pointer, E_INVALIDARG for a rectangle outside its image, rectangles of different
// sizes, or an alpha image that does not cover the source rectangle.
HRESULT ImgBlendRGB32(IMAGE_BUF* dst, const IMAGE_BUF* src, const RECT* dstRect, const RECT* srcRect, INT useSse2);
HRESULT ImgBlendRGB32Alpha(IMAGE_BUF* dst, const IMAGE_BUF* src, const IMAGE_BUF* alpha, const RECT* dstRect,
                           const RECT* srcRect, INT useSse2);
HRESULT ImgBlendRGB24Alpha(IMAGE_BUF* dst, const IMAGE_BUF* src, const IMAGE_BUF* alpha, const RECT* dstRect,
                           const RECT* srcRect, INT useSse2);
HRESULT ImgBlendYUY2Alpha(IMAGE_BUF* dst, const IMAGE_BUF* src, const IMAGE_BUF* alpha, const RECT* dstRect,
                          const RECT* srcRect, INT useSse2);
// Planar 4:2:0 (YV12 or I420, both images alike): by row pairs and pixel pairs, so an odd
// last row or column of the rectangle is left alone; each chroma sample takes the alpha of
// its block's top-left pixel. Planes are found by the library's planar layout.
HRESULT ImgBlendPlanar420(IMAGE_BUF* dst, const IMAGE_BUF* src, const IMAGE_BUF* alpha, const RECT* dstRect,
                          const RECT* srcRect, INT useSse2);
