// SSE2 building blocks of the image library's kernels: the shared unaligned access helpers
// (through memcpy, never a cast vector pointer) and the exact 8-bit blend in 16-bit lanes.
#pragma once

#include <emmintrin.h>

#include "simd/simd_util.h"

namespace imgsimd {

using namespace kvsimd;

// (d * (256 - a) + s * a) >> 8 per 16-bit lane, for d, s, a in 0..255 (and a = 256 - 0 is
// never needed): both products and their sum stay below 65536, so the wrapping 16-bit
// arithmetic is exact.
inline __m128i BlendWords(__m128i d, __m128i s, __m128i a) {
    __m128i inv = _mm_sub_epi16(_mm_set1_epi16(256), a);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, inv), _mm_mullo_epi16(s, a)), 8);
}

// The same on 16 bytes with 16 alpha bytes.
inline __m128i BlendBytes(__m128i d, __m128i s, __m128i a) {
    const __m128i z = _mm_setzero_si128();
    __m128i lo = BlendWords(_mm_unpacklo_epi8(d, z), _mm_unpacklo_epi8(s, z), _mm_unpacklo_epi8(a, z));
    __m128i hi = BlendWords(_mm_unpackhi_epi8(d, z), _mm_unpackhi_epi8(s, z), _mm_unpackhi_epi8(a, z));
    return _mm_packus_epi16(lo, hi);
}

}  // namespace imgsimd
