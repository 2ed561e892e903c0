// Mixed rows on vectors: the vector at byte x of a mixed row, in the average of an
// instruction-set policy, and the prefetch hints for its rows.
#pragma once

#include "simd/simd_ns.h"
#include "colorconv/simd_vec.h"

namespace kvcc {
inline namespace KV_SIMD_NS {

// The vector at byte x of a mixed row of kind K (Isa's average for the means and the blend), a
// full vector or its low half.
// (No lambdas in these templates: the compiler does not carry a file's target instruction set
// into them.)
template <class V, bool Half>
inline typename V::T LoadOf(const BYTE* p) {
    if constexpr (Half)
        return V::LoadHalf(p);
    else
        return V::Load(p);
}

template <class Isa, MixKind K, bool Half = false>
inline typename Isa::V::T MixVecOf(const RowMix& m, ptrdiff_t x) {
    using V = typename Isa::V;
    if constexpr (K == MixKind::Copy) {
        return LoadOf<V, Half>(m.c + x);
    } else {
        const typename V::T outer = Isa::Avg(LoadOf<V, Half>(m.a + x), LoadOf<V, Half>(m.b + x));
        if constexpr (K == MixKind::Avg)
            return outer;
        else
            return Isa::Avg(outer, LoadOf<V, Half>(m.c + x));
    }
}

// ... of any kind.
template <class Isa, bool Half = false>
inline typename Isa::V::T MixVec(const RowMix& m, ptrdiff_t x) {
    switch (m.kind) {
    case MixKind::Copy: return MixVecOf<Isa, MixKind::Copy, Half>(m, x);
    case MixKind::Avg: return MixVecOf<Isa, MixKind::Avg, Half>(m, x);
    default: return MixVecOf<Isa, MixKind::Blend, Half>(m, x);
    }
}

// Prefetch hints for the rows a mixed row reads, ahead bytes past x.
template <class Isa>
inline void PrefetchMix(const RowMix& m, ptrdiff_t x, ptrdiff_t ahead) {
    if constexpr (Isa::kPrefetch) {
        for (const BYTE* p : {m.a, m.c, m.b})
            if (p) Isa::V::Prefetch(p + x, ahead);
    }
}

}  // namespace KV_SIMD_NS
}  // namespace kvcc
