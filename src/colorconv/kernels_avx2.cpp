// The kernels behind SSE2 cells on AVX2's 32-byte registers, giving those cells' bytes: the RGB
// inputs to three planes, YUY2 and UYVY to three planes plain and blending, the plane blend,
// and three planes to RGB32 and RGB24. The library's kernel templates are compiled here, for
// AVX2, in a namespace of this file's own.
#include "colorconv/planar_source.h"
#include "colorconv/simd_vec.h"
#include "colorconv/wide_kernels.h"

#pragma GCC push_options
#pragma GCC target("avx2")

#define KV_SIMD_NS avx2
#include "simd/vec256.h"

namespace {

using kvsimd::V256;

// The rounding byte average; no prefetch hints (the hardware prefetcher follows these streams).
struct IsaAvx2 {
    using V = V256;
    static constexpr bool kPrefetch = false, kExact = true;
    static V::T Avg(V::T a, V::T b) { return V::AvgU8(a, b); }
};

}  // namespace

#include "colorconv/packed_kernels.h"
#include "colorconv/planar_kernels.h"
#include "colorconv/plane_kernels.h"
#include "colorconv/rgb_wide_kernels.h"

namespace kvcc {

KV_FORWARD_TO_PLANAR(Rgb32ToPlanarAvx2, BgrToPlanarW<V256, RgbFmt::RGB32>)
KV_FORWARD_TO_PLANAR(Rgb24ToPlanarAvx2, BgrToPlanarW<V256, RgbFmt::RGB24>)
KV_FORWARD_TO_PLANAR(Rgb565ToPlanarAvx2, Rgb16ToPlanarW<V256, RgbFmt::RGB565>)
KV_FORWARD_TO_PLANAR(Rgb555ToPlanarAvx2, Rgb16ToPlanarW<V256, RgbFmt::RGB555>)

KV_FORWARD_TO_PLANAR(Yuy2ToPlanarAvx2, PackedToPlanarFrame<IsaAvx2, LayoutYUY2, false, false>)
KV_FORWARD_TO_PLANAR(UyvyToPlanarAvx2, PackedToPlanarFrame<IsaAvx2, LayoutUYVY, true, false>)
KV_FORWARD_TO_PLANAR(Yuy2ToPlanarBlendAvx2, PackedToPlanarFrame<IsaAvx2, LayoutYUY2, false, true>)
KV_FORWARD_TO_PLANAR(UyvyToPlanarBlendAvx2, PackedToPlanarFrame<IsaAvx2, LayoutUYVY, true, true>)

KV_FORWARD_PLANE_OP(BlendPlaneAvx2, BlendPlaneK<IsaAvx2, IsaSse2>)

// The SSE2 cells' vector steps are 16 pixels: the pixels after the last 32-pixel step take one
// more 16-pixel step where it fits, so that the same pixels take the vector arithmetic.
KV_FORWARD_FROM_PLANAR(PlanarToRgb32Avx2, PlanarToRgbK<IsaAvx2, RgbFmt::RGB32, Alpha::Zero, PlainPlanOf, true, IsaSse2>)
KV_FORWARD_FROM_PLANAR(PlanarToRgb24Avx2, PlanarToRgbK<IsaAvx2, RgbFmt::RGB24, Alpha::Zero, PlainPlanOf, false, IsaSse2>)

}  // namespace kvcc

#pragma GCC pop_options
