/*
 * Scales an 8-bit plane through precomputed tables that give, for each destination column and row,
 * a source position and a blend weight. An entry call checks its arguments, gets a plan holding
 * those tables, either from the cache or built for that call, and runs it row by row. The plan's
 * two filtered-row buffers are scratch shared by successive rows, so one plan serves one run at a
 * time. Table building guarantees that a blended position has a right or lower neighbour inside
 * the source, and the row kernels rely on that without checking. Packed pixel formats are passed
 * on to their own resamplers.
 */
#include "imaging/Resample.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imaging/FilteredRows.h"
#include "imaging/PackedResample.h"
#include "imaging/SimdUtil.h"

using namespace imgsimd;

// Tables of one geometry plus two rows of horizontally filtered source, so that a source
// row shared by neighbouring destination rows is filtered once.
struct ImgResamplePlan {
    ImgCachedPlan base;  // first: the cache holds plans by this header
    INT dstW, dstH, srcW, srcH, srcPitch, mode;
    double xOffset, xRatio, yOffset, yRatio;

    // These four point into the plan's own heap block, so they are never freed separately and the
    // plan must not be copied or moved.
    DWORD* xIndex;
    BYTE* xWeight;
    DWORD* yWeight;
    ptrdiff_t* yOffsetTable;
    // Columns in [fx, lx) and rows in [fy, ly) are interpolated; positions outside those ranges
    // are clamped to a source edge and only sampled.
    INT fx, lx, fy, ly;

    ImgFilteredRows filtered;
};

