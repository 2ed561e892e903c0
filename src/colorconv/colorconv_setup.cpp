// The dispatch table, its row table, the YUV-to-RGB tables and the set-up.
#include "colorconv/ColorConv.h"
#include "colorconv/wide_kernels.h"

#include <cstddef>

namespace {

// Marks a half that has no kernel. Code that takes an entry from such a half has nothing to call,
// so a caller must know the cell or test it first.
constexpr ColorConvFn kNull{};
// Each of these wrappers sets the member with its own function type, so a kernel with the wrong
// signature fails to compile. The reader of a cell has to use the member that was set, which
// follows from the cell's number.
constexpr ColorConvFn MC(MemCopyFn f) { return {.memCopy = f}; }
constexpr ColorConvFn PO(PlaneOpFn f) { return {.planeOp = f}; }
constexpr ColorConvFn PK(ColorConvPackedFn f) { return {.packed = f}; }
constexpr ColorConvFn FP(ColorConvFromPlanarFn f) { return {.fromPlanar = f}; }
constexpr ColorConvFn FK(ColorConvFromPlanarKeyFn f) { return {.fromPlanarKey = f}; }
constexpr ColorConvFn TP(ColorConvToPlanarFn f) { return {.toPlanar = f}; }

// Entry i is (i - offset) * coefficient. For luma, entry 16 is 0, entry 0 is -16 * 9535 = -152560
// and entry 255 is 239 * 9535 = 2278865, the largest magnitude in these tables and far inside a
// LONG.
constexpr std::array<LONG, 256> MakeTable(int offset, LONG coefficient) {
    std::array<LONG, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = (i - offset) * coefficient;
    return t;
}

// Scaled by 8192 (13 bits): 9535 / 8192 is about 1.164 and 13074 / 8192 about 1.596. The two green
// coefficients are positive although chroma lowers green, so the subtraction is left to the code
// that reads the tables.
constexpr LONG kYCoef = 9535, kUBCoef = 16531, kUGCoef = 3203, kVGCoef = 6660, kVRCoef = 13074;

}  // namespace

// Constant-initialised so that a conversion that runs before the set-up still sees the
// right values; the set-up refills them with the same values.
constinit std::array<LONG, 256> g_YToRgbTab = MakeTable(16, kYCoef);
// Chroma is centred on 128: that entry is 0 in all four chroma tables, so a grey pixel gets its
// colour from luma alone.
constinit std::array<LONG, 256> g_UToBTab = MakeTable(128, kUBCoef);
constinit std::array<LONG, 256> g_UToGTab = MakeTable(128, kUGCoef);
constinit std::array<LONG, 256> g_VToGTab = MakeTable(128, kVGCoef);
constinit std::array<LONG, 256> g_VToRTab = MakeTable(128, kVRCoef);

// Zero doubles as "not set up yet": InitColorConv tests it to decide whether to do the work.
DWORD g_dwConvCpuFlags = 0;

