// Worked values, independent of the portable functions: colour arithmetic, orientation,
// buffer geometry, and the columns the SSE2 RGB kernels used to leave stale.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "colorconv/ColorConv.h"

namespace {

struct Yuv {
    int y, u, v;
};

// One 2x2 block of a single colour through an RGB-to-planar conversion.
template <size_t N>
Yuv BlockOf(ColorConvToPlanarFn fn, const BYTE (&pixel)[N]) {
    BYTE src[2 * 2 * N];
    for (size_t i = 0; i < 4; ++i)
        for (size_t k = 0; k < N; ++k) src[i * N + k] = pixel[k];
    BYTE y[4] = {}, u = 0, v = 0;
    fn(y, &u, &v, 2, 1, src, static_cast<LONG>(2 * N), 2, 2);
    EXPECT_TRUE(y[0] == y[1] && y[1] == y[2] && y[2] == y[3]);
    return {y[0], u, v};
}

TEST(ColorConvAnchor, RgbToYuvValues) {
    const struct {
        BYTE bgr[3];
        Yuv yuv;
    } cases[] = {{{255, 255, 255}, {235, 128, 128}}, {{0, 0, 0}, {16, 128, 128}}, {{0, 0, 255}, {81, 90, 239}},
                 {{0, 255, 0}, {144, 54, 34}},       {{255, 0, 0}, {40, 239, 110}}};
    for (const auto& c : cases) {
        for (ColorConvToPlanarFn fn : {&RGB24ToPlanar, &RGB24ToPlanar_MMX}) {
            const Yuv got = BlockOf(fn, c.bgr);
            EXPECT_EQ(got.y, c.yuv.y);
            EXPECT_EQ(got.u, c.yuv.u);
            EXPECT_EQ(got.v, c.yuv.v);
        }
        // A pixel pair in 4:2:2 gives the same values as the 2x2 block.
        const BYTE pair[6] = {c.bgr[0], c.bgr[1], c.bgr[2], c.bgr[0], c.bgr[1], c.bgr[2]};
        BYTE uyvy[4];
        RGB24ToUYVY(uyvy, 4, pair, 6, 2, 1);
        EXPECT_EQ(std::vector<BYTE>(uyvy, uyvy + 4),
                  (std::vector<BYTE>{BYTE(c.yuv.u), BYTE(c.yuv.y), BYTE(c.yuv.v), BYTE(c.yuv.y)}));
    }
    EXPECT_EQ(BlockOf(&RGB24ToPlanar, {128, 128, 128}).y, 126);
    EXPECT_EQ(BlockOf(&RGB555ToPlanar, {0xFF, 0x7F}).y, 229);
    EXPECT_EQ(BlockOf(&RGB565ToPlanar, {0xFF, 0xFF}).y, 231);
    const BYTE red[8] = {0, 0, 255, 0, 0, 0, 255, 0};
    BYTE yuy2[4];
    RGB32ToYUY2(yuy2, 4, red, 8, 2, 1);
    EXPECT_EQ(yuy2[0], 81);
    EXPECT_EQ(yuy2[1], 90);
    EXPECT_EQ(yuy2[3], 239);
}

TEST(ColorConvAnchor, RgbWordConversions) {
    BYTE w555[2] = {0xFF, 0x7F}, w565[2] = {0xFF, 0xFF}, out[2];
    RGB555ToRGB565(out, 2, w555, 2, 1, 1);
    EXPECT_EQ(out[0] | out[1] << 8, 0xFFDF);
    RGB565ToRGB555(out, 2, w565, 2, 1, 1);
    EXPECT_EQ(out[0] | out[1] << 8, 0x7FFF);
    const BYTE bgr[3] = {1, 2, 3};
    BYTE bgrx[4] = {9, 9, 9, 9};
    RGB24ToRGB32(bgrx, 4, bgr, 3, 1, 1);
    EXPECT_EQ(bgrx[3], 0);
}

int Avg3(int above, int centre, int below) { return (((above + below + 1) >> 1) + centre + 1) >> 1; }
// Blue by the 13-bit tables and by the 16-bit vector arithmetic.
int TableBlue(int y, int u) { return std::clamp(((y - 16) * 9535 + (u - 128) * 16531) >> 13, 0, 255); }
int SimdBlue(int y, int u) { return std::clamp(((y - 16) * 74 + (u - 128) * 129) >> 6, 0, 255); }

std::vector<BYTE> Pattern(size_t n, unsigned seed) {
    std::vector<BYTE> v(n);
    for (auto& x : v) x = BYTE((seed = seed * 1103515245u + 12345u) >> 16);
    return v;
}

// A bottom-up frame passed with a negative height gives the planes of the top-down frame,
// and the SSE2 kernels convert every column (widths that are not multiples of 4 included).
TEST(ColorConvAnchor, RgbKernelsConvertEveryColumnBothWaysUp) {
    for (const LONG w : {5, 6, 7, 21, 38}) {
        for (const int bpp : {3, 4}) {
            const LONG h = 6, stride = w * bpp;
            const auto top = Pattern(size_t(stride) * h, unsigned(w * bpp));
            std::vector<BYTE> bottom(top.size());
            for (LONG r = 0; r < h; ++r)
                std::copy_n(top.begin() + r * stride, stride, bottom.begin() + (h - 1 - r) * stride);
            const ColorConvToPlanarFn portable = bpp == 3 ? &RGB24ToPlanar : &RGB32ToPlanar;
            const ColorConvToPlanarFn sse2 = bpp == 3 ? &RGB24ToPlanar_SSE2 : &RGB32ToPlanar_SSE2;
            std::vector<BYTE> y0(size_t(w) * h, 7), u0(size_t(w / 2) * (h / 2), 7), v0 = u0;
            portable(y0.data(), u0.data(), v0.data(), w, w / 2, top.data(), stride, w, h);
            for (const ColorConvToPlanarFn fn : {portable, sse2}) {
                std::vector<BYTE> y(y0.size(), 7), u(u0.size(), 7), v(v0.size(), 7);
                fn(y.data(), u.data(), v.data(), w, w / 2, bottom.data(), stride, w, -h);
                EXPECT_EQ(y, y0) << w;
                EXPECT_EQ(u, u0) << w;
                EXPECT_EQ(v, v0) << w;
            }
        }
    }
}

TEST(ColorConvAnchor, PackedToPlanarValues) {
    // Two YUY2 rows of one pair, U 10 and 13.
    const BYTE yuy2[8] = {50, 10, 60, 100, 70, 13, 80, 100};
    for (ColorConvToPlanarFn fn : {&YUY2ToPlanar, &YUY2ToPlanar_MMX, &YUY2ToPlanar_SSE2}) {
        BYTE y[4], u, v;
        fn(y, &u, &v, 2, 1, yuy2, 4, 2, 2);
        EXPECT_EQ(u, 12);
        EXPECT_EQ(v, 100);
        EXPECT_EQ(y[0], 50);
        EXPECT_EQ(y[3], 80);
        fn(y, &u, &v, 2, 1, yuy2, 4, 2, -2);  // first plane row from the last source row
        EXPECT_EQ(y[0], 70);
    }
    const BYTE vyuy[8] = {200, 50, 100, 60, 200, 50, 100, 60};
    BYTE y[4], u, v;
    VYUYToPlanar(y, &u, &v, 2, 1, vyuy, 4, 2, 2);
    EXPECT_EQ(u, 100);
    EXPECT_EQ(v, 200);
    const BYTE yvyu[8] = {50, 200, 60, 100, 50, 200, 60, 100};
    for (ColorConvToPlanarFn fn : {&YVYUToPlanar, &YVYUToPlanar_MMX, &YVYUToPlanar_SSE2}) {
        fn(y, &u, &v, 2, 1, yvyu, 4, 2, 2);
        EXPECT_EQ(u, 100);
        EXPECT_EQ(v, 200);
    }
}

// The chroma of a row pair is the rounded mean of its two rows, in the vector steps (32
// pixels reach them in every variant) and in the pair steps alike.
TEST(ColorConvAnchor, PackedChromaMeanRoundsUp) {
    const struct {
        BYTE upper, lower, mean;
    } cases[] = {{10, 13, 12}, {200, 201, 201}, {0, 255, 128}, {254, 255, 255}};
    for (const LONG w : {2, 34}) {
        for (const auto& c : cases) {
            std::vector<BYTE> src(size_t(4 * w));
            for (LONG k = 0; k < w / 2; ++k) {
                BYTE* a = &src[4 * k];
                BYTE* b = &src[2 * w + 4 * k];
                a[0] = a[2] = b[0] = b[2] = 77;
                a[1] = c.upper, b[1] = c.lower;  // U
                a[3] = c.lower, b[3] = c.upper;  // V
            }
            for (ColorConvToPlanarFn fn : {&YUY2ToPlanar, &YUY2ToPlanar_MMX, &YUY2ToPlanar_SSE2}) {
                std::vector<BYTE> y(size_t(2 * w)), u(size_t(w / 2)), v(u.size());
                fn(y.data(), u.data(), v.data(), w, w / 2, src.data(), 2 * w, w, 2);
                EXPECT_EQ(u, std::vector<BYTE>(u.size(), c.mean)) << w;
                EXPECT_EQ(v, std::vector<BYTE>(v.size(), c.mean)) << w;
            }
        }
    }
}

// B, G, R of pixel 0 of a 16-pixel YUY2 row of one colour: the SSE2 value comes from a
// vector step, the portable one from the tables.
// With width 2 the one pixel pair is a pair step of every variant.
std::array<int, 3> RgbOf(ColorConvPackedFn fn, BYTE y, BYTE u, BYTE v, LONG width = 16) {
    BYTE src[32], dst[64];
    for (int k = 0; k < 8; ++k) src[4 * k] = y, src[4 * k + 1] = u, src[4 * k + 2] = y, src[4 * k + 3] = v;
    fn(dst, 64, src, 32, width, 1);
    EXPECT_EQ(dst[3], 0);
    return {dst[0], dst[1], dst[2]};
}

int Rgb565WordOf(ColorConvPackedFn fn, BYTE y, BYTE u, BYTE v, LONG width) {
    BYTE src[32], dst[32];
    for (int k = 0; k < 8; ++k) src[4 * k] = y, src[4 * k + 1] = u, src[4 * k + 2] = y, src[4 * k + 3] = v;
    fn(dst, 32, src, 32, width, 1);
    return dst[0] | dst[1] << 8;
}

TEST(ColorConvAnchor, PackedToRgbValues) {
    InitColorConv();
    using A = std::array<int, 3>;
    EXPECT_EQ(RgbOf(&YUY2ToRGB32, 235, 128, 128), (A{254, 254, 254}));
    EXPECT_EQ(RgbOf(&YUY2ToRGB32_SSE2, 235, 128, 128), (A{253, 253, 253}));
    EXPECT_EQ(RgbOf(&YUY2ToRGB32_MMX, 235, 128, 128), (A{253, 253, 253}));
    EXPECT_EQ(RgbOf(&YUY2ToRGB32, 16, 128, 128), (A{0, 0, 0}));
    EXPECT_EQ(RgbOf(&YUY2ToRGB32_SSE2, 16, 128, 128), (A{0, 0, 0}));
    EXPECT_EQ(RgbOf(&YUY2ToRGB32, 126, 128, 128), (A{128, 128, 128}));
    EXPECT_EQ(RgbOf(&YUY2ToRGB32_SSE2, 126, 128, 128), (A{127, 127, 127}));
    EXPECT_EQ(RgbOf(&YUY2ToRGB32_SSE2, 255, 128, 128), (A{255, 255, 255}));
    EXPECT_EQ(RgbOf(&YUY2ToRGB32, 81, 90, 239), (A{0, 0, 252}));
    EXPECT_EQ(RgbOf(&YUY2ToRGB32_SSE2, 81, 90, 239), (A{0, 0, 252}));
    EXPECT_EQ(RgbOf(&YUY2ToRGB32, 144, 54, 34)[1], 254);
    EXPECT_EQ(RgbOf(&YUY2ToRGB32_SSE2, 144, 54, 34)[1], 253);
    // Above 235 the table result passes 255 and is clamped.
    EXPECT_EQ(RgbOf(&YUY2ToRGB32, 236, 128, 128), (A{255, 255, 255}));
    EXPECT_EQ(RgbOf(&YUY2ToRGB32, 255, 128, 128), (A{255, 255, 255}));
    // The MMX 8-pixel steps against its pair steps (the tables).
    EXPECT_EQ(RgbOf(&YUY2ToRGB32_MMX, 235, 128, 128, 2), (A{254, 254, 254}));
    EXPECT_EQ(RgbOf(&YUY2ToRGB32_MMX, 128, 128, 128), (A{129, 129, 129}));
    EXPECT_EQ(RgbOf(&YUY2ToRGB32_MMX, 128, 128, 128, 2), (A{130, 130, 130}));
    EXPECT_EQ(RgbOf(&YUY2ToRGB32_MMX, 16, 128, 128), (A{0, 0, 0}));
    EXPECT_EQ(RgbOf(&YUY2ToRGB32_MMX, 16, 128, 128, 2), (A{0, 0, 0}));
    EXPECT_EQ(RgbOf(&YUY2ToRGB32_MMX, 81, 90, 240), (A{0, 0, 253}));
    EXPECT_EQ(RgbOf(&YUY2ToRGB32_MMX, 81, 90, 240, 2), (A{0, 0, 254}));
    EXPECT_EQ(Rgb565WordOf(&YUY2ToRGB565_MMX, 81, 90, 240, 16), 0xF800);
    EXPECT_EQ(Rgb565WordOf(&YUY2ToRGB565_MMX, 81, 90, 240, 2), 0xF800);
}

// The 16-bit arithmetic of the vector steps stays within -2..+1 of the tables for every
// luma and chroma value.
TEST(ColorConvAnchor, SimdArithmeticWithinTwoBelowOneAbove) {
    InitColorConv();
    BYTE src[32 * 256], a[64 * 256], b[64 * 256];
    for (int u = 0; u < 256; u += 5) {
        for (int y = 0; y < 256; ++y)
            for (int k = 0; k < 8; ++k) {
                BYTE* p = src + 32 * y + 4 * k;
                p[0] = p[2] = BYTE(y), p[1] = BYTE(u), p[3] = BYTE(255 - u);
            }
        YUY2ToRGB32(a, 64, src, 32, 16, 256);
        YUY2ToRGB32_SSE2(b, 64, src, 32, 16, 256);
        for (size_t i = 0; i < sizeof a; ++i) {
            ASSERT_GE(b[i] - a[i], -2) << i;
            ASSERT_LE(b[i] - a[i], 1) << i;
        }
    }
}

TEST(ColorConvAnchor, PlaneHelperValues) {
    const BYTE rows[3 * 4] = {10, 10, 10, 10, 20, 20, 20, 20, 31, 31, 31, 31};
    BYTE out[12];
    BlendPlane(out, 4, rows, 4, 4, 3);
    EXPECT_EQ(out[4], 21);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[8], 31);
    CopyPlane(out, 4, rows, 4, 4, -3);
    EXPECT_EQ(out[0], 31);
    EXPECT_EQ(out[8], 10);
    // The MMX blend halves each byte in its 8-byte blocks: three rows of 255 give 254 there.
    BYTE white[30], blended[30];
    std::fill_n(white, 30, 255);
    BlendPlane_MMX(blended, 10, white, 10, 10, 3);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(blended[10 + x], 254);
    EXPECT_EQ(blended[18], 255);
    EXPECT_EQ(blended[19], 255);
    // Two rows have no middle row: both are copied.
    BlendPlane(out, 4, rows + 4, 4, 4, 2);
    EXPECT_EQ(std::vector<BYTE>(out, out + 8), std::vector<BYTE>(rows + 4, rows + 12));
    // Field interpolation keeps the even rows: a, avg(a, c), c, c and a, avg(a, c), c, avg(c, e), e.
    const BYTE five[5] = {10, 99, 21, 99, 40};
    BYTE f[5];
    InterpolateFieldPlane(f, 1, five, 1, 1, 4);
    EXPECT_EQ(std::vector<BYTE>(f, f + 4), (std::vector<BYTE>{10, 16, 21, 21}));
    InterpolateFieldPlane_SSE2(f, 1, five, 1, 1, 5);
    EXPECT_EQ(std::vector<BYTE>(f, f + 5), (std::vector<BYTE>{10, 16, 21, 31, 40}));
}

