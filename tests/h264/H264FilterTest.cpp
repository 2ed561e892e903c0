// The real H.264 library through the encoder filter at the deepest delay the record can ask
// for: B pictures 16, the slowest preset's look-ahead with its macroblock tree, and the
// encoder's own thread count. The encoder holds many more frames than the filter has output
// samples to lend, so the frame road must carry the rest without a buffer; every frame must
// still come out once, at its own time, and the stream decode to the frames given in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "LogCapture.h"
#include "StreamTools.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr REFERENCE_TIME kFrameTime = 400000;  // 25 frames/s
constexpr int kSlowestQualityLevel = 8;
constexpr int kMostBFrames = 16;

// What the filter and the libraries log, from before the first library loads (a library
// connects to the log server when it loads).
LogCapture* g_log = nullptr;
class CaptureTheLog : public testing::Environment {
public:
    void SetUp() override { g_log = new LogCapture(5); }
    void TearDown() override {
        delete g_log;
        g_log = nullptr;
    }
};
const testing::Environment* const g_logEnvironment = testing::AddGlobalTestEnvironment(new CaptureTheLog);

// The option line a library logged when it last opened its encoder.
std::wstring LastOptionLine() {
    std::wstring last;
    for (const std::wstring& line : g_log->Lines(5))
        if (line.rfind(L"KV264_Create: ", 0) == 0) last = line;
    return last;
}

struct Encoded {
    std::vector<KvRecordedSample> samples;
    Bytes stream;
};

// Encodes `frames` pattern frames through source -> filter -> sink with the record changed by
// `change`; the samples the sink received and the stream they make.
template <typename Change>
Encoded EncodeThroughFilter(int frames, Change change, INT resizeMode = VPP_RESIZE_STRETCH) {
    kvtest::EncoderGraph g;
    CEncodeFilter* filter = kvtest::NewFilter();
    EXPECT_EQ(g.AddEncoder(filter), S_OK);
    KvRawVideoSourceConfig source;
    source.format.space = KvColorSpace::I420;
    source.format.width = kWidth;
    source.format.height = kHeight;
    source.format.bottomUp = false;
    source.format.avgTimePerFrame = kFrameTime;
    source.frameCount = frames;
    source.generator = [](int index, const KvVideoFormat&, BYTE* dst, size_t size) {
        const Bytes picture = kvtest::PatternFrame(kWidth, kHeight, index);
        std::memcpy(dst, picture.data(), std::min(size, picture.size()));
        return true;
    };
    EXPECT_EQ(g.AddSource(kvtest::NewSource(source)), S_OK);
    EXPECT_EQ(g.ConnectSource(), S_OK);
    VPP_PARAM vpp = {PARAM_ID_VPP, sizeof(VPP_PARAM), -1, -1, -1, resizeMode};
    EXPECT_EQ(filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&vpp)), S_OK);
    ENCODER_PARAM record;
    EXPECT_EQ(kvtest::ReadStoredRecord(filter, ENCODE_H264, &record), S_OK);
    change(record);
    EXPECT_EQ(filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&record)), S_OK);
    EXPECT_EQ(g.AddSink(), S_OK);
    EXPECT_EQ(g.ConnectSink(), S_OK);
    EXPECT_TRUE(kvtest::RunToEnd(g, 120000));
    g.Stop();
    Encoded result;
    result.samples = g.sink->Samples();
    for (const KvRecordedSample& s : result.samples) result.stream.insert(result.stream.end(), s.bytes.begin(), s.bytes.end());
    return result;
}

void AskForTheDeepestDelay(ENCODER_PARAM& r) {
    r.h264.profile = 100;
    r.h264.successive_bframes = kMostBFrames;
    r.h264.video_quality_level = kSlowestQualityLevel;
    r.h264.thread_count = 0;
    r.h264.idr_interval = 250;
    r.target_bit_rate = 1000;
    r.h264.max_bit_rate = 1500;
    r.h264.bit_rate_buffer_size = 1500;
}

