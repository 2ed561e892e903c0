/*
 * Checks the YUY2 resizers against Model, a slow per-pixel version of their arithmetic, and then
 * the layers above them. The portable and MMX forms share one set of expected bytes, while the
 * SSE2 form blends in another order with other weights. Destinations are prefilled with a marker
 * byte that Model carries through, so comparing whole buffers also catches writes outside the
 * picture. The dispatcher is then steered by a feature word, and the portable form serves as the
 * reference for rectangles passed through ImgResizeRect.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "colorconv/cpu_features.h"
#include "imaging/Resize.h"
#include "imaging/Yuy2Resize.h"

#include "ImagingTestUtil.h"

namespace {

using imgtest::FeatureWord;
using imgtest::Noise;

// w counts 256ths of b and the weights sum to 256, so equal inputs come back exact. The fraction
// is cut off: Mix(10, 20, 64) is 3200 >> 8 = 12.
int Mix(int a, int b, int w) { return (a * (256 - w) + b * w) >> 8; }

// Both forms written from their formulas, pixel by pixel.
std::vector<BYTE> Model(bool sse2, const std::vector<BYTE>& src, int sw, int sh, int sp, std::vector<BYTE> dst,
                        int dw, int dh, int dp) {
    // Steps are in 256ths of a pixel and span sw - 1, not sw: 4 to 4 gives 768 / 4 = 192, so even
    // equal sizes are blended. Positions never pass pixel sw - 1, and a source one pixel wide
    // gives step 0.
    const int xs = (sw * 256 - 256) / dw, ys = (sh * 256 - 256) / dh;
    for (int r = 0; r < dh; ++r) {
        const int y = r * ys, fy = y & 255;
        const BYTE* R = &src[(y >> 8) * sp];
        // A neighbour is read only when its weight is above zero. At fraction 0 there may be no
        // next row, as with a source of height 1, and the 0 returned has no effect.
        auto N = [&](int o) { return fy ? R[sp + o] : 0; };
        auto Rx = [&](int o, int fx) { return fx ? R[o] : 0; };
        for (int k = 0; k + 1 < dw; k += 2) {
            for (int h = 0; h < 2; ++h) {
                const int x = (k + h) * xs, ix = x >> 8, fx = x & 255, o = 2 * ix;
                int Y;
                if (sse2) {
                    // Rows are blended first, then columns with weights 255 - fx and fx. These sum
                    // to 255, so flat luma loses a little: 255 * 235 >> 8 = 234.
                    const int v0 = Mix(R[o], N(o), fy), v1 = Mix(Rx(o + 2, fx), fx && fy ? R[sp + o + 2] : 0, fy);
                    Y = ((255 - fx) * v0 + fx * v1) >> 8;
                } else {
                    const int T = Mix(R[o], Rx(o + 2, fx), fx);
                    const int B = Mix(N(o), fx && fy ? R[sp + o + 2] : 0, fx);
                    Y = Mix(T, B, fy);
                }
                dst[r * dp + 2 * (k + h)] = (BYTE)Y;
            }
            const int ix0 = (k * xs) >> 8, ix1 = ((k + 1) * xs) >> 8;
            dst[r * dp + 2 * k + 1] = R[4 * (ix0 >> 1) + 1];
            // Chroma is copied from a source pair, not blended. With step 192 and k = 2 the two
            // pixels fall on source pixels 1 and 2: SSE2 reads V from the first one's pair, byte
            // 3, the others from the second's, byte 7.
            dst[r * dp + 2 * k + 3] = R[4 * ((sse2 ? ix0 : ix1) >> 1) + 3];
        }
    }
    return dst;
}

using Form = void (*)(BYTE*, INT, INT, INT, const BYTE*, INT, INT, INT, ImgResampleCache*);

TEST(ResizeYUY2, FormsMatchTheirFormulas) {
    struct Size {
        int sw, sh, dw, dh;
    };
    const Size sizes[] = {{4, 4, 4, 4}, {2, 2, 4, 3}, {20, 10, 7, 5}, {8, 3, 16, 9}, {1, 1, 6, 2},
                          {6, 1, 4, 4}, {1, 5, 2, 7}, {33, 17, 12, 40}};
    struct F {
        Form fn;
        bool sse2;
    };
    for (const F f : {F{ImgResizeYUY2Portable, false}, F{ImgResizeYUY2Mmx, false}, F{ImgResizeYUY2Sse2, true}})
        for (const Size& s : sizes) {
            // Exact-size source rows of whole pairs; the destination has a canary column pair.
            const int sp = (s.sw + 1) / 2 * 4, dp = (s.dw + 2) * 2;
            const std::vector<BYTE> src = Noise((size_t)sp * s.sh, s.sw * 7 + s.dh);
            std::vector<BYTE> dst(dp * s.dh, 0xEE);
            const std::vector<BYTE> want = Model(f.sse2, src, s.sw, s.sh, sp, dst, s.dw, s.dh, dp);
            f.fn(dst.data(), s.dw, s.dh, dp, src.data(), s.sw, s.sh, sp, nullptr);
            ASSERT_EQ(dst, want) << s.sw << "x" << s.sh << "->" << s.dw << "x" << s.dh << (f.sse2 ? " sse2" : "");
        }
}

TEST(ResizeYUY2, TheFeatureWordPicksTheForm) {
    // A flat luma of 235: the portable and MMX forms keep it, the SSE2 form gives 234.
    std::vector<BYTE> src(4 * 4 * 2), dst(4 * 4 * 2);
    for (size_t i = 0; i < src.size(); ++i) src[i] = i % 2 == 0 ? 235 : 128;
    for (DWORD word : {0u, KV_CPU_MMX, KV_CPU_MMX | KV_CPU_SSE2}) {
        FeatureWord fw(word);
        ImgResizeYUY2(dst.data(), 4, 4, 8, src.data(), 4, 4, 8);
        EXPECT_EQ(dst[0], word & KV_CPU_SSE2 ? 234 : 235);
        EXPECT_EQ(dst[1], 128);
    }
}

TEST(ResizeYUY2, EdgesOfTheCall) {
    std::vector<BYTE> src = Noise(8 * 4, 1), dst(7 * 2 * 2, 0xEE);
    // Width 7: three pairs written, column 6 left alone.
    ImgResizeYUY2Portable(dst.data(), 7, 2, 14, src.data(), 4, 4, 8);
    EXPECT_EQ(dst[12], 0xEE);
    EXPECT_EQ(dst[13], 0xEE);
    // Any size 0: nothing written.
    std::vector<BYTE> keep(dst);
    ImgResizeYUY2(dst.data(), 0, 2, 14, src.data(), 4, 4, 8);
    ImgResizeYUY2(dst.data(), 4, 2, 14, src.data(), 4, 0, 8);
    EXPECT_EQ(dst, keep);
    ImgResizeYUY2RowSse2(dst.data(), src.data(), 4, 8, nullptr, nullptr, 0);
    EXPECT_EQ(dst, keep);
    // The back-to-back form is the portable form with rows 4 * (w / 2) bytes apart.
    std::vector<BYTE> packed(6 * 2 * 3), pitched(6 * 2 * 3);
    ImgResizeYUY2MmxAlt(packed.data(), 6, 3, src.data(), 4, 4, 8);
    ImgResizeYUY2Portable(pitched.data(), 6, 3, 12, src.data(), 4, 4, 8);
    EXPECT_EQ(packed, pitched);
}

TEST(ResizeYUY2, Block8AndTheImageWrapper) {
    // At integer positions the block form copies: 9 -> 5 pixels has x step 2.0, 3 -> 2 rows 1.0.
    const std::vector<BYTE> src = Noise(40 * 3, 2);
    std::vector<BYTE> dst(18 * 2, 0xEE);
    // The steps are (19 * 256 - 256) / 9 = 512 and (3 * 256 - 256) / 2 = 256, so both fractions
    // stay 0 and output pixel k is source pixel 2k.
    ImgResizeYUY2Block8(dst.data(), 9, 2, 18, src.data(), 19, 3, 40);
    for (int r = 0; r < 2; ++r) {
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(dst[r * 18 + 2 * k], src[r * 40 + 4 * k]) << k;
            EXPECT_EQ(dst[r * 18 + 2 * k + 1], src[r * 40 + 4 * k + ((k & 1) ? 3 : 1)]) << k;
        }
        EXPECT_EQ(dst[r * 18 + 16], 0xEE);  // the ninth column is not part of a block
    }
    std::vector<BYTE> a(16 * 2, 1);
    EXPECT_EQ(ImgResizeYUY2Image(nullptr, 4, 2, 8, a.data(), 4, 2, 8), 0);
    const std::vector<BYTE> img = Noise(10 * 2, 3);
    // Equal sizes must come out as an exact copy here, which the resampler's own step of 192 would
    // not give. The pitches differ, so rows are compared one at a time.
    EXPECT_EQ(ImgResizeYUY2Image(img.data(), 4, 2, 10, a.data(), 4, 2, 16), 1);
    for (int r = 0; r < 2; ++r) EXPECT_EQ(memcmp(&a[r * 16], &img[r * 10], 8), 0);
}

TEST(ResizeYUY2, RectanglesThroughResizeRect) {
    struct Case {
        RECT dst, src;
        INT want;
    };
    // The source is 10x7 and the destination 8x6. A right edge of 10 is refused as outside, a left
    // edge of 1 as splitting a pair. The last case is one pixel wide: it holds no whole pair, so
    // it succeeds without writing.
    const Case cases[] = {{{2, 1, 8, 5}, {0, 0, 10, 6}, IMG_OK}, {{0, 0, 8, 6}, {4, 2, 6, 3}, IMG_OK},
                          {{2, 2, 2, 4}, {0, 0, 4, 4}, IMG_OK},  {{0, 0, 10, 6}, {0, 0, 4, 4}, IMG_BADARG},
                          {{1, 0, 4, 4}, {0, 0, 4, 4}, IMG_BADARG}, {{4, 3, 5, 4}, {6, 5, 7, 6}, IMG_OK}};
    // Word 0 selects the portable form, which the expected picture below is computed with.
    FeatureWord fw(0);
    for (const Case& c : cases) {
        std::vector<BYTE> s = Noise(10 * 2 * 7, 4), d(8 * 2 * 6, 0xEE);
        IMAGE_BUF si{s.data(), 16, 20, 10, 7, IMGFMT_YUY2, nullptr}, di{d.data(), 16, 16, 8, 6, IMGFMT_YUY2, nullptr};
        INT mode = 1;
        ASSERT_EQ(ImgResizeRect(&di, &si, &mode, &c.dst, &c.src), c.want);
        std::vector<BYTE> want(8 * 2 * 6, 0xEE);
        if (c.want == IMG_OK) {
            const int dw = c.dst.right - c.dst.left, dh = c.dst.bottom - c.dst.top;
            if (dw > 0 && dh > 0) {
                std::vector<BYTE> sub(s.begin() + c.src.top * 20 + 2 * c.src.left, s.end());
                std::vector<BYTE> out(d.size(), 0xEE);
                ImgResizeYUY2Portable(&want[c.dst.top * 16 + 2 * c.dst.left], dw, dh, 16, sub.data(),
                                      c.src.right - c.src.left, c.src.bottom - c.src.top, 20);
            }
        }
        EXPECT_EQ(d, want) << c.dst.left << "," << c.dst.top;
    }
}

}  // namespace