// The MMX blend's 8-byte blocks halve each byte before adding (above, centre, below); its
// tail bytes are the exact rounded blend.
TEST(ColorConvAnchor, MmxBlendBlocksAgainstTail) {
    const struct {
        BYTE above, centre, below, block, tail;
    } cases[] = {{255, 255, 255, 254, 255}, {1, 1, 1, 0, 1}, {0, 100, 200, 100, 100}, {1, 1, 0, 0, 1}};
    for (const auto& c : cases) {
        BYTE src[3 * 10], dst[3 * 10];
        std::fill_n(src, 10, c.above);
        std::fill_n(src + 10, 10, c.centre);
        std::fill_n(src + 20, 10, c.below);
        BlendPlane_MMX(dst, 10, src, 10, 10, 3);
        for (int x = 0; x < 8; ++x) EXPECT_EQ(dst[10 + x], c.block) << int(c.above) << " " << x;
        EXPECT_EQ(dst[18], c.tail);
        EXPECT_EQ(dst[19], c.tail);
        EXPECT_EQ(dst[0], c.above);
        EXPECT_EQ(dst[29], c.below);
        // Bottom-up, the last source row is read first and becomes the row above.
        BlendPlane_MMX(dst, 10, src, 10, 10, -3);
        EXPECT_EQ(dst[0], c.below);
        EXPECT_EQ(dst[20], c.above);
    }
}

