// The choice of the kernels behind the SSE2 cells that have wider ones.
#include "colorconv/wide_kernels.h"

namespace kvcc {

// Keeps one table of function pointers that holds the SSE2 kernels from static initialisation on,
// so a call made before the set-up still finds a kernel in every slot.
constinit WideKernels g_WideKernels = {
    Rgb32ToPlanarSse2,  Rgb24ToPlanarSse2,     Rgb565ToPlanarSse2,    Rgb555ToPlanarSse2, Yuy2ToPlanarSse2,
    UyvyToPlanarSse2,   Yuy2ToPlanarBlendSse2, UyvyToPlanarBlendSse2, BlendPlaneSse2,     PlanarToRgb32Sse2,
    PlanarToRgb24Sse2};

void SelectWideKernels() {
    const WideIsa isa = DetectWideIsa();
    WideKernels k = g_WideKernels;
    // The tests build on each other: an AVX2 processor passes this one too, and the list below
    // then replaces every slot, these two included.
    if (isa >= WideIsa::Ssse3) {
        k.rgb32 = Rgb32ToPlanarSsse3;
        k.rgb24 = Rgb24ToPlanarSsse3;
    }
    if (isa >= WideIsa::Avx2)
        k = {Rgb32ToPlanarAvx2, Rgb24ToPlanarAvx2,     Rgb565ToPlanarAvx2,    Rgb555ToPlanarAvx2, Yuy2ToPlanarAvx2,
             UyvyToPlanarAvx2,  Yuy2ToPlanarBlendAvx2, UyvyToPlanarBlendAvx2, BlendPlaneAvx2,     PlanarToRgb32Avx2,
             PlanarToRgb24Avx2};
    g_WideKernels = k;
}

}  // namespace kvcc
