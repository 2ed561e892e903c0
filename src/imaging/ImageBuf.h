// The image record shared by every operation of the image library, its format codes and
// result codes, and the core operations on a record (fill, allocation, addressing).
//
// Every operation takes records by pointer, works on the buffers they point to, keeps no
// state between calls and never throws. Destination comes before source.
#pragma once

#include <win32/types.h>

struct IMAGE_BUF {
    BYTE* pbData;       // pixel buffer; null: the record holds no image
    INT nBitCount;      // bits per pixel of the format
    INT nPitch;         // bytes between row starts (planar: of the luma plane)
    INT nWidth;         // pixels
    INT nHeight;        // rows
    INT nFormat;        // IMGFMT_*
    IMAGE_BUF* pAlpha;  // attached alpha image (GRAY8, same size) or null
};

// The library's own format numbering (unrelated to the filter's colour-space numbers).
constexpr INT
    IMGFMT_RGB24 = 1,      // B, G, R
    IMGFMT_RGB32 = 2,      // B, G, R, A
    IMGFMT_YV12 = 3,       // planar 4:2:0: Y, V, U
    IMGFMT_YUY2 = 4,       // Y0, U, Y1, V
    IMGFMT_I420 = 5,       // planar 4:2:0: Y, U, V
    IMGFMT_GRAY8 = 6,      // one byte per pixel (grey, or alpha of an alpha image)
    IMGFMT_UYVY = 7,       // U, Y0, V, Y1
    IMGFMT_32BPP = 8,      // allocator only
    IMGFMT_PLANAR420 = 9;  // allocator and layout only; laid out as YV12/I420

constexpr INT
    IMG_OK = 0,
    IMG_UNSUPPORTED = 1,  // the operation does not handle this format
    IMG_BADARG = 2,       // null buffer, mismatched or unknown format, rectangle outside its image
    IMG_FAILED = 3;       // allocation failed, or a kernel reported a failure

// Windows colour word: red in bits 0-7, green 8-15, blue 16-23.
typedef DWORD IMG_COLORREF;

// Fills the whole image with one colour (planar: whole planes, padding included).
INT ImgFillColor(IMAGE_BUF* img, IMG_COLORREF colorref);
// The caller sets nWidth, nHeight, nFormat; sets nBitCount, nPitch, pbData (16-byte aligned)
// and fills black. Planar sizes are rounded up to even, packed 4:2:2 widths too.
INT ImgAllocate(IMAGE_BUF* img);
// Releases a buffer made by ImgAllocate and the attached alpha image with its record.
INT ImgFree(IMAGE_BUF* img);

// Address helpers; they check nothing.
BYTE* ImgPixelAddr24(const IMAGE_BUF* img, INT x, INT y);
BYTE* ImgPixelAddr32(const IMAGE_BUF* img, INT x, INT y);
BYTE* ImgPixelAddr8(const IMAGE_BUF* img, INT x, INT y);
// out[0..2] = the Y, U and V samples of luma pixel (x, y).
void ImgPlaneAddrYV12(const IMAGE_BUF* img, BYTE* out[3], INT x, INT y);
void ImgPlaneAddrI420(const IMAGE_BUF* img, BYTE* out[3], INT x, INT y);
// out[0] = Y of pixel x, out[1] and out[2] = U and V of its pair.
void ImgPixelAddrYUY2(const IMAGE_BUF* img, BYTE* out[3], INT x, INT y);
void ImgClearPlaneAddrs(BYTE* out[3]);

// Copies the seven fields; buffers are shared, never duplicated.
void ImgCopyDesc(IMAGE_BUF* to, const IMAGE_BUF* from);
INT ImgNop();

// The directory of a loaded module with its trailing separator; returns the length of the
// full path as the platform gave it, or 0 when the platform failed.
DWORD GetModuleDirectory(HMODULE module, WCHAR* buffer, DWORD size);
// The trimming step of GetModuleDirectory: zeroes the characters after the last '/' or '\\'
// of the first `length` characters; a path without separator becomes empty.
void ImgTrimToDirectory(WCHAR* path, DWORD length);

// Planar 4:2:0 layout of the library (luma pitch p, height h): the second plane starts
// p * h bytes in, the third (p * h) / 4 bytes later; chroma rows are p / 2 bytes apart.
inline size_t ImgPlanarSecondPlane(INT pitch, INT height) { return (size_t)pitch * (size_t)height; }
inline size_t ImgPlanarThirdPlane(INT pitch, INT height) {
    size_t luma = (size_t)pitch * (size_t)height;
    return luma + luma / 4;
}

// The result of an operation carried on to an attached alpha image: the alpha image's result
// stands for the pair, except that it never hides a failure of the image itself.
inline INT ImgCombineAlphaResult(INT imageResult, INT alphaResult) {
    return imageResult == IMG_OK ? alphaResult : imageResult;
}
