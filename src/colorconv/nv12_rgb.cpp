// Portable NV12 to 24-bit B,G,R by the 13-bit tables, for one frame and for a buffer that holds
// the two fields of an interlaced frame as separate NV12 pictures, woven back into one frame.
// The destination is written bottom-up for a negative height; the source is read top-down.
#include "colorconv/nv12_rgb.h"

using namespace kvcc;

namespace kvcc {

Nv12FieldLayout Nv12FieldRows(ptrdiff_t rows) {
    // Each field's luma is given half the frame height rounded up to 32 rows; field 0's chroma
    // half of that field height rounded up to 32 again.
    const ptrdiff_t all = (rows + 31) & ~static_cast<ptrdiff_t>(31);
    const ptrdiff_t field = all / 2;
    const ptrdiff_t fieldChroma = ((field + 31) & ~static_cast<ptrdiff_t>(31)) / 2;
    return {{0, field}, {all, all + fieldChroma}};
}

}  // namespace kvcc

namespace {

void Nv12ToRgb24(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height, bool fields) {
    const ptrdiff_t pairs = Cols(width) / 2;
    const LumaKey none(0);
    ForEachNv12FrameRowPair(dst, dstStride, src, srcStride, height, fields,
                            [&](const BYTE* y0, const BYTE* y1, const BYTE* uv, BYTE* d0, BYTE* d1) {
                                RowPairToRgb<RgbFmt::RGB24, Alpha::Zero, 2>(y0, y1, uv, uv + 1, d0, d1, 0, pairs, none);
                            });
}

}  // namespace

void NV12ToRGB24(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) {
    Nv12ToRgb24(dst, dstStride, src, srcStride, width, height, false);
}

void NV12FieldsToRGB24(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) {
    Nv12ToRgb24(dst, dstStride, src, srcStride, width, height, true);
}
