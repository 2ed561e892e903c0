// MMX plane helpers: base MMX only (no byte average), so the blend halves each byte.
#include "colorconv/colorconv_internal.h"
#include "colorconv/simd_util.h"
#include "colorconv/mmx_only.h"

using namespace kvcc;

namespace {

inline void CopyBlocks64(BYTE* d, const BYTE* s, size_t n) {
    const size_t blocks = n / 64;
    for (size_t i = 0; i < blocks; ++i, s += 64, d += 64) {
        __m64 v[8];
        for (int k = 0; k < 8; ++k) v[k] = Load64(s + 8 * k);
        for (int k = 0; k < 8; ++k) Store64(d + 8 * k, v[k]);
    }
    if (n % 64) std::memcpy(d, s, n % 64);
}

// floor(x / 2) in every byte: clear each byte's low bit, then shift the whole word.
inline __m64 HalveBytes(__m64 x, __m64 maskFE) { return _mm_srli_si64(_mm_and_si64(x, maskFE), 1); }

}  // namespace

void MemCopy_MMX(void* dst, const void* src, DWORD byteCount) {
    CopyBlocks64(static_cast<BYTE*>(dst), static_cast<const BYTE*>(src), byteCount);
    _mm_empty();
}

void CopyPlane_MMX(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG widthBytes, LONG height) {
    const auto s = Oriented(src, srcStride, height);
    const ptrdiff_t n = Cols(widthBytes);
    if (n != 0)
        for (ptrdiff_t r = 0; r < s.rows; ++r) CopyBlocks64(dst + r * dstStride, s.At(r), n);
    _mm_empty();
}

void BlendPlane_MMX(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG widthBytes, LONG height) {
    const auto s = Oriented(src, srcStride, height);
    const ptrdiff_t n = Cols(widthBytes);
    if (s.rows == 0 || n == 0) return;
    const __m64 maskFE = _mm_set1_pi8(static_cast<char>(0xFE));
    std::memcpy(dst, s.At(0), n);
    const ptrdiff_t vec = n & ~static_cast<ptrdiff_t>(7);
    for (ptrdiff_t r = 1; r + 1 < s.rows; ++r) {
        const BYTE* a = s.At(r - 1);
        const BYTE* c = s.At(r);
        const BYTE* b = s.At(r + 1);
        BYTE* d = dst + r * dstStride;
        for (ptrdiff_t x = 0; x < vec; x += 8) {
            const __m64 outer = _mm_adds_pu8(HalveBytes(Load64(a + x), maskFE), HalveBytes(Load64(b + x), maskFE));
            Store64(d + x, _mm_adds_pu8(HalveBytes(outer, maskFE), HalveBytes(Load64(c + x), maskFE)));
        }
        BlendRowBytes(d, a, c, b, vec, n);
    }
    if (s.rows > 1) std::memcpy(dst + (s.rows - 1) * dstStride, s.At(s.rows - 1), n);
    _mm_empty();
}
