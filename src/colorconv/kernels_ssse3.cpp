// The RGB32 and RGB24 kernels to three planes with SSSE3's byte shuffle and multiply-adds, for
// processors that have SSSE3 but not AVX2: the bytes of the SSE2 kernels.
#include "colorconv/wide_kernels.h"
#include "colorconv/simd_vec.h"

#include <tmmintrin.h>

#pragma GCC push_options
#pragma GCC target("ssse3")

namespace {

// Everything compiled for SSSE3 has internal linkage, so that no shared inline function is
// replaced by an SSSE3 copy.
struct V128S : kvcc::V128 {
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

}  // namespace

#include "colorconv/rgb_wide_kernels.h"

namespace kvcc {

KV_FORWARD_TO_PLANAR(Rgb32ToPlanarSsse3, BgrToPlanarW<V128S, RgbFmt::RGB32>)
KV_FORWARD_TO_PLANAR(Rgb24ToPlanarSsse3, BgrToPlanarW<V128S, RgbFmt::RGB24>)

}  // namespace kvcc

#pragma GCC pop_options
