// Kernels of the conversions from three 4:2:0 planes to packed YUV and to RGB on 8- or 16-byte
// vectors, plain, blending and field-interpolating alike: each row pair comes with its plan
// (planar_source.h); whole vector steps from the row's start take the plan's vector-step
// mixes in the instruction set's average, the pairs that are left the exact per-pair code.
#pragma once

#include <type_traits>

#include "colorconv/planar_source.h"
#include "colorconv/simd_mix.h"
#include "colorconv/simd_rgb.h"

namespace kvcc {
inline namespace KV_SIMD_NS {

// A row pair (or a lone row, d1 null) to packed YUV: V::kBytes pairs per step, each chroma
// vector interleaved once for both rows.
template <class Isa, class L>
inline void PlanarRowPairToPackedK(const PairPlan& r, BYTE* d0, BYTE* d1, ptrdiff_t pairs) {
    using V = typename Isa::V;
    using T = typename V::T;
    constexpr bool lumaFirst = L::y0 == 0, uFirst = L::u < L::v;
    constexpr ptrdiff_t kStep = V::kBytes;  // pairs per step
    const ptrdiff_t steps = pairs / kStep;
    for (ptrdiff_t b = 0; b < steps; ++b) {
        const ptrdiff_t x = kStep * b;
        PrefetchMix<Isa>(r.vecU, x, kStep);
        PrefetchMix<Isa>(r.vecV, x, kStep);
        const T cu = MixVec<Isa>(r.vecU, x), cv = MixVec<Isa>(r.vecV, x);
        const T c1 = uFirst ? cu : cv, c2 = uFirst ? cv : cu;
        const T cLo = V::UnpackLo8(c1, c2), cHi = V::UnpackHi8(c1, c2);
        for (int i = 0; i < (d1 ? 2 : 1); ++i) {
            const RowMix& y = i ? r.y1 : r.y0;
            BYTE* o = (i ? d1 : d0) + 4 * x;
            PrefetchMix<Isa>(y, 2 * x, 2 * kStep);
            const T ya = MixVec<Isa>(y, 2 * x), yb = MixVec<Isa>(y, 2 * x + V::kBytes);
            if constexpr (lumaFirst) {
                V::Store(o, V::UnpackLo8(ya, cLo));
                V::Store(o + V::kBytes, V::UnpackHi8(ya, cLo));
                V::Store(o + 2 * V::kBytes, V::UnpackLo8(yb, cHi));
                V::Store(o + 3 * V::kBytes, V::UnpackHi8(yb, cHi));
            } else {
                V::Store(o, V::UnpackLo8(cLo, ya));
                V::Store(o + V::kBytes, V::UnpackHi8(cLo, ya));
                V::Store(o + 2 * V::kBytes, V::UnpackLo8(cHi, yb));
                V::Store(o + 3 * V::kBytes, V::UnpackHi8(cHi, yb));
            }
        }
    }
    MixedRowPairToPacked<L>(r.y0, d1 ? &r.y1 : nullptr, r.u, r.v, d0, d1, steps * kStep, pairs);
}


template <class Isa, class L, PlanFn Plan>
void PlanarToPackedK(BYTE* dst, LONG dstStride, const BYTE* srcY, const BYTE* srcU, const BYTE* srcV,
                     LONG srcYStride, LONG srcUVStride, LONG width, LONG height) {
    const PlanarSource p{srcY, srcU, srcV, srcYStride, srcUVStride};
    const ptrdiff_t pairs = Cols(width) / 2, rowPairs = AbsRows(height) / 2;
    ForEachDstRowPair(dst, dstStride, height, [&](ptrdiff_t k, BYTE* d0, BYTE* d1) {
        PlanarRowPairToPackedK<Isa, L>(Plan(p, k, rowPairs), d0, d1, pairs);
    });
    Isa::V::End();
}

template <class Isa, int Field>
void PlanarToYUY2FieldK(BYTE* dst, LONG dstStride, const BYTE* srcY, const BYTE* srcU, const BYTE* srcV,
                        LONG srcYStride, LONG srcUVStride, LONG width, LONG height) {
    const PlanarSource p{srcY, srcU, srcV, srcYStride, srcUVStride};
    const ptrdiff_t pairs = Cols(width) / 2;
    ForEachFieldRowPair(dst, dstStride, p, height, Field, [&](const PairPlan& r, BYTE* d0, BYTE* d1) {
        PlanarRowPairToPackedK<Isa, LayoutYUY2>(r, d0, d1, pairs);
    });
    Isa::V::End();
}

// The fourth bytes of RGB32 for the luma bytes of a step.
template <class V, Alpha A>
inline typename V::T AlphaBytes(typename V::T y8, const LumaKey& key) {
    if constexpr (A == Alpha::Luma) {
        return y8;
    } else if constexpr (A == Alpha::Key) {
        if (key.all) return V::Set8(-1);
        // Unsigned y > threshold as a signed comparison of both moved by 128.
        const typename V::T bias = V::Set8(static_cast<char>(0x80));
        return V::CmpGt8(V::Xor(y8, bias), V::Set8(static_cast<char>(key.threshold ^ 0x80)));
    } else {
        return V::Zero();
    }
}

// The vector steps of Isa over pairs [k0, pairs) of a row pair to RGB, while whole steps fit:
// V::kBytes pixels of both rows per step, the chroma terms computed once for the two rows.
// Returns the pair after the last step.
template <class Isa, RgbFmt F, Alpha A>
inline ptrdiff_t PlanarRgbSteps(const PairPlan& r, BYTE* d0, BYTE* d1, ptrdiff_t k0, ptrdiff_t pairs,
                                const LumaKey& key) {
    using V = typename Isa::V;
    using T = typename V::T;
    constexpr ptrdiff_t kStep = V::kBytes / 2;  // pairs per step
    const YuvCoefs<V> k = YuvCoefs<V>::Make();
    const T zero = V::Zero();
    ptrdiff_t x = k0;
    for (; x + kStep <= pairs; x += kStep) {
        PrefetchMix<Isa>(r.vecU, x, kStep);
        PrefetchMix<Isa>(r.vecV, x, kStep);
        const ChromaTerms<V> t = TermsOf<V>(V::UnpackLo8(MixVec<Isa, true>(r.vecU, x), zero),
                                            V::UnpackLo8(MixVec<Isa, true>(r.vecV, x), zero), k);
        for (int i = 0; i < 2; ++i) {
            const RowMix& y = i ? r.y1 : r.y0;
            PrefetchMix<Isa>(y, 2 * x, V::kBytes);
            const T y8 = MixVec<Isa>(y, 2 * x);
            StoreRgbOfTerms<V, F>((i ? d1 : d0) + 2 * x * kPixelBytes<F>, V::UnpackLo8(y8, zero), V::UnpackHi8(y8, zero),
                                  t, AlphaBytes<V, A>(y8, key), k);
        }
    }
    return x;
}

// A row pair to RGB: the vector steps (when vectors) of Isa, then of Narrow (a narrower set
// whose steps the conversion's bytes are defined by: the pixels its steps cover take the
// vector arithmetic), then the pairs that are left by the exact per-pair code.
template <class Isa, RgbFmt F, Alpha A, class Narrow = Isa>
inline void PlanarRowPairToRgbK(const PairPlan& r, BYTE* d0, BYTE* d1, ptrdiff_t pairs, bool vectors,
                                const LumaKey& key) {
    ptrdiff_t k = 0;
    if (vectors) {
        k = PlanarRgbSteps<Isa, F, A>(r, d0, d1, 0, pairs, key);
        if constexpr (!std::is_same_v<Narrow, Isa>) k = PlanarRgbSteps<Narrow, F, A>(r, d0, d1, k, pairs, key);
    }
    MixedRowPairToRgb<F, A>(r.y0, r.y1, r.u, r.v, d0, d1, k, pairs, key);
}

// edgeVectors false: the first and the last row pair are converted by the per-pair code only.
template <class Isa, RgbFmt F, Alpha A, PlanFn Plan, bool EdgeVectors = true, class Narrow = Isa>
void PlanarToRgbK(BYTE* dst, LONG dstStride, const BYTE* srcY, const BYTE* srcU, const BYTE* srcV, LONG srcYStride,
                  LONG srcUVStride, LONG width, LONG height, DWORD threshold = 0) {
    const PlanarSource p{srcY, srcU, srcV, srcYStride, srcUVStride};
    const ptrdiff_t pairs = Cols(width) / 2, rowPairs = AbsRows(height) / 2;
    const LumaKey key(threshold);
    const auto d = Oriented(dst, dstStride, height);
    for (ptrdiff_t j = 0; j < rowPairs; ++j) {
        const bool vectors = EdgeVectors || (j != 0 && j != rowPairs - 1);
        PlanarRowPairToRgbK<Isa, F, A, Narrow>(Plan(p, j, rowPairs), d.At(2 * j), d.At(2 * j + 1), pairs, vectors, key);
    }
    Isa::V::End();
}

}  // namespace KV_SIMD_NS
}  // namespace kvcc

