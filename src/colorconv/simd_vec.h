// One set of names over the 8-byte (MMX register) and 16-byte (SSE2 register) integer
// operations, so that a kernel is written once and instantiated per instruction set; and the
// instruction-set policies that pick the averaging and the prefetch of each column.
#pragma once

#include "colorconv/colorconv_internal.h"
#include "colorconv/simd_util.h"

namespace kvcc {

// 16-byte vectors: SSE2.
struct V128 {
    using T = __m128i;
    static constexpr int kBytes = 16;
    static T Load(const BYTE* p) { return Load128(p); }
    static void Store(BYTE* p, T v) { Store128(p, v); }
    // Half a vector: the low 8 bytes.
    static T LoadHalf(const BYTE* p) { return LoadLow64(p); }
    static void StoreHalf(BYTE* p, T v) { StoreLow64(p, v); }
    static T Zero() { return _mm_setzero_si128(); }
    static T Set8(char x) { return _mm_set1_epi8(x); }
    static T Set16(short x) { return _mm_set1_epi16(x); }
    static T Set32(int x) { return _mm_set1_epi32(x); }
    static T And(T a, T b) { return _mm_and_si128(a, b); }
    static T Or(T a, T b) { return _mm_or_si128(a, b); }
    static T Xor(T a, T b) { return _mm_xor_si128(a, b); }
    static T Sub8(T a, T b) { return _mm_sub_epi8(a, b); }
    static T AddUSat8(T a, T b) { return _mm_adds_epu8(a, b); }
    static T Add16(T a, T b) { return _mm_add_epi16(a, b); }
    static T Sub16(T a, T b) { return _mm_sub_epi16(a, b); }
    static T AddSat16(T a, T b) { return _mm_adds_epi16(a, b); }
    static T SubSat16(T a, T b) { return _mm_subs_epi16(a, b); }
    static T Mul16(T a, T b) { return _mm_mullo_epi16(a, b); }
    template <int N> static T Srl16(T a) { return _mm_srli_epi16(a, N); }
    template <int N> static T Sll16(T a) { return _mm_slli_epi16(a, N); }
    template <int N> static T Sra16(T a) { return _mm_srai_epi16(a, N); }
    template <int N> static T Srl32(T a) { return _mm_srli_epi32(a, N); }
    template <int N> static T Sll32(T a) { return _mm_slli_epi32(a, N); }
    template <int N> static T Srl64(T a) { return _mm_srli_epi64(a, N); }
    static T PackUs16(T a, T b) { return _mm_packus_epi16(a, b); }
    static T PackS32(T a, T b) { return _mm_packs_epi32(a, b); }
    static T UnpackLo8(T a, T b) { return _mm_unpacklo_epi8(a, b); }
    static T UnpackHi8(T a, T b) { return _mm_unpackhi_epi8(a, b); }
    static T UnpackLo16(T a, T b) { return _mm_unpacklo_epi16(a, b); }
    static T UnpackHi16(T a, T b) { return _mm_unpackhi_epi16(a, b); }
    static T CmpGt8(T a, T b) { return _mm_cmpgt_epi8(a, b); }
    static T AvgU8(T a, T b) { return _mm_avg_epu8(a, b); }
    static void Prefetch(const BYTE* p, ptrdiff_t ahead) { PrefetchNta(p, ahead); }
    static void End() {}
    // For the kernels that also run on 32-byte vectors, whose 16-byte lanes work apart: a
    // vector whose lanes are laneGap bytes apart in memory (one lane here), the halves of a
    // vector, and the lanes' low halves brought together (nothing to move here).
    static T LoadLanes(const BYTE* p, ptrdiff_t) { return Load(p); }
    static void StoreLowHalf(BYTE* p, T v) { StoreLow64(p, v); }
    static void StoreHighHalf(BYTE* p, T v) { StoreLow64(p, _mm_srli_si128(v, 8)); }
    static T JoinLowHalves(T v) { return v; }
    static T Add8(T a, T b) { return _mm_add_epi8(a, b); }
    static T Add32(T a, T b) { return _mm_add_epi32(a, b); }
    static T MAdd16(T a, T b) { return _mm_madd_epi16(a, b); }
    template <int N> static T Sra32(T a) { return _mm_srai_epi32(a, N); }
    static T PackS16(T a, T b) { return _mm_packs_epi16(a, b); }
};

// 8-byte vectors on the MMX registers. AvgU8 and Prefetch are integer-SSE instructions: only
// the integer-SSE policy below reaches them.
struct V64 {
    using T = __m64;
    static constexpr int kBytes = 8;
    static T Load(const BYTE* p) { return Load64(p); }
    static void Store(BYTE* p, T v) { Store64(p, v); }
    static T LoadHalf(const BYTE* p) {
        int x;
        std::memcpy(&x, p, 4);
        return _mm_cvtsi32_si64(x);
    }
    static void StoreHalf(BYTE* p, T v) {
        const int x = _mm_cvtsi64_si32(v);
        std::memcpy(p, &x, 4);
    }
    static T Zero() { return _mm_setzero_si64(); }
    static T Set8(char x) { return _mm_set1_pi8(x); }
    static T Set16(short x) { return _mm_set1_pi16(x); }
    static T Set32(int x) { return _mm_set1_pi32(x); }
    static T And(T a, T b) { return _mm_and_si64(a, b); }
    static T Or(T a, T b) { return _mm_or_si64(a, b); }
    static T Xor(T a, T b) { return _mm_xor_si64(a, b); }
    static T Sub8(T a, T b) { return _mm_sub_pi8(a, b); }
    static T AddUSat8(T a, T b) { return _mm_adds_pu8(a, b); }
    static T Add16(T a, T b) { return _mm_add_pi16(a, b); }
    static T Sub16(T a, T b) { return _mm_sub_pi16(a, b); }
    static T AddSat16(T a, T b) { return _mm_adds_pi16(a, b); }
    static T SubSat16(T a, T b) { return _mm_subs_pi16(a, b); }
    static T Mul16(T a, T b) { return _mm_mullo_pi16(a, b); }
    template <int N> static T Srl16(T a) { return _mm_srli_pi16(a, N); }
    template <int N> static T Sll16(T a) { return _mm_slli_pi16(a, N); }
    template <int N> static T Sra16(T a) { return _mm_srai_pi16(a, N); }
    template <int N> static T Srl32(T a) { return _mm_srli_pi32(a, N); }
    template <int N> static T Sll32(T a) { return _mm_slli_pi32(a, N); }
    template <int N> static T Srl64(T a) { return _mm_srli_si64(a, N); }
    static T PackUs16(T a, T b) { return _mm_packs_pu16(a, b); }
    static T PackS32(T a, T b) { return _mm_packs_pi32(a, b); }
    static T UnpackLo8(T a, T b) { return _mm_unpacklo_pi8(a, b); }
    static T UnpackHi8(T a, T b) { return _mm_unpackhi_pi8(a, b); }
    static T UnpackLo16(T a, T b) { return _mm_unpacklo_pi16(a, b); }
    static T UnpackHi16(T a, T b) { return _mm_unpackhi_pi16(a, b); }
    static T CmpGt8(T a, T b) { return _mm_cmpgt_pi8(a, b); }
    static T AvgU8(T a, T b) { return _mm_avg_pu8(a, b); }
    static void Prefetch(const BYTE* p, ptrdiff_t ahead) { PrefetchNta(p, ahead); }
    static void End() { _mm_empty(); }
};

// floor(x / 2) in every byte: each byte's low bit cleared, then the whole word shifted.
template <class V>
inline typename V::T HalveBytes(typename V::T x) {
    return V::template Srl64<1>(V::And(x, V::Set8(static_cast<char>(0xFE))));
}

// The instruction-set policies. Avg is the average a kernel forms in its vector steps;
// kPrefetch whether it issues prefetch hints.
// SSE2 and integer SSE: the rounding byte average, exactly (a + b + 1) >> 1.
struct IsaSse2 {
    using V = V128;
    static constexpr bool kPrefetch = true;
    static V::T Avg(V::T a, V::T b) { return V::AvgU8(a, b); }
};
struct IsaSse {
    using V = V64;
    static constexpr bool kPrefetch = true;
    static V::T Avg(V::T a, V::T b) { return V::AvgU8(a, b); }
};
// Base MMX has no byte average: the blending kernels halve before they add, floor(a / 2) +
// floor(b / 2), which lies 0 or 1 below the rounded mean (and never saturates).
struct IsaMmx {
    using V = V64;
    static constexpr bool kPrefetch = false;
    static V::T Avg(V::T a, V::T b) { return V::AddUSat8(HalveBytes<V>(a), HalveBytes<V>(b)); }
};
// Base MMX where the rounded mean must be exact: (a | b) - ((a ^ b) >> 1) per byte.
struct IsaMmxExact {
    using V = V64;
    static constexpr bool kPrefetch = false;
    static V::T Avg(V::T a, V::T b) { return V::Sub8(V::Or(a, b), HalveBytes<V>(V::Xor(a, b))); }
};

template <class Isa>
inline void Prefetch(const BYTE* p, ptrdiff_t ahead) {
    if constexpr (Isa::kPrefetch) Isa::V::Prefetch(p, ahead);
}

// The vector at byte x of a mixed row (Isa's average for the means and the blend), a full
// vector or its low half.
template <class Isa, bool Half = false>
inline typename Isa::V::T MixVec(const RowMix& m, ptrdiff_t x) {
    using V = typename Isa::V;
    const auto load = [](const BYTE* p) { return Half ? V::LoadHalf(p) : V::Load(p); };
    if (m.kind == MixKind::Copy) return load(m.c + x);
    const typename V::T outer = Isa::Avg(load(m.a + x), load(m.b + x));
    return m.kind == MixKind::Avg ? outer : Isa::Avg(outer, load(m.c + x));
}

// Prefetch hints for the rows a mixed row reads, ahead bytes past x.
template <class Isa>
inline void PrefetchMix(const RowMix& m, ptrdiff_t x, ptrdiff_t ahead) {
    if constexpr (Isa::kPrefetch) {
        for (const BYTE* p : {m.a, m.c, m.b})
            if (p) Isa::V::Prefetch(p + x, ahead);
    }
}

}  // namespace kvcc