namespace {

void FreePlan(ImgResamplePlan* p);

// The cache knows plans only by their header; the cast back is valid because base is the first
// member.
void ReleasePlan(ImgCachedPlan* p) { FreePlan((ImgResamplePlan*)p); }

// One heap block holds the plan and all its tables; sizes are computed in size_t and a
// block that cannot be described is refused.
ImgResamplePlan* BuildPlan(INT dstW, INT dstH, INT srcW, INT srcH, INT srcPitch, INT mode, double xOffset,
                           double xRatio, double yOffset, double yRatio) {
    const size_t w = (size_t)dstW, h = (size_t)dstH;
    const size_t align = alignof(ptrdiff_t);
    // Rounds the header up to the table alignment, for example 260 to 264 when align is 8.
    size_t at = (sizeof(ImgResamplePlan) + align - 1) & ~(align - 1);
    // Tables follow in order of falling alignment, so no padding is needed between them. With w =
    // 5, h = 3 and an 8-byte ptrdiff_t they start 0, 24, 44 and 56 bytes after the header, and the
    // row buffers at 61. Putting a byte table earlier would misalign the ones behind it.
    const size_t offYOff = at;
    at += h * sizeof(ptrdiff_t);
    const size_t offXIdx = at;
    at += w * sizeof(DWORD);
    const size_t offYW = at;
    at += h * sizeof(DWORD);
    const size_t offXW = at;
    at += w;
    const size_t offRows = at;
    at += 2 * w + 16;

    BYTE* block = (BYTE*)malloc(at);
    if (block == nullptr) return nullptr;
    ImgResamplePlan* p = new (block) ImgResamplePlan{};
    // Must list the same values in the same order as the key in Find, or a cached plan would not
    // be found again.
    p->base.key = {kImgPlanPlane8, dstW, dstH, srcW, srcH, srcPitch, mode, xOffset, xRatio, yOffset, yRatio};
    p->base.release = ReleasePlan;
    p->dstW = dstW;
    p->dstH = dstH;
    p->srcW = srcW;
    p->srcH = srcH;
    p->srcPitch = srcPitch;
    p->mode = mode;
    p->xOffset = xOffset;
    p->xRatio = xRatio;
    p->yOffset = yOffset;
    p->yRatio = yRatio;
    p->yOffsetTable = (ptrdiff_t*)(block + offYOff);
    p->xIndex = (DWORD*)(block + offXIdx);
    p->yWeight = (DWORD*)(block + offYW);
    p->xWeight = block + offXW;
    p->filtered.buffer[0] = block + offRows;
    p->filtered.buffer[1] = block + offRows + w;
    // In mode 0 the builders leave both weight tables unwritten; RunPlan returns from its mode 0
    // branch before reading them.
    ImgBuildXTable(p->xIndex, p->xWeight, dstW, srcW, &p->fx, &p->lx, mode, xOffset, xRatio);
    ImgBuildYTable(p->yOffsetTable, p->yWeight, dstH, srcH, srcPitch, &p->fy, &p->ly, mode, yOffset, yRatio);
    return p;
}

void FreePlan(ImgResamplePlan* p) {
    if (p == nullptr) return;
    // The plan was made by placement new in a malloc block, so it is destroyed by hand and then
    // returned with free.
    p->~ImgResamplePlan();
    free(p);
}

// --- row kernels -----------------------------------------------------------------------

inline unsigned Pair(const BYTE* row, DWORD k) {
    uint16_t v;
    memcpy(&v, row + k, sizeof v);
    return v;
}

// Eight horizontal blends blend(row[k], row[k+1], w) as 16-bit lanes: the byte pairs are
// gathered as words, widened to (a, b) lanes and weighted by (256 - w, w) in one madd.
inline __m128i HBlend8(const BYTE* row, const DWORD* idx, const BYTE* wts) {
    const uint64_t p0 = (uint64_t)Pair(row, idx[0]) | (uint64_t)Pair(row, idx[1]) << 16 |
                        (uint64_t)Pair(row, idx[2]) << 32 | (uint64_t)Pair(row, idx[3]) << 48;
    const uint64_t p1 = (uint64_t)Pair(row, idx[4]) | (uint64_t)Pair(row, idx[5]) << 16 |
                        (uint64_t)Pair(row, idx[6]) << 32 | (uint64_t)Pair(row, idx[7]) << 48;
    const __m128i z = _mm_setzero_si128();
    const __m128i pairs = _mm_set_epi64x((int64_t)p1, (int64_t)p0);
    const __m128i w = _mm_unpacklo_epi8(LoadLow64(wts), z);
    // 256 - w lies in 1..256, so it fits a 16-bit lane and the two weights of a pair sum to 256.
    const __m128i inv = _mm_sub_epi16(_mm_set1_epi16(256), w);
    // madd adds both products of a pair in 32 bits, since 255 * 256 would not fit a signed 16-bit
    // lane. For a = 100, b = 200, w = 64 it gives 19200 + 12800 = 32000, and the shift by 8 leaves
    // 125. lo carries results 0 to 3, hi 4 to 7.
    const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(pairs, z), _mm_unpacklo_epi16(inv, w));
    const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(pairs, z), _mm_unpackhi_epi16(inv, w));
    return _mm_packs_epi32(_mm_srli_epi32(lo, 8), _mm_srli_epi32(hi, 8));
}

inline BYTE HBlend1(const BYTE* row, DWORD k, BYTE w) { return ImgBlend8(row[k], row[k + 1], w); }

// out[j] = blend(row[idx[j]], row[idx[j] + 1], wts[j]).
void HFilterRow(BYTE* out, const BYTE* row, const DWORD* idx, const BYTE* wts, INT n) {
    INT j = 0;
    for (; j + 16 <= n; j += 16)
        Store128(out + j, _mm_packus_epi16(HBlend8(row, idx + j, wts + j), HBlend8(row, idx + j + 8, wts + j + 8)));
    // The remaining columns use the scalar blend, which truncates just as the vector one does, so
    // a pixel's value does not depend on which loop produced it.
    for (; j < n; ++j) out[j] = HBlend1(row, idx[j], wts[j]);
}

// out[j] = blend(a[j], b[j], w).
void LerpRows(BYTE* out, const BYTE* a, const BYTE* b, INT w, INT n) {
    const __m128i wv = _mm_set1_epi16((short)w);
    const __m128i z = _mm_setzero_si128();
    INT j = 0;
    for (; j + 16 <= n; j += 16) {
        const __m128i va = Load128(a + j), vb = Load128(b + j);
        const __m128i lo = BlendWords(_mm_unpacklo_epi8(va, z), _mm_unpacklo_epi8(vb, z), wv);
        const __m128i hi = BlendWords(_mm_unpackhi_epi8(va, z), _mm_unpackhi_epi8(vb, z), wv);
        Store128(out + j, _mm_packus_epi16(lo, hi));
    }
    // The same formula for the last n % 16 bytes, so nothing is read or written beyond n.
    for (; j < n; ++j) out[j] = ImgBlend8(a[j], b[j], (unsigned)w);
}

