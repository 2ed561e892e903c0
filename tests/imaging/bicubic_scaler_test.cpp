/*
 * Checks the bicubic scaler from its weight tables up to whole planar pictures. Init fixes the
 * layout, the used size and the fixed-point steps, and ScalePlanar420 must then be called with the
 * same sizes. ModelPlane repeats the two filter passes in plain arithmetic from the scaler's own
 * tables and steps, so the plane test checks the filtering and bar placement, while separate tests
 * pin the tables and steps to known numbers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imaging/BicubicScaler.h"
#include "imaging/ImageBuf.h"

#include "ImagingTestUtil.h"

namespace {

using imgtest::Noise;

// Weights are fixed point with 16384 as 1.0, and the phase is the position between two pixels in
// 256ths. Phase 64 is a quarter of the way, and its row sums to exactly 16384.
TEST(BicubicKernel, TellingRowsAndSums) {
    const BicubicKernelTables* t = BicubicGetKernelTables();
    struct Row {
        int phase, w[4];
    };
    for (const Row r : {Row{0, {0, 16384, 0, 0}}, Row{64, {-1728, 14400, 4288, -576}},
                        Row{128, {-1536, 9728, 9728, -1536}}, Row{192, {-576, 4288, 14400, -1728}},
                        Row{255, {0, 48, 16383, -48}}})
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(t->a[r.phase][k], r.w[k]) << r.phase;
            // Each row of table a holds its four weights twice, while b holds them once.
            EXPECT_EQ(t->a[r.phase][k + 4], r.w[k]);
            EXPECT_EQ(t->b[r.phase][k], r.w[k]);
        }
    for (int i = 0; i < 256; ++i) {
        const int sum = t->b[i][0] + t->b[i][1] + t->b[i][2] + t->b[i][3];
        // Rounding may leave a row one unit off, as at phase 255, where 0 + 48 + 16383 - 48 =
        // 16383.
        EXPECT_GE(sum, 16383);
        EXPECT_LE(sum, 16385);
    }
}

TEST(BicubicScaler, InitChoosesLayoutAndSteps) {
    struct Case {
        INT sw, sh, dw, dh, layout, uw, uh;
        DWORD xs, ys;
    };
    // Layout 1 leaves bars above and below, 2 at the sides, and 0 none. The first case's steps
    // equal 722 * 2^20 / 720 and 480 * 2^20 / 476 rounded down, so the vertical one is based on
    // two rows fewer than the source has. Steps of 0 mean they are not checked.
    const Case cases[] = {{722, 482, 720, 576, 1, 720, 476, 1051488, 1057387},
                          {482, 578, 720, 576, 2, 480, 576, 0, 0},
                          {722, 362, 361, 180, 0, 361, 180, 0, 0}};
    for (const Case& c : cases) {
        CBicubicScaler s;
        ASSERT_EQ(s.Init(c.sw, c.sh, c.dw, c.dh), IMG_OK);
        EXPECT_EQ(s.Layout(), c.layout);
        EXPECT_EQ(s.UsedWidth(), c.uw);
        EXPECT_EQ(s.UsedHeight(), c.uh);
        if (c.xs) {
            EXPECT_EQ(s.XStep(), c.xs);
            EXPECT_EQ(s.YStep(), c.ys);
        }
    }
    // Sizes that would divide by zero or round the picture to nothing are refused; Uninit
    // twice and a scale without a geometry are harmless.
    CBicubicScaler s;
    for (const INT* bad : {(const INT[4]){8, 2, 8, 8}, (const INT[4]){0, 8, 8, 8}, (const INT[4]){8, 8, 0, 8},
                           (const INT[4]){100, 5, 10, 100}, (const INT[4]){3, 100, 100, 10}})
        EXPECT_EQ(s.Init(bad[0], bad[1], bad[2], bad[3]), IMG_BADARG) << bad[0] << "x" << bad[1];
    std::vector<BYTE> buf(64 * 3);
    // No Init has succeeded on this object yet, so there is no geometry to scale with.
    EXPECT_EQ(s.ScalePlanar420(buf.data(), buf.data(), 8, 8, 8, 8, 8, 8), IMG_BADARG);
    s.Uninit();
    s.Uninit();
    // Init works again after Uninit.
    ASSERT_EQ(s.Init(16, 18, 8, 8), IMG_OK);
    EXPECT_EQ(s.ScalePlanar420(buf.data(), buf.data(), 8, 8, 8, 16, 16, 17), IMG_BADARG);  // not the Init sizes
}

// The two passes from their formulas: intermediate row r is source row r filtered at
// k_j = floor(j * xs / 2^20) with phase (j * xs mod 2^20) >> 12; taps past a row's end or
// below the last row repeat the edge.
std::vector<BYTE> ModelPlane(const std::vector<BYTE>& src, int sw, int sh, int sp, int width, int rows, DWORD xs,
                             DWORD ys) {
    const BicubicKernelTables* t = BicubicGetKernelTables();
    // Adding 8192, half of 16384, rounds to nearest. Taps 0, 255, 255, 255 at phase 64 come to 282
    // and are cut to 255.
    auto clamp = [](long long s) {
        const long long v = (s + 8192) >> 14;
        return (BYTE)(v < 0 ? 0 : v > 255 ? 255 : v);
    };
    // The intermediate plane holds bytes, so the first pass is rounded and clamped before the
    // second. Swapping or merging the passes could change the results.
    std::vector<BYTE> mid((size_t)width * sh), out((size_t)width * rows);
    for (int r = 0; r < sh; ++r)
        for (int j = 0; j < width; ++j) {
            // With xs = 1051488, j = 100 gives 105148800, which splits into k = 100 and phase 71.
            const unsigned long long p = (unsigned long long)j * xs;
            const int k = (int)(p >> 20), ph = (int)((p & 0xFFFFF) >> 12);
            long long s = 0;
            for (int q = 0; q < 4; ++q) s += src[r * sp + std::min(k + q, sw - 1)] * t->a[ph][q];
            mid[r * width + j] = clamp(s);
        }
    unsigned a = 0;
    int k = 0;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < width; ++x) {
            long long s = 0;
            for (int q = 0; q < 4; ++q) s += mid[std::min(k + q, sh - 1) * width + x] * t->b[a >> 12][q];
            out[y * width + x] = clamp(s);
        }
        a += ys;
        // The whole-row advance stops early, so the last two output rows read the same four source
        // rows and differ only in phase.
        if (y < rows - 2) k += a >> 20;
        a &= 0xFFFFF;
    }
    return out;
}

TEST(BicubicScaler, PlanesMatchTheModelWithBars) {
    struct Case {
        INT sw, sh, dw, dh;
    };
    for (const Case c : {Case{64, 50, 40, 30}, Case{40, 34, 64, 40}, Case{30, 60, 48, 36}, Case{36, 22, 20, 26},
                         Case{50, 26, 24, 11}})
        for (bool flat : {false, true}) {
            const std::vector<BYTE> src = flat ? std::vector<BYTE>((size_t)c.sw * c.sh * 3 / 2, 77)
                                               : Noise((size_t)c.sw * c.sh * 3 / 2, c.sw);
            // The 0xEE filler shows up any byte left unwritten, as bars must be 0 in luma and 128
            // in chroma.
            std::vector<BYTE> dst((size_t)c.dw * c.dh * 3 / 2, 0xEE);
            CBicubicScaler s;
            ASSERT_EQ(s.Init(c.sw, c.sh, c.dw, c.dh), IMG_OK);
            ASSERT_EQ(s.ScalePlanar420(dst.data(), src.data(), c.dw, c.dw, c.dh, c.sw, c.sw, c.sh), IMG_OK);
            const INT uw = s.UsedWidth(), uh = s.UsedHeight();
            const size_t sl = (size_t)c.sw * c.sh, dl = (size_t)c.dw * c.dh;
            for (int p = 0; p < 3; ++p) {
                const int sh = p ? 1 : 0;
                const size_t so = p == 0 ? 0 : p == 1 ? sl : sl + sl / 4, dof = p == 0 ? 0 : p == 1 ? dl : dl + dl / 4;
                const std::vector<BYTE> plane(src.begin() + so, src.begin() + so + (sl >> (2 * sh)));
                // Chroma planes use the luma steps unchanged, because source and output sizes are
                // both halved.
                const std::vector<BYTE> want =
                    ModelPlane(plane, c.sw >> sh, c.sh >> sh, c.sw >> sh, uw >> sh, uh >> sh, s.XStep(), s.YStep());
                // The bar is worked out in luma rows and then halved for chroma: a 476-row picture
                // in 576 rows starts at row 50 in luma and 25 in chroma.
                const int top = s.Layout() == 1 ? ((c.dh - uh) / 2) >> sh : 0;
                const int left = s.Layout() == 2 ? ((c.dw - uw) / 2) >> sh : 0;
                const int pw = c.dw >> sh;
                for (int y = 0; y < (c.dh >> sh); ++y)
                    for (int x = 0; x < pw; ++x) {
                        const int py = y - top, px = x - left;
                        const bool pic = py >= 0 && py < (uh >> sh) && px >= 0 && px < (uw >> sh);
                        const BYTE got = dst[dof + y * pw + x];
                        if (pic) {
                            ASSERT_EQ(got, want[py * (uw >> sh) + px]) << c.sw << "->" << c.dw << " plane " << p;
                            if (flat) {
                                // A flat picture must stay exactly flat: a weight sum one unit off
                                // 16384 is absorbed by the rounding.
                                ASSERT_EQ(got, 77);
                            }
                        } else {
                            ASSERT_EQ(got, p ? 128 : 0) << "bar " << x << "," << y;
                        }
                    }
            }
        }
}

TEST(BicubicScaler, OvershootIsClamped) {
    // A hard edge rings past 0 and 255; every value stays a byte and the flat parts stay.
    const INT sw = 16, sh = 18;
    std::vector<BYTE> src((size_t)sw * sh * 3 / 2, 128);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) src[y * sw + x] = x < 8 ? 0 : 255;
    std::vector<BYTE> dst(32 * 32 * 3 / 2);
    CBicubicScaler s;
    ASSERT_EQ(s.Init(sw, sh, 32, 32), IMG_OK);
    ASSERT_EQ(s.ScalePlanar420(dst.data(), src.data(), 32, 32, 32, sw, sw, sh), IMG_OK);
    EXPECT_EQ(dst[32 * 10 + 0], 0);
    // A luma bar is 0, so 255 here also shows that the picture reaches the right edge.
    EXPECT_EQ(dst[32 * 10 + 31], 255);
}

}  // namespace
