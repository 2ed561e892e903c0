// The image library's inner loops with SSSE3's byte shuffles, for processors that have SSSE3
// but not AVX2. The library's headers are compiled for the baseline; only the kernel
// templates, in a namespace of this file's own, for SSSE3.
#include "imaging/PackedPixel.h"
#include "imaging/WideKernels.h"
#include "simd/vec128.h"

// clang takes the instruction set per function, not from GCC's target pragma.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3")
#endif

#define KV_SIMD_NS ssse3
#include "imaging/PackedInterior.h"
#include "simd/vec128_ssse3.h"

namespace {

using kvsimd::V128S;

struct IsaSsse3 : imgk::Isa128, imgk::ShuffleReads<V128S> {
    using V = V128S;
    static T LoadWindows(const BYTE* row, const INT* off) { return kvsimd::Load128(row + off[0]); }
    static void Store3(BYTE* d, T px) { StoreCompact(d, imgk::CompactByShuffle<V>(px)); }
};

}  // namespace

constinit const ImgWideKernels kImgKernelsSsse3 = imgk::KernelsOf<IsaSsse3>();

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