// Samples the half-open range [from, to). An empty range writes nothing, which lets RunPlan call
// it for edges that may have no clamped columns.
void GatherRange(BYTE* out, const BYTE* row, const DWORD* idx, INT from, INT to) {
    for (INT j = from; j < to; ++j) out[j] = row[idx[j]];
}

// Returns the horizontally filtered source row at byte rowOffset, filtering it through the
// callback when needed. Only columns [fx, lx) are produced and they are packed from index 0, so
// element j belongs to destination column fx + j. Call it only when that range is not empty.
const BYTE* FilteredRow(ImgResamplePlan* p, const BYTE* src, ptrdiff_t rowOffset, ptrdiff_t keep, bool keepValid) {
    return p->filtered.Get(rowOffset, keep, keepValid, [&](BYTE* out, ptrdiff_t at) {
        HFilterRow(out, src + at, p->xIndex + p->fx, p->xWeight + p->fx, p->lx - p->fx);
    });
}

// Draws the whole destination by one of three paths: nearest, vertical blending alone, or blending
// on both axes. Edge rows and columns are sampled through xIndex in the blending paths, because
// their neighbour may lie outside the source.
void RunPlan(ImgResamplePlan* p, BYTE* dst, INT dstPitch, const BYTE* src) {
    const INT dstW = p->dstW, dstH = p->dstH, srcW = p->srcW, srcPitch = p->srcPitch;
    // Filtered rows are identified by offset alone, and a cached plan may now run on another
    // image. Without the reset, pixels of the previous source could be taken for this one's.
    p->filtered.Reset();

    if (p->mode == 0) {
        for (INT i = 0; i < dstH; ++i) {
            BYTE* out = dst + (ptrdiff_t)i * dstPitch;
            const BYTE* u = src + p->yOffsetTable[i];
            if (dstW == srcW)
                memcpy(out, u, (size_t)dstW);
            else
                ImgRowGather8(out, u, p->xIndex, dstW);
        }
        return;
    }

    if (p->xOffset == 0.0 && dstW == srcW) {  // vertical scaling only
        for (INT i = 0; i < dstH; ++i) {
            BYTE* out = dst + (ptrdiff_t)i * dstPitch;
            const BYTE* u = src + p->yOffsetTable[i];
            // The table repeats the weight in all four bytes, so the low byte is the whole weight.
            const INT w = (INT)(p->yWeight[i] & 0xFF);
            // Rows clamped to the top and rows of weight 0 equal the upper source row, so a copy
            // is enough.
            if (i < p->fy || (i < p->ly && w == 0)) {
                memcpy(out, u, (size_t)dstW);
            } else if (i >= p->ly) {
                // Rows from ly on have no lower neighbour to blend with and are only sampled.
                ImgRowGather8(out, u, p->xIndex, dstW);
            } else if (w == 255) {
                // Weight 255 is treated as the lower row itself. The blend would come out slightly
                // lower: a = 0 and b = 255 give 65025 >> 8 = 254.
                memcpy(out, u + srcPitch, (size_t)dstW);
            } else {
                // Only columns before lx are blended vertically; those clamped to the right edge
                // are sampled from the upper row.
                const INT lerpCols = p->lx < dstW ? p->lx : dstW;
                ImgRowLerp8(out, u, srcPitch, w, lerpCols);
                GatherRange(out, u, p->xIndex, lerpCols, dstW);
            }
        }
        return;
    }

    const INT fx = p->fx < dstW ? p->fx : dstW;
    // Number of columns blended horizontally. Scaling 4 columns to 8 with ratio 0.5 gives fx = 1
    // and lx = 7, hence mid = 6.
    const INT mid = p->lx > fx ? p->lx - fx : 0;
    for (INT i = 0; i < dstH; ++i) {
        BYTE* out = dst + (ptrdiff_t)i * dstPitch;
        const ptrdiff_t upper = p->yOffsetTable[i];
        const BYTE* u = src + upper;
        // Rows clamped at the top or bottom are sampled in both directions, without even a
        // horizontal blend.
        if (i < p->fy || i >= p->ly) {
            ImgRowGather8(out, u, p->xIndex, dstW);
            continue;
        }
        GatherRange(out, u, p->xIndex, 0, fx);
        GatherRange(out, u, p->xIndex, p->lx, dstW);
        if (mid == 0) continue;
        const INT w = (INT)(p->yWeight[i] & 0xFF);
        // blend(top, bottom, 0) is top exactly, so the lower row is not needed then.
        if (w == 0) {
            memcpy(out + fx, FilteredRow(p, src, upper, 0, false), (size_t)mid);
        } else {
            // Inside [fy, ly) the upper row is never the last source row, so one pitch further is
            // still in the image.
            const ptrdiff_t lower = upper + srcPitch;
            // top is still being read when bottom is fetched, so each call passes the other row's
            // offset as the one to keep. When the next destination row uses the same pair, the
            // filtering need not be repeated.
            const BYTE* top = FilteredRow(p, src, upper, lower, true);
            const BYTE* bottom = FilteredRow(p, src, lower, upper, true);
            LerpRows(out + fx, top, bottom, w, mid);
        }
    }
}

