// Output geometry, aspect rectangles, the MPEG-2 aspect rule and the H.264 level rule.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ostream>

#include "KVEncoderParam.h"
#include "filter/OutputGeometry.h"

static bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
static std::ostream& operator<<(std::ostream& out, const RECT& r) {
    return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

ENCODER_PARAM Record(uint32_t type = ENCODE_H264) {
    ENCODER_PARAM p;
    std::memset(&p, 0, sizeof(p));
    p.id = PARAM_ID_ENCODER;
    p.size = EncoderParamSizeOf(type);
    p.video_format_type = type;
    return p;
}

OUTPUT_GEOMETRY_INPUT Source(int32_t w, int32_t h, int32_t ax = 0, int32_t ay = 0, int32_t resizeMode = 2) {
    return {w, h, ax, ay, 25.0, resizeMode};
}

TEST(Geometry, CompletesTheRecordFromTheInput) {
    // 720 x 576 at 16:9, nothing asked: same size, same aspect, no scaling.
    ENCODER_PARAM p = Record();
    OUTPUT_GEOMETRY g;
    EXPECT_EQ(ComputeOutputGeometry(&p, Source(720, 576, 16, 9), &g), 0);
    EXPECT_EQ(p.width, 720);
    EXPECT_EQ(p.height, 576);
    EXPECT_EQ(p.target_width, 720);
    EXPECT_EQ(p.target_height, 576);
    EXPECT_EQ(p.aspect_ratio_x, 16);
    EXPECT_EQ(p.aspect_ratio_y, 9);
    EXPECT_EQ(p.target_aspect_x, 16);
    EXPECT_EQ(p.target_aspect_y, 9);
    EXPECT_EQ(p.frame_rate, 25.0);
    EXPECT_EQ(p.target_frame_rate, 25.0);
    EXPECT_EQ(p.rt_source_right, 720);
    EXPECT_EQ(p.rt_source_bottom, 576);
    EXPECT_EQ(g.outWidth, 720);
    EXPECT_EQ(g.outHeight, 576);
    EXPECT_FALSE(g.needResize);
}

TEST(Geometry, RecordValuesWinOverTheInputsDefaults) {
    ENCODER_PARAM p = Record();
    p.target_width = 640;
    p.target_height = 360;
    p.frame_rate = 30.0;
    p.target_frame_rate = 15.0;
    p.aspect_ratio_x = 4;
    p.aspect_ratio_y = 3;
    OUTPUT_GEOMETRY g;
    ComputeOutputGeometry(&p, Source(720, 576, 16, 9), &g);
    EXPECT_EQ(p.aspect_ratio_x, 4);
    EXPECT_EQ(p.frame_rate, 30.0);
    EXPECT_EQ(p.target_frame_rate, 15.0);
    EXPECT_EQ(g.outWidth, 640);
    EXPECT_EQ(g.outHeight, 360);
    EXPECT_TRUE(g.needResize);
}

TEST(Geometry, TargetAspectFromTheCroppedPicture) {
    struct Case {
        int32_t w, h, ax, ay;
        RECT crop;
        int32_t tx, ty;
    } cases[] = {
        {720, 480, 0, 0, {0, 0, 0, 0}, 3, 2},             // aspect from the pixel size
        {2002, 1002, 0, 0, {0, 0, 0, 0}, 200, 100},       // 1001:501 rescaled
        {1002, 2002, 0, 0, {0, 0, 0, 0}, 100, 200},       // the other way round
        {720, 576, 4, 3, {0, 72, 720, 504}, 20, 11},      // a 16:9 band of 4:3, truncated to 40:22
        {720, 576, 4, 3, {360, 0, 720, 576}, 2, 3},       // half the width
        {720, 576, 4, 3, {-5, -5, 9999, 9999}, 4, 3},     // crop clamped to the frame
        {720, 576, 4, 3, {100, 50, 0, 0}, 4, 3},          // right and bottom 0 also drop left and top
        {720, 576, 16, 9, {0, 0, 1, 1}, 16, 9},           // too small for the terms: the source aspect
    };
    for (const Case& c : cases) {
        ENCODER_PARAM p = Record();
        p.rt_source_left = c.crop.left;
        p.rt_source_top = c.crop.top;
        p.rt_source_right = c.crop.right;
        p.rt_source_bottom = c.crop.bottom;
        OUTPUT_GEOMETRY g;
        ComputeOutputGeometry(&p, Source(c.w, c.h, c.ax, c.ay), &g);
        EXPECT_EQ(p.target_aspect_x, c.tx) << c.w << "x" << c.h << " " << c.crop;
        EXPECT_EQ(p.target_aspect_y, c.ty) << c.w << "x" << c.h << " " << c.crop;
    }
}

TEST(Geometry, CropRectangleIsClampedInOrder) {
    struct Case {
        RECT in, out;
    } cases[] = {
        {{-10, -10, 800, 600}, {0, 0, 720, 576}},
        {{700, 500, 100, 100}, {100, 100, 100, 100}},  // left and top follow right and bottom
        {{100, 50, 0, 300}, {0, 50, 720, 300}},
        {{100, 50, 300, 0}, {100, 0, 300, 576}},
        {{10, 20, 30, 40}, {10, 20, 30, 40}},
    };
    for (const Case& c : cases) {
        ENCODER_PARAM p = Record();
        p.rt_source_left = c.in.left;
        p.rt_source_top = c.in.top;
        p.rt_source_right = c.in.right;
        p.rt_source_bottom = c.in.bottom;
        ComputeOutputGeometry(&p, Source(720, 576), nullptr);
        EXPECT_EQ((RECT{p.rt_source_left, p.rt_source_top, p.rt_source_right, p.rt_source_bottom}), c.out) << c.in;
    }
}

TEST(Geometry, MinimumTargetSizeOnlyWithAKnownSource) {
    ENCODER_PARAM p = Record();
    p.target_width = 100;
    p.target_height = 50;
    OUTPUT_GEOMETRY g;
    ComputeOutputGeometry(&p, Source(720, 576), &g);
    EXPECT_EQ(g.outWidth, 120);
    EXPECT_EQ(g.outHeight, 90);

    // Compared by absolute value.
    p = Record();
    p.target_width = -100;
    p.target_height = -200;
    ComputeOutputGeometry(&p, Source(720, 576), &g);
    EXPECT_EQ(p.target_width, 120);
    EXPECT_EQ(p.target_height, -200);

    // No input type yet: the record's sizes stand.
    p = Record();
    p.width = 100;
    p.height = 50;
    ComputeOutputGeometry(&p, Source(0, 0), &g);
    EXPECT_EQ(g.outWidth, 100);
    EXPECT_EQ(g.outHeight, 50);
    EXPECT_EQ(p.target_aspect_x, 100);  // no crop to go by: the aspect of the record's own size
    EXPECT_EQ(p.target_aspect_y, 50);
}

TEST(Geometry, IntelEnginesNeverNeedTheFiltersScaling) {
    for (auto [type, resize] : {std::pair{0x25u, false}, std::pair{0x22u, false}, std::pair{0x24u, false},
                                std::pair{0x27u, true}, std::pair{5u, true}, std::pair{0x85u, true}}) {
        ENCODER_PARAM p = Record(type);
        p.target_width = 640;
        p.target_height = 480;
        OUTPUT_GEOMETRY g;
        ComputeOutputGeometry(&p, Source(720, 576, 4, 3), &g);
        EXPECT_EQ(bool(g.needResize), resize) << std::hex << type;
    }
}

TEST(Geometry, RectanglesByResizeMode) {
    struct Case {
        int32_t w, h, ax, ay, tw, th, tax, tay, mode;
        RECT out, src;
    } cases[] = {
        // Letterbox a 4:3 picture into a 16:9 1280 x 720 frame.
        {640, 480, 4, 3, 1280, 720, 16, 9, 0, {160, 0, 1120, 720}, {0, 0, 640, 480}},
        // Letterbox a 16:9 picture into a 4:3 frame.
        {1280, 720, 16, 9, 640, 480, 4, 3, 0, {0, 60, 640, 420}, {0, 0, 1280, 720}},
        // Crop the 16:9 part out of a 4:3 720 x 576 picture.
        {720, 576, 4, 3, 1280, 720, 16, 9, 1, {0, 0, 1280, 720}, {0, 72, 720, 504}},
        // Crop the 4:3 part out of a 16:9 picture.
        {1280, 720, 16, 9, 640, 480, 4, 3, 1, {0, 0, 640, 480}, {160, 0, 1120, 720}},
        // Stretch (and any other mode) keeps both whole.
        {640, 480, 4, 3, 1280, 720, 16, 9, 2, {0, 0, 1280, 720}, {0, 0, 640, 480}},
        {640, 480, 4, 3, 1280, 720, 16, 9, 9, {0, 0, 1280, 720}, {0, 0, 640, 480}},
        // Same display aspect, other size: scaled whole.
        {1920, 1080, 16, 9, 1280, 720, 16, 9, 0, {0, 0, 1280, 720}, {0, 0, 1920, 1080}},
    };
    for (const Case& c : cases) {
        ENCODER_PARAM p = Record();
        p.target_width = c.tw;
        p.target_height = c.th;
        p.target_aspect_x = c.tax;
        p.target_aspect_y = c.tay;
        OUTPUT_GEOMETRY g;
        ComputeOutputGeometry(&p, Source(c.w, c.h, c.ax, c.ay, c.mode), &g);
        ASSERT_TRUE(g.needResize);
        EXPECT_EQ(g.outputRect, c.out) << c.w << "x" << c.h << " mode " << c.mode;
        EXPECT_EQ(g.sourceRect, c.src) << c.w << "x" << c.h << " mode " << c.mode;
    }
}

TEST(Geometry, SameSizeWithAnotherAspectNotationStillScales) {
    // 720:480 against 3:2 differs term by term, so the frame passes the pre-processor.
    ENCODER_PARAM p = Record();
    OUTPUT_GEOMETRY g;
    ComputeOutputGeometry(&p, Source(720, 480), &g);
    EXPECT_TRUE(g.needResize);
    EXPECT_EQ(g.outputRect, (RECT{0, 0, 720, 480}));
    EXPECT_EQ(g.sourceRect, (RECT{0, 0, 720, 480}));
}

TEST(Geometry, HugeAspectTermsDoNotOverflow) {
    ENCODER_PARAM p = Record();
    p.aspect_ratio_x = INT_MAX;
    p.aspect_ratio_y = INT_MAX - 1;
    p.target_width = 640;
    p.target_height = 360;
    OUTPUT_GEOMETRY g;
    ComputeOutputGeometry(&p, Source(1920, 1080, 0, 0, 0), &g);
    EXPECT_EQ(p.target_aspect_x, 100);
    EXPECT_EQ(p.target_aspect_y, 100);
    EXPECT_TRUE(g.needResize);

    // Terms whose products leave 64 bits: the aspect saturates, the rectangles stay whole.
    p = Record();
    p.aspect_ratio_x = INT_MAX;
    p.aspect_ratio_y = 1;
    ComputeOutputGeometry(&p, Source(INT_MAX, INT_MAX, 0, 0, 0), &g);
    EXPECT_EQ(p.target_aspect_x, INT_MAX);
    EXPECT_EQ(p.target_aspect_y, 100);
    ASSERT_TRUE(g.needResize);
    EXPECT_EQ(g.outputRect, (RECT{0, 0, INT_MAX, INT_MAX}));
    EXPECT_EQ(g.sourceRect, (RECT{0, 0, INT_MAX, INT_MAX}));
}

TEST(AspectRect, ShapesAndZeroGuards) {
    const RECT frame{0, 0, 1280, 720};
    const RECT picture{0, 0, 640, 480};
    struct Case {
        int flag;
        int32_t ax1, ay1, ax2, ay2;
        RECT out;
    } cases[] = {
        {0, 4, 3, 16, 9, {160, 0, 1120, 720}},
        {0, 4, 3, 0, 0, {0, 0, 1280, 720}},     // ax2 0: the rectangle's own shape
        {0, 0, 0, 16, 9, {160, 0, 1120, 720}},  // ax1 0: the other's pixel shape, here 4:3
        {0, 0, 0, 0, 0, {0, 0, 1280, 720}},     // nothing to go by and no flag
        {1, 0, 0, 0, 0, {160, 0, 1120, 720}},   // with the flag, the other's shape
        {0, 4, 0, 16, 9, {0, 0, 1280, 720}},    // a zero term: left alone
        {0, 4, 3, 16, 0, {0, 0, 1280, 720}},
    };
    for (const Case& c : cases) {
        RECT r = frame;
        ComputeAspectRect(c.flag, &r, &picture, c.ax1, c.ay1, c.ax2, c.ay2);
        EXPECT_EQ(r, c.out) << c.flag << " " << c.ax1 << ":" << c.ay1 << " " << c.ax2 << ":" << c.ay2;
    }
    // Odd remainders: the width rounds down, the top offset rounds up.
    RECT tall{0, 0, 100, 101};
    ComputeAspectRect(0, &tall, &tall, 2, 1, 1, 1);
    EXPECT_EQ(tall, (RECT{0, 26, 100, 76}));
    RECT wide{0, 0, 101, 100};
    ComputeAspectRect(0, &wide, &wide, 1, 2, 1, 1);
    EXPECT_EQ(wide, (RECT{25, 0, 75, 100}));
    // Degenerate rectangles and overflowing products leave the rectangle as it is.
    RECT empty{0, 0, 0, 0};
    ComputeAspectRect(1, &empty, &empty, 4, 3, 16, 9);
    EXPECT_EQ(empty, (RECT{0, 0, 0, 0}));
    RECT huge{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    ComputeAspectRect(0, &huge, &huge, INT_MAX, 1, 1, INT_MAX);
    EXPECT_EQ(huge, (RECT{INT_MIN, INT_MIN, INT_MAX, INT_MAX}));
    ComputeAspectRect(0, nullptr, &picture, 4, 3, 16, 9);
}

TEST(Gcd, Euclid) {
    EXPECT_EQ(GreatestCommonDivisor(20020, 10020), 20);
    EXPECT_EQ(GreatestCommonDivisor(10020, 20020), 20);
    EXPECT_EQ(GreatestCommonDivisor(7, 0), 7);
    EXPECT_EQ(GreatestCommonDivisor(0, 7), 7);
    EXPECT_EQ(GreatestCommonDivisor(0, 0), 0);
    EXPECT_EQ(GreatestCommonDivisor(17, 5), 1);
    GreatestCommonDivisor(INT_MIN, -1);  // no trap
    GreatestCommonDivisor(-1, INT_MIN);
}

TEST(Mpeg2Aspect, SnapsToTheSignalableRatios) {
    struct Case {
        int32_t x, y, rx, ry;
    } cases[] = {
        {720, 480, 4, 3}, {2, 1, 16, 9}, {23, 20, 1, 1}, {4, 3, 4, 3},   {16, 9, 16, 9},  {1, 1, 1, 1},
        {8, 6, 4, 3},     {32, 18, 16, 9}, {221, 100, 16, 9}, {5, 4, 4, 3}, {3, 4, 1, 1},
    };
    for (uint32_t type : {2u, 3u, 4u, 0x22u, 0x24u}) {
        for (const Case& c : cases) {
            ENCODER_PARAM p = Record(type);
            p.target_aspect_x = c.x;
            p.target_aspect_y = c.y;
            EXPECT_EQ(NormalizeEncoderParam(&p), S_OK);
            EXPECT_EQ(p.target_aspect_x, c.rx) << c.x << ":" << c.y;
            EXPECT_EQ(p.target_aspect_y, c.ry) << c.x << ":" << c.y;
        }
        ENCODER_PARAM p = Record(type);
        p.target_aspect_x = 16;
        EXPECT_EQ(NormalizeEncoderParam(&p), E_FAIL);
    }
    // Other formats are left alone.
    for (uint32_t type : {0u, 1u, 6u, 7u, 8u, 9u}) {
        ENCODER_PARAM q = Record(type);
        q.target_aspect_x = 0;
        q.target_aspect_y = 7;
        EXPECT_EQ(NormalizeEncoderParam(&q), S_OK);
        EXPECT_EQ(q.target_aspect_y, 7);
    }
}

struct LevelCase {
    int32_t w, h;
    double fps;
    int32_t level, bitRate;
    int32_t wantLevel, wantBitRate;
};

void ExpectLevel(const LevelCase& c) {
    ENCODER_PARAM p = Record(ENCODE_H264);
    p.target_width = c.w;
    p.target_height = c.h;
    p.target_frame_rate = c.fps;
    p.h264.level = c.level;
    p.target_bit_rate = c.bitRate;
    EXPECT_EQ(NormalizeEncoderParam(&p), S_OK);
    EXPECT_EQ(p.h264.level, c.wantLevel) << c.w << "x" << c.h << "@" << c.fps << " level " << c.level;
    EXPECT_EQ(p.target_bit_rate, c.wantBitRate) << c.w << "x" << c.h << "@" << c.fps << " rate " << c.bitRate;
}

TEST(H264Level, SizeClassesFloorTheLevelAndCapTheBitRate) {
    const LevelCase cases[] = {
        // QCIF/CIF class (<= 396 macroblocks), by macroblock rate.
        {176, 144, 15.0, 0, 9000, 11, 192},
        {352, 288, 7.5, 0, 300, 11, 192},
        {352, 288, 15.0, 0, 9000, 12, 384},
        {352, 288, 30.0, 0, 9000, 13, 768},
        {352, 288, 30.0, 41, 9000, 41, 768},  // a higher level stays; the cap follows the class
        // 397 to 792.
        {352, 576, 25.0, 0, 9000, 21, 4000},
        // 793 to 1620.
        {720, 576, 25.0, 0, 9000, 30, 9000},
        {720, 576, 12.5, 0, 3000, 22, 3000},
        {720, 576, 50.0, 0, 20000, 31, 14000},
        // 1621 to 3600.
        {1280, 720, 30.0, 41, 20000, 41, 14000},
        {1280, 720, 30.0, 0, 20000, 31, 14000},
        {1280, 720, 60.0, 0, 30000, 32, 20000},
        // 3601 to 5120.
        {1280, 1024, 42.0, 0, 30000, 32, 20000},
        // Above 5120: at least 4.0, no cap.
        {1920, 1080, 25.0, 0, 18000, 40, 18000},
    };
    for (const LevelCase& c : cases) ExpectLevel(c);
}

TEST(H264Level, NeverBelowWhatTheStreamNeeds) {
    const LevelCase cases[] = {
        // 352 x 288 at 60: 23760 MB/s needs 3.0, not the class's 2.0.
        {352, 288, 60.0, 11, 5000, 30, 2000},
        {352, 288, 60.0, 30, 5000, 30, 2000},
        // 720 x 576 at 100 (162000 MB/s) needs 3.2, not the class's 3.1.
        {720, 576, 100.0, 0, 9000, 32, 9000},
        // 1080p: the bit rate decides between 4.0 and 4.1; 50/60 frames/s need 4.2.
        {1920, 1080, 30.0, 0, 40000, 41, 40000},
        {1920, 1080, 60.0, 0, 20000, 42, 20000},
        // 2560 x 1440 at 30 (14400 MBs) needs 5.0; 4K at 30 needs 5.1, at 60 5.2.
        {2560, 1440, 30.0, 0, 20000, 50, 20000},
        {3840, 2160, 30.0, 0, 20000, 51, 20000},
        {3840, 2160, 60.0, 0, 20000, 52, 20000},
        // 8K at 60 needs 6.1.
        {7680, 4320, 60.0, 0, 100000, 61, 100000},
        // A frame rate that is not a number or absent only lets the size decide.
        {1920, 1080, 0.0, 0, 10000, 40, 10000},
        {1920, 1080, -1.0, 0, 10000, 40, 10000},
    };
    for (const LevelCase& c : cases) ExpectLevel(c);
}

}  // namespace
