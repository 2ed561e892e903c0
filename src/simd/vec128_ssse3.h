// V128 (vec128.h) with SSSE3's byte shuffle, unsigned-by-signed multiply-add and horizontal add.
// Included only after a file's `#pragma GCC target("ssse3")` and its own KV_SIMD_NS, so that its
// members are compiled for SSSE3 in that file's namespace and replace no function compiled for
// the baseline.
#pragma once

#include <tmmintrin.h>

#include "simd/simd_ns.h"
#include "simd/vec128.h"

namespace kvsimd {
inline namespace KV_SIMD_NS {

struct V128S : V128 {
    static T Shuffle8(T a, T mask) { return _mm_shuffle_epi8(a, mask); }
    static T MAddUbs(T bytes, T coefs) { return _mm_maddubs_epi16(bytes, coefs); }
    static T HAdd16(T a, T b) { return _mm_hadd_epi16(a, b); }
    // The even 32-bit lanes of a, then those of b.
    static T EvenDwords(T a, T b) {
        return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
    }
    static T Lanes(__m128i pattern) { return pattern; }
    // The one lane loaded 4 bytes early, and its shuffle pattern.
    static T LoadLastLaneShifted(const BYTE* p, ptrdiff_t) { return Load(p - 4); }
    static T LastLaneShifted(T, __m128i shifted) { return shifted; }
};

}  // namespace KV_SIMD_NS
}  // namespace kvsimd