TEST(ColorConvAnchor, MemCopyOfNothingWritesNothing) {
    BYTE src[1] = {1}, dst[1] = {9};
    for (MemCopyFn fn : {&MemCopy, &MemCopy_MMX, &MemCopy_SSE, &MemCopy_SSE2}) {
        fn(dst, src, 0);
        EXPECT_EQ(dst[0], 9);
    }
}

// A single-buffer frame passed with a negative height is the vertically flipped picture in
// all three planes, whichever side the buffer is on.
TEST(ColorConvAnchor, SingleBufferNegativeHeightFlipsEveryPlane) {
    constexpr LONG w = 6, h = 6, S = 8, cw = w / 2, ch = h / 2;
    std::vector<BYTE> buf(size_t(S) * h * 3 / 2);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = BYTE(i);
    const ptrdiff_t P = ptrdiff_t(S) * h;
    auto yAt = [&](LONG r, LONG x) { return buf[size_t(r * S + x)]; };
    // Chroma plane c (0 the first in the buffer, 1 the second) of a YV12/I420 buffer.
    auto cAt = [&](int c, LONG r, LONG x) { return buf[size_t(P + c * P / 4 + r * (S / 2) + x)]; };
    for (const bool yv12 : {true, false}) {
        std::vector<BYTE> y(size_t(w) * h), u(size_t(cw) * ch), v(u.size());
        (yv12 ? YV12ToPlanar : I420ToPlanar)(y.data(), u.data(), v.data(), w, cw, buf.data(), S, w, -h);
        const std::vector<BYTE>& first = yv12 ? v : u;
        const std::vector<BYTE>& second = yv12 ? u : v;
        for (LONG r = 0; r < h; ++r)
            for (LONG x = 0; x < w; ++x) EXPECT_EQ(y[size_t(r * w + x)], yAt(h - 1 - r, x));
        for (LONG r = 0; r < ch; ++r)
            for (LONG x = 0; x < cw; ++x) {
                EXPECT_EQ(first[size_t(r * cw + x)], cAt(0, ch - 1 - r, x)) << yv12;
                EXPECT_EQ(second[size_t(r * cw + x)], cAt(1, ch - 1 - r, x)) << yv12;
            }
    }
    {
        std::vector<BYTE> y(size_t(w) * h), u(size_t(cw) * ch), v(u.size());
        NV12ToPlanar(y.data(), u.data(), v.data(), w, cw, buf.data(), S, w, -h);
        for (LONG r = 0; r < h; ++r)
            for (LONG x = 0; x < w; ++x) EXPECT_EQ(y[size_t(r * w + x)], yAt(h - 1 - r, x));
        for (LONG r = 0; r < ch; ++r)
            for (LONG k = 0; k < cw; ++k) {
                EXPECT_EQ(u[size_t(r * cw + k)], buf[size_t(P + (ch - 1 - r) * S + 2 * k)]);
                EXPECT_EQ(v[size_t(r * cw + k)], buf[size_t(P + (ch - 1 - r) * S + 2 * k + 1)]);
            }
    }
    // Three planes into a buffer: each plane's rows in reverse order.
    std::vector<BYTE> py(size_t(w) * h), pu(size_t(cw) * ch), pv(pu.size());
    for (size_t i = 0; i < py.size(); ++i) py[i] = BYTE(i);
    for (size_t i = 0; i < pu.size(); ++i) pu[i] = BYTE(100 + i), pv[i] = BYTE(200 + i);
    for (ColorConvFromPlanarFn fn : {&PlanarToI420, &PlanarToI420_SSE2}) {
        std::vector<BYTE> out(buf.size(), 0);
        fn(out.data(), S, py.data(), pu.data(), pv.data(), w, cw, w, -h);
        for (LONG r = 0; r < h; ++r)
            for (LONG x = 0; x < w; ++x) EXPECT_EQ(out[size_t(r * S + x)], py[size_t((h - 1 - r) * w + x)]);
        for (LONG r = 0; r < ch; ++r)
            for (LONG x = 0; x < cw; ++x) {
                EXPECT_EQ(out[size_t(P + r * (S / 2) + x)], pu[size_t((ch - 1 - r) * cw + x)]);
                EXPECT_EQ(out[size_t(P + P / 4 + r * (S / 2) + x)], pv[size_t((ch - 1 - r) * cw + x)]);
            }
    }
}

