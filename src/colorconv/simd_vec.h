// The 8-byte (MMX register) integer operations under the names of the shared 16-byte vector
// (simd/vec128.h; the 32-byte one is simd/vec256.h), so that a kernel is written once and
// instantiated per instruction set; and the instruction-set policies that pick the averaging
// and the prefetch of each column.
#pragma once

#include "colorconv/colorconv_internal.h"
#include "simd/vec128.h"

namespace kvcc {

using namespace kvsimd;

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
    // As V128's.
    static T OrderQwords(T v) { return v; }
    static T OrderDwords(T v) { return v; }
    static void StoreLowHalf(BYTE* p, T v) { StoreHalf(p, v); }
    static void StoreHighHalf(BYTE* p, T v) { StoreHalf(p, _mm_srli_si64(v, 32)); }
    static void StoreQuads(BYTE* d, T p0, T p1, T p2, T p3) {
        Store(d, p0);
        Store(d + 8, p1);
        Store(d + 16, p2);
        Store(d + 24, p3);
    }
    static void StorePairs(BYTE* d, T w0, T w1) {
        Store(d, w0);
        Store(d + 8, w1);
    }
    static void StoreBgr(BYTE* d, T p0, T p1, T p2, T p3) {
        const T c0 = CompactBgrx(p0), c1 = CompactBgrx(p1), c2 = CompactBgrx(p2), c3 = CompactBgrx(p3);
        Store(d, _mm_or_si64(c0, _mm_slli_si64(c1, 48)));
        Store(d + 8, _mm_or_si64(_mm_srli_si64(c1, 16), _mm_slli_si64(c2, 32)));
        Store(d + 16, _mm_or_si64(_mm_srli_si64(c2, 32), _mm_slli_si64(c3, 16)));
    }
    // Two B,G,R,X pixels to their six bytes at the bottom of the word.
    static T CompactBgrx(T x) {
        const T first = _mm_and_si64(x, _mm_set_pi32(0, 0x00FFFFFF));
        const T second = _mm_srli_si64(_mm_and_si64(x, _mm_set_pi32(0x00FFFFFF, 0)), 8);
        return _mm_or_si64(first, second);
    }
};

// floor(x / 2) in every byte: each byte's low bit cleared, then the whole word shifted.
template <class V>
inline typename V::T HalveBytes(typename V::T x) {
    return V::template Srl64<1>(V::And(x, V::Set8(static_cast<char>(0xFE))));
}

// The instruction-set policies. Avg is the average a kernel forms in its vector steps;
// kPrefetch whether it issues prefetch hints; kExact whether Avg is the rounded mean (and a
// blend's last bytes may then be a vector step of their own, overlapping the one before).
// SSE2 and integer SSE: the rounding byte average, exactly (a + b + 1) >> 1.
struct IsaSse2 {
    using V = V128;
    static constexpr bool kPrefetch = true, kExact = true;
    static V::T Avg(V::T a, V::T b) { return V::AvgU8(a, b); }
};
struct IsaSse {
    using V = V64;
    static constexpr bool kPrefetch = true, kExact = true;
    static V::T Avg(V::T a, V::T b) { return V::AvgU8(a, b); }
};
// Base MMX has no byte average: the blending kernels halve before they add, floor(a / 2) +
// floor(b / 2), which lies 0 or 1 below the rounded mean (and never saturates).
struct IsaMmx {
    using V = V64;
    static constexpr bool kPrefetch = false, kExact = false;
    static V::T Avg(V::T a, V::T b) { return V::AddUSat8(HalveBytes<V>(a), HalveBytes<V>(b)); }
};
// Base MMX where the rounded mean must be exact: (a | b) - ((a ^ b) >> 1) per byte.
struct IsaMmxExact {
    using V = V64;
    static constexpr bool kPrefetch = false, kExact = true;
    static V::T Avg(V::T a, V::T b) { return V::Sub8(V::Or(a, b), HalveBytes<V>(V::Xor(a, b))); }
};

template <class Isa>
inline void Prefetch(const BYTE* p, ptrdiff_t ahead) {
    if constexpr (Isa::kPrefetch) Isa::V::Prefetch(p, ahead);
}

}  // namespace kvcc
