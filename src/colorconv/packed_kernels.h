// Kernels of the conversions from packed 4:2:2 sources (YUY2 and UYVY byte orders) on 8- or
// 16-byte vectors, plain and blending: to three planes, reordered, and to RGB. Each walks the
// frame row by row (row pair by row pair to planes), converts whole vector steps from each
// row's start, then the pairs that are left with the exact per-pair code. The rows come as
// mixes, so that the plain conversions (every row as it is) and the blends (the [1 2 1] blend
// in the instruction set's average) share one kernel.
#pragma once

#include "colorconv/simd_mix.h"
#include "colorconv/simd_rgb.h"

namespace kvcc {
inline namespace KV_SIMD_NS {

// Luma in the even bytes (YUY2) or the odd bytes (UYVY) of every 16-bit lane.
template <class V, bool LumaOdd>
inline typename V::T LumaWords(typename V::T x) {
    return LumaOdd ? V::template Srl16<8>(x) : V::And(x, V::Set16(0x00FF));
}
template <class V, bool LumaOdd>
inline typename V::T ChromaWords(typename V::T x) {
    return LumaOdd ? V::And(x, V::Set16(0x00FF)) : V::template Srl16<8>(x);
}

// Byte permutations of 4-byte pixel pairs on the 16-bit lanes: output byte i takes byte p(i).
enum class Perm { P0321, P1032, P3012, P1230, P2103 };

template <class V, Perm P>
inline typename V::T Permute(typename V::T x) {
    if constexpr (P == Perm::P1032) {  // swap the bytes of every 16-bit lane
        return V::Or(V::template Sll16<8>(x), V::template Srl16<8>(x));
    } else if constexpr (P == Perm::P3012) {  // rotate each pair left by one byte
        return V::Or(V::template Sll32<8>(x), V::template Srl32<24>(x));
    } else if constexpr (P == Perm::P1230) {  // rotate each pair right by one byte
        return V::Or(V::template Srl32<8>(x), V::template Sll32<24>(x));
    } else {
        // Exchange bytes 1 and 3 (P0321) or 0 and 2 (P2103): rotate the moving bytes of each
        // pair's 32-bit lane by 16 bits.
        const auto oddBytes = V::Set32(static_cast<int>(0xFF00FF00u)), evenBytes = V::Set32(0x00FF00FF);
        const auto moved = V::And(x, P == Perm::P0321 ? oddBytes : evenBytes);
        const auto kept = V::And(x, P == Perm::P0321 ? evenBytes : oddBytes);
        return V::Or(kept, V::Or(V::template Sll32<16>(moved), V::template Srl32<16>(moved)));
    }
}

template <Perm P>
struct PermBytes;
template <> struct PermBytes<Perm::P0321> { static constexpr int p0 = 0, p1 = 3, p2 = 2, p3 = 1; };
template <> struct PermBytes<Perm::P1032> { static constexpr int p0 = 1, p1 = 0, p2 = 3, p3 = 2; };
template <> struct PermBytes<Perm::P3012> { static constexpr int p0 = 3, p1 = 0, p2 = 1, p3 = 2; };
template <> struct PermBytes<Perm::P1230> { static constexpr int p0 = 1, p1 = 2, p2 = 3, p3 = 0; };
template <> struct PermBytes<Perm::P2103> { static constexpr int p0 = 2, p1 = 1, p2 = 0, p3 = 3; };

// Source row r of n: as it is, or (blend) the [1 2 1] blend of the frame.
template <class Rows>
inline RowMix SourceRow(const Rows& rows, ptrdiff_t r, ptrdiff_t n, bool blend) {
    return blend ? BlendedRow(rows, r, n) : RowMix::Copy(rows(r));
}

// Two rows of a row pair (two vectors each) to V::kBytes luma bytes per row and kBytes / 2 U
// and V bytes; the chroma is Isa's average of the two rows. (A 32-byte vector's packs take its
// lanes apart: OrderQwords and OrderDwords put the results back in order.)
template <class Isa, class L, bool LumaOdd>
inline void PackedStepToPlanar(typename Isa::V::T a0, typename Isa::V::T a1, typename Isa::V::T b0,
                               typename Isa::V::T b1, BYTE* y0, BYTE* y1, BYTE* u, BYTE* v) {
    using V = typename Isa::V;
    V::Store(y0, V::OrderQwords(V::PackUs16(LumaWords<V, LumaOdd>(a0), LumaWords<V, LumaOdd>(a1))));
    V::Store(y1, V::OrderQwords(V::PackUs16(LumaWords<V, LumaOdd>(b0), LumaWords<V, LumaOdd>(b1))));
    // Chroma bytes in pair order (U, V or V, U as the layout has them), then split: the first of
    // each pair in the low half, the second in the high half.
    const auto c = V::PackUs16(ChromaWords<V, LumaOdd>(Isa::Avg(a0, b0)), ChromaWords<V, LumaOdd>(Isa::Avg(a1, b1)));
    const auto split = V::OrderDwords(V::PackUs16(V::And(c, V::Set16(0x00FF)), V::template Srl16<8>(c)));
    constexpr bool uFirst = L::u < L::v;
    V::StoreLowHalf(uFirst ? u : v, split);
    V::StoreHighHalf(uFirst ? v : u, split);
}

// One step at pair k of a row pair whose rows are mixes of kinds K0 and K1.
template <class Isa, class L, bool LumaOdd, MixKind K0, MixKind K1>
inline void PackedPairStep(const RowPair& p, const RowMix& r0, const RowMix& r1, ptrdiff_t k) {
    using V = typename Isa::V;
    const ptrdiff_t x = 4 * k;
    PrefetchMix<Isa>(r0, x, 2 * V::kBytes);
    PrefetchMix<Isa>(r1, x, 2 * V::kBytes);
    PackedStepToPlanar<Isa, L, LumaOdd>(MixVecOf<Isa, K0>(r0, x), MixVecOf<Isa, K0>(r0, x + V::kBytes),
                                        MixVecOf<Isa, K1>(r1, x), MixVecOf<Isa, K1>(r1, x + V::kBytes), p.y0 + 2 * k,
                                        p.y1 + 2 * k, p.u + k, p.v + k);
}

// ... of a middle row pair of the blend: rows above, 0, 1 and below loaded once for both rows.
template <class Isa, class L, bool LumaOdd>
inline void PackedBlendPairStep(const RowPair& p, const BYTE* above, const BYTE* below, ptrdiff_t k) {
    using V = typename Isa::V;
    using T = typename V::T;
    T rows[2][2];
    for (int i = 0; i < 2; ++i) {
        const ptrdiff_t at = 4 * k + i * V::kBytes;
        const T a = V::Load(above + at), r0 = V::Load(p.s0 + at), r1 = V::Load(p.s1 + at), e = V::Load(below + at);
        rows[0][i] = Isa::Avg(Isa::Avg(a, r1), r0);
        rows[1][i] = Isa::Avg(Isa::Avg(r0, e), r1);
    }
    PackedStepToPlanar<Isa, L, LumaOdd>(rows[0][0], rows[0][1], rows[1][0], rows[1][1], p.y0 + 2 * k, p.y1 + 2 * k,
                                        p.u + k, p.v + k);
}

// The steps of a row pair: whole steps from its start; where Isa's averages are exact, the
// pairs left after them take one more step ending at the row's last pair (over pairs already
// converted, with the same values). Returns the pair from which the per-pair code goes on.
template <class Isa, class L, bool LumaOdd, MixKind K0, MixKind K1>
inline void PackedPairStepAt(const RowPair& p, const RowMix& r0, const RowMix& r1, ptrdiff_t k) {
    if constexpr (K0 == MixKind::Blend && K1 == MixKind::Blend)  // rows 2j - 1 to 2j + 2
        PackedBlendPairStep<Isa, L, LumaOdd>(p, r0.a, r1.b, k);
    else
        PackedPairStep<Isa, L, LumaOdd, K0, K1>(p, r0, r1, k);
}

template <class Isa, class L, bool LumaOdd, MixKind K0, MixKind K1>
inline ptrdiff_t PackedPairSteps(const RowPair& p, const RowMix& r0, const RowMix& r1, ptrdiff_t pairs) {
    constexpr ptrdiff_t kStep = 2 * Isa::V::kBytes / 4;  // pairs per step
    ptrdiff_t k = 0;
    for (; k + kStep <= pairs; k += kStep) PackedPairStepAt<Isa, L, LumaOdd, K0, K1>(p, r0, r1, k);
    if (Isa::kExact && k < pairs && k > 0) {
        PackedPairStepAt<Isa, L, LumaOdd, K0, K1>(p, r0, r1, pairs - kStep);
        return pairs;
    }
    return k;
}

template <class Isa, class L, bool LumaOdd, bool Blend>
void PackedToPlanarFrame(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                         LONG srcStride, LONG width, LONG height) {
    using K = MixKind;
    const auto s = Oriented(src, srcStride, height);
    const auto rows = [&](ptrdiff_t r) { return s.At(r); };
    const ptrdiff_t n = s.rows & ~static_cast<ptrdiff_t>(1);
    const ptrdiff_t pairs = Cols(width) / 2;
    for (ptrdiff_t j = 0; j < n / 2; ++j) {
        const RowMix r0 = SourceRow(rows, 2 * j, n, Blend), r1 = SourceRow(rows, 2 * j + 1, n, Blend);
        const RowPair p = RowPairOf(s, j, dstY, dstU, dstV, dstYStride, dstUVStride);
        // Each row as it is or blended: the kinds decided once per row pair.
        ptrdiff_t done;
        if (r0.kind == K::Copy && r1.kind == K::Copy)
            done = PackedPairSteps<Isa, L, LumaOdd, K::Copy, K::Copy>(p, r0, r1, pairs);
        else if (r0.kind == K::Copy)
            done = PackedPairSteps<Isa, L, LumaOdd, K::Copy, K::Blend>(p, r0, r1, pairs);
        else if (r1.kind == K::Copy)
            done = PackedPairSteps<Isa, L, LumaOdd, K::Blend, K::Copy>(p, r0, r1, pairs);
        else
            done = PackedPairSteps<Isa, L, LumaOdd, K::Blend, K::Blend>(p, r0, r1, pairs);
        MixedRowPairToPlanar<L>(r0, r1, p.y0, p.y1, p.u, p.v, done, pairs);
    }
    Isa::V::End();
}

// Every row of a packed source (as it is, or blended): whole steps of kStepBytes source bytes
// from the row's start, step(m, d, x) for each, then tail(m, d, firstPair, pairs).
template <class Isa, ptrdiff_t kStepBytes, class Step, class Tail>
inline void ForEachPackedRow(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height,
                             bool blend, Step step, Tail tail) {
    constexpr ptrdiff_t kStepPairs = kStepBytes / 4;
    const auto s = Oriented(src, srcStride, height);
    const auto rows = [&](ptrdiff_t r) { return s.At(r); };
    const ptrdiff_t pairs = Cols(width) / 2, steps = pairs / kStepPairs;
    for (ptrdiff_t r = 0; r < s.rows; ++r) {
        const RowMix m = SourceRow(rows, r, s.rows, blend);
        BYTE* d = dst + r * dstStride;
        for (ptrdiff_t b = 0; b < steps; ++b) {
            PrefetchMix<Isa>(m, kStepBytes * b, kStepBytes);
            step(m, d, kStepBytes * b);
        }
        tail(m, d, steps * kStepPairs, pairs);
    }
    Isa::V::End();
}

// Four vectors per step.
template <class Isa, Perm P>
void ReorderFrame(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height, bool blend) {
    using V = typename Isa::V;
    using B = PermBytes<P>;
    ForEachPackedRow<Isa, 4 * V::kBytes>(
        dst, dstStride, src, srcStride, width, height, blend,
        [](const RowMix& m, BYTE* d, ptrdiff_t x) {
            for (int i = 0; i < 4; ++i)
                V::Store(d + x + i * V::kBytes, Permute<V, P>(MixVec<Isa>(m, x + i * V::kBytes)));
        },
        [](const RowMix& m, BYTE* d, ptrdiff_t k0, ptrdiff_t k1) { MixedRowReorder<B::p0, B::p1, B::p2, B::p3>(m, d, k0, k1); });
}

// Two vectors per step: V::kBytes pixels by the 16-bit arithmetic.
template <class Isa, class L, bool LumaOdd, RgbFmt F>
void PackedToRgbFrame(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height, bool blend) {
    using V = typename Isa::V;
    using T = typename V::T;
    const YuvCoefs<V> k = YuvCoefs<V>::Make();
    constexpr bool uFirst = L::u < L::v;
    ForEachPackedRow<Isa, 2 * V::kBytes>(
        dst, dstStride, src, srcStride, width, height, blend,
        [&](const RowMix& m, BYTE* d, ptrdiff_t x) {
            const T x0 = MixVec<Isa>(m, x), x1 = MixVec<Isa>(m, x + V::kBytes);
            // Pair i's two chroma words are lanes 2i and 2i + 1: split into firsts and seconds.
            const T lowWord = V::Set32(0xFFFF);
            const T c0 = ChromaWords<V, LumaOdd>(x0), c1 = ChromaWords<V, LumaOdd>(x1);
            const T firsts = V::PackS32(V::And(c0, lowWord), V::And(c1, lowWord));
            const T seconds = V::PackS32(V::template Srl32<16>(c0), V::template Srl32<16>(c1));
            StoreYuvAsRgb<V, F>(d + x / 2 * kPixelBytes<F>, LumaWords<V, LumaOdd>(x0), LumaWords<V, LumaOdd>(x1),
                                uFirst ? firsts : seconds, uFirst ? seconds : firsts, V::Zero(), k);
        },
        [](const RowMix& m, BYTE* d, ptrdiff_t k0, ptrdiff_t k1) { MixedRowToRgb<L, F>(m, d, k0, k1); });
}

}  // namespace KV_SIMD_NS
}  // namespace kvcc