// Packed and RGB sources are read bottom-up for a negative height; the destination is
// written top-down.
TEST(ColorConvAnchor, PackedSourceNegativeHeightReadsBottomUp) {
    InitColorConv();
    const BYTE yuy2[16] = {10, 20, 30, 40, 11, 21, 31, 41, 16, 128, 16, 128, 235, 128, 235, 128};
    BYTE out[16];
    for (ColorConvPackedFn fn : {&YUY2ToUYVY, &YUY2ToUYVY_MMX, &YUY2ToUYVY_SSE2}) {
        fn(out, 8, yuy2, 8, 4, -2);
        EXPECT_EQ(std::vector<BYTE>(out, out + 16),
                  (std::vector<BYTE>{128, 16, 128, 16, 128, 235, 128, 235, 20, 10, 40, 30, 21, 11, 41, 31}));
    }
    BYTE rgb[2 * 4 * 4];
    YUY2ToRGB32(rgb, 16, yuy2, 8, 4, -2);
    EXPECT_EQ(rgb[0], 0);    // row 0 from source row 1: Y 16
    EXPECT_EQ(rgb[8], 254);  // Y 235
    // Reordering to UYVY and back gives the frame again.
    const auto frame = Pattern(20 * 2 * 3, 5);
    std::vector<BYTE> uyvy(frame.size()), back(frame.size());
    YUY2ToUYVY_MMX(uyvy.data(), 40, frame.data(), 40, 20, 3);
    UYVYToYUY2_MMX(back.data(), 40, uyvy.data(), 40, 20, 3);
    EXPECT_EQ(back, frame);
}

