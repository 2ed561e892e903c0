// Helpers shared by the image library's tests.
#pragma once

#include <random>
#include <vector>

#include "colorconv/cpu_features.h"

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

inline std::vector<BYTE> Noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<BYTE> v(n);
    for (BYTE& b : v) b = (BYTE)rng();
    return v;
}

}  // namespace imgtest
