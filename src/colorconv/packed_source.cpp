// Portable conversions from packed 4:2:2 sources (YUY2, YVYU, UYVY, VYUY rows).
#include "colorconv/colorconv_internal.h"

using namespace kvcc;

namespace {

// Rows are taken two at a time: source rows 2j and 2j + 1 fill luma rows 2j and 2j + 1 and share
// chroma row j, one U and one V byte per pixel pair. L tells the row code where the luma and
// chroma bytes sit.
template <class L>
void PackedToPlanar(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                    LONG srcStride, LONG width, LONG height) {
    // Only the source goes through the oriented view; destination rows are addressed directly from
    // the plane pointers and their strides.
    const auto s = Oriented(src, srcStride, height);
    const ptrdiff_t pairs = Cols(width) / 2;
    // The division drops an odd last row: with 5 rows, j takes 0 and 1, and row 4 is neither read
    // nor written.
    for (ptrdiff_t j = 0; j < s.rows / 2; ++j) {
        // j is a ptrdiff_t, so the row offset is computed at pointer width and not in the 32 bits
        // of LONG.
        BYTE* y0 = dstY + 2 * j * dstYStride;
        PackedRowPairToPlanar<L>(s.At(2 * j), s.At(2 * j + 1), y0, y0 + dstYStride, dstU + j * dstUVStride,
                                 dstV + j * dstUVStride, 0, pairs);
    }
}

// Output byte i of each 4-byte pixel pair is source byte Pi. With 1, 0, 3, 2 the bytes Y0 U Y1 V
// become U Y0 V Y1.
template <int P0, int P1, int P2, int P3>
void Reorder(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) {
    const auto s = Oriented(src, srcStride, height);
    // Whole pairs only, since a permutation moves all four bytes together: a width of 5 gives 2
    // pairs, 8 bytes per row, and leaves the fifth pixel unwritten.
    const ptrdiff_t pairs = Cols(width) / 2;
    for (ptrdiff_t r = 0; r < s.rows; ++r) ReorderRow<P0, P1, P2, P3>(s.At(r), dst + r * dstStride, 0, pairs);
}

// Each row carries its own chroma, so rows convert singly and an odd last row is included, unlike
// the conversion to planes.
template <class L, RgbFmt F>
void PackedToRgb(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) {
    const auto s = Oriented(src, srcStride, height);
    const ptrdiff_t pairs = Cols(width) / 2;
    for (ptrdiff_t r = 0; r < s.rows; ++r) PackedRowToRgb<L, F>(s.At(r), dst + r * dstStride, 0, pairs);
}

}  // namespace

// YVYUToPlanar relies on the argument order here: the chroma at byte 1 goes to dstU and that at
// byte 3 to dstV.
void YUY2ToPlanar(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                  LONG srcStride, LONG width, LONG height) {
    PackedToPlanar<LayoutYUY2>(dstY, dstU, dstV, dstYStride, dstUVStride, src, srcStride, width, height);
}
void UYVYToPlanar(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                  LONG srcStride, LONG width, LONG height) {
    PackedToPlanar<LayoutUYVY>(dstY, dstU, dstV, dstYStride, dstUVStride, src, srcStride, width, height);
}
// YVYU and VYUY are YUY2 and UYVY with U and V exchanged.
void YVYUToPlanar(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                  LONG srcStride, LONG width, LONG height) {
    // Byte 1 of a YVYU pair is V, so dstV goes in the U position. One stride serves both chroma
    // planes, so nothing else changes.
    YUY2ToPlanar(dstY, dstV, dstU, dstYStride, dstUVStride, src, srcStride, width, height);
}
void VYUYToPlanar(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                  LONG srcStride, LONG width, LONG height) {
    UYVYToPlanar(dstY, dstV, dstU, dstYStride, dstUVStride, src, srcStride, width, height);
}

#define KV_REORDER(name, p0, p1, p2, p3)                                                       \
    void name(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) { \
        Reorder<p0, p1, p2, p3>(dst, dstStride, src, srcStride, width, height);                \
    }
// Y0 U Y1 V becomes Y0 V Y1 U: luma stays and the chroma bytes trade places, so applying it twice
// restores the row.
KV_REORDER(YUY2ToYVYU, 0, 3, 2, 1)
KV_REORDER(YUY2ToUYVY, 1, 0, 3, 2)
KV_REORDER(YUY2ToVYUY, 3, 0, 1, 2)
KV_REORDER(UYVYToYVYU, 1, 2, 3, 0)
KV_REORDER(UYVYToVYUY, 2, 1, 0, 3)
KV_REORDER(YVYUToUYVY, 3, 0, 1, 2)

// Same-order copies: two bytes per pixel.
#define KV_PACKED_COPY(name)                                                                   \
    void name(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) { \
        CopyPlane(dst, dstStride, src, srcStride, width > 0 ? 2 * width : 0, height);          \
    }
KV_PACKED_COPY(YUY2ToYUY2)
KV_PACKED_COPY(YVYUToYVYU)
KV_PACKED_COPY(UYVYToUYVY)
KV_PACKED_COPY(VYUYToVYUY)

// A permutation that is its own inverse, or another row's permutation.
KV_FORWARD_PACKED(UYVYToYUY2, YUY2ToUYVY)
KV_FORWARD_PACKED(YVYUToYUY2, YUY2ToYVYU)
KV_FORWARD_PACKED(YVYUToVYUY, YUY2ToUYVY)
KV_FORWARD_PACKED(VYUYToYUY2, UYVYToYVYU)
KV_FORWARD_PACKED(VYUYToYVYU, YUY2ToUYVY)
KV_FORWARD_PACKED(VYUYToUYVY, UYVYToVYUY)

#define KV_PACKED_TO_RGB(S, D)                                                                 \
    void S##To##D(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) { \
        PackedToRgb<Layout##S, RgbFmt::D>(dst, dstStride, src, srcStride, width, height);      \
    }
#define KV_PACKED_TO_RGB_ALL(S)                                                                \
    KV_PACKED_TO_RGB(S, RGB32) KV_PACKED_TO_RGB(S, RGB24) KV_PACKED_TO_RGB(S, RGB565) KV_PACKED_TO_RGB(S, RGB555)
KV_PACKED_TO_RGB_ALL(YUY2)
KV_PACKED_TO_RGB_ALL(YVYU)
KV_PACKED_TO_RGB_ALL(UYVY)
KV_PACKED_TO_RGB_ALL(VYUY)
