#include "imaging/PackedResample.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <type_traits>

#include "imaging/FilteredRows.h"
#include "imaging/PackedPixel.h"
#include "imaging/PackedRows.h"
#include "imaging/SimdUtil.h"

using namespace imgpx;
using namespace imgsimd;

// --- axis tables ----------------------------------------------------------------------------

namespace {

constexpr double kEps = 0.000000001;

// trunc() toward zero of a source position; positions beyond any image saturate, and one
// that is not a number counts as 0, so no conversion is ever out of range.
int64_t Trunc(double v) {
    if (!(v == v)) return 0;
    if (v >= 9.0e15) return (int64_t)9.0e15;
    if (v <= -9.0e15) return -(int64_t)9.0e15;
    return (int64_t)v;
}

DWORD Replicate(int64_t w) { return (DWORD)(w & 0xFF) * 0x01010101u; }

// Mode 1 and 2 interior weight of position p over index j.
DWORD InteriorWeight(double p, int64_t j) {
    const double f = p - (double)j;
    return f <= 0.0 ? 0u : Replicate(Trunc(f * 255.0 + 0.5));
}

// w' of modes 4 and 6: the share of the last footprint inside the image.
DWORD TrailingEdge(INT m, double p, double ratio) {
    const DWORD w = (DWORD)Trunc(255.0 - ((m - p) * 255.0 / ratio + 0.5));
    return w > 255 ? 255u : w;
}

}  // namespace

