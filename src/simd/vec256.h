// The 32-byte integer vector of AVX2 under the names of V128 (vec128.h). Included only after a
// file's `#pragma GCC target("avx2")` and its own KV_SIMD_NS, so that its members are compiled
// for AVX2 in that file's namespace and replace no function compiled for the baseline.
#pragma once

#include <immintrin.h>

#include "simd/simd_ns.h"
#include "simd/vec128.h"

namespace kvsimd {
inline namespace KV_SIMD_NS {

// The 32-byte vector. Its lanes work apart in the packs, unpacks and shuffles, so the loads and
// stores that the kernels run through it arrange data across the lanes such that their results
// come out in pixel order (see V128 for what each is).
struct V256 {
    using T = __m256i;
    static constexpr int kBytes = 32;
    static T Load(const BYTE* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void Store(BYTE* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    // 16 bytes: the first 8 in the low lane's low half, the next 8 in the high lane's.
    static T LoadHalf(const BYTE* p) {
        return _mm256_permute4x64_epi64(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                        _MM_SHUFFLE(1, 1, 0, 0));
    }
    // The lanes' low halves, in order.
    static void StoreHalf(BYTE* p, T v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                         _mm256_castsi256_si128(_mm256_permute4x64_epi64(v, _MM_SHUFFLE(3, 1, 2, 0))));
    }
    // The low lane from p, the high lane from p + laneGap.
    static T LoadLanes(const BYTE* p, ptrdiff_t laneGap) {
        return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + laneGap), reinterpret_cast<const __m128i*>(p));
    }
    // A pack of two vectors holds 64-bit groups 0, 2, 1, 3 of its result.
    static T OrderQwords(T v) { return _mm256_permute4x64_epi64(v, _MM_SHUFFLE(3, 1, 2, 0)); }
    static void StoreQuads(BYTE* d, T p0, T p1, T p2, T p3) {
        Store(d, _mm256_permute2x128_si256(p0, p1, 0x20));
        Store(d + 32, _mm256_permute2x128_si256(p2, p3, 0x20));
        Store(d + 64, _mm256_permute2x128_si256(p0, p1, 0x31));
        Store(d + 96, _mm256_permute2x128_si256(p2, p3, 0x31));
    }
    static void StorePairs(BYTE* d, T w0, T w1) {
        Store(d, _mm256_permute2x128_si256(w0, w1, 0x20));
        Store(d + 32, _mm256_permute2x128_si256(w0, w1, 0x31));
    }
    // The low lanes hold pixels 0-15, the high lanes 16-31 (as StoreQuads regroups them). Each
    // lane's four pixels are shuffled to their 12 bytes, joined by byte shifts into three full
    // 16-byte groups per half, and stored as 96 bytes.
    static void StoreBgr(BYTE* d, T p0, T p1, T p2, T p3) {
        const T compact = Lanes(_mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
        const T c0 = Shuffle8(p0, compact), c1 = Shuffle8(p1, compact), c2 = Shuffle8(p2, compact),
                c3 = Shuffle8(p3, compact);
        const T o0 = Or(c0, _mm256_bslli_epi128(c1, 12));
        const T o1 = Or(_mm256_bsrli_epi128(c1, 4), _mm256_bslli_epi128(c2, 8));
        const T o2 = Or(_mm256_bsrli_epi128(c2, 8), _mm256_bslli_epi128(c3, 4));
        Store(d, _mm256_permute2x128_si256(o0, o1, 0x20));
        Store(d + 32, _mm256_permute2x128_si256(o2, o0, 0x30));
        Store(d + 64, _mm256_permute2x128_si256(o1, o2, 0x31));
    }
    static void StoreLowHalf(BYTE* p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v)); }
    static void StoreHighHalf(BYTE* p, T v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_extracti128_si256(v, 1));
    }
    static T JoinLowHalves(T v) { return _mm256_permute4x64_epi64(v, _MM_SHUFFLE(3, 1, 2, 0)); }
    // 32-bit groups 0, 4, 1, 5, 2, 6, 3, 7 (of the low lane, then the high one) in order.
    static T OrderDwords(T v) { return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)); }
    // The low halves of the two lanes interleaved by 16 bits to u, the high halves to v.
    static void StoreWordsInterleaved(BYTE* u, BYTE* v, T x) {
        const __m128i lo = _mm256_castsi256_si128(x), hi = _mm256_extracti128_si256(x, 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u), _mm_unpacklo_epi16(lo, hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v), _mm_unpackhi_epi16(lo, hi));
    }
    static T Lanes(__m128i pattern) { return _mm256_broadcastsi128_si256(pattern); }
    // LoadLanes with the high lane loaded 4 bytes early, and the shuffle pattern of that lane.
    static T LoadLastLaneShifted(const BYTE* p, ptrdiff_t laneGap) { return LoadLanes(p, laneGap - 4); }
    static T LastLaneShifted(T patterns, __m128i shifted) { return _mm256_inserti128_si256(patterns, shifted, 1); }
    static T Zero() { return _mm256_setzero_si256(); }
    static T Set8(char x) { return _mm256_set1_epi8(x); }
    static T Set16(short x) { return _mm256_set1_epi16(x); }
    static T Set32(int x) { return _mm256_set1_epi32(x); }
    static T And(T a, T b) { return _mm256_and_si256(a, b); }
    static T Or(T a, T b) { return _mm256_or_si256(a, b); }
    static T Xor(T a, T b) { return _mm256_xor_si256(a, b); }
    static T Add8(T a, T b) { return _mm256_add_epi8(a, b); }
    static T Add16(T a, T b) { return _mm256_add_epi16(a, b); }
    static T Sub16(T a, T b) { return _mm256_sub_epi16(a, b); }
    static T AddSat16(T a, T b) { return _mm256_adds_epi16(a, b); }
    static T SubSat16(T a, T b) { return _mm256_subs_epi16(a, b); }
    static T Add32(T a, T b) { return _mm256_add_epi32(a, b); }
    static T Mul16(T a, T b) { return _mm256_mullo_epi16(a, b); }
    static T MAdd16(T a, T b) { return _mm256_madd_epi16(a, b); }
    static T MAddUbs(T bytes, T coefs) { return _mm256_maddubs_epi16(bytes, coefs); }
    static T HAdd16(T a, T b) { return _mm256_hadd_epi16(a, b); }
    static T Shuffle8(T a, T mask) { return _mm256_shuffle_epi8(a, mask); }
    static T CmpGt8(T a, T b) { return _mm256_cmpgt_epi8(a, b); }
    static T AvgU8(T a, T b) { return _mm256_avg_epu8(a, b); }
    template <int N> static T Srl16(T a) { return _mm256_srli_epi16(a, N); }
    template <int N> static T Sll16(T a) { return _mm256_slli_epi16(a, N); }
    template <int N> static T Sra16(T a) { return _mm256_srai_epi16(a, N); }
    template <int N> static T Srl32(T a) { return _mm256_srli_epi32(a, N); }
    template <int N> static T Sra32(T a) { return _mm256_srai_epi32(a, N); }
    template <int N> static T Srl64(T a) { return _mm256_srli_epi64(a, N); }
    // The even 32-bit lanes of a, then those of b, in each 16-byte lane.
    static T EvenDwords(T a, T b) {
        return _mm256_castps_si256(
            _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
    }
    static T PackS32(T a, T b) { return _mm256_packs_epi32(a, b); }
    static T PackS16(T a, T b) { return _mm256_packs_epi16(a, b); }
    static T PackUs16(T a, T b) { return _mm256_packus_epi16(a, b); }
    static T UnpackLo8(T a, T b) { return _mm256_unpacklo_epi8(a, b); }
    static T UnpackHi8(T a, T b) { return _mm256_unpackhi_epi8(a, b); }
    static T UnpackLo16(T a, T b) { return _mm256_unpacklo_epi16(a, b); }
    static T UnpackHi16(T a, T b) { return _mm256_unpackhi_epi16(a, b); }
    static void Prefetch(const BYTE*, ptrdiff_t) {}
    static void End() {}
};

}  // namespace KV_SIMD_NS
}  // namespace kvsimd
