// The set-up: feature-word composition, the cell contents for injected feature words, the
// row table and the run-once guard.
#include <gtest/gtest.h>

#include <cstring>

#include "colorconv/ColorConv.h"
#include "colorconv/wide_kernels.h"
#include "colorconv_registry.h"

using namespace kvtest;

namespace {

bool Same(ColorConvFn a, ColorConvFn b) { return std::memcmp(&a, &b, sizeof a) == 0; }
ColorConvFn Half(const ColorConvCell& c, bool blend) { return blend ? c.blend : c.plain; }

struct Table {
    ColorConvCell cells[kColorConvCellCount];
    explicit Table(DWORD word) {
        std::memcpy(cells, g_ColorConvPortable, sizeof cells);
        ApplyColorConvSetup(cells, word);
    }
};

// The detected word is the composition of what the identification helpers report.
TEST(ColorConvSetup, DetectsFromTheIdentificationLeaves) {
    const DWORD maxExt = static_cast<DWORD>(CpuIdEaxEdx(0x80000000u));
    EXPECT_EQ(DetectCpuFeatures(), ComposeCpuFeatures(CpuIdEdx(1), maxExt, CpuIdEdx(0x80000001u)));
    EXPECT_EQ(CpuIdEaxEdx(1) >> 32, CpuIdEdx(1));
}

TEST(ColorConvSetup, ComposesTheFeatureWord) {
    EXPECT_EQ(ComposeCpuFeatures(0xFFFFFFFFu, 0x80000000u, 0xFFFFFFFFu), 0x17808010u);
    EXPECT_EQ(ComposeCpuFeatures(0xFFFFFFFFu, 0x80000001u, 0xFFFFFFFFu), 0x17808010u | 0xC0400000u);
    EXPECT_EQ(ComposeCpuFeatures(0, 0x80000008u, 0x00400000u), 0x00400000u);
    EXPECT_EQ(ComposeCpuFeatures(0, 0, 0xFFFFFFFFu), 0u);
}

// Each half holds the latest variant its features allow (MMX, then SSE, then SSE2), or the
// portable function; halves of functions not yet in the library stay null.
TEST(ColorConvSetup, InjectedWordsGiveTheLatestVariantPerHalf) {
    for (const DWORD word : {0u, 0x10u, CPU_MMX, CPU_MMX | CPU_SSE, CPU_MMX | CPU_SSE | CPU_SSE2, CPU_SSE2}) {
        SCOPED_TRACE(word);
        const Table t(word);
        bool covered[kColorConvCellCount][2] = {};
        for (const Entry& e : Registry()) {
            if (e.cell < 0 || e.kind == Kind::PlanesOp) continue;
            ColorConvFn expected = e.fn[kPortable];
            if ((word & CPU_MMX) && e.fn[kMmx].packed) expected = e.fn[kMmx];
            if ((word & CPU_SSE) && e.fn[kSse].packed) expected = e.fn[kSse];
            if ((word & CPU_SSE2) && e.fn[kSse2].packed) expected = e.fn[kSse2];
            EXPECT_TRUE(Same(Half(t.cells[e.cell], e.blendHalf), expected)) << e.name << " cell " << e.cell;
            covered[e.cell][e.blendHalf] = true;
        }
        for (int c = 0; c < kColorConvCellCount; ++c)
            for (int h = 0; h < 2; ++h) {
                if (!covered[c][h]) {
                    EXPECT_EQ(Half(t.cells[c], h).packed, nullptr) << "cell " << c << " half " << h;
                }
            }
    }
}

TEST(ColorConvSetup, NamedCellsPerProcessor) {
    const Table none(0), mmx(CPU_MMX), sse(CPU_MMX | CPU_SSE), all(CPU_MMX | CPU_SSE | CPU_SSE2);
    EXPECT_EQ(none.cells[24].plain.toPlanar, &YUY2ToPlanar);
    EXPECT_EQ(mmx.cells[24].plain.toPlanar, &YUY2ToPlanar_MMX);
    EXPECT_EQ(mmx.cells[16].plain.fromPlanar, &PlanarToYV12);
    EXPECT_EQ(mmx.cells[1].plain.planeOp, &CopyPlane_MMX);
    EXPECT_EQ(mmx.cells[1].blend.planeOp, &BlendPlane_MMX);
    EXPECT_EQ(sse.cells[0].plain.memCopy, &MemCopy_SSE);
    EXPECT_EQ(sse.cells[1].plain.planeOp, &CopyPlane_MMX);
    EXPECT_EQ(sse.cells[1].blend.planeOp, &BlendPlane_SSE);
    EXPECT_EQ(all.cells[24].plain.toPlanar, &YUY2ToPlanar_SSE2);
    EXPECT_EQ(all.cells[24].blend.toPlanar, &YUY2ToPlanarBlend_SSE2);
    EXPECT_EQ(sse.cells[24].plain.toPlanar, &YUY2ToPlanar_MMX);
    EXPECT_EQ(sse.cells[24].blend.toPlanar, &YUY2ToPlanarBlend_SSE);
    EXPECT_EQ(mmx.cells[24].blend.toPlanar, &YUY2ToPlanarBlend_MMX);
    // No SSE2 variant: the NV12-to-RGB24 helpers and the luma key keep their MMX members, the
    // key's blend half its portable member.
    EXPECT_EQ(all.cells[2].plain.packed, &NV12ToRGB24_MMX);
    EXPECT_EQ(all.cells[3].plain.packed, &NV12FieldsToRGB24_MMX);
    EXPECT_EQ(all.cells[18].plain.fromPlanarKey, &PlanarToRGB32LumaKey_MMX);
    EXPECT_EQ(all.cells[18].blend.fromPlanarKey, &PlanarToRGB32LumaKeyBlend);
    // The NV12 blend: the MMX member, run by the integer-SSE cell too; the SSE2 cell's member
    // is the portable one.
    EXPECT_EQ(mmx.cells[15].blend.fromPlanar, &PlanarToNV12Blend_MMX);
    EXPECT_EQ(sse.cells[15].blend.fromPlanar, &PlanarToNV12Blend_SSE);
    EXPECT_EQ(all.cells[15].blend.fromPlanar, &PlanarToNV12Blend_SSE2);
    EXPECT_EQ(mmx.cells[17].blend.fromPlanar, &PlanarToYUY2FieldBottom);
    EXPECT_EQ(all.cells[19].blend.fromPlanar, &PlanarToYV12FieldTop_SSE2);
    EXPECT_EQ(all.cells[kRowRGB565].plain.toPlanar, &RGB565ToPlanar_SSE2);
    EXPECT_EQ(all.cells[16].plain.fromPlanar, &PlanarToYV12_SSE2);
    // Cells by their numbers (row base + destination column), not by the row constants.
    EXPECT_EQ(all.cells[9].plain.fromPlanar, &PlanarToVYUY_SSE2);
    EXPECT_EQ(all.cells[15].plain.fromPlanar, &PlanarToNV12_SSE2);
    EXPECT_EQ(all.cells[20].plain.fromPlanar, &PlanarToYUY2_SSE2);
    EXPECT_EQ(mmx.cells[43].plain.packed, &UYVYToYUY2_MMX);
    EXPECT_EQ(mmx.cells[50].plain.packed, &UYVYToRGB555_MMX);
    EXPECT_EQ(all.cells[51].plain.toPlanar, &VYUYToPlanar_SSE2);
    EXPECT_EQ(all.cells[59].plain.packed, &VYUYToRGB555_SSE2);
    EXPECT_EQ(mmx.cells[66].plain.packed, &RGB32ToRGB24_MMX);
    EXPECT_EQ(none.cells[77].plain.packed, &RGB24ToRGB555);
    EXPECT_EQ(all.cells[95].plain.packed, &RGB555ToRGB555_SSE2);
    for (const Table* t : {&none, &mmx, &sse, &all}) {
        EXPECT_EQ(t->cells[21].plain.toPlanar, &NV12ToPlanar);
        EXPECT_EQ(t->cells[21].blend.toPlanar, &NV12ToPlanar);
        EXPECT_EQ(t->cells[22].blend.toPlanar, &YV12ToPlanar);
        EXPECT_EQ(t->cells[23].plain.toPlanar, &I420ToPlanar);
        EXPECT_EQ(t->cells[kRowRGB32 + 1].blend.packed, nullptr);
    }
}

TEST(ColorConvSetup, RowTablePointsAtTheSourceRows) {
    const int cells[kColorConvRowCount] = {21, 23, 22, 24, 33, 42, 60, 69, 78, 87};
    for (int i = 0; i < kColorConvRowCount; ++i) EXPECT_EQ(g_ColorConvRows[i], &g_ColorConvFuncs[cells[i]]) << i;
}

TEST(ColorConvSetup, InitRunsOnceAndFillsTheLiveTable) {
    const DWORD word = InitColorConv();
    ASSERT_NE(word, 0u);
    EXPECT_TRUE(word & CPU_SSE2);  // every x86-64 processor
    EXPECT_EQ(g_dwConvCpuFlags, word);
    const Table expected(word);
    EXPECT_EQ(std::memcmp(expected.cells, g_ColorConvFuncs, sizeof expected.cells), 0);
    g_ColorConvFuncs[kRowYUY2].plain.toPlanar = &YUY2ToPlanar;  // a second call must not touch the table
    EXPECT_EQ(InitColorConv(), word);
    EXPECT_EQ(g_ColorConvFuncs[kRowYUY2].plain.toPlanar, &YUY2ToPlanar);
    g_ColorConvFuncs[kRowYUY2].plain.toPlanar = &YUY2ToPlanar_SSE2;
}

// The SSE2 cells with wider kernels run the widest this processor has, picked by the set-up;
// the cells keep their functions.
TEST(ColorConvSetup, WideKernelsPickedOnce) {
    InitColorConv();
    using namespace kvcc;
    const bool avx2 = __builtin_cpu_supports("avx2"), ssse3 = __builtin_cpu_supports("ssse3");
    const WideKernels& k = g_WideKernels;
    EXPECT_EQ(k.rgb32, avx2 ? &Rgb32ToPlanarAvx2 : ssse3 ? &Rgb32ToPlanarSsse3 : &Rgb32ToPlanarSse2);
    EXPECT_EQ(k.rgb24, avx2 ? &Rgb24ToPlanarAvx2 : ssse3 ? &Rgb24ToPlanarSsse3 : &Rgb24ToPlanarSse2);
    EXPECT_EQ(k.rgb555, avx2 ? &Rgb555ToPlanarAvx2 : &Rgb555ToPlanarSse2);
    EXPECT_EQ(k.uyvyBlend, avx2 ? &UyvyToPlanarBlendAvx2 : &UyvyToPlanarBlendSse2);
    EXPECT_EQ(k.blendPlane, avx2 ? &BlendPlaneAvx2 : &BlendPlaneSse2);
    EXPECT_EQ(k.planarToRgb24, avx2 ? &PlanarToRgb24Avx2 : &PlanarToRgb24Sse2);
    EXPECT_EQ(g_ColorConvRows[6][0].plain.toPlanar, &RGB32ToPlanar_SSE2);
    EXPECT_EQ(g_ColorConvFuncs[1].blend.planeOp, &BlendPlane_SSE2);
}

TEST(ColorConvSetup, YuvToRgbTables) {
    InitColorConv();
    EXPECT_EQ(g_YToRgbTab[16], 0);
    EXPECT_EQ(g_YToRgbTab[0], -16 * 9535);
    EXPECT_EQ(g_YToRgbTab[255], 239 * 9535);
    EXPECT_EQ(g_UToBTab[128], 0);
    EXPECT_EQ(g_UToBTab[0], -128 * 16531);
    EXPECT_EQ(g_UToBTab[255], 127 * 16531);
    EXPECT_EQ(g_UToGTab[255], 127 * 3203);
    EXPECT_EQ(g_VToGTab[0], -128 * 6660);
    EXPECT_EQ(g_VToRTab[0], -128 * 13074);
    EXPECT_EQ(g_VToRTab[255], 127 * 13074);
}

}  // namespace
