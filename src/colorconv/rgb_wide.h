// The kernels behind the SSE2 conversions from RGB sources to three planes: the SSE2 ones, and
// wider ones (SSSE3 shuffles, AVX2 registers) of the same bytes. The set-up picks the widest
// the processor has once; the cells keep their SSE2 functions, which run the pick.
#pragma once

#include "colorconv/ColorConv.h"

namespace kvcc {

#define KV_DECL_RGB_KERNELS(SUF)                                                               \
    KV_DECL_TO_PLANAR(Rgb32ToPlanar##SUF)                                                      \
    KV_DECL_TO_PLANAR(Rgb24ToPlanar##SUF)                                                      \
    KV_DECL_TO_PLANAR(Rgb565ToPlanar##SUF)                                                     \
    KV_DECL_TO_PLANAR(Rgb555ToPlanar##SUF)
KV_DECL_RGB_KERNELS(Sse2)
KV_DECL_RGB_KERNELS(Avx2)
KV_DECL_TO_PLANAR(Rgb32ToPlanarSsse3)
KV_DECL_TO_PLANAR(Rgb24ToPlanarSsse3)
#undef KV_DECL_RGB_KERNELS

struct RgbInputKernels {
    ColorConvToPlanarFn rgb32, rgb24, rgb565, rgb555;
};
extern RgbInputKernels g_RgbInputKernels;
// Called by the set-up.
void SelectRgbInputKernels();

}  // namespace kvcc
