// The real H.264 libraries driven through the transform object the way the filter drives it:
// a small pool of output buffers lent one per frame, units found again by their buffer, the
// stream decoded and probed by ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <vector>

#include <H264Options.h>
#include <com/com_ptr.h>
#include <engines/CodecObjectMap.h>
#include <engines/KVViEnc.h>
#include <engines/h264/H264VidEncoder.h>
#include <win32/system.h>

#if KV_HAVE_D3D9
#include <d3d9/memory_device.h>
#endif

#include "EngineDriver.h"
#include "StreamTools.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

using kvtest::FrameRoad;
using kvtest::Unit;

// Each test gets a fresh transform and a default record at 320x240, 25 frames/s. A test edits
// m_record first, then calls Start, SendFrames and Finish in that order. The checks on complete
// output read the road after Finish, because the encoder may still hold pictures until then.
class RealLibrary : public testing::Test {
protected:
    void SetUp() override {
        // The codec object is registered for both stages before the transform is constructed.
        // TearDown works backwards: it drops the transform, then removes the two registrations.
        KvRegisterCodecObject(CodecObjectMap::Construct, ENCODE_H264, MakeCodecObject<CH264VidEncoder>);
        KvRegisterCodecObject(CodecObjectMap::Start, ENCODE_H264, MakeCodecObject<CH264VidEncoder>);
        HRESULT hr = E_FAIL;
        m_transform = KvComPtr<CKVViEnc>(new CKVViEnc(ENCODE_H264, &hr));
        ASSERT_EQ(hr, S_OK);
        m_record.size = ENCODER_PARAM_SIZE_H264;
        m_record.video_format_type = ENCODE_H264;
        ASSERT_EQ(m_transform->GetParam(TRANSFORM_PARAM_DEFAULT, 0, nullptr, 0, &m_record), S_OK);
        // The header fields are set again after the defaults are read, so the record is addressed
        // to the encoder with the right size and type whatever the call wrote there.
        m_record.id = PARAM_ID_ENCODER;
        m_record.size = ENCODER_PARAM_SIZE_H264;
        m_record.video_format_type = ENCODE_H264;
        Size(320, 240);
        m_record.target_frame_rate = 25.0;
        m_record.frame_rate = 25.0;
    }
    void TearDown() override {
        m_transform = nullptr;  // before its codec objects are unregistered
        KvUnregisterCodecObject(CodecObjectMap::Construct, ENCODE_H264);
        KvUnregisterCodecObject(CodecObjectMap::Start, ENCODE_H264);
    }
    // Sets source and target alike, so no scaling is asked for. Call it before FrameBytes and
    // Start, which both read the record.
    void Size(int w, int h) {
        m_record.width = m_record.target_width = w;
        m_record.height = m_record.target_height = h;
    }

    HRESULT Start(FrameRoad& road) { return kvtest::StartEngine(m_transform, road, m_record); }

    // Sends frames first..first+count-1 of the pattern; false when the engine refused one.
    bool SendFrames(FrameRoad& road, int first, int count, int32_t capacity = -1, int noise = 0) {
        // m_sent collects the pictures as they were sent, for comparison with the decoded stream.
        // The arguments after count are optional: capacity stands in for the buffer size given
        // with the frames, and noise makes the pattern harder to compress.
        return kvtest::SendPatternFrames(m_transform, road, m_record, first, count, &m_sent, capacity, noise);
    }

    // Ends a stream: a zeroed sample, which has no picture, and then the flush command. Tests that
    // count units or check for lent buffers call this first, since delayed pictures come out here.
    void Finish() {
        SAMPLE_PARAM empty{};
        m_transform->Process(&empty);
        EXPECT_EQ(m_transform->Control(TRANSFORM_CMD_FLUSH, 0, 1, 0), S_OK);
    }

    // Bytes of one 4:2:0 picture: full-size luma plus two quarter-size chroma planes, so 320x240
    // gives 76800 + 38400 = 115200. It serves as the output buffer size, and follows the target
    // size at the time of the call.
    size_t FrameBytes() const {
        return static_cast<size_t>(m_record.target_width) * m_record.target_height * 3 / 2;
    }

    KvComPtr<CKVViEnc> m_transform;
    ENCODER_PARAM m_record{};
    Bytes m_sent;
};

