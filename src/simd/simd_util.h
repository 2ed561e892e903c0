// Unaligned access and prefetch helpers for the SIMD kernels of the colour and image libraries.
// Eight-byte values travel through memcpy (never a cast __m64*), and prefetch addresses are
// formed as integers, since they may lie past the end of a buffer.
#pragma once

#include <cstdint>
#include <cstring>

#include <emmintrin.h>
#include <mmintrin.h>
#include <xmmintrin.h>

namespace kvsimd {

inline __m64 Load64(const void* p) {
    long long v;
    std::memcpy(&v, p, 8);
    return _mm_cvtsi64_m64(v);
}
inline void Store64(void* p, __m64 v) {
    const long long x = _mm_cvtm64_si64(v);
    std::memcpy(p, &x, 8);
}
inline __m64 Splat16(short v) { return _mm_set1_pi16(v); }

inline __m128i Load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store128(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline __m128i LoadLow64(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
inline void StoreLow64(void* p, __m128i v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }
inline void Store32(void* p, __m128i v) {
    const int x = _mm_cvtsi128_si32(v);
    std::memcpy(p, &x, 4);
}

inline void PrefetchNta(const void* p, std::ptrdiff_t ahead) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) + ahead), _MM_HINT_NTA);
}

}  // namespace kvsimd
