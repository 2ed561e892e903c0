/*
 * Fills, allocates and frees image records, and turns pixel coordinates into addresses. Format
 * decides everything: it selects the row size, the pitch rule and the byte pattern, and the planar
 * formats take their plane offsets from the layout helpers in the header. Allocation validates and
 * rounds the size, writes the record, then uses the fill to blacken the buffer. Apart from the
 * record passed in, no state is kept.
 */
#include "imaging/ImageBuf.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

struct Yuv {
    BYTE y, u, v;
};

// Clamp, then truncate toward zero; the sums are formed in exactly this order so the bytes
// match the colour table callers rely on.
BYTE ClampToByte(double v) {
    // The limits are tested before the conversion because casting a double outside the integer's
    // range is undefined.
    if (v >= 255.0) return 255;
    if (v <= 0.0) return 0;
    return (BYTE)(int)v;
}

// BT.601 weights for limited-range video, where black is Y 16, U 128, V 128. Pure red gives
// 81.535, 90.26 and 239.945, which truncate to 81, 90 and 239.
Yuv ColorToYuv(BYTE r, BYTE g, BYTE b) {
    double y = ((0.504 * g + 0.257 * r) + 0.098 * b) + 16.0;
    double u = (0.439 * b - (0.291 * g + 0.148 * r)) + 128.0;
    double v = ((0.439 * r - 0.368 * g) - 0.071 * b) + 128.0;
    return {ClampToByte(y), ClampToByte(u), ClampToByte(v)};
}

// Writes `pattern` (patternLen bytes) `count` times at the start of every row.
void FillRows(const IMAGE_BUF* img, const BYTE* pattern, size_t patternLen, size_t count) {
    // Rows advance by nPitch, so padding behind the pattern keeps its bytes. A height of zero or
    // less writes nothing.
    for (INT r = 0; r < img->nHeight; ++r) {
        BYTE* row = img->pbData + (ptrdiff_t)r * img->nPitch;
        for (size_t i = 0; i < count; ++i) memcpy(row + i * patternLen, pattern, patternLen);
    }
}

// Bytes per row a format needs for nWidth pixels, for the row-wise formats.
size_t RowBytes(INT format, INT width) {
    // For packed 4:2:2 only whole pairs count, matching the fill: width 5 needs 8 bytes. The
    // default covers grey and the luma row of planar images.
    switch (format) {
        case IMGFMT_RGB24: return (size_t)width * 3;
        case IMGFMT_RGB32: return (size_t)width * 4;
        case IMGFMT_YUY2:
        case IMGFMT_UYVY: return (size_t)(width / 2) * 4;
        default: return (size_t)width;
    }
}

// Rounds a row up to 4 bytes: 7 pixels of 24 bits are 168 bits, so 6 units, or 24 bytes. A pitch
// too large for INT becomes -1, which the caller must test for.
INT DwordPitch(INT bits, INT width) {
    int64_t pitch = (((int64_t)bits * width + 31) / 32) * 4;
    return pitch > std::numeric_limits<INT>::max() ? -1 : (INT)pitch;
}

}  // namespace