bool AnyOne(INT a, INT b, INT c, INT d) { return a == 1 || b == 1 || c == 1 || d == 1; }

}  // namespace

// --- cache ---------------------------------------------------------------------------------

ImgResampleCache::~ImgResampleCache() {
    // Each plan is freed through its own release function, since plans of different kinds share
    // the slots.
    for (ImgCachedPlan*& p : m_plans) {
        if (p != nullptr) p->release(p);
        p = nullptr;
    }
}

// A hit also renews the slot's last use, which protects it from the next eviction. The cache
// remains the owner: the pointer holds only until an Insert evicts that plan or the cache is
// destroyed.
ImgCachedPlan* ImgResampleCache::Lookup(const ImgPlanKey& key) {
    for (int s = 0; s < kSlots; ++s)
        if (m_plans[s] != nullptr && m_plans[s]->key == key) {
            m_lastUse[s] = ++m_clock;
            return m_plans[s];
        }
    return nullptr;
}

void ImgResampleCache::Insert(ImgCachedPlan* plan) {
    int victim = 0;
    // An empty slot wins over any used one, and once victim is empty it no longer changes. With
    // all slots full the smallest last use is chosen: uses of 9, 4 and 7 in the first three slots
    // lead to the second.
    for (int s = 0; s < kSlots; ++s)
        if (m_plans[victim] != nullptr && (m_plans[s] == nullptr || m_lastUse[s] < m_lastUse[victim])) victim = s;
    if (m_plans[victim] != nullptr) m_plans[victim]->release(m_plans[victim]);
    m_plans[victim] = plan;
    m_lastUse[victim] = ++m_clock;
    ++m_builds;
}

ImgResamplePlan* ImgResampleCache::Find(INT dstW, INT dstH, INT srcW, INT srcH, INT srcPitch, INT mode,
                                        double xOffset, double xRatio, double yOffset, double yRatio) {
    const ImgPlanKey key = {kImgPlanPlane8, dstW, dstH, srcW, srcH, srcPitch, mode, xOffset, xRatio, yOffset, yRatio};
    // The key includes the plan kind, so a match is a plan from BuildPlan and the cast is valid.
    if (ImgCachedPlan* p = Lookup(key)) return (ImgResamplePlan*)p;
    ImgResamplePlan* p = BuildPlan(dstW, dstH, srcW, srcH, srcPitch, mode, xOffset, xRatio, yOffset, yRatio);
    if (p != nullptr) Insert(&p->base);
    return p;
}

// --- tables --------------------------------------------------------------------------------

