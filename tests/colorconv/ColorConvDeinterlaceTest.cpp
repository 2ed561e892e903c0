// Which source rows each output row of the deinterlacing conversions is made from: the [1 2 1]
// blend and the field interpolation, to packed YUV, to single buffers and to RGB, with worked
// values, and the rows they keep inside the planes at heights the blends were not meant for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "colorconv/ColorConv.h"

namespace {

int Avg(int a, int b) { return (a + b + 1) >> 1; }
int Blend3(int above, int centre, int below) { return Avg(Avg(above, below), centre); }
// Blue by the 13-bit tables.
int TableB(int y, int u) { return std::clamp(((y - 16) * 9535 + (u - 128) * 16531) >> 13, 0, 255); }

// Three planes whose every row holds one value: luma row r is y[r], chroma row j is u[j] (U)
// and 128 + j (V), width w.
struct FlatPlanes {
    LONG w;
    std::vector<BYTE> Y, U, V;
    FlatPlanes(LONG width, const std::vector<int>& y, const std::vector<int>& u) : w(width) {
        for (int v : y) Y.insert(Y.end(), size_t(w), BYTE(v));
        for (size_t j = 0; j < u.size(); ++j) {
            U.insert(U.end(), size_t(w / 2), BYTE(u[j]));
            V.insert(V.end(), size_t(w / 2), BYTE(128 + j));
        }
    }
    LONG Rows() const { return LONG(Y.size() / size_t(w)); }
    // Runs fn into rows of rowBytes bytes (plus 4 guard bytes) for the given height.
    std::vector<BYTE> Into(ColorConvFromPlanarFn fn, int bytesPerPixel, LONG height, BYTE fill = 0xEE) const {
        const LONG stride = w * bytesPerPixel + 4;
        std::vector<BYTE> out(size_t(stride) * Rows(), fill);
        fn(out.data(), stride, Y.data(), U.data(), V.data(), w, w / 2, w, height);
        return out;
    }
};

// Byte i of the first pixel pair of every packed output row.
std::vector<int> Column(const std::vector<BYTE>& out, LONG stride, int i) {
    std::vector<int> c;
    for (size_t r = 0; r * stride < out.size(); ++r) c.push_back(out[r * stride + i]);
    return c;
}

// A YUY2 frame whose row r is Y = y[r], U = u[r], V = 128 in every pair, width w.
std::vector<BYTE> FlatYuy2(LONG w, const std::vector<int>& y, const std::vector<int>& u) {
    std::vector<BYTE> f;
    for (size_t r = 0; r < y.size(); ++r)
        for (LONG k = 0; k < w / 2; ++k) f.insert(f.end(), {BYTE(y[r]), BYTE(u[r]), BYTE(y[r]), 128});
    return f;
}

TEST(ColorConvDeinterlace, PackedSourceBlendKeepsEdgeRowsAndBlendsTheRest) {
    // A combed frame: every middle row becomes the mean of the two fields.
    const std::vector<int> comb = {10, 200, 10, 200, 10, 200};
    const auto src = FlatYuy2(4, comb, comb);
    std::vector<BYTE> out(8 * comb.size());
    YUY2ToUYVYBlend(out.data(), 8, src.data(), 8, 4, LONG(comb.size()));
    EXPECT_EQ(Column(out, 8, 1), (std::vector<int>{10, 105, 105, 105, 105, 200}));
    EXPECT_EQ(Column(out, 8, 0), Column(out, 8, 1));  // chroma bytes blend like luma bytes
    // The order of the two means: outer 0 and 1 around 0 give 1; 255 and 255 around 0 give 128.
    const struct {
        std::vector<int> rows;
        int middle;
    } cases[] = {{{0, 0, 1}, 1}, {{255, 0, 255}, 128}, {{7, 7, 7}, 7}};
    for (const auto& c : cases) {
        const auto s = FlatYuy2(2, c.rows, c.rows);
        BYTE o[12];
        YUY2ToYVYUBlend(o, 4, s.data(), 4, 2, 3);
        EXPECT_EQ(o[4], c.middle);
    }
    // Bottom-up: the blend of the frame read from its last row.
    YUY2ToUYVYBlend(out.data(), 8, src.data(), 8, 4, -LONG(comb.size()));
    EXPECT_EQ(Column(out, 8, 1), (std::vector<int>{200, 105, 105, 105, 105, 10}));
    // Two rows (and one) are first and last rows: converted as they are.
    YUY2ToRGB32Blend(out.data(), 8, FlatYuy2(2, {235, 16}, {128, 128}).data(), 4, 2, 2);
    EXPECT_EQ(out[0], 254);
    EXPECT_EQ(out[8], 0);
}

TEST(ColorConvDeinterlace, PackedSourceBlendToPlanes) {
    const std::vector<int> y = {10, 20, 31, 40, 50, 60}, u = {100, 110, 120, 130, 140, 150};
    const auto src = FlatYuy2(2, y, u);
    // Height 4: rows 0 and 3 as they are; chroma row j the mean of the pair's (blended) rows.
    BYTE Y[12] = {}, U[3] = {}, V[3] = {};
    for (const LONG height : {4, 5}) {  // a fifth row is not read: row 3 stays the last row
        std::fill_n(Y, 12, 0xEE);
        YUY2ToPlanarBlend(Y, U, V, 2, 1, src.data(), 4, 2, height);
        const int b1 = Blend3(10, 20, 31), b2 = Blend3(20, 31, 40);
        EXPECT_EQ((std::vector<int>{Y[0], Y[2], Y[4], Y[6], Y[8]}), (std::vector<int>{10, b1, b2, 40, 0xEE}));
        EXPECT_EQ(U[0], Avg(100, Blend3(100, 110, 120)));
        EXPECT_EQ(U[1], Avg(Blend3(110, 120, 130), 130));
    }
    // One row pair converts its two rows as they are (no row past the frame is read).
    YUY2ToPlanarBlend(Y, U, V, 2, 1, src.data(), 4, 2, 3);
    EXPECT_EQ(Y[0], 10);
    EXPECT_EQ(Y[2], 20);
    EXPECT_EQ(U[0], Avg(100, 110));
}

TEST(ColorConvDeinterlace, PlanarBlendToPackedRows) {
    const std::vector<int> y = {10, 20, 31, 40, 50, 60, 70, 80, 90}, c = {100, 110, 130, 160};
    const FlatPlanes p(4, y, c);
    const LONG stride = 4 * 2 + 4;
    // Height 8: luma blended between the first and last rows, chroma averaged at the edges.
    auto out = p.Into(PlanarToYUY2Blend, 2, 8);
    std::vector<int> luma = {10};
    for (int r = 1; r < 7; ++r) luma.push_back(Blend3(y[r - 1], y[r], y[r + 1]));
    luma.push_back(80);
    luma.push_back(0xEE);  // height 8 of a 9-row frame: row 8 untouched
    EXPECT_EQ(Column(out, stride, 0), luma);
    const int c0 = Avg(100, 110), c1 = Blend3(100, 110, 130), c2 = Blend3(110, 130, 160), c3 = Avg(130, 160);
    EXPECT_EQ(Column(out, stride, 1), (std::vector<int>{c0, c0, c1, c1, c2, c2, c3, c3, 0xEE}));
    // Height 4: both pairs take the mean of chroma rows 0 and 1; bottom-up rows land reversed.
    out = p.Into(PlanarToUYVYBlend, 2, -4);
    EXPECT_EQ(Column(out, stride, 1), (std::vector<int>{40, Blend3(20, 31, 40), Blend3(10, 20, 31), 10, 0xEE, 0xEE,
                                                        0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(Column(out, stride, 0)[0], c0);
    EXPECT_EQ(Column(out, stride, 0)[3], c0);
    // One row pair: its two rows and its one chroma row as they are.
    out = p.Into(PlanarToYVYUBlend, 2, 3);
    EXPECT_EQ(Column(out, stride, 0)[1], 20);
    EXPECT_EQ(Column(out, stride, 3)[1], 100);
}

TEST(ColorConvDeinterlace, FieldInterpolationRows) {
    const std::vector<int> y = {10, 11, 30, 31, 50, 51, 70, 71, 90, 91}, c = {100, 110, 120, 130, 140};
    const FlatPlanes p(4, y, c);
    const LONG stride = 4 * 2 + 4;
    const struct {
        ColorConvFromPlanarFn fn;
        LONG height;
        std::vector<int> luma, chroma;  // byte 0 and byte 1 of each row
    } cases[] = {
        {PlanarToYUY2FieldTop, 8, {10, 20, 30, 40, 50, 60, 70, 70, 0xEE, 0xEE}, {100, 100, 100, 100, 120, 120, 130, 130, 0xEE, 0xEE}},
        {PlanarToYUY2FieldBottom, 8, {11, 21, 31, 41, 51, 61, 71, 71, 0xEE, 0xEE}, {100, 100, 100, 100, 120, 120, 130, 130, 0xEE, 0xEE}},
        {PlanarToYUY2FieldTop, 10, {10, 20, 30, 40, 50, 60, 70, 80, 90, 90}, {100, 100, 100, 100, 120, 120, 120, 120, 130, 130}},
        {PlanarToYUY2FieldTop, 9, {10, 20, 30, 40, 50, 60, 70, 70, 90, 0xEE}, {100, 100, 100, 100, 120, 120, 120, 120, 130, 0xEE}},
        // Odd heights whose last rows would take chroma row 3 of a 3-row chroma plane, and the
        // bottom field of an odd height, which has no source row for its last row: both
        // repeat the last row that exists.
        {PlanarToYUY2FieldTop, 7, {10, 20, 30, 40, 50, 50, 70, 0xEE, 0xEE, 0xEE}, {100, 100, 100, 100, 120, 120, 120, 0xEE, 0xEE, 0xEE}},
        {PlanarToYUY2FieldBottom, 9, {11, 21, 31, 41, 51, 61, 71, 71, 71, 0xEE}, {100, 100, 100, 100, 120, 120, 120, 120, 130, 0xEE}},
    };
    for (const auto& c : cases) {
        const auto out = p.Into(c.fn, 2, c.height);
        EXPECT_EQ(Column(out, stride, 0), c.luma) << c.height;
        EXPECT_EQ(Column(out, stride, 1), c.chroma) << c.height;
    }
}

// The YV12 field members interpolate every plane within itself from its first row; the bottom
// field keeps the odd luma rows, and its last row, which has no odd row below it, repeats the
// one above, whichever way up the frame is read and whatever the parity of the height.
TEST(ColorConvDeinterlace, Yv12FieldPlanes) {
    const std::vector<int> y = {10, 11, 30, 31, 50, 51, 70, 71, 90}, c = {100, 110, 120, 130};
    const FlatPlanes p(4, y, c);
    const LONG stride = 4;
    const struct {
        ColorConvFromPlanarFn fn;
        LONG height;
        std::vector<int> luma, v;
    } cases[] = {
        {PlanarToYV12FieldTop, 8, {10, 20, 30, 40, 50, 60, 70, 70}, {128, 129, 130, 130}},
        {PlanarToYV12FieldBottom, 8, {11, 21, 31, 41, 51, 61, 71, 71}, {128, 129, 130, 130}},
        {PlanarToYV12FieldBottom, 9, {11, 21, 31, 41, 51, 61, 71, 71, 71}, {128, 129, 130, 130}},
        {PlanarToYV12FieldBottom, -8, {70, 60, 50, 40, 30, 20, 10, 10}, {131, 130, 129, 129}},
        {PlanarToYV12FieldBottom, -9, {71, 61, 51, 41, 31, 21, 11, 11, 11}, {131, 130, 129, 129}},
    };
    for (const auto& c : cases) {
        const LONG n = std::abs(c.height);
        std::vector<BYTE> out(size_t(stride) * n * 3 / 2, 0xEE);
        c.fn(out.data(), stride, p.Y.data(), p.U.data(), p.V.data(), 4, 2, 4, c.height);
        std::vector<int> luma, v;
        for (LONG r = 0; r < n; ++r) luma.push_back(out[size_t(r) * stride]);
        for (LONG j = 0; j < n / 2; ++j) v.push_back(out[size_t(stride) * n + size_t(j) * 2]);  // V plane first
        EXPECT_EQ(luma, c.luma) << c.height;
        EXPECT_EQ(v, c.v) << c.height;
    }
}

TEST(ColorConvDeinterlace, BufferBlendGeometry) {
    // Height 8, stride 32: V at 256 and U at 320 (YV12), the reverse for I420; 16 bytes apart.
    std::vector<BYTE> Y(size_t(32) * 8, 1), U(16 * 4), V(16 * 4);
    for (size_t i = 0; i < U.size(); ++i) U[i] = BYTE(100 + i / 16), V[i] = BYTE(200 + i / 16);
    std::vector<BYTE> out(32 * 12, 0);
    PlanarToYV12Blend(out.data(), 32, Y.data(), U.data(), V.data(), 32, 16, 32, 8);
    EXPECT_EQ(out[256], 200);
    EXPECT_EQ(out[256 + 16], Blend3(200, 201, 202));
    EXPECT_EQ(out[320], 100);
    PlanarToI420Blend(out.data(), 32, Y.data(), U.data(), V.data(), 32, 16, 32, 8);
    EXPECT_EQ(out[256], 100);
    EXPECT_EQ(out[320 + 48], 203);  // the last chroma row as it is
    // NV12 with height 10 and stride 64: the chroma plane 16 rows in, U then V per pair, its
    // first and last rows as they are and the middle ones blended.
    const FlatPlanes p(8, std::vector<int>(10, 50), {100, 110, 130, 160, 200});
    std::vector<BYTE> nv(size_t(64) * 21, 0xEE);
    PlanarToNV12Blend(nv.data(), 64, p.Y.data(), p.U.data(), p.V.data(), 8, 4, 8, 10);
    EXPECT_EQ(nv[1024], 100);
    EXPECT_EQ(nv[1025], 128);
    EXPECT_EQ(nv[1024 + 64], Blend3(100, 110, 130));
    EXPECT_EQ(nv[1024 + 64 * 4 + 6], 200);
    EXPECT_EQ(nv[1024 - 1], 0xEE);  // the padding rows are not written
    EXPECT_EQ(nv[1024 + 8], 0xEE);  // nor the bytes after a row's pairs
    // A negative height flips both planes, the chroma plane staying where the height puts it.
    PlanarToNV12Blend(nv.data(), 64, p.Y.data(), p.U.data(), p.V.data(), 8, 4, 8, -10);
    EXPECT_EQ(nv[1024], 200);
    EXPECT_EQ(nv[1024 + 64 * 4], 100);
}

// The blend to RGB keeps the edge pairs' own chroma rows; the alpha of the luma-alpha output is
// the blended luma.
TEST(ColorConvDeinterlace, PlanarBlendToRgbRows) {
    InitColorConv();
    const std::vector<int> y = {10, 20, 31, 40, 50, 60, 70, 80, 90}, c = {150, 160, 180, 210};
    const FlatPlanes p(4, y, c);
    const LONG stride = 4 * 4 + 4;
    const auto out = p.Into(PlanarToRGB32LumaAlphaBlend, 4, 8);
    std::vector<int> luma = {10};
    for (int r = 1; r < 7; ++r) luma.push_back(Blend3(y[r - 1], y[r], y[r + 1]));
    luma.push_back(80);
    luma.push_back(0xEE);
    EXPECT_EQ(Column(out, stride, 3), luma);
    EXPECT_EQ(luma[1], 21);  // 10, 20, 31: avg(10, 31) = 21, then avg(21, 20) = 21
    const int chroma[4] = {150, Blend3(150, 160, 180), Blend3(160, 180, 210), 210};
    for (int r = 0; r < 8; ++r) EXPECT_EQ(out[size_t(r) * stride], TableB(luma[size_t(r)], chroma[r / 2])) << r;
    // Height 4: only the edge pairs, each with its own chroma row.
    const auto four = p.Into(PlanarToRGB32Blend, 4, -4);
    EXPECT_EQ(four[3 * stride], TableB(10, 150));
    EXPECT_EQ(four[0], TableB(40, 160));
    EXPECT_EQ(four[3], 0);
}

TEST(ColorConvDeinterlace, LumaKey) {
    InitColorConv();
    // Width 8: one vector step of the MMX member.
    const FlatPlanes p(8, {0, 100, 101, 255}, {128, 128});
    const LONG stride = 8 * 4 + 4;
    const struct {
        DWORD threshold;
        std::vector<int> alpha;
    } cases[] = {{100, {0, 0, 255, 255}}, {0, {0, 255, 255, 255}}, {255, {0, 0, 0, 0}}, {256, {255, 255, 255, 255}},
                 {0xFFFFFFFFu, {255, 255, 255, 255}}};
    auto alphaOf = [&](ColorConvFromPlanarKeyFn fn, DWORD threshold) {
        std::vector<BYTE> out(size_t(stride) * 4);
        fn(out.data(), stride, p.Y.data(), p.U.data(), p.V.data(), 8, 4, 8, 4, threshold);
        return Column(out, stride, 3);
    };
    for (const auto& c : cases) {
        EXPECT_EQ(alphaOf(PlanarToRGB32LumaKey, c.threshold), c.alpha) << c.threshold;
        EXPECT_EQ(alphaOf(PlanarToRGB32LumaKey_MMX, c.threshold), c.alpha) << c.threshold;
    }
    // The blend keys its blended luma: rows 1 and 2 blend to 76 and 140.
    EXPECT_EQ(alphaOf(PlanarToRGB32LumaKeyBlend, 100), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(alphaOf(PlanarToRGB32LumaKeyBlend, 139), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(alphaOf(PlanarToRGB32LumaKeyBlend, 140), (std::vector<int>{0, 0, 0, 255}));
    EXPECT_EQ(alphaOf(PlanarToRGB32LumaKeyBlend, 256), (std::vector<int>{255, 255, 255, 255}));
}

}  // namespace