void ImgBuildAxisTable(INT mode, INT n, INT m, INT stride, double offset, double ratio, INT* offsets, DWORD* weights,
                       INT* first, INT* last) {
    *first = 0;
    *last = n;
    auto lead = [&](INT i) {
        if (*first < i + 1) *first = i + 1;
    };
    auto trail = [&](INT i) {
        if (*last > i) *last = i;
    };
    auto put = [&](INT i, int64_t pos, DWORD w, bool writeWeight = true) {
        offsets[i] = (INT)(pos * stride);
        if (writeWeight) weights[i] = w;
    };
    const double mLast = (double)m - 1.0;
    switch (mode) {
        case 0: {
            double p = ratio * 0.5 + offset;
            for (INT i = 0; i < n; ++i, p += ratio) {
                const int64_t j = Trunc(p + kEps);
                if (j < 0) {
                    put(i, 0, 0, false);
                    lead(i);
                } else if (j >= m - 1) {
                    put(i, m - 1, 0, false);
                    trail(i);
                } else {
                    put(i, j, 0, false);
                }
            }
            break;
        }
        case 1:
        case 2: {
            const int64_t limit = (mode == 1 && stride == 3) ? m - 2 : m - 1;
            const DWORD border = mode == 1 ? 0xFFFFFFFFu : 0u;
            double p = ratio * 0.5 + offset - 0.5;
            for (INT i = 0; i < n; ++i, p += ratio) {
                if (p < -ratio) {
                    put(i, 0, border);
                    lead(i);
                } else if (p > mLast + ratio) {
                    put(i, m - 1, border);
                    trail(i);
                } else if (mode == 2 && p < 0.0) {
                    put(i, 0, Replicate(Trunc((p + ratio) / ratio * 255.0 + 0.5)));
                    lead(i);
                } else {
                    const int64_t j = Trunc(p + kEps);
                    if (j < 0) {
                        put(i, 0, border);
                        lead(i);
                    } else if (j >= limit) {
                        const DWORD w =
                            mode == 1 ? border : Replicate(255 - (Trunc((p - mLast) / ratio * 255.0 + 0.5) & 0xFF));
                        put(i, m - 1, w);
                        trail(i);
                    } else {
                        put(i, j, InteriorWeight(p, j));
                    }
                }
            }
            break;
        }
        case 3:
        case 4: {
            double p = offset;
            for (INT i = 0; i < n; ++i, p += ratio) {
                const int64_t a = Trunc(p + kEps), b = Trunc((p + ratio) + kEps);
                if (b <= 0) {
                    put(i, 0, mode == 3 ? 0u : 0x00FF0000u);
                    lead(i);
                } else if (a > m - 1) {
                    put(i, m - 1, mode == 3 ? 0u : 0x00FF0000u);
                    trail(i);
                } else if (a < 0) {
                    DWORD word = (DWORD)b;
                    if (mode == 4) {
                        const DWORD w = (DWORD)Trunc((p + ratio) * 255.0 / ratio + 0.5);
                        word = ((255u - w) << 16) | (DWORD)b;
                    }
                    put(i, 0, word);
                    lead(i);
                } else if (b > m - 1) {
                    DWORD word = (DWORD)(m - a);
                    if (mode == 4) word |= TrailingEdge(m, p, ratio) << 16;
                    put(i, a, word);
                    trail(i);
                } else {
                    put(i, a, (DWORD)(b - a));
                }
            }
            break;
        }
        case 5: {
            // Field pairs: entries 2k and 2k + 1 start on lines 2j and 2j + 1 with one weight.
            const INT pairs = n / 2, lines = m / 2;
            const INT lastLine = lines > 0 ? lines - 1 : 0;
            auto putPair = [&](INT k, int64_t line, DWORD w) {
                offsets[2 * k] = (INT)(2 * line * stride);
                offsets[2 * k + 1] = (INT)(2 * line * stride + stride);
                weights[2 * k] = weights[2 * k + 1] = w;
            };
            auto leadPair = [&](INT k) {
                if (*first < 2 * k + 2) *first = 2 * k + 2;
            };
            auto trailPair = [&](INT k) {
                if (*last > 2 * k) *last = 2 * k;
            };
            double p = ratio * 0.5 + offset - 0.5;
            for (INT k = 0; k < pairs; ++k, p += ratio) {
                if (p < -ratio) {
                    putPair(k, 0, 0);
                    leadPair(k);
                } else if (p > (double)(lines - 1) + ratio) {
                    putPair(k, lastLine, 0xFFFFFFFFu);
                    trailPair(k);
                } else {
                    const int64_t j = Trunc(p + kEps);
                    if (j < 0) {
                        putPair(k, 0, Replicate(Trunc((p + ratio) / ratio * 255.0 + 0.5)));
                        leadPair(k);
                    } else if (j >= lines - 1) {
                        putPair(k, lastLine, Replicate(Trunc((p - (double)(lines - 1)) / ratio * 255.0 + 0.5)));
                        trailPair(k);
                    } else {
                        putPair(k, j, InteriorWeight(p, j));
                    }
                }
            }
            // An odd last row has no pair of its own: it repeats the row above it, or, alone,
            // samples line 0 as a border row, so no entry is ever left unwritten.
            if (n & 1) {
                if (n > 1) {
                    offsets[n - 1] = offsets[n - 2];
                    weights[n - 1] = weights[n - 2];
                } else {
                    offsets[0] = 0;
                    weights[0] = 0;
                    trail(0);
                }
            }
            break;
        }
        case 6: {
            double p = offset;
            for (INT i = 0; i < n; ++i, p += ratio) {
                const int64_t j = Trunc(p + kEps);
                if (j < 0) {
                    DWORD word = 0x00FF0000u;
                    if (!(p + ratio < 1e-12)) {
                        const DWORD w = (DWORD)Trunc((p + ratio) * 255.0 / ratio + 0.5);
                        word = ((255u - w) << 16) | 1u;
                    }
                    put(i, 0, word);
                    lead(i);
                } else if (j < m - 2) {
                    put(i, j, (DWORD)(INT)Trunc((ratio * 0.5 - 1.5 + p - (double)j) * 255.0 / (ratio * 6.0)));
                } else if (j <= m - 1) {
                    DWORD word = (DWORD)(m - j);
                    if (!(p + ratio < m)) word |= TrailingEdge(m, p, ratio) << 16;
                    put(i, j, word);
                    trail(i);
                } else {
                    put(i, m - 1, 0x00FF0000u);
                    trail(i);
                }
            }
            break;
        }
        default: break;
    }
}

// --- plans ----------------------------------------------------------------------------------