TEST_F(RealLibrary, FramesInUnitsOutDecodedAtTheTargetSize) {
    if (!kvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    constexpr int kFrames = 40;
    FrameRoad road(FrameBytes());
    ASSERT_EQ(Start(road), S_OK);
    ASSERT_TRUE(SendFrames(road, 0, kFrames));
    Finish();

    std::vector<Unit> units = road.Units();
    // One unit per frame. The default record asks for no B pictures, so units are in display order
    // and unit 15 below is also frame 15.
    ASSERT_EQ(units.size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(units[0].type, H264_UNIT_TYPE_IDR);
    // Together these three say the buffer loan balanced: no buffer is still out, no unit came back
    // with a buffer the road could not match, and nothing was written over the guards.
    EXPECT_EQ(road.StillLent(), 0u);
    EXPECT_EQ(road.Strays(), 0);
    EXPECT_TRUE(road.GuardsIntact());
    // The default GOP has an IDR picture every 15 frames.
    EXPECT_EQ(units[15].type, H264_UNIT_TYPE_IDR);

    Bytes decoded;
    ASSERT_EQ(kvtest::DecodeStream(road.Stream(), 320, 240, &decoded), kFrames);
    // Compares luma picture by picture, which works because the decoder returns the pictures in
    // the order they were sent.
    EXPECT_GT(kvtest::LumaPsnr(m_sent, decoded, 320, 240, kFrames), 35.0);
    kvtest::StreamInfo info;
    ASSERT_TRUE(kvtest::ProbeStream(road.Stream(), &info));
    EXPECT_EQ(info.profile, "Main");
    // Levels are written as ten times their number, so 41 is level 4.1.
    EXPECT_EQ(info.level, 41);
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    EXPECT_EQ(info.frames, kFrames);
}

TEST_F(RealLibrary, StreamsCarryTheProfileLevelAndSizeAsked) {
    if (!kvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* name;
        int profile, level, width, height, bframes, entropy, interlace, idr;
        const char* expected;
    };
    // Main without any tool beyond Baseline's (CAVLC, no B pictures, progressive; all intra)
    // is still labelled Main.
    const Case cases[] = {
        {"baseline", 66, 30, 352, 288, 2, 0, 0, 15, "Constrained Baseline"},
        {"main CABAC with B pictures", 77, 31, 640, 360, 2, 0, 0, 15, "Main"},
        {"main CAVLC", 77, 22, 176, 144, 0, 1, 0, 15, "Main"},
        {"main CAVLC all intra", 77, 30, 352, 288, 0, 1, 0, 1, "Main"},
        {"main CABAC all intra", 77, 30, 352, 288, 0, 0, 0, 1, "Main"},
        {"high with B pictures", 100, 40, 320, 240, 3, 0, 0, 15, "High"},
        {"high with 16 B pictures", 100, 40, 320, 240, 16, 0, 0, 60, "High"},
        {"high interlaced", 100, 32, 320, 240, 0, 0, 1, 15, "High"},
    };
    // The same transform is started again for each case without being rebuilt, so this also covers
    // restarting after a flush. Each case assigns all the fields it varies, so none keeps a value
    // from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_record.h264.profile = c.profile;
        m_record.h264.level = c.level;
        m_record.h264.successive_bframes = c.bframes;
        m_record.h264.entropy_method = c.entropy;
        m_record.h264.interlace = c.interlace;
        m_record.h264.idr_interval = c.idr;
        Size(c.width, c.height);
        m_sent.clear();
        // Made after Size, because the buffers must fit this case's picture: 352x288 needs 152064
        // bytes where 176x144 needs 38016.
        FrameRoad road(FrameBytes());
        ASSERT_EQ(Start(road), S_OK);
        ASSERT_TRUE(SendFrames(road, 0, 20));
        Finish();
        EXPECT_EQ(road.Units().size(), 20u);
        kvtest::StreamInfo info;
        ASSERT_TRUE(kvtest::ProbeStream(road.Stream(), &info));
        EXPECT_EQ(info.profile, c.expected);
        EXPECT_EQ(info.level, c.level);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.frames, 20);
        kvtest::TracedHeaders trace;
        ASSERT_TRUE(kvtest::TraceHeaders(road.Stream(), &trace));
        // Entropy method 0 asks for CABAC, which Baseline does not have. So profile 77 with 0
        // expects 1, profile 77 with 1 expects 0, and profile 66 with 0 also expects 0.
        EXPECT_EQ(trace.pps["entropy_coding_mode_flag"], c.profile != 66 && c.entropy == 0 ? 1 : 0);
        // The flag is 1 when the sequence holds nothing but frame pictures, so it is the reverse
        // of the interlace setting.
        EXPECT_EQ(trace.sps["frame_mbs_only_flag"], c.interlace ? 0 : 1);
    }
}

