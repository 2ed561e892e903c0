/*
 * Tests the 8-bit plane resampler against a slow model that states the sampling rules without
 * using the table builders. ModelAxis turns an axis into taps, ModelResample combines column and
 * row taps into an image, and Resampled runs the real function on a buffer prefilled with 0xCD.
 * The parameterized tests compare the two over a range of sizes; the others pin down tables, row
 * kernels, special modes and the cache with small inputs. Positions must be running sums of the
 * ratio on both sides, or the exact byte comparison would fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/Resample.h"

#include "ImagingTestUtil.h"

namespace {

using imgtest::FeatureWord;
using imgtest::Noise;

// The weights add up to 256 and w is at most 255, so b is not fully reached: Mix(0, 255, 255) =
// 65025 >> 8 = 254. The sum is not negative, so the shift is a plain floor.
int Mix(int a, int b, int w) { return (a * (256 - w) + b * w) >> 8; }

// One axis as the rules state it, position by position: where it lies, which source sample
// is taken and with what weight.
struct Tap {
    // Before and After take the edge sample with weight 0. For bilinear, Inside also promises that
    // sample index + 1 exists.
    enum Where { Before, Inside, After } where;
    int index;
    int weight;
};

std::vector<Tap> ModelAxis(int dstN, int srcN, double ratio, bool centred, bool nearest) {
    std::vector<Tap> taps;
    // Centring puts the first position in the middle of its footprint: 4 samples into 2 start at
    // 0.5 * 2 - 0.5 = 0.5. An axis that is not centred starts at 0.
    double pos = centred ? (0.5 * ratio + 0.0) - 0.5 : 0.0;
    for (int i = 0; i < dstN; ++i, pos += ratio) {
        if (pos < 0) {
            taps.push_back({Tap::Before, 0, 0});
        } else if (nearest ? pos > srcN - 1 : pos >= srcN - 1) {
            // Bilinear needs a sample above index, so a position of exactly srcN - 1 already
            // counts as After. Nearest can still take that sample as Inside.
            taps.push_back({Tap::After, srcN - 1, 0});
        } else if (nearest) {
            // The small addend lets a sum such as 15.999999999999998 count as sample 16. Nearest
            // does not round otherwise: 1.75 gives 1.
            taps.push_back({Tap::Inside, (int)std::trunc(pos + 1e-9), 0});
        } else {
            const int k = (int)std::trunc(pos);
            // The fraction is scaled to 0..255 and rounded: 0.25 gives 64.25, so 64, and 0.75
            // gives 191.75, so 191.
            taps.push_back({Tap::Inside, k, (int)std::trunc((pos - k) * 255.0 + 0.5)});
        }
    }
    return taps;
}

// The plane resampler's output for modes 0 and 1, written from the rules directly.
std::vector<BYTE> ModelResample(const std::vector<BYTE>& src, int sw, int sh, int dw, int dh, int mode) {
    // A side of 1 in either image turns the whole resize into nearest, which also switches the row
    // axis below to centred positions.
    if (sw == 1 || sh == 1 || dw == 1 || dh == 1) mode = 0;
    const double xr = (double)sw / dw, yr = (double)sh / dh;
    const bool nearest = mode == 0;
    const std::vector<Tap> cols = ModelAxis(dw, sw, xr, true, nearest);
    const std::vector<Tap> rows = ModelAxis(dh, sh, yr, nearest, nearest);
    std::vector<BYTE> out((size_t)dw * dh);
    for (int i = 0; i < dh; ++i) {
        const BYTE* u = &src[(size_t)rows[i].index * sw];
        // For the last source row l points past the plane. It is read for Inside rows alone, and
        // in bilinear mode their index is at most sh - 2.
        const BYTE* l = u + sw;
        const int wy = rows[i].weight;
        const bool midRow = rows[i].where == Tap::Inside;
        for (int j = 0; j < dw; ++j) {
            int v;
            if (nearest) {
                v = u[cols[j].index];
            } else if (dw == sw) {  // vertical only
                // Weight 255 takes the lower row whole, not 255/256 of it. For weights between 0
                // and 255 the last column is After and keeps the upper row's value, although at
                // 255 it does follow the lower row.
                if (!midRow || wy == 0)
                    v = u[cols[j].index];
                else if (wy == 255)
                    v = l[j];
                else
                    v = cols[j].where == Tap::Inside ? Mix(u[j], l[j], wy) : u[cols[j].index];
            } else if (!midRow || cols[j].where != Tap::Inside) {
                // Being outside on one axis is enough to stop blending on both, so an edge column
                // in an interior row takes the upper sample as it is.
                v = u[cols[j].index];
            } else {
                const int k = cols[j].index, wx = cols[j].weight;
                // Filtering goes across first and then down. Each Mix drops its fraction, so
                // swapping the order could change the result.
                v = Mix(Mix(u[k], u[k + 1], wx), Mix(l[k], l[k + 1], wx), wy);
            }
            out[(size_t)i * dw + j] = (BYTE)v;
        }
    }
    return out;
}

std::vector<BYTE> Resampled(const std::vector<BYTE>& src, int sw, int sh, int dw, int dh, int mode,
                      ImgResampleCache* cache = nullptr) {
    std::vector<BYTE> out((size_t)dw * dh, 0xCD);
    ImgResample(out.data(), dw, 1, src.data(), sw, 1, mode, 0.0, (double)sw / dw, 0.0, (double)sh / dh, sw, sh, dw, dh,
                cache);
    return out;
}

struct SizePair {
    int sw, sh, dw, dh;
};

class ResampleModel : public ::testing::TestWithParam<SizePair> {};

TEST_P(ResampleModel, MatchesTheRulesForNearestAndBilinear) {
    const SizePair s = GetParam();
    const std::vector<BYTE> src = Noise((size_t)s.sw * s.sh, 7u * s.sw + s.dh);
    for (int mode : {0, 1}) {
        EXPECT_EQ(Resampled(src, s.sw, s.sh, s.dw, s.dh, mode), ModelResample(src, s.sw, s.sh, s.dw, s.dh, mode))
            << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh << " mode " << mode;
    }
}

TEST_P(ResampleModel, CachedTablesGiveTheSameBytes) {
    const SizePair s = GetParam();
    ImgResampleCache cache;
    // The pixels change from frame to frame while the geometry stays, so the cache may keep tables
    // but nothing that depends on the image.
    for (unsigned frame = 0; frame < 3; ++frame) {
        const std::vector<BYTE> src = Noise((size_t)s.sw * s.sh, frame);
        EXPECT_EQ(Resampled(src, s.sw, s.sh, s.dw, s.dh, 1, &cache), Resampled(src, s.sw, s.sh, s.dw, s.dh, 1));
    }
    // The bound leaves room for sizes that build no cached table.
    EXPECT_LE(cache.BuildCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResampleModel,
                         ::testing::Values(SizePair{4, 4, 2, 2}, SizePair{2, 2, 4, 4}, SizePair{64, 48, 40, 30},
                                           SizePair{40, 30, 64, 48}, SizePair{37, 23, 53, 17},
                                           SizePair{53, 17, 37, 23}, SizePair{33, 33, 33, 33},
                                           SizePair{33, 40, 33, 27}, SizePair{33, 27, 33, 40},
                                           SizePair{1, 9, 7, 5}, SizePair{9, 1, 5, 7}, SizePair{6, 6, 1, 1},
                                           SizePair{96, 54, 64, 36}, SizePair{72, 58, 192, 108},
                                           SizePair{3, 3, 2, 2}, SizePair{2, 3, 5, 3}, SizePair{19, 19, 18, 20}));

TEST(ResampleTables, WorkedExamples) {
    DWORD idx[4];
    BYTE w[4];
    INT first, last;
    // The positions are 0.5 and 2.5, and a fraction of 0.5 gives 0.5 * 255 + 0.5 = 128.
    ImgBuildXTable(idx, w, 2, 4, &first, &last, 1, 0.0, 2.0);
    EXPECT_EQ(idx[0], 0u);
    EXPECT_EQ(idx[1], 2u);
    EXPECT_EQ(w[0], 128);
    EXPECT_EQ(w[1], 128);

    // -0.25, 0.25, 0.75, 1.25 over two columns
    ImgBuildXTable(idx, w, 4, 2, &first, &last, 1, 0.0, 0.5);
    // -0.25 lies before the source and 1.25 past its last column, 1, so just entries 1 and 2 are
    // blended.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
    EXPECT_EQ((std::vector<BYTE>(w, w + 4)), (std::vector<BYTE>{0, 64, 191, 0}));
    EXPECT_EQ((std::vector<DWORD>(idx, idx + 4)), (std::vector<DWORD>{0, 0, 0, 1}));

    ptrdiff_t off[4];
    DWORD yw[4];
    // Rows start at 0, not at -0.25, so they lie at 0, 0.5, 1 and 1.5 and the last two are
    // trailing. Offsets are row numbers times the pitch of 10, and each weight is repeated in four
    // bytes.
    ImgBuildYTable(off, yw, 4, 2, 10, &first, &last, 1, 0.0, 0.5);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 2);
    EXPECT_EQ(yw[0], 0u);
    EXPECT_EQ(yw[1], 128u * 0x01010101u);
    EXPECT_EQ((std::vector<ptrdiff_t>(off, off + 4)), (std::vector<ptrdiff_t>{0, 0, 10, 10}));

    // nearest: 0.25 and 1.75 -> 0 and 1
    ImgBuildXTable(idx, w, 2, 3, &first, &last, 0, 0.0, 1.5);
    EXPECT_EQ(idx[0], 0u);
    EXPECT_EQ(idx[1], 1u);
}

TEST(ResampleTables, PositionsAreSumsOfTheRatioNotProducts) {
    // Ratio 1.6 (64 -> 40, 48 -> 30): ten additions give 15.999999999999998, not 16, so row
    // 10 sits on source row 15 with weight 255; column 3 lies at 5.0999999999999996, weight
    // 25, where 3.5 * 1.6 - 0.5 would give weight 26.
    std::vector<ptrdiff_t> off(30);
    std::vector<DWORD> yw(30);
    INT first, last;
    ImgBuildYTable(off.data(), yw.data(), 30, 48, 1, &first, &last, 1, 0.0, 48.0 / 30.0);
    EXPECT_EQ(off[10], 15);
    // Weight 255 on row 15 is not the same as row 16 itself: where the value steps from 0 to 255,
    // the blend gives 254.
    EXPECT_EQ(yw[10], 255u * 0x01010101u);
    std::vector<DWORD> idx(40);
    std::vector<BYTE> xw(40);
    ImgBuildXTable(idx.data(), xw.data(), 40, 64, &first, &last, 1, 0.0, 64.0 / 40.0);
    EXPECT_EQ(idx[3], 5u);
    // 0.0999999999999996 * 255 + 0.5 stays just below 26 and truncates to 25.
    EXPECT_EQ(xw[3], 25);
}

TEST(ResampleTables, RowsAreNotCentredSoHalvingKeepsEveryOtherRow) {
    // 2:1 vertically: every row weight 0, output row i is the horizontally filtered row 2i.
    const int sw = 16, sh = 12, dw = 8, dh = 6;
    const std::vector<BYTE> src = Noise(sw * sh, 3);
    const std::vector<BYTE> out = Resampled(src, sw, sh, dw, dh, 1);
    for (int i = 0; i < dh; ++i)
        for (int j = 0; j < dw; ++j) {
            const BYTE* row = &src[(size_t)2 * i * sw];
            // Columns are centred and lie at 2j + 0.5, hence weight 128. Centred rows would have
            // mixed in row 2i + 1 as well.
            EXPECT_EQ(out[i * dw + j], Mix(row[2 * j], row[2 * j + 1], 128));
        }
}

TEST(ResampleTables, NonFinitePositionsAreClampedNotConverted) {
    DWORD idx[3];
    BYTE w[3];
    INT first, last;
    // Converting NaN or infinity to an integer is undefined in C++, so positions must be
    // classified before the cast. NaN fails each ordered comparison, yet the three entries have to
    // end up as leading, with index 0.
    ImgBuildXTable(idx, w, 3, 5, &first, &last, 1, NAN, 1.0);
    EXPECT_EQ(first, 3);
    for (DWORD i : idx) EXPECT_EQ(i, 0u);
    ptrdiff_t off[3];
    DWORD yw[3];
    ImgBuildYTable(off, yw, 3, 5, 7, &first, &last, 0, 0.0, INFINITY);
    // The last of five source rows starts at 4 * 7 = 28, the highest offset allowed.
    for (ptrdiff_t o : off) EXPECT_LE(o, 4 * 7);
}

TEST(ResampleModes, FixUpsAndSizeRules) {
    // A size of 1 forces nearest; a size of 0 draws nothing.
    const std::vector<BYTE> src = Noise(5 * 5, 9);
    EXPECT_EQ(Resampled(src, 5, 5, 1, 3, 1), ModelResample(src, 5, 5, 1, 3, 0));
    std::vector<BYTE> untouched(4, 0xCD);
    // Called directly because Resampled would size its buffer to zero bytes for this height and
    // leave nothing to compare.
    ImgResample(untouched.data(), 2, 1, src.data(), 5, 1, 1, 0.0, 2.5, 0.0, 0.0, 5, 5, 2, 0);
    EXPECT_EQ(untouched, std::vector<BYTE>(4, 0xCD));
    // Modes 3, 4 and 6 are bilinear for 8-bit planes.
    for (int mode : {2, 3, 4, 6}) EXPECT_EQ(Resampled(src, 5, 5, 3, 4, mode), ModelResample(src, 5, 5, 3, 4, 1)) << mode;
    // Pixel sizes without a resampler (2 bytes) draw nothing; 3 -> 3 goes to the packed one.
    std::vector<BYTE> rgb(4 * 3, 0xCD);
    // One source pixel is spread over a row of four, first with a pixel size of 2 and then with 3,
    // so the same buffer shows both the untouched and the filled result.
    ImgResample(rgb.data(), 12, 2, src.data(), 5, 2, 1, 0.0, 1.0, 0.0, 1.0, 1, 1, 4, 1);
    EXPECT_EQ(rgb, std::vector<BYTE>(12, 0xCD));
    ImgResample(rgb.data(), 12, 3, src.data(), 5, 3, 1, 0.0, 1.0, 0.0, 1.0, 1, 1, 4, 1);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(memcmp(&rgb[3 * k], src.data(), 3), 0);
}

TEST(ResampleModes, RowPairModeStaysInsideOddHeights) {
    // Exact-size buffers: the sanitizer build catches any tap outside the plane.
    for (int sh : {2, 3, 4, 7, 10})
        for (int dh : {2, 3, 5, 8, 11}) {
            const int sw = 9, dw = 6;
            const std::vector<BYTE> src = Noise((size_t)sw * sh, sh * 31 + dh);
            std::vector<BYTE> out((size_t)dw * dh, 0xCD);
            ImgResample8(out.data(), dw, dh, dw, 1, src.data(), sw, sh, sw, 5, 0.0, (double)sw / dw, 0.0,
                         (double)sh / dh);
        }
    {
        // Equal heights: pairs 0 to 2 are interpolated with weight 0 (each row its own source
        // row, filtered across), the last pair is clamped and only sampled.
        const int sw = 9, dw = 6, h = 8;
        const std::vector<BYTE> src = Noise((size_t)sw * h, 77);
        std::vector<BYTE> out((size_t)dw * h);
        ImgResample8(out.data(), dw, h, dw, 1, src.data(), sw, h, sw, 5, 0.0, (double)sw / dw, 0.0, 1.0);
        const std::vector<BYTE> bilinear = ModelResample(src, sw, h, dw, h, 1);
        const std::vector<BYTE> nearestCols = ModelResample(src, sw, h, dw, h, 0);
        for (int r = 0; r < h; ++r)
            for (int j = 0; j < dw; ++j) {
                // Rows 6 and 7 are the last pair. The nearest model can supply them because at
                // equal heights its centred rows start at 0.5 - 0.5 = 0, so each output row still
                // uses its own source row.
                const std::vector<BYTE>& want = r < 6 ? bilinear : nearestCols;
                EXPECT_EQ(out[r * dw + j], want[r * dw + j]) << r << "," << j;
            }
    }
    // 4 rows into 4: pair 0 from rows 0 and 1 with weight 0, pair 1 clamped to rows 2 and 3.
    ptrdiff_t off[4];
    DWORD w[4];
    INT first, last;
    ImgBuildYTable(off, w, 4, 4, 10, &first, &last, 5, 0.0, 1.0);
    EXPECT_EQ((std::vector<ptrdiff_t>(off, off + 4)), (std::vector<ptrdiff_t>{0, 10, 20, 30}));
    EXPECT_EQ(w[0], 0u);
    EXPECT_EQ(last, 2);
    // an odd destination height gets an entry for its last row too
    ptrdiff_t off5[5];
    DWORD w5[5];
    for (ptrdiff_t& o : off5) o = -12345;
    ImgBuildYTable(off5, w5, 5, 4, 10, &first, &last, 5, 0.0, 0.8);
    // The fill value is not a multiple of the pitch, 10, so it cannot be mistaken for a row
    // offset.
    EXPECT_NE(off5[4], -12345);
    EXPECT_LE(last, 4);
}

TEST(RowKernels, SimdRowsEqualPortableRows) {
    const std::vector<BYTE> src = Noise(2 * 80, 11);
    std::mt19937 rng(5);
    for (int n = 0; n <= 40; ++n) {
        std::vector<DWORD> idx(n);
        std::vector<BYTE> w(n);
        for (int j = 0; j < n; ++j) {
            // Indexes stop at 78 because the bilinear row also reads index + 1, and 79 is the last
            // column of an 80-byte row.
            idx[j] = rng() % 79;
            w[j] = (BYTE)rng();
        }
        for (int wy : {0, 1, 100, 128, 255}) {
            // The spare byte after n shows a write past the run by one version. Running each count
            // from 0 to 40 covers short rows as well as leftovers after wider steps.
            std::vector<BYTE> a(n + 1, 0xCD), b(n + 1, 0xCD);
            ImgRowBilinear8(a.data(), src.data(), idx.data(), w.data(), 80, wy, n);
            ImgRowBilinear8_C(b.data(), src.data(), idx.data(), w.data(), 80, wy, n);
            EXPECT_EQ(a, b) << "bilinear n " << n << " wy " << wy;
            ImgRowLerp8(a.data(), src.data(), 80, wy, n);
            ImgRowLerp8_C(b.data(), src.data(), 80, wy, n);
            EXPECT_EQ(a, b) << "lerp n " << n << " wy " << wy;
        }
    }
}

TEST(RowKernels, BlendIdentityAndWeight255) {
    for (int a = 0; a < 256; a += 5)
        for (int b = 0; b < 256; b += 3)
            for (int w = 0; w < 256; ++w) {
                // Falling values show why this is a floor: from 255 to 0 with weight 1, -255 / 256
                // floors to -1 and gives 254, where truncation would leave 255.
                const int exact = a + (int)std::floor((b - a) * w / 256.0);
                ASSERT_EQ(ImgBlend8(a, b, w), exact);
            }
    EXPECT_EQ(ImgBlend8(0, 255, 255), 254);
    const BYTE row[4] = {0, 255, 0, 255};
    BYTE out[1];
    // With a pitch of 1 the lower row is simply the next byte. The kernel blends at weight 255
    // too, so the exact copy of the lower row that ModelResample expects at equal widths does not
    // come from here.
    ImgRowLerp8(out, row, 1, 255, 1);
    EXPECT_EQ(out[0], 254);
}

TEST(RowKernels, GatherAndAreaAverage) {
    const BYTE row[6] = {10, 20, 30, 40, 50, 60};
    const DWORD idx[5] = {5, 0, 3, 3, 1};
    BYTE out[5];
    ImgRowGather8(out, row, idx, 5);
    EXPECT_EQ((std::vector<BYTE>(out, out + 5)), (std::vector<BYTE>{60, 10, 40, 40, 20}));

    const BYTE plane[2 * 4] = {1, 2, 3, 4, 5, 6, 7, 9};
    // Each box is two rows high. The first sums to 14 and gives 14 / 4 = 3, the second to 23 and
    // gives 5, with the fraction dropped. A count of 0 must leave its output byte alone, which
    // also avoids dividing by zero.
    const DWORD offs[3] = {0, 2, 1};
    const INT counts[3] = {2, 2, 0};
    BYTE avg[3] = {0xCD, 0xCD, 0xCD};
    ImgRowAreaAverage8(avg, plane, offs, counts, 3, 4, 2);
    EXPECT_EQ(avg[0], (1 + 2 + 5 + 6) / 4);
    EXPECT_EQ(avg[1], (3 + 4 + 7 + 9) / 4);
    EXPECT_EQ(avg[2], 0xCD);
}

TEST(ResampleCacheTest, KeepsOnePlanPerGeometry) {
    ImgResampleCache cache;
    const std::vector<BYTE> src = Noise(64 * 48, 1);
    // The two geometries alternate, so a cache that kept just the latest plan would build eight
    // times here, not twice.
    for (int frame = 0; frame < 4; ++frame) {
        Resampled(src, 64, 48, 40, 30, 1, &cache);
        Resampled(src, 32, 24, 20, 15, 1, &cache);
    }
    EXPECT_EQ(cache.BuildCount(), 2u);
    // more geometries than slots: still correct
    for (int d = 10; d < 20; ++d) EXPECT_EQ(Resampled(src, 64, 48, d, d, 1, &cache), Resampled(src, 64, 48, d, d, 1));
}

}  // namespace
