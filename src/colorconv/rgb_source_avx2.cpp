// The RGB kernels to three planes on AVX2's 32-byte registers: the bytes of the SSE2 kernels,
// twice the pixels per step.
#include "colorconv/rgb_wide.h"
#include "colorconv/simd_vec.h"

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

// Everything compiled for AVX2 has internal linkage, so that no shared inline function is
// replaced by an AVX2 copy.
struct V256 {
    using T = __m256i;
    static constexpr int kBytes = 32;
    static T Load(const BYTE* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void Store(BYTE* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    // The low lane from p, the high lane from p + laneGap.
    static T LoadLanes(const BYTE* p, ptrdiff_t laneGap) {
        return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + laneGap), reinterpret_cast<const __m128i*>(p));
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
    static T Xor(T a, T b) { return _mm256_xor_si256(a, b); }
    static T Add8(T a, T b) { return _mm256_add_epi8(a, b); }
    static T Add16(T a, T b) { return _mm256_add_epi16(a, b); }
    static T Add32(T a, T b) { return _mm256_add_epi32(a, b); }
    static T Mul16(T a, T b) { return _mm256_mullo_epi16(a, b); }
    static T MAdd16(T a, T b) { return _mm256_madd_epi16(a, b); }
    static T MAddUbs(T bytes, T coefs) { return _mm256_maddubs_epi16(bytes, coefs); }
    static T HAdd16(T a, T b) { return _mm256_hadd_epi16(a, b); }
    template <int N> static T Srl64(T a) { return _mm256_srli_epi64(a, N); }
    // The even 32-bit lanes of a, then those of b, in each 16-byte lane.
    static T EvenDwords(T a, T b) {
        return _mm256_castps_si256(
            _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
    }
    static T Shuffle8(T a, T mask) { return _mm256_shuffle_epi8(a, mask); }
    template <int N> static T Srl16(T a) { return _mm256_srli_epi16(a, N); }
    template <int N> static T Srl32(T a) { return _mm256_srli_epi32(a, N); }
    template <int N> static T Sra32(T a) { return _mm256_srai_epi32(a, N); }
    static T PackS32(T a, T b) { return _mm256_packs_epi32(a, b); }
    static T PackS16(T a, T b) { return _mm256_packs_epi16(a, b); }
    static T PackUs16(T a, T b) { return _mm256_packus_epi16(a, b); }
};

}  // namespace

#include "colorconv/rgb_wide_kernels.h"

namespace kvcc {

KV_FORWARD_TO_PLANAR(Rgb32ToPlanarAvx2, BgrToPlanarW<V256, RgbFmt::RGB32>)
KV_FORWARD_TO_PLANAR(Rgb24ToPlanarAvx2, BgrToPlanarW<V256, RgbFmt::RGB24>)
KV_FORWARD_TO_PLANAR(Rgb565ToPlanarAvx2, Rgb16ToPlanarW<V256, RgbFmt::RGB565>)
KV_FORWARD_TO_PLANAR(Rgb555ToPlanarAvx2, Rgb16ToPlanarW<V256, RgbFmt::RGB555>)

}  // namespace kvcc

#pragma GCC pop_options
