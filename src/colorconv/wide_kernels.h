// The kernels behind some SSE2 cells: the SSE2 ones, and wider ones (SSSE3 shuffles, AVX2
// registers) of the same bytes. The set-up picks the widest the processor has once; the cells
// keep their SSE2 functions, which run the pick.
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

// The cells behind which wider kernels run: the RGB inputs, YUY2 and UYVY to three planes
// plain and blending, the plane blend, and three planes to RGB32 and RGB24.
KV_DECL_TO_PLANAR(Yuy2ToPlanarSse2)
KV_DECL_TO_PLANAR(UyvyToPlanarSse2)
KV_DECL_TO_PLANAR(Yuy2ToPlanarBlendSse2)
KV_DECL_TO_PLANAR(UyvyToPlanarBlendSse2)
KV_DECL_PLANE_OP(BlendPlaneSse2)
KV_DECL_FROM_PLANAR(PlanarToRgb32Sse2)
KV_DECL_FROM_PLANAR(PlanarToRgb24Sse2)
KV_DECL_TO_PLANAR(Yuy2ToPlanarAvx2)
KV_DECL_TO_PLANAR(UyvyToPlanarAvx2)
KV_DECL_TO_PLANAR(Yuy2ToPlanarBlendAvx2)
KV_DECL_TO_PLANAR(UyvyToPlanarBlendAvx2)
KV_DECL_PLANE_OP(BlendPlaneAvx2)
KV_DECL_FROM_PLANAR(PlanarToRgb32Avx2)
KV_DECL_FROM_PLANAR(PlanarToRgb24Avx2)

struct WideKernels {
    ColorConvToPlanarFn rgb32, rgb24, rgb565, rgb555, yuy2, uyvy, yuy2Blend, uyvyBlend;
    PlaneOpFn blendPlane;
    ColorConvFromPlanarFn planarToRgb32, planarToRgb24;
};
extern WideKernels g_WideKernels;
// Called by the set-up.
void SelectWideKernels();

}  // namespace kvcc