namespace {

// Walks one axis: position i is start + i * ratio, accumulated by addition. put(i, index,
// weight) receives the source index and weight of every destination position; positions
// before the start clamp to 0 and count into *first, those at or past the end (past it, for
// nearest) clamp to srcN - 1 and bound *last. Positions are tested with !(x >= 0) rather than
// x < 0 so that one that is not a number is clamped instead of reaching a conversion.
template <class Put>
void WalkAxis(INT dstN, DWORD srcN, double start, double ratio, bool nearest, INT* first, INT* last, Put put) {
    // The last source index. Bilinear clamps from here on because index k + 1 must exist; nearest
    // may still land on it. With srcN = 4, x = 3.0 is a regular nearest position but a clamped
    // bilinear one.
    const double end = (double)srcN - 1.0;
    *first = 0;
    *last = dstN;
    double x = start;
    // Repeated addition is part of the result: computing start + i * ratio instead would round
    // differently and could change indices and weights.
    for (INT i = 0; i < dstN; ++i, x += ratio) {
        if (!(x >= 0.0)) {
            put(i, 0u, 0u);
            if (*first < i + 1) *first = i + 1;
        } else if (nearest ? x > end : x >= end) {
            put(i, srcN - 1, 0u);
            if (*last > i) *last = i;
        } else if (nearest) {
            // The tiny addend makes up for rounding in the running sum, so that 2.9999999999 still
            // selects index 3. As x is at most srcN - 1 here, the index stays in range.
            put(i, (DWORD)(x + 0.000000001), 0u);
        } else {
            const DWORD k = (DWORD)x;
            // Scales the fraction to 0..255 and rounds: 0.25 gives 64.25 and is stored as 64. A
            // fraction below 1 cannot exceed 255, so the weight fits a byte.
            put(i, k, (DWORD)((x - (double)k) * 255.0 + 0.5));
        }
    }
}

}  // namespace

void ImgBuildXTable(DWORD* indices, BYTE* weights, INT dstW, INT srcW, INT* first, INT* last, INT mode,
                    double xOffset, double xRatio) {
    // Maps pixel centres: destination column i lies at (i + 0.5) * xRatio + xOffset - 0.5. For 4
    // columns to 8 the positions run -0.25, 0.25, 0.75 and so on, giving index 0 with weights 0,
    // 64 and 191.
    WalkAxis(dstW, (DWORD)srcW, (0.5 * xRatio + xOffset) - 0.5, xRatio, mode == 0, first, last,
             [&](INT i, DWORD k, DWORD w) {
                 indices[i] = k;
                 if (mode != 0) weights[i] = (BYTE)w;
             });
}

void ImgBuildYTable(ptrdiff_t* offsets, DWORD* weights, INT dstH, INT srcH, INT srcPitch, INT* first, INT* last,
                    INT mode, double yOffset, double yRatio) {
    // Widened first so that row index times pitch is computed in ptrdiff_t and cannot overflow INT
    // on large images.
    const ptrdiff_t p = srcPitch;
    if (mode == 5) {
        // Row pairs: the two rows of pair i start on source rows 2k and 2k + 1 with one weight.
        // The counts are kept in rows so the row loop interpolates exactly the pairs
        // interpolated here. An odd last row repeats the last pair's lower row and is only
        // sampled, never blended.
        const INT pairs = dstH >> 1;
        INT firstPair, lastPair;
        WalkAxis(pairs, (DWORD)(srcH >> 1), (0.5 * yRatio + yOffset) - 0.5, yRatio, false, &firstPair, &lastPair,
                 [&](INT i, DWORD k, DWORD w) {
                     offsets[2 * i] = 2 * (ptrdiff_t)k * p;
                     offsets[2 * i + 1] = offsets[2 * i] + p;
                     weights[2 * i] = weights[2 * i + 1] = w * 0x01010101u;
                 });
        if (dstH & 1) {
            // Without a single pair there is no earlier row to repeat, so the offset falls back to
            // source row 0.
            offsets[dstH - 1] = pairs > 0 ? offsets[dstH - 2] : 0;
            weights[dstH - 1] = 0;
        }
        *first = 2 * firstPair;
        *last = 2 * lastPair;
        return;
    }
    // Bilinear rows are not centred as columns are: row 0 starts on source row 0.
    WalkAxis(dstH, (DWORD)srcH, mode == 0 ? (0.5 * yRatio + yOffset) - 0.5 : yOffset, yRatio, mode == 0, first,
             last, [&](INT i, DWORD k, DWORD w) {
                 offsets[i] = (ptrdiff_t)k * p;
                 if (mode != 0) weights[i] = w * 0x01010101u;
             });
}

