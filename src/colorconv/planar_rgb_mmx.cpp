// MMX conversions from three 4:2:0 planes to RGB and B,G,R,A, plain and with the [1 2 1]
// blend: 8 pixels of both rows per step by the 16-bit arithmetic (the blend's averages by
// halving), the pairs after the last step by the tables and the exact blend.
#include "colorconv/planar_kernels.h"
#include "colorconv/mmx_only.h"

using namespace kvcc;

KV_PLANAR_RGB_KERNELS(_MMX, IsaMmx, PlainPlanOf, true)
KV_PLANAR_RGB_KERNELS(Blend_MMX, IsaMmx, RgbBlendPlan, true)

void PlanarToRGB32LumaKey_MMX(BYTE* dst, LONG dstStride, const BYTE* srcY, const BYTE* srcU, const BYTE* srcV,
                              LONG srcYStride, LONG srcUVStride, LONG width, LONG height, DWORD threshold) {
    PlanarToRgbK<IsaMmx, RgbFmt::RGB32, Alpha::Key, PlainPlanOf>(dst, dstStride, srcY, srcU, srcV, srcYStride,
                                                                 srcUVStride, width, height, threshold);
}