TEST(ColorConvAnchor, SingleBufferGeometry) {
    // 8 x 4 YV12 with stride 12: V at 48 (rows 6 apart), U at 60.
    std::vector<BYTE> buf(48 + 12 + 12);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = BYTE(i);
    BYTE y[32], u[8], v[8];
    YV12ToPlanar(y, u, v, 8, 4, buf.data(), 12, 8, 4);
    EXPECT_EQ(v[0], 48);
    EXPECT_EQ(v[4], 54);
    EXPECT_EQ(u[0], 60);
    I420ToPlanar(y, u, v, 8, 4, buf.data(), 12, 8, 4);
    EXPECT_EQ(u[0], 48);
    EXPECT_EQ(v[0], 60);
    // NV12 output of 1920 x 1080: the chroma plane starts 1088 rows in.
    const LONG w = 1920, h = 1080;
    std::vector<BYTE> py(size_t(w) * h, 1), pu(size_t(w / 2) * (h / 2), 2), pv(pu.size(), 3);
    std::vector<BYTE> nv12(size_t(w) * (1088 + h / 2), 0);
    PlanarToNV12(nv12.data(), w, py.data(), pu.data(), pv.data(), w, w / 2, w, h);
    EXPECT_EQ(nv12[size_t(w) * h - 1], 1);
    EXPECT_EQ(nv12[size_t(w) * h], 0);
    EXPECT_EQ(nv12[size_t(w) * 1088], 2);
    EXPECT_EQ(nv12[size_t(w) * 1088 + 1], 3);
}

TEST(ColorConvAnchor, PlanarToPackedLayoutAndRows) {
    const BYTE y[8] = {1, 2, 3, 4, 5, 6, 7, 8}, u[2] = {20, 21}, v[2] = {30, 31};
    BYTE out[16];
    PlanarToYUY2(out, 8, y, u, v, 4, 2, 4, 2);
    EXPECT_EQ(std::vector<BYTE>(out, out + 8), (std::vector<BYTE>{1, 20, 2, 30, 3, 21, 4, 31}));
    EXPECT_EQ(out[9], 20);
    PlanarToUYVY_SSE2(out, 8, y, u, v, 4, 2, 4, -2);
    EXPECT_EQ(std::vector<BYTE>(out, out + 4), (std::vector<BYTE>{20, 5, 30, 6}));
    // Height 5: rows 0-3 written, row 4 untouched.
    std::vector<BYTE> y5(4 * 5, 9), c5(2 * 2, 9), tall(8 * 5, 0xEE);
    PlanarToYVYU(tall.data(), 8, y5.data(), c5.data(), c5.data(), 4, 2, 4, 5);
    EXPECT_EQ(tall[31], 9);
    EXPECT_EQ(tall[32], 0xEE);
    std::fill(tall.begin(), tall.end(), 0xEE);
    PlanarToYVYU_SSE2(tall.data(), 8, y5.data(), c5.data(), c5.data(), 4, 2, 4, -5);
    EXPECT_EQ(tall[0], 0xEE);
    EXPECT_EQ(tall[8], 9);
}