// --- row functions ---------------------------------------------------------------------------

void ImgRowGather8(BYTE* out, const BYTE* row, const DWORD* indices, INT n) {
    INT j = 0;
    for (; j + 4 <= n; j += 4) {
        out[j] = row[indices[j]];
        out[j + 1] = row[indices[j + 1]];
        out[j + 2] = row[indices[j + 2]];
        out[j + 3] = row[indices[j + 3]];
    }
    for (; j < n; ++j) out[j] = row[indices[j]];
}

void ImgRowBilinear8(BYTE* out, const BYTE* row, const DWORD* indices, const BYTE* weights, INT srcPitch, INT wy,
                     INT n) {
    // Both source rows are read at k and k + 1. Each horizontal blend is cut to 8 bits before the
    // vertical one; ImgRowBilinear8_C does the same, and keeping more precision here would break
    // their equality.
    const BYTE* row2 = row + srcPitch;
    const __m128i wv = _mm_set1_epi16((short)wy);
    INT j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m128i top = HBlend8(row, indices + j, weights + j);
        const __m128i bottom = HBlend8(row2, indices + j, weights + j);
        StoreLow64(out + j, _mm_packus_epi16(BlendWords(top, bottom, wv), _mm_setzero_si128()));
    }
    for (; j < n; ++j)
        out[j] = ImgBlend8(HBlend1(row, indices[j], weights[j]), HBlend1(row2, indices[j], weights[j]), (unsigned)wy);
}

void ImgRowLerp8(BYTE* out, const BYTE* row, INT srcPitch, INT wy, INT n) { LerpRows(out, row, row + srcPitch, wy, n); }

void ImgRowBilinear8_C(BYTE* out, const BYTE* row, const DWORD* indices, const BYTE* weights, INT srcPitch, INT wy,
                       INT n) {
    const BYTE* row2 = row + srcPitch;
    for (INT j = 0; j < n; ++j) {
        const DWORD k = indices[j];
        const BYTE top = ImgBlend8(row[k], row[k + 1], weights[j]);
        const BYTE bottom = ImgBlend8(row2[k], row2[k + 1], weights[j]);
        out[j] = ImgBlend8(top, bottom, (unsigned)wy);
    }
}

void ImgRowLerp8_C(BYTE* out, const BYTE* row, INT srcPitch, INT wy, INT n) {
    for (INT j = 0; j < n; ++j) out[j] = ImgBlend8(row[j], row[j + srcPitch], (unsigned)wy);
}

void ImgRowAreaAverage8(BYTE* out, const BYTE* src, const DWORD* offsets, const INT* counts, INT n, INT pitch, INT k) {
    for (INT j = 0; j < n; ++j) {
        const INT c = counts[j];
        const int64_t area = (int64_t)c * k;
        // c is tested on its own because a negative c and a negative k would multiply to a
        // positive area.
        if (c <= 0 || area <= 0) continue;
        uint64_t sum = 0;
        for (INT r = 0; r < k; ++r) {
            const BYTE* p = src + offsets[j] + (ptrdiff_t)r * pitch;
            for (INT x = 0; x < c; ++x) sum += p[x];
        }
        // The average truncates: a sum of 1000 over 3 columns and 2 rows gives 1000 / 6 = 166.
        out[j] = (BYTE)(sum / (uint64_t)area);
    }
}

// --- entries ----------------------------------------------------------------------------------

