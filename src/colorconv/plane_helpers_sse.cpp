// Integer-SSE plane helpers: MMX registers with the byte average, prefetch and
// non-temporal stores of that instruction set.
#include "colorconv/colorconv_internal.h"
#include "colorconv/simd_util.h"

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

void BlendPlane_SSE(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG widthBytes, LONG height) {
    const auto s = Oriented(src, srcStride, height);
    const ptrdiff_t n = Cols(widthBytes);
    if (s.rows == 0 || n == 0) return;
    std::memcpy(dst, s.At(0), n);
    const ptrdiff_t vec = n & ~static_cast<ptrdiff_t>(7);
    for (ptrdiff_t r = 1; r + 1 < s.rows; ++r) {
        const BYTE* a = s.At(r - 1);
        const BYTE* c = s.At(r);
        const BYTE* b = s.At(r + 1);
        BYTE* d = dst + r * dstStride;
        for (ptrdiff_t x = 0; x < vec; x += 8) {
            PrefetchNta(a + x, 8);
            PrefetchNta(c + x, 8);
            PrefetchNta(b + x, 8);
            const __m64 outer = _mm_avg_pu8(Load64(a + x), Load64(b + x));
            Store64(d + x, _mm_avg_pu8(outer, Load64(c + x)));
        }
        BlendRowBytes(d, a, c, b, vec, n);
    }
    if (s.rows > 1) std::memcpy(dst + (s.rows - 1) * dstStride, s.At(s.rows - 1), n);
    _mm_empty();
}
