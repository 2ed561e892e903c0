// Every MPEG-1/VCD, MPEG-2/SVCD/DVD, MPEG-4, Motion JPEG and H.263 type end to end: a short
// pattern clip through the filter graph to a file, read back by ffprobe and ffmpeg (a test-only
// tool; the tests skip without it) and by the stream's own headers.
#include <functional>
#include <ostream>
#include <set>
#include <string>

#include <win32/format.h>

#include "FilterTestSupport.h"
#include "MpegStreamReader.h"
#include "PatternCheck.h"
#include "StreamTools.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A clip is run through a graph of pattern source, encoder filter and file sink, and the stream it
// leaves is judged by ffprobe and ffmpeg in one test and by its own sequence and GOP headers in
// another. Clip carries the picture format and a hook that edits the stored encoder record, so a
// case names just what differs from the stored values. EncodeThroughTheFilter turns a clip into
// bytes, and the tables keep the expected results beside each clip. The hook has to run before
// SetParam, and the file is read once the graph is stopped and released.
struct Clip {
    DWORD type;
    int width, height;
    double fps;
    // The default does nothing but is still callable: the hook is called without a test, and an
    // empty std::function would throw.
    std::function<void(ENCODER_PARAM&)> set = [](ENCODER_PARAM&) {};
};

// The stream the filter writes for a clip of `frames` pattern frames.
Bytes EncodeThroughTheFilter(const Clip& clip, int frames, ENCODER_PARAM* used = nullptr) {
    kvtest::KeepCodecLibrariesLoaded();
    kvtest::TempDir dir;
    const std::string file = dir.Path("out.es");
    KvSampleSinkConfig sink;
    sink.recordBytes = false;
    sink.outputFile = KvWiden(file);
    kvtest::EncoderGraph g;
    CEncodeFilter* filter = kvtest::NewFilter();
    EXPECT_EQ(g.AddEncoder(filter), S_OK);
    KvVideoFormat format = kvtest::Format(KvColorSpace::I420, clip.width, clip.height);
    // The frame period in units of 100 ns, rounded to the nearest: 25 frames/s gives 400000 and
    // 29.97 gives 333667.
    format.avgTimePerFrame = static_cast<REFERENCE_TIME>(10000000.0 / clip.fps + 0.5);
    EXPECT_EQ(g.AddSource(kvtest::NewSource(format, frames)), S_OK);
    EXPECT_EQ(g.ConnectSource(), S_OK);
    ENCODER_PARAM record;
    // The record starts from what the filter stores for this type, so a field that neither this
    // function nor the hook touches keeps its stored value.
    EXPECT_EQ(kvtest::ReadStoredRecord(filter, clip.type, &record), S_OK);
    record.video_format_type = clip.type;
    record.target_width = clip.width;
    record.target_height = clip.height;
    record.frame_rate = record.target_frame_rate = clip.fps;
    // The hook runs after the common fields are filled in. It can override them, and it can rely
    // on video_format_type, which the disc format cases read to decide what to write.
    clip.set(record);
    // The record is handed over while the output is still unconnected, so the type and size are
    // settled by the time the sink connects.
    EXPECT_EQ(filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&record)), S_OK);
    // The copy is taken after SetParam, so it shows the record as that call left it.
    if (used) *used = record;
    EXPECT_EQ(g.AddSink(sink), S_OK);
    EXPECT_EQ(g.ConnectSink(), S_OK);
    EXPECT_TRUE(kvtest::RunToEnd(g, 60000));
    g.Stop();
    // The filter must still be on the type asked for after the run; a switch to another type would
    // otherwise show only as odd stream contents.
    EXPECT_EQ(filter->m_iEncoderType, static_cast<INT>(clip.type));
    // The graph is let go before the file is read, and the pointer is cleared so that it is not
    // released a second time.
    g.graph->Release();
    g.graph = nullptr;
    return kvtest::ReadFile(file);
}

