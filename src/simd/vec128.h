// The 16-byte integer vector of SSE2 under one set of names, shared by the kernels of the colour
// and image libraries: a kernel is written once over a vector type and instantiated per
// instruction set (vec128_ssse3.h and vec256.h hold the wider ones).
#pragma once

#include <cstddef>

#include <win32/types.h>

#include "simd/simd_util.h"

namespace kvsimd {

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
    // Where the stores of the pixel kernels put their vectors (the 32-byte vectors, whose lanes
    // work apart, regroup them): the results of packs of two vectors in order, by 64 or 32 bits
    // (nothing to move here); four vectors of kBytes / 4 four-byte pixels; two vectors of
    // kBytes / 2 two-byte pixels; four vectors of B,G,R,X pixels as three bytes each.
    static T OrderQwords(T v) { return v; }
    static T OrderDwords(T v) { return v; }
    static void StoreQuads(BYTE* d, T p0, T p1, T p2, T p3) {
        Store(d, p0);
        Store(d + 16, p1);
        Store(d + 32, p2);
        Store(d + 48, p3);
    }
    static void StorePairs(BYTE* d, T w0, T w1) {
        Store(d, w0);
        Store(d + 16, w1);
    }
    static void StoreBgr(BYTE* d, T p0, T p1, T p2, T p3) {
        const T r0 = CompactBgrx(p0), r1 = CompactBgrx(p1), r2 = CompactBgrx(p2), r3 = CompactBgrx(p3);
        Store(d, _mm_or_si128(r0, _mm_slli_si128(r1, 12)));
        Store(d + 16, _mm_or_si128(_mm_srli_si128(r1, 4), _mm_slli_si128(r2, 8)));
        Store(d + 32, _mm_or_si128(_mm_srli_si128(r2, 8), _mm_slli_si128(r3, 4)));
    }
    // Four B,G,R,X pixels (one per 32-bit lane) to their 12 bytes B,G,R at the bottom of the
    // register; the top four bytes are zero.
    static T CompactBgrx(T v) {
        const T low3 = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
        const T high3 = _mm_set_epi32(0x00FFFFFF, 0, 0x00FFFFFF, 0);
        const T t = _mm_or_si128(_mm_and_si128(v, low3), _mm_srli_epi64(_mm_and_si128(v, high3), 8));
        return _mm_or_si128(_mm_move_epi64(t), _mm_slli_si128(_mm_unpackhi_epi64(t, _mm_setzero_si128()), 6));
    }
};

}  // namespace kvsimd
