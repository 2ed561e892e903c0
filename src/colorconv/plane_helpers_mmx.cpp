// MMX plane helpers: base MMX only (no byte average), so the blend halves each byte.
#include "colorconv/colorconv_internal.h"
#include "simd/simd_util.h"
#include "colorconv/plane_kernels.h"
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

// Base MMX has no byte average: the blend halves each byte before it adds.
KV_FORWARD_PLANE_OP(BlendPlane_MMX, BlendPlaneK<IsaMmx>)