void ImgResample8(BYTE* dst, INT dstW, INT dstH, INT dstPitch, INT bytesPerPixel, const BYTE* src, INT srcW,
                  INT srcH, INT srcPitch, INT mode, double xOffset, double xRatio, double yOffset, double yRatio,
                  ImgResampleCache* cache) {
    (void)bytesPerPixel;
    if (dst == nullptr || src == nullptr || dstW <= 0 || dstH <= 0 || srcW <= 0 || srcH <= 0) return;
    // The row-pair table needs two source rows; a single row or column is only ever sampled.
    if (AnyOne(srcW, srcH, dstW, dstH)) mode = 0;

    ImgResamplePlan* plan;
    if (cache != nullptr) {
        // Mode is part of the key, so modes that lead to equal tables, such as 1 and 2, still
        // occupy separate slots. If no plan can be allocated, the destination stays untouched.
        plan = cache->Find(dstW, dstH, srcW, srcH, srcPitch, mode, xOffset, xRatio, yOffset, yRatio);
        if (plan != nullptr) RunPlan(plan, dst, dstPitch, src);
        return;
    }
    plan = BuildPlan(dstW, dstH, srcW, srcH, srcPitch, mode, xOffset, xRatio, yOffset, yRatio);
    if (plan == nullptr) return;
    RunPlan(plan, dst, dstPitch, src);
    FreePlan(plan);
}

void ImgResample(BYTE* dst, INT dstPitch, INT dstBpp, const BYTE* src, INT srcPitch, INT srcBpp, INT mode,
                 double xOffset, double xRatio, double yOffset, double yRatio, INT srcW, INT srcH, INT dstW,
                 INT dstH, ImgResampleCache* cache) {
    // Modes 3 and 4 are kept only when both axes shrink at least twofold; ratios of 2.0 and 1.5
    // turn them into 1 and 2. The negated tests also catch a ratio that is not a number.
    if (!(xRatio >= 2.0) || !(yRatio >= 2.0)) {
        if (mode == 4) mode = 2;
        if (mode == 3) mode = 1;
    }
    if (AnyOne(srcW, srcH, dstW, dstH)) mode = 0;
    if (srcW == 0 || srcH == 0 || dstW == 0 || dstH == 0) return;
    const DWORD background = 0;  // black, fourth byte 0: what the packed borders fade toward
    // Mode 6 becomes 3 for equal pixel sizes, while the two converting resamplers receive the mode
    // unchanged.
    const INT sameSizeMode = mode == 6 ? 3 : mode;
    // Pixel sizes 1, 3 and 4 only, as one key.
    const INT pair = (srcBpp == 1 || srcBpp == 3 || srcBpp == 4) && (dstBpp == 1 || dstBpp == 3 || dstBpp == 4)
                         ? srcBpp * 16 + dstBpp
                         : 0;
    // The high digit is the source size and the low one the destination size: 3 to 4 bytes is 3 *
    // 16 + 4 = 0x34. Sizes are checked before combining, since 2 and 19 would otherwise also make
    // 0x33.
    switch (pair) {
        case 0x11:
            ImgResample8(dst, dstW, dstH, dstPitch, 1, src, srcW, srcH, srcPitch, sameSizeMode, xOffset, xRatio,
                         yOffset, yRatio, cache);
            break;
        case 0x33:
            ImgResample24To24(dst, dstW, dstH, dstPitch, 3, src, srcW, srcH, srcPitch, 3, sameSizeMode, &background,
                              xOffset, xRatio, yOffset, yRatio, cache);
            break;
        case 0x34:
            ImgResample24To32(dst, dstW, dstH, dstPitch, 4, src, srcW, srcH, srcPitch, 3, mode, &background, xOffset,
                              xRatio, yOffset, yRatio, cache);
            break;
        case 0x43:
            ImgResample32To24(dst, dstW, dstH, dstPitch, 3, src, srcW, srcH, srcPitch, 4, mode, &background, xOffset,
                              xRatio, yOffset, yRatio, cache);
            break;
        case 0x44:
            ImgResample32To32(dst, dstW, dstH, dstPitch, 4, src, srcW, srcH, srcPitch, 4, sameSizeMode, &background,
                              xOffset, xRatio, yOffset, yRatio, cache);
            break;
        default: break;  // no resampler for these pixel sizes: nothing is drawn
    }
}
