// The dispatch table, its row table, the YUV-to-RGB tables and the set-up.
//
// Cells whose functions are not part of this library yet hold null in both the static table
// and the set-up lists, so that adding them is a matter of filling in their entries:
//   portable halves still null: cells 2 and 3 (NV12 to RGB24), cells 10-14 and 18 (planar to
//   RGB and B,G,R,A), the blend halves of cells 4-15, the field halves of cells 16, 17, 19
//   and 20, and the blend halves of the YUY2 and UYVY rows (24-32, 42-50);
//   SIMD entries not stored yet: the MMX plain halves of cells 4-15 and 18, and every MMX,
//   SSE and SSE2 blend half except those of cell 1.
#include "colorconv/ColorConv.h"

#include <cstddef>

namespace {

constexpr ColorConvFn kNull{};
constexpr ColorConvFn MC(MemCopyFn f) { return {.memCopy = f}; }
constexpr ColorConvFn PO(PlaneOpFn f) { return {.planeOp = f}; }
constexpr ColorConvFn PK(ColorConvPackedFn f) { return {.packed = f}; }
constexpr ColorConvFn FP(ColorConvFromPlanarFn f) { return {.fromPlanar = f}; }
constexpr ColorConvFn TP(ColorConvToPlanarFn f) { return {.toPlanar = f}; }

constexpr std::array<LONG, 256> MakeTable(int offset, LONG coefficient) {
    std::array<LONG, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = (i - offset) * coefficient;
    return t;
}

constexpr LONG kYCoef = 9535, kUBCoef = 16531, kUGCoef = 3203, kVGCoef = 6660, kVRCoef = 13074;

}  // namespace

// Constant-initialised so that a conversion that runs before the set-up still sees the
// right values; the set-up refills them with the same values.
constinit std::array<LONG, 256> g_YToRgbTab = MakeTable(16, kYCoef);
constinit std::array<LONG, 256> g_UToBTab = MakeTable(128, kUBCoef);
constinit std::array<LONG, 256> g_UToGTab = MakeTable(128, kUGCoef);
constinit std::array<LONG, 256> g_VToGTab = MakeTable(128, kVGCoef);
constinit std::array<LONG, 256> g_VToRTab = MakeTable(128, kVRCoef);

DWORD g_dwConvCpuFlags = 0;