namespace {

// Tables of one geometry for one driver, and two horizontally filtered source rows (four
// channels per pixel) so that a source row shared by neighbouring destination rows is
// filtered once.
struct PackedPlan {
    ImgCachedPlan base;
    INT* colOff;
    DWORD* colW;
    INT* rowOff;
    DWORD* rowW;
    uint16_t* lanes;  // per middle column: its four channel weights as 16-bit lanes
    uint16_t* invLanes;  // and 256 minus them
    INT xFirst, xLast, yFirst, yLast;
    INT left, mid;  // middle columns [left, left + mid)
    ImgFilteredRows filtered;
    BYTE* row32;  // one destination row of four-byte pixels, for 24-bit destinations
};

void ReleasePacked(ImgCachedPlan* p) { free(p); }

size_t Align16(size_t v) { return (v + 15) & ~(size_t)15; }

template <int SB, int DB>
PackedPlan* BuildPacked(const ImgPlanKey& key) {
    const INT dW = key.dstW, dH = key.dstH;
    const size_t w = (size_t)dW, h = (size_t)dH;
    size_t at = Align16(sizeof(PackedPlan));
    const size_t oColOff = at;
    at = Align16(at + w * 4);
    const size_t oColW = at;
    at = Align16(at + w * 4);
    const size_t oRowOff = at;
    at = Align16(at + h * 4);
    const size_t oRowW = at;
    at = Align16(at + h * 4);
    const size_t oLanes = at;
    at = Align16(at + 2 * (w * 8 + 16));
    const size_t oRows = at;
    at = Align16(at + 3 * (w * 4 + 16));
    BYTE* block = (BYTE*)malloc(at);
    if (block == nullptr) return nullptr;
    PackedPlan* p = new (block) PackedPlan{};
    p->base.key = key;
    p->base.release = ReleasePacked;
    p->colOff = (INT*)(block + oColOff);
    p->colW = (DWORD*)(block + oColW);
    p->rowOff = (INT*)(block + oRowOff);
    p->rowW = (DWORD*)(block + oRowW);
    p->lanes = (uint16_t*)(block + oLanes);
    p->invLanes = p->lanes + (w * 4 + 8);
    p->filtered.buffer[0] = block + oRows;
    p->filtered.buffer[1] = block + oRows + (w * 4 + 16);
    p->row32 = block + oRows + 2 * (w * 4 + 16);

    const INT mode = key.mode;
    ImgBuildAxisTable(mode == 5 ? 1 : mode, dW, key.srcW, SB, key.xOffset, key.xRatio, p->colOff, p->colW, &p->xFirst,
                      &p->xLast);
    ImgBuildAxisTable(mode, dH, key.srcH, key.srcPitch, key.yOffset, key.yRatio, p->rowOff, p->rowW, &p->yFirst,
                      &p->yLast);
    // The 24-bit-destination drivers write the last column by a right-part operation and the
    // last row by a bottom-row operation; the 24-to-32 driver does so for the last column.
    if (DB == 3) {
        const INT x = p->xLast < dW - 1 ? p->xLast : dW - 1;
        p->xLast = x > p->xFirst ? x : p->xFirst;
        if (p->yLast > dH - 1) p->yLast = dH - 1;
    } else if (SB == 3) {
        if (p->xLast > dW - 1) p->xLast = dW - 1;
    }
    p->left = p->xFirst < dW ? p->xFirst : dW;
    const INT right = p->xLast < dW ? p->xLast : dW;
    p->mid = right > p->left ? right - p->left : 0;  // columns of the middle part
    for (INT k = 0; k < p->mid; ++k)
        for (int c = 0; c < 4; ++c) {
            const uint16_t wc = (uint16_t)WeightByte(p->colW[p->left + k], c);
            p->lanes[4 * k + c] = wc;
            p->invLanes[4 * k + c] = (uint16_t)(256 - wc);
        }
    return p;
}

// --- the horizontal filter and the vertical blend of the interior ---------------------------

// (a * (256 - w) + b * w) >> 8 in 16-bit lanes, inv = 256 - w: for bytes the sum stays
// below 65536, so this is the exact blend.
inline __m128i LerpLanes(__m128i a, __m128i b, __m128i w, __m128i inv) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, inv), _mm_mullo_epi16(b, w)), 8);
}

// S in the low and S+ in the high half; a 24-bit pair is read as two exact pixels unless a
// whole 8-byte load stays inside the row.
template <int SB>
inline uint64_t LoadPair(const BYTE* row, INT off, INT rowBytes) {
    if (SB == 4) {
        uint64_t v;
        memcpy(&v, row + off, 8);
        return v;
    }
    uint64_t raw;
    if (off + 8 <= rowBytes) {
        memcpy(&raw, row + off, 8);
    } else {
        raw = 0;
        memcpy(&raw, row + off, 6);
    }
    return (raw & 0xFFFFFF) | 0xFF000000ull | ((raw >> 24) & 0xFFFFFF) << 32 | 0xFF00000000000000ull;
}