// One source row of cells 24-95; the YUY2 and UYVY rows have blend halves.
#define KV_SOURCE_ROW_CELLS(S, B)                                                              \
    {TP(S##ToPlanar), B(TP, S##ToPlanarBlend)}, {PK(S##ToYUY2), B(PK, S##ToYUY2Blend)},       \
        {PK(S##ToYVYU), B(PK, S##ToYVYUBlend)}, {PK(S##ToUYVY), B(PK, S##ToUYVYBlend)},       \
        {PK(S##ToVYUY), B(PK, S##ToVYUYBlend)}, {PK(S##ToRGB32), B(PK, S##ToRGB32Blend)},     \
        {PK(S##ToRGB24), B(PK, S##ToRGB24Blend)}, {PK(S##ToRGB565), B(PK, S##ToRGB565Blend)}, \
        {PK(S##ToRGB555), B(PK, S##ToRGB555Blend)}
// Passed by name as B above. KV_NO_BLEND drops its arguments before the compiler sees them, so a
// name such as YVYUToPlanarBlend need not exist.
#define KV_BLEND(kind, fn) kind(fn)
#define KV_NO_BLEND(kind, fn) kNull

// A planar-source cell of 4-15: the plain and the blending conversion.
#define KV_PLANAR_CELL(D) {FP(PlanarTo##D), FP(PlanarTo##D##Blend)}

// Position is the cell number, so inserting or moving a cell shifts all that follow. From 24 on,
// each source takes nine cells in a fixed destination order: UYVY, the third source, starts at 24
// + 2 * 9 = 42, and its RGB32 cell is 42 + 5 = 47.
#define KV_PORTABLE_CELLS                                                                      \
    {                                                                                          \
        /* 0-3: helpers */                                                                     \
        {MC(MemCopy), kNull}, {PO(CopyPlane), PO(BlendPlane)}, {PK(NV12ToRGB24), kNull},       \
        {PK(NV12FieldsToRGB24), kNull},                                                        \
        /* 4-15: three planes to YV12, I420, YUY2, YVYU, UYVY, VYUY, RGB32, RGB24, RGB565,     \
           RGB555, RGB32 with luma alpha, NV12 */                                              \
        KV_PLANAR_CELL(YV12), KV_PLANAR_CELL(I420), KV_PLANAR_CELL(YUY2), KV_PLANAR_CELL(YVYU), \
        KV_PLANAR_CELL(UYVY), KV_PLANAR_CELL(VYUY), KV_PLANAR_CELL(RGB32), KV_PLANAR_CELL(RGB24), \
        KV_PLANAR_CELL(RGB565), KV_PLANAR_CELL(RGB555), KV_PLANAR_CELL(RGB32LumaAlpha),        \
        KV_PLANAR_CELL(NV12),                                                                  \
        /* 16-20: field pairs (bottom 16, 17; luma key 18; top 19, 20) */                      \
        {FP(PlanarToYV12), FP(PlanarToYV12FieldBottom)}, {FP(PlanarToYUY2), FP(PlanarToYUY2FieldBottom)}, \
        {FK(PlanarToRGB32LumaKey), FK(PlanarToRGB32LumaKeyBlend)},                             \
        {FP(PlanarToYV12), FP(PlanarToYV12FieldTop)}, {FP(PlanarToYUY2), FP(PlanarToYUY2FieldTop)}, \
        /* 21-23: single-buffer inputs */                                                      \
        {TP(NV12ToPlanar), TP(NV12ToPlanar)}, {TP(YV12ToPlanar), TP(YV12ToPlanar)},            \
        {TP(I420ToPlanar), TP(I420ToPlanar)},                                                  \
        /* 24-95 */                                                                            \
        KV_SOURCE_ROW_CELLS(YUY2, KV_BLEND), KV_SOURCE_ROW_CELLS(YVYU, KV_NO_BLEND),           \
        KV_SOURCE_ROW_CELLS(UYVY, KV_BLEND), KV_SOURCE_ROW_CELLS(VYUY, KV_NO_BLEND),           \
        KV_SOURCE_ROW_CELLS(RGB32, KV_NO_BLEND), KV_SOURCE_ROW_CELLS(RGB24, KV_NO_BLEND),      \
        KV_SOURCE_ROW_CELLS(RGB565, KV_NO_BLEND), KV_SOURCE_ROW_CELLS(RGB555, KV_NO_BLEND),    \
    }

constinit ColorConvCell g_ColorConvFuncs[kColorConvCellCount] = KV_PORTABLE_CELLS;
// A constant second copy that the set-up cannot change, so the portable kernels stay reachable
// after the table above has been given faster ones.
constinit const ColorConvCell g_ColorConvPortable[kColorConvCellCount] = KV_PORTABLE_CELLS;

// The order differs from the cell order: I420 (cell 23) comes before YV12 (cell 22). The first
// three rows are one cell long, so indexing past their first cell lands in another input's cell.
// The pointers lead into the live table and therefore see kernels stored later.
ColorConvCell* const g_ColorConvRows[kColorConvRowCount] = {
    &g_ColorConvFuncs[21], &g_ColorConvFuncs[23], &g_ColorConvFuncs[22], &g_ColorConvFuncs[kRowYUY2],
    &g_ColorConvFuncs[kRowYVYU], &g_ColorConvFuncs[kRowUYVY], &g_ColorConvFuncs[kRowRGB32],
    &g_ColorConvFuncs[kRowRGB24], &g_ColorConvFuncs[kRowRGB565], &g_ColorConvFuncs[kRowRGB555],
};

namespace {

struct SetupEntry {
    short cell;
    // Picks the half to overwrite: true for blend, false for plain.
    bool blend;
    ColorConvFn fn;
};

// The offsets must keep the destination order of KV_SOURCE_ROW_CELLS, or a kernel lands in the
// cell of another format. SUF is pasted last, so Blend_MMX gives names such as
// YUY2ToRGB32Blend_MMX.
#define KV_SOURCE_ROW_ENTRIES(base, blend, S, SUF)                                             \
    {base + 0, blend, TP(S##ToPlanar##SUF)}, {base + 1, blend, PK(S##ToYUY2##SUF)},           \
        {base + 2, blend, PK(S##ToYVYU##SUF)}, {base + 3, blend, PK(S##ToUYVY##SUF)},         \
        {base + 4, blend, PK(S##ToVYUY##SUF)}, {base + 5, blend, PK(S##ToRGB32##SUF)},        \
        {base + 6, blend, PK(S##ToRGB24##SUF)}, {base + 7, blend, PK(S##ToRGB565##SUF)},      \
        {base + 8, blend, PK(S##ToRGB555##SUF)}
#define KV_ALL_SOURCE_ROWS(SUF)                                                                \
    KV_SOURCE_ROW_ENTRIES(kRowYUY2, false, YUY2, SUF), KV_SOURCE_ROW_ENTRIES(kRowYVYU, false, YVYU, SUF), \
        KV_SOURCE_ROW_ENTRIES(kRowUYVY, false, UYVY, SUF), KV_SOURCE_ROW_ENTRIES(kRowVYUY, false, VYUY, SUF), \
        KV_SOURCE_ROW_ENTRIES(kRowRGB32, false, RGB32, SUF), KV_SOURCE_ROW_ENTRIES(kRowRGB24, false, RGB24, SUF), \
        KV_SOURCE_ROW_ENTRIES(kRowRGB565, false, RGB565, SUF), KV_SOURCE_ROW_ENTRIES(kRowRGB555, false, RGB555, SUF)
// The blend halves of the YUY2 and UYVY rows.
#define KV_BLEND_ROWS(SUF) KV_SOURCE_ROW_ENTRIES(kRowYUY2, true, YUY2, SUF), KV_SOURCE_ROW_ENTRIES(kRowUYVY, true, UYVY, SUF)

// The planar-source cells 4-14 (cell 15 stands on its own), first half (plain) or second
// (blend), destinations in cell order.
#define KV_PLANAR_ROW(blend, SUF)                                                              \
    {4, blend, FP(PlanarToYV12##SUF)}, {5, blend, FP(PlanarToI420##SUF)}, {6, blend, FP(PlanarToYUY2##SUF)}, \
        {7, blend, FP(PlanarToYVYU##SUF)}, {8, blend, FP(PlanarToUYVY##SUF)}, {9, blend, FP(PlanarToVYUY##SUF)}, \
        {10, blend, FP(PlanarToRGB32##SUF)}, {11, blend, FP(PlanarToRGB24##SUF)},              \
        {12, blend, FP(PlanarToRGB565##SUF)}, {13, blend, FP(PlanarToRGB555##SUF)},            \
        {14, blend, FP(PlanarToRGB32LumaAlpha##SUF)}

// Cells 16, 17, 19 and 20 and the blend half of 18 are absent, so they keep what the table already
// holds.
constexpr SetupEntry kMmxEntries[] = {
    {0, false, MC(MemCopy_MMX)},
    {1, false, PO(CopyPlane_MMX)},
    {1, true, PO(BlendPlane_MMX)},
    {2, false, PK(NV12ToRGB24_MMX)},
    {3, false, PK(NV12FieldsToRGB24_MMX)},
    KV_PLANAR_ROW(false, _MMX),
    KV_PLANAR_ROW(true, Blend_MMX),
    {15, false, FP(PlanarToNV12_MMX)},
    {15, true, FP(PlanarToNV12Blend_MMX)},
    {18, false, FK(PlanarToRGB32LumaKey_MMX)},
    KV_ALL_SOURCE_ROWS(_MMX),
    KV_BLEND_ROWS(Blend_MMX),
};

// Apart from the memory copy, only blend halves are listed; the plain halves stay with the MMX
// kernels.
constexpr SetupEntry kSseEntries[] = {
    {0, false, MC(MemCopy_SSE)},
    {1, true, PO(BlendPlane_SSE)},
    KV_PLANAR_ROW(true, Blend_SSE),
    {15, true, FP(PlanarToNV12Blend_SSE)},
    KV_BLEND_ROWS(Blend_SSE),
};

// Cells 2, 3 and 18 are absent and keep their earlier kernels even on an SSE2 processor.
constexpr SetupEntry kSse2Entries[] = {
    {0, false, MC(MemCopy_SSE2)},
    {1, false, PO(CopyPlane_SSE2)},
    {1, true, PO(BlendPlane_SSE2)},
    KV_PLANAR_ROW(false, _SSE2),
    KV_PLANAR_ROW(true, Blend_SSE2),
    {15, false, FP(PlanarToNV12_SSE2)},
    {15, true, FP(PlanarToNV12Blend_SSE2)},
    {16, false, FP(PlanarToYV12_SSE2)},
    {16, true, FP(PlanarToYV12FieldBottom_SSE2)},
    {17, false, FP(PlanarToYUY2_SSE2)},
    {17, true, FP(PlanarToYUY2FieldBottom_SSE2)},
    {19, false, FP(PlanarToYV12_SSE2)},
    {19, true, FP(PlanarToYV12FieldTop_SSE2)},
    {20, false, FP(PlanarToYUY2_SSE2)},
    {20, true, FP(PlanarToYUY2FieldTop_SSE2)},
    KV_ALL_SOURCE_ROWS(_SSE2),
    KV_BLEND_ROWS(Blend_SSE2),
};

template <size_t N>
void Store(ColorConvCell* table, const SetupEntry (&entries)[N]) {
    // The conditional yields a reference to one half, so the other half of the cell is left alone.
    for (const SetupEntry& e : entries) (e.blend ? table[e.cell].blend : table[e.cell].plain) = e.fn;
}

void FillYuvToRgbTables() {
    // Running addition of each coefficient from the entry at sample value 0.
    LONG y = -16 * kYCoef, ub = -128 * kUBCoef, ug = -128 * kUGCoef, vg = -128 * kVGCoef, vr = -128 * kVRCoef;
    // Each value is stored before its coefficient is added, so entry i has had i additions: luma
    // starts at -152560 and reaches 0 at entry 16. The sums left after the last pass are not used.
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

// The sets run from oldest to newest and each overwrites the last, so the order decides the
// result: with all three flags the plain half of cell 1 goes from CopyPlane_MMX to CopyPlane_SSE2,
// while cell 2 stays with MMX. Nothing is reset first, so the table must already hold the portable
// cells.
void ApplyColorConvSetup(ColorConvCell* table, DWORD cpuFlags) {
    if (cpuFlags & CPU_MMX) Store(table, kMmxEntries);
    if (cpuFlags & CPU_SSE) Store(table, kSseEntries);
    if (cpuFlags & CPU_SSE2) Store(table, kSse2Entries);
    // The single-buffer inputs are row copies: the portable ones on every processor.
    table[21] = {TP(NV12ToPlanar), TP(NV12ToPlanar)};
    // Both halves hold the same function, so a request to blend gets the plain copy.
    table[22] = {TP(YV12ToPlanar), TP(YV12ToPlanar)};
    table[23] = {TP(I420ToPlanar), TP(I420ToPlanar)};
}

DWORD InitColorConv() {
    // Later calls stop here, which keeps them from storing the narrower kernels over those chosen
    // at the end of the first call.
    if (g_dwConvCpuFlags != 0) return g_dwConvCpuFlags;
    g_dwConvCpuFlags = DetectCpuFeatures();
    FillYuvToRgbTables();
    const DWORD flags = g_dwConvCpuFlags;
    ApplyColorConvSetup(g_ColorConvFuncs, flags);
    // Has to follow ApplyColorConvSetup, whose SSE2 entries would otherwise replace the wide
    // kernels. A table filled by ApplyColorConvSetup alone holds none of them.
    if (flags & CPU_SSE2) kvcc::SelectWideKernels();
    return flags;
}
