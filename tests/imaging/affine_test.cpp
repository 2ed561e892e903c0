#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/Affine.h"
#include "imaging/Rotate.h"

#include "ImagingTestUtil.h"

namespace {

using imgtest::Noise;

TEST(AffineEngine, DirectionClasses) {
    EXPECT_EQ(AffineDirectionClass(0.001, 0.5), kAffineZP);  // 0.001 itself is fixed
    EXPECT_EQ(AffineDirectionClass(0.0011, -0.5), kAffinePN);
    EXPECT_EQ(AffineDirectionClass(-1, 0), kAffineNZ);
    EXPECT_EQ(AffineDirectionClass(NAN, -0.0011), kAffineZN);
}

TEST(AffineEngine, WorkedRowOfAFixedY) {
    // sW = sH = 4, dW = 6, a = 1, d = 0, x0 = -1.5, y = 1: pixel 0 far, 1 band, 2..4 span, 5 band.
    const std::vector<BYTE> src = Noise(4 * 4 * 4, 1);
    AffineSourceRows rows(src.data(), 4, 4, 16, 4);
    std::vector<BYTE> row(6 * 4, 0xEE);
    INT start = -1, t = -1;
    ASSERT_EQ(AffineSpan32To32_PZ(-1.5, 1, 4.5, 1, 1, 0, 4, 4, 6, rows.rows(), row.data(), &start, &t), 1);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(t, 1);
    AffineBilinear32To32_PZ_MMX(row.data() + 8, (INT)(0.5 * 65536), 65536, 65536, 0, rows.rows(), 3, 4, 4);
    const BYTE* s1 = &src[16];
    for (int c = 0; c < 4; ++c) EXPECT_EQ(row[c], 0xEE);  // far: untouched
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(row[4 + c], (int)std::trunc(s1[c] * 0.5 + 0.5));          // band from (0, 1)
        EXPECT_EQ(row[20 + c], (int)std::trunc(s1[8 + c] * 0.5 + 0.5));     // band from (2, 1)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(row[(2 + k) * 4 + c], (s1[4 * k + c] * 128 + s1[4 * k + 4 + c] * 128) >> 8);
    }
    EXPECT_EQ(row[7], 0xEE);  // a band pixel keeps its fourth byte
}

TEST(AffineEngine, IdentityCopiesAllButTheLastColumn) {
    for (int sb : {3, 4})
        for (int db : {3, 4}) {
            const INT w = 7, h = 5;
            const std::vector<BYTE> src = Noise(w * h * sb, 2);
            std::vector<BYTE> dst(w * h * db, 0xEE);
            ImgTransformAffine(dst.data(), w, h, w * db, db, src.data(), w, h, w * sb, sb, 1, 0, 0, 0, 1, 0, 0, 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const BYTE* s = &src[(y * w + (x < w - 1 ? x : w - 2)) * sb];
                    const BYTE* d = &dst[(y * w + x) * db];
                    EXPECT_EQ(memcmp(d, s, 3), 0) << sb << db << " " << x << "," << y;
                    if (db == 4) {
                        EXPECT_EQ(d[3], x == w - 1 ? 0xEE : sb == 4 ? s[3] : 0xFF);
                    }
                }
        }
    // A row that maps nowhere near the source, and the class that maps to one point: untouched.
    const std::vector<BYTE> src = Noise(4 * 4 * 4, 3);
    std::vector<BYTE> dst(4 * 4 * 4, 0xEE);
    ImgTransformAffine(dst.data(), 4, 4, 16, 4, src.data(), 4, 4, 16, 4, 1, 0, 100, 0, 1, 0, 0, 0);
    ImgTransformAffine(dst.data(), 4, 4, 16, 4, src.data(), 4, 4, 16, 4, 0, 0, 1, 0, 1, 0, 0, 0);
    EXPECT_EQ(dst, std::vector<BYTE>(64, 0xEE));
}

TEST(AffineFloatPath, KernelAndFixedClass) {
    // Taps 0, 100 / 100, 200 at x = 1.25, y = 2.5: 75; the fourth byte is not written.
    std::vector<BYTE> src(4 * 4 * 4, 0);
    auto px = [&](int x, int y, BYTE v) {
        for (int c = 0; c < 3; ++c) src[(y * 4 + x) * 4 + c] = v;
    };
    px(1, 2, 0), px(2, 2, 100), px(1, 3, 100), px(2, 3, 200);
    AffineSourceRows rows(src.data(), 4, 4, 16, 4);
    BYTE out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    AffineBilinearFloat32To32(out, 1.25, 2.5, 0, 0, rows.rows(), 2, 4, 4);
    EXPECT_EQ(out[0], 75);
    EXPECT_EQ(out[3], 9);
    EXPECT_EQ(out[4], 75);
    // Class ZZ inside the source: the whole row takes that one sample (the 16.16 path draws nothing).
    std::vector<BYTE> row(5 * 3, 0);
    AffineRowsFloat32To24(row.data(), 1, 0, 0, 1.25, 0, 0, 2.5, rows.rows(), 5, 4, 4, 15, 0, 0, kAffineZZ);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(row[3 * k], 75);
    // An unknown class samples nothing.
    std::vector<BYTE> keep(row);
    AffineRowsFloat32To24(row.data(), 1, 0, 0, 0, 0, 0, 0, rows.rows(), 5, 4, 4, 15, 0, 0, 0x33);
    EXPECT_EQ(row, keep);
}

