// Rectangle-to-rectangle resize and the planar 4:2:0 path.
//
// Interpolation modes: 0 nearest, 1 bilinear, 2 bilinear luma with nearest chroma when
// shrinking both ways, 3/4/6 bilinear for 8-bit planes, 5 luma positioned per row pair.
#pragma once

#include "imaging/ImageBuf.h"
#include "imaging/Resample.h"

// Scales srcRect of src into dstRect of dst (null: the whole image); writes only inside
// dstRect (and inside the same rectangle of dst's alpha image, which is resized along).
INT ImgResizeRect(IMAGE_BUF* dst, const IMAGE_BUF* src, const INT* mode, const RECT* dstRect, const RECT* srcRect,
                  ImgResampleCache* cache = nullptr);
// Whole source into whole destination.
INT ImgResize(IMAGE_BUF* dst, const IMAGE_BUF* src, const INT* mode, ImgResampleCache* cache = nullptr);

// Plane pointers address the top-left sample of the area in each plane; pitches are luma
// pitches (chroma: half).
void ImgResizePlanar420(const BYTE* srcY, const BYTE* srcU, const BYTE* srcV, INT srcW, INT srcH, INT srcPitch,
                        BYTE* dstY, BYTE* dstU, BYTE* dstV, INT dstW, INT dstH, INT dstPitch, INT mode,
                        ImgResampleCache* cache = nullptr);
// Modes 0 to 2 (equal sizes are copied whatever the mode); 1 when done, 0 for other modes.
INT ImgResizePlanarFast(const BYTE* srcY, const BYTE* srcU, const BYTE* srcV, INT srcW, INT srcH, INT srcPitch,
                        BYTE* dstY, BYTE* dstU, BYTE* dstV, INT dstW, INT dstH, INT dstPitch, INT mode,
                        ImgResampleCache* cache = nullptr);
