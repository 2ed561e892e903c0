#include "imaging/Rotate.h"

#include <cstring>

#include "imaging/Affine.h"

namespace {

bool QuarterTurn(INT angle) { return angle == 90 || angle == 180 || angle == 270; }

// The destination size a quarter turn of a sW x sH source needs.
bool FitsTurn(INT angle, INT dW, INT dH, INT sW, INT sH) {
    if (angle == 180) return dW == sW && dH == sH;
    return dW == sH && dH == sW;
}

bool RowsHold(INT width, INT height, INT pitch, INT bytesPerPixel) {
    return width >= 0 && height >= 0 && (int64_t)pitch >= (int64_t)width * bytesPerPixel;
}

// One plane of w x h samples turned by a quarter (90 degrees: clockwise as displayed).
void TurnPlane(BYTE* out, INT outPitch, const BYTE* in, INT inPitch, INT w, INT h, INT angle) {
    for (INT j = 0; j < h; ++j)
        for (INT i = 0; i < w; ++i) {
            INT x, y;  // where sample (i, j) goes
            if (angle == 90) {
                x = h - 1 - j;
                y = i;
            } else if (angle == 180) {
                x = w - 1 - i;
                y = h - 1 - j;
            } else {
                x = j;
                y = w - 1 - i;
            }
            out[(ptrdiff_t)y * outPitch + x] = in[(ptrdiff_t)j * inPitch + i];
        }
}

}  // namespace

INT ImgRotatePacked(BYTE* dst, INT dW, INT dH, INT dPitch, INT dBits, const BYTE* src, INT sW, INT sH, INT sPitch,
                    INT sBits, INT angle) {
    if (dst == nullptr || src == nullptr) return 0;
    const INT bd = dBits / 8, bs = sBits / 8;
    if ((bd != 3 && bd != 4) || (bs != 3 && bs != 4)) return 0;
    if (QuarterTurn(angle) && !FitsTurn(angle, dW, dH, sW, sH)) return 0;
    ImgRotateAffine(dst, dW, dH, dPitch, bd, src, sW, sH, sPitch, bs, angle);
    // The lines the engine maps one pixel past the source's far edge, copied exactly. Each
    // image is stepped by its own pixel size; a 32-bit pixel copied from a 24-bit one gets
    // 0xFF as its fourth byte, as the engine gives it.
    auto copy = [&](INT dx, INT dy, INT sx, INT sy) {
        BYTE* d = dst + (ptrdiff_t)dy * dPitch + (ptrdiff_t)dx * bd;
        const BYTE* s = src + (ptrdiff_t)sy * sPitch + (ptrdiff_t)sx * bs;
        memcpy(d, s, 3);
        if (bd == 4) d[3] = bs == 4 ? s[3] : 0xFF;
    };
    switch (angle) {
        case 90:
            for (INT i = 0; i < dW; ++i) copy(i, 0, dH - 1, i);
            break;
        case 180:
            for (INT i = 0; i < dW; ++i) copy(i, 0, dW - 1 - i, dH - 1);
            for (INT j = 0; j < dH; ++j) copy(0, j, dW - 1, dH - 1 - j);
            break;
        case 270:
            for (INT i = 0; i < dW; ++i) copy(i, 0, 0, dW - 1 - i);
            for (INT j = 0; j < dH; ++j) copy(0, j, j, dW - 1);
            break;
        default: break;
    }
    return 1;
}

INT ImgRotatePlanar420(BYTE* dst, INT dH, INT dPitch, const BYTE* src, INT sW, INT sH, INT sPitch, INT angle) {
    if (!QuarterTurn(angle) || dst == nullptr || src == nullptr || sW <= 0 || sH <= 0 || (sW & 1) || (sH & 1))
        return 0;
    const INT dW = angle == 180 ? sW : sH;
    if (dH != (angle == 180 ? sH : sW) || dPitch < dW || sPitch < sW) return 0;
    const ptrdiff_t sl = (ptrdiff_t)sH * sPitch, dl = (ptrdiff_t)dH * dPitch;
    const BYTE* sp[3] = {src, src + sl, src + sl + sl / 4};
    BYTE* dp[3] = {dst, dst + dl, dst + dl + dl / 4};
    for (int p = 0; p < 3; ++p) {
        const int s = p ? 1 : 0;
        TurnPlane(dp[p], dPitch >> s, sp[p], sPitch >> s, sW >> s, sH >> s, angle);
    }
    return 1;
}

INT ImgRotate(IMAGE_BUF* dst, const IMAGE_BUF* src, INT angle) {
    if (dst == nullptr || src == nullptr) return IMG_BADARG;
    if (dst->nFormat != src->nFormat || dst->pbData == nullptr || src->pbData == nullptr) return IMG_BADARG;
    INT result = IMG_OK;
    switch (dst->nFormat) {
        case IMGFMT_RGB24:
        case IMGFMT_RGB32: {
            const INT bd = dst->nBitCount / 8, bs = src->nBitCount / 8;
            // The engine samples only 3- and 4-byte pixels of images at least 2 x 2.
            if ((bd != 3 && bd != 4) || (bs != 3 && bs != 4) || !RowsHold(dst->nWidth, dst->nHeight, dst->nPitch, bd) ||
                !RowsHold(src->nWidth, src->nHeight, src->nPitch, bs) || dst->nWidth < 2 || dst->nHeight < 2 ||
                src->nWidth < 2 || src->nHeight < 2 ||
                !ImgRotatePacked(dst->pbData, dst->nWidth, dst->nHeight, dst->nPitch, dst->nBitCount, src->pbData,
                                 src->nWidth, src->nHeight, src->nPitch, src->nBitCount, angle))
                result = IMG_BADARG;
            break;
        }
        case IMGFMT_YV12:
        case IMGFMT_I420:
            if (!QuarterTurn(angle))
                result = IMG_UNSUPPORTED;
            else if (dst->nWidth != (angle == 180 ? src->nWidth : src->nHeight) ||
                     !ImgRotatePlanar420(dst->pbData, dst->nHeight, dst->nPitch, src->pbData, src->nWidth,
                                         src->nHeight, src->nPitch, angle))
                result = IMG_BADARG;
            break;
        case IMGFMT_GRAY8:
            // The engine has no one-byte kernel: grey images (alpha images among them) turn by
            // exact quarter turns, the way the packed rotation turns.
            if (!QuarterTurn(angle))
                result = IMG_UNSUPPORTED;
            else if (!FitsTurn(angle, dst->nWidth, dst->nHeight, src->nWidth, src->nHeight) ||
                     !RowsHold(dst->nWidth, dst->nHeight, dst->nPitch, 1) ||
                     !RowsHold(src->nWidth, src->nHeight, src->nPitch, 1))
                result = IMG_BADARG;
            else
                TurnPlane(dst->pbData, dst->nPitch, src->pbData, src->nPitch, src->nWidth, src->nHeight,
                          angle == 180 ? 180 : 360 - angle);
            break;
        case IMGFMT_YUY2:
        case IMGFMT_UYVY: result = IMG_UNSUPPORTED; break;
        default: result = IMG_BADARG; break;
    }
    if (dst->pAlpha != nullptr && src->pAlpha != nullptr)
        result = ImgCombineAlphaResult(result, ImgRotate(dst->pAlpha, src->pAlpha, angle));
    return result;
}
