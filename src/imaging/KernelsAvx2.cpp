// The image library's inner loops on AVX2's 32-byte registers. The library's headers are
// compiled for the baseline; only the kernel templates, in a namespace of this file's own, for
// AVX2. The lanes of a 32-byte register work apart in shuffles and packs: a read of four pairs
// puts two in each lane, and Order brings a pack of two such halves back into pixel order.
#include "imaging/PackedPixel.h"
#include "imaging/WideKernels.h"
#include "simd/vec128.h"

// clang takes the instruction set per function, not from GCC's target pragma.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#define KV_SIMD_NS avx2
#include "imaging/PackedInterior.h"
#include "simd/vec256.h"

namespace {

using kvsimd::V256;

struct IsaAvx2 : imgk::ShuffleReads<V256> {
    using V = V256;
    using T = __m256i;
    static T LoadPairs(const BYTE* row, const INT* off) {
        const __m128i lo = _mm_unpacklo_epi64(kvsimd::LoadLow64(row + off[0]), kvsimd::LoadLow64(row + off[1]));
        const __m128i hi = _mm_unpacklo_epi64(kvsimd::LoadLow64(row + off[2]), kvsimd::LoadLow64(row + off[3]));
        return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    }
    static T LoadWindows(const BYTE* row, const INT* off) {
        return _mm256_loadu2_m128i((const __m128i*)(row + off[2]), (const __m128i*)(row + off[0]));
    }
    // Pixels 0 and 1 to the low lane, 2 and 3 to the high one, as LoadPairs puts them.
    static T Widen(const BYTE* p) { return _mm256_cvtepu8_epi16(kvsimd::Load128(p)); }
    static T Order(T v) { return V::OrderQwords(v); }
    // Each lane's 12 bytes, joined into the low 24.
    static void Store3(BYTE* d, T px) {
        const T c = _mm256_permutevar8x32_epi32(imgk::CompactByShuffle<V>(px), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
        kvsimd::Store128(d, _mm256_castsi256_si128(c));
        kvsimd::StoreLow64(d + 16, _mm256_extracti128_si256(c, 1));
    }
};

}  // namespace

constinit const ImgWideKernels kImgKernelsAvx2 = imgk::KernelsOf<IsaAvx2>();

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
