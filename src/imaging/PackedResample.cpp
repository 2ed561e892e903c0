#include "imaging/PackedResample.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>

#include "imaging/FilteredRows.h"
#include "imaging/PackedPixel.h"
#include "imaging/PackedRows.h"
#include "imaging/WideKernels.h"

using namespace imgpx;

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
    INT xFirst, xLast, yFirst, yLast;
    INT left, mid;  // middle columns [left, left + mid)
    INT wordColumns;  // the leading columns whose four bytes from S lie inside the source row
    ImgPackedColumns cols;  // the middle columns as the interior kernels read them
    ImgFilteredRows filtered;
};

void ReleasePacked(ImgCachedPlan* p) { free(p); }

size_t Align32(size_t v) { return (v + 31) & ~(size_t)31; }

template <int SB, int DB>
PackedPlan* BuildPacked(const ImgPlanKey& key) {
    const INT dW = key.dstW, dH = key.dstH;
    const size_t w = (size_t)dW, h = (size_t)dH;
    size_t at = Align32(sizeof(PackedPlan));
    const size_t oColOff = at;
    at = Align32(at + w * 4);
    const size_t oColW = at;
    at = Align32(at + w * 4);
    const size_t oRowOff = at;
    at = Align32(at + h * 4);
    const size_t oRowW = at;
    at = Align32(at + h * 4);
    const size_t oLanes = at;
    at = Align32(at + w * 8);
    const size_t oMasks = at;
    at = Align32(at + w * 8);
    const size_t oRows = at;
    at = Align32(at + 2 * Align32(w * 4));
    BYTE* block = (BYTE*)malloc(at);
    if (block == nullptr) return nullptr;
    PackedPlan* p = new (block) PackedPlan{};
    p->base.key = key;
    p->base.release = ReleasePacked;
    p->colOff = (INT*)(block + oColOff);
    p->colW = (DWORD*)(block + oColW);
    p->rowOff = (INT*)(block + oRowOff);
    p->rowW = (DWORD*)(block + oRowW);
    uint16_t* lanes = (uint16_t*)(block + oLanes);
    p->filtered.buffer[0] = block + oRows;
    p->filtered.buffer[1] = block + oRows + Align32(w * 4);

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
    const INT rowBytes = key.srcW * SB;
    while (p->wordColumns < dW && p->colOff[p->wordColumns] <= rowBytes - 4) ++p->wordColumns;
    p->cols = ImgPackedColumnsOf(SB, p->colOff + p->left, p->colW + p->left, p->mid, rowBytes, lanes,
                                 block + oMasks);
    return p;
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
    auto dstRow = [&](INT i) { return dst + (ptrdiff_t)i * dPitch; };

    if (mode == 0) {
        for (INT i = 0; i < dH; ++i) {
            const BYTE* s = src + p->rowOff[i];
            if (dW != sW)
                ImgPackedRowNearestWords<SB, DB>(dstRow(i), s, p->colOff, dW, p->wordColumns);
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
    const ImgPackedInterior& kernels = ImgPackedKernels(SB, DB);
    // The right part starts at the trailing limit even where that lies inside the left part,
    // so a column counted on both sides takes the right part's value.
    const INT left = p->left, mid = p->mid;
    const INT right = p->xLast < 0 ? 0 : p->xLast < dW ? p->xLast : dW;
    auto run = [&](ImgPackedRowFn op, INT i, const BYTE* s, DWORD wy, INT from, INT to) {
        if (to > from)
            op(dstRow(i) + (ptrdiff_t)from * DB, s, &background, p->colOff + from, p->colW + from, sPitch, wy,
               to - from);
    };
    // Whether destination row i + 1 reads the source row at byte offset `at` (as its row, or
    // as the row below): a row filtered for row i is kept only then.
    auto nextReads = [&](INT i, ptrdiff_t at) {
        return i + 1 < dH && (at == p->rowOff[i + 1] || at == (ptrdiff_t)p->rowOff[i + 1] + sPitch);
    };
    // How row i reads the filtered source row at `at`: kept (in *kept), or filtered, into a
    // slot claimed afterwards when the next row reads it too.
    auto kindOf = [&](INT i, ptrdiff_t at, BYTE** kept) {
        if ((*kept = p->filtered.Find(at)) != nullptr) return ImgRowKind::Kept;
        return nextReads(i, at) ? ImgRowKind::Filter : ImgRowKind::Pass;
    };
    // The middle part of row i as the filtered source row at byte offset `at`, L(S, S+, wx).
    auto filteredRow = [&](INT i, ptrdiff_t at) {
        BYTE* kept;
        const ImgRowKind kind = kindOf(i, at, &kept);
        if (kind == ImgRowKind::Filter) kept = p->filtered.Claim(at, 0, false);
        kernels.single[(int)kind](p->cols, src + at, kept, dstRow(i) + (ptrdiff_t)left * DB);
    };
    auto borderRow = [&](const ImgPackedRowFn* row, INT i, bool exactRight) {
        const BYTE* s = src + p->rowOff[i];
        const DWORD wy = p->rowW[i];
        run(row[0], i, s, wy, 0, left);
        if (row[1] == (ImgPackedRowFn)&ImgPackedRowLerpX<SB, DB> && mid > 0)
            filteredRow(i, p->rowOff[i]);
        else
            run(row[1], i, s, wy, left, right);
        run(exactRight ? (ImgPackedRowFn)&ImgPackedRowNearest<SB, DB> : row[2], i, s, wy, right, dW);
    };
    // The interior as L(filtered row, filtered next row, wy); wy = 0 and, in the 32-to-32
    // driver, an all-255 weight take one filtered row whole.
    auto interior = [&](INT i, const BYTE* s, DWORD wy, bool exactEnds) {
        const ptrdiff_t upper = s - src, lower = upper + sPitch;
        if (wy == 0 || (exactEnds && wy == 0xFFFFFFFFu)) {
            filteredRow(i, wy == 0 ? upper : lower);
            return;
        }
        BYTE* out = dstRow(i) + (ptrdiff_t)left * DB;
        if (pairForms) {
            ImgPackedRowBilinear2(out, s, &background, p->colOff + left, p->colW + left, sPitch, wy, mid);
            return;
        }
        // Both rows are looked up before a slot is claimed, so that neither claim takes a slot
        // the other row is read from.
        BYTE *top, *bottom;
        const ImgRowKind topKind = kindOf(i, upper, &top), bottomKind = kindOf(i, lower, &bottom);
        if (topKind == ImgRowKind::Filter) top = p->filtered.Claim(upper, lower, bottom != nullptr);
        if (bottomKind == ImgRowKind::Filter) bottom = p->filtered.Claim(lower, upper, top != nullptr);
        kernels.blend[(int)topKind][(int)bottomKind](p->cols, s, top, s + sPitch, bottom, wy, out);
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
            // L(P, P', wy) of the k-th pixels of the two rows, on the interior's vectors.
            run(ops.middle[0], i, s, wy, 0, left);
            kernels.lerp(dstRow(i) + (ptrdiff_t)left * 4, s + (ptrdiff_t)left * 4, s + (ptrdiff_t)left * 4 + sPitch,
                         wy, mid);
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
