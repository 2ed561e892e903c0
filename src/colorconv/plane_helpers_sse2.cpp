// SSE2 plane helpers: 128-byte copy blocks, 16-byte blend and field-interpolation blocks.
#include "colorconv/colorconv_internal.h"
#include "simd/simd_util.h"
#include "colorconv/plane_kernels.h"
#include "colorconv/wide_kernels.h"

using namespace kvcc;

namespace {

// Copies whole 128-byte blocks and leaves the rest to memcpy: 300 bytes are two blocks and 44
// bytes. Both pointers advance with the blocks, so they already stand at the remainder when the
// loop ends.
inline void CopyBlocks128(BYTE* d, const BYTE* s, size_t n) {
    const size_t blocks = n / 128;
    for (size_t i = 0; i < blocks; ++i, s += 128, d += 128) {
        PrefetchNta(s, 128);
        // All eight loads come before the first store, so a block is read whole before any of it
        // is written.
        const __m128i a0 = Load128(s), a1 = Load128(s + 16), a2 = Load128(s + 32), a3 = Load128(s + 48);
        const __m128i a4 = Load128(s + 64), a5 = Load128(s + 80), a6 = Load128(s + 96), a7 = Load128(s + 112);
        Store128(d, a0);
        Store128(d + 16, a1);
        Store128(d + 32, a2);
        Store128(d + 48, a3);
        Store128(d + 64, a4);
        Store128(d + 80, a5);
        Store128(d + 96, a6);
        Store128(d + 112, a7);
    }
    if (n % 128) std::memcpy(d, s, n % 128);
}

}  // namespace

// Works in XMM registers, so it needs no _mm_empty at the end as the MMX copies do.
void MemCopy_SSE2(void* dst, const void* src, DWORD byteCount) {
    CopyBlocks128(static_cast<BYTE*>(dst), static_cast<const BYTE*>(src), byteCount);
}

void CopyPlane_SSE2(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG widthBytes, LONG height) {
    const auto s = Oriented(src, srcStride, height);
    const ptrdiff_t n = Cols(widthBytes);
    if (n == 0) return;
    // Blocks start anew in each row, so the bytes past n in a destination row are not touched.
    for (ptrdiff_t r = 0; r < s.rows; ++r) CopyBlocks128(dst + r * dstStride, s.At(r), n);
}

namespace kvcc {
// The SSE2 instance of the blend under its own name. Narrow defaults to Isa here, so the second
// vector loop of BlendColumns finds nothing left to do.
KV_FORWARD_PLANE_OP(BlendPlaneSse2, BlendPlaneK<IsaSse2>)
}  // namespace kvcc
// The widest kernel of these bytes the processor has.
KV_FORWARD_PLANE_OP(BlendPlane_SSE2, g_WideKernels.blendPlane)

void InterpolateFieldPlane_SSE2(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG widthBytes,
                                LONG height) {
    const auto s = Oriented(src, srcStride, height);
    const ptrdiff_t n = Cols(widthBytes);
    if (s.rows == 0 || n == 0) return;
    // Bytes covered by whole vectors: 724 gives 720, and a row under 16 bytes gives 0, leaving it
    // all to the byte code.
    const ptrdiff_t vec = n & ~static_cast<ptrdiff_t>(15);
    const ptrdiff_t pairs = (s.rows - 1) / 2;
    for (ptrdiff_t p = 0; p < pairs; ++p) {
        const BYTE* a = s.At(2 * p);
        const BYTE* b = s.At(2 * p + 2);
        BYTE* even = dst + 2 * p * dstStride;
        BYTE* odd = even + dstStride;
        for (ptrdiff_t x = 0; x < vec; x += 16) {
            PrefetchNta(a + x, 16);
            PrefetchNta(b + x, 16);
            const __m128i va = Load128(a + x);
            Store128(even + x, va);
            // The rounded-up mean of each byte, (a + b + 1) >> 1: 10 and 13 give 12. The row
            // loaded for the even output serves again here.
            Store128(odd + x, _mm_avg_epu8(va, Load128(b + x)));
        }
        // The last n - vec bytes of both output rows, from the same two source rows.
        std::memcpy(even + vec, a + vec, n - vec);
        AvgRowBytes(odd, a, b, vec, n);
    }
    if (s.rows & 1) {
        std::memcpy(dst + (s.rows - 1) * dstStride, s.At(s.rows - 1), n);
    } else {
        // No even row follows the last one, so it is written twice: of 4 rows, the loop fills 0
        // and 1, and source row 2 fills 2 and 3.
        std::memcpy(dst + (s.rows - 2) * dstStride, s.At(s.rows - 2), n);
        std::memcpy(dst + (s.rows - 1) * dstStride, s.At(s.rows - 2), n);
    }
}
