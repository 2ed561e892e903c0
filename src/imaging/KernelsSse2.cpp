// The image library's inner loops on SSE2's 16-byte registers, the set every x86-64 processor
// runs.
#include "imaging/PackedInterior.h"
#include "simd/vec128.h"

namespace {

using kvsimd::V128;

struct IsaSse2 : imgk::Isa128 {
    using V = V128;
    static constexpr bool kWindows = false;
    // Each read's S and S+ dwords brought together (a 24-bit S+ starts three bytes in), then
    // widened.
    template <int SB>
    static void Split(T v, T& a, T& b) {
        T m;
        if constexpr (SB == 4)
            m = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 1, 2, 0));
        else
            m = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(v), _mm_castsi128_ps(_mm_srli_epi64(v, 24)),
                                                _MM_SHUFFLE(2, 0, 2, 0)));
        a = _mm_unpacklo_epi8(m, _mm_setzero_si128());
        b = _mm_unpackhi_epi8(m, _mm_setzero_si128());
    }
    static void Store3(BYTE* d, T px) { StoreCompact(d, V128::CompactBgrx(px)); }
};

}  // namespace

constinit const ImgWideKernels kImgKernelsSse2 = imgk::KernelsOf<IsaSse2>();