// Sa, Sb, S+a, S+b as four words of one register.
template <int SB>
inline __m128i PairOfPairs(const BYTE* row, INT offA, INT offB, INT rowBytes) {
    return _mm_unpacklo_epi32(_mm_cvtsi64_si128((int64_t)LoadPair<SB>(row, offA, rowBytes)),
                              _mm_cvtsi64_si128((int64_t)LoadPair<SB>(row, offB, rowBytes)));
}

// Two pixels' L(S, S+, wx) as eight 16-bit lanes; lanes and inv hold the two pixels' channel
// weights and 256 minus them.
template <int SB>
inline __m128i FilterTwo(const BYTE* row, INT offA, INT offB, INT rowBytes, __m128i w, __m128i inv) {
    const __m128i v = PairOfPairs<SB>(row, offA, offB, rowBytes);
    const __m128i z = _mm_setzero_si128();
    return LerpLanes(_mm_unpacklo_epi8(v, z), _mm_unpackhi_epi8(v, z), w, inv);
}

// out (four bytes per pixel) = L(S, S+, wx) over the plan's middle columns.
template <int SB>
void FilterRow(const PackedPlan* p, BYTE* out, const BYTE* row, INT rowBytes) {
    const INT* off = p->colOff + p->left;
    const uint16_t *lanes = p->lanes, *inv = p->invLanes;
    const INT n = p->mid;
    INT k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128i lo =
            FilterTwo<SB>(row, off[k], off[k + 1], rowBytes, Load128(lanes + 4 * k), Load128(inv + 4 * k));
        const __m128i hi =
            FilterTwo<SB>(row, off[k + 2], off[k + 3], rowBytes, Load128(lanes + 4 * k + 8), Load128(inv + 4 * k + 8));
        Store128(out + 4 * k, _mm_packus_epi16(lo, hi));
    }
    for (; k < n; ++k) {
        const uint64_t v = LoadPair<SB>(row, off[k], rowBytes);
        Store<4>(out + 4 * k, Lerp(FromWord((DWORD)v), FromWord((DWORD)(v >> 32)), p->colW[p->left + k]));
    }
}

// out = L(a, b, w) byte by byte, byte c of every pixel with weight byte c of w.
void LerpPixelRows(BYTE* out, const BYTE* a, const BYTE* b, DWORD w, INT pixels) {
    const __m128i z = _mm_setzero_si128();
    const __m128i lanes = _mm_unpacklo_epi8(_mm_set1_epi32((int)w), z);
    const __m128i inv = _mm_sub_epi16(_mm_set1_epi16(256), lanes);
    const INT n = pixels * 4;
    INT j = 0;
    for (; j + 16 <= n; j += 16) {
        const __m128i va = Load128(a + j), vb = Load128(b + j);
        Store128(out + j, _mm_packus_epi16(LerpLanes(_mm_unpacklo_epi8(va, z), _mm_unpacklo_epi8(vb, z), lanes, inv),
                                           LerpLanes(_mm_unpackhi_epi8(va, z), _mm_unpackhi_epi8(vb, z), lanes, inv)));
    }
    for (; j < n; ++j) out[j] = (BYTE)L(a[j], b[j], WeightByte(w, j & 3));
}

