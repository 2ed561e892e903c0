#include <gtest/gtest.h>

#include <vector>

#include "imaging/Mirror.h"

#include "ImagingTestUtil.h"

namespace {

using imgtest::FeatureWord;
using imgtest::Noise;

const DWORD kWords[] = {0u, KV_CPU_MMX, KV_CPU_MMX | KV_CPU_SSE2};

// A row mirrored as the rules state it, per format.
std::vector<BYTE> MirroredRow(const std::vector<BYTE>& row, INT fmt, INT w) {
    std::vector<BYTE> out(row);
    if (fmt == IMGFMT_YUY2) {
        const int n = w / 2;
        for (int k = 0; k < n; ++k) {
            const BYTE* p = &row[4 * (n - 1 - k)];
            const BYTE q[4] = {p[2], p[1], p[0], p[3]};
            memcpy(&out[4 * k], q, 4);
        }
        return out;
    }
    const int b = fmt == IMGFMT_RGB24 ? 3 : fmt == IMGFMT_RGB32 ? 4 : 1;
    for (int i = 0; i < w; ++i) memcpy(&out[i * b], &row[(w - 1 - i) * b], b);
    return out;
}

TEST(Mirror, EveryKernelReversesRowsAsTheRulesSay) {
    for (INT fmt : {IMGFMT_GRAY8, IMGFMT_RGB24, IMGFMT_RGB32, IMGFMT_YUY2})
        for (INT w = 1; w <= 70; ++w) {
            if (fmt == IMGFMT_YUY2 && (w & 1)) continue;
            const int b = fmt == IMGFMT_RGB24 ? 3 : fmt == IMGFMT_RGB32 ? 4 : fmt == IMGFMT_YUY2 ? 2 : 1;
            const std::vector<BYTE> orig = Noise((size_t)w * b * 3, w + fmt);
            std::vector<BYTE> want;
            for (int r = 0; r < 3; ++r) {
                const std::vector<BYTE> row(orig.begin() + r * w * b, orig.begin() + (r + 1) * w * b);
                const std::vector<BYTE> m = MirroredRow(row, fmt, w);
                want.insert(want.end(), m.begin(), m.end());
            }
            for (DWORD word : kWords) {
                FeatureWord fw(word);
                std::vector<BYTE> px(orig);  // exact size: any step past a row's end shows under ASan
                IMAGE_BUF img{px.data(), b * 8, w * b, w, 3, fmt, nullptr};
                ASSERT_EQ(ImgMirror(&img, nullptr), IMG_OK);
                ASSERT_EQ(px, want) << "format " << fmt << " width " << w << " word " << word;
                ASSERT_EQ(ImgMirror(&img, nullptr), IMG_OK);  // twice: the picture again
                ASSERT_EQ(px, orig);
            }
        }
}

TEST(Mirror, Yuy2CasesAndResults) {
    BYTE row[8] = {10, 11, 12, 13, 20, 21, 22, 23};  // Y0 U0 Y1 V0 Y2 U1 Y3 V1
    IMAGE_BUF img{row, 16, 8, 4, 1, IMGFMT_YUY2, nullptr};
    ASSERT_EQ(ImgMirror(&img, nullptr), IMG_OK);
    EXPECT_EQ(std::vector<BYTE>(row, row + 8), (std::vector<BYTE>{22, 21, 20, 23, 12, 11, 10, 13}));
    // Odd width: the portable kernel fails, and with an odd rectangle edge nothing runs at all.
    std::vector<BYTE> px = Noise(10 * 2, 1), keep(px), alpha(5 * 2, 7);
    IMAGE_BUF a{alpha.data(), 8, 5, 5, 2, IMGFMT_GRAY8, nullptr};
    IMAGE_BUF odd{px.data(), 16, 10, 5, 2, IMGFMT_YUY2, &a};
    EXPECT_EQ(ImgMirror(&odd, nullptr), IMG_FAILED);  // not hidden by the alpha image's success
    const RECT oddEdge = {1, 0, 5, 2};
    EXPECT_EQ(ImgMirror(&odd, &oddEdge), IMG_BADARG);
    EXPECT_EQ(px, keep);
    // UYVY: not mirrored, and the alpha image's success does not hide it; flipped all the same.
    IMAGE_BUF uyvy{px.data(), 16, 8, 4, 2, IMGFMT_UYVY, &a};
    EXPECT_EQ(ImgMirror(&uyvy, nullptr), IMG_UNSUPPORTED);
    EXPECT_EQ(ImgFlip(&uyvy, nullptr), IMG_OK);
    EXPECT_EQ(memcmp(px.data(), keep.data() + 8, 8), 0);
    // Rectangles: empty is done at once (even without a buffer), one past the edge is refused.
    IMAGE_BUF none{nullptr, 8, 4, 4, 6, IMGFMT_GRAY8, nullptr};
    const RECT empty = {2, 2, 2, 5}, wide = {0, 0, 5, 6};
    EXPECT_EQ(ImgMirror(&none, &empty), IMG_OK);
    EXPECT_EQ(ImgFlip(&none, &wide), IMG_BADARG);
    EXPECT_EQ(ImgMirror(&none, nullptr), IMG_BADARG);
}

TEST(Mirror, RectanglesAndPlanarImages) {
    // A rectangle of a grey image: only its pixels move.
    std::vector<BYTE> g = Noise(8 * 5, 2), keep(g);
    IMAGE_BUF grey{g.data(), 8, 8, 8, 5, IMGFMT_GRAY8, nullptr};
    const RECT r = {2, 1, 7, 4};
    ASSERT_EQ(ImgMirror(&grey, &r), IMG_OK);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool in = x >= 2 && x < 7 && y >= 1 && y < 4;
            EXPECT_EQ(g[y * 8 + x], keep[y * 8 + (in ? 8 - x : x)]) << x << "," << y;
        }
    // I420 4 x 2: luma rows mirrored, the two samples of each chroma row exchanged.
    for (DWORD word : {0u, KV_CPU_SSE2}) {
        FeatureWord fw(word);
        std::vector<BYTE> p = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        IMAGE_BUF img{p.data(), 12, 4, 4, 2, IMGFMT_I420, nullptr};
        ASSERT_EQ(ImgMirror(&img, nullptr), IMG_OK);
        EXPECT_EQ(p, (std::vector<BYTE>{4, 3, 2, 1, 8, 7, 6, 5, 10, 9, 12, 11}));
    }
}

