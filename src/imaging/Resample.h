// Plane resampler: nearest or bilinear scaling of one 8-bit plane through per-axis tables
// of source indices and 8-bit weights, and the dispatch in front of it.
//
// Two bytes a and b mix with weight w (0..255) as (a * (256 - w) + b * w) >> 8. The tables
// are built in double precision with positions accumulated by one addition of the ratio per
// step, so every result is reproducible to the bit.
#pragma once

#include <win32/types.h>

struct ImgResamplePlan;

// Keeps the tables of the last few geometries, so that scaling frame after frame with the
// same sizes builds them once and allocates nothing afterwards. Not thread-safe: one user at
// a time.
class ImgResampleCache {
public:
    ImgResampleCache() = default;
    ~ImgResampleCache();
    ImgResampleCache(const ImgResampleCache&) = delete;
    ImgResampleCache& operator=(const ImgResampleCache&) = delete;

    // The plan for this geometry: found, or built in place of the least recently used one.
    // Null when the tables cannot be allocated.
    ImgResamplePlan* Find(INT dstW, INT dstH, INT srcW, INT srcH, INT srcPitch, INT mode, double xOffset,
                          double xRatio, double yOffset, double yRatio);
    // How many plans have been built so far (each one is an allocation).
    UINT BuildCount() const { return m_builds; }

private:
    static constexpr int kSlots = 4;
    ImgResamplePlan* m_plans[kSlots] = {};
    UINT m_lastUse[kSlots] = {};
    UINT m_clock = 0;
    UINT m_builds = 0;
};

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