// The interior of one destination row, L(top, bottom, wy), from one or two source rows that
// are filtered in the same pass (and kept for the next destination row): freshTop and
// freshBottom say which of the two come from rowTop and rowBottom into outTop and outBottom;
// the others are read from kept rows. out receives four-byte pixels.
template <int SB, bool freshTop, bool freshBottom>
void FilterAndBlend(const PackedPlan* p, const BYTE* rowTop, BYTE* outTop, const BYTE* rowBottom, BYTE* outBottom,
                    DWORD wy, BYTE* out, INT rowBytes) {
    const INT* off = p->colOff + p->left;
    const uint16_t *lanes = p->lanes, *inv = p->invLanes;
    const INT n = p->mid;
    const __m128i z = _mm_setzero_si128();
    const __m128i wyLanes = _mm_unpacklo_epi8(_mm_set1_epi32((int)wy), z);
    const __m128i wyInv = _mm_sub_epi16(_mm_set1_epi16(256), wyLanes);
    // Eight lanes (two pixels) of one row: filtered now, or unpacked from the kept row. Each
    // column's offsets and weights are read once for both rows.
    auto two = [&](const BYTE* row, BYTE* kept, auto fresh, INT k, __m128i w, __m128i iw) {
        if constexpr (decltype(fresh)::value)
            return FilterTwo<SB>(row, off[k], off[k + 1], rowBytes, w, iw);
        else
            return _mm_unpacklo_epi8(LoadLow64(kept + 4 * k), z);
    };
    const std::bool_constant<freshTop> ft;
    const std::bool_constant<freshBottom> fb;
    INT k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128i w0 = Load128(lanes + 4 * k), i0 = Load128(inv + 4 * k);
        const __m128i w1 = Load128(lanes + 4 * k + 8), i1 = Load128(inv + 4 * k + 8);
        const __m128i t0 = two(rowTop, outTop, ft, k, w0, i0), t1 = two(rowTop, outTop, ft, k + 2, w1, i1);
        const __m128i b0 = two(rowBottom, outBottom, fb, k, w0, i0), b1 = two(rowBottom, outBottom, fb, k + 2, w1, i1);
        if (freshTop) Store128(outTop + 4 * k, _mm_packus_epi16(t0, t1));
        if (freshBottom) Store128(outBottom + 4 * k, _mm_packus_epi16(b0, b1));
        Store128(out + 4 * k, _mm_packus_epi16(LerpLanes(t0, b0, wyLanes, wyInv), LerpLanes(t1, b1, wyLanes, wyInv)));
    }
    for (; k < n; ++k) {
        Px px[2];
        for (int r = 0; r < 2; ++r) {
            BYTE* kept = r ? outBottom : outTop;
            if (r ? freshBottom : freshTop) {
                const uint64_t v = LoadPair<SB>(r ? rowBottom : rowTop, off[k], rowBytes);
                Store<4>(kept + 4 * k, Lerp(FromWord((DWORD)v), FromWord((DWORD)(v >> 32)), p->colW[p->left + k]));
            }
            px[r] = Load<4>(kept + 4 * k);
        }
        Store<4>(out + 4 * k, Lerp(px[0], px[1], wy));
    }
}

template <int SB>
const BYTE* Filtered(PackedPlan* p, const BYTE* src, ptrdiff_t rowOffset, ptrdiff_t keep, INT rowBytes) {
    return p->filtered.Get(rowOffset, keep, keep >= 0, [&](BYTE* out, ptrdiff_t at) {
        FilterRow<SB>(p, out, src + at, rowBytes);
    });
}

// Four-byte pixels to the destination's size.
template <int DB>
void PutPixels(BYTE* dst, const BYTE* px, INT n) {
    if (DB == 4)
        memcpy(dst, px, (size_t)n * 4);
    else
        ImgRowRgb32ToRgb24(dst, px, n);
}

// --- drivers -----------------------------------------------------------------------------------

struct Regions {
    ImgPackedRowFn top[3], middle[3], bottom[3];
};

template <int SB, int DB>
Regions RegionsFor(INT mode) {
    constexpr ImgPackedRowFn nearest = &ImgPackedRowNearest<SB, DB>, lerpX = &ImgPackedRowLerpX<SB, DB>,
                             bilinear = &ImgPackedRowBilinear<SB, DB>, corner = &ImgPackedRowCornerBlend<SB, DB>,
                             edge = &ImgPackedRowEdgeBlend<SB, DB>, side = &ImgPackedRowSideBlend<SB, DB>;
    if (SB == 4 && DB == 4) {
        constexpr ImgPackedRowFn late = &ImgPackedRowSideBlendLate<4, 4>;
        return {{corner, edge, corner}, {side, bilinear, late}, {corner, edge, corner}};
    }
    if (mode == 2) {
        ImgPackedRowFn right = (SB == 3 && DB == 3) ? corner : nearest;
        ImgPackedRowFn midRight = side;
        if constexpr (SB == 3 && DB == 3) midRight = &ImgPackedRowSideBlendLate<3, 3>;
        return {{corner, edge, right}, {side, bilinear, midRight}, {corner, edge, right}};
    }
    if constexpr (SB == 3 || DB == 3) {
        constexpr ImgPackedRowFn lerpY = &ImgPackedRowLerpY<SB, DB>;
        return {{nearest, lerpX, nearest}, {lerpY, bilinear, lerpY}, {nearest, lerpX, nearest}};
    }
    return {};
}

