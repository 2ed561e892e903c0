/*
 * Checks ImgResizeRect, ImgResize and the planar fast path on pictures filled with seeded noise.
 * Expected output comes from outside the call under test: rows of the source for equal sizes,
 * separate ImgResample calls per plane for real scaling, and snapshots of the destination where
 * nothing may be drawn. Planar owns both the pixels and the IMAGE_BUF that points at them, so a
 * typical test builds a source and a destination, runs one call and compares bytes. Grey and UYVY
 * pictures use hand-built records, since Planar lays out 4:2:0 data only.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "imaging/Resize.h"

namespace {

// A planar picture in its own exact-size buffer.
struct Planar {
    std::vector<BYTE> bytes;
    IMAGE_BUF img{};
    // Luma takes w * h bytes and each chroma plane a quarter of that: 8x8 gives 64 + 16 + 16 = 96.
    // With no spare bytes, a stray access leaves the allocation instead of landing in slack.
    Planar(INT format, INT w, INT h, unsigned seed) : bytes((size_t)w * h * 3 / 2) {
        std::mt19937 rng(seed);
        for (BYTE& b : bytes) b = (BYTE)rng();
        // img points into this object's own vector, so a copied Planar would still describe the
        // original's pixels.
        img.pbData = bytes.data();
        img.nBitCount = 12;
        img.nFormat = format;
        img.nWidth = img.nPitch = w;
        img.nHeight = h;
    }
    BYTE* Y() { return bytes.data(); }
    BYTE* Second() { return bytes.data() + (size_t)img.nWidth * img.nHeight; }
    // The quarter is exact only for even sizes; 50x38 gives 475 = 25 * 19.
    BYTE* Third() { return Second() + (size_t)img.nWidth * img.nHeight / 4; }
};

TEST(ResizeRect, EqualSizesCopyTheCropWhateverTheMode) {
    Planar src(IMGFMT_YV12, 720, 576, 1);
    // The crop is 320x240, the destination's size, so no scaling is left. Its even corner (8, 8)
    // becomes (4, 4) in the chroma planes.
    const RECT crop = {8, 8, 328, 248};
    for (INT mode : {0, 1, 2}) {
        Planar dst(IMGFMT_YV12, 320, 240, 2);
        ASSERT_EQ(ImgResizeRect(&dst.img, &src.img, &mode, nullptr, &crop), IMG_OK);
        for (int y = 0; y < 240; ++y)
            ASSERT_EQ(memcmp(dst.Y() + y * 320, src.Y() + (y + 8) * 720 + 8, 320), 0) << "mode " << mode;
        for (int y = 0; y < 120; ++y) {
            ASSERT_EQ(memcmp(dst.Second() + y * 160, src.Second() + (y + 4) * 360 + 4, 160), 0);
            ASSERT_EQ(memcmp(dst.Third() + y * 160, src.Third() + (y + 4) * 360 + 4, 160), 0);
        }
    }
}

TEST(ResizeRect, PlanarPathMatchesPlaneByPlaneResampling) {
    // 720x576 -> 352x288 with mode 2 takes nearest chroma; upscaling takes bilinear chroma.
    struct Case {
        INT sw, sh, dw, dh, mode, chromaMode;
    };
    for (const Case c : {Case{720, 576, 352, 288, 2, 0}, Case{352, 288, 720, 576, 2, 1}, Case{96, 64, 50, 38, 1, 1},
                         Case{96, 64, 50, 38, 0, 0}, Case{96, 64, 50, 38, 5, 1}}) {
        Planar src(IMGFMT_I420, c.sw, c.sh, 3);
        Planar dst(IMGFMT_I420, c.dw, c.dh, 4);
        INT mode = c.mode;
        ASSERT_EQ(ImgResizeRect(&dst.img, &src.img, &mode, nullptr, nullptr), IMG_OK);
        const double xr = (double)c.sw / c.dw, yr = (double)c.sh / c.dh;
        std::vector<BYTE> luma((size_t)c.dw * c.dh), chroma((size_t)c.dw / 2 * (c.dh / 2));
        // Mode 2 resamples luma as mode 1; the other modes reach ImgResample unchanged, 5
        // included. The step per output pixel is the plain size ratio, 720 / 352 = 2.045 across.
        ImgResample(luma.data(), c.dw, 1, src.Y(), c.sw, 1, c.mode == 2 ? 1 : c.mode, 0, xr, 0, yr, c.sw, c.sh, c.dw,
                    c.dh);
        EXPECT_EQ(memcmp(luma.data(), dst.Y(), luma.size()), 0) << c.sw << "->" << c.dw << " mode " << c.mode;
        // chroma: halved sizes and pitches, the luma's ratios
        ImgResample(chroma.data(), c.dw / 2, 1, src.Third(), c.sw / 2, 1, c.chromaMode, 0, xr, 0, yr, c.sw / 2,
                    c.sh / 2, c.dw / 2, c.dh / 2);
        EXPECT_EQ(memcmp(chroma.data(), dst.Third(), chroma.size()), 0) << c.sw << "->" << c.dw << " mode " << c.mode;
    }
}

TEST(ResizeRect, RectangleValidation) {
    struct Case {
        RECT dst;
        INT want;
    };
    const Case cases[] = {
        {{0, 0, 9, 8}, IMG_BADARG},  // right = width + 1
        {{0, -1, 8, 8}, IMG_BADARG}, {{5, 0, 4, 8}, IMG_BADARG}, {{0, 6, 8, 5}, IMG_BADARG},
        {{3, 3, 3, 8}, IMG_OK},      // empty: accepted, nothing drawn
        {{2, 2, 6, 8}, IMG_OK},
    };
    for (const Case& c : cases) {
        Planar src(IMGFMT_YV12, 8, 8, 5);
        Planar dst(IMGFMT_YV12, 8, 8, 6);
        Planar srcAlpha(IMGFMT_YV12, 8, 8, 7), dstAlpha(IMGFMT_YV12, 8, 8, 8);
        src.img.pAlpha = &srcAlpha.img;
        dst.img.pAlpha = &dstAlpha.img;
        // Refused and empty rectangles must leave both the picture and its alpha untouched, so
        // both are saved before the call.
        const std::vector<BYTE> before = dst.bytes, alphaBefore = dstAlpha.bytes;
        INT mode = 1;
        EXPECT_EQ(ImgResizeRect(&dst.img, &src.img, &mode, &c.dst, nullptr), c.want);
        if (c.want != IMG_OK || c.dst.left == c.dst.right) {
            EXPECT_EQ(dst.bytes, before);
            EXPECT_EQ(dstAlpha.bytes, alphaBefore);
        } else {
            EXPECT_NE(dstAlpha.bytes, alphaBefore);  // the alpha image is resized along
        }
    }
}

TEST(ResizeRect, FormatResults) {
    Planar a(IMGFMT_YV12, 8, 8, 1), b(IMGFMT_I420, 8, 8, 2);
    INT mode = 1;
    // Two 12-bit layouts of equal size still do not mix: the call does not convert between YV12
    // and I420.
    EXPECT_EQ(ImgResizeRect(&a.img, &b.img, &mode, nullptr, nullptr), IMG_BADARG);
    IMAGE_BUF empty = a.img;
    empty.pbData = nullptr;
    EXPECT_EQ(ImgResizeRect(&empty, &a.img, &mode, nullptr, nullptr), IMG_BADARG);

    std::vector<BYTE> p1(8 * 16), p2(8 * 16);
    IMAGE_BUF u1{p1.data(), 16, 16, 8, 8, IMGFMT_UYVY, nullptr}, u2{p2.data(), 16, 16, 8, 8, IMGFMT_UYVY, nullptr};
    EXPECT_EQ(ImgResizeRect(&u1, &u2, &mode, nullptr, nullptr), IMG_UNSUPPORTED);
    // Alpha images resized along do not turn the image's own failure into success.
    std::vector<BYTE> g1(64), g2(64, 50);
    IMAGE_BUF a1{g1.data(), 8, 8, 8, 8, IMGFMT_GRAY8, nullptr}, a2{g2.data(), 8, 8, 8, 8, IMGFMT_GRAY8, nullptr};
    u1.pAlpha = &a1;
    u2.pAlpha = &a2;
    EXPECT_EQ(ImgResizeRect(&u1, &u2, &mode, nullptr, nullptr), IMG_UNSUPPORTED);
    // g1 started as zeros and g2 as 50s, so equality shows the alpha was copied although the call
    // reported IMG_UNSUPPORTED.
    EXPECT_EQ(g1, g2);

    // Grey images go through the plane resampler; records whose rows overlap are refused.
    IMAGE_BUF grey1{g1.data(), 8, 8, 8, 8, IMGFMT_GRAY8, nullptr}, grey2{g2.data(), 8, 4, 4, 4, IMGFMT_GRAY8, nullptr};
    EXPECT_EQ(ImgResizeRect(&grey1, &grey2, &mode, nullptr, nullptr), IMG_OK);
    grey2.nPitch = 3;
    EXPECT_EQ(ImgResizeRect(&grey1, &grey2, &mode, nullptr, nullptr), IMG_BADARG);
}

TEST(ResizeRect, OddRectanglesStayInsideExactBuffers) {
    // Exact-size buffers: any tap or write outside a plane shows in the sanitizer build.
    const RECT rects[] = {{1, 1, 6, 6}, {3, 1, 8, 8}, {0, 0, 7, 5}, {5, 3, 6, 4}, {1, 0, 2, 8}};
    // Five source and five destination rectangles are paired in four modes, 100 calls. {5, 3, 6,
    // 4} is a single pixel at odd coordinates, which covers only part of a chroma sample.
    for (const RECT& s : rects)
        for (const RECT& d : rects)
            for (INT mode : {0, 1, 2, 5}) {
                Planar src(IMGFMT_YV12, 8, 8, 1), dst(IMGFMT_YV12, 8, 8, 2);
                EXPECT_EQ(ImgResizeRect(&dst.img, &src.img, &mode, &d, &s), IMG_OK);
            }
}

TEST(ResizePlanarFast, NegativeEqualSizesCopyNothing) {
    std::vector<BYTE> src(64, 1), dst(64, 0xCD);
    // Starting in the middle leaves 32 bytes before the pointer, so a small step backwards would
    // hit the 0xCD fill and show.
    BYTE* d = dst.data() + 32;
    const BYTE* s = src.data() + 32;
    EXPECT_EQ(ImgResizePlanarFast(s, s, s, -4, 2, 8, d, d, d, -4, 2, 8, 1), 1);
    EXPECT_EQ(dst, std::vector<BYTE>(64, 0xCD));
}

TEST(Resize, WholeImages) {
    // Both destinations start from seed 2, so bytes neither call writes cannot make them differ.
    Planar src(IMGFMT_I420, 16, 12, 1), viaRect(IMGFMT_I420, 10, 6, 2), whole(IMGFMT_I420, 10, 6, 2);
    INT mode = 1;
    ASSERT_EQ(ImgResize(&whole.img, &src.img, &mode), IMG_OK);
    ASSERT_EQ(ImgResizeRect(&viaRect.img, &src.img, &mode, nullptr, nullptr), IMG_OK);
    EXPECT_EQ(whole.bytes, viaRect.bytes);
}

}  // namespace
