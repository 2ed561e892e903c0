/*
 * Resizes a whole image or a rectangle of one into another of the same format. A request is
 * validated first, then turned into pointers to the top-left pixel of each area, and handed to the
 * resampler for that format; planar images are split into one luma and two chroma calls. An
 * attached alpha image takes the same route by recursion and its result is merged with that of the
 * colour image. The optional cache is passed through every level, so planes and frames of equal
 * geometry can share their tables.
 */
#include "imaging/Resize.h"

#include <cstring>

#include "imaging/Yuy2Resize.h"

namespace {

// Right and bottom are exclusive, so they may equal the image size. Empty rectangles pass too; the
// resampler draws nothing for them.
bool RectInside(const RECT& r, const IMAGE_BUF* img) {
    return r.top >= 0 && r.left >= 0 && r.right <= img->nWidth && r.bottom <= img->nHeight && r.top <= r.bottom &&
           r.left <= r.right;
}

// A record whose rows cannot hold its width would make every row read or write run into the
// next one and the last past the buffer.
bool RecordSane(const IMAGE_BUF* img, INT bytesPerPixel) {
    // The product is formed in 64 bits so that a huge width cannot wrap around and appear to fit
    // the pitch. Negative pitches are refused.
    return img->nWidth >= 0 && img->nHeight >= 0 && img->nPitch >= 0 &&
           (int64_t)img->nPitch >= (int64_t)img->nWidth * bytesPerPixel;
}

// A packed 4:2:2 row holds whole pixel pairs: the last pixel of an odd width still has its
// pair's V byte.
bool PairsSane(const IMAGE_BUF* img) {
    // Width 5 needs 3 pairs, that is 12 bytes, although 5 * 2 is only 10.
    return RecordSane(img, 2) && (int64_t)img->nPitch >= ((int64_t)img->nWidth + 1) / 2 * 4;
}

struct PlanarPtrs {
    BYTE *y, *u, *v;
};

// Finds where a rectangle starts in each plane of a 4:2:0 image. Both chroma planes use half the
// luma pitch and half the coordinates, with odd ones rounded down: pitch 64, top 10 and left 6
// give 32 * 5 + 3 = 163.
PlanarPtrs PlanarStart(const IMAGE_BUF* img, const RECT& r) {
    const INT p = img->nPitch;
    BYTE* base = img->pbData;
    const ptrdiff_t chromaAt = (ptrdiff_t)(p / 2) * (r.top / 2) + r.left / 2;
    BYTE* second = base + ImgPlanarSecondPlane(p, img->nHeight) + chromaAt;
    BYTE* third = base + ImgPlanarThirdPlane(p, img->nHeight) + chromaAt;
    PlanarPtrs out;
    out.y = base + (ptrdiff_t)r.top * p + r.left;
    // YV12 stores V before U, so the second plane in memory is V there and U in I420.
    out.u = img->nFormat == IMGFMT_YV12 ? third : second;
    out.v = img->nFormat == IMGFMT_YV12 ? second : third;
    return out;
}

void CopyPlane(BYTE* dst, INT dstPitch, const BYTE* src, INT srcPitch, INT width, INT rows) {
    // A negative width would reach memcpy as a size of nearly 2^64.
    if (width <= 0) return;
    for (INT r = 0; r < rows; ++r)
        memcpy(dst + (ptrdiff_t)r * dstPitch, src + (ptrdiff_t)r * srcPitch, (size_t)width);
}

// Common body of both public entries. Arguments are checked before anything is drawn, and a failed
// check returns at once, leaving the alpha image untouched as well. wholeAlpha selects whether
// alpha is resized as a whole or over the same rectangles.
INT ResizeImage(IMAGE_BUF* dst, const IMAGE_BUF* src, const INT* mode, const RECT* dstRect, const RECT* srcRect,
                ImgResampleCache* cache, bool wholeAlpha) {
    if (dst == nullptr || src == nullptr || mode == nullptr) return IMG_BADARG;
    if (dst->nFormat != src->nFormat || dst->pbData == nullptr || src->pbData == nullptr) return IMG_BADARG;
    const RECT dr = dstRect ? *dstRect : RECT{0, 0, dst->nWidth, dst->nHeight};
    const RECT sr = srcRect ? *srcRect : RECT{0, 0, src->nWidth, src->nHeight};
    if (!RectInside(dr, dst) || !RectInside(sr, src)) return IMG_BADARG;

    const INT dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    const INT sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    INT result = IMG_OK;
    switch (dst->nFormat) {
        case IMGFMT_RGB24:
        case IMGFMT_RGB32:
        case IMGFMT_GRAY8: {
            // Each record's own bits per pixel: two records of one format may differ there,
            // which is how the 24/32-bit converting resamplers are reached.
            const INT db = dst->nBitCount / 8, sb = src->nBitCount / 8;
            if (db < 1 || sb < 1 || !RecordSane(dst, db) || !RecordSane(src, sb)) return IMG_BADARG;
            // An empty area makes these ratios infinite or not a number, which does no harm
            // because ImgResample returns on a zero size before using them as positions.
            ImgResample(dst->pbData + (ptrdiff_t)dr.top * dst->nPitch + (ptrdiff_t)dr.left * db, dst->nPitch, db,
                        src->pbData + (ptrdiff_t)sr.top * src->nPitch + (ptrdiff_t)sr.left * sb, src->nPitch, sb, *mode,
                        0.0, (double)sw / (double)dw, 0.0, (double)sh / (double)dh, sw, sh, dw, dh, cache);
            break;
        }
        case IMGFMT_YV12:
        case IMGFMT_I420: {
            if (!RecordSane(dst, 1) || !RecordSane(src, 1)) return IMG_BADARG;
            const PlanarPtrs s = PlanarStart(src, sr);
            const PlanarPtrs d = PlanarStart(dst, dr);
            ImgResizePlanar420(s.y, s.u, s.v, sw, sh, src->nPitch, d.y, d.u, d.v, dw, dh, dst->nPitch, *mode, cache);
            break;
        }
        case IMGFMT_YUY2:
            // Areas start a pixel pair: from an odd column the chroma bytes would be taken for
            // luma and U for V.
            if (!PairsSane(dst) || !PairsSane(src) || (dr.left & 1) || (sr.left & 1)) return IMG_BADARG;
            // Two bytes per pixel give the column offset. The mode is not passed on, so it has no
            // influence on this format.
            ImgResizeYUY2(dst->pbData + (ptrdiff_t)dr.top * dst->nPitch + 2 * (ptrdiff_t)dr.left, dw, dh, dst->nPitch,
                          src->pbData + (ptrdiff_t)sr.top * src->nPitch + 2 * (ptrdiff_t)sr.left, sw, sh, src->nPitch,
                          cache);
            break;
        case IMGFMT_UYVY:
            // Only the result is set, without returning, so an attached alpha image is still
            // processed below.
            result = IMG_UNSUPPORTED;
            break;
        default:
            result = IMG_BADARG;
            break;
    }

    if (dst->pAlpha != nullptr && src->pAlpha != nullptr) {
        // The recursive call checks the alpha record by itself, including whether the rectangles
        // fit its own size, and follows an alpha image attached to it in turn.
        const INT alphaResult = wholeAlpha ? ResizeImage(dst->pAlpha, src->pAlpha, mode, nullptr, nullptr, cache, true)
                                           : ResizeImage(dst->pAlpha, src->pAlpha, mode, &dr, &sr, cache, false);
        result = ImgCombineAlphaResult(result, alphaResult);
    }
    return result;
}

void ResamplePlanes(const BYTE* srcY, const BYTE* srcU, const BYTE* srcV, INT srcW, INT srcH, INT srcPitch,
                    BYTE* dstY, BYTE* dstU, BYTE* dstV, INT dstW, INT dstH, INT dstPitch, INT lumaMode,
                    INT chromaMode, bool vFirst, ImgResampleCache* cache) {
    // Chroma uses the luma ratios and does not derive them from its own halved sizes. For 101 to
    // 200 columns the ratio is 0.505, whereas 50 to 100 would give 0.5.
    const double xr = (double)srcW / (double)dstW, yr = (double)srcH / (double)dstH;
    ImgResample(dstY, dstPitch, 1, srcY, srcPitch, 1, lumaMode, 0.0, xr, 0.0, yr, srcW, srcH, dstW, dstH, cache);
    const INT cs = srcPitch >> 1, cd = dstPitch >> 1;
    const INT csw = srcW >> 1, csh = srcH >> 1, cdw = dstW >> 1, cdh = dstH >> 1;
    const BYTE* firstSrc = vFirst ? srcV : srcU;
    const BYTE* secondSrc = vFirst ? srcU : srcV;
    BYTE* firstDst = vFirst ? dstV : dstU;
    BYTE* secondDst = vFirst ? dstU : dstV;
    // vFirst changes only the order in which the chroma planes are written. Both have the same
    // geometry, so with a cache the second call can reuse the tables of the first.
    ImgResample(firstDst, cd, 1, firstSrc, cs, 1, chromaMode, 0.0, xr, 0.0, yr, csw, csh, cdw, cdh, cache);
    ImgResample(secondDst, cd, 1, secondSrc, cs, 1, chromaMode, 0.0, xr, 0.0, yr, csw, csh, cdw, cdh, cache);
}

}  // namespace