template <int SB, int DB>
void Drive(BYTE* dst, INT dW, INT dH, INT dPitch, const BYTE* src, INT sW, INT sH, INT sPitch, INT mode,
           const DWORD* pBackground, double xo, double xr, double yo, double yr, ImgResampleCache* cache,
           bool pairForms) {
    if (dst == nullptr || src == nullptr || dW <= 0 || dH <= 0 || sW <= 0 || sH <= 0) return;
    if (mode < 0 || mode > 6 || mode == 3 || mode == 4) return;  // box spans draw nothing
    if (SB == 4 && DB == 4 && mode == 6) return;
    // Every byte offset of the tables must be a 32-bit value.
    constexpr int64_t kMax = std::numeric_limits<INT>::max();
    if ((int64_t)sW * SB > kMax || (int64_t)sH * (sPitch < 0 ? -(int64_t)sPitch : sPitch) > kMax) return;
    const DWORD background = pBackground != nullptr ? *pBackground : 0u;

    const ImgPlanKey key = {kImgPlanPacked | SB << 8 | DB << 12, dW, dH, sW, sH, sPitch, mode, xo, xr, yo, yr};
    ImgPlanHold<PackedPlan> hold(cache, key, BuildPacked<SB, DB>);
    PackedPlan* p = hold.get();
    if (p == nullptr) return;
    p->filtered.Reset();
    const INT rowBytes = sW * SB;
    auto dstRow = [&](INT i) { return dst + (ptrdiff_t)i * dPitch; };

    if (mode == 0) {
        for (INT i = 0; i < dH; ++i) {
            const BYTE* s = src + p->rowOff[i];
            if (dW != sW)
                ImgPackedRowNearest<SB, DB>(dstRow(i), s, &background, p->colOff, p->colW, sPitch, 0, dW);
            else if (SB == DB)
                memcpy(dstRow(i), s, (size_t)dW * DB);
            else if (DB == 3)
                ImgRowRgb32ToRgb24(dstRow(i), s, dW);
            else
                ImgRowRgb24ToRgb32(dstRow(i), s, dW);
        }
        return;
    }

    Regions ops = RegionsFor<SB, DB>(mode);
    if (pairForms)
        for (ImgPackedRowFn* row : {ops.top, ops.bottom})
            if (row[1] == (ImgPackedRowFn)&ImgPackedRowLerpX<SB, DB>) row[1] = ImgPackedRowLerpX2;
    // The right part starts at the trailing limit even where that lies inside the left part,
    // so a column counted on both sides takes the right part's value.
    const INT left = p->left, mid = p->mid;
    const INT right = p->xLast < 0 ? 0 : p->xLast < dW ? p->xLast : dW;
    auto run = [&](ImgPackedRowFn op, INT i, const BYTE* s, DWORD wy, INT from, INT to) {
        if (to > from)
            op(dstRow(i) + (ptrdiff_t)from * DB, s, &background, p->colOff + from, p->colW + from, sPitch, wy,
               to - from);
    };
    auto borderRow = [&](const ImgPackedRowFn* row, INT i, bool exactRight) {
        const BYTE* s = src + p->rowOff[i];
        const DWORD wy = p->rowW[i];
        run(row[0], i, s, wy, 0, left);
        run(row[1], i, s, wy, left, right);
        run(exactRight ? (ImgPackedRowFn)&ImgPackedRowNearest<SB, DB> : row[2], i, s, wy, right, dW);
    };
    // The interior as L(filtered row, filtered next row, wy); wy = 0 and, in the 32-to-32
    // driver, an all-255 weight take one filtered row whole.
    auto interior = [&](INT i, const BYTE* s, DWORD wy, bool exactEnds) {
        const ptrdiff_t upper = s - src, lower = upper + sPitch;
        BYTE* out = dstRow(i) + (ptrdiff_t)left * DB;
        if (wy == 0 || (exactEnds && wy == 0xFFFFFFFFu)) {
            PutPixels<DB>(out, Filtered<SB>(p, src, wy == 0 ? upper : lower, -1, rowBytes), mid);
            return;
        }
        if (pairForms) {
            ImgPackedRowBilinear2(out, s, &background, p->colOff + left, p->colW + left, sPitch, wy, mid);
            return;
        }
        BYTE* to = DB == 4 ? out : p->row32;
        const BYTE* top = p->filtered.Find(upper);
        const BYTE* bottom = p->filtered.Find(lower);
        if (top != nullptr && bottom != nullptr) {
            LerpPixelRows(to, top, bottom, wy, mid);
        } else {
            BYTE* topSlot = top ? const_cast<BYTE*>(top) : p->filtered.Claim(upper, lower, bottom != nullptr);
            BYTE* bottomSlot = bottom ? const_cast<BYTE*>(bottom) : p->filtered.Claim(lower, upper, true);
            const BYTE* next = s + sPitch;
            if (top == nullptr && bottom == nullptr)
                FilterAndBlend<SB, true, true>(p, s, topSlot, next, bottomSlot, wy, to, rowBytes);
            else if (top == nullptr)
                FilterAndBlend<SB, true, false>(p, s, topSlot, next, bottomSlot, wy, to, rowBytes);
            else
                FilterAndBlend<SB, false, true>(p, s, topSlot, next, bottomSlot, wy, to, rowBytes);
        }
        if (DB == 3) ImgRowRgb32ToRgb24(out, p->row32, mid);
    };

    const INT topEnd = p->yFirst < dH ? p->yFirst : dH;
    const INT yLast = p->yLast < dH ? p->yLast : dH;
    const INT midEnd = yLast > topEnd ? yLast : topEnd;
    const bool rgb24Rows = SB == 3 && DB == 3 && mode == 2;
    for (INT i = 0; i < topEnd; ++i) borderRow(ops.top, i, rgb24Rows && i == 0);
    const bool sameWidth = SB == 4 && DB == 4 && xo == 0.0 && dW == sW;
    for (INT i = topEnd; i < midEnd; ++i) {
        const BYTE* s = src + p->rowOff[i];
        const DWORD wy = p->rowW[i];
        if (sameWidth) {
            if (wy == 0 || wy == 0xFFFFFFFFu) {
                memcpy(dstRow(i), wy == 0 ? s : s + sPitch, (size_t)sW * 4);
                continue;
            }
            run(ops.middle[0], i, s, wy, 0, left);
            ImgPackedRowLerpYAligned<4, 4>(dstRow(i) + (ptrdiff_t)left * 4, s + (ptrdiff_t)left * 4, &background,
                                           nullptr, nullptr, sPitch, wy, mid);
            run(ops.middle[2], i, s, wy, right, dW);
            continue;
        }
        run(ops.middle[0], i, s, wy, 0, left);
        if (mid > 0) interior(i, s, wy, SB == 4 && DB == 4);
        run(ops.middle[2], i, s, wy, right, dW);
    }
    for (INT i = midEnd; i < dH; ++i) borderRow(ops.bottom, i, rgb24Rows && i == dH - 1);
}

}  // namespace

