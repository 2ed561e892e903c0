#include <gtest/gtest.h>

#include <vector>

#include "imaging/Extract.h"

#include "ImagingTestUtil.h"

namespace {

using imgtest::FeatureWord;
using imgtest::Noise;

IMAGE_BUF Plane(std::vector<BYTE>& v, INT w, INT h, INT pitch) {
    return IMAGE_BUF{v.data(), 8, pitch, w, h, IMGFMT_GRAY8, nullptr};
}

TEST(ExtractChannel, Rgb32BytesOnEveryPath) {
    for (INT w = 1; w <= 9; ++w)
        for (INT channel = 1; channel <= 4; ++channel)
            for (DWORD word : {0u, KV_CPU_SSE2}) {
                FeatureWord fw(word);
                std::vector<BYTE> px = Noise((size_t)w * 4 * 3, w), out(w * 3, 0);
                IMAGE_BUF src{px.data(), 32, w * 4, w, 3, IMGFMT_RGB32, nullptr};
                IMAGE_BUF dst = Plane(out, w, 3, w);
                ASSERT_EQ(ImgExtractChannel(&dst, &src, channel), IMG_OK);
                for (int i = 0; i < w * 3; ++i) ASSERT_EQ(out[i], px[4 * i + 4 - channel]) << w << " " << channel;
            }
}

TEST(ExtractChannel, Rgb24LumaAndResults) {
    // White, black, red, green, blue (bytes B, G, R).
    std::vector<BYTE> px = {255, 255, 255, 0, 0, 0, 0, 0, 255, 0, 255, 0, 255, 0, 0}, out(5);
    IMAGE_BUF src{px.data(), 24, 15, 5, 1, IMGFMT_RGB24, nullptr};
    IMAGE_BUF dst = Plane(out, 5, 1, 5);
    ASSERT_EQ(ImgExtractChannel(&dst, &src, 1), IMG_OK);
    EXPECT_EQ(out, (std::vector<BYTE>{255, 0, 76, 150, 27}));
    // Channel 5: the studio-range luma the planar conversion gives (235, 16, 81, 144, 40).
    ASSERT_EQ(ImgExtractChannel(&dst, &src, 5), IMG_OK);
    EXPECT_EQ(out, (std::vector<BYTE>{235, 16, 81, 144, 40}));

    EXPECT_EQ(ImgExtractChannel(&dst, &src, 2), IMG_UNSUPPORTED);
    std::vector<BYTE> p32(20);
    IMAGE_BUF rgb32{p32.data(), 32, 20, 5, 1, IMGFMT_RGB32, nullptr};
    EXPECT_EQ(ImgExtractChannel(&dst, &rgb32, 0), IMG_BADARG);
    EXPECT_EQ(ImgExtractChannel(&dst, &rgb32, 6), IMG_BADARG);
    IMAGE_BUF yv12{p32.data(), 12, 4, 4, 2, IMGFMT_YV12, nullptr};
    EXPECT_EQ(ImgExtractChannel(&dst, &yv12, 1), IMG_UNSUPPORTED);
    IMAGE_BUF none = dst;
    none.pbData = nullptr;
    EXPECT_EQ(ImgExtractChannel(&none, &src, 1), IMG_BADARG);
    // A destination smaller than the source is refused, not written past.
    std::vector<BYTE> small(4, 0xEE);
    IMAGE_BUF tiny = Plane(small, 4, 1, 4);
    EXPECT_EQ(ImgExtractChannel(&tiny, &src, 1), IMG_BADARG);
    EXPECT_EQ(ImgExtractChannel(&tiny, &src, 5), IMG_BADARG);
    EXPECT_EQ(small, std::vector<BYTE>(4, 0xEE));
}

TEST(GrayAverage, ValuesOnBothPaths) {
    // Sums 6, 60, 100, 50 -> 2, 20, 33, 16; white is 255 in the tail columns too.
    std::vector<BYTE> px = {2, 2, 2, 20, 20, 20, 30, 30, 40, 10, 20, 20, 255, 255, 255, 255, 255, 255}, out(6);
    IMAGE_BUF src{px.data(), 24, 18, 6, 1, IMGFMT_RGB24, nullptr};
    IMAGE_BUF dst = Plane(out, 6, 1, 6);
    for (DWORD word : {KV_CPU_SSE2, 0u}) {
        FeatureWord fw(word);
        std::fill(out.begin(), out.end(), 0);
        ASSERT_EQ(ImgGrayAverageRGB24_SSE2(&dst, &src), IMG_OK);
        EXPECT_EQ(out, (std::vector<BYTE>{2, 20, 33, 16, 255, 255}));
    }
}

// 2 x 2 blocks of one colour per source type, into a 2 x 2 planar picture.
TEST(PackedToPlanar, ColoursAndChromaOrder) {
    struct Colour {
        BYTE b, g, r, y, u, v;
    };
    for (const Colour c : {Colour{255, 255, 255, 235, 128, 128}, Colour{0, 0, 0, 16, 128, 128},
                           Colour{0, 0, 255, 81, 90, 239}, Colour{0, 255, 0, 144, 54, 34},
                           Colour{255, 0, 0, 40, 239, 110}})
        for (int bpp : {3, 4}) {
            std::vector<BYTE> src(2 * 2 * bpp);
            for (int p = 0; p < 4; ++p) {
                src[p * bpp] = c.b, src[p * bpp + 1] = c.g, src[p * bpp + 2] = c.r;
                if (bpp == 4) src[p * 4 + 3] = 77;
            }
            std::vector<BYTE> yv12(6), i420(6);
            ImgPackedToYV12(src.data(), 2, 2, 2 * bpp, yv12.data(), 2, 2, 2, bpp == 3 ? 0 : 1);
            ImgPackedToI420(src.data(), 2, 2, 2 * bpp, i420.data(), 2, 2, 2, bpp == 3 ? 0 : 1);
            EXPECT_EQ(yv12, (std::vector<BYTE>{c.y, c.y, c.y, c.y, c.v, c.u}));
            EXPECT_EQ(i420, (std::vector<BYTE>{c.y, c.y, c.y, c.y, c.u, c.v}));
        }
}

TEST(PackedToPlanar, Packed422AndRegions) {
    // YUY2 with rows of different chroma: the upper row's U and V; types 4 and 5 agree.
    const std::vector<BYTE> yuy2 = {1, 10, 2, 20, 3, 30, 4, 40, 5, 11, 6, 21, 7, 31, 8, 41};
    std::vector<BYTE> a(8 * 3 / 2, 0), b(a);
    ImgPackedToI420(yuy2.data(), 4, 2, 8, a.data(), 4, 2, 4, 4);
    ImgPackedToI420(yuy2.data(), 4, 2, 8, b.data(), 4, 2, 4, 5);
    EXPECT_EQ(a, (std::vector<BYTE>{1, 2, 3, 4, 5, 6, 7, 8, 10, 30, 20, 40}));
    EXPECT_EQ(a, b);
    // UYVY of width 6: three pair steps, each row its own luma.
    const std::vector<BYTE> uyvy = Noise(12 * 2, 1);
    std::vector<BYTE> c(6 * 2 * 3 / 2);
    ImgPackedToI420(uyvy.data(), 6, 2, 12, c.data(), 6, 2, 6, 3);
    for (int r = 0; r < 2; ++r)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(c[r * 6 + x], uyvy[r * 12 + 2 * x + 1]);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(c[12 + j], uyvy[4 * j]);
        EXPECT_EQ(c[15 + j], uyvy[4 * j + 2]);
    }
    // Source 5 rows into 6: pairs (0, 1), (2, 3), then (3, 4) with chroma row 2; luma row 5
    // stays. Type 2 writes nothing.
    const std::vector<BYTE> rgb = Noise(4 * 3 * 5, 2);
    std::vector<BYTE> d(4 * 6 * 3 / 2, 0xEE);
    ImgPackedToYV12(rgb.data(), 4, 5, 12, d.data(), 4, 6, 4, 2);
    EXPECT_EQ(d, std::vector<BYTE>(d.size(), 0xEE));
    ImgPackedToYV12(rgb.data(), 4, 5, 12, d.data(), 4, 6, 4, 0);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(d[5 * 4 + x], 0xEE);
    std::vector<BYTE> pair(4 * 2 * 3 / 2);
    ImgPackedToYV12(rgb.data() + 3 * 12, 4, 2, 12, pair.data(), 4, 2, 4, 0);
    EXPECT_EQ(memcmp(&d[12], &pair[0], 8), 0);
    EXPECT_EQ(d[24 + 2 * 2], pair[8]);  // chroma row 2 of the second plane
    // An odd destination height equal to the row count has no chroma row for the last pair:
    // exact-size buffer, nothing written past it.
    std::vector<BYTE> oddDst(4 * 5 + 2 * (2 * 2));
    ImgPackedToYV12(rgb.data(), 4, 5, 12, oddDst.data(), 4, 5, 4, 0);
    // One row converts nothing; source 8 x 4 into 6 x 6 converts a 6 x 4 region.
    std::vector<BYTE> e(6 * 6 * 3 / 2, 0xEE);
    const std::vector<BYTE> wide = Noise(8 * 3 * 4, 3);
    ImgPackedToYV12(wide.data(), 8, 1, 24, e.data(), 6, 6, 6, 0);
    EXPECT_EQ(e, std::vector<BYTE>(e.size(), 0xEE));
    ImgPackedToYV12(wide.data(), 8, 4, 24, e.data(), 6, 6, 6, 0);
    for (int y = 0; y < 6; ++y) EXPECT_EQ(e[y * 6 + 5] == 0xEE, y >= 4) << y;
}

}  // namespace