// NV12 to 24-bit B,G,R by the tables: the colour of a 2x2 block, the chroma plane behind the
// luma plane, and a bottom-up destination.
TEST(ColorConvAnchor, Nv12ToRgb24Values) {
    InitColorConv();
    const struct {
        BYTE y, u, v;
        std::array<int, 3> bgr;
    } cases[] = {{16, 128, 128, {0, 0, 0}}, {235, 128, 128, {254, 254, 254}}, {81, 90, 239, {0, 0, 252}}};
    for (const auto& c : cases) {
        // Two rows of two pixels: luma row 0 is c.y, luma row 1 black; chroma row 0 behind them.
        const BYTE nv12[6] = {c.y, c.y, 16, 16, c.u, c.v};
        BYTE out[12];
        NV12ToRGB24(out, 6, nv12, 2, 2, 2);
        EXPECT_EQ((std::array<int, 3>{out[3], out[4], out[5]}), c.bgr);
        NV12ToRGB24(out, 6, nv12, 2, 2, -2);  // luma row 0 lands in the last row
        EXPECT_EQ((std::array<int, 3>{out[6], out[7], out[8]}), c.bgr);
    }
}

// The field-separated buffer of a 480-row frame: field 0's luma from row 0, field 1's from row
// 240, their chroma from rows 480 and 608; frame rows alternate between the fields.
TEST(ColorConvAnchor, Nv12FieldsToRgb24Layout) {
    InitColorConv();
    constexpr LONG h = 480, rows = 480 + 256;
    std::vector<BYTE> src(size_t(2) * rows, 128);
    for (LONG r = 0; r < 480; ++r) src[size_t(2) * r] = src[size_t(2) * r + 1] = BYTE(16 + r % 200);
    for (const LONG chromaRow : {480, 481, 608}) src[size_t(2) * chromaRow] = BYTE(chromaRow == 608 ? 200 : 160);
    std::vector<BYTE> out(size_t(6) * h);
    NV12FieldsToRGB24(out.data(), 6, src.data(), 2, 2, h);
    const struct {
        LONG frameRow;
        int lumaRow, u;
    } expect[] = {{0, 0, 160}, {1, 240, 200}, {2, 1, 160}, {3, 241, 200}, {4, 2, 160}};
    for (const auto& e : expect)
        EXPECT_EQ(out[size_t(6) * e.frameRow], TableBlue(16 + e.lumaRow % 200, e.u)) << e.frameRow;
}

TEST(ColorConvAnchor, PlanarToRgbValuesAndPacking) {
    InitColorConv();
    // White packs to the full 16-bit words; the luma-alpha output carries each row's own luma.
    const BYTE y[8] = {255, 255, 16, 16, 235, 235, 100, 100}, u[2] = {128, 128}, v[2] = {128, 128};
    BYTE w565[4 * 4], w555[4 * 4], bgra[4 * 8];
    PlanarToRGB565(w565, 4, y, u, v, 2, 1, 2, 4);
    PlanarToRGB555(w555, 4, y, u, v, 2, 1, 2, 4);
    PlanarToRGB32LumaAlpha(bgra, 8, y, u, v, 2, 1, 2, 4);
    EXPECT_EQ(w565[0] | w565[1] << 8, 0xFFFF);
    EXPECT_EQ(w555[0] | w555[1] << 8, 0x7FFF);
    EXPECT_EQ(w565[4] | w565[5] << 8, 0);
    EXPECT_EQ((std::vector<int>{bgra[3], bgra[11], bgra[19], bgra[27]}), (std::vector<int>{255, 16, 235, 100}));
    EXPECT_EQ(bgra[16], 254);  // Y 235 by the tables
    BYTE bgr[3 * 8];
    PlanarToRGB24(bgr, 6, y, u, v, 2, 1, 2, -4);  // luma row 0 in the last destination row
    EXPECT_EQ(bgr[18], 255);
    EXPECT_EQ(bgr[6], 254);
}

// B, G, R of pixel x of row r of a planar frame of one colour (w pixels, h rows) converted to
// RGB32 (bytesPerPixel 4) or RGB24 (3).
struct FlatFrame {
    LONG w, h;
    std::vector<BYTE> y, u, v, out;
    FlatFrame(LONG width, LONG height, BYTE luma, BYTE cu, BYTE cv)
        : w(width), h(height), y(size_t(w) * h, luma), u(size_t(w / 2) * (h / 2), cu), v(u.size(), cv) {}
    std::array<int, 3> Run(ColorConvFromPlanarFn fn, int bpp, LONG r, LONG x) {
        out.assign(size_t(w) * bpp * h, 0);
        fn(out.data(), w * bpp, y.data(), u.data(), v.data(), w, w / 2, w, h);
        const BYTE* p = &out[size_t(r) * w * bpp + size_t(x) * bpp];
        return {p[0], p[1], p[2]};
    }
};

