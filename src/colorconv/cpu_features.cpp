#include "cpu_features.h"

#include <cpuid.h>

#include "colorconv/ColorConv.h"

DWORD g_dwCpuFeatures = 0;

namespace {

// Leaf 1 EDX bits kept: TSC, CMOV, MMX, FXSR, SSE, SSE2, HTT.
constexpr DWORD kLeaf1Mask = 0x17808010;
// Leaf 0x80000001 EDX bits kept: 3DNow!, extended 3DNow!, AMD's MMX extensions.
constexpr DWORD kExtMask = 0x80000000u | 0x40000000u | 0x00400000u;

struct CpuIdRegs {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

CpuIdRegs RunCpuId(DWORD leaf) {
    CpuIdRegs r;
    // __get_cpuid checks the leaf against the highest one of its range and leaves the
    // registers zero when it is absent.
    __get_cpuid(leaf, &r.eax, &r.ebx, &r.ecx, &r.edx);
    return r;
}

}  // namespace

DWORD ComposeCpuFeatures(DWORD leaf1Edx, DWORD maxExtendedLeaf, DWORD extEdx) {
    DWORD word = leaf1Edx & kLeaf1Mask;
    if (maxExtendedLeaf >= 0x80000001u) word |= extEdx & kExtMask;
    return word;
}

// The identification instruction exists on every x86-64 processor, so there is no fault to
// guard against here.
DWORD DetectCpuFeatures() {
    const DWORD maxExt = __get_cpuid_max(0x80000000u, nullptr);
    const DWORD extEdx = maxExt >= 0x80000001u ? RunCpuId(0x80000001u).edx : 0;
    return ComposeCpuFeatures(RunCpuId(1).edx, maxExt, extEdx);
}

ULONGLONG CpuIdEaxEdx(DWORD leaf) {
    const CpuIdRegs r = RunCpuId(leaf);
    return static_cast<ULONGLONG>(r.eax) | (static_cast<ULONGLONG>(r.edx) << 32);
}

DWORD CpuIdEdx(DWORD leaf) { return RunCpuId(leaf).edx; }

WideIsa DetectWideIsa() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return WideIsa::Avx2;
    if (__builtin_cpu_supports("ssse3")) return WideIsa::Ssse3;
    return WideIsa::Sse2;
}