INT ImgFillColor(IMAGE_BUF* img, IMG_COLORREF colorref) {
    if (img == nullptr || img->pbData == nullptr) return IMG_BADARG;
    const BYTE r = (BYTE)(colorref & 0xFF), g = (BYTE)((colorref >> 8) & 0xFF),
               b = (BYTE)((colorref >> 16) & 0xFF);
    const Yuv c = ColorToYuv(r, g, b);
    const INT fmt = img->nFormat;
    // The format codes from RGB24 to UYVY are consecutive, so this range test also turns away the
    // codes meant only for the allocator.
    if (fmt < IMGFMT_RGB24 || fmt > IMGFMT_UYVY) return IMG_BADARG;
    // A record whose rows would not hold its pixels cannot be filled safely.
    if (img->nWidth < 0 || img->nPitch < 0 || (img->nHeight > 0 && (size_t)img->nPitch < RowBytes(fmt, img->nWidth)))
        return IMG_BADARG;
    // An image without rows is a success, but only after its format, width and pitch have passed.
    if (img->nHeight < 1) return IMG_OK;

    switch (fmt) {
        case IMGFMT_RGB24: {
            const BYTE px[3] = {b, g, r};
            FillRows(img, px, 3, (size_t)img->nWidth);
            break;
        }
        case IMGFMT_RGB32: {
            // The fourth byte is written as 0, not 255, so a reader that takes it as alpha sees
            // full transparency.
            const BYTE px[4] = {b, g, r, 0};
            FillRows(img, px, 4, (size_t)img->nWidth);
            break;
        }
        case IMGFMT_YUY2: {
            const BYTE px[4] = {c.y, c.u, c.y, c.v};
            // One pattern covers two pixels; with an odd width the last column is left as it was.
            FillRows(img, px, 4, (size_t)(img->nWidth / 2));
            break;
        }
        case IMGFMT_UYVY: {
            const BYTE px[4] = {c.u, c.y, c.v, c.y};
            FillRows(img, px, 4, (size_t)(img->nWidth / 2));
            break;
        }
        case IMGFMT_YV12:
        case IMGFMT_I420: {
            const size_t luma = ImgPlanarSecondPlane(img->nPitch, img->nHeight);
            // Taken from the layout helpers so the fill follows their rounding. Pitch 720 and
            // height 480 give 345600 luma bytes and 86400 in each chroma plane.
            const size_t chroma = ImgPlanarThirdPlane(img->nPitch, img->nHeight) - luma;
            const BYTE second = fmt == IMGFMT_YV12 ? c.v : c.u;
            const BYTE third = fmt == IMGFMT_YV12 ? c.u : c.v;
            memset(img->pbData, c.y, luma);
            memset(img->pbData + luma, second, chroma);
            memset(img->pbData + luma + chroma, third, chroma);
            break;
        }
        case IMGFMT_GRAY8: {
            // A plain mean, not the weighted luma above. The sum is formed in int, so three times
            // 255 does not wrap.
            const BYTE grey = (BYTE)((r + g + b) / 3);
            // Padding is cleared to 0 first, and the grey then covers only the visible width.
            memset(img->pbData, 0, (size_t)img->nPitch * (size_t)img->nHeight);
            FillRows(img, &grey, 1, (size_t)img->nWidth);
            break;
        }
    }
    return IMG_OK;
}

// Any pbData already in the record is overwritten, not released, so the caller must free it
// beforehand. pAlpha is not touched.
INT ImgAllocate(IMAGE_BUF* img) {
    if (img == nullptr) return IMG_BADARG;
    const INT fmt = img->nFormat;
    if (fmt < IMGFMT_RGB24 || fmt > IMGFMT_PLANAR420) return IMG_BADARG;
    if (img->nWidth < 0 || img->nHeight < 0) return IMG_BADARG;

    INT w = img->nWidth, h = img->nHeight, bits, pitch;
    size_t bytes;
    switch (fmt) {
        case IMGFMT_YV12:
        case IMGFMT_I420:
        case IMGFMT_PLANAR420:
            // The rounding below adds 1, which would overflow at the largest INT.
            if (w == std::numeric_limits<INT>::max() || h == std::numeric_limits<INT>::max()) return IMG_BADARG;
            w = (w + 1) / 2 * 2;
            h = (h + 1) / 2 * 2;
            bits = 12;
            pitch = w;
            // Both sides are even by now, so the division is exact: 5 x 3 becomes 6 x 4 and takes
            // 36 bytes.
            bytes = (size_t)w * (size_t)h * 3 / 2;
            break;
        case IMGFMT_YUY2:
        case IMGFMT_UYVY:
            if (w == std::numeric_limits<INT>::max()) return IMG_BADARG;
            w = (w + 1) / 2 * 2;
            bits = 16;
            pitch = DwordPitch(bits, w);
            bytes = (size_t)pitch * (size_t)h;
            break;
        default:
            bits = fmt == IMGFMT_RGB24 ? 24 : fmt == IMGFMT_GRAY8 ? 8 : 32;
            pitch = DwordPitch(bits, w);
            bytes = (size_t)pitch * (size_t)h;
            break;
    }
    // Catches the -1 of DwordPitch before the record changes; the byte count computed from it is
    // never used.
    if (pitch < 0) return IMG_BADARG;

    img->nWidth = w;
    img->nHeight = h;
    img->nBitCount = bits;
    img->nPitch = pitch;
    // aligned_alloc wants a size that is a multiple of the alignment.
    img->pbData = (BYTE*)aligned_alloc(16, (bytes + 15) & ~(size_t)15);
    // The result can be ignored: a null buffer is refused there, and the next line reports it.
    ImgFillColor(img, 0);
    return img->pbData == nullptr ? IMG_FAILED : IMG_OK;
}

