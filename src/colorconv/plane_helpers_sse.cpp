// Integer-SSE plane helpers: MMX registers with the byte average, prefetch and
// non-temporal stores of that instruction set.
#include "colorconv/colorconv_internal.h"
#include "simd/simd_util.h"
#include "colorconv/plane_kernels.h"

using namespace kvcc;

void MemCopy_SSE(void* dst, const void* src, DWORD byteCount) {
    auto* d = static_cast<BYTE*>(dst);
    const auto* s = static_cast<const BYTE*>(src);
    const size_t blocks = byteCount / 64;
    bool streamed = false;
    for (size_t i = 0; i < blocks; ++i, s += 64, d += 64) {
        __m64 v[8];
        for (int k = 0; k < 8; ++k) v[k] = Load64(s + 8 * k);
        PrefetchNta(s, 64);
        // The streaming store needs an aligned 8-byte slot; an unaligned destination takes
        // the ordinary store (same bytes).
        if ((reinterpret_cast<uintptr_t>(d) & 7) == 0) {
            for (int k = 0; k < 8; ++k) {
                __m64 x = v[k];
                _mm_stream_pi(reinterpret_cast<__m64*>(d + 8 * k), x);
            }
            streamed = true;
        } else {
            for (int k = 0; k < 8; ++k) Store64(d + 8 * k, v[k]);
        }
    }
    // Orders the streaming stores before whatever the caller does next.
    if (streamed) _mm_sfence();
    if (byteCount % 64) std::memcpy(d, s, byteCount % 64);
    _mm_empty();
}

KV_FORWARD_PLANE_OP(BlendPlane_SSE, BlendPlaneK<IsaSse>)