// The conversions of one ISA from a YUY2 or UYVY source (S, with luma in the odd bytes for
// UYVY), plain (blend false) or blending, named S To D SUF.
#define KV_PACKED_KERNELS_PLANAR(S, odd, SUF, Isa, blend)                                      \
    KV_FORWARD_TO_PLANAR(S##ToPlanar##SUF, kvcc::PackedToPlanarFrame<Isa, kvcc::Layout##S, odd, blend>)
#define KV_PACKED_KERNELS_REORDER(name, Isa, perm, blend)                                      \
    void name(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) { \
        kvcc::ReorderFrame<Isa, kvcc::Perm::perm>(dst, dstStride, src, srcStride, width, height, blend); \
    }
#define KV_PACKED_KERNELS_RGB1(S, odd, D, SUF, Isa, blend)                                     \
    void S##To##D##SUF(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) { \
        kvcc::PackedToRgbFrame<Isa, kvcc::Layout##S, odd, kvcc::RgbFmt::D>(dst, dstStride, src, srcStride, width, \
                                                                            height, blend);    \
    }
#define KV_PACKED_KERNELS_RGB(S, odd, SUF, Isa, blend)                                         \
    KV_PACKED_KERNELS_RGB1(S, odd, RGB32, SUF, Isa, blend)                                     \
    KV_PACKED_KERNELS_RGB1(S, odd, RGB24, SUF, Isa, blend)                                     \
    KV_PACKED_KERNELS_RGB1(S, odd, RGB565, SUF, Isa, blend)                                    \
    KV_PACKED_KERNELS_RGB1(S, odd, RGB555, SUF, Isa, blend)