INT ImgResizeRect(IMAGE_BUF* dst, const IMAGE_BUF* src, const INT* mode, const RECT* dstRect, const RECT* srcRect,
                  ImgResampleCache* cache) {
    return ResizeImage(dst, src, mode, dstRect, srcRect, cache, false);
}

// Unlike ImgResizeRect without rectangles, this resizes alpha over its own full size, so alpha may
// differ in size from the colour image.
INT ImgResize(IMAGE_BUF* dst, const IMAGE_BUF* src, const INT* mode, ImgResampleCache* cache) {
    return ResizeImage(dst, src, mode, nullptr, nullptr, cache, true);
}

void ImgResizePlanar420(const BYTE* srcY, const BYTE* srcU, const BYTE* srcV, INT srcW, INT srcH, INT srcPitch,
                        BYTE* dstY, BYTE* dstU, BYTE* dstV, INT dstW, INT dstH, INT dstPitch, INT mode,
                        ImgResampleCache* cache) {
    // Modes 0 to 2 have their own choice of chroma mode in the fast path. Others use the luma mode
    // for chroma too, except 5, whose row pairing is applied to luma only while chroma gets mode
    // 1.
    if (mode >= 0 && mode <= 2) {
        ImgResizePlanarFast(srcY, srcU, srcV, srcW, srcH, srcPitch, dstY, dstU, dstV, dstW, dstH, dstPitch, mode,
                            cache);
        return;
    }
    // Chroma sizes truncate toward zero here, where the fast path shifts; both agree for the
    // non-negative sizes that reach this point.
    ResamplePlanes(srcY, srcU, srcV, srcW, srcH, srcPitch, dstY, dstU, dstV, dstW, dstH, dstPitch, mode,
                   mode == 5 ? 1 : mode, false, cache);
}

