// Portable blend-deinterlacing conversions from YUY2 and UYVY sources: every row but the
// first and the last is the [1 2 1] blend of its source row with the rows above and below,
// made on the fly, then converted as the plain conversion would.
//
// Heights below a cell's minimum (four rows to planes, two otherwise) convert the rows that
// exist: with one row pair both rows are first and last and are copied, and a single row is
// converted as it is.
#include "colorconv/colorconv_internal.h"

using namespace kvcc;

namespace {

template <class L>
void PackedToPlanarBlend(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                         LONG srcStride, LONG width, LONG height) {
    const auto s = Oriented(src, srcStride, height);
    const auto rows = [&](ptrdiff_t r) { return s.At(r); };
    const ptrdiff_t n = s.rows & ~static_cast<ptrdiff_t>(1);  // an odd last row is not read
    const ptrdiff_t pairs = Cols(width) / 2;
    for (ptrdiff_t j = 0; j < n / 2; ++j) {
        BYTE* y0 = dstY + 2 * j * dstYStride;
        MixedRowPairToPlanar<L>(BlendedRow(rows, 2 * j, n), BlendedRow(rows, 2 * j + 1, n), y0, y0 + dstYStride,
                                dstU + j * dstUVStride, dstV + j * dstUVStride, 0, pairs);
    }
}

template <int P0, int P1, int P2, int P3>
void ReorderBlend(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) {
    const auto s = Oriented(src, srcStride, height);
    const auto rows = [&](ptrdiff_t r) { return s.At(r); };
    const ptrdiff_t pairs = Cols(width) / 2;
    for (ptrdiff_t r = 0; r < s.rows; ++r)
        MixedRowReorder<P0, P1, P2, P3>(BlendedRow(rows, r, s.rows), dst + r * dstStride, 0, pairs);
}

template <class L, RgbFmt F>
void PackedToRgbBlend(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) {
    const auto s = Oriented(src, srcStride, height);
    const auto rows = [&](ptrdiff_t r) { return s.At(r); };
    const ptrdiff_t pairs = Cols(width) / 2;
    for (ptrdiff_t r = 0; r < s.rows; ++r)
        MixedRowToRgb<L, F>(BlendedRow(rows, r, s.rows), dst + r * dstStride, 0, pairs);
}

}  // namespace

KV_FORWARD_TO_PLANAR(YUY2ToPlanarBlend, PackedToPlanarBlend<LayoutYUY2>)
KV_FORWARD_TO_PLANAR(UYVYToPlanarBlend, PackedToPlanarBlend<LayoutUYVY>)

// The same-order cells are the plane blend over two bytes per pixel (a lone last pixel
// included).
void YUY2ToYUY2Blend(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) {
    BlendPlane(dst, dstStride, src, srcStride, width > 0 ? 2 * width : 0, height);
}
KV_FORWARD_PACKED(UYVYToUYVYBlend, YUY2ToYUY2Blend)

#define KV_REORDER_BLEND(name, ...) KV_FORWARD_PACKED(name, ReorderBlend<__VA_ARGS__>)
KV_REORDER_BLEND(YUY2ToYVYUBlend, 0, 3, 2, 1)
KV_REORDER_BLEND(YUY2ToUYVYBlend, 1, 0, 3, 2)
KV_REORDER_BLEND(YUY2ToVYUYBlend, 3, 0, 1, 2)
KV_REORDER_BLEND(UYVYToYVYUBlend, 1, 2, 3, 0)
KV_REORDER_BLEND(UYVYToVYUYBlend, 2, 1, 0, 3)
// Swapping the bytes of every 16-bit lane turns UYVY into YUY2 as it turns YUY2 into UYVY.
KV_FORWARD_PACKED(UYVYToYUY2Blend, YUY2ToUYVYBlend)

#define KV_PACKED_TO_RGB_BLEND(S, D) KV_FORWARD_PACKED(S##To##D##Blend, PackedToRgbBlend<Layout##S, RgbFmt::D>)
KV_PACKED_TO_RGB_BLEND(YUY2, RGB32)
KV_PACKED_TO_RGB_BLEND(YUY2, RGB24)
KV_PACKED_TO_RGB_BLEND(YUY2, RGB565)
KV_PACKED_TO_RGB_BLEND(YUY2, RGB555)
KV_PACKED_TO_RGB_BLEND(UYVY, RGB32)
KV_PACKED_TO_RGB_BLEND(UYVY, RGB24)
KV_PACKED_TO_RGB_BLEND(UYVY, RGB565)
KV_PACKED_TO_RGB_BLEND(UYVY, RGB555)