// The reorders of both rows: YUY2 to YVYU, UYVY, VYUY; UYVY to YVYU, VYUY.
#define KV_PACKED_KERNELS_REORDERS(SUF, Isa, blend)                                            \
    KV_PACKED_KERNELS_REORDER(YUY2ToYVYU##SUF, Isa, P0321, blend)                              \
    KV_PACKED_KERNELS_REORDER(YUY2ToUYVY##SUF, Isa, P1032, blend)                              \
    KV_PACKED_KERNELS_REORDER(YUY2ToVYUY##SUF, Isa, P3012, blend)                              \
    KV_PACKED_KERNELS_REORDER(UYVYToYVYU##SUF, Isa, P1230, blend)                              \
    KV_PACKED_KERNELS_REORDER(UYVYToVYUY##SUF, Isa, P2103, blend)

// The nine blend cells of both rows: the same-order cells are the plane blend over two bytes
// per pixel, and UYVY to YUY2 is YUY2 to UYVY.
#define KV_PACKED_BLEND_CELLS(SUF, Isa, blendPlane)                                            \
    KV_PACKED_KERNELS_PLANAR(YUY2, false, Blend##SUF, Isa, true)                               \
    KV_PACKED_KERNELS_PLANAR(UYVY, true, Blend##SUF, Isa, true)                                \
    KV_PACKED_BLEND_CELLS_BUT_PLANAR(SUF, Isa, blendPlane)
// ... all but the two to three planes.
#define KV_PACKED_BLEND_CELLS_BUT_PLANAR(SUF, Isa, blendPlane)                                 \
    KV_PACKED_KERNELS_REORDERS(Blend##SUF, Isa, true)                                          \
    KV_FORWARD_PACKED(UYVYToYUY2Blend##SUF, YUY2ToUYVYBlend##SUF)                              \
    void YUY2ToYUY2Blend##SUF(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) { \
        blendPlane(dst, dstStride, src, srcStride, width > 0 ? 2 * width : 0, height);         \
    }                                                                                          \
    KV_FORWARD_PACKED(UYVYToUYVYBlend##SUF, YUY2ToYUY2Blend##SUF)                              \
    KV_PACKED_KERNELS_RGB(YUY2, false, Blend##SUF, Isa, true)                                  \
    KV_PACKED_KERNELS_RGB(UYVY, true, Blend##SUF, Isa, true)