TEST(AffineEngine, RandomMappingsStayInsideExactBuffers) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(-3, 3);
    for (int n = 0; n < 400; ++n) {
        const int sb = 3 + (n & 1), db = 3 + ((n >> 1) & 1);
        const INT sw = 2 + rng() % 9, sh = 2 + rng() % 9, dw = 2 + rng() % 9, dh = 2 + rng() % 9;
        const std::vector<BYTE> src = Noise((size_t)sw * sh * sb, n);
        std::vector<BYTE> dst((size_t)dw * dh * db), dst2(dst);
        const double a = u(rng), b = u(rng), c = u(rng) * 4, d = u(rng), e = u(rng), f = u(rng) * 4;
        ImgTransformAffine(dst.data(), dw, dh, dw * db, db, src.data(), sw, sh, sw * sb, sb, a, b, c, d, e, f, 0, 0);
        AffineSourceRows rows(src.data(), sw, sh, sw * sb, sb);
        const INT cls = AffineDirectionClass(a, d);
        if (sb == 4 && db == 4)
            AffineRowsFloat32To32(dst2.data(), dh, a, b, c, d, e, f, rows.rows(), dw, sw, sh, dw * 4, 0, 0, cls);
        if (sb == 3 && db == 3)
            AffineRowsFloat24To24(dst2.data(), dh, a, b, c, d, e, f, rows.rows(), dw, sw, sh, dw * 3, 0, 0, cls);
    }
}

struct Image {
    std::vector<BYTE> bytes;
    IMAGE_BUF img{};
    Image(INT fmt, INT w, INT h, INT bpp, unsigned seed) : bytes(Noise((size_t)w * h * bpp * (fmt == IMGFMT_YV12 || fmt == IMGFMT_I420 ? 1.5 : 1), seed)) {
        const bool planar = fmt == IMGFMT_YV12 || fmt == IMGFMT_I420;
        img = {bytes.data(), planar ? 12 : bpp * 8, planar ? w : w * bpp, w, h, fmt, nullptr};
    }
};

TEST(Rotate, PackedQuarterTurn) {
    // RGB32 4 x 6 into 6 x 4 by 90 degrees: row 0 copies source column 3 downwards; the engine
    // samples D(i, j) = S(4 - j, i) and paints column 5 from S(4 - j, 4).
    Image src(IMGFMT_RGB32, 4, 6, 4, 5), dst(IMGFMT_RGB32, 6, 4, 4, 6);
    const std::vector<BYTE> before = dst.bytes;
    ASSERT_EQ(ImgRotate(&dst.img, &src.img, 90), IMG_OK);
    auto S = [&](int x, int y) { return &src.bytes[(y * 4 + x) * 4]; };
    auto D = [&](int x, int y) { return &dst.bytes[(y * 6 + x) * 4]; };
    for (int i = 0; i < 6; ++i) EXPECT_EQ(memcmp(D(i, 0), S(3, i), 4), 0);
    for (int j = 1; j < 4; ++j) {
        for (int i = 0; i < 5; ++i) EXPECT_EQ(memcmp(D(i, j), S(4 - j, i), 4), 0) << i << "," << j;
        EXPECT_EQ(memcmp(D(5, j), S(4 - j, 4), 3), 0);
        EXPECT_EQ(D(5, j)[3], before[(j * 6 + 5) * 4 + 3]);
    }
    // Records of one format with different pixel sizes: each image is stepped by its own.
    std::vector<BYTE> s24 = Noise(4 * 3 * 6, 21);  // exact size
    IMAGE_BUF src24{s24.data(), 24, 12, 4, 6, IMGFMT_RGB32, nullptr};
    ASSERT_EQ(ImgRotate(&dst.img, &src24, 270), IMG_OK);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(memcmp(D(i, 0), &s24[(5 - i) * 12], 3), 0);  // S(0, dW - 1 - i)
        EXPECT_EQ(D(i, 0)[3], 0xFF);
    }
    // Sizes that do not fit the turn are refused before anything is written.
    Image wrong(IMGFMT_RGB32, 4, 6, 4, 7);
    const std::vector<BYTE> keep = wrong.bytes;
    EXPECT_EQ(ImgRotate(&wrong.img, &src.img, 90), IMG_BADARG);
    EXPECT_EQ(wrong.bytes, keep);
}