TEST_F(RealLibrary, LiveBitRateChangeChangesTheOutputSize) {
    m_record.target_bit_rate = 150;
    // Longer than the 60 frames sent, so no periodic IDR picture falls into either measured range
    // and inflates its sum.
    m_record.h264.idr_interval = 1000;
    FrameRoad road(FrameBytes());
    ASSERT_EQ(Start(road), S_OK);
    // Noise makes the pictures costly to code, so the bit rate and not the simple pattern decides
    // how large the units are.
    ASSERT_TRUE(SendFrames(road, 0, 30, -1, 24));
    // The rate changes on the running encoder, with no flush or restart between the two batches.
    ASSERT_EQ(m_transform->SetParam(TRANSFORM_PARAM_BITRATE, 3000, nullptr, 0, 0), S_OK);
    ASSERT_TRUE(SendFrames(road, 30, 30, -1, 24));
    Finish();
    std::vector<Unit> units = road.Units();
    ASSERT_EQ(units.size(), 60u);
    // Skip the first picture and the few the encoder held when the rate changed.
    size_t low = 0, high = 0;
    // Both ranges cover 20 units, 5 to 24 and 40 to 59, so their sums compare directly. The rate
    // rises twentyfold, but asking for a factor of three leaves room for the rate control to
    // settle.
    for (int i = 5; i < 25; ++i) low += units[i].data.size();
    for (int i = 40; i < 60; ++i) high += units[i].data.size();
    EXPECT_GT(high, 3 * low) << "low " << low << " high " << high;
    // The stream goes on decodable across the change.
    if (kvtest::HaveFfmpeg()) {
        Bytes decoded;
        EXPECT_EQ(kvtest::DecodeStream(road.Stream(), 320, 240, &decoded), 60);
    }
}