// The vector steps of the planar-source RGB kernels compute with the 16-bit coefficients, the
// pixel pairs after them with the tables: width 18 is one 16-pixel step and one pair (two
// 8-pixel steps and one pair for the 8-byte members).
TEST(ColorConvAnchor, PlanarRgbVectorStepsAgainstPairs) {
    InitColorConv();
    using A = std::array<int, 3>;
    const struct {
        BYTE y, u, v;
        A vec, pair;
    } colours[] = {{235, 128, 128, {253, 253, 253}, {254, 254, 254}},
                   {128, 128, 128, {129, 129, 129}, {130, 130, 130}},
                   {16, 128, 128, {0, 0, 0}, {0, 0, 0}}};
    const ColorConvFromPlanarFn fns[] = {PlanarToRGB32_SSE2, PlanarToRGB32Blend_SSE2, PlanarToRGB32Blend_SSE};
    for (const auto& c : colours)
        for (const auto fn : fns) {
            FlatFrame f(18, 8, c.y, c.u, c.v);
            EXPECT_EQ(f.Run(fn, 4, 3, 0), c.vec) << int(c.y);
            EXPECT_EQ(f.Run(fn, 4, 3, 17), c.pair) << int(c.y);
        }
    FlatFrame f(18, 8, 180, 150, 0);
    EXPECT_EQ(f.Run(PlanarToRGB32Blend_SSE2, 4, 3, 15)[0], 233);
    EXPECT_EQ(f.Run(PlanarToRGB32Blend_SSE2, 4, 3, 16)[0], 235);
    // The RGB24 SSE2 member converts the end row pairs by the tables: height 4 has no vector
    // step, height 6 has them in rows 2 and 3 only.
    FlatFrame g(18, 6, 235, 128, 128);
    EXPECT_EQ(g.Run(PlanarToRGB24_SSE2, 3, 1, 0), (A{254, 254, 254}));
    EXPECT_EQ(g.Run(PlanarToRGB24_SSE2, 3, 2, 0), (A{253, 253, 253}));
    EXPECT_EQ(g.Run(PlanarToRGB24Blend_SSE2, 3, 5, 0), (A{254, 254, 254}));
    FlatFrame four(18, 4, 235, 128, 128);
    EXPECT_EQ(four.Run(PlanarToRGB24_SSE2, 3, 3, 0), (A{254, 254, 254}));
}

// The blending conversions from packed sources: the same arithmetic split, after the blend.
TEST(ColorConvAnchor, PackedBlendRgbVectorStepsAgainstPairs) {
    InitColorConv();
    constexpr LONG w = 18, h = 3;
    std::vector<BYTE> src(size_t(2) * w * h);
    for (size_t i = 0; i < src.size(); i += 4) src[i] = src[i + 2] = 235, src[i + 1] = src[i + 3] = 128;
    std::vector<BYTE> out(size_t(4) * w * h);
    for (const auto fn : {&YUY2ToRGB32Blend_SSE2, &YUY2ToRGB32Blend_SSE}) {
        fn(out.data(), 4 * w, src.data(), 2 * w, w, h);
        const BYTE* mid = &out[size_t(4) * w];
        EXPECT_EQ(mid[0], 253);
        EXPECT_EQ(mid[4 * 16], 254);
    }
}

// The blend's edge pairs: chroma rows 100 and 110 give 105 in the vector steps and chroma row 0
// itself (100) in the per-pair code; the RGB24 SSE2 member uses 100 across the whole pair.
TEST(ColorConvAnchor, PlanarRgbBlendEdgeChroma) {
    InitColorConv();
    FlatFrame f(18, 8, 128, 128, 128);
    for (size_t i = 0; i < f.u.size(); ++i) f.u[i] = i < 9 ? 100 : 110;  // chroma rows 0 and 1
    for (const auto fn : {&PlanarToRGB32Blend_SSE2, &PlanarToRGB32Blend_SSE}) {
        EXPECT_EQ(f.Run(fn, 4, 0, 0)[0], SimdBlue(128, 105));
        EXPECT_EQ(f.Run(fn, 4, 1, 17)[0], TableBlue(128, 100));
    }
    EXPECT_EQ(f.Run(PlanarToRGB24Blend_SSE2, 3, 0, 0)[0], TableBlue(128, 100));
    EXPECT_EQ(f.Run(PlanarToRGB24Blend_SSE2, 3, 2, 0)[0], SimdBlue(128, Avg3(100, 110, 110)));
}

// The MMX blends halve before they add in their vector steps and are exact after them.
TEST(ColorConvAnchor, MmxBlendWorkedValues) {
    // YUY2 to planes, width 10, height 6: luma rows 1-4 blend to 254 in columns 0-7 (one
    // 8-pixel step) and 255 in 8-9; every chroma row 254 in columns 0-3, 255 in column 4. With
    // every byte 1: 0 and 1, chroma 0 and 1.
    for (const BYTE fill : {BYTE(255), BYTE(1)}) {
        const BYTE low = fill == 255 ? 254 : 0;
        std::vector<BYTE> src(20 * 6, fill), y(10 * 6), u(5 * 3), v(5 * 3);
        YUY2ToPlanarBlend_MMX(y.data(), u.data(), v.data(), 10, 5, src.data(), 20, 10, 6);
        for (int r = 0; r < 6; ++r)
            for (int x = 0; x < 10; ++x) EXPECT_EQ(y[size_t(r * 10 + x)], r == 0 || r == 5 || x >= 8 ? fill : low) << r << x;
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 5; ++k) EXPECT_EQ(u[size_t(j * 5 + k)], k < 4 ? low : fill);
        // UYVY likewise, and the planar source to packed YUY2 (16-pixel steps).
        UYVYToPlanarBlend_MMX(y.data(), u.data(), v.data(), 10, 5, src.data(), 20, 10, 6);
        EXPECT_EQ(v[0], low);
        EXPECT_EQ(v[4], fill);
    }
    {
        const LONG w = 20, h = 4;
        const std::vector<BYTE> py(size_t(w) * h, 255), pc(size_t(w / 2) * (h / 2), 255);
        std::vector<BYTE> out(size_t(2) * w * h);
        PlanarToYUY2Blend_MMX(out.data(), 2 * w, py.data(), pc.data(), pc.data(), w, w / 2, w, h);
        EXPECT_EQ(out[size_t(2) * w + 0], 254);   // a blended luma byte of a vector step
        EXPECT_EQ(out[1], 254);                    // the edge pairs' chroma mean
        EXPECT_EQ(out[2 * w - 1], 255);            // the last pair, exact
        EXPECT_EQ(out[0], 255);                    // the first row as it is
    }
    // YUY2 to YVYU, width 16, height 4, pairs 235, 128, 235, 128: rows 1 and 2 blend to 234 and 128.
    std::vector<BYTE> src(32 * 4), out(32 * 4);
    for (size_t i = 0; i < src.size(); i += 2) src[i] = 235, src[i + 1] = 128;
    YUY2ToYVYUBlend_MMX(out.data(), 32, src.data(), 32, 16, 4);
    EXPECT_EQ((std::vector<int>{out[0], out[1], out[32], out[33], out[96]}), (std::vector<int>{235, 128, 234, 128, 235}));
    // To RGB32, width 10: rows 0 and 3 253 in the first 8 pixels, rows 1 and 2 252; the last two
    // pixels of every row 254.
    std::vector<BYTE> rgb(40 * 4);
    YUY2ToRGB32Blend_MMX(rgb.data(), 40, src.data(), 32, 10, 4);
    EXPECT_EQ((std::vector<int>{rgb[0], rgb[40], rgb[80 + 28], rgb[120 + 32], rgb[40 + 36]}),
              (std::vector<int>{253, 252, 252, 254, 254}));
    // The NV12 chroma blend is exact in base MMX: middle samples 1, 1, 0 give 1 in every column.
    {
        const LONG w = 20, h = 6;
        std::vector<BYTE> py(size_t(w) * h, 16), pu(size_t(10) * 3), nv(size_t(w) * (16 + 3), 0);
        for (size_t k = 0; k < 10; ++k) pu[k] = 1, pu[10 + k] = 1, pu[20 + k] = 0;
        PlanarToNV12Blend_MMX(nv.data(), w, py.data(), pu.data(), pu.data(), w, 10, w, h);
        for (size_t i = 0; i < 20; ++i) EXPECT_EQ(nv[size_t(w) * 17 + i], 1) << i;
    }
}