TEST(Flip, RowsAndPlanes) {
    std::vector<BYTE> g = {1, 1, 2, 2, 3, 3}, keep(g);
    IMAGE_BUF grey{g.data(), 8, 2, 2, 3, IMGFMT_GRAY8, nullptr};
    ASSERT_EQ(ImgFlip(&grey, nullptr), IMG_OK);
    EXPECT_EQ(g, (std::vector<BYTE>{3, 3, 2, 2, 1, 1}));
    const RECT lower = {0, 1, 2, 3};
    ASSERT_EQ(ImgFlip(&grey, &lower), IMG_OK);
    EXPECT_EQ(g, (std::vector<BYTE>{3, 3, 1, 1, 2, 2}));
    // YV12 4 x 4 with the rectangle {0, 0, 4, 2}: luma rows 0 and 1 exchanged, the single
    // chroma row of each plane left in place. Twice over the whole image: the picture again.
    std::vector<BYTE> p = Noise(24, 3), orig(p);
    IMAGE_BUF img{p.data(), 12, 4, 4, 4, IMGFMT_YV12, nullptr};
    const RECT top = {0, 0, 4, 2};
    ASSERT_EQ(ImgFlip(&img, &top), IMG_OK);
    EXPECT_EQ(memcmp(&p[0], &orig[4], 4), 0);
    EXPECT_EQ(memcmp(&p[4], &orig[0], 4), 0);
    EXPECT_EQ(memcmp(&p[8], &orig[8], 16), 0);
    ASSERT_EQ(ImgFlip(&img, &top), IMG_OK);
    ASSERT_EQ(ImgFlip(&img, nullptr), IMG_OK);
    EXPECT_EQ(memcmp(&p[16], &orig[18], 2), 0);  // chroma rows of the second plane exchanged
    ASSERT_EQ(ImgFlip(&img, nullptr), IMG_OK);
    EXPECT_EQ(p, orig);
    IMAGE_BUF bad{p.data(), 12, 4, 4, 4, 9, nullptr};
    EXPECT_EQ(ImgFlip(&bad, nullptr), IMG_BADARG);
}

}  // namespace