// The four packed conversions of one ISA with one plan (plain or blending), named
// PlanarTo D SUF.
#define KV_PLANAR_PACKED_KERNELS(SUF, Isa, plan)                                               \
    KV_FORWARD_FROM_PLANAR(PlanarToYUY2##SUF, kvcc::PlanarToPackedK<Isa, kvcc::LayoutYUY2, plan>) \
    KV_FORWARD_FROM_PLANAR(PlanarToYVYU##SUF, kvcc::PlanarToPackedK<Isa, kvcc::LayoutYVYU, plan>) \
    KV_FORWARD_FROM_PLANAR(PlanarToUYVY##SUF, kvcc::PlanarToPackedK<Isa, kvcc::LayoutUYVY, plan>) \
    KV_FORWARD_FROM_PLANAR(PlanarToVYUY##SUF, kvcc::PlanarToPackedK<Isa, kvcc::LayoutVYUY, plan>)

// One RGB conversion of one ISA with one plan.
#define KV_PLANAR_RGB_KERNEL(name, Isa, F, A, plan, edgeVectors)                               \
    KV_FORWARD_FROM_PLANAR(name, kvcc::PlanarToRgbK<Isa, kvcc::RgbFmt::F, kvcc::Alpha::A, plan, edgeVectors>)
// The five RGB conversions of one ISA with one plan; the RGB24 member with vectors in the
// edge pairs or not.
#define KV_PLANAR_RGB_KERNELS(SUF, Isa, plan, rgb24EdgeVectors)                                \
    KV_PLANAR_RGB_KERNEL(PlanarToRGB32##SUF, Isa, RGB32, Zero, plan, true)                     \
    KV_PLANAR_RGB_KERNEL(PlanarToRGB24##SUF, Isa, RGB24, Zero, plan, rgb24EdgeVectors)         \
    KV_PLANAR_RGB_KERNEL(PlanarToRGB565##SUF, Isa, RGB565, Zero, plan, true)                   \
    KV_PLANAR_RGB_KERNEL(PlanarToRGB555##SUF, Isa, RGB555, Zero, plan, true)                   \
    KV_PLANAR_RGB_KERNEL(PlanarToRGB32LumaAlpha##SUF, Isa, RGB32, Luma, plan, true)
