// The packed resampler's interior kernels, every set this processor runs, against the one-pixel
// row operations they stand in for. Rows, kept rows and outputs are exact-size buffers, so that
// the sanitizer build sees a read or write past any of them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "imaging/PackedRows.h"
#include "imaging/WideKernels.h"

#include "ImagingTestUtil.h"

namespace {

using imgtest::Noise;

// Column tables of count columns over a row of srcW pixels: column k reads S at floor(k *
// ratio) (past the last pair of the row, the last pair), each channel weighted apart.
struct Columns {
    std::vector<INT> offsets;
    std::vector<DWORD> weights;
    std::vector<uint16_t> lanes;
    std::vector<BYTE> masks;
    ImgPackedColumns cols;

    Columns(int sb, INT srcW, INT count, double ratio, unsigned seed)
        : offsets(count), weights(count), lanes(4 * (size_t)count), masks(8 * (size_t)count) {
        std::mt19937 rng(seed);
        for (INT k = 0; k < count; ++k) {
            const INT x = (INT)(k * ratio);
            offsets[k] = (x < srcW - 1 ? x : srcW - 2) * sb;
            weights[k] = (DWORD)rng();
        }
        weights[0] = 0;  // a weight of zero and one of all 255s
        if (count > 1) weights[1] = 0xFFFFFFFFu;
        cols = ImgPackedColumnsOf(sb, offsets.data(), weights.data(), count, srcW * sb, lanes.data(), masks.data());
    }
};

// Geometries: shrinking by less than 2 and enlarging (columns read in pairs from one 16-byte
// window), shrinking by 3 (a read per column), and tables whose last columns crowd the row's
// end (whose reads would pass it); counts odd and below one vector step.
struct Case {
    INT srcW, count;
    double ratio;
};
const Case kCases[] = {{61, 41, 1.5}, {23, 61, 0.37}, {97, 29, 3.0}, {19, 37, 0.5}, {9, 13, 0.7},
                       {40, 3, 1.2},  {5, 1, 1.0},    {300, 199, 1.5}, {50, 50, 1.0}};

template <int SB, int DB>
void CheckInterior(const ImgPackedInterior& kernels, const Case& c, const char* set) {
    const INT rowBytes = c.srcW * SB, n = c.count;
    const Columns t(SB, c.srcW, n, c.ratio, (unsigned)(c.srcW * 31 + n));
    const std::vector<BYTE> src = Noise(2 * (size_t)rowBytes, (unsigned)n);
    const BYTE *top = src.data(), *bottom = top + rowBytes;
    const DWORD wy = 0x10FF80C3u;
    const ImgPackedRowFn lerpX32 = &ImgPackedRowLerpX<SB, 4>;
    // The one-pixel results: the filtered rows as four-byte pixels, the filtered row alone and the
    // blend of the two, as the destination stores them.
    std::vector<BYTE> keptTop(4 * (size_t)n), keptBottom(4 * (size_t)n), single(DB * (size_t)n),
        blended(DB * (size_t)n);
    lerpX32(keptTop.data(), top, nullptr, t.offsets.data(), t.weights.data(), rowBytes, 0, n);
    lerpX32(keptBottom.data(), bottom, nullptr, t.offsets.data(), t.weights.data(), rowBytes, 0, n);
    ImgPackedRowLerpX<SB, DB>(single.data(), top, nullptr, t.offsets.data(), t.weights.data(), rowBytes, 0, n);
    ImgPackedRowBilinear<SB, DB>(blended.data(), top, nullptr, t.offsets.data(), t.weights.data(), rowBytes, wy, n);

    const ImgRowKind kinds[] = {ImgRowKind::Kept, ImgRowKind::Filter, ImgRowKind::Pass};
    // A kept row is read back when its kind is Kept and written when Filter; Pass leaves it.
    auto keptFor = [&](ImgRowKind kind, const std::vector<BYTE>& want) {
        return kind == ImgRowKind::Kept ? want : std::vector<BYTE>(want.size(), 0xEE);
    };
    auto checkKept = [&](ImgRowKind kind, const std::vector<BYTE>& got, const std::vector<BYTE>& want) {
        return kind == ImgRowKind::Pass ? got == std::vector<BYTE>(want.size(), 0xEE) : got == want;
    };
    for (ImgRowKind kind : kinds) {
        std::vector<BYTE> kept = keptFor(kind, keptTop), out(DB * (size_t)n, 0xEE);
        kernels.single[(int)kind](t.cols, top, kept.data(), out.data());
        EXPECT_EQ(out, single) << set << " single " << (int)kind;
        EXPECT_TRUE(checkKept(kind, kept, keptTop)) << set << " single kept " << (int)kind;
        for (ImgRowKind lower : kinds) {
            std::vector<BYTE> kt = keptFor(kind, keptTop), kb = keptFor(lower, keptBottom), o(DB * (size_t)n, 0xEE);
            kernels.blend[(int)kind][(int)lower](t.cols, top, kt.data(), bottom, kb.data(), wy, o.data());
            EXPECT_EQ(o, blended) << set << " blend " << (int)kind << "," << (int)lower;
            EXPECT_TRUE(checkKept(kind, kt, keptTop)) << set << " blend top kept";
            EXPECT_TRUE(checkKept(lower, kb, keptBottom)) << set << " blend bottom kept";
        }
    }
    // The blend of two rows of four-byte pixels, k-th with k-th.
    if (DB == 4) {
        const std::vector<BYTE> a = Noise(4 * (size_t)n, 5), b = Noise(4 * (size_t)n, 6);
        std::vector<BYTE> want(4 * (size_t)n), got(4 * (size_t)n, 0xEE);
        std::vector<BYTE> rows(a);
        rows.insert(rows.end(), b.begin(), b.end());
        ImgPackedRowLerpYAligned<4, 4>(want.data(), rows.data(), nullptr, nullptr, nullptr, 4 * n, wy, n);
        kernels.lerp(got.data(), a.data(), b.data(), wy, n);
        EXPECT_EQ(got, want) << set << " lerp";
    }
}

TEST(PackedKernels, EverySetGivesTheOnePixelBytes) {
    for (const imgtest::KernelSet& set : imgtest::KernelSets())
        for (const Case& c : kCases) {
            SCOPED_TRACE(testing::Message() << c.srcW << " -> " << c.count << " columns, ratio " << c.ratio);
            CheckInterior<4, 4>(set.set->packed[1][1], c, set.name);
            CheckInterior<4, 3>(set.set->packed[1][0], c, set.name);
            CheckInterior<3, 4>(set.set->packed[0][1], c, set.name);
            CheckInterior<3, 3>(set.set->packed[0][0], c, set.name);
        }
}

// Where reads of pairs and of windows may run: never a byte past the row.
TEST(PackedKernels, ColumnCountsStayInsideTheRow) {
    for (int sb : {3, 4})
        for (const Case& c : kCases) {
            const Columns t(sb, c.srcW, c.count, c.ratio, 1);
            const INT rowBytes = c.srcW * sb;
            for (INT k = 0; k < t.cols.vectorCount; ++k) EXPECT_LE(t.offsets[k] + 8, rowBytes);
            if (t.cols.vectorCount < c.count) {
                EXPECT_GT(t.offsets[t.cols.vectorCount] + 8, rowBytes);
            }
            EXPECT_EQ(t.cols.windowCount % 2, 0);
            for (INT k = 0; k < t.cols.windowCount; k += 2) {
                EXPECT_LE(t.offsets[k] + 16, rowBytes);
                EXPECT_LE(t.offsets[k + 1] + 2 * sb, t.offsets[k] + 16);
            }
        }
}

// Mode 0's word reads against the one-pixel nearest run, near the row's end and at one pixel.
TEST(PackedKernels, NearestWordsGiveTheOnePixelBytes) {
    auto check = [](auto sbTag, auto dbTag) {
        constexpr int SB = decltype(sbTag)::value, DB = decltype(dbTag)::value;
        for (const Case& c : kCases) {
            const Columns t(SB, c.srcW, c.count, c.ratio, 2);
            const INT rowBytes = c.srcW * SB, n = c.count;
            // The last pixel of the row too.
            std::vector<INT> off(t.offsets);
            off.back() = rowBytes - SB;
            INT words = 0;
            while (words < n && off[words] <= rowBytes - 4) ++words;
            const std::vector<BYTE> row = Noise((size_t)rowBytes, 3);
            std::vector<BYTE> want(DB * (size_t)n), got(DB * (size_t)n, 0xEE);
            ImgPackedRowNearest<SB, DB>(want.data(), row.data(), nullptr, off.data(), nullptr, rowBytes, 0, n);
            ImgPackedRowNearestWords<SB, DB>(got.data(), row.data(), off.data(), n, words);
            EXPECT_EQ(got, want) << SB << "->" << DB << " " << c.srcW << " -> " << n;
        }
    };
    check(std::integral_constant<int, 4>(), std::integral_constant<int, 4>());
    check(std::integral_constant<int, 4>(), std::integral_constant<int, 3>());
    check(std::integral_constant<int, 3>(), std::integral_constant<int, 4>());
    check(std::integral_constant<int, 3>(), std::integral_constant<int, 3>());
}

}  // namespace
