// Integer-SSE conversions from three 4:2:0 planes to RGB and B,G,R,A with the [1 2 1] blend:
// 8 pixels of both rows per step on the MMX registers, blended with the rounding byte average,
// converted by the 16-bit arithmetic; the MMX state is cleared before each returns.
#include "colorconv/planar_kernels.h"

using namespace kvcc;

KV_PLANAR_RGB_KERNELS(Blend_SSE, IsaSse, RgbBlendPlan, true)