// Picture types in display order of GOPs of n pictures with anchors m apart (a closed GOP ends
// on an anchor); the last m - 1 pictures, which the end of the stream codes as it must, are left out.
std::string GopPattern(int frames, int n, int m, bool closed) {
    std::string types;
    // With 30 frames and m = 3, k stops at 27 and 28 letters come out; with m = 1 no picture is
    // left out.
    for (int k = 0; k + (m - 1) < frames; ++k) {
        const int g = k % n;
        // For n = 13, m = 3 and a closed GOP this gives IBBPBBPBBPBBP, where the last P falls on a
        // multiple of 3 anyway. With n = 12 an open GOP ends in BB, while a closed one would turn
        // picture 11 into a P. When m is 1 no B can occur, and when n is 1 every picture is an I.
        types += g == 0 ? 'I' : (closed && g == n - 1) || g % m == 0 ? 'P' : 'B';
    }
    return types;
}

TEST(CodecProbe, OffersEveryTypeThatHasAnEngine) {
    kvtest::KeepCodecLibrariesLoaded();
    kvtest::Held<CEncodeFilter> filter(kvtest::NewFilter());
    INT* list = nullptr;
    const int count = filter->GetSupportedEncoders(&list);
    ASSERT_GT(count, 0);
    // Copied into a set so that each type can be looked up whatever the order of the list; the
    // count has been checked first because it bounds the range.
    const std::set<INT> offered(list, list + count);
    for (INT type : {ENCODE_MPEG1, ENCODE_VCD, ENCODE_MPEG2, ENCODE_SVCD, ENCODE_DVD, ENCODE_H264, ENCODE_MPEG4,
                     ENCODE_MJPEG, ENCODE_H263})
        EXPECT_EQ(offered.count(type), 1u) << type;
    // The opposite check: a type without an engine must not be offered.
    EXPECT_EQ(offered.count(ENCODE_VC1), 0u);
}

