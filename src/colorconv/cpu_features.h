// The processor's feature word, shared by the conversion library and the image library:
// each pixel kernel picks its variant by these bits.
#pragma once

#include <win32/types.h>

extern DWORD g_dwCpuFeatures;

constexpr DWORD KV_CPU_MMX = 1u << 23;
constexpr DWORD KV_CPU_SSE = 1u << 25;
constexpr DWORD KV_CPU_SSE2 = 1u << 26;

// The widest vector instruction set the processor has from SSE2 on: the colour and image
// libraries each pick their wider kernels by it once, at start.
enum class WideIsa { Sse2, Ssse3, Avx2 };
WideIsa DetectWideIsa();
