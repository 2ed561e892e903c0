// The choice of the image library's kernel set.
#include "imaging/WideKernels.h"

#include "colorconv/cpu_features.h"
#include "imaging/PackedPixel.h"

constinit const ImgWideKernels* g_pImgWideKernels = &kImgKernelsSse2;

ImgPackedColumns ImgPackedColumnsOf(int sb, const INT* off, const DWORD* weights, INT count, INT rowBytes,
                                    uint16_t* lanes, BYTE* masks) {
    INT vectorCount = 0;
    for (INT k = 0; k < count; ++k) {
        for (int c = 0; c < 4; ++c) lanes[4 * k + c] = (uint16_t)imgpx::WeightByte(weights[k], c);
        if (vectorCount == k && off[k] <= rowBytes - 8) ++vectorCount;
    }
    // Pairs of columns whose S and S+ lie in the 16 bytes from the first one's S.
    INT windowCount = 0;
    for (; windowCount + 2 <= count; windowCount += 2) {
        const INT at = off[windowCount], d = off[windowCount + 1] - at;
        if (at > rowBytes - 16 || d < 0 || d > 16 - 2 * sb) break;
        BYTE* m = masks + 8 * windowCount;
        for (int c = 0; c < 4; ++c) {
            m[2 * c] = c < sb ? (BYTE)c : 0x80;
            m[8 + 2 * c] = c < sb ? (BYTE)(d + c) : 0x80;
            m[2 * c + 1] = m[8 + 2 * c + 1] = 0x80;
        }
    }
    return {off, weights, lanes, count, vectorCount, windowCount, masks};
}

void ImgSelectWideKernels() {
    switch (DetectWideIsa()) {
        case WideIsa::Avx2: g_pImgWideKernels = &kImgKernelsAvx2; break;
        case WideIsa::Ssse3: g_pImgWideKernels = &kImgKernelsSsse3; break;
        case WideIsa::Sse2: g_pImgWideKernels = &kImgKernelsSse2; break;
    }
}

namespace {

// The pick runs while the library loads, before any caller; a caller that came earlier would
// run the SSE2 set, which gives the same bytes.
[[maybe_unused]] const bool g_picked = (ImgSelectWideKernels(), true);

}  // namespace