TEST(ColorConvAnchor, MmxRgbWorkedValues) {
    InitColorConv();
    using A = std::array<int, 3>;
    // Width 10: pixel 0 from the 8-pixel step, pixel 9 from the pair step.
    const struct {
        BYTE y, u, v;
        A block, pair;
    } cases[] = {{16, 128, 128, {0, 0, 0}, {0, 0, 0}},          {235, 128, 128, {253, 253, 253}, {254, 254, 254}},
                 {126, 128, 128, {127, 127, 127}, {128, 128, 128}}, {81, 90, 240, {0, 0, 253}, {0, 0, 254}},
                 {255, 255, 255, {255, 123, 255}, {255, 125, 255}}, {0, 0, 0, {0, 135, 0}, {0, 135, 0}}};
    for (const auto& c : cases) {
        FlatFrame f(10, 2, c.y, c.u, c.v);
        EXPECT_EQ(f.Run(PlanarToRGB32_MMX, 4, 1, 0), c.block) << int(c.y);
        EXPECT_EQ(f.Run(PlanarToRGB32_MMX, 4, 1, 9), c.pair) << int(c.y);
        EXPECT_EQ(f.Run(PlanarToRGB24_MMX, 3, 0, 0), c.block) << int(c.y);
        // NV12 of the same colour.
        std::vector<BYTE> nv(size_t(10) * 3, c.y);
        for (size_t k = 0; k < 10; k += 2) nv[20 + k] = c.u, nv[21 + k] = c.v;
        std::vector<BYTE> out(30 * 2);
        NV12ToRGB24_MMX(out.data(), 30, nv.data(), 10, 10, 2);
        EXPECT_EQ((A{out[30], out[31], out[32]}), c.block) << int(c.y);
        EXPECT_EQ((A{out[57], out[58], out[59]}), c.pair) << int(c.y);
    }
    // The luma-alpha blend carries the blended luma: 254 in the vector step of a flat 255, 255
    // in the pair step and in the first and last rows; a flat 1 gives 0 and 1.
    for (const BYTE fill : {BYTE(255), BYTE(1)}) {
        FlatFrame f(10, 4, fill, 128, 128);
        f.Run(PlanarToRGB32LumaAlphaBlend_MMX, 4, 0, 0);
        auto alpha = [&](LONG r, LONG x) { return f.out[size_t(r) * 40 + size_t(x) * 4 + 3]; };
        EXPECT_EQ(alpha(1, 0), fill == 255 ? 254 : 0);
        EXPECT_EQ(alpha(1, 9), fill);
        EXPECT_EQ(alpha(0, 0), fill);
        EXPECT_EQ(alpha(3, 0), fill);
    }
    // The edge pairs of the blend: (C0 >> 1) + (C1 >> 1) in the vector steps; in the per-pair
    // code each edge pair's own chroma row (C0 first, C1 last of height 4).
    FlatFrame g(10, 4, 128, 128, 128);
    for (size_t i = 0; i < g.u.size(); ++i) g.u[i] = i < 5 ? 101 : 111;
    EXPECT_EQ(g.Run(PlanarToRGB32Blend_MMX, 4, 0, 0)[0], SimdBlue(128, 50 + 55));
    EXPECT_EQ(g.Run(PlanarToRGB32Blend_MMX, 4, 3, 0)[0], SimdBlue(128, 50 + 55));
    EXPECT_EQ(g.Run(PlanarToRGB32Blend_MMX, 4, 0, 9)[0], TableBlue(128, 101));
    EXPECT_EQ(g.Run(PlanarToRGB32Blend_MMX, 4, 3, 9)[0], TableBlue(128, 111));
}

}  // namespace