class CodecEndToEnd : public testing::Test {
protected:
    // A skip raised in SetUp also keeps the test body from running, so tests on this fixture need
    // no check of their own.
    void SetUp() override {
        if (!kvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    }
};

// The demuxer is named because a raw elementary stream has no container to tell the tools what it
// is.
struct TypeCase {
    const char* name;
    Clip clip;
    const char* demuxer;
    const char* codec;
    // The n and m handed to GopPattern: what the stream must show, not what was asked. The Vcd
    // case sets no GOP length and still expects 13.
    int gop, anchors;
    bool closed;
};

const TypeCase kTypeCases[] = {
    {"Mpeg1", {ENCODE_MPEG1, 320, 240, 25.0, [](ENCODER_PARAM& r) { r.mpeg1.frames_in_group = 12; r.mpeg1.closed_gop = 0; }},
     "mpegvideo", "mpeg1video", 12, 3, false},
    {"Vcd", {ENCODE_VCD, 352, 288, 25.0}, "mpegvideo", "mpeg1video", 13, 3, true},
    {"Mpeg2", {ENCODE_MPEG2, 640, 480, 29.97,
               [](ENCODER_PARAM& r) {
                   r.mpeg2.frames_in_group = 15;
                   r.mpeg2.frames_in_subgroup = 3;
                   r.mpeg2.closed_gop = 0;
               }},
     "mpegvideo", "mpeg2video", 15, 3, false},
    {"Svcd", {ENCODE_SVCD, 480, 576, 25.0, [](ENCODER_PARAM& r) { r.mpeg2.video_format = 1; }}, "mpegvideo", "mpeg2video",
     13, 3, true},
    {"Dvd", {ENCODE_DVD, 720, 576, 25.0,
             [](ENCODER_PARAM& r) {
                 // 576 lines count as DVD only with video format 1; with 2 the same size is coded
                 // as plain MPEG-2.
                 r.mpeg2.video_format = 1;
                 r.mpeg2.closed_gop = 0;
                 r.mpeg2.frames_in_group = 15;
             }},
     "mpegvideo", "mpeg2video", 15, 3, false},
    {"Mpeg4WithBVops", {ENCODE_MPEG4, 320, 240, 25.0,
                        [](ENCODER_PARAM& r) {
                            // Profile 2 is needed here, because validation switches B-VOPs off
                            // under profile 1. Two B-VOPs put the anchors 3 apart, and 12 is a
                            // multiple of that, so the interval stays as set.
                            r.mpeg4.profile = 2;
                            r.mpeg4.enable_bvop = 1;
                            r.mpeg4.bvop_count = 2;
                            r.mpeg4.closed_gop = 0;
                            r.mpeg4.key_frame_interval = 12;
                        }},
     "m4v", "mpeg4", 12, 3, false},
    {"Mpeg4SimpleProfile", {ENCODE_MPEG4, 176, 144, 15.0}, "m4v", "mpeg4", 30, 1, false},
    {"MotionJpeg", {ENCODE_MJPEG, 320, 240, 25.0}, "mjpeg", "mjpeg", 1, 1, false},
    {"H263", {ENCODE_H263, 352, 288, 25.0, [](ENCODER_PARAM& r) { r.h263.key_frame_interval = 10; }}, "h263", "h263", 10,
     1, false},
    {"H263PlusAtItsDefaultSize", {ENCODE_H263, 144, 176, 25.0}, "h263", "h263", 30, 1, false},
};

// GoogleTest finds this by its name and prints the case name; without it a failure would show the
// raw bytes of the struct.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second testing::Test
// base beside the one from CodecEndToEnd.
class EveryType : public CodecEndToEnd, public testing::WithParamInterface<TypeCase> {};

TEST_P(EveryType, EncodesADecodableStream) {
    constexpr int kFrames = 30;
    const TypeCase& c = GetParam();
    const Bytes stream = EncodeThroughTheFilter(c.clip, kFrames);
    ASSERT_FALSE(stream.empty());
    kvtest::StreamInfo info;
    ASSERT_TRUE(kvtest::ProbeStream(stream, &info, c.demuxer));
    EXPECT_EQ(info.codec, c.codec);
    EXPECT_EQ(info.width, c.clip.width);
    EXPECT_EQ(info.height, c.clip.height);
    EXPECT_EQ(info.frames, kFrames);
    const std::string expected = GopPattern(kFrames, c.gop, c.anchors, c.closed);
    // Just the pictures that GopPattern can foretell are compared. A stream with too few pictures
    // still fails, because substr then returns a shorter string.
    EXPECT_EQ(kvtest::PictureTypes(stream, c.demuxer).substr(0, expected.size()), expected);

    Bytes decoded;
    ASSERT_EQ(kvtest::DecodeStream(stream, c.clip.width, c.clip.height, &decoded, c.demuxer), kFrames);
    const KvVideoFormat format = kvtest::Format(KvColorSpace::I420, c.clip.width, c.clip.height);
    // One full luma plane and two quarter-size chroma planes: 320 by 240 takes 115200 bytes.
    const size_t frameBytes = static_cast<size_t>(c.clip.width) * c.clip.height * 3 / 2;
    // Frames 0, 7, 14, 21 and 28. The step is no multiple of 3, so with anchors 3 apart the sample
    // takes in B pictures as well as anchors, and each is compared with the pattern of its own
    // index, which also shows a wrong display order.
    for (int i = 0; i < kFrames; i += 7)
        EXPECT_GT(kvtest::PatternPsnr(decoded.data() + i * frameBytes, c.clip.width, c.clip.height,
                                      kvtest::PatternReference(format, i)),
                  30.0)
            << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(CodecTypes, EveryType, testing::ValuesIn(kTypeCases),
                         [](const testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

// The disc formats' presets and the MPEG-1 codes, read from the sequence headers.
TEST_F(CodecEndToEnd, PresetsGiveTheirFormatsRatesBuffersAndGops) {
    // Rates are in bit/s here, while the record takes kbit/s. A vbvBits of -1 means that the
    // buffer size is not checked.
    struct Case {
        const char* name;
        Clip clip;
        bool mpeg2;
        int64_t bitRate, vbvBits;
        int frameRateCode, aspectCode, gop;
    };
    auto display = [](int x, int y, int videoFormat, std::function<void(ENCODER_PARAM&)> more = {}) {
        // Captured by value, because the hook is called long after the arguments of display are
        // gone.
        return [=](ENCODER_PARAM& r) {
            r.target_aspect_x = x;
            r.target_aspect_y = y;
            // MPEG-1 and VCD clips leave the MPEG-2 part alone, so for them the videoFormat
            // argument has no effect.
            if (r.video_format_type >= ENCODE_MPEG2) r.mpeg2.video_format = videoFormat;
            if (more) more(r);
        };
    };
    const Case cases[] = {
        // A closed GOP ends on an anchor: 13 pictures where PAL allows 15, 16 where NTSC allows 18.
        {"VCD PAL", {ENCODE_VCD, 352, 288, 25.0, display(4, 3, 1)}, false, 1150000, 20 * 16384, 3, 8, 13},
        {"VCD NTSC", {ENCODE_VCD, 352, 240, 29.97, display(4, 3, 2)}, false, 1150000, 20 * 16384, 4, 12, 16},
        {"VCD at 3 Mbit/s still 1150 kbit/s", {ENCODE_VCD, 352, 288, 25.0, display(4, 3, 1, [](ENCODER_PARAM& r) {
             r.target_bit_rate = 3000; })},
         false, 1150000, 20 * 16384, 3, 8, 13},
        {"SVCD PAL", {ENCODE_SVCD, 480, 576, 25.0, display(4, 3, 1)}, true, 2600000, 112 * 16384, 3, 2, 13},
        {"SVCD NTSC", {ENCODE_SVCD, 480, 480, 29.97, display(4, 3, 2, [](ENCODER_PARAM& r) { r.target_bit_rate = 2000; })},
         true, 2000000, 112 * 16384, 4, 2, 16},
        {"DVD PAL 16:9, open GOPs", {ENCODE_DVD, 720, 576, 25.0, display(16, 9, 1, [](ENCODER_PARAM& r) {
             // An open GOP may end on B pictures, so the 24 asked for comes down to the full 15 of
             // PAL and not to 13.
             r.mpeg2.closed_gop = 0;
             r.mpeg2.frames_in_group = 24;
         })},
         true, 3600000, 112 * 16384, 3, 3, 15},
        {"DVD NTSC, GOP and rate held to the format", {ENCODE_DVD, 720, 480, 29.97, display(4, 3, 2, [](ENCODER_PARAM& r) {
             // Both values are over the format's limits: 12000 kbit/s is held to 9800, and 31
             // pictures to 18 and then 16, so that the closed GOP ends on an anchor.
             r.target_bit_rate = 12000;
             r.mpeg2.frames_in_group = 31;
         })},
         true, 9800000, 112 * 16384, 4, 2, 16},
        {"DVD at 576 lines with NTSC video is plain MPEG-2", {ENCODE_DVD, 720, 576, 25.0, display(4, 3, 2, [](ENCODER_PARAM& r) {
             // The same excess passes here, because the demoted type has no DVD limits. 19 is 6 *
             // 3 + 1, so a closed GOP of that length ends on an anchor already.
             r.target_bit_rate = 12000;
             r.mpeg2.frames_in_group = 19;
         })},
         true, 12000000, -1, 3, 2, 19},
        {"MPEG-1 at 50 frames/s, 16:9", {ENCODE_MPEG1, 720, 576, 50.0, display(16, 9, 0)}, false, 1150000, -1, 6, 3, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 40 frames hold two whole GOPs even of the longest length in the table, 19.
        const codectest::MpegStreamHeaders h = codectest::ReadMpegStream(EncodeThroughTheFilter(c.clip, 40));
        EXPECT_EQ(h.width, c.clip.width);
        EXPECT_EQ(h.height, c.clip.height);
        // A negative profileLevel stands for a stream without the MPEG-2 sequence extension.
        EXPECT_EQ(h.profileLevel >= 0, c.mpeg2);
        EXPECT_EQ(h.bitRate, c.bitRate);
        if (c.vbvBits >= 0) {
            EXPECT_EQ(h.vbvBits, c.vbvBits);
        }
        EXPECT_EQ(h.frameRateCode, c.frameRateCode);
        EXPECT_EQ(h.aspectCode, c.aspectCode);
        ASSERT_GE(h.gopLengths.size(), 2u);
        EXPECT_EQ(h.gopLengths[1], c.gop);
        if (c.mpeg2) {
            EXPECT_EQ(h.profileLevel, 0x48);  // main profile at main level
        }
    }
}

}  // namespace
