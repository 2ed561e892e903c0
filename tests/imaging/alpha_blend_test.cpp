/*
 * Checks alpha blending of planar and packed pictures against hand-worked values, a reference
 * computed here, and the portable path. Each test builds pictures that own their pixels and hands
 * their image records either to ImgAlphaBlend, which takes several formats, or straight to one
 * format's kernel, whose last argument is 1 for SSE2 and 0 for portable code. Where two paths are
 * compared, both start from equal copies of one destination, since blending overwrites it. Several
 * tests compare whole buffers, so a stray write outside the rectangle fails them just as a wrong
 * pixel does.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "colorconv/cpu_features.h"
#include "imaging/AlphaBlend.h"

#include "ImagingTestUtil.h"

namespace {

using imgtest::FeatureWord;
using imgtest::Noise;

// The record's pbData is a raw pointer into bytes, so the picture must outlive every use of img,
// and resizing the vector means setting pbData again.
struct Picture {
    std::vector<BYTE> bytes;
    IMAGE_BUF img{};
    // Planar pictures get the library's layout; packed ones rows of w * bpp bytes.
    Picture(INT format, INT w, INT h, INT bytesPerPixel, unsigned seed, int fill = -1) {
        const bool planar = format == IMGFMT_YV12 || format == IMGFMT_I420;
        // Planar 4:2:0 takes one luma byte per pixel plus two quarter-size planes, so 4 x 2 needs
        // 8 + 2 + 2 = 12 bytes; bytesPerPixel plays no part there.
        const size_t size = planar ? (size_t)w * h * 3 / 2 : (size_t)w * h * bytesPerPixel;
        bytes.resize(size);
        std::mt19937 rng(seed);
        // A fill of 0 or more gives a flat picture; a negative one gives noise that the seed makes
        // repeatable.
        for (BYTE& b : bytes) b = fill >= 0 ? (BYTE)fill : (BYTE)rng();
        img.pbData = bytes.data();
        img.nFormat = format;
        img.nWidth = w;
        img.nHeight = h;
        img.nPitch = planar ? w : w * bytesPerPixel;
        img.nBitCount = planar ? 12 : 8 * bytesPerPixel;
    }
    // Copies own their bytes: the record points at the copy's buffer.
    Picture(const Picture& o) : bytes(o.bytes), img(o.img) { img.pbData = bytes.data(); }
    // After the record is copied it still points into the other picture's buffer, so pbData is set
    // last. A pAlpha pointer is copied as it stands, and both pictures then share that alpha
    // image.
    Picture& operator=(const Picture& o) {
        bytes = o.bytes;
        img = o.img;
        img.pbData = bytes.data();
        return *this;
    }
    BYTE* Luma(int x, int y) { return bytes.data() + (size_t)y * img.nWidth + x; }
    // The chroma planes are named by position because YV12 stores V first and I420 stores U first.
    // Coordinates are in chroma samples, half the luma ones.
    BYTE* Second(int x, int y) {
        return bytes.data() + (size_t)img.nWidth * img.nHeight + (size_t)y * (img.nWidth / 2) + x;
    }
    BYTE* Third(int x, int y) {
        const size_t luma = (size_t)img.nWidth * img.nHeight;
        return bytes.data() + luma + luma / 4 + (size_t)y * (img.nWidth / 2) + x;
    }
};

// A value of -1 passes through as a negative fill and yields random alpha.
Picture Alpha(INT w, INT h, int value, unsigned seed = 0) { return Picture(IMGFMT_GRAY8, w, h, 1, seed, value); }

TEST(PlanarBlend, WorkedNumbers) {
    struct Case {
        int d, s, a, want;
    };
    // The expected values follow (d * (256 - a) + s * a) >> 8. For 200, 0, 100 that is 31200 >> 8
    // = 121. Alpha 255 still leaves 1/256 of the destination, so 255 over 0 gives 254, while alpha
    // 0 returns the destination exactly.
    for (const Case c : {Case{200, 0, 100, 121}, Case{16, 235, 100, 101}, Case{0, 255, 255, 254}, Case{77, 200, 0, 77}}) {
        // ImgAlphaBlend has no path argument, so the global feature word is varied instead. Rows
        // of 40 luma and 20 chroma bytes are not multiples of 16, which leaves a remainder after
        // any 16-byte steps.
        for (DWORD word : {0u, KV_CPU_SSE2}) {
            FeatureWord fw(word);
            Picture dst(IMGFMT_YV12, 40, 4, 1, 0, c.d), src(IMGFMT_YV12, 40, 4, 1, 0, c.s);
            Picture alpha = Alpha(40, 4, c.a);
            ASSERT_EQ(ImgAlphaBlend(&dst.img, &src.img, &alpha.img, nullptr, nullptr), IMG_OK);
            for (BYTE b : dst.bytes) ASSERT_EQ(b, c.want) << c.d << " " << c.s << " " << c.a << " word " << word;
        }
    }
}

TEST(PlanarBlend, ChromaTakesTheBlocksTopLeftAlpha) {
    Picture dst(IMGFMT_I420, 4, 2, 1, 0, 10), src(IMGFMT_I420, 4, 2, 1, 0, 250);
    Picture alpha = Alpha(4, 2, 0);
    // Only pixel (0, 0) is opaque. Averaging the block's four alphas would give about 63 and a
    // much darker chroma sample than the expected 249; the next chroma sample reads alpha (2, 0),
    // which is 0.
    alpha.bytes[0] = 255;
    ASSERT_EQ(ImgAlphaBlend(&dst.img, &src.img, &alpha.img, nullptr, nullptr), IMG_OK);
    EXPECT_EQ(*dst.Luma(0, 0), (10 + 255 * 250) >> 8);
    EXPECT_EQ(*dst.Luma(1, 0), 10);
    EXPECT_EQ(*dst.Luma(0, 1), 10);
    EXPECT_EQ(*dst.Luma(1, 1), 10);
    EXPECT_EQ(*dst.Second(0, 0), 249);
    EXPECT_EQ(*dst.Third(0, 0), 249);
    EXPECT_EQ(*dst.Second(1, 0), 10);
}

TEST(PlanarBlend, OddRectangleLeavesLastRowAndColumn) {
    Picture dst(IMGFMT_YV12, 8, 8, 1, 0, 200), src(IMGFMT_YV12, 8, 8, 1, 0, 0);
    Picture alpha = Alpha(8, 8, 100);
    // A 5 x 5 rectangle is blended as 4 x 4 luma and 2 x 2 chroma, because a chroma sample covers
    // two rows and two columns.
    const RECT r = {0, 0, 5, 5};
    ASSERT_EQ(ImgAlphaBlend(&dst.img, &src.img, &alpha.img, &r, &r), IMG_OK);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(*dst.Luma(x, y), (x < 4 && y < 4) ? 121 : 200) << x << "," << y;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(*dst.Second(x, y), (x < 2 && y < 2) ? 121 : 200);
}

TEST(PlanarBlend, OffsetRectanglesPlaceSourceOverDestination) {
    Picture dst(IMGFMT_I420, 16, 8, 1, 1), src(IMGFMT_I420, 12, 6, 1, 2);
    Picture alpha = Alpha(12, 6, -1, 3);
    Picture before = dst;
    const RECT d = {6, 2, 14, 6}, s = {2, 2, 10, 6};
    ASSERT_EQ(ImgAlphaBlend(&dst.img, &src.img, &alpha.img, &d, &s), IMG_OK);
    // Starting the reference from the untouched destination makes the final comparison cover the
    // pixels outside the rectangle too.
    Picture ref = before;
    auto blend = [](int dd, int ss, int a) { return (dd * (256 - a) + ss * a) >> 8; };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            *ref.Luma(6 + x, 2 + y) = blend(*before.Luma(6 + x, 2 + y), *src.Luma(2 + x, 2 + y),
                                            alpha.bytes[(2 + y) * 12 + 2 + x]);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            // Alpha is addressed in source coordinates, at the top-left luma pixel of the chroma
            // sample's block. For x = y = 1 that is column 4, row 4, or byte 4 * 12 + 4 = 52.
            const int a = alpha.bytes[(2 + 2 * y) * 12 + 2 + 2 * x];
            *ref.Second(3 + x, 1 + y) = blend(*before.Second(3 + x, 1 + y), *src.Second(1 + x, 1 + y), a);
            *ref.Third(3 + x, 1 + y) = blend(*before.Third(3 + x, 1 + y), *src.Third(1 + x, 1 + y), a);
        }
    EXPECT_EQ(dst.bytes, ref.bytes);
}

TEST(PlanarBlend, Sse2EqualsPortableBitForBit) {
    std::mt19937 rng(42);
    for (int w = 2; w <= 48; w += 1)
        for (int h : {2, 3, 6}) {
            // The source is rounded up to even sizes while the rectangle keeps w and h, so w = 5,
            // h = 3 blends part of a 6 x 4 picture and odd rectangles are exercised as well.
            Picture src(IMGFMT_YV12, w + (w & 1), h + (h & 1), 1, rng());
            Picture base(IMGFMT_YV12, w + 4, h + 2, 1, rng());
            Picture alpha = Alpha(src.img.nWidth, src.img.nHeight, -1, rng());
            // The odd destination origin (3, 1) keeps the written bytes off the start of the
            // buffer.
            const RECT s = {0, 0, w, h}, d = {3, 1, 3 + w, 1 + h};
            Picture a = base, b = base;
            ASSERT_EQ(ImgBlendPlanar420(&a.img, &src.img, &alpha.img, &d, &s, 1), S_OK);
            ASSERT_EQ(ImgBlendPlanar420(&b.img, &src.img, &alpha.img, &d, &s, 0), S_OK);
            ASSERT_EQ(a.bytes, b.bytes) << "w " << w << " h " << h;
        }
}

TEST(PackedBlend, Sse2EqualsPortableForEveryKernel) {
    std::mt19937 rng(7);
    for (int w = 1; w <= 21; ++w) {
        Picture alpha = Alpha(w, 3, -1, rng());
        for (INT bpp : {2, 3, 4}) {
            const INT fmt = bpp == 2 ? IMGFMT_YUY2 : bpp == 3 ? IMGFMT_RGB24 : IMGFMT_RGB32;
            Picture src(fmt, w, 3, bpp, rng()), base(fmt, w, 3, bpp, rng());
            Picture a = base, b = base;
            const RECT r = {0, 0, w, 3};
            HRESULT ha, hb;
            if (bpp == 2) {
                ha = ImgBlendYUY2Alpha(&a.img, &src.img, &alpha.img, &r, &r, 1);
                hb = ImgBlendYUY2Alpha(&b.img, &src.img, &alpha.img, &r, &r, 0);
            } else if (bpp == 3) {
                ha = ImgBlendRGB24Alpha(&a.img, &src.img, &alpha.img, &r, &r, 1);
                hb = ImgBlendRGB24Alpha(&b.img, &src.img, &alpha.img, &r, &r, 0);
            } else {
                ha = ImgBlendRGB32Alpha(&a.img, &src.img, &alpha.img, &r, &r, 1);
                hb = ImgBlendRGB32Alpha(&b.img, &src.img, &alpha.img, &r, &r, 0);
                ASSERT_EQ(ha, S_OK);
                ASSERT_EQ(a.bytes, b.bytes) << "rgb32 alpha w " << w;
                // The fourth byte of a destination pixel is not blended and must survive.
                for (int i = 3; i < (int)a.bytes.size(); i += 4) ASSERT_EQ(a.bytes[i], base.bytes[i]);
                // RGB32 has a second kernel that takes alpha from the source's own fourth byte.
                // Both destinations are reset first, or it would blend over the first kernel's
                // output.
                a = base;
                b = base;
                ha = ImgBlendRGB32(&a.img, &src.img, &r, &r, 1);
                hb = ImgBlendRGB32(&b.img, &src.img, &r, &r, 0);
            }
            ASSERT_EQ(ha, S_OK);
            ASSERT_EQ(hb, S_OK);
            ASSERT_EQ(a.bytes, b.bytes) << "bpp " << bpp << " w " << w;
            // Equal results would also come from two kernels that did nothing, so the picture must
            // have changed.
            ASSERT_NE(a.bytes, base.bytes);
        }
    }
}

TEST(PackedBlend, WorkedPixels) {
    Picture dst(IMGFMT_RGB32, 1, 1, 4, 0), src(IMGFMT_RGB32, 1, 1, 4, 0);
    dst.bytes = {110, 120, 130, 7};
    src.bytes = {10, 20, 30, 128};
    // The pointer is taken again after the assignment because a vector may move its storage.
    dst.img.pbData = dst.bytes.data();
    src.img.pbData = src.bytes.data();
    // An attached alpha image is not what RGB32 uses: its own fourth byte is.
    Picture ignored = Alpha(1, 1, 255);
    // Alpha 128 gives (110 * 128 + 10 * 128) >> 8 = 60 in the first byte; using the attached 255
    // would give 10.
    src.img.pAlpha = &ignored.img;
    ASSERT_EQ(ImgAlphaBlend(&dst.img, &src.img, nullptr, nullptr, nullptr), IMG_OK);
    EXPECT_EQ(dst.bytes, (std::vector<BYTE>{60, 70, 80, 7}));

    // YUY2: each pixel's Y byte and the chroma byte after it take that pixel's alpha.
    Picture ydst(IMGFMT_YUY2, 2, 1, 2, 0, 0), ysrc(IMGFMT_YUY2, 2, 1, 2, 0, 200);
    Picture yalpha = Alpha(2, 1, 0);
    yalpha.bytes[1] = 128;
    ysrc.img.pAlpha = &yalpha.img;
    ASSERT_EQ(ImgAlphaBlend(&ydst.img, &ysrc.img, nullptr, nullptr, nullptr), IMG_OK);
    EXPECT_EQ(ydst.bytes, (std::vector<BYTE>{0, 0, 100, 100}));
}

TEST(BlendChecks, ResultsAndNothingWritten) {
    Picture dst(IMGFMT_YV12, 8, 8, 1, 1), src(IMGFMT_YV12, 8, 8, 1, 2);
    Picture alpha = Alpha(8, 8, 100);
    const std::vector<BYTE> before = dst.bytes;
    // In turn these are a valid rectangle, one whose height differs from it, one with left beyond
    // right, and one starting left of the picture.
    const RECT full = {0, 0, 8, 8}, short7 = {0, 0, 8, 7}, inverted = {4, 0, 2, 8}, negative = {-2, 0, 6, 8};
    EXPECT_EQ(ImgAlphaBlend(&dst.img, &src.img, &alpha.img, &full, &short7), IMG_FAILED);
    EXPECT_EQ(ImgAlphaBlend(&dst.img, &src.img, &alpha.img, &inverted, &inverted), IMG_FAILED);
    EXPECT_EQ(ImgAlphaBlend(&dst.img, &src.img, &alpha.img, &negative, &negative), IMG_FAILED);
    EXPECT_EQ(ImgAlphaBlend(&dst.img, &src.img, nullptr, nullptr, nullptr), IMG_FAILED);  // no alpha at all
    // An alpha image smaller than the source rectangle is refused rather than read past.
    Picture small = Alpha(8, 6, 100);
    EXPECT_EQ(ImgAlphaBlend(&dst.img, &src.img, &small.img, nullptr, nullptr), IMG_FAILED);
    EXPECT_EQ(ImgBlendPlanar420(&dst.img, &src.img, &small.img, &full, &full, 1), E_INVALIDARG);
    EXPECT_EQ(ImgBlendPlanar420(&dst.img, &src.img, &alpha.img, nullptr, &full, 1), E_POINTER);
    EXPECT_EQ(dst.bytes, before);

    Picture i420(IMGFMT_I420, 8, 8, 1, 3);
    // Differing formats are a bad argument even though both are planar, whereas two matching grey
    // pictures are reported as unsupported.
    EXPECT_EQ(ImgAlphaBlend(&dst.img, &i420.img, &alpha.img, nullptr, nullptr), IMG_BADARG);
    Picture grey(IMGFMT_GRAY8, 8, 8, 1, 4), grey2(IMGFMT_GRAY8, 8, 8, 1, 5);
    EXPECT_EQ(ImgAlphaBlend(&grey.img, &grey2.img, &alpha.img, nullptr, nullptr), IMG_UNSUPPORTED);
    Picture odd(11, 8, 8, 1, 6), odd2(11, 8, 8, 1, 7);
    EXPECT_EQ(ImgAlphaBlend(&odd.img, &odd2.img, &alpha.img, nullptr, nullptr), IMG_BADARG);

    // The source's attached alpha image serves when none is given.
    src.img.pAlpha = &alpha.img;
    // The alpha is attached only now, since the earlier call without any alpha has to fail.
    EXPECT_EQ(ImgAlphaBlend(&dst.img, &src.img, nullptr, nullptr, nullptr), IMG_OK);
    EXPECT_NE(dst.bytes, before);
}

}  // namespace
