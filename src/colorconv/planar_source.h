// Conversions from three 4:2:0 planes to packed and RGB frames: which source rows every output
// row pair is made from, for the plain, blending and field-interpolating conversions. The
// portable members and the SIMD kernels walk the frame through the same plans, so that they
// differ only in how they convert the pixels of a row pair.
#pragma once

#include <utility>

#include "colorconv/colorconv_internal.h"

namespace kvcc {

struct PlanarSource {
    const BYTE* y;
    const BYTE* u;
    const BYTE* v;
    LONG yStride, uvStride;
    const BYTE* Y(ptrdiff_t r) const { return y + r * yStride; }
    const BYTE* U(ptrdiff_t j) const { return u + j * uvStride; }
    const BYTE* V(ptrdiff_t j) const { return v + j * uvStride; }
};

// The rows of one output row pair (or of a lone last row, which uses y0 only). The vector
// steps of a SIMD kernel take their chroma from vecU and vecV, the per-pair code from u and v;
// they differ only at the edges of the blend to RGB.
struct PairPlan {
    RowMix y0, y1, u, v, vecU, vecV;
};

// The plan of row pair k of a frame of pairs row pairs.
using PlanFn = PairPlan (*)(const PlanarSource&, ptrdiff_t k, ptrdiff_t pairs);

inline PairPlan PlainPlan(const PlanarSource& p, ptrdiff_t k) {
    const RowMix u = RowMix::Copy(p.U(k)), v = RowMix::Copy(p.V(k));
    return {RowMix::Copy(p.Y(2 * k)), RowMix::Copy(p.Y(2 * k + 1)), u, v, u, v};
}
inline PairPlan PlainPlanOf(const PlanarSource& p, ptrdiff_t k, ptrdiff_t) { return PlainPlan(p, k); }

// Luma of the blend: the first 2K rows, the first and the last as they are.
inline RowMix BlendedLuma(const PlanarSource& p, ptrdiff_t r, ptrdiff_t pairs) {
    return BlendedRow([&](ptrdiff_t i) { return p.Y(i); }, r, 2 * pairs);
}

// Chroma of row pair k of K in the blend to packed YUV (and in the vector steps of the blend to
// RGB): the edge pairs average their chroma row with its neighbour, the others blend. A frame of
// one row pair has one chroma row, taken as it is.
template <class Rows>
inline RowMix EdgeMeanChroma(const Rows& c, ptrdiff_t k, ptrdiff_t pairs) {
    if (pairs == 1) return RowMix::Copy(c(0));
    if (k == 0) return RowMix::Mean(c(0), c(1));
    if (k == pairs - 1) return RowMix::Mean(c(pairs - 2), c(pairs - 1));
    return RowMix::Blend(c(k - 1), c(k), c(k + 1));
}

inline PairPlan PackedBlendPlan(const PlanarSource& p, ptrdiff_t k, ptrdiff_t pairs) {
    const RowMix u = EdgeMeanChroma([&](ptrdiff_t j) { return p.U(j); }, k, pairs);
    const RowMix v = EdgeMeanChroma([&](ptrdiff_t j) { return p.V(j); }, k, pairs);
    return {BlendedLuma(p, 2 * k, pairs), BlendedLuma(p, 2 * k + 1, pairs), u, v, u, v};
}

// The blend to RGB: the per-pair code takes the edge pairs' own chroma rows (the plane blend
// rule), the vector steps the edge means.
inline PairPlan RgbBlendPlan(const PlanarSource& p, ptrdiff_t k, ptrdiff_t pairs) {
    const PairPlan edgeMean = PackedBlendPlan(p, k, pairs);
    const auto uRows = [&](ptrdiff_t j) { return p.U(j); };
    const auto vRows = [&](ptrdiff_t j) { return p.V(j); };
    return {edgeMean.y0, edgeMean.y1, BlendedRow(uRows, k, pairs), BlendedRow(vRows, k, pairs), edgeMean.u,
            edgeMean.v};
}

// Calls fn(k, d0, d1) for the K = |height| / 2 row pairs of a destination written bottom-up for
// a negative height.
template <class Fn>
inline void ForEachDstRowPair(BYTE* dst, LONG dstStride, LONG height, Fn fn) {
    const auto d = Oriented(dst, dstStride, height);
    for (ptrdiff_t k = 0; k < d.rows / 2; ++k) fn(k, d.At(2 * k), d.At(2 * k + 1));
}

// The field interpolation to packed YUV: the rows of field s (0 top, 1 bottom) are kept, the
// rows between them are means of their neighbours, and each even chroma row serves two row
// pairs. fn(plan, d0, d1) gets every row pair, and a lone last row with d1 null.
//
// An odd height of the bottom field has no source row for its last output row, and some
// heights point the last rows at a chroma row past the plane: both repeat the last row that
// exists.
template <class Fn>
inline void ForEachFieldRowPair(BYTE* dst, LONG dstStride, const PlanarSource& p, LONG height, int s, Fn fn) {
    const auto d = Oriented(dst, dstStride, height);
    const ptrdiff_t n = d.rows, K = n / 2;
    if (K == 0) return;
    const auto chromaOf = [&](ptrdiff_t j) {
        const ptrdiff_t c = j < K ? j : K - 1;
        return std::pair{RowMix::Copy(p.U(c)), RowMix::Copy(p.V(c))};
    };
    const auto evenChroma = [](ptrdiff_t pair) { return 2 * (pair / 2); };
    for (ptrdiff_t q = 0; q + 1 < K; ++q) {
        const auto [u, v] = chromaOf(evenChroma(q));
        const RowMix kept = RowMix::Copy(p.Y(s + 2 * q));
        fn(PairPlan{kept, RowMix::Mean(p.Y(s + 2 * q), p.Y(s + 2 * q + 2)), u, v, u, v}, d.At(2 * q),
           d.At(2 * q + 1));
    }
    const RowMix last = RowMix::Copy(p.Y(s + 2 * K - 2));
    const ptrdiff_t lastChroma = n & 1 ? evenChroma(K - 1) : evenChroma(K - 2) + 1;
    const auto [u, v] = chromaOf(lastChroma);
    fn(PairPlan{last, last, u, v, u, v}, d.At(2 * K - 2), d.At(2 * K - 1));
    if (n & 1) {
        const auto [lu, lv] = chromaOf(evenChroma(K - 1) + 1);
        const RowMix lone = s + 2 * K <= n - 1 ? RowMix::Copy(p.Y(s + 2 * K)) : last;
        fn(PairPlan{lone, lone, lu, lv, lu, lv}, d.At(2 * K), nullptr);
    }
}

}  // namespace kvcc
