// Kernels of the conversions from packed 4:2:2 sources (YUY2 and UYVY byte orders) on 8- or
// 16-byte vectors, plain and blending: to three planes, reordered, and to RGB. Each walks the
// frame row by row (row pair by row pair to planes), converts whole vector steps from each
// row's start, then the pairs that are left with the exact per-pair code. The rows come as
// mixes, so that the plain conversions (every row as it is) and the blends (the [1 2 1] blend
// in the instruction set's average) share one kernel.
#pragma once

#include "colorconv/simd_rgb.h"

namespace kvcc {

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
// and V bytes; the chroma is Isa's average of the two rows.
template <class Isa, class L, bool LumaOdd>
inline void PackedStepToPlanar(typename Isa::V::T a0, typename Isa::V::T a1, typename Isa::V::T b0,
                               typename Isa::V::T b1, BYTE* y0, BYTE* y1, BYTE* u, BYTE* v) {
    using V = typename Isa::V;
    V::Store(y0, V::PackUs16(LumaWords<V, LumaOdd>(a0), LumaWords<V, LumaOdd>(a1)));
    V::Store(y1, V::PackUs16(LumaWords<V, LumaOdd>(b0), LumaWords<V, LumaOdd>(b1)));
    // Chroma bytes in pair order (U, V or V, U as the layout has them).
    const auto c = V::PackUs16(ChromaWords<V, LumaOdd>(Isa::Avg(a0, b0)), ChromaWords<V, LumaOdd>(Isa::Avg(a1, b1)));
    const auto first = V::PackUs16(V::And(c, V::Set16(0x00FF)), V::Zero());
    const auto second = V::PackUs16(V::template Srl16<8>(c), V::Zero());
    constexpr bool uFirst = L::u < L::v;
    V::StoreHalf(u, uFirst ? first : second);
    V::StoreHalf(v, uFirst ? second : first);
}

template <class Isa, class L, bool LumaOdd>
void PackedToPlanarFrame(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                         LONG srcStride, LONG width, LONG height, bool blend) {
    using V = typename Isa::V;
    constexpr ptrdiff_t kStepBytes = 2 * V::kBytes, kStepPairs = kStepBytes / 4;
    const auto s = Oriented(src, srcStride, height);
    const auto rows = [&](ptrdiff_t r) { return s.At(r); };
    const ptrdiff_t n = s.rows & ~static_cast<ptrdiff_t>(1);
    const ptrdiff_t pairs = Cols(width) / 2, steps = pairs / kStepPairs;
    for (ptrdiff_t j = 0; j < n / 2; ++j) {
        const RowMix r0 = SourceRow(rows, 2 * j, n, blend), r1 = SourceRow(rows, 2 * j + 1, n, blend);
        BYTE* y0 = dstY + 2 * j * dstYStride;
        BYTE* u = dstU + j * dstUVStride;
        BYTE* v = dstV + j * dstUVStride;
        for (ptrdiff_t b = 0; b < steps; ++b) {
            const ptrdiff_t x = kStepBytes * b;
            PrefetchMix<Isa>(r0, x, kStepBytes);
            PrefetchMix<Isa>(r1, x, kStepBytes);
            PackedStepToPlanar<Isa, L, LumaOdd>(MixVec<Isa>(r0, x), MixVec<Isa>(r0, x + V::kBytes), MixVec<Isa>(r1, x),
                                                MixVec<Isa>(r1, x + V::kBytes), y0 + 2 * kStepPairs * b,
                                                y0 + dstYStride + 2 * kStepPairs * b, u + kStepPairs * b,
                                                v + kStepPairs * b);
        }
        MixedRowPairToPlanar<L>(r0, r1, y0, y0 + dstYStride, u, v, steps * kStepPairs, pairs);
    }
    V::End();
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

}  // namespace kvcc

// The conversions of one ISA from a YUY2 or UYVY source (S, with luma in the odd bytes for
// UYVY), plain (blend false) or blending, named S To D SUF.
#define KV_PACKED_KERNELS_PLANAR(S, odd, SUF, Isa, blend)                                      \
    void S##ToPlanar##SUF(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, \
                          const BYTE* src, LONG srcStride, LONG width, LONG height) {          \
        kvcc::PackedToPlanarFrame<Isa, kvcc::Layout##S, odd>(dstY, dstU, dstV, dstYStride, dstUVStride, src, \
                                                             srcStride, width, height, blend); \
    }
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
    KV_PACKED_KERNELS_REORDERS(Blend##SUF, Isa, true)                                          \
    KV_FORWARD_PACKED(UYVYToYUY2Blend##SUF, YUY2ToUYVYBlend##SUF)                              \
    void YUY2ToYUY2Blend##SUF(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) { \
        blendPlane(dst, dstStride, src, srcStride, width > 0 ? 2 * width : 0, height);         \
    }                                                                                          \
    KV_FORWARD_PACKED(UYVYToUYVYBlend##SUF, YUY2ToYUY2Blend##SUF)                              \
    KV_PACKED_KERNELS_RGB(YUY2, false, Blend##SUF, Isa, true)                                  \
    KV_PACKED_KERNELS_RGB(UYVY, true, Blend##SUF, Isa, true)