#define KV_SOURCE_ROW_CELLS(S)                                                                 \
    {TP(S##ToPlanar), kNull}, {PK(S##ToYUY2), kNull}, {PK(S##ToYVYU), kNull},                 \
        {PK(S##ToUYVY), kNull}, {PK(S##ToVYUY), kNull}, {PK(S##ToRGB32), kNull},              \
        {PK(S##ToRGB24), kNull}, {PK(S##ToRGB565), kNull}, {PK(S##ToRGB555), kNull}

#define KV_PORTABLE_CELLS                                                                      \
    {                                                                                          \
        /* 0-3: helpers */                                                                     \
        {MC(MemCopy), kNull}, {PO(CopyPlane), PO(BlendPlane)}, {kNull, kNull}, {kNull, kNull}, \
        /* 4-15: three planes to YV12, I420, YUY2, YVYU, UYVY, VYUY, RGB32, RGB24, RGB565,     \
           RGB555, RGB32 with luma alpha, NV12 */                                              \
        {FP(PlanarToYV12), kNull}, {FP(PlanarToI420), kNull}, {FP(PlanarToYUY2), kNull},       \
        {FP(PlanarToYVYU), kNull}, {FP(PlanarToUYVY), kNull}, {FP(PlanarToVYUY), kNull},       \
        {kNull, kNull}, {kNull, kNull}, {kNull, kNull}, {kNull, kNull}, {kNull, kNull},        \
        {FP(PlanarToNV12), kNull},                                                             \
        /* 16-20: field pairs (bottom 16, 17; luma key 18; top 19, 20) */                      \
        {FP(PlanarToYV12), kNull}, {FP(PlanarToYUY2), kNull}, {kNull, kNull},                  \
        {FP(PlanarToYV12), kNull}, {FP(PlanarToYUY2), kNull},                                  \
        /* 21-23: single-buffer inputs */                                                      \
        {TP(NV12ToPlanar), TP(NV12ToPlanar)}, {TP(YV12ToPlanar), TP(YV12ToPlanar)},            \
        {TP(I420ToPlanar), TP(I420ToPlanar)},                                                  \
        /* 24-95 */                                                                            \
        KV_SOURCE_ROW_CELLS(YUY2), KV_SOURCE_ROW_CELLS(YVYU), KV_SOURCE_ROW_CELLS(UYVY),       \
        KV_SOURCE_ROW_CELLS(VYUY), KV_SOURCE_ROW_CELLS(RGB32), KV_SOURCE_ROW_CELLS(RGB24),     \
        KV_SOURCE_ROW_CELLS(RGB565), KV_SOURCE_ROW_CELLS(RGB555),                              \
    }

constinit ColorConvCell g_ColorConvFuncs[kColorConvCellCount] = KV_PORTABLE_CELLS;
constinit const ColorConvCell g_ColorConvPortable[kColorConvCellCount] = KV_PORTABLE_CELLS;

ColorConvCell* const g_ColorConvRows[kColorConvRowCount] = {
    &g_ColorConvFuncs[21], &g_ColorConvFuncs[23], &g_ColorConvFuncs[22], &g_ColorConvFuncs[kRowYUY2],
    &g_ColorConvFuncs[kRowYVYU], &g_ColorConvFuncs[kRowUYVY], &g_ColorConvFuncs[kRowRGB32],
    &g_ColorConvFuncs[kRowRGB24], &g_ColorConvFuncs[kRowRGB565], &g_ColorConvFuncs[kRowRGB555],
};

namespace {

struct SetupEntry {
    short cell;
    bool blend;
    ColorConvFn fn;
};

#define KV_SOURCE_ROW_ENTRIES(base, S, SUF)                                                    \
    {base + 0, false, TP(S##ToPlanar##SUF)}, {base + 1, false, PK(S##ToYUY2##SUF)},           \
        {base + 2, false, PK(S##ToYVYU##SUF)}, {base + 3, false, PK(S##ToUYVY##SUF)},         \
        {base + 4, false, PK(S##ToVYUY##SUF)}, {base + 5, false, PK(S##ToRGB32##SUF)},        \
        {base + 6, false, PK(S##ToRGB24##SUF)}, {base + 7, false, PK(S##ToRGB565##SUF)},      \
        {base + 8, false, PK(S##ToRGB555##SUF)}
#define KV_ALL_SOURCE_ROWS(SUF)                                                                \
    KV_SOURCE_ROW_ENTRIES(kRowYUY2, YUY2, SUF), KV_SOURCE_ROW_ENTRIES(kRowYVYU, YVYU, SUF),    \
        KV_SOURCE_ROW_ENTRIES(kRowUYVY, UYVY, SUF), KV_SOURCE_ROW_ENTRIES(kRowVYUY, VYUY, SUF), \
        KV_SOURCE_ROW_ENTRIES(kRowRGB32, RGB32, SUF), KV_SOURCE_ROW_ENTRIES(kRowRGB24, RGB24, SUF), \
        KV_SOURCE_ROW_ENTRIES(kRowRGB565, RGB565, SUF), KV_SOURCE_ROW_ENTRIES(kRowRGB555, RGB555, SUF)

constexpr SetupEntry kMmxEntries[] = {
    {0, false, MC(MemCopy_MMX)},
    {1, false, PO(CopyPlane_MMX)},
    {1, true, PO(BlendPlane_MMX)},
    KV_ALL_SOURCE_ROWS(_MMX),
};

constexpr SetupEntry kSseEntries[] = {
    {0, false, MC(MemCopy_SSE)},
    {1, true, PO(BlendPlane_SSE)},
};

constexpr SetupEntry kSse2Entries[] = {
    {0, false, MC(MemCopy_SSE2)},
    {1, false, PO(CopyPlane_SSE2)},
    {1, true, PO(BlendPlane_SSE2)},
    {4, false, FP(PlanarToYV12_SSE2)},
    {5, false, FP(PlanarToI420_SSE2)},
    {6, false, FP(PlanarToYUY2_SSE2)},
    {7, false, FP(PlanarToYVYU_SSE2)},
    {8, false, FP(PlanarToUYVY_SSE2)},
    {9, false, FP(PlanarToVYUY_SSE2)},
    {15, false, FP(PlanarToNV12_SSE2)},
    {16, false, FP(PlanarToYV12_SSE2)},
    {17, false, FP(PlanarToYUY2_SSE2)},
    {19, false, FP(PlanarToYV12_SSE2)},
    {20, false, FP(PlanarToYUY2_SSE2)},
    KV_ALL_SOURCE_ROWS(_SSE2),
};

template <size_t N>
void Store(ColorConvCell* table, const SetupEntry (&entries)[N]) {
    for (const SetupEntry& e : entries) (e.blend ? table[e.cell].blend : table[e.cell].plain) = e.fn;
}

void FillYuvToRgbTables() {
    // Running addition of each coefficient from the entry at sample value 0.
    LONG y = -16 * kYCoef, ub = -128 * kUBCoef, ug = -128 * kUGCoef, vg = -128 * kVGCoef, vr = -128 * kVRCoef;
    for (int i = 0; i < 256; ++i) {
        g_YToRgbTab[i] = y;
        g_UToBTab[i] = ub;
        g_UToGTab[i] = ug;
        g_VToGTab[i] = vg;
        g_VToRTab[i] = vr;
        y += kYCoef;
        ub += kUBCoef;
        ug += kUGCoef;
        vg += kVGCoef;
        vr += kVRCoef;
    }
}

}  // namespace

void ApplyColorConvSetup(ColorConvCell* table, DWORD cpuFlags) {
    if (cpuFlags & CPU_MMX) Store(table, kMmxEntries);
    if (cpuFlags & CPU_SSE) Store(table, kSseEntries);
    if (cpuFlags & CPU_SSE2) Store(table, kSse2Entries);
    // The single-buffer inputs are row copies: the portable ones on every processor.
    table[21] = {TP(NV12ToPlanar), TP(NV12ToPlanar)};
    table[22] = {TP(YV12ToPlanar), TP(YV12ToPlanar)};
    table[23] = {TP(I420ToPlanar), TP(I420ToPlanar)};
}

DWORD InitColorConv() {
    if (g_dwConvCpuFlags != 0) return g_dwConvCpuFlags;
    g_dwConvCpuFlags = DetectCpuFeatures();
    FillYuvToRgbTables();
    const DWORD flags = g_dwConvCpuFlags;
    ApplyColorConvSetup(g_ColorConvFuncs, flags);
    return flags;
}
