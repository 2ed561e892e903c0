// Integer-SSE deinterlacing conversions from three 4:2:0 planes to YUV: the single buffers
// through the integer-SSE plane blend, the packed orders 16 pixels of both rows per step with
// the rounding byte average (the portable bytes); the MMX state is cleared before each returns.
#include "colorconv/planar_kernels.h"
#include "colorconv/planar_yuv.h"

using namespace kvcc;

KV_PLANAR_TO_YV12(PlanarToYV12Blend_SSE, BlendPlane_SSE, BlendPlane_SSE)
KV_PLANAR_TO_I420(PlanarToI420Blend_SSE, BlendPlane_SSE, BlendPlane_SSE)
KV_PLANAR_PACKED_KERNELS(Blend_SSE, IsaSse, PackedBlendPlan)
// The MMX NV12 blend uses no instruction beyond MMX; the integer-SSE cell runs it.
KV_FORWARD_FROM_PLANAR(PlanarToNV12Blend_SSE, PlanarToNV12Blend_MMX)
