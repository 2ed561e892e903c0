// Affine transform engine: every destination pixel (i, j) samples the source bilinearly at
// x = a(g + i) + b(h + j) + c, y = d(g + i) + e(h + j) + f, with 8-bit weights from 16.16
// positions. Pixels whose source point lies outside the source keep their value, except a
// band about one pixel wide along the border, painted with a faded copy of the nearest
// sampled pixel. Four families by pixel sizes (32->32, 32->24, 24->32, 24->24); per family a
// row driver, a span clipper and a kernel per direction class of the step (a, d) along a row:
// P (> 0.001), N (< -0.001) or Z (fixed) for x and for y. A double-precision path (one driver,
// clipper and kernel per family, class as an argument) does the same with double weights.
//
// 24-bit pixels are read and written as exactly three bytes; a 32-bit destination sampled
// from a 24-bit source gets 0xFF as its fourth byte. Taps never leave the source.
#pragma once

#include <win32/types.h>

// Direction class codes: 16 * code(a) + code(d), code 1 positive, 2 negative, 0 fixed.
constexpr INT kAffinePP = 0x11, kAffinePN = 0x12, kAffinePZ = 0x10, kAffineNP = 0x21, kAffineNN = 0x22,
              kAffineNZ = 0x20, kAffineZP = 0x01, kAffineZN = 0x02, kAffineZZ = 0x00;
INT AffineDirectionClass(double a, double d);

// The source's row table: sH + 1 row pointers, the last one a guard row holding a copy of the
// last source row and one more copy of its last pixel. Kernels reach rows only through it.
class AffineSourceRows {
public:
    AffineSourceRows(const BYTE* src, INT sW, INT sH, INT pitch, INT bytesPerPixel);
    ~AffineSourceRows();
    AffineSourceRows(const AffineSourceRows&) = delete;
    AffineSourceRows& operator=(const AffineSourceRows&) = delete;
    bool ok() const { return m_rows != nullptr; }
    const BYTE* const* rows() const { return m_rows; }

private:
    const BYTE** m_rows = nullptr;
    BYTE* m_guard = nullptr;
};

#define KV_AFFINE_WARP_ARGS                                                                                     \
    BYTE *dst, INT dW, INT dH, INT dPitch, const BYTE *src, INT sW, INT sH, INT sPitch, INT srcBytesPerPixel, \
        double a, double b, double c, double d, double e, double f, double g, double h
#define KV_AFFINE_ROWS_ARGS                                                                                   \
    BYTE *dst, INT dH, double a, double b, double c, double d, double e, double f, const BYTE *const *table, \
        INT dW, INT sW, INT sH, INT dPitch, double g, double h
#define KV_AFFINE_SPAN_ARGS                                                                                      \
    double x0, double y0, double x1, double y1, double a, double d, INT sW, INT sH, INT dW,                     \
        const BYTE *const *table, BYTE *row, INT *start, INT *trailing
// Kernels take the source size as well, so that a tap never leaves the source.
#define KV_AFFINE_KERNEL_ARGS \
    BYTE *dst, INT X, INT Y, INT stepX, INT stepY, const BYTE *const *table, INT count, INT sW, INT sH

// The members of one family (name: 32To32, 32To24, 24To32, 24To24) and class tag.
#define KV_AFFINE_CLASS_DECL(fam, tag)                         \
    void AffineRows##fam##_##tag(KV_AFFINE_ROWS_ARGS);         \
    INT AffineSpan##fam##_##tag(KV_AFFINE_SPAN_ARGS);          \
    void AffineBilinear##fam##_##tag##_MMX(KV_AFFINE_KERNEL_ARGS);
#define KV_AFFINE_FAMILY_DECL(fam)                                                                             \
    void AffineWarp##fam(KV_AFFINE_WARP_ARGS);                                                                 \
    void AffineNop##fam();                                                                                     \
    KV_AFFINE_CLASS_DECL(fam, PP) KV_AFFINE_CLASS_DECL(fam, PN) KV_AFFINE_CLASS_DECL(fam, PZ)                  \
    KV_AFFINE_CLASS_DECL(fam, NP) KV_AFFINE_CLASS_DECL(fam, NN) KV_AFFINE_CLASS_DECL(fam, NZ)                  \
    KV_AFFINE_CLASS_DECL(fam, ZP) KV_AFFINE_CLASS_DECL(fam, ZN)                                                \
    void AffineRowsFloat##fam(KV_AFFINE_ROWS_ARGS, INT cls);                                                   \
    INT AffineSpanFloat##fam(KV_AFFINE_SPAN_ARGS, INT cls);                                                    \
    void AffineBilinearFloat##fam(BYTE* dst, double x, double y, double a, double d, const BYTE* const* table, \
                                  INT count, INT sW, INT sH);
KV_AFFINE_FAMILY_DECL(32To32)
KV_AFFINE_FAMILY_DECL(32To24)
KV_AFFINE_FAMILY_DECL(24To32)
KV_AFFINE_FAMILY_DECL(24To24)
#undef KV_AFFINE_FAMILY_DECL
#undef KV_AFFINE_CLASS_DECL

// Needs every size above 1; dispatches on the source, then the destination bytes per pixel
// (3 or 4); other sizes do nothing.
void ImgTransformAffine(BYTE* dst, INT dW, INT dH, INT dPitch, INT dstBytesPerPixel, const BYTE* src, INT sW,
                        INT sH, INT sPitch, INT srcBytesPerPixel, double a, double b, double c, double d, double e,
                        double f, double g, double h);

// 3x3 matrices of nine doubles, row-major; points are row vectors multiplied from the left.
void Mat3Mul(double* out, const double* l, const double* r);
void Mat3Mul3(double* out, const double* a, const double* b, const double* c);
void Mat3Mul4(double* out, const double* a, const double* b, const double* c, const double* d);
// Centres the destination, scales, rotates by `radians`, translates by (tx, ty), and runs the
// engine with the resulting mapping.
void ImgBuildTransformMatrix(BYTE* dst, INT dW, INT dH, INT dPitch, INT dstBytesPerPixel, const BYTE* src, INT sW,
                             INT sH, INT sPitch, INT srcBytesPerPixel, double radians, double scaleX, double scaleY,
                             double tx, double ty);
// Rotation by whole degrees about the centres.
void ImgRotateAffine(BYTE* dst, INT dW, INT dH, INT dPitch, INT dstBytesPerPixel, const BYTE* src, INT sW, INT sH,
                     INT sPitch, INT srcBytesPerPixel, INT degrees);

// Quadrilateral warp of 32-bit images with nearest samples, segment by segment between the
// left edge (corner 0 to 3) and the right edge (corner 1 to 2). Quads are x0, y0, ..., x3, y3.
void ImgWarpQuad32(const double* dstQuad, const double* srcQuad, BYTE* dst, INT dW, INT dH, INT dPitch,
                   const BYTE* src, INT sW, INT sH, INT sPitch);
void ImgWarpLine32(BYTE* const* dstRows, INT dW, INT dH, double dx0, double dy0, double dx1, double dy1,
                   const BYTE* const* srcRows, INT sW, INT sH, double sx0, double sy0, double sx1, double sy1);
