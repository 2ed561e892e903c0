// The namespace of kernel templates and of the wider vector types (vec128_ssse3.h, vec256.h):
// a file that compiles them for a wider instruction set names its own before it includes them,
// so that its copies, compiled for that set, replace no function that other files share. Those
// headers define templates, types with inline members and constants only; every other header is
// compiled for the baseline everywhere.
#ifndef KV_SIMD_NS
#define KV_SIMD_NS simd
#endif
