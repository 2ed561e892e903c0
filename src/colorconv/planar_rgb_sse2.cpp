// SSE2 conversions from three 4:2:0 planes to RGB and B,G,R,A, plain and with the [1 2 1]
// blend: 16 pixels of both rows of a row pair per step by the 16-bit arithmetic, the pairs
// after the last step by the tables. The RGB24 members take their first and last row pairs
// entirely by the tables.
#include "colorconv/planar_kernels.h"
#include "colorconv/wide_kernels.h"

using namespace kvcc;

namespace kvcc {
KV_PLANAR_RGB_KERNEL(PlanarToRgb32Sse2, IsaSse2, RGB32, Zero, PlainPlanOf, true)
KV_PLANAR_RGB_KERNEL(PlanarToRgb24Sse2, IsaSse2, RGB24, Zero, PlainPlanOf, false)
}  // namespace kvcc

// RGB32 and RGB24 run the widest kernel of these bytes the processor has.
KV_FORWARD_FROM_PLANAR(PlanarToRGB32_SSE2, g_WideKernels.planarToRgb32)
KV_FORWARD_FROM_PLANAR(PlanarToRGB24_SSE2, g_WideKernels.planarToRgb24)
KV_PLANAR_RGB_KERNEL(PlanarToRGB565_SSE2, IsaSse2, RGB565, Zero, PlainPlanOf, true)
KV_PLANAR_RGB_KERNEL(PlanarToRGB555_SSE2, IsaSse2, RGB555, Zero, PlainPlanOf, true)
KV_PLANAR_RGB_KERNEL(PlanarToRGB32LumaAlpha_SSE2, IsaSse2, RGB32, Luma, PlainPlanOf, true)
KV_PLANAR_RGB_KERNELS(Blend_SSE2, IsaSse2, RgbBlendPlan, false)
KV_FORWARD_FROM_PLANAR(PlanarToNV12Blend_SSE2, PlanarToNV12Blend)
