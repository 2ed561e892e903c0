// The RGB32 and RGB24 kernels to three planes with SSSE3's byte shuffle and multiply-adds, for
// processors that have SSSE3 but not AVX2: the bytes of the SSE2 kernels.
#include "colorconv/wide_kernels.h"
#include "colorconv/simd_vec.h"

#pragma GCC push_options
#pragma GCC target("ssse3")

#define KV_SIMD_NS ssse3
#include "simd/vec128_ssse3.h"
#include "colorconv/rgb_wide_kernels.h"

namespace kvcc {

KV_FORWARD_TO_PLANAR(Rgb32ToPlanarSsse3, BgrToPlanarW<V128S, RgbFmt::RGB32>)
KV_FORWARD_TO_PLANAR(Rgb24ToPlanarSsse3, BgrToPlanarW<V128S, RgbFmt::RGB24>)

}  // namespace kvcc

#pragma GCC pop_options
