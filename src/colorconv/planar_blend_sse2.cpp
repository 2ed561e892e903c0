// SSE2 deinterlacing conversions from three 4:2:0 planes to YUV: the single buffers through the
// SSE2 plane helpers, the packed orders 32 pixels of both rows per step with the rounding byte
// average, which gives the portable bytes.
#include "colorconv/planar_kernels.h"
#include "colorconv/planar_yuv.h"

using namespace kvcc;

KV_PLANAR_TO_YV12(PlanarToYV12Blend_SSE2, BlendPlane_SSE2, BlendPlane_SSE2)
KV_PLANAR_TO_I420(PlanarToI420Blend_SSE2, BlendPlane_SSE2, BlendPlane_SSE2)
KV_PLANAR_PACKED_KERNELS(Blend_SSE2, IsaSse2, PackedBlendPlan)
KV_PLANAR_TO_YV12(PlanarToYV12FieldTop_SSE2, InterpolateFieldPlane_SSE2, InterpolateFieldPlane_SSE2)
KV_PLANAR_TO_YV12(PlanarToYV12FieldBottom_SSE2, BottomFieldPlane<InterpolateFieldPlane_SSE2>, InterpolateFieldPlane_SSE2)
KV_FORWARD_FROM_PLANAR(PlanarToYUY2FieldTop_SSE2, PlanarToYUY2FieldK<IsaSse2, 0>)
KV_FORWARD_FROM_PLANAR(PlanarToYUY2FieldBottom_SSE2, PlanarToYUY2FieldK<IsaSse2, 1>)