TEST(H264ThroughTheFilter, TheDeepestDelayGivesEveryFrameOnceInOrder) {
    if (!kvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    kvtest::KeepCodecLibrariesLoaded();
    // The thread count the encoder picks by itself for this picture size, as ffmpeg leaves it.
    const auto reference = kvtest::EncoderSettingsLine(kvtest::FfmpegStream(kWidth, kHeight, 2, "-preset veryslow"));
    ASSERT_TRUE(reference.count("threads"));
    const std::string ffmpegThreads = reference.at("threads");
    // More frames than the encoder holds, and fewer: then every frame is still inside it when
    // the stream ends, and all of them come out at end of stream.
    for (int frames : {150, 30}) {
        SCOPED_TRACE(testing::Message() << frames << " frames");
        const Encoded e = EncodeThroughFilter(frames, AskForTheDeepestDelay);

        // The encoder ran at the depth asked for, not cut to the filter's pool.
        const auto settings = kvtest::EncoderSettingsLine(e.stream);
        ASSERT_FALSE(settings.empty()) << "no settings line in the stream";
        EXPECT_EQ(settings.at("bframes"), std::to_string(kMostBFrames));
        EXPECT_EQ(settings.at("rc_lookahead"), "60");
        EXPECT_EQ(settings.at("mbtree"), "1");
        EXPECT_EQ(settings.at("threads"), ffmpegThreads) << "not the count the encoder picks for itself";

        // The library's log says what it opened the encoder with.
        const std::wstring options = LastOptionLine() + L" ";
        for (const wchar_t* item : {L" 320x240 ", L" bf=16 ", L" threads=auto ", L" preset=veryslow ", L" profile=high "})
            EXPECT_NE(options.find(item), std::wstring::npos) << item;

        // One sample per frame, each at the time of its own picture.
        ASSERT_EQ(e.samples.size(), static_cast<size_t>(frames));
        std::vector<REFERENCE_TIME> starts;
        for (const KvRecordedSample& s : e.samples) {
            EXPECT_GT(s.actualLength, 0);
            EXPECT_EQ(s.stop - s.start, kFrameTime);
            starts.push_back(s.start);
        }
        EXPECT_TRUE(e.samples.front().syncPoint);
        std::sort(starts.begin(), starts.end());
        for (int i = 0; i < frames; ++i) ASSERT_EQ(starts[i], i * kFrameTime) << "frame " << i;

        // The stream decodes to the frames given, in their order: each decoded picture is
        // nearer its own source frame than the frames beside it.
        Bytes decoded;
        ASSERT_EQ(kvtest::DecodeStream(e.stream, kWidth, kHeight, &decoded), frames);
        Bytes sent;
        for (int i = 0; i < frames; ++i) {
            const Bytes picture = kvtest::PatternFrame(kWidth, kHeight, i);
            sent.insert(sent.end(), picture.begin(), picture.end());
        }
        for (int i = 0; i < frames; ++i) {
            const double own = kvtest::FrameLumaPsnr(decoded, i, sent, i, kWidth, kHeight);
            EXPECT_GT(own, 30.0) << "frame " << i;
            for (int other : {i - 1, i + 1}) {
                if (other < 0 || other >= frames) continue;
                EXPECT_GT(own, kvtest::FrameLumaPsnr(decoded, i, sent, other, kWidth, kHeight)) << "frame " << i;
            }
        }
        kvtest::StreamInfo info;
        ASSERT_TRUE(kvtest::ProbeStream(e.stream, &info));
        EXPECT_EQ(info.profile, "High");
        EXPECT_EQ(info.frames, frames);
    }
}

// A picture whose aspect terms differ from the output's only in how they are written goes to the
// encoder as it is; one letterboxed into a frame of its own size is still scaled.
TEST(H264ThroughTheFilter, APictureTheScaleWouldCopyGoesAsItIsAndALetterboxIsStillDrawn) {
    if (!kvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    kvtest::KeepCodecLibrariesLoaded();
    constexpr int kFrames = 4;
    Bytes sent;
    for (int i = 0; i < kFrames; ++i) {
        const Bytes picture = kvtest::PatternFrame(kWidth, kHeight, i);
        sent.insert(sent.end(), picture.begin(), picture.end());
    }
    auto high = [](ENCODER_PARAM& r) { r.target_bit_rate = r.h264.max_bit_rate = 8000; };
    // The source's aspect is its size (320:240), the output's comes out reduced (4:3).
    const Encoded copied = EncodeThroughFilter(kFrames, high);
    Bytes decoded;
    ASSERT_EQ(kvtest::DecodeStream(copied.stream, kWidth, kHeight, &decoded), kFrames);
    EXPECT_GT(kvtest::LumaPsnr(decoded, sent, kWidth, kHeight, kFrames), 35.0);

    // Shown at 16:9 from a frame of the same size: bars left and right, the picture narrowed
    // between them.
    const Encoded boxed = EncodeThroughFilter(
        kFrames,
        [&](ENCODER_PARAM& r) {
            high(r);
            r.target_aspect_x = 16;
            r.target_aspect_y = 9;
        },
        VPP_RESIZE_LETTERBOX);
    ASSERT_EQ(kvtest::DecodeStream(boxed.stream, kWidth, kHeight, &decoded), kFrames);
    double left = 0;
    for (int y = 0; y < kHeight; ++y) left += decoded[y * kWidth + 10];
    EXPECT_LT(left / kHeight, 24.0) << "no bar left of the picture";
    EXPECT_LT(kvtest::LumaPsnr(decoded, sent, kWidth, kHeight, kFrames), 25.0);
}

}  // namespace
