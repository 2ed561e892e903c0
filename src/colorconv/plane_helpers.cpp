// Portable plane helpers: byte copy, plane copy, [1 2 1] plane blend, field interpolation,
// and their three-plane forms.
#include "colorconv/colorconv_internal.h"

using namespace kvcc;

// A zero count returns before memcpy, which needs valid pointers even when it has nothing to copy.
void MemCopy(void* dst, const void* src, DWORD byteCount) {
    if (byteCount) std::memcpy(dst, src, byteCount);
}

// Writes the destination from its first row down and leaves the source order to Oriented, so a
// negative height flips the picture. Only n bytes of each row are written; the bytes between n and
// the stride keep their contents.
void CopyPlane(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG widthBytes, LONG height) {
    const auto s = Oriented(src, srcStride, height);
    const ptrdiff_t n = Cols(widthBytes);
    if (n == 0) return;
    for (ptrdiff_t r = 0; r < s.rows; ++r) std::memcpy(dst + r * dstStride, s.At(r), n);
}

// Fewer than two rows have no neighbours to blend with: the rows that exist are copied.
void BlendPlane(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG widthBytes, LONG height) {
    const auto s = Oriented(src, srcStride, height);
    const ptrdiff_t n = Cols(widthBytes);
    if (s.rows == 0 || n == 0) return;
    std::memcpy(dst, s.At(0), n);
    // Both neighbours must exist, so of 5 rows only 1, 2 and 3 are blended. They are read from the
    // source, so a row already blended does not feed into the next.
    for (ptrdiff_t r = 1; r + 1 < s.rows; ++r)
        BlendRowBytes(dst + r * dstStride, s.At(r - 1), s.At(r), s.At(r + 1), 0, n);
    // With a single row the copy above has already written everything.
    if (s.rows > 1) std::memcpy(dst + (s.rows - 1) * dstStride, s.At(s.rows - 1), n);
}

// Keeps the even rows and replaces each odd row by the average of the even rows around it; the odd
// source rows are never read.
void InterpolateFieldPlane(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG widthBytes,
                           LONG height) {
    const auto s = Oriented(src, srcStride, height);
    const ptrdiff_t n = Cols(widthBytes);
    if (s.rows == 0 || n == 0) return;
    // Counts the even rows that have another even row below them: 5 rows give 2 pairs, which fill
    // rows 0 to 3, and so do 6 rows.
    const ptrdiff_t pairs = (s.rows - 1) / 2;
    for (ptrdiff_t p = 0; p < pairs; ++p) {
        std::memcpy(dst + 2 * p * dstStride, s.At(2 * p), n);
        AvgRowBytes(dst + (2 * p + 1) * dstStride, s.At(2 * p), s.At(2 * p + 2), 0, n);
    }
    if (s.rows & 1) {
        std::memcpy(dst + (s.rows - 1) * dstStride, s.At(s.rows - 1), n);
    } else {
        // An even row count leaves two rows, and the last has no even row below it to average
        // with. Of 6 rows, 4 and 5 both take source row 4.
        std::memcpy(dst + (s.rows - 2) * dstStride, s.At(s.rows - 2), n);
        std::memcpy(dst + (s.rows - 1) * dstStride, s.At(s.rows - 2), n);
    }
}

// The three-plane forms: luma at full size, chroma at (width >> 1) x (height / 2), the
// signed height flipping every plane alike.
#define KV_PLANES_FROM_PLANE(name, planeFn)                                                    \
    void name(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride,           \
              const BYTE* srcY, const BYTE* srcU, const BYTE* srcV, LONG srcYStride,           \
              LONG srcUVStride, LONG width, LONG height) {                                     \
        planeFn(dstY, dstYStride, srcY, srcYStride, width, height);                            \
        planeFn(dstU, dstUVStride, srcU, srcUVStride, (width > 0 ? width / 2 : 0), height / 2); \
        planeFn(dstV, dstUVStride, srcV, srcUVStride, (width > 0 ? width / 2 : 0), height / 2); \
    }

// Chroma sizes are halved towards zero: width 5 gives 2 chroma bytes, and height -5 gives -2,
// which is still bottom-up. A shift would round that height to -3 and read one row too many.
KV_PLANES_FROM_PLANE(CopyPlanes, CopyPlane)
KV_PLANES_FROM_PLANE(CopyPlanes_MMX, CopyPlane_MMX)
KV_PLANES_FROM_PLANE(CopyPlanes_SSE2, CopyPlane_SSE2)
KV_PLANES_FROM_PLANE(BlendPlanes, BlendPlane)
KV_PLANES_FROM_PLANE(BlendPlanes_MMX, BlendPlane_MMX)
KV_PLANES_FROM_PLANE(BlendPlanes_SSE, BlendPlane_SSE)
KV_PLANES_FROM_PLANE(BlendPlanes_SSE2, BlendPlane_SSE2)
KV_PLANES_FROM_PLANE(InterpolateFieldPlanes, InterpolateFieldPlane)
KV_PLANES_FROM_PLANE(InterpolateFieldPlanes_SSE2, InterpolateFieldPlane_SSE2)
