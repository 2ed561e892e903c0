/*
 * Checks that CFramePreprocessor scales, letterboxes and blends planar 4:2:0 frames byte for byte.
 * Random frames go through Init and Scale, and the output is compared with a frame that Expected
 * builds from plain resize and fill calls. Output buffers start with stale or marker bytes, so a
 * region the code leaves alone can be told from one it paints. The blend tests use flat planes
 * instead, which lets the mixed values be worked out by hand. Init must come before Scale, and the
 * failure tests pin down what the output holds when a step is refused.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "imaging/FramePreprocessor.h"
#include "imaging/Resize.h"

namespace {

// Holds a luma plane followed by two quarter-size chroma planes, every byte between 30 and 229.
// The seed fixes the content, so a failing frame can be produced again.
std::vector<BYTE> Frame(INT w, INT h, unsigned seed) {
    std::vector<BYTE> v((size_t)w * h * 3 / 2);
    std::mt19937 rng(seed);
    for (BYTE& b : v) b = (BYTE)(rng() % 200 + 30);  // never black, so bars are visible
    return v;
}

// Declared ahead of its definition because the work buffer test compares against it before the
// blend tests define it.
std::vector<BYTE> Flat(INT w, INT h, BYTE y, BYTE second, BYTE third);

// Describes the vector without copying it, so the vector must outlive the record and must not be
// resized meanwhile. The pitch equals the width: rows have no padding.
IMAGE_BUF Rec(std::vector<BYTE>& v, INT w, INT h) { return IMAGE_BUF{v.data(), 12, w, w, h, IMGFMT_YV12, nullptr}; }

// One geometry with the rectangles given to Init. Layout 0 fills black and then draws into dst, 1
// draws into dst without a fill, and any other value stretches over the whole output and ignores
// dst.
struct LayoutCase {
    const char* name;
    INT srcW, srcH, dstW, dstH;
    RECT src, dst;
    INT layout;
};

// The frame the layout must produce, from the library's own operations in the stated order.
std::vector<BYTE> Expected(const LayoutCase& c, std::vector<BYTE>& in, const std::vector<BYTE>& stale) {
    // Starting from the stale bytes matters for layout 1, where pixels outside dst must come
    // through unchanged.
    std::vector<BYTE> out = stale;
    IMAGE_BUF s = Rec(in, c.srcW, c.srcH), d = Rec(out, c.dstW, c.dstH);
    const INT cw = c.src.right - c.src.left, ch = c.src.bottom - c.src.top;
    INT mode = 1;
    IMAGE_BUF* from = &s;
    const RECT* fromRect = &c.src;
    std::vector<BYTE> work((size_t)cw * ch * 3 / 2);
    IMAGE_BUF w = Rec(work, cw, ch);
    // Only the sizes are compared. A source rectangle smaller than the frame is first copied at
    // its own size into the work picture, and the second resize then reads all of that picture, so
    // no source rectangle is passed on.
    if (cw != c.srcW || ch != c.srcH) {
        const RECT whole = {0, 0, cw, ch};
        EXPECT_EQ(ImgResizeRect(&w, &s, &mode, &whole, &c.src), IMG_OK);
        from = &w;
        fromRect = nullptr;
    }
    if (c.layout == 0) {
        // The fill has to come before the resize, or it would wipe out the picture.
        EXPECT_EQ(ImgFillColor(&d, 0), IMG_OK);
        EXPECT_EQ(ImgResizeRect(&d, from, &mode, &c.dst, fromRect), IMG_OK);
    } else if (c.layout == 1) {
        EXPECT_EQ(ImgResizeRect(&d, from, &mode, &c.dst, nullptr), IMG_OK);
    } else {
        EXPECT_EQ(ImgResizeRect(&d, from, &mode, nullptr, nullptr), IMG_OK);
    }
    return out;
}

// Runs the same body once for each LayoutCase listed in the instantiation below.
class ScaleLayouts : public ::testing::TestWithParam<LayoutCase> {};

// Three frames with different content pass through one object. The stale output differs each time
// as well, so a result that leaned on the previous frame would not match.
TEST_P(ScaleLayouts, ProduceTheLayoutFrameAfterFrameWithoutNewTables) {
    const LayoutCase c = GetParam();
    CFramePreprocessor pre;
    ASSERT_EQ(pre.Init(&c.dst, &c.src, c.layout), IMG_OK);
    // The size is known right after Init, before any frame arrives, and is that of the source
    // rectangle even when no crop is needed: 720 x 576 gives 622080 bytes.
    EXPECT_EQ(pre.WorkBufferSize(),
              (size_t)(c.src.right - c.src.left) * (size_t)(c.src.bottom - c.src.top) * 3 / 2);
    UINT builds = 0;
    for (unsigned frame = 0; frame < 3; ++frame) {
        std::vector<BYTE> in = Frame(c.srcW, c.srcH, frame);
        const std::vector<BYTE> stale = Frame(c.dstW, c.dstH, 100 + frame);
        std::vector<BYTE> out = stale;
        ASSERT_EQ(pre.Scale(out.data(), in.data(), c.srcW, c.srcH, c.dstW, c.dstH), IMG_OK);
        ASSERT_EQ(out, Expected(c, in, stale)) << c.name << " frame " << frame;
        // The first Scale may build tables, so its count is the baseline. Frames one and two share
        // the geometry and must leave it unchanged.
        if (frame == 0) builds = pre.TableBuilds();
        EXPECT_EQ(pre.TableBuilds(), builds) << "tables rebuilt for the same geometry";
    }
}

// In the letterbox case 360 picture rows leave 60 black rows above and below. "crop into part"
// cuts 288 x 224 pixels and fills 200 of 320 columns, so the other 120 must stay stale. Layout 7
// shows that an unlisted value stretches.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ScaleLayouts,
    ::testing::Values(LayoutCase{"letterbox", 720, 576, 720, 480, {0, 0, 720, 576}, {0, 60, 720, 420}, 0},
                      LayoutCase{"pillarbox", 720, 576, 1280, 720, {0, 0, 720, 576}, {190, 0, 1090, 720}, 0},
                      LayoutCase{"crop", 720, 576, 640, 480, {40, 0, 680, 576}, {0, 0, 640, 480}, 1},
                      LayoutCase{"crop into part", 320, 240, 320, 240, {16, 8, 336 - 32, 232}, {0, 0, 200, 240}, 1},
                      LayoutCase{"letterbox of a crop", 320, 240, 352, 288, {16, 8, 304, 232}, {0, 30, 352, 258}, 0},
                      LayoutCase{"stretch", 1920, 1080, 1280, 720, {0, 0, 1920, 1080}, {0, 0, 1280, 720}, 2},
                      LayoutCase{"stretch up", 176, 144, 720, 576, {0, 0, 176, 144}, {0, 0, 720, 576}, 2},
                      LayoutCase{"stretch of a crop", 320, 240, 200, 100, {10, 20, 310, 220}, {0, 0, 200, 100}, 7},
                      LayoutCase{"odd target", 320, 240, 201, 101, {0, 0, 320, 240}, {0, 0, 201, 101}, 2}));

// Checks the bars against fixed numbers, independently of Expected, which itself relies on the
// library's fill.
TEST(Scale, LetterboxBarsAreBlackInAllPlanes) {
    CFramePreprocessor pre;
    const RECT src = {0, 0, 720, 576}, dst = {0, 60, 720, 420};
    pre.Init(&dst, &src, 0);
    std::vector<BYTE> in = Frame(720, 576, 1), out(720 * 480 * 3 / 2, 0xAA);
    ASSERT_EQ(pre.Scale(out.data(), in.data(), 720, 576, 720, 480), IMG_OK);
    const BYTE* y = out.data();
    const BYTE* c = out.data() + 720 * 480;
    for (int r = 0; r < 480; ++r)
        for (int x = 0; x < 720; x += 7) {
            // The comparison works both ways: bar pixels must be 16 and picture pixels must not
            // be. The source has no byte below 30, so a 16 between rows 60 and 419 would be the
            // fill showing through.
            const bool bar = r < 60 || r >= 420;
            ASSERT_EQ(y[r * 720 + x] == 16, bar) << r << "," << x;
        }
    for (int plane = 0; plane < 2; ++plane)
        for (int r = 0; r < 240; ++r) {
            // Chroma has half the rows, so the bars at 60 and 420 become 30 and 210. Each plane is
            // 360 x 240, and one column per row is sampled.
            if (r < 30 || r >= 210) {
                ASSERT_EQ(c[plane * 360 * 240 + r * 360 + 5], 128);
            }
        }
}

// With equal sizes the resize must be an identity, without rounding or a shift by a fraction of a
// pixel.
TEST(Scale, EqualSizesStretchCopiesExactly) {
    CFramePreprocessor pre;
    const RECT whole = {0, 0, 64, 48};
    pre.Init(&whole, &whole, 2);
    std::vector<BYTE> in = Frame(64, 48, 9), out(in.size());
    ASSERT_EQ(pre.Scale(out.data(), in.data(), 64, 48, 64, 48), IMG_OK);
    EXPECT_EQ(out, in);
}

// Each block uses a new object, so no state from one failure can reach the next.
TEST(Scale, FailedStepsAreReported) {
    std::vector<BYTE> in = Frame(64, 48, 2), out(32 * 24 * 3 / 2, 0xAA);
    {
        // Never initialised: nothing to crop from.
        CFramePreprocessor pre;
        EXPECT_NE(pre.Scale(out.data(), in.data(), 64, 48, 32, 24), IMG_OK);
    }
    {
        // A source rectangle outside the frame (the input shrank without a new geometry):
        // reported, and layout 0 leaves the output black.
        CFramePreprocessor pre;
        // The rectangle needs 64 x 48 pixels but the frame passed below has 48 x 32. The black
        // fill has already happened when the crop is refused.
        const RECT src = {0, 0, 64, 48}, dst = {0, 0, 32, 24};
        pre.Init(&dst, &src, 0);
        std::vector<BYTE> small = Frame(48, 32, 3);
        EXPECT_EQ(pre.Scale(out.data(), small.data(), 48, 32, 32, 24), IMG_BADARG);
        for (int i = 0; i < 32 * 24; ++i) ASSERT_EQ(out[i], 16);
    }
    {
        CFramePreprocessor pre;
        const RECT src = {0, 0, 64, 48}, dst = {0, 0, 40, 24};  // wider than the output
        pre.Init(&dst, &src, 1);
        EXPECT_EQ(pre.Scale(out.data(), in.data(), 64, 48, 32, 24), IMG_BADARG);
    }
    {
        CFramePreprocessor pre;
        // Right is less than left, so Init refuses the geometry and no work buffer exists. A later
        // Scale must fail too, even though its own arguments are valid.
        const RECT inverted = {10, 0, 5, 8};
        EXPECT_EQ(pre.Init(&inverted, &inverted, 1), IMG_BADARG);
        EXPECT_EQ(pre.WorkBuffer(), nullptr);
        EXPECT_NE(pre.Scale(out.data(), in.data(), 64, 48, 32, 24), IMG_OK);
    }
}

TEST(Scale, WithoutAWorkBufferLetterboxIsBlackOtherLayoutsKeepTheFrame) {
    // A crop whose work buffer could not be made: nothing to scale from.
    const RECT huge = {0, 0, 65536, 65536}, dst = {0, 0, 32, 24};
    std::vector<BYTE> in = Frame(64, 48, 4);
    // The layout still takes effect after the failed Init: Scale returns the same error for all
    // three, but only layout 0 has painted the output by then.
    for (INT layout : {0, 1, 2}) {
        CFramePreprocessor pre;
        EXPECT_EQ(pre.Init(&dst, &huge, layout), IMG_FAILED);
        EXPECT_EQ(pre.WorkBuffer(), nullptr);
        const std::vector<BYTE> stale = Frame(32, 24, 5);
        std::vector<BYTE> out = stale;
        EXPECT_EQ(pre.Scale(out.data(), in.data(), 64, 48, 32, 24), IMG_BADARG) << layout;
        if (layout == 0) {
            EXPECT_EQ(out, Flat(32, 24, 16, 128, 128));
        } else {
            EXPECT_EQ(out, stale) << layout;
        }
    }
}

TEST(Init, SourceRectanglesWhosePictureSizeWrapsGetNoBuffer) {
    const RECT fits = {0, 0, 64, 48};
    // The first area is about 3.13e18, which fits a signed 64-bit integer, while three times it,
    // about 9.40e18, passes the limit of about 9.22e18. The second is 4294967295 pixels on each
    // side, a width that does not even fit an INT.
    const RECT wrapping[] = {
        {0, 0, 0x73757063, 0x606c615f},  // three times the area is beyond 64 bits
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},  // so is one and a half times the area
    };
    for (const RECT& src : wrapping) {
        SCOPED_TRACE(src.right);
        CFramePreprocessor pre;
        // A good geometry comes first, so the null pointer and zero size below show that the
        // failed Init leaves nothing of the earlier one.
        ASSERT_EQ(pre.Init(&fits, &fits, 0), IMG_OK);
        EXPECT_EQ(pre.Init(&fits, &src, 0), IMG_FAILED);
        EXPECT_EQ(pre.WorkBuffer(), nullptr);
        EXPECT_EQ(pre.WorkBufferSize(), 0u);
    }
}

// An empty rectangle is accepted by Init, unlike an inverted one. The result of Scale is left
// unchecked; only the black output counts.
TEST(Scale, ZeroAreaSourceDrawsOnlyTheBlackFill) {
    CFramePreprocessor pre;
    const RECT src = {5, 5, 5, 5}, dst = {0, 0, 32, 24};
    ASSERT_EQ(pre.Init(&dst, &src, 0), IMG_OK);
    std::vector<BYTE> in = Frame(64, 48, 2), out(32 * 24 * 3 / 2, 0xAA);
    pre.Scale(out.data(), in.data(), 64, 48, 32, 24);
    for (int i = 0; i < 32 * 24; ++i) ASSERT_EQ(out[i], 16);
    for (size_t i = 32 * 24; i < out.size(); ++i) ASSERT_EQ(out[i], 128);
}

// Each chroma plane takes a quarter of the luma size, rounded down: 7 x 5 gives 35 + 8 + 8 = 51
// bytes. The last two arguments follow memory order and are not tied to U or V.
std::vector<BYTE> Flat(INT w, INT h, BYTE y, BYTE second, BYTE third) {
    const size_t luma = (size_t)w * h;
    std::vector<BYTE> v(luma + 2 * (luma / 4));
    std::fill(v.begin(), v.begin() + luma, y);
    std::fill(v.begin() + luma, v.begin() + luma + luma / 4, second);
    std::fill(v.begin() + luma + luma / 4, v.end(), third);
    return v;
}

// Frame luma 200 under a black sub-picture: 121 inside the blended corner, 200 elsewhere.
void ExpectLumaMixed(const std::vector<BYTE>& frame, int w, int h, int mixW, int mixH) {
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) EXPECT_EQ(frame[r * w + x], (r < mixH && x < mixW) ? 121 : 200) << r << "," << x;
}

TEST(BlendOverlay, SmallerSubPictureMixesTopLeftOnly) {
    CFramePreprocessor pre;
    std::vector<BYTE> frame = Flat(16, 8, 200, 128, 128);
    const std::vector<BYTE> sub = Flat(6, 4, 0, 128, 128);
    ASSERT_EQ(pre.BlendOverlay(frame.data(), sub.data(), 6, 4, 16, 8), IMG_OK);
    ExpectLumaMixed(frame, 16, 8, 6, 4);
    // Both pictures have chroma 128 and the weights add up to 256, so blending returns exactly 128
    // inside the corner as well.
    for (size_t i = 16 * 8; i < frame.size(); ++i) EXPECT_EQ(frame[i], 128);

    const IMAGE_BUF* alpha = pre.AlphaImage();
    ASSERT_NE(alpha, nullptr);
    // Rows of 6 bytes are padded to 8. The loop below covers the padding too, so the weight 100
    // fills whole rows.
    EXPECT_EQ(alpha->nPitch, 8);
    EXPECT_EQ(alpha->nWidth, 6);
    for (int i = 0; i < 8 * 4; ++i) EXPECT_EQ(alpha->pbData[i], 100);
}

TEST(BlendOverlay, OddSubPictureLeavesLastRowAndColumnAndReadsItsOwnLayout) {
    CFramePreprocessor pre;
    std::vector<BYTE> frame = Flat(8, 6, 200, 128, 128);
    // 7 x 5: the chroma planes sit at w*h and w*h + (w*h)/4, as the sub-picture is written.
    const std::vector<BYTE> sub = Flat(7, 5, 0, 50, 210);
    ASSERT_EQ(pre.BlendOverlay(frame.data(), sub.data(), 7, 5, 8, 6), IMG_OK);
    ExpectLumaMixed(frame, 8, 6, 6, 4);
    const BYTE* second = frame.data() + 48;
    const BYTE* third = second + 12;
    // These come to 97 and 160. Only whole 2 x 2 blocks are blended, so 7 x 5 covers 6 x 4 luma
    // and 3 x 2 chroma samples.
    const BYTE mixSecond = (156 * 128 + 100 * 50) >> 8, mixThird = (156 * 128 + 100 * 210) >> 8;
    for (int r = 0; r < 3; ++r)
        for (int x = 0; x < 4; ++x) {
            const bool in = r < 2 && x < 3;
            EXPECT_EQ(second[r * 4 + x], in ? mixSecond : 128) << r << "," << x;
            EXPECT_EQ(third[r * 4 + x], in ? mixThird : 128) << r << "," << x;
        }
}

// The alpha plane stays with the object between calls, so it must be made again when the
// sub-picture grows from 4 x 2 to 32 x 16.
TEST(BlendOverlay, LargerLaterSubPictureGetsItsOwnAlphaPlane) {
    CFramePreprocessor pre;
    std::vector<BYTE> frame = Flat(32, 16, 200, 128, 128);
    const std::vector<BYTE> small = Flat(4, 2, 0, 128, 128);
    ASSERT_EQ(pre.BlendOverlay(frame.data(), small.data(), 4, 2, 32, 16), IMG_OK);
    // Exact-size buffers: a plane kept at the first size would be read past here.
    std::vector<BYTE> frame2 = Flat(32, 16, 200, 128, 128);
    const std::vector<BYTE> big = Flat(32, 16, 0, 128, 128);
    ASSERT_EQ(pre.BlendOverlay(frame2.data(), big.data(), 32, 16, 32, 16), IMG_OK);
    for (int i = 0; i < 32 * 16; ++i) ASSERT_EQ(frame2[i], 121);
    EXPECT_EQ(pre.AlphaImage()->nWidth, 32);
    EXPECT_EQ(pre.AlphaImage()->nHeight, 16);
}

TEST(BlendOverlay, SubPictureLargerThanFrameIsReportedAndFrameKept) {
    CFramePreprocessor pre;
    std::vector<BYTE> frame = Flat(8, 8, 200, 128, 128);
    const std::vector<BYTE> before = frame;
    // All zeros, so any blended byte would show: luma would drop from 200 to 121 and chroma from
    // 128 to 78.
    const std::vector<BYTE> sub = Flat(10, 8, 0, 0, 0);
    EXPECT_EQ(pre.BlendOverlay(frame.data(), sub.data(), 10, 8, 8, 8), IMG_FAILED);
    EXPECT_EQ(frame, before);
}

// With width 5, RGB24 rows of 15 bytes become 16 and YUY2 rows of 10 become 12, while the planar
// pitch stays 5. The values 99 and 77 are markers: GRAY8 must leave both fields as they were.
TEST(SetImageLayout, PitchesByFormat) {
    struct Case {
        INT format, bits, pitch;
    };
    for (const Case c : {Case{IMGFMT_RGB24, 24, 16}, Case{IMGFMT_RGB32, 32, 20}, Case{IMGFMT_YV12, 12, 5},
                         Case{IMGFMT_PLANAR420, 12, 5}, Case{IMGFMT_YUY2, 16, 12}, Case{IMGFMT_GRAY8, 99, 77}}) {
        IMAGE_BUF img{};
        img.nWidth = 5;
        img.nBitCount = 99;
        img.nPitch = 77;
        CFramePreprocessor::SetImageLayout(&img, c.format);
        EXPECT_EQ(img.nBitCount, c.bits) << c.format;
        EXPECT_EQ(img.nPitch, c.pitch) << c.format;
        EXPECT_EQ(img.nWidth, 5);
    }
}

TEST(Uninit, ReleasesAndCanRepeat) {
    CFramePreprocessor pre;
    const RECT r = {0, 0, 8, 8};
    pre.Init(&r, &r, 0);
    std::vector<BYTE> frame = Flat(8, 8, 1, 2, 3);
    // The frame serves as its own sub-picture, since the call is only there to create the alpha
    // plane that Uninit has to release.
    pre.BlendOverlay(frame.data(), frame.data(), 8, 8, 8, 8);
    pre.Uninit();
    EXPECT_EQ(pre.AlphaImage(), nullptr);
    EXPECT_EQ(pre.WorkBuffer(), nullptr);
    pre.Uninit();
}

}  // namespace
