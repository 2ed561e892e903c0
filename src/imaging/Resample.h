// Plane resampler: nearest or bilinear scaling of one 8-bit plane through per-axis tables
// of source indices and 8-bit weights, and the dispatch in front of it.
//
// Two bytes a and b mix with weight w (0..255) as (a * (256 - w) + b * w) >> 8. The tables
// are built in double precision with positions accumulated by one addition of the ratio per
// step, so every result is reproducible to the bit.
#pragma once

#include <win32/types.h>

struct ImgResamplePlan;

// What identifies the tables of one geometry: which resampler built them (kind), the sizes,
// the source layout, the mode and the mapping.
struct ImgPlanKey {
    INT kind;
    INT dstW, dstH, srcW, srcH, srcPitch, mode;
    double xOffset, xRatio, yOffset, yRatio;
    bool operator==(const ImgPlanKey&) const = default;
};

// Every cached plan starts with its key and the function that releases it.
struct ImgCachedPlan {
    ImgPlanKey key;
    void (*release)(ImgCachedPlan*);
};

// Keeps the tables of the last few geometries, so that scaling frame after frame with the
// same sizes builds them once and allocates nothing afterwards. Every resampler of the
// library keeps its plans here. Not thread-safe: one user at a time.
class ImgResampleCache {
public:
    ImgResampleCache() = default;
    ~ImgResampleCache();
    ImgResampleCache(const ImgResampleCache&) = delete;
    ImgResampleCache& operator=(const ImgResampleCache&) = delete;

    // The 8-bit plane plan for this geometry: found, or built in place of the least recently
    // used plan. Null when the tables cannot be allocated.
    ImgResamplePlan* Find(INT dstW, INT dstH, INT srcW, INT srcH, INT srcPitch, INT mode, double xOffset,
                          double xRatio, double yOffset, double yRatio);
    // The plan kept under this key, or null.
    ImgCachedPlan* Lookup(const ImgPlanKey& key);
    // Takes ownership of a plan built for plan->key, releasing the least recently used one.
    void Insert(ImgCachedPlan* plan);
    // How many plans have been built so far (each one is an allocation).
    UINT BuildCount() const { return m_builds; }

private:
    static constexpr int kSlots = 6;
    ImgCachedPlan* m_plans[kSlots] = {};
    UINT m_lastUse[kSlots] = {};
    UINT m_clock = 0;
    UINT m_builds = 0;
};

// A plan from the cache when there is one, else one built for this call only and released
// when the holder goes out of scope. Build(key) returns a plan whose key is `key`, or null.
template <class Plan>
class ImgPlanHold {
public:
    template <class Build>
    ImgPlanHold(ImgResampleCache* cache, const ImgPlanKey& key, Build build) : m_cache(cache) {
        if (cache != nullptr) {
            m_plan = (Plan*)cache->Lookup(key);
            if (m_plan == nullptr) {
                m_plan = build(key);
                if (m_plan != nullptr) cache->Insert((ImgCachedPlan*)m_plan);
            }
        } else {
            m_plan = build(key);
        }
    }
    ~ImgPlanHold() {
        if (m_cache == nullptr && m_plan != nullptr) ((ImgCachedPlan*)m_plan)->release((ImgCachedPlan*)m_plan);
    }
    ImgPlanHold(const ImgPlanHold&) = delete;
    ImgPlanHold& operator=(const ImgPlanHold&) = delete;
    Plan* get() const { return m_plan; }

private:
    ImgResampleCache* m_cache;
    Plan* m_plan = nullptr;
};

// Kinds of cached plan.
constexpr INT kImgPlanPlane8 = 1, kImgPlanPacked = 2, kImgPlanYUY2 = 3;

// Adjusts the mode to ratios and sizes and dispatches on bytes per pixel. Pointers address
// the top-left pixel of each area; ratio = source size / destination size. With a cache the
// tables are reused between calls of the same geometry.
void ImgResample(BYTE* dst, INT dstPitch, INT dstBpp, const BYTE* src, INT srcPitch, INT srcBpp, INT mode,
                 double xOffset, double xRatio, double yOffset, double yRatio, INT srcW, INT srcH, INT dstW,
                 INT dstH, ImgResampleCache* cache = nullptr);

// Resamples one 8-bit plane (bytesPerPixel is always 1).
void ImgResample8(BYTE* dst, INT dstW, INT dstH, INT dstPitch, INT bytesPerPixel, const BYTE* src, INT srcW,
                  INT srcH, INT srcPitch, INT mode, double xOffset, double xRatio, double yOffset, double yRatio,
                  ImgResampleCache* cache = nullptr);

// Column table: source index of the left neighbour and weight of the right one per
// destination column; *first = columns clamped to the left edge, *last = first column
// clamped to the right edge. Mode 0 writes no weights.
void ImgBuildXTable(DWORD* indices, BYTE* weights, INT dstW, INT srcW, INT* first, INT* last, INT mode,
                    double xOffset, double xRatio);
// Row table: byte offset of the upper source row and its lower neighbour's weight (repeated
// in all four bytes) per destination row. Mode 5 maps destination row pairs onto source row
// pairs; *first and *last are then counted in rows as well.
void ImgBuildYTable(ptrdiff_t* offsets, DWORD* weights, INT dstH, INT srcH, INT srcPitch, INT* first, INT* last,
                    INT mode, double yOffset, double yRatio);

// Row functions, one destination row each.
// out[j] = row[indices[j]].
void ImgRowGather8(BYTE* out, const BYTE* row, const DWORD* indices, INT n);
// out[j] = blend(blend(row[k], row[k+1], wx), blend(row2[k], row2[k+1], wx), wy) where
// row2 = row + srcPitch, k = indices[j], wx = weights[j].
void ImgRowBilinear8(BYTE* out, const BYTE* row, const DWORD* indices, const BYTE* weights, INT srcPitch, INT wy,
                     INT n);
// out[j] = blend(row[j], row[j + srcPitch], wy).
void ImgRowLerp8(BYTE* out, const BYTE* row, INT srcPitch, INT wy, INT n);
// Box average: out[j] = sum of counts[j] bytes in each of k rows from src + offsets[j],
// divided by counts[j] * k; left alone when that product is not positive.
void ImgRowAreaAverage8(BYTE* out, const BYTE* src, const DWORD* offsets, const INT* counts, INT n, INT pitch, INT k);

// Portable forms of the blended rows, the reference the SIMD forms must equal.
void ImgRowBilinear8_C(BYTE* out, const BYTE* row, const DWORD* indices, const BYTE* weights, INT srcPitch, INT wy,
                       INT n);
void ImgRowLerp8_C(BYTE* out, const BYTE* row, INT srcPitch, INT wy, INT n);

inline BYTE ImgBlend8(unsigned a, unsigned b, unsigned w) { return (BYTE)((a * (256 - w) + b * w) >> 8); }