INT ImgResizePlanarFast(const BYTE* srcY, const BYTE* srcU, const BYTE* srcV, INT srcW, INT srcH, INT srcPitch,
                        BYTE* dstY, BYTE* dstU, BYTE* dstV, INT dstW, INT dstH, INT dstPitch, INT mode,
                        ImgResampleCache* cache) {
    // Equal sizes are copied before the mode is looked at, so this succeeds even for modes refused
    // below.
    if (srcW == dstW && srcH == dstH) {
        CopyPlane(dstY, dstPitch, srcY, srcPitch, srcW, srcH);
        CopyPlane(dstU, dstPitch >> 1, srcU, srcPitch >> 1, srcW >> 1, srcH >> 1);
        CopyPlane(dstV, dstPitch >> 1, srcV, srcPitch >> 1, srcW >> 1, srcH >> 1);
        return 1;
    }
    INT chromaMode;
    switch (mode) {
        case 0: chromaMode = 0; break;
        case 1: chromaMode = 1; break;
        // Chroma is merely sampled when both axes shrink, and blended otherwise: 1920x1080 to
        // 1280x720 gives 0, but 1920x1080 to 1280x1080 gives 1.
        case 2: chromaMode = (srcW > dstW && srcH > dstH) ? 0 : 1; break;
        // Returns 0 with nothing written, so the caller can tell that the mode is not handled
        // here.
        default: return 0;
    }
    ResamplePlanes(srcY, srcU, srcV, srcW, srcH, srcPitch, dstY, dstU, dstV, dstW, dstH, dstPitch, mode == 0 ? 0 : 1,
                   chromaMode, true, cache);
    return 1;
}
