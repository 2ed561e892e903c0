// Portable deinterlacing conversions from three 4:2:0 planes to YUV: the [1 2 1] blend to a
// YV12, I420 or NV12 buffer and to the four packed 4:2:2 orders, and the field interpolation
// (top or bottom field kept) to a YV12 buffer and to YUY2.
//
// The blends need two row pairs; a frame of one row pair takes its rows as they are. A
// negative height flips the NV12 blend's chroma plane with its luma plane, as the plain NV12
// output does.
#include "colorconv/planar_source.h"
#include "colorconv/planar_yuv.h"

using namespace kvcc;

namespace {

template <class L>
void PlanarToPackedBlend(BYTE* dst, LONG dstStride, const BYTE* srcY, const BYTE* srcU, const BYTE* srcV,
                         LONG srcYStride, LONG srcUVStride, LONG width, LONG height) {
    const PlanarSource p{srcY, srcU, srcV, srcYStride, srcUVStride};
    const ptrdiff_t pairs = Cols(width) / 2, rowPairs = AbsRows(height) / 2;
    ForEachDstRowPair(dst, dstStride, height, [&](ptrdiff_t k, BYTE* d0, BYTE* d1) {
        const PairPlan r = PackedBlendPlan(p, k, rowPairs);
        MixedRowPairToPacked<L>(r.y0, &r.y1, r.u, r.v, d0, d1, 0, pairs);
    });
}

template <int Field>
void PlanarToYUY2Field(BYTE* dst, LONG dstStride, const BYTE* srcY, const BYTE* srcU, const BYTE* srcV,
                       LONG srcYStride, LONG srcUVStride, LONG width, LONG height) {
    const PlanarSource p{srcY, srcU, srcV, srcYStride, srcUVStride};
    const ptrdiff_t pairs = Cols(width) / 2;
    ForEachFieldRowPair(dst, dstStride, p, height, Field, [&](const PairPlan& r, BYTE* d0, BYTE* d1) {
        MixedRowPairToPacked<LayoutYUY2>(r.y0, d1 ? &r.y1 : nullptr, r.u, r.v, d0, d1, 0, pairs);
    });
}

}  // namespace

KV_PLANAR_TO_YV12(PlanarToYV12Blend, BlendPlane, BlendPlane)
KV_PLANAR_TO_I420(PlanarToI420Blend, BlendPlane, BlendPlane)
// The chroma planes of both fields are interpolated from their first row.
KV_PLANAR_TO_YV12(PlanarToYV12FieldTop, InterpolateFieldPlane, InterpolateFieldPlane)
KV_PLANAR_TO_YV12(PlanarToYV12FieldBottom, BottomFieldPlane<InterpolateFieldPlane>, InterpolateFieldPlane)

#define KV_PLANAR_TO_PACKED_BLEND(D) KV_FORWARD_FROM_PLANAR(PlanarTo##D##Blend, PlanarToPackedBlend<Layout##D>)
KV_PLANAR_TO_PACKED_BLEND(YUY2)
KV_PLANAR_TO_PACKED_BLEND(YVYU)
KV_PLANAR_TO_PACKED_BLEND(UYVY)
KV_PLANAR_TO_PACKED_BLEND(VYUY)

KV_FORWARD_FROM_PLANAR(PlanarToYUY2FieldTop, PlanarToYUY2Field<0>)
KV_FORWARD_FROM_PLANAR(PlanarToYUY2FieldBottom, PlanarToYUY2Field<1>)

void PlanarToNV12Blend(BYTE* dst, LONG dstStride, const BYTE* srcY, const BYTE* srcU, const BYTE* srcV,
                       LONG srcYStride, LONG srcUVStride, LONG width, LONG height) {
    PlanarToNv12Frame(BlendPlane, Nv12RowPortable, true, dst, dstStride, srcY, srcU, srcV, srcYStride, srcUVStride, width, height);
}
