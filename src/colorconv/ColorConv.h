// Colour-space conversion library: the dispatch table, its row table, the YUV-to-RGB
// tables and the set-up that picks one variant per cell from the CPU-feature word.
#pragma once

#include <array>

#include <win32/types.h>

#include "colorconv/cpu_features.h"

// Feature bits the set-up tests (same bits as the KV_CPU_* constants).
constexpr DWORD CPU_MMX = KV_CPU_MMX;
constexpr DWORD CPU_SSE = KV_CPU_SSE;
constexpr DWORD CPU_SSE2 = KV_CPU_SSE2;

// Cell signatures. Strides, widths and heights are signed 32-bit; a negative height flips
// the side each kind documents.
// Source read bottom-up for a negative height.
typedef void (*ColorConvToPlanarFn)(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride,
                                    LONG dstUVStride, const BYTE* src, LONG srcStride, LONG width,
                                    LONG height);
// Source read bottom-up for a negative height (cells 2 and 3: destination written bottom-up).
typedef void (*ColorConvPackedFn)(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride,
                                  LONG width, LONG height);
// Destination written bottom-up for a negative height (the planar-buffer outputs hand the
// signed height to the plane helpers, which read the source bottom-up instead).
typedef void (*ColorConvFromPlanarFn)(BYTE* dst, LONG dstStride, const BYTE* srcY,
                                      const BYTE* srcU, const BYTE* srcV, LONG srcYStride,
                                      LONG srcUVStride, LONG width, LONG height);
// The luma-keyed cell (18) takes the key threshold after the height.
typedef void (*ColorConvFromPlanarKeyFn)(BYTE* dst, LONG dstStride, const BYTE* srcY,
                                         const BYTE* srcU, const BYTE* srcV, LONG srcYStride,
                                         LONG srcUVStride, LONG width, LONG height,
                                         DWORD threshold);
// Width in bytes; source read bottom-up for a negative height.
typedef void (*PlaneOpFn)(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride,
                          LONG widthBytes, LONG height);
// Three 4:2:0 planes at once; source planes read bottom-up for a negative height.
typedef void (*PlanesOpFn)(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride,
                           const BYTE* srcY, const BYTE* srcU, const BYTE* srcV, LONG srcYStride,
                           LONG srcUVStride, LONG width, LONG height);
// Cell 0: a copy between non-overlapping blocks.
typedef void (*MemCopyFn)(void* dst, const void* src, DWORD byteCount);

// One half of a cell. The member to use follows from the cell number: memCopy (0),
// planeOp (1), packed (2, 3 and columns 1-8 of 24-95), fromPlanar (4-17, 19, 20),
// fromPlanarKey (18), toPlanar (21-23 and column 0 of 24-95). A union keeps the table a
// constant-initialised array of plain pointers that callers use without casts.
union ColorConvFn {
    MemCopyFn memCopy;
    PlaneOpFn planeOp;
    ColorConvPackedFn packed;
    ColorConvFromPlanarFn fromPlanar;
    ColorConvFromPlanarKeyFn fromPlanarKey;
    ColorConvToPlanarFn toPlanar;
};

struct ColorConvCell {
    ColorConvFn plain;  // converts as is
    ColorConvFn blend;  // deinterlacing variant, or null
};

constexpr int kColorConvCellCount = 96;
constexpr int kColorConvRowCount = 10;

// First cells of the source rows of 24-95; a cell is its row's first cell + destination
// column (0 planes, 1 YUY2, 2 YVYU, 3 UYVY, 4 VYUY, 5 RGB32, 6 RGB24, 7 RGB565, 8 RGB555).
enum ColorConvRowBase : int {
    kRowYUY2 = 24,
    kRowYVYU = 33,
    kRowUYVY = 42,
    kRowVYUY = 51,
    kRowRGB32 = 60,
    kRowRGB24 = 69,
    kRowRGB565 = 78,
    kRowRGB555 = 87,
};

extern ColorConvCell g_ColorConvFuncs[kColorConvCellCount];
// The static contents of g_ColorConvFuncs, kept for tests and for applying the set-up to a
// copy of the table.
extern const ColorConvCell g_ColorConvPortable[kColorConvCellCount];
// Indexed by the input colour-space number (0 NV12, 1 I420, 2 YV12, 3 YUY2, 4 YVYU, 5 UYVY,
// 6 RGB32, 7 RGB24, 8 RGB565, 9 RGB555): the first cell of that source's row.
extern ColorConvCell* const g_ColorConvRows[kColorConvRowCount];

// 13-bit fixed-point YUV-to-RGB terms, indexed by the 8-bit sample.
extern std::array<LONG, 256> g_YToRgbTab;
extern std::array<LONG, 256> g_UToBTab;
extern std::array<LONG, 256> g_UToGTab;
extern std::array<LONG, 256> g_VToGTab;
extern std::array<LONG, 256> g_VToRTab;

// The library's copy of the feature word and its run-once guard.
extern DWORD g_dwConvCpuFlags;

// Reads the processor's features once, fills the tables and the dispatch table; returns the
// feature word at once when an earlier call produced a non-zero word. Called by the module's
// load hook (which stores the result in g_dwCpuFeatures) and by each filter's constructor.
DWORD InitColorConv();

// The store steps of the set-up on any table: the variants for the features in cpuFlags
// (MMX, then integer SSE, then SSE2, later stores winning), then the portable single-buffer
// inputs of cells 21-23. Lets tests build the MMX and SSE tables, unreachable on x86-64.
void ApplyColorConvSetup(ColorConvCell* table, DWORD cpuFlags);

// Processor identification.
DWORD DetectCpuFeatures();
// The feature word from the raw identification registers (maxExtendedLeaf is EAX of leaf
// 0x80000000; extEdx is EDX of leaf 0x80000001, ignored when that leaf is absent).
DWORD ComposeCpuFeatures(DWORD leaf1Edx, DWORD maxExtendedLeaf, DWORD extEdx);
ULONGLONG CpuIdEaxEdx(DWORD leaf);
DWORD CpuIdEdx(DWORD leaf);

#include "colorconv/ColorConvFuncs.h"
