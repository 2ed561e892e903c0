// The MPEG-1, MPEG-2, MPEG-4, H.263 and Motion JPEG codec objects on their own: the defaults
// each writes, the corrections of ValidParameter, the libraries' parameter blocks, the
// callback and missing-export rules, and (over small stand-in libraries) the H.263 drain and
// the MPEG-4 delivery thread's results.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include <KVCodecTypes.h>
#include <engines/H263Encoder.h>
#include <engines/MJPEGEncoder.h>
#include <engines/MPEG1VidEncoder.h>
#include <engines/MPEG2VidEncoder.h>
#include <engines/MPEG4VidEncoder.h>

#include "FakeCodecLibraries.h"

namespace {

using Maker = std::function<std::unique_ptr<CVidEncoder>(DWORD type, HRESULT* result)>;

// Codec objects are tested one at a time, without the transform or the filter. Most tests take the
// same path: a maker builds the object, Record gives a zeroed record with its header set, defaults
// fill it, the test edits it, SetParameter corrects and stores it, and GetParameter or
// ToCodecParam shows the outcome. Later tests put fake libraries from fakecodec in place, which
// has to happen before the object is made because some constructors already look for their
// exports. Units are gathered in a Collected. MakerOf hides the class behind the base type for use
// in tables, while Make keeps the concrete type.
template <class T>
Maker MakerOf() {
    return [](DWORD type, HRESULT* result) {
        // The word lives no longer than this call, so an object may use the pointer during
        // construction but not after it.
        DWORD caps = 1;
        *result = S_OK;
        return std::unique_ptr<CVidEncoder>(new T(CodecObjectArgs{type, 5, &caps, result}));
    };
}

template <class T>
std::unique_ptr<T> Make(DWORD type) {
    DWORD caps = 1;
    // It starts at S_OK because a constructor may report a failure and leave the word alone when
    // it succeeds.
    HRESULT hr = S_OK;
    auto object = std::make_unique<T>(CodecObjectArgs{type, 5, &caps, &hr});
    // The check is not fatal: the ASSERT macros return without a value, which a function with a
    // result does not allow.
    EXPECT_EQ(hr, S_OK);
    return object;
}

// A zeroed record of the codec type, as an application hands it in.
ENCODER_PARAM Record(DWORD type) {
    ENCODER_PARAM r{};
    r.id = PARAM_ID_ENCODER;
    // The size covers just the part that belongs to the type, so it has to be derived from the
    // same type that goes into the record.
    r.size = EncoderParamSizeOf(type);
    r.video_format_type = type;
    return r;
}

// The MPEG-4 object reports units from its delivery thread, so the callback and Count share a
// lock. Tests read the vectors directly once a flush has ended that thread, or where units arrive
// within the Encode call itself.
struct Collected {
    std::mutex lock;
    std::vector<ENCODED_FRAME_DESC> units;
    std::vector<std::vector<uint8_t>> bytes;
    static int32_t OnUnit(void* context, ENCODED_FRAME_DESC* unit) {
        auto* self = static_cast<Collected*>(context);
        std::lock_guard<std::mutex> hold(self->lock);
        self->units.push_back(*unit);
        // The bytes are copied while the callback runs, since the buffer may be used again
        // afterwards; the pointer in units then serves for comparing addresses. A negative size
        // counts as an empty unit instead of giving a range that ends before it begins.
        self->bytes.emplace_back(unit->pbData, unit->pbData + std::max(unit->cbData, 0));
        return 0;
    }
    // The callback carries the address of this object, so a Collected has to outlive the codec
    // object. The tests declare it first, which makes it the last to be destroyed.
    ENCODER_CALLBACK Callback() { return ENCODER_CALLBACK{0, 0, this, &Collected::OnUnit}; }
    size_t Count() {
        std::lock_guard<std::mutex> hold(lock);
        return units.size();
    }
};

TEST(CodecObjectDefaults, EachObjectWritesItsOwn) {
    struct Field {
        DWORD type;
        const char* name;
        // Whole and fractional fields alike come out as a double, so one table can hold them all;
        // the expected values are small enough to be exact.
        std::function<double(const ENCODER_PARAM&)> get;
        double expected;
    };
    // Defaults go by the type and not just by the class: MPEG-1 and VCD share a class, yet their
    // highest variable rates are 1500 and 1150.
    const Field fields[] = {
        {ENCODE_MPEG1, "width", [](auto& r) { return r.width; }, 352},
        {ENCODE_MPEG1, "height", [](auto& r) { return r.height; }, 288},
        {ENCODE_MPEG1, "target_bit_rate", [](auto& r) { return r.target_bit_rate; }, 1150},
        {ENCODE_MPEG1, "frames_in_group", [](auto& r) { return r.mpeg1.frames_in_group; }, 15},
        {ENCODE_MPEG1, "frames_in_subgroup", [](auto& r) { return r.mpeg1.frames_in_subgroup; }, 3},
        {ENCODE_MPEG1, "vbr_maximum_bit_rate", [](auto& r) { return r.mpeg1.vbr_maximum_bit_rate; }, 1500},
        {ENCODE_VCD, "vbr_maximum_bit_rate", [](auto& r) { return r.mpeg1.vbr_maximum_bit_rate; }, 1150},
        {ENCODE_MPEG1, "me_performance", [](auto& r) { return r.mpeg1.me_performance; }, 10},
        {ENCODE_MPEG2, "target_bit_rate", [](auto& r) { return r.target_bit_rate; }, 3600},
        {ENCODE_MPEG2, "profile", [](auto& r) { return r.mpeg2.profile; }, 4},
        {ENCODE_MPEG2, "level", [](auto& r) { return r.mpeg2.level; }, 8},
        {ENCODE_MPEG2, "frames_in_group", [](auto& r) { return r.mpeg2.frames_in_group; }, 16},
        {ENCODE_MPEG2, "frames_in_subgroup", [](auto& r) { return r.mpeg2.frames_in_subgroup; }, 1},
        {ENCODE_MPEG2, "video_format", [](auto& r) { return r.mpeg2.video_format; }, 2},
        {ENCODE_MPEG2, "vbr_maximum_bit_rate", [](auto& r) { return r.mpeg2.vbr_maximum_bit_rate; }, 7200},
        {ENCODE_MPEG2, "display_vertical_size", [](auto& r) { return r.mpeg2.display_vertical_size; }, 288},
        {ENCODE_MPEG2, "topfirst", [](auto& r) { return r.mpeg2.topfirst; }, 0},
        {ENCODE_DVD, "prog_frame", [](auto& r) { return r.mpeg2.prog_frame; }, 1},
        {ENCODE_MPEG4, "video_format_type", [](auto& r) { return r.video_format_type; }, ENCODE_MPEG4},
        {ENCODE_MPEG4, "width", [](auto& r) { return r.width; }, 176},
        {ENCODE_MPEG4, "height", [](auto& r) { return r.height; }, 144},
        {ENCODE_MPEG4, "target_bit_rate", [](auto& r) { return r.target_bit_rate; }, 3000},
        {ENCODE_MPEG4, "key_frame_interval", [](auto& r) { return r.mpeg4.key_frame_interval; }, 30},
        {ENCODE_MPEG4, "bitrate_mode", [](auto& r) { return r.mpeg4.bitrate_mode; }, 1},
        {ENCODE_MPEG4, "word 368", [](auto& r) { return r.mpeg4.value_368; }, 2.0},
        {ENCODE_MPEG4, "mv_range", [](auto& r) { return r.mpeg4.mv_range; }, 64},
        {ENCODE_MPEG4, "word 400", [](auto& r) { return r.mpeg4.word_400; }, 1},
        {ENCODE_MJPEG, "width", [](auto& r) { return r.width; }, 144},
        {ENCODE_MJPEG, "height", [](auto& r) { return r.height; }, 176},
        {ENCODE_MJPEG, "target_bit_rate", [](auto& r) { return r.target_bit_rate; }, 5000},
        {ENCODE_MJPEG, "frame_rate", [](auto& r) { return r.frame_rate; }, 30.0},
        {ENCODE_MJPEG, "rate_control", [](auto& r) { return r.mjpeg.rate_control; }, 1},
        {ENCODE_H263, "width", [](auto& r) { return r.width; }, 144},
        {ENCODE_H263, "height", [](auto& r) { return r.height; }, 176},
        {ENCODE_H263, "target_bit_rate", [](auto& r) { return r.target_bit_rate; }, 2000},
        {ENCODE_H263, "bitrate_mode", [](auto& r) { return r.h263.bitrate_mode; }, 3},
        {ENCODE_H263, "key_frame_interval", [](auto& r) { return r.h263.key_frame_interval; }, 30},
        {ENCODE_H263, "motion_complexity", [](auto& r) { return r.h263.motion_complexity; }, 3},
    };
    // Types that share a class get a maker each, because the type is handed to the constructor.
    const std::map<DWORD, Maker> makers = {
        {ENCODE_MPEG1, MakerOf<CMPEG1VidEncoder>()}, {ENCODE_VCD, MakerOf<CMPEG1VidEncoder>()},
        {ENCODE_MPEG2, MakerOf<CMPEG2VidEncoder>()}, {ENCODE_DVD, MakerOf<CMPEG2VidEncoder>()},
        {ENCODE_MPEG4, MakerOf<CMPEG4VidEncoder>()}, {ENCODE_MJPEG, MakerOf<CMJPEGEncoder>()},
        {ENCODE_H263, MakerOf<CH263Encoder>()},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(testing::Message() << "type " << f.type << " " << f.name);
        HRESULT hr = E_FAIL;
        std::unique_ptr<CVidEncoder> object = makers.at(f.type)(f.type, &hr);
        ASSERT_EQ(hr, S_OK);
        // The object's own record and the defaults asked for a record of that type agree.
        ENCODER_PARAM own = Record(f.type);
        ASSERT_EQ(object->GetParameter(&own), S_OK);
        EXPECT_EQ(f.get(own), f.expected);
        // A fresh record, so that values from the first query cannot stand in for defaults that
        // were not written.
        ENCODER_PARAM asked = Record(f.type);
        ASSERT_EQ(object->GetDefaultParameter(&asked), S_OK);
        EXPECT_EQ(f.get(asked), f.expected);
        // The call must leave the size in the record as that of its type.
        EXPECT_EQ(own.size, EncoderParamSizeOf(f.type));
    }
}

TEST(CodecObjectValidation, CorrectsTheRecordInPlace) {
    struct Case {
        const char* name;
        DWORD type;
        std::function<void(ENCODER_PARAM&)> set;
        std::function<void(const ENCODER_PARAM&)> check;
    };
    auto mpeg2Gop = [](int n, int m, int closed) {
        // The hook keeps copies of the numbers, as it is called after mpeg2Gop has returned.
        return [=](ENCODER_PARAM& r) {
            r.mpeg2.frames_in_group = n;
            r.mpeg2.frames_in_subgroup = m;
            r.mpeg2.closed_gop = closed;
        };
    };
    auto mpeg4 = [](int profile, int bvop, int count, int closed, int interval) {
        return [=](ENCODER_PARAM& r) {
            r.mpeg4.profile = profile;
            r.mpeg4.enable_bvop = bvop;
            r.mpeg4.bvop_count = count;
            r.mpeg4.closed_gop = closed;
            r.mpeg4.key_frame_interval = interval;
            // Set in all of these cases, so that the simple profile can be seen to clear it and
            // profile 2 to keep it.
            r.mpeg4.word_340 = 1;
        };
    };
    // N and M are the GOP length and the anchor distance. 16 with M = 3 goes up to 18, and 14 with
    // M = 7 becomes 15 with M = 3. In a closed GOP 62 is raised to 63 and ends at 60, while an
    // open GOP of 90 stays as it is. The length near INT32_MAX must neither overflow when raised
    // nor be counted down step by step. For MPEG-4 with two B-VOPs, 31 becomes 33, and 100 passes
    // 102 on its way to 99.
    const Case cases[] = {
        {"open GOP raised to a multiple of M", ENCODE_MPEG2, mpeg2Gop(16, 3, 0),
         [](auto& r) { EXPECT_EQ(r.mpeg2.frames_in_group, 18); }},
        {"closed GOP raised, then lowered by M - 1", ENCODE_MPEG2, mpeg2Gop(62, 3, 1),
         [](auto& r) { EXPECT_EQ(r.mpeg2.frames_in_group, 60); }},
        {"a multiple already is never lowered", ENCODE_MPEG2, mpeg2Gop(90, 3, 0),
         [](auto& r) { EXPECT_EQ(r.mpeg2.frames_in_group, 90); }},
        {"M clamped to 3", ENCODE_DVD, mpeg2Gop(14, 7, 0),
         [](auto& r) { EXPECT_EQ(r.mpeg2.frames_in_subgroup, 3); EXPECT_EQ(r.mpeg2.frames_in_group, 15); }},
        {"M of 1 leaves N", ENCODE_MPEG2, mpeg2Gop(17, 0, 1),
         [](auto& r) { EXPECT_EQ(r.mpeg2.frames_in_subgroup, 1); EXPECT_EQ(r.mpeg2.frames_in_group, 17); }},
        {"a huge N is lowered at once", ENCODE_MPEG2, mpeg2Gop(INT32_MAX - 1, 3, 1),
         [](auto& r) { EXPECT_LE(r.mpeg2.frames_in_group, 60); EXPECT_GT(r.mpeg2.frames_in_group, 0); }},
        {"MPEG-1 fields", ENCODE_VCD,
         [](ENCODER_PARAM& r) { r.mpeg1.frames_in_group = 16; r.mpeg1.frames_in_subgroup = 3; r.mpeg1.closed_gop = 0; },
         [](auto& r) { EXPECT_EQ(r.mpeg1.frames_in_group, 18); }},
        {"simple profile has no B-VOPs", ENCODE_MPEG4, mpeg4(1, 1, 2, 0, 31),
         [](auto& r) { EXPECT_EQ(r.mpeg4.enable_bvop, 0); EXPECT_EQ(r.mpeg4.word_340, 0); EXPECT_EQ(r.mpeg4.key_frame_interval, 31); }},
        {"I-VOP interval raised to the anchor distance", ENCODE_MPEG4, mpeg4(2, 1, 2, 0, 31),
         [](auto& r) { EXPECT_EQ(r.mpeg4.key_frame_interval, 33); EXPECT_EQ(r.mpeg4.word_340, 1); }},
        {"raised past 100, then lowered", ENCODE_MPEG4, mpeg4(2, 1, 2, 0, 100),
         [](auto& r) { EXPECT_EQ(r.mpeg4.key_frame_interval, 99); }},
        {"interval 0 becomes 1", ENCODE_MPEG4, mpeg4(1, 0, 0, 1, 0), [](auto& r) { EXPECT_EQ(r.mpeg4.key_frame_interval, 1); }},
        {"interval 250 becomes 100", ENCODE_MPEG4, mpeg4(1, 0, 0, 1, 250),
         [](auto& r) { EXPECT_EQ(r.mpeg4.key_frame_interval, 100); }},
        {"a negative B-VOP count counts as none", ENCODE_MPEG4, mpeg4(2, 1, -1, 0, 31),
         [](auto& r) { EXPECT_EQ(r.mpeg4.bvop_count, 0); EXPECT_EQ(r.mpeg4.key_frame_interval, 31); }},
        {"H.263 ranges", ENCODE_H263,
         [](ENCODER_PARAM& r) {
             // All but one of these lie outside their range and come back at the nearer limit,
             // such as 20000 at 10000 and an interval of 2 at 5. motion_complexity has no such
             // limit here, so its 9 passes unchanged.
             r.target_bit_rate = 20000;
             r.h263.key_frame_interval = 2;
             r.h263.quality_rank = 5;
             r.h263.bitrate_mode = -4;
             r.h263.rate_control = 3;
             r.h263.motion_complexity = 9;
         },
         [](auto& r) {
             EXPECT_EQ(r.target_bit_rate, 10000);
             EXPECT_EQ(r.h263.key_frame_interval, 5);
             EXPECT_EQ(r.h263.quality_rank, 2);
             EXPECT_EQ(r.h263.bitrate_mode, 0);
             EXPECT_EQ(r.h263.rate_control, 1);
             EXPECT_EQ(r.h263.motion_complexity, 9);
         }},
        {"H.263 bit rate 50 becomes 100", ENCODE_H263, [](ENCODER_PARAM& r) { r.target_bit_rate = 50; },
         [](auto& r) { EXPECT_EQ(r.target_bit_rate, 100); }},
        {"Motion JPEG takes the record as it is", ENCODE_MJPEG, [](ENCODER_PARAM& r) { r.target_bit_rate = -7; },
         [](auto& r) { EXPECT_EQ(r.target_bit_rate, -7); }},
    };
    const std::map<DWORD, Maker> makers = {
        {ENCODE_VCD, MakerOf<CMPEG1VidEncoder>()}, {ENCODE_MPEG2, MakerOf<CMPEG2VidEncoder>()},
        {ENCODE_DVD, MakerOf<CMPEG2VidEncoder>()}, {ENCODE_MPEG4, MakerOf<CMPEG4VidEncoder>()},
        {ENCODE_MJPEG, MakerOf<CMJPEGEncoder>()},   {ENCODE_H263, MakerOf<CH263Encoder>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HRESULT hr = E_FAIL;
        std::unique_ptr<CVidEncoder> object = makers.at(c.type)(c.type, &hr);
        ASSERT_EQ(hr, S_OK);
        ENCODER_PARAM caller = Record(c.type);
        // Every field starts from its default, so a correction can only stem from the fields the
        // case sets.
        ASSERT_EQ(object->GetDefaultParameter(&caller), S_OK);
        c.set(caller);
        // SetParameter validates first: the caller's record and the stored one both change.
        ASSERT_EQ(object->SetParameter(&caller), S_OK);
        // The correction is visible to the caller, who can tell from his own record what was not
        // accepted as given.
        c.check(caller);
        ENCODER_PARAM stored = Record(c.type);
        ASSERT_EQ(object->GetParameter(&stored), S_OK);
        c.check(stored);
    }
}

// The formats' presets on the MPEG-1 and MPEG-2 blocks: a type whose size does not fit is
// demoted, in the block and in the record read back.
TEST(MpegParameterBlock, PresetsAreDemotedWhenTheSizeDoesNotFit) {
    struct Case {
        DWORD type;
        int width, height, videoFormat;
        // blockType is the type left after the size check. subgroup is the anchor distance.
        int32_t blockType, subgroup;
    };
    // A DVD of 576 lines holds with video format 1 and is demoted with 2. VCD takes 352 by 240 and
    // by 288 but not by 480, and SVCD is demoted at 352 by 288. The anchor distance of 3 belongs
    // to the disc types' preset and stays even when the type is demoted, whereas plain MPEG-1 and
    // MPEG-2 keep their 1.
    const Case cases[] = {
        {ENCODE_VCD, 352, 480, 2, ENCODE_MPEG1, 3}, {ENCODE_VCD, 352, 240, 2, ENCODE_VCD, 3},
        {ENCODE_VCD, 352, 288, 2, ENCODE_VCD, 3},   {ENCODE_MPEG1, 352, 288, 2, ENCODE_MPEG1, 1},
        {ENCODE_DVD, 720, 576, 2, ENCODE_MPEG2, 3}, {ENCODE_DVD, 720, 480, 2, ENCODE_DVD, 3},
        {ENCODE_DVD, 720, 576, 1, ENCODE_DVD, 3},   {ENCODE_SVCD, 480, 576, 1, ENCODE_SVCD, 3},
        {ENCODE_SVCD, 480, 480, 2, ENCODE_SVCD, 3}, {ENCODE_SVCD, 720, 480, 2, ENCODE_SVCD, 3},
        {ENCODE_SVCD, 352, 288, 1, ENCODE_MPEG2, 3}, {ENCODE_MPEG2, 720, 576, 1, ENCODE_MPEG2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " at " << c.width << "x" << c.height << " format " << c.videoFormat);
        // This rests on the order of the type values: ENCODE_MPEG1 and ENCODE_VCD come before the
        // MPEG-2 family.
        const bool mpeg1 = c.type <= ENCODE_VCD;
        std::unique_ptr<CMpegVidEncoder> object;
        if (mpeg1) object = Make<CMPEG1VidEncoder>(c.type);
        else object = Make<CMPEG2VidEncoder>(c.type);
        ENCODER_PARAM r = Record(c.type);
        object->GetDefaultParameter(&r);
        r.target_width = c.width;
        r.target_height = c.height;
        // Set to 1 because the MPEG-1 default is 3 already, which would hide whether the preset
        // wrote it. MPEG-2 starts from 1 by default and needs no such step.
        if (mpeg1) r.mpeg1.frames_in_subgroup = 1;
        else r.mpeg2.video_format = c.videoFormat;
        ASSERT_EQ(object->SetParameter(&r), S_OK);
        MPEG_CODEC_PARAM block;
        object->ToCodecParam(&block);
        EXPECT_EQ(block.video_format_type, c.blockType);
        EXPECT_EQ(block.frames_in_subgroup, c.subgroup);
        ENCODER_PARAM back = Record(c.type);
        // The record is asked for under the type the block ended with, which for a demoted row is
        // no longer the type the object was made for.
        back.video_format_type = static_cast<uint32_t>(block.video_format_type);
        ASSERT_EQ(object->GetParameter(&back), S_OK);
        EXPECT_EQ(mpeg1 ? back.mpeg1.frames_in_subgroup : back.mpeg2.frames_in_subgroup, c.subgroup);
    }
}

TEST(MpegParameterBlock, FrameRateAndAspectCodes) {
    struct Rate {
        double fps;
        int32_t code;
    };
    // Both formats have codes 1 to 8: 23.976 is not written as 24, nor 50 or 60 as 30.
    const Rate rates[] = {{23.976, 1}, {24.0, 2}, {25.0, 3}, {29.97, 4}, {30.0, 5},
                          {50.0, 6},   {59.94, 7}, {60.0, 8}, {15.0, 2}, {0.0, 2}};
    // One object of each kind serves all the rows, so each row also shows that nothing of the row
    // before sticks.
    auto mpeg1 = Make<CMPEG1VidEncoder>(ENCODE_MPEG1);
    auto mpeg2 = Make<CMPEG2VidEncoder>(ENCODE_MPEG2);
    for (const Rate& r : rates) {
        SCOPED_TRACE(r.fps);
        for (CMpegVidEncoder* object : {static_cast<CMpegVidEncoder*>(mpeg1.get()), static_cast<CMpegVidEncoder*>(mpeg2.get())}) {
            ENCODER_PARAM record = Record(object == mpeg1.get() ? ENCODE_MPEG1 : ENCODE_MPEG2);
            // The current record is read back and the frame rate alone is changed, so the rows
            // differ in nothing else.
            object->GetParameter(&record);
            record.target_frame_rate = r.fps;
            object->SetParameter(&record);
            MPEG_CODEC_PARAM block;
            object->ToCodecParam(&block);
            // A rate with no code of its own falls back to code 2: both 15 and 0 give the code of
            // 24 frames/s.
            EXPECT_EQ(block.frame_rate_code, r.code);
        }
    }

    struct Aspect {
        DWORD type;
        int x, y, width, height;
        int32_t code;
    };
    // For MPEG-1 the code follows the height of a pel over its width. 4:3 at 352 by 288 is 3/4 *
    // 352/288 = 0.917, code 8, and at 352 by 240 it is 1.1, code 12; 640 by 480 gives exactly 1.
    // For MPEG-2 the picture size plays no part: 8:6 counts as 4:3. An aspect of 0:0 gives code 1
    // for both.
    const Aspect aspects[] = {
        // MPEG-1: the pel aspect ratio of the display aspect over the picture.
        {ENCODE_MPEG1, 4, 3, 352, 288, 8},  {ENCODE_MPEG1, 4, 3, 352, 240, 12}, {ENCODE_MPEG1, 16, 9, 720, 576, 3},
        {ENCODE_MPEG1, 4, 3, 640, 480, 1},  {ENCODE_MPEG1, 0, 0, 352, 288, 1},
        // MPEG-2: the display aspect itself.
        {ENCODE_MPEG2, 4, 3, 720, 576, 2},  {ENCODE_MPEG2, 16, 9, 720, 576, 3}, {ENCODE_MPEG2, 1, 1, 720, 576, 1},
        {ENCODE_MPEG2, 8, 6, 720, 576, 2},  {ENCODE_MPEG2, 0, 0, 720, 576, 1},
    };
    for (const Aspect& a : aspects) {
        SCOPED_TRACE(testing::Message() << a.type << ": " << a.x << ":" << a.y << " at " << a.width << "x" << a.height);
        CMpegVidEncoder* object = a.type == ENCODE_MPEG1 ? static_cast<CMpegVidEncoder*>(mpeg1.get()) : mpeg2.get();
        ENCODER_PARAM record = Record(a.type);
        object->GetParameter(&record);
        record.target_aspect_x = a.x;
        record.target_aspect_y = a.y;
        record.target_width = a.width;
        record.target_height = a.height;
        object->SetParameter(&record);
        MPEG_CODEC_PARAM block;
        object->ToCodecParam(&block);
        EXPECT_EQ(block.aspect_code, a.code);
    }
}

TEST(MpegParameterBlock, WordsFromTheRecord) {
    auto object = Make<CMPEG2VidEncoder>(ENCODE_MPEG2);
    ENCODER_PARAM r = Record(ENCODE_MPEG2);
    object->GetDefaultParameter(&r);
    // kbit/s in the record and bit/s in the block: 4000 has to arrive as 4000000, and the peak of
    // 8000 as 8000000.
    r.target_bit_rate = 4000;
    r.target_width = 720;
    r.target_height = 576;
    r.mpeg2.bitrate_mode = MPEG_BITRATE_VARIABLE;
    r.mpeg2.vbr_maximum_bit_rate = 8000;
    r.mpeg2.topfirst = 1;
    r.mpeg2.prog_frame = 0;
    r.mpeg2.forw_vert_f_code = 2;
    // The block carries this very pointer and no copy, so the array has to live as long as the
    // block is in use.
    uint8_t user[3] = {1, 2, 3};
    r.mpeg2.userData = user;
    r.mpeg2.userData_length = 3;
    object->SetParameter(&r);
    MPEG_CODEC_PARAM b;
    object->ToCodecParam(&b);
    EXPECT_EQ(b.header_bytes, 168);
    EXPECT_EQ(b.version, 2);
    EXPECT_EQ(b.magic, 0x777777);
    EXPECT_EQ(b.bit_rate, 4000000);
    EXPECT_EQ(b.bitrate_mode, MPEG_BITRATE_VARIABLE);
    // The mode is held in two words of the block, and both must agree.
    EXPECT_EQ(b.bitrate_mode_again, MPEG_BITRATE_VARIABLE);
    EXPECT_EQ(b.vbr_maximum_bit_rate, 8000000);
    // Nothing here sets a display size; the word follows the target width.
    EXPECT_EQ(b.display_width, 720);
    EXPECT_EQ(b.topfirst, 1);
    EXPECT_EQ(b.prog_frame, 0);
    EXPECT_EQ(b.forw_vert_f_code, 2);
    EXPECT_EQ(b.userData, user);
    EXPECT_EQ(b.userData_length, 3);
    EXPECT_EQ(b.profile, 4);
    EXPECT_EQ(b.video_format, 2);
    // A bit rate beyond 32 bits of bit/s is held, not wrapped.
    r.target_bit_rate = INT32_MAX;
    object->SetParameter(&r);
    object->ToCodecParam(&b);
    EXPECT_EQ(b.bit_rate, INT32_MAX);

    // MPEG-1 writes its fixed words where MPEG-2 writes its own fields.
    auto mpeg1 = Make<CMPEG1VidEncoder>(ENCODE_MPEG1);
    // The block still holds the MPEG-2 words, so topfirst going from 1 to -1 and prog_frame from 0
    // to 1 shows that the object writes them itself.
    mpeg1->ToCodecParam(&b);
    EXPECT_EQ(b.topfirst, -1);
    EXPECT_EQ(b.prog_frame, 1);
    EXPECT_EQ(b.profile, 4);
    EXPECT_EQ(b.level, 8);
    EXPECT_EQ(b.color_primaries, 5);
}

TEST(Mpeg4ParameterBlock, EveryWordInItsPlace) {
    // The conversion is static and works from a record alone, so no object is made and no
    // validation touches the values.
    ENCODER_PARAM r = Record(ENCODE_MPEG4);
    r.target_width = 320;
    r.target_height = 240;
    r.target_bit_rate = 3000;
    r.target_frame_rate = 29.97;
    r.target_aspect_x = 4;
    r.target_aspect_y = 3;
    MPEG4_ENCODER_PART& m = r.mpeg4;
    m.profile = 2, m.level = 5, m.complexity = 4, m.key_frame_interval = 33, m.word_340 = 1, m.bitrate_mode = 2;
    // Most of the numbered words hold the number in their name, so a word copied to the wrong
    // place shows up by its value.
    m.word_364 = 364, m.value_368 = 3.5f, m.word_352 = 352, m.quantizer = 7, m.word_360 = 360, m.word_320 = 320;
    m.enable_bvop = 1, m.bvop_count = 2, m.closed_gop = 0, m.word_316 = 316, m.enable_4mv = 1, m.half_pixel = 1;
    m.mv_range = 128, m.word_392 = 392, m.word_308 = 308, m.word_312 = 312, m.word_380 = 380, m.word_400 = 0;
    m.thread_num = 3;
    // Multiples of 7 taken modulo 256 repeat only after 256 bytes, so a shifted or partial copy
    // does not go unnoticed.
    for (size_t i = 0; i < sizeof(m.extension); ++i) m.extension[i] = static_cast<uint8_t>(i * 7);
    MP4_CODEC_PARAM b;
    CMPEG4VidEncoder::ToCodecParam(r, &b);
    EXPECT_EQ(b.session, 0u);
    EXPECT_EQ(b.profile, 2);
    EXPECT_EQ(b.level, 5);
    EXPECT_EQ(b.complexity, 4);
    EXPECT_EQ(b.target_width, 320);
    EXPECT_EQ(b.target_height, 240);
    EXPECT_EQ(b.key_frame_interval, 33);
    // The record holds a double and the block a float, so the comparison allows for the narrowing.
    EXPECT_FLOAT_EQ(b.target_frame_rate, 29.97f);
    EXPECT_EQ(b.word_340, 1);
    EXPECT_EQ(b.bitrate_mode, 2);
    // kbit/s become bit/s here as well.
    EXPECT_EQ(b.target_bit_rate, 3000000);
    EXPECT_EQ(b.word_364, 364);
    EXPECT_FLOAT_EQ(b.value_368, 3.5f);
    EXPECT_EQ(b.word_352, 352);
    EXPECT_EQ(b.quantizer, 7);
    EXPECT_EQ(b.word_360, 360);
    EXPECT_EQ(b.word_320, 320);
    EXPECT_EQ(b.enable_bvop, 1);
    EXPECT_EQ(b.bvop_count, 2);
    EXPECT_EQ(b.closed_gop, 0);
    EXPECT_EQ(b.word_316, 316);
    EXPECT_EQ(b.enable_4mv, 1);
    EXPECT_EQ(b.half_pixel, 1);
    EXPECT_EQ(b.mv_range, 128);
    EXPECT_EQ(b.word_392, 392);
    EXPECT_EQ(b.target_aspect_x, 4);
    EXPECT_EQ(b.target_aspect_y, 3);
    EXPECT_EQ(b.word_308, 308);
    EXPECT_EQ(b.word_312, 312);
    EXPECT_EQ(b.word_380, 380);
    EXPECT_EQ(b.word_400, 0);
    EXPECT_EQ(b.thread_num, 3);
    EXPECT_EQ(std::memcmp(b.extension, m.extension, sizeof(b.extension)), 0);
}

TEST(SmallParameterBlocks, H263AndMotionJpegWords) {
    struct H263Case {
        int rateControl, mode;
        double fps;
        int32_t wordMode, wordFps;
    };
    // With rate control off the mode word is 0, whatever bitrate_mode says; with it on the mode
    // passes through. The frame rate is cut and not rounded, so 29.97 becomes 29.
    for (const H263Case& c : {H263Case{0, 3, 29.97, 0, 29}, H263Case{1, 3, 25.0, 3, 25}, H263Case{1, 1, 30.0, 1, 30}}) {
        ENCODER_PARAM r = Record(ENCODE_H263);
        r.target_width = 176;
        r.target_height = 144;
        r.target_bit_rate = 300;
        r.target_frame_rate = c.fps;
        r.h263.rate_control = c.rateControl;
        r.h263.bitrate_mode = c.mode;
        r.h263.key_frame_interval = 12;
        r.h263.quality_rank = 2;
        H263_CODEC_PARAM b;
        CH263Encoder::ToCodecParam(r, &b);
        EXPECT_EQ(b.rate_mode, c.wordMode);
        EXPECT_EQ(b.frame_rate, c.wordFps);
        EXPECT_EQ(b.bit_rate, 300000);
        EXPECT_EQ(b.key_frame_interval, 12);
        EXPECT_EQ(b.quality_rank, 2);
        EXPECT_EQ(b.target_width, 176);
    }
    struct MJpegCase {
        int rank, rateControl;
        int32_t quality;
    };
    // Ranks 0, 1 and 2 map to qualities 99, 50 and 5, and a rank outside them gives 75. Rank 3 is
    // tried with rate control off and on, to show that the switch does not alter the quality.
    for (const MJpegCase& c : {MJpegCase{0, 1, 99}, MJpegCase{1, 0, 50}, MJpegCase{2, 1, 5}, MJpegCase{3, 0, 75},
                               MJpegCase{3, 1, 75}}) {
        ENCODER_PARAM r = Record(ENCODE_MJPEG);
        // Made different from target_width on purpose: the pitch of 264 is 176 * 3 / 2, so it must
        // come from the source width. From 320 it would be 480.
        r.width = 176;
        r.target_width = 320;
        r.target_height = 240;
        r.target_bit_rate = 5000;
        r.target_frame_rate = 29.97;
        r.mjpeg.quality_rank = c.rank;
        r.mjpeg.rate_control = c.rateControl;
        MJPEG_CODEC_PARAM b;
        CMJPEGEncoder::ToCodecParam(r, &b);
        EXPECT_EQ(b.quality, c.quality);
        EXPECT_EQ(b.source_pitch, 264);
        // Motion JPEG keeps the rate in kbit/s, whereas the H.263 block above has it in bit/s.
        EXPECT_EQ(b.bit_rate, 5000);
        EXPECT_EQ(b.frame_rate, 29);
        EXPECT_EQ(b.rate_control, c.rateControl);
    }
}

TEST(CodecObjectCallbacks, ANullFunctionIsStoredAndReportedWithOne) {
    const std::vector<std::pair<DWORD, Maker>> makers = {
        {ENCODE_MPEG1, MakerOf<CMPEG1VidEncoder>()}, {ENCODE_MPEG2, MakerOf<CMPEG2VidEncoder>()},
        {ENCODE_MPEG4, MakerOf<CMPEG4VidEncoder>()}, {ENCODE_MJPEG, MakerOf<CMJPEGEncoder>()},
        {ENCODE_H263, MakerOf<CH263Encoder>()},
    };
    for (const auto& [type, make] : makers) {
        SCOPED_TRACE(type);
        HRESULT hr = E_FAIL;
        std::unique_ptr<CVidEncoder> object = make(type, &hr);
        ASSERT_EQ(hr, S_OK);
        Collected sink;
        // The context is valid and the function is null, so the answer of 1 is due to the function
        // alone.
        ENCODER_CALLBACK none{0, 0, &sink, nullptr};
        EXPECT_EQ(object->SetCallback(&none), 1);
        ENCODER_CALLBACK callback = sink.Callback();
        // A proper callback is accepted afterwards, so the null one leaves the object usable.
        EXPECT_EQ(object->SetCallback(&callback), S_OK);
        // The slots these objects leave empty answer 0.
        EXPECT_EQ(object->UpdateBitrate(900, 0), S_OK);
        EXPECT_EQ(object->SetHeaderData(nullptr, 0), S_OK);
        EXPECT_EQ(object->SetExtParam(nullptr), S_OK);
    }
}

// Objects whose library lacks an export: the MPEG family and MPEG-4 are not made at all; H.263
// and Motion JPEG are made and fail at Open, without a call into the library.
TEST(CodecObjectLibraries, AMissingExport) {
    struct Case {
        const wchar_t* library;
        DWORD type;
        Maker make;
        // The exports the fake library does have. What it lacks is the one left out, such as
        // OmduFinishEncodeVideo_api in the MPEG-1 row and H263_SetEncoderParam in the H.263 row.
        std::vector<const char*> exports;
        // The result of Open matters just for the rows whose constructor succeeds. Motion JPEG
        // reports the failure with 1 where H.263 gives E_FAIL.
        HRESULT construct, open;
    };
    const Case cases[] = {
        {kMpeg1Library, ENCODE_MPEG1, MakerOf<CMPEG1VidEncoder>(),
         {"Createncoder_api", "OmduSetEncoderParams_api", "OmduEncodeVideoFrame_api"}, E_FAIL, E_FAIL},
        {kMpeg2Library, ENCODE_DVD, MakerOf<CMPEG2VidEncoder>(),
         {"Createncoder_api", "OmduEncodeVideoFrame_api", "OmduFinishEncodeVideo_api"}, E_FAIL, E_FAIL},
        {kMpeg4Library, ENCODE_MPEG4, MakerOf<CMPEG4VidEncoder>(),
         {"KRV_MP4_ENC_initialize", "KRV_MP4_encoder_create", "KRV_MP4_encoder_encode", "KRV_MP4_encoder_distroy",
          "KRV_MP4_encoder_reset"},
         E_FAIL, E_FAIL},
        {kH263Library, ENCODE_H263, MakerOf<CH263Encoder>(), {"H263_CreateEncoder", "H263_Encode", "H263_DeleteEncoder"},
         S_OK, E_FAIL},
        {kMJpegLibrary, ENCODE_MJPEG, MakerOf<CMJPEGEncoder>(), {"MJPEG_CreateEncoderSession", "MJPEG_Encode"}, S_OK, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // In place before the object is made, since the MPEG family and MPEG-4 look for their
        // exports in the constructor.
        fakecodec::InstallExports(c.library, c.exports);
        HRESULT hr = S_OK;
        std::unique_ptr<CVidEncoder> object = c.make(c.type, &hr);
        EXPECT_EQ(hr, c.construct);
        // Whether or not the object was made, construction must not leave the library open.
        EXPECT_EQ(KvModuleOpenCount(c.library), 0);
        if (hr == S_OK) {
            EXPECT_EQ(object->Open(5), c.open);
            SAMPLE_PARAM frame{};
            // Planes are given so that the call counts as a frame. Without them it would be taken
            // for the end of the stream.
            uint8_t planes[64 * 64 * 3 / 2] = {};
            frame.pbYUV = planes;
            EXPECT_EQ(object->Encode(&frame), E_FAIL);
            // A flush with no session has nothing to do and still succeeds.
            EXPECT_EQ(object->Flush(0), S_OK);
        }
        // The object goes before its library is uninstalled, so its destructor still finds the
        // library in place.
        object.reset();
        fakecodec::Uninstall(c.library);
    }
}

// The fake library keeps one picture back: the call for frame i returns picture i - 1, and the
// last one comes out when drained. This gives the delay of a real encoder with contents that can
// be predicted byte by byte.
class H263OverAHoldingLibrary : public testing::Test {
protected:
    void SetUp() override { fakecodec::InstallH263(); }
    void TearDown() override { fakecodec::Uninstall(kH263Library); }

    std::unique_ptr<CH263Encoder> OpenObject(Collected& sink) {
        auto object = Make<CH263Encoder>(ENCODE_H263);
        ENCODER_PARAM r = Record(ENCODE_H263);
        object->GetParameter(&r);
        // At 16 by 16 a picture may take 16 * 16 * 3 / 2 = 384 bytes, the size against which lent
        // buffers are measured.
        r.target_width = 16;
        r.target_height = 16;
        object->SetParameter(&r);
        ENCODER_CALLBACK callback = sink.Callback();
        // Set before Open, so that no unit can arrive without a receiver.
        object->SetCallback(&callback);
        EXPECT_EQ(object->Open(5), S_OK);
        return object;
    }
    // Frame i: its first luma sample is i, its buffer filled with 0xEE.
    HRESULT Send(CH263Encoder& object, int i) {
        m_planes.assign(16 * 16 * 3 / 2, static_cast<uint8_t>(i));
        // Each frame gets a buffer of its own, kept until the test ends, so the address in a unit
        // tells with which frame's buffer it came back. 512 bytes are more than the 384 needed, so
        // the buffer can be lent.
        m_buffers.emplace_back(512, 0xEE);
        SAMPLE_PARAM frame{};
        frame.rtStart = i * 100;
        frame.rtStop = i * 100 + 100;
        frame.pbYUV = m_planes.data();
        frame.pbOut = m_buffers.back().data();
        frame.cbOut = 512;
        return object.Encode(&frame);
    }
    std::vector<uint8_t> m_planes;
    std::deque<std::vector<uint8_t>> m_buffers;
};

TEST_F(H263OverAHoldingLibrary, TheEndOfTheStreamDrainsWhatTheLibraryHolds) {
    Collected sink;
    auto object = OpenObject(sink);
    // The first call yields no picture and must still succeed.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Send(*object, i), S_OK);
    // The filter's frame that ends the stream carries no planes: nothing reaches the library.
    SAMPLE_PARAM end{};
    EXPECT_EQ(object->Encode(&end), S_OK);
    // Draining is left to Flush; the sample without planes neither drains nor counts as a frame.
    EXPECT_EQ(fakecodec::H263Count().drains, 0);
    EXPECT_EQ(object->FramesIn(), 3);
    EXPECT_EQ(object->UnitsOut(), 2);
    EXPECT_EQ(object->Flush(0), S_OK);
    EXPECT_EQ(fakecodec::H263Count().drains, 1);
    ASSERT_EQ(sink.units.size(), 3u);
    // The pictures come in the order sent, each filled with its own frame number.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sink.bytes[i], std::vector<uint8_t>(fakecodec::kH263PictureBytes, i)) << i;
    // The held picture came back in the library's memory, with no times, not in a buffer that
    // had already gone out with its own picture.
    EXPECT_EQ(fakecodec::H263Count().drainsWithBuffer, 0);
    // The drain belongs to no frame, so there are no times to give and -1 stands for none.
    EXPECT_EQ(sink.units[2].rtStart, -1);
    EXPECT_EQ(sink.units[2].rtStop, -1);
    // Picture 1 was returned during the call for frame 2, and so in that frame's buffer.
    EXPECT_EQ(sink.units[1].pbData, m_buffers[2].data());
    // The flush also ends the session, exactly once.
    EXPECT_EQ(fakecodec::H263Count().deletes, 1);
}

TEST_F(H263OverAHoldingLibrary, ACallWithoutAPictureReportsNothing) {
    Collected sink;
    auto object = OpenObject(sink);
    EXPECT_EQ(Send(*object, 1), S_OK);
    EXPECT_EQ(Send(*object, 2), S_OK);
    // Picture 1 has come out and picture 2 is still held when the session is reset.
    ASSERT_EQ(sink.Count(), 1u);
    object->Reset();
    // A new session: its first call returns nothing and leaves the length word alone, so the
    // length of the last picture of the session before must not come out again.
    ASSERT_EQ(object->Open(5), S_OK);
    EXPECT_EQ(Send(*object, 3), S_OK);
    // Still the one unit from before: the held picture 2 was dropped with its session, and picture
    // 3 is now being held.
    EXPECT_EQ(sink.Count(), 1u);
}

TEST_F(H263OverAHoldingLibrary, ABufferTooSmallForAPictureIsNotLent) {
    Collected sink;
    auto object = OpenObject(sink);
    m_planes.assign(16 * 16 * 3 / 2, 7);
    std::vector<uint8_t> small(64, 0xEE);  // a 16 by 16 picture may take 384 bytes
    SAMPLE_PARAM frame{};
    // Two calls are needed, because the library returns the first picture only on the second.
    // cbOut is set again each time, as the call may change it.
    for (int i = 0; i < 2; ++i) {
        frame.pbYUV = m_planes.data();
        frame.pbOut = small.data();
        frame.cbOut = static_cast<int32_t>(small.size());
        // A buffer that is too small is no error here: the picture comes back in the library's own
        // memory. The Motion JPEG object refuses such a buffer instead.
        EXPECT_EQ(object->Encode(&frame), S_OK);
    }
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_NE(sink.units[0].pbData, small.data());
    EXPECT_EQ(sink.bytes[0], std::vector<uint8_t>(fakecodec::kH263PictureBytes, 7));
    EXPECT_EQ(small, std::vector<uint8_t>(64, 0xEE));
}

// A script decides what each delivery call of the fake library returns, so the thread's handling
// of every result can be tested without real coding.
class Mpeg4OverAScriptedLibrary : public testing::Test {
protected:
    void TearDown() override { fakecodec::Uninstall(kMpeg4Library); }
    std::unique_ptr<CMPEG4VidEncoder> Start(const fakecodec::Mp4Script& script, Collected& sink) {
        // Installed first, because the MPEG-4 constructor fails when an export cannot be found.
        fakecodec::InstallMpeg4(script);
        auto object = Make<CMPEG4VidEncoder>(ENCODE_MPEG4);
        ENCODER_CALLBACK callback = sink.Callback();
        // The callback has to be in place before Open starts the delivery thread, which may have a
        // unit at once.
        object->SetCallback(&callback);
        EXPECT_EQ(object->Open(5), S_OK);
        return object;
    }
};

TEST_F(Mpeg4OverAScriptedLibrary, ResultsOtherThanAUnitHandNothingOn) {
    Collected sink;
    // Two of the five results are 0 and three are 2. With two units counted below, a 0 hands a
    // unit on and a 2 does not, nor does a 2 end the loop, since the last unit comes after three
    // of them.
    auto object = Start({{2, 0, 2, 2, 0}}, sink);
    EXPECT_EQ(fakecodec::Mpeg4Count().initializes, 1);
    SAMPLE_PARAM end{};
    EXPECT_EQ(object->Encode(&end), S_OK);
    // The flush waits for the thread to finish, so the counts and the units read below are final.
    EXPECT_EQ(object->Flush(0), S_OK);
    EXPECT_EQ(sink.Count(), 2u);
    EXPECT_EQ(object->UnitsOut(), 2);
    EXPECT_EQ(sink.units[0].nFrameType, MP4_FRAME_TYPE_I);
    EXPECT_EQ(fakecodec::Mpeg4Count().destroys, 1);
}

TEST_F(Mpeg4OverAScriptedLibrary, FlushReturnsWhenTheLibraryRefusesTheEndOfTheStream) {
    Collected sink;
    fakecodec::Mp4Script script;
    // With the end of the stream refused, nothing in the library will tell the waiting thread to
    // stop.
    script.refuseEndOfStream = true;
    auto object = Start(script, sink);
    SAMPLE_PARAM end{};
    // The refusal reaches the caller; the flush that follows still has to end the session.
    EXPECT_EQ(object->Encode(&end), E_FAIL);
    auto flushed = std::async(std::launch::async, [&] { return object->Flush(0); });
    ASSERT_EQ(flushed.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "Flush waits for ever";
    EXPECT_EQ(flushed.get(), S_OK);
    const fakecodec::Mp4Counters count = fakecodec::Mpeg4Count();
    // The single reset is what wakes the thread when the normal end did not get through.
    EXPECT_EQ(count.resets, 1);
    EXPECT_EQ(count.destroys, 1);
    // Destroying the encoder while the thread is inside its delivery call would pull the session
    // away from under it, so the thread has to be joined first.
    EXPECT_EQ(count.destroysWhileDelivering, 0);
}

TEST_F(Mpeg4OverAScriptedLibrary, EverySessionEndsItsThreadBeforeItIsDestroyed) {
    Collected sink;
    // With an empty script the thread has no unit to deliver and waits in the library from the
    // start.
    auto object = Start({}, sink);
    // A second start without a stop, then a close: each ends the waiting thread first.
    EXPECT_EQ(object->Open(5), S_OK);
    EXPECT_EQ(object->Close(), S_OK);
    const fakecodec::Mp4Counters count = fakecodec::Mpeg4Count();
    // The second Open replaces the first session instead of adding to it: two are created, and
    // both are reset and then destroyed.
    EXPECT_EQ(count.creates, 2);
    EXPECT_EQ(count.destroys, 2);
    EXPECT_EQ(count.resets, 2);
    EXPECT_EQ(count.destroysWhileDelivering, 0);
}

}  // namespace