// Pixels are released with free and the alpha record with delete, so an attached record must come
// from new. Both pointers are nulled, which makes a second call harmless.
INT ImgFree(IMAGE_BUF* img) {
    if (img == nullptr) return IMG_OK;
    free(img->pbData);
    img->pbData = nullptr;
    if (img->pAlpha != nullptr) {
        free(img->pAlpha->pbData);
        img->pAlpha->pbData = nullptr;
        delete img->pAlpha;
        img->pAlpha = nullptr;
    }
    return IMG_OK;
}

BYTE* ImgPixelAddr24(const IMAGE_BUF* img, INT x, INT y) {
    // The coordinates are widened before multiplying, so the offset of a large image is not cut to
    // 32 bits.
    return img->pbData + (ptrdiff_t)y * img->nPitch + (ptrdiff_t)3 * x;
}

BYTE* ImgPixelAddr32(const IMAGE_BUF* img, INT x, INT y) {
    return img->pbData + (ptrdiff_t)y * img->nPitch + (ptrdiff_t)4 * x;
}

BYTE* ImgPixelAddr8(const IMAGE_BUF* img, INT x, INT y) {
    return img->pbData + (ptrdiff_t)y * img->nPitch + x;
}

namespace {

// Y, then the sample in the second and in the third plane of luma pixel (x, y).
void PlanarAddrs(const IMAGE_BUF* img, INT x, INT y, BYTE** luma, BYTE** second, BYTE** third) {
    const ptrdiff_t lumaBytes = (ptrdiff_t)img->nPitch * img->nHeight;
    // For an even y this is chroma row y / 2 at half the pitch: pitch 720, y = 2 and x = 10 give
    // 360 + 5, the sixth sample of the second chroma row.
    const ptrdiff_t chromaOffset = ((ptrdiff_t)y * img->nPitch) / 4 + x / 2;
    *luma = img->pbData + (ptrdiff_t)y * img->nPitch + x;
    *second = img->pbData + lumaBytes + chromaOffset;
    *third = img->pbData + lumaBytes + lumaBytes / 4 + chromaOffset;
}

}  // namespace

void ImgPlaneAddrYV12(const IMAGE_BUF* img, BYTE* out[3], INT x, INT y) {
    // YV12 stores V before U, so the outputs are crossed here and callers get Y, U, V order for
    // either format.
    PlanarAddrs(img, x, y, &out[0], &out[2], &out[1]);
}

void ImgPlaneAddrI420(const IMAGE_BUF* img, BYTE* out[3], INT x, INT y) {
    PlanarAddrs(img, x, y, &out[0], &out[1], &out[2]);
}

void ImgPixelAddrYUY2(const IMAGE_BUF* img, BYTE* out[3], INT x, INT y) {
    BYTE* row = img->pbData + (ptrdiff_t)y * img->nPitch;
    // Both pixels of a pair share U and V: x = 5 has Y at byte 10, U at 9 and V at 11.
    out[0] = row + (ptrdiff_t)2 * x;
    out[1] = row + (ptrdiff_t)4 * (x / 2) + 1;
    out[2] = out[1] + 2;
}

void ImgClearPlaneAddrs(BYTE* out[3]) { out[0] = out[1] = out[2] = nullptr; }

// Both records then point at the same pixels and alpha record, so only one of them may be passed
// to ImgFree.
void ImgCopyDesc(IMAGE_BUF* to, const IMAGE_BUF* from) { *to = *from; }

INT ImgNop() { return IMG_OK; }

// The separator itself stays: "/ab/x.so" with length 8 becomes "/ab/". Counting i one above the
// index lets the unsigned counter stop at 0 without wrapping.
void ImgTrimToDirectory(WCHAR* path, DWORD length) {
    // Walk back from the last character; stop at a separator, never before the buffer.
    for (DWORD i = length; i > 0; --i) {
        WCHAR c = path[i - 1];
        if (c == L'/' || c == L'\\') return;
        path[i - 1] = 0;
    }
}
