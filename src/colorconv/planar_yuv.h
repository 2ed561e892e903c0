// Buffer geometry of the single-buffer 4:2:0 frames and of the NV12 output, shared by the
// planar family's variants.
#pragma once

#include "colorconv/colorconv_internal.h"

namespace kvcc {

struct SingleBufferPlanes {
    ptrdiff_t firstOffset;   // second plane (V for YV12, U for I420)
    ptrdiff_t secondOffset;  // third plane
    LONG chromaStride;
};
SingleBufferPlanes SplitSingleBuffer(ptrdiff_t rows, LONG lumaStride);
// First row of the interleaved chroma plane of an NV12 output: rows rounded up to 16.
ptrdiff_t Nv12ChromaRow(ptrdiff_t rows);
// Three planes into a YV12 or I420 buffer: lumaOp on the luma plane, chromaOp on each chroma plane
// (width / 2 bytes, height / 2 rows with the sign kept).
void PlanarToSingleBuffer(PlaneOpFn lumaOp, PlaneOpFn chromaOp, BYTE* dst, LONG dstStride, const BYTE* srcY,
                          const BYTE* srcFirst, const BYTE* srcSecond, LONG srcYStride, LONG srcUVStride, LONG width,
                          LONG height);

// One row of an NV12 output's chroma plane: pairs U, V pairs from mixed U and V rows.
using Nv12RowFn = void (*)(BYTE* uv, const RowMix& u, const RowMix& v, ptrdiff_t pairs);
void Nv12RowPortable(BYTE* uv, const RowMix& u, const RowMix& v, ptrdiff_t pairs);

// Three planes into an NV12 buffer: lumaOp on the luma plane, then each chroma row by rowOp, its
// U and V rows as they are or (blend) by the plane blend rule.
void PlanarToNv12Frame(PlaneOpFn lumaOp, Nv12RowFn rowOp, bool blend, BYTE* dst, LONG dstStride, const BYTE* srcY,
                       const BYTE* srcU, const BYTE* srcV, LONG srcYStride, LONG srcUVStride, LONG width, LONG height);

// The bottom field of a plane through a field interpolation that keeps the first row: Op on
// the rows from the second one on (in the order the height asks for), then the last output
// row, which has no bottom-field row of its own below, repeats the one above. A plane of one
// row has no second row: that row is copied.
template <void (*Op)(BYTE*, LONG, const BYTE*, LONG, LONG, LONG)>
void BottomFieldPlane(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG widthBytes, LONG height) {
    const ptrdiff_t n = AbsRows(height), w = Cols(widthBytes);
    if (n == 0 || w == 0) return;
    if (n == 1) {
        std::memcpy(dst, src, w);
        return;
    }
    const LONG rest = static_cast<LONG>(n - 1);
    if (height > 0)
        Op(dst, dstStride, src + srcStride, srcStride, widthBytes, rest);
    else  // bottom-up: the rows from the last but one upwards
        Op(dst, dstStride, src, srcStride, widthBytes, -rest);
    std::memcpy(dst + (n - 1) * dstStride, dst + (n - 2) * dstStride, w);
}

// The rows of the chroma plane of an NV12 output, made from the chroma planes (read bottom-up
// for a negative height, as the plane copy reads the luma plane): fn(uvRow, u, v) gets each
// row's U and V rows, as they are or (blend) by the plane blend rule.
template <class Fn>
inline void ForEachNv12ChromaRow(BYTE* dst, LONG dstStride, const BYTE* srcU, const BYTE* srcV, LONG srcUVStride,
                                 LONG height, bool blend, Fn fn) {
    const auto u = Oriented(srcU, srcUVStride, height / 2);
    const auto v = Oriented(srcV, srcUVStride, height / 2);
    if (u.rows == 0) return;  // the padded chroma row may lie past a one-row buffer
    BYTE* uv = dst + Nv12ChromaRow(AbsRows(height)) * static_cast<ptrdiff_t>(dstStride);
    const auto uRows = [&](ptrdiff_t j) { return u.At(j); };
    const auto vRows = [&](ptrdiff_t j) { return v.At(j); };
    for (ptrdiff_t j = 0; j < u.rows; ++j) {
        if (blend)
            fn(uv + j * dstStride, BlendedRow(uRows, j, u.rows), BlendedRow(vRows, j, v.rows));
        else
            fn(uv + j * dstStride, RowMix::Copy(u.At(j)), RowMix::Copy(v.At(j)));
    }
}

// Pairs [k0, k1) of mixed U and V rows interleaved into an NV12 chroma row.
inline void MixedRowsToNv12(BYTE* uv, const RowMix& u, const RowMix& v, ptrdiff_t k0, ptrdiff_t k1) {
    ForChunks(k0, k1, [&](ptrdiff_t a, ptrdiff_t b) {
        BYTE tu[kChunkPairs], tv[kChunkPairs];
        const BYTE* cu = u.Bytes(tu, a, b);
        const BYTE* cv = v.Bytes(tv, a, b);
        for (ptrdiff_t k = 0; k < b - a; ++k) {
            uv[2 * (a + k)] = cu[k];
            uv[2 * (a + k) + 1] = cv[k];
        }
    });
}

}  // namespace kvcc

// Three planes into a YV12 buffer (V plane first) or an I420 buffer (U plane first).
#define KV_PLANAR_TO_YV12(name, lumaOp, chromaOp)                                              \
    void name(BYTE* dst, LONG dstStride, const BYTE* srcY, const BYTE* srcU, const BYTE* srcV, \
              LONG srcYStride, LONG srcUVStride, LONG width, LONG height) {                    \
        kvcc::PlanarToSingleBuffer(lumaOp, chromaOp, dst, dstStride, srcY, srcV, srcU, srcYStride, srcUVStride, \
                                   width, height);                                             \
    }
#define KV_PLANAR_TO_I420(name, lumaOp, chromaOp)                                              \
    void name(BYTE* dst, LONG dstStride, const BYTE* srcY, const BYTE* srcU, const BYTE* srcV, \
              LONG srcYStride, LONG srcUVStride, LONG width, LONG height) {                    \
        kvcc::PlanarToSingleBuffer(lumaOp, chromaOp, dst, dstStride, srcY, srcU, srcV, srcYStride, srcUVStride, \
                                   width, height);                                             \
    }
