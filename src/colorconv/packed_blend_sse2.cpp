// SSE2 blend-deinterlacing conversions from YUY2 and UYVY sources: the rounding byte average
// makes the blend exact, so the YUV destinations give the portable bytes; the RGB destinations
// use the 16-bit arithmetic in their vector steps.
#include "colorconv/packed_kernels.h"
#include "colorconv/wide_kernels.h"

using namespace kvcc;

namespace kvcc {
KV_FORWARD_TO_PLANAR(Yuy2ToPlanarBlendSse2, PackedToPlanarFrame<IsaSse2, LayoutYUY2, false, true>)
KV_FORWARD_TO_PLANAR(UyvyToPlanarBlendSse2, PackedToPlanarFrame<IsaSse2, LayoutUYVY, true, true>)
}  // namespace kvcc

// To three planes: the widest kernel of these bytes the processor has.
KV_FORWARD_TO_PLANAR(YUY2ToPlanarBlend_SSE2, g_WideKernels.yuy2Blend)
KV_FORWARD_TO_PLANAR(UYVYToPlanarBlend_SSE2, g_WideKernels.uyvyBlend)
KV_PACKED_BLEND_CELLS_BUT_PLANAR(_SSE2, IsaSse2, BlendPlane_SSE2)
