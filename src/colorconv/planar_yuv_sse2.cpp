// SSE2 conversions from three planes to single buffers and packed 4:2:2.
#include "colorconv/planar_kernels.h"
#include "colorconv/planar_yuv.h"

using namespace kvcc;

KV_PLANAR_TO_YV12(PlanarToYV12_SSE2, CopyPlane_SSE2, CopyPlane_SSE2)
KV_PLANAR_TO_I420(PlanarToI420_SSE2, CopyPlane_SSE2, CopyPlane_SSE2)
KV_FORWARD_FROM_PLANAR(PlanarToNV12_SSE2, PlanarToNV12)
KV_PLANAR_PACKED_KERNELS(_SSE2, IsaSse2, PlainPlanOf)
