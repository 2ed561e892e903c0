// NV12 to 24-bit B,G,R: the layout of the field-separated buffer and the walk over the row pairs
// of one NV12 picture, shared by the portable and MMX members.
#pragma once

#include "colorconv/colorconv_internal.h"

namespace kvcc {

// First rows (in source strides) of the luma and chroma planes of fields 0 and 1.
struct Nv12FieldLayout {
    ptrdiff_t luma[2];
    ptrdiff_t chroma[2];
};
Nv12FieldLayout Nv12FieldRows(ptrdiff_t rows);

// Row pair k of an NV12 picture (luma rows 2k and 2k + 1, chroma row k) goes to destination rows
// first + 2k * step and first + (2k + 1) * step of the oriented destination d.
// fn(y0, y1, uv, d0, d1) converts one row pair.
template <class Fn>
inline void ForEachNv12RowPair(const Walk<BYTE>& d, ptrdiff_t first, ptrdiff_t step, const BYTE* luma,
                               const BYTE* chroma, LONG srcStride, ptrdiff_t rowPairs, Fn fn) {
    for (ptrdiff_t k = 0; k < rowPairs; ++k) {
        const BYTE* y0 = luma + 2 * k * static_cast<ptrdiff_t>(srcStride);
        fn(y0, y0 + srcStride, chroma + k * static_cast<ptrdiff_t>(srcStride), d.At(first + 2 * k * step),
           d.At(first + (2 * k + 1) * step));
    }
}

// The whole frame (fields = false) or both fields woven (fields = true).
template <class Fn>
inline void ForEachNv12FrameRowPair(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG height,
                                    bool fields, Fn fn) {
    const auto d = Oriented(dst, dstStride, height);
    // No row pair: the planes' addresses may lie past the buffer, so they are not formed.
    if (d.rows / (fields ? 4 : 2) == 0) return;
    if (!fields) {
        ForEachNv12RowPair(d, 0, 1, src, src + d.rows * static_cast<ptrdiff_t>(srcStride), srcStride, d.rows / 2, fn);
        return;
    }
    // Field row r of field f is frame row 2r + f; a height that is not a multiple of 4 leaves
    // its last rows unwritten.
    const Nv12FieldLayout l = Nv12FieldRows(d.rows);
    for (int f = 0; f < 2; ++f)
        ForEachNv12RowPair(d, f, 2, src + l.luma[f] * srcStride, src + l.chroma[f] * srcStride, srcStride,
                           d.rows / 4, fn);
}

}  // namespace kvcc