TEST_F(RealLibrary, ResetWakesTheDeliveryThread) {
    FrameRoad road(FrameBytes());
    ASSERT_EQ(Start(road), S_OK);
    ASSERT_TRUE(SendFrames(road, 0, 2));
    // The reset runs on another thread while the stream is still open, with no Finish before it,
    // so this thread can put a time limit on the wait.
    auto reset = std::async(std::launch::async, [&] { return m_transform->Control(TRANSFORM_CMD_RESET, 0, 0, 0); });
    ASSERT_EQ(reset.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(reset.get(), S_OK);
    // Counted after the reset returned. The pause then gives a delivery thread that is still
    // running time to add a unit and change the count.
    size_t after = road.Units().size();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(road.Units().size(), after);  // nothing is delivered once the reset returned
}

TEST_F(RealLibrary, AnEncoderDeeperThanThePoolNamesEveryLentBufferOnce) {
    m_record.h264.successive_bframes = 3;
    m_record.h264.profile = 100;
    // With frame threading, more threads mean more pictures in flight. Together with the
    // reordering for three B pictures this pushes the delay past the number of buffers the road
    // lends.
    m_record.h264.thread_count = 32;
    FrameRoad road(FrameBytes());
    ASSERT_EQ(Start(road), S_OK);
    ASSERT_TRUE(SendFrames(road, 0, 60));
    Finish();
    // The encoder holds more frames than the road lends buffers for: the frames beyond the
    // bound went without one and their units came from the encoder's memory.
    EXPECT_EQ(road.Units().size(), 60u);
    EXPECT_GT(road.Copied(), 0);
    EXPECT_EQ(road.StillLent(), 0u);
    EXPECT_EQ(road.Strays(), 0);
    EXPECT_TRUE(road.GuardsIntact());
    bool sawB = false;
    for (const Unit& u : road.Units())
        if (u.type == H264_UNIT_TYPE_B) sawB = true;
    // Shows that B pictures really were coded, so units left in an order other than the frames'
    // and still found their buffers.
    EXPECT_TRUE(sawB);
    if (kvtest::HaveFfmpeg()) {
        Bytes decoded;
        EXPECT_EQ(kvtest::DecodeStream(road.Stream(), 320, 240, &decoded), 60);
    }
}

TEST_F(RealLibrary, UnitsLargerThanTheirBufferAreNeverWritten) {
    Size(64, 64);
    FrameRoad road(FrameBytes());
    ASSERT_EQ(Start(road), S_OK);
    // The buffers are made for 64 * 64 * 3 / 2 = 6144 bytes, but the frames are sent with a
    // capacity of 100, and it is that smaller limit the engine must keep to.
    ASSERT_TRUE(SendFrames(road, 0, 4, 100));  // far less than a first unit takes
    Finish();
    EXPECT_TRUE(road.GuardsIntact());
    // A unit that does not fit must still give its buffer back; it is counted as empty instead of
    // being cut to size.
    EXPECT_EQ(road.StillLent(), 0u);
    EXPECT_GE(road.Empty(), 1);
}

TEST_F(RealLibrary, HeadersDelimitersAndTheEndCode) {
    struct Case {
        int repeat, aud, endCode;
    };
    // The two cases are opposites in all three switches, so each switch is seen both on and off.
    for (Case c : {Case{0, 1, 1}, Case{1, 0, 0}}) {
        SCOPED_TRACE(c.repeat);
        m_record.h264.repeat_headers = c.repeat;
        m_record.h264.use_aud_unit = c.aud;
        m_record.h264.sequence_end_code = c.endCode;
        // Twelve frames at this interval put IDR pictures at units 0, 5 and 10, which is why unit
        // 5 is tested for repeated headers and unit 3 is an ordinary picture.
        m_record.h264.idr_interval = 5;
        FrameRoad road(FrameBytes());
        ASSERT_EQ(Start(road), S_OK);
        ASSERT_TRUE(SendFrames(road, 0, 12));
        Finish();
        std::vector<Unit> units = road.Units();
        ASSERT_EQ(units.size(), 12u);
        // Looks for a start code 00 00 01 and compares the low five bits of the next byte, the NAL
        // type. Four-byte start codes are found too, as they end in the same three bytes. Writing
        // the bound as i + 3 < size keeps units under four bytes from wrapping the unsigned
        // arithmetic.
        auto has = [](const Bytes& unit, uint8_t nalType) {
            for (size_t i = 0; i + 3 < unit.size(); ++i)
                if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == nalType) return true;
            return false;
        };
        // Type 7 is a sequence parameter set. The first unit carries one in both cases, since
        // nothing can be decoded without it; type 9 below is the access unit delimiter.
        EXPECT_TRUE(has(units[0].data, 7));
        EXPECT_EQ(has(units[5].data, 7), c.repeat == 1);  // the second IDR picture
        EXPECT_EQ(has(units[3].data, 9), c.aud == 1);
        const Bytes& last = units.back().data;
        const Bytes endCode = {0, 0, 0, 1, 0x0A};
        // 0x0A is NAL type 10, end of sequence. It is expected at the tail of the last picture's
        // unit, not as a thirteenth unit. The size test comes first so that end() - 5 stays inside
        // the data.
        bool endsWithCode = last.size() >= 5 && std::equal(endCode.begin(), endCode.end(), last.end() - 5);
        EXPECT_EQ(endsWithCode, c.endCode == 1);
    }
}

