// MMX conversions from three 4:2:0 planes to YUV, plain and with the [1 2 1] blend: the single
// buffers through the MMX plane helpers; the packed orders 16 pixels of both rows per step
// (the blend's averages by halving, the pairs after the last step exact); NV12 with its luma
// through the plane helpers and its chroma interleaved 16 pairs (8 when blending) per step, the
// chroma blend exact.
#include "colorconv/planar_kernels.h"
#include "colorconv/planar_yuv.h"
#include "colorconv/mmx_only.h"

using namespace kvcc;

namespace {

// kVectors vectors of U and of V per step, interleaved; the rounded means exact.
template <int kVectors>
void Nv12RowMmx(BYTE* uv, const RowMix& u, const RowMix& v, ptrdiff_t pairs) {
    using V = V64;
    constexpr ptrdiff_t kStep = kVectors * V::kBytes;
    const ptrdiff_t steps = pairs / kStep;
    for (ptrdiff_t b = 0; b < steps; ++b)
        for (int i = 0; i < kVectors; ++i) {
            const ptrdiff_t x = kStep * b + i * V::kBytes;
            const V::T cu = MixVec<IsaMmxExact>(u, x), cv = MixVec<IsaMmxExact>(v, x);
            V::Store(uv + 2 * x, V::UnpackLo8(cu, cv));
            V::Store(uv + 2 * x + V::kBytes, V::UnpackHi8(cu, cv));
        }
    MixedRowsToNv12(uv, u, v, steps * kStep, pairs);
}

}  // namespace

KV_PLANAR_TO_YV12(PlanarToYV12_MMX, CopyPlane_MMX, CopyPlane_MMX)
KV_PLANAR_TO_I420(PlanarToI420_MMX, CopyPlane_MMX, CopyPlane_MMX)
KV_PLANAR_TO_YV12(PlanarToYV12Blend_MMX, BlendPlane_MMX, BlendPlane_MMX)
KV_PLANAR_TO_I420(PlanarToI420Blend_MMX, BlendPlane_MMX, BlendPlane_MMX)
KV_PLANAR_PACKED_KERNELS(_MMX, IsaMmx, PlainPlanOf)
KV_PLANAR_PACKED_KERNELS(Blend_MMX, IsaMmx, PackedBlendPlan)

void PlanarToNV12_MMX(BYTE* dst, LONG dstStride, const BYTE* srcY, const BYTE* srcU, const BYTE* srcV,
                      LONG srcYStride, LONG srcUVStride, LONG width, LONG height) {
    PlanarToNv12Frame(CopyPlane_MMX, Nv12RowMmx<2>, false, dst, dstStride, srcY, srcU, srcV, srcYStride, srcUVStride,
                      width, height);
    V64::End();
}

void PlanarToNV12Blend_MMX(BYTE* dst, LONG dstStride, const BYTE* srcY, const BYTE* srcU, const BYTE* srcV,
                           LONG srcYStride, LONG srcUVStride, LONG width, LONG height) {
    PlanarToNv12Frame(BlendPlane_MMX, Nv12RowMmx<1>, true, dst, dstStride, srcY, srcU, srcV, srcYStride, srcUVStride,
                      width, height);
    V64::End();
}
