// The namespace of the kernel templates (simd_mix.h, simd_rgb.h, packed_kernels.h,
// planar_kernels.h, plane_kernels.h, rgb_wide_kernels.h): a file that compiles them for a wider
// instruction set names its own before it includes them, so that its copies, compiled for that
// set, replace no function that other files share. Those headers define templates and
// constants only; the other headers of the library are compiled for the baseline everywhere.
#ifndef KV_SIMD_NS
#define KV_SIMD_NS simd
#endif
