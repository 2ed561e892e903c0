// Every wrapper type end to end through the filter on a machine that has its vendor (decoded by
// ffmpeg, a test-only tool; the tests skip without it): picture count and size, sync points
// that follow the picture types, the exact frame rate, and surfaces handed to the Intel and
// NVIDIA engines.
#include <memory>
#include <ostream>

#include "PatternCheck.h"
#include "WrapperSupport.h"

namespace {

using wraptest::Clip;
using wraptest::Encoded;

class WrapperEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        if (!kvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    }
};

struct TypeCase {
    const char* name;
    Clip clip;
    const char* demuxer;
    const char* codec;
    const char* frameRate;  // as ffprobe reads the stream's timing
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

const TypeCase kTypeCases[] = {
    {"MediaFoundationH264", {ENCODE_MSH264}, "h264", "h264", "25/1"},
    {"NvidiaH264At29_97", {ENCODE_NVIDIAH264, 320, 240, 0, 0, 30000.0 / 1001}, "h264", "h264", "30000/1001"},
    // The Intel engines get the source's pictures and scale them themselves.
    {"IntelH264Scaled", {ENCODE_INTELH264, 320, 240, 176, 144}, "h264", "h264", "25/1"},
    {"IntelMpeg2Scaled", {ENCODE_INTELMPEG2, 320, 240, 352, 288}, "mpegvideo", "mpeg2video", "25/1"},
    {"IntelDvd", {ENCODE_INTELDVD, 720, 576}, "mpegvideo", "mpeg2video", "25/1"},
};

class EveryWrapperType : public WrapperEndToEnd, public testing::WithParamInterface<TypeCase> {};

TEST_P(EveryWrapperType, EncodesADecodableStream) {
    const TypeCase& c = GetParam();
    std::unique_ptr<wraptest::Machine> machine(wraptest::MachineFor(c.clip.type));
    const Encoded out = wraptest::EncodeThroughTheFilter(c.clip);
    EXPECT_EQ(out.encoderType, static_cast<INT>(c.clip.type));
    ASSERT_EQ(out.samples.size(), static_cast<size_t>(c.clip.frames));

    const int w = c.clip.targetWidth ? c.clip.targetWidth : c.clip.width;
    const int h = c.clip.targetHeight ? c.clip.targetHeight : c.clip.height;
    kvtest::StreamInfo info;
    ASSERT_TRUE(kvtest::ProbeStream(out.stream, &info, c.demuxer));
    EXPECT_EQ(info.codec, c.codec);
    EXPECT_EQ(info.width, w);
    EXPECT_EQ(info.height, h);
    EXPECT_EQ(info.frameRate, c.frameRate);
    std::vector<uint8_t> frames;
    ASSERT_EQ(kvtest::DecodeStream(out.stream, w, h, &frames, c.demuxer), c.clip.frames);
    if (c.clip.targetWidth == 0) {
        // Unscaled pictures are the source's.
        const KvVideoFormat format = kvtest::Format(KvColorSpace::I420, w, h);
        const size_t bytes = static_cast<size_t>(w) * h * 3 / 2;
        for (int i = 0; i < c.clip.frames; ++i)
            EXPECT_GT(kvtest::PatternPsnr(frames.data() + i * bytes, w, h, kvtest::PatternReference(format, i)), 30.0)
                << "frame " << i;
    }
    if (EncodeFormatOf(c.clip.type) == ENCODE_H264) {
        // Without B pictures decode order is display order: each sample's sync point is its
        // picture's type.
        const std::string types = kvtest::PictureTypes(out.stream, c.demuxer);
        ASSERT_EQ(types.size(), out.samples.size());
        for (size_t i = 0; i < types.size(); ++i) EXPECT_EQ(out.samples[i].syncPoint, types[i] == 'I') << i;
        EXPECT_EQ(types.substr(0, 16), "IPPPPPPPPPPPPPPI");
    }
}

INSTANTIATE_TEST_SUITE_P(WrapperTypes, EveryWrapperType, testing::ValuesIn(kTypeCases),
                         [](const testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

struct SurfaceCase {
    const char* name;
    Clip clip;
    INT mode;
};

// The Intel engine with the application's device manager, and the NVIDIA engine asked for its
// GPU library, take the NV12 surfaces themselves; what they encode is the source's pictures.
TEST_F(WrapperEndToEnd, SurfacesHandedToTheIntelAndNvidiaEngines) {
    const SurfaceCase cases[] = {
        {"Intel", {ENCODE_INTELH264, 128, 96, 0, 0, 25.0, 20, true, true}, INPUT_DXVA_SURFACE},
        {"NVIDIA",
         {ENCODE_NVIDIAH264, 128, 96, 0, 0, 25.0, 20, true, false,
          [](ENCODER_PARAM& r) { r.h264.preset_mode |= H264_PRESET_GPU_LIBRARY; }},
         INPUT_SURFACE_TO_CODEC},
    };
    for (const SurfaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<wraptest::Machine> machine(wraptest::MachineFor(c.clip.type));
        const LONG before = CBaseObject::ObjectsActive();
        const Encoded out = wraptest::EncodeThroughTheFilter(c.clip);
        EXPECT_EQ(out.inputMode, c.mode);
        ASSERT_EQ(out.samples.size(), static_cast<size_t>(c.clip.frames));
        const int w = c.clip.width, h = c.clip.height;
        std::vector<uint8_t> frames;
        ASSERT_EQ(kvtest::DecodeStream(out.stream, w, h, &frames), c.clip.frames);
        const KvVideoFormat format = kvtest::Format(KvColorSpace::NV12, w, h);
        const size_t bytes = static_cast<size_t>(w) * h * 3 / 2;
        for (int i = 0; i < c.clip.frames; ++i)
            EXPECT_GT(kvtest::PatternPsnr(frames.data() + i * bytes, w, h, kvtest::PatternReference(format, i)), 30.0)
                << "frame " << i;
        // Every sample and surface the engine was handed came back once: none outlives the graph.
        EXPECT_EQ(CBaseObject::ObjectsActive(), before);
    }
}

}  // namespace