TEST_F(RealLibrary, RefusedParametersAreNotStored) {
    struct Case {
        const char* name;
        void (*change)(ENCODER_PARAM&);
    };
    const Case cases[] = {
        {"multiview", [](ENCODER_PARAM& r) { r.h264.profile = 118; }},
        {"stereo high", [](ENCODER_PARAM& r) { r.h264.profile = 128; }},
        {"odd width", [](ENCODER_PARAM& r) { r.target_width = 321; }},
        {"10-bit samples", [](ENCODER_PARAM& r) { r.h264.pixel_depth = 10; }},
        {"interlaced baseline", [](ENCODER_PARAM& r) { r.h264.profile = 66; r.h264.interlace = 1; }},
        {"17 B pictures", [](ENCODER_PARAM& r) { r.h264.successive_bframes = 17; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes a new copy of the good record, so the refusal can come from that one
        // change alone.
        ENCODER_PARAM record = m_record;
        c.change(record);
        EXPECT_EQ(m_transform->SetParam(TRANSFORM_PARAM_ENCODER, record.size, &record, 0, 0), E_INVALIDARG);
    }
}

// The block the codec object makes of a record: the record's H.264 part in place, with the
// deblocking switch negated.
H264_CODEC_PARAM BlockOf(const ENCODER_PARAM& record) {
    // Zeroed first, so fields not copied below reach the option builder as 0.
    H264_CODEC_PARAM p{};
    p.target_width = record.target_width;
    p.target_height = record.target_height;
    p.target_bit_rate = record.target_bit_rate;
    p.target_frame_rate = static_cast<float>(record.target_frame_rate);
    p.codec = record.h264;
    p.codec.enable_deblock = record.h264.enable_deblock ? 0 : 1;
    return p;
}

// A thread count equal to this number is treated as the default and left to the encoder, so the
// tests below need it to pick counts that match or differ.
int Processors() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return static_cast<int>(info.dwNumberOfProcessors);
}

// What the record asks for is passed on; what it leaves unset (and what only the filter's pool
// once asked for: look-ahead, tree and thread limits) is left to the preset.
TEST_F(RealLibrary, OptionStringFollowsTheRecord) {
    struct Case {
        const char* name;
        void (*change)(ENCODER_PARAM&);
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    // Checked against each case in addition to its own absent list.
    const std::vector<const char*> neverSet = {"rc-lookahead=", "sync-lookahead=", "mbtree=", "min-keyint="};
    const Case cases[] = {
        {"the record's defaults", [](ENCODER_PARAM&) {},
         {"keyint=15", "bframes=0", "ref=1", "cabac=0", "8x8dct=0", "weightp=0", "weightb=0", "scenecut=0",
          "open-gop=0", "vbv-init=0.500", "merange=32", "b-pyramid=none", "aud=1"},
         {"threads=", "sliced-threads=", "slices=", "deblock=", "me=", "subme=", "partitions=", "qp="}},
        {"one thread per processor, as the default has it", [](ENCODER_PARAM& r) { r.h264.thread_count = Processors(); },
         {}, {"threads="}},
        {"slices, 16 B pictures, High and the analysis fields",
         [](ENCODER_PARAM& r) {
             r.h264.num_slices = 4;
             r.h264.successive_bframes = 16;
             r.h264.profile = 100;
             r.h264.entropy_method = 0;
             r.h264.use_weighted_prediction = 1;
             r.h264.use_bframe_ref = 1;
             r.h264.me_method = 3;
             r.h264.subpixel_mode = 7;
             r.h264.alpha_offset = 2;
         },
         {"slices=4", "bframes=16", "cabac=1", "8x8dct=1", "weightp=2", "weightb=1", "b-pyramid=normal", "me=umh",
          "subme=7", "deblock=2,0"},
         {}},
        {"real time", [](ENCODER_PARAM& r) { r.h264.realtime = 1; }, {"sliced-threads=1"}, {"threads="}},
        {"constant quantiser, no deblocking, baseline",
         [](ENCODER_PARAM& r) {
             r.h264.rate_control_type = 0;
             r.h264.qp_i = 20;
             r.h264.qp_p = 26;
             r.h264.qp_b = 32;
             r.h264.enable_deblock = 0;
             // Baseline overrides the requests after it: three B pictures, CABAC and weighted
             // prediction are asked for, yet all must come out as 0.
             r.h264.profile = 66;
             r.h264.successive_bframes = 3;
             r.h264.entropy_method = 0;
             r.h264.use_weighted_prediction = 1;
         },
         {"qp=26", "ipratio=2.0000", "pbratio=2.0000", "no-deblock=1", "bframes=0", "cabac=0", "weightp=0", "weightb=0"},
         {"deblock=", "vbv-init="}},
        {"interlaced, bottom field first",
         [](ENCODER_PARAM& r) {
             r.h264.interlace = 1;
             r.h264.top_field_first = 0;
         },
         {"interlaced=1", "bff=1"}, {"tff="}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ENCODER_PARAM record = m_record;
        c.change(record);
        const H264_CODEC_PARAM block = BlockOf(record);
        // A colon at both ends lets each option be matched whole. ":ref=1:" cannot match ref=16,
        // and ":threads=" cannot match inside sliced-threads=.
        const std::string params = ":" + kvh264::X264ParamsFor(block) + ":";
        for (const char* expected : c.present)
            EXPECT_NE(params.find(std::string(":") + expected + ":"), std::string::npos) << expected << " in " << params;
        // Absent entries are keys without a closing colon, so they match the option whatever its
        // value.
        for (const std::vector<const char*>* list : {&c.absent, &neverSet})
            for (const char* unexpected : *list)
                EXPECT_EQ(params.find(std::string(":") + unexpected), std::string::npos) << unexpected << " in " << params;
    }
    // The thread count the encoder is opened with, and what the log shows of it.
    const kvcore::EncoderSettings automatic = kvh264::SettingsFor(BlockOf(m_record));
    EXPECT_EQ(automatic.threadCount, 0);
    EXPECT_NE(kvh264::DescribeSettings(automatic).find(" threads=auto "), std::string::npos);
    ENCODER_PARAM four = m_record;
    // Four is an explicit count unless the machine has four processors, where it would read as
    // automatic; five is used there.
    four.h264.thread_count = 4 == Processors() ? 5 : 4;
    EXPECT_EQ(kvh264::SettingsFor(BlockOf(four)).threadCount, four.h264.thread_count);
    // Quality levels to the encoder's presets: the default, the middle, the ends and past them.
    const std::pair<int, const char*> presets[] = {{-1, "ultrafast"}, {0, "ultrafast"}, {2, "veryfast"},
                                                   {4, "medium"},     {7, "veryslow"},  {9, "veryslow"}};
    for (const auto& [level, preset] : presets) {
        ENCODER_PARAM r = m_record;
        r.h264.video_quality_level = level;
        std::string chosen;
        // If no preset option is found, chosen stays empty and the comparison fails. Levels
        // outside the table's ends are held to the nearest one: -1 gives the fastest preset and 9
        // the slowest.
        for (const kvcore::EncoderOption& option : kvh264::SettingsFor(BlockOf(r)).options)
            if (option.key == "preset") chosen = option.value;
        EXPECT_EQ(chosen, preset) << "level " << level;
    }
}

#if KV_HAVE_D3D9
TEST_F(RealLibrary, SurfaceFramesAreCopiedAndGivenBack) {
    if (!kvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    constexpr int kFrames = 10;
    const int w = 320, h = 240;
    FrameRoad road(FrameBytes());
    ASSERT_EQ(Start(road), S_OK);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(KvCreateSurface9(nullptr, w, h, D3DFMT_NV12, nullptr, &surface), S_OK);
    // One surface is refilled for each frame, so a picture must be copied before Process returns.
    // Otherwise the next fill would overwrite it and the comparison at the end would fail.
    for (int i = 0; i < kFrames; ++i) {
        Bytes picture = kvtest::PatternFrame(w, h, i);
        m_sent.insert(m_sent.end(), picture.begin(), picture.end());
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
        auto* bits = static_cast<uint8_t*>(locked.pBits);
        // Copied row by row because the surface's pitch may be wider than the picture.
        for (int row = 0; row < h; ++row) std::memcpy(bits + row * locked.Pitch, &picture[row * w], w);
        // In NV12 the chroma plane follows the luma rows of the surface, so the offset uses the
        // surface's own pitch and height, not the picture's.
        uint8_t* uv = bits + static_cast<size_t>(locked.Pitch) * desc.Height;
        // The pattern is planar: for 320x240, U starts at byte 76800 and V at 76800 + 19200 =
        // 96000. The loop below interleaves them as U, V pairs.
        const uint8_t* u = picture.data() + w * h;
        const uint8_t* v = u + (w / 2) * (h / 2);
        for (int row = 0; row < h / 2; ++row)
            for (int col = 0; col < w / 2; ++col) {
                uv[row * locked.Pitch + 2 * col] = u[row * (w / 2) + col];
                uv[row * locked.Pitch + 2 * col + 1] = v[row * (w / 2) + col];
            }
        surface->UnlockRect();
        surface->AddRef();  // the reference that goes with the frame
        SAMPLE_PARAM frame{};
        // Times are in units of 100 ns, so 400000 is 40 ms, one frame at 25 frames/s.
        frame.rtStart = i * 400000;
        frame.rtStop = frame.rtStart + 400000;
        frame.pbOut = road.Lend();
        ASSERT_NE(frame.pbOut, nullptr);
        frame.cbOut = road.Capacity();
        // The field carries the surface pointer itself, not the address of any pixels.
        frame.pbYUV = reinterpret_cast<uint8_t*>(surface);
        EXPECT_EQ(m_transform->Process(&frame), S_OK);
    }
    Finish();
    // Checked after Finish, when no frame is left in the engine. This drops the test's own
    // reference, so a count of 0 means all ten added ones were released.
    EXPECT_EQ(surface->Release(), 0u);  // every frame's reference came back
    Bytes decoded;
    ASSERT_EQ(kvtest::DecodeStream(road.Stream(), w, h, &decoded), kFrames);
    EXPECT_GT(kvtest::LumaPsnr(m_sent, decoded, w, h, kFrames), 35.0);
}
#endif

}  // namespace