TEST(Rotate, PlanarAndGreyQuarterTurnsRoundTrip) {
    // The 4 x 2 example: luma row 0 = (S(0,1), S(0,0)); each chroma sample (i, 0) lands in row i.
    Image src(IMGFMT_I420, 4, 2, 1, 8), dst(IMGFMT_I420, 2, 4, 1, 9);
    ASSERT_EQ(ImgRotate(&dst.img, &src.img, 90), IMG_OK);
    EXPECT_EQ(dst.bytes[0], src.bytes[4]);
    EXPECT_EQ(dst.bytes[1], src.bytes[0]);
    EXPECT_EQ(dst.bytes[6], src.bytes[7]);
    EXPECT_EQ(dst.bytes[7], src.bytes[3]);
    for (int p : {8, 10}) {
        EXPECT_EQ(dst.bytes[p], src.bytes[p]);
        EXPECT_EQ(dst.bytes[p + 1], src.bytes[p + 1]);
    }
    // Four quarter turns give the picture back, planar and grey, with odd-free sizes.
    for (INT fmt : {IMGFMT_YV12, IMGFMT_GRAY8}) {
        Image a(fmt, 6, 4, 1, 10), b(fmt, 4, 6, 1, 11), c(fmt, 6, 4, 1, 12);
        for (int turn = 0; turn < 2; ++turn) {
            ASSERT_EQ(ImgRotate(&b.img, turn ? &c.img : &a.img, 90), IMG_OK);
            ASSERT_EQ(ImgRotate(&c.img, &b.img, 90), IMG_OK);
        }
        EXPECT_EQ(c.bytes, a.bytes) << fmt;
        Image d(fmt, 6, 4, 1, 13);
        ASSERT_EQ(ImgRotate(&d.img, &a.img, 180), IMG_OK);
        ASSERT_EQ(ImgRotate(&c.img, &d.img, 180), IMG_OK);
        EXPECT_EQ(c.bytes, a.bytes) << fmt;
    }
    // Odd sizes, other angles, packed 4:2:2.
    Image odd(IMGFMT_YV12, 5, 4, 1, 14), odd2(IMGFMT_YV12, 4, 5, 1, 15);
    EXPECT_EQ(ImgRotate(&odd2.img, &odd.img, 90), IMG_BADARG);
    EXPECT_EQ(ImgRotate(&dst.img, &src.img, 45), IMG_UNSUPPORTED);
    Image u1(IMGFMT_UYVY, 4, 4, 2, 16), u2(IMGFMT_UYVY, 4, 4, 2, 17), g1(IMGFMT_GRAY8, 4, 4, 1, 18),
        g2(IMGFMT_GRAY8, 4, 4, 1, 19);
    u1.img.pAlpha = &g1.img;
    u2.img.pAlpha = &g2.img;
    // The alpha images turn, but the image's own refusal is what the caller sees.
    EXPECT_EQ(ImgRotate(&u1.img, &u2.img, 180), IMG_UNSUPPORTED);
    EXPECT_EQ(g1.bytes[0], g2.bytes[15]);
}

TEST(Warp, IdentityQuadCopiesAllButTheLastColumn) {
    const std::vector<BYTE> src = Noise(10 * 10 * 4, 20);
    std::vector<BYTE> dst(10 * 10 * 4, 0xEE);
    const BYTE keepByte[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    const double q[8] = {0, 0, 9, 0, 9, 9, 0, 9};
    ImgWarpQuad32(q, q, dst.data(), 10, 10, 40, src.data(), 10, 10, 40);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(memcmp(&dst[(y * 10 + x) * 4], x < 9 ? &src[(y * 10 + x) * 4] : &keepByte[0], 4), 0)
                << x << "," << y;
    // Edges shorter than 0.75 pixel, and coordinates beyond any image: nothing drawn.
    std::vector<BYTE> keep(dst);
    const double tiny[8] = {1, 1, 1.5, 1, 1.5, 1.3, 1, 1.3}, huge[8] = {0, 0, 1e300, 0, 1e300, 1e300, 0, 1e300};
    ImgWarpQuad32(tiny, q, dst.data(), 10, 10, 40, src.data(), 10, 10, 40);
    ImgWarpQuad32(huge, q, dst.data(), 10, 10, 40, src.data(), 10, 10, 40);
    EXPECT_EQ(dst, keep);
    // A segment from (-1.2, 3): its first sample (X = trunc(-0.7)) lands on column 0, and so
    // does the second, which overwrites it with source column 1.
    BYTE* drows[10];
    const BYTE* srows[10];
    for (int j = 0; j < 10; ++j) drows[j] = dst.data() + 40 * j, srows[j] = src.data() + 40 * j;
    std::fill(dst.begin(), dst.end(), 0xEE);
    ImgWarpLine32(drows, 10, 10, -1.2, 3, 4, 3, srows, 10, 10, 0, 3, 5, 3);
    EXPECT_EQ(memcmp(&dst[3 * 40], &src[3 * 40 + 4], 4), 0);
}

}  // namespace
