// Helpers shared by the image library's tests.
#pragma once

#include <random>
#include <vector>

#include "colorconv/cpu_features.h"
#include "imaging/WideKernels.h"

namespace imgtest {

// Runs a block with the feature word set, restoring it afterwards.
class FeatureWord {
public:
    explicit FeatureWord(DWORD word) : m_saved(g_dwCpuFeatures) { g_dwCpuFeatures = word; }
    ~FeatureWord() { g_dwCpuFeatures = m_saved; }
    FeatureWord(const FeatureWord&) = delete;
    FeatureWord& operator=(const FeatureWord&) = delete;

private:
    DWORD m_saved;
};

// The kernel sets this processor runs, narrowest first, with their names.
struct KernelSet {
    const char* name;
    const ImgWideKernels* set;
};
inline std::vector<KernelSet> KernelSets() {
    std::vector<KernelSet> sets = {{"SSE2", &kImgKernelsSse2}};
    const WideIsa isa = DetectWideIsa();
    if (isa >= WideIsa::Ssse3) sets.push_back({"SSSE3", &kImgKernelsSsse3});
    if (isa >= WideIsa::Avx2) sets.push_back({"AVX2", &kImgKernelsAvx2});
    return sets;
}

// Runs a block with one kernel set installed, restoring the pick afterwards.
class UseKernels {
public:
    explicit UseKernels(const ImgWideKernels* set) : m_saved(g_pImgWideKernels) { g_pImgWideKernels = set; }
    ~UseKernels() { g_pImgWideKernels = m_saved; }
    UseKernels(const UseKernels&) = delete;
    UseKernels& operator=(const UseKernels&) = delete;

private:
    const ImgWideKernels* m_saved;
};

inline std::vector<BYTE> Noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<BYTE> v(n);
    for (BYTE& b : v) b = (BYTE)rng();
    return v;
}

}  // namespace imgtest