#define KV_PACKED_DRIVER(name, sb, db)                                                                              \
    void name(BYTE* dst, INT dstWidth, INT dstHeight, INT dstPitch, INT, const BYTE* src, INT srcWidth,           \
              INT srcHeight, INT srcPitch, INT, INT mode, const DWORD* pBackground, double xOffset, double xRatio, \
              double yOffset, double yRatio, ImgResampleCache* cache) {                                           \
        Drive<sb, db>(dst, dstWidth, dstHeight, dstPitch, src, srcWidth, srcHeight, srcPitch, mode, pBackground,  \
                      xOffset, xRatio, yOffset, yRatio, cache, false);                                            \
    }
KV_PACKED_DRIVER(ImgResample32To32, 4, 4)
KV_PACKED_DRIVER(ImgResample32To24, 4, 3)
KV_PACKED_DRIVER(ImgResample24To32, 3, 4)
KV_PACKED_DRIVER(ImgResample24To24, 3, 3)

void ImgResample24To24Sse2(BYTE* dst, INT dstWidth, INT dstHeight, INT dstPitch, INT, const BYTE* src,
                           INT srcWidth, INT srcHeight, INT srcPitch, INT, double xOffset, double xRatio,
                           double yOffset, double yRatio, INT mode, const DWORD* pBackground) {
    Drive<3, 3>(dst, dstWidth, dstHeight, dstPitch, src, srcWidth, srcHeight, srcPitch, mode, pBackground, xOffset,
                xRatio, yOffset, yRatio, nullptr, true);
}
