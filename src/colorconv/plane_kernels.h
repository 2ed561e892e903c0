// The [1 2 1] plane blend on vectors, for every instruction set: the first and the last row
// copied, every other row's whole vectors in the instruction set's average, the bytes after
// them by the exact formula (or, where the average is exact, by one more vector over the row's
// last bytes, overlapping the one before).
#pragma once

#include "colorconv/simd_mix.h"

namespace kvcc {
inline namespace KV_SIMD_NS {

// Middle rows r and r + 1 at byte x, from the rows above, r, r + 1 and below.
template <class Isa>
inline void BlendTwoRowsAt(BYTE* d0, BYTE* d1, const BYTE* above, const BYTE* row0, const BYTE* row1,
                           const BYTE* below, ptrdiff_t x) {
    using V = typename Isa::V;
    PrefetchMix<Isa>(RowMix::Blend(above, row0, row1), x, V::kBytes);
    Prefetch<Isa>(below + x, V::kBytes);
    const typename V::T a = V::Load(above + x), b = V::Load(row0 + x), c = V::Load(row1 + x), e = V::Load(below + x);
    V::Store(d0 + x, Isa::Avg(Isa::Avg(a, c), b));
    V::Store(d1 + x, Isa::Avg(Isa::Avg(b, e), c));
}

// One middle row at byte x.
template <class Isa>
inline void BlendRowAt(BYTE* d, const RowMix& m, ptrdiff_t x) {
    PrefetchMix<Isa>(m, x, Isa::V::kBytes);
    Isa::V::Store(d + x, MixVecOf<Isa, MixKind::Blend>(m, x));
}

// Two middle rows (r and r + 1) and one: a vector step of any instruction set at byte x, and
// the exact bytes from x to the end.
struct BlendTwo {
    BYTE *d0, *d1;
    const BYTE *above, *row0, *row1, *below;
    template <class I>
    void Step(ptrdiff_t x) const {
        BlendTwoRowsAt<I>(d0, d1, above, row0, row1, below, x);
    }
    void Bytes(ptrdiff_t x, ptrdiff_t n) const {
        BlendRowBytes(d0, above, row0, row1, x, n);
        BlendRowBytes(d1, row0, row1, below, x, n);
    }
};
struct BlendOne {
    BYTE* d;
    RowMix m;
    template <class I>
    void Step(ptrdiff_t x) const {
        BlendRowAt<I>(d, m, x);
    }
    void Bytes(ptrdiff_t x, ptrdiff_t n) const { BlendRowBytes(d, m.a, m.c, m.b, x, n); }
};

// The columns of middle rows: steps of Isa, then of Narrow (a narrower set) where they fit, then
// the bytes that are left.
template <class Isa, class Narrow, class Rows>
inline void BlendColumns(ptrdiff_t n, const Rows& rows) {
    constexpr ptrdiff_t kWide = Isa::V::kBytes, kNarrow = Narrow::V::kBytes;
    ptrdiff_t x = 0;
    for (; x + kWide <= n; x += kWide) rows.template Step<Isa>(x);
    for (; x + kNarrow <= n; x += kNarrow) rows.template Step<Narrow>(x);
    if (x == n) return;
    if (Narrow::kExact && n >= kNarrow)
        rows.template Step<Narrow>(n - kNarrow);
    else
        rows.Bytes(x, n);
}

// Narrow: a narrower instruction set for the vector steps after the last one of Isa.
template <class Isa, class Narrow = Isa>
void BlendPlaneK(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG widthBytes, LONG height) {
    const auto s = Oriented(src, srcStride, height);
    const ptrdiff_t n = Cols(widthBytes);
    if (s.rows == 0 || n == 0) return;
    std::memcpy(dst, s.At(0), n);
    // Middle rows two at a time: the four source rows they read are loaded once for both.
    ptrdiff_t r = 1;
    for (; r + 2 < s.rows; r += 2)
        BlendColumns<Isa, Narrow>(n, BlendTwo{dst + r * dstStride, dst + (r + 1) * dstStride, s.At(r - 1), s.At(r),
                                              s.At(r + 1), s.At(r + 2)});
    if (r + 1 < s.rows)
        BlendColumns<Isa, Narrow>(n, BlendOne{dst + r * dstStride, RowMix::Blend(s.At(r - 1), s.At(r), s.At(r + 1))});
    if (s.rows > 1) std::memcpy(dst + (s.rows - 1) * dstStride, s.At(s.rows - 1), n);
    Isa::V::End();
}

}  // namespace KV_SIMD_NS
}  // namespace kvcc
