// SSE2 conversions from three 4:2:0 planes to RGB and B,G,R,A, plain and with the [1 2 1]
// blend: 16 pixels of both rows of a row pair per step by the 16-bit arithmetic, the pairs
// after the last step by the tables. The RGB24 members take their first and last row pairs
// entirely by the tables.
#include "colorconv/planar_kernels.h"

using namespace kvcc;

KV_PLANAR_RGB_KERNELS(_SSE2, IsaSse2, PlainPlanOf, false)
KV_PLANAR_RGB_KERNELS(Blend_SSE2, IsaSse2, RgbBlendPlan, false)
KV_FORWARD_FROM_PLANAR(PlanarToNV12Blend_SSE2, PlanarToNV12Blend)
