// End to end with the real H.264 library: every input colour space, frames on surfaces taller
// than the picture, the sub-picture blend and scaling with letterbox, encoded through the graph
// and decoded by ffmpeg (a test-only tool; skipped without it). The decoded pictures are compared with the pattern's own YUV values,
// which the test source defines independently of the filter's conversions.
#include <string>

#include <win32/format.h>

#include "PatternCheck.h"
#include "RoadSupport.h"
#include "StreamTools.h"

namespace {

// Encodes `frames` pattern frames of `format` to H.264 with the real library, then decodes them.
struct Encoded {
    int frames = 0;
    int width = 0, height = 0;
    INT inputMode = -1;
    std::vector<uint8_t> yuv;
};

// How the frames reach the filter: from memory or, as a decoder's, on NV12 surfaces rounded up
// to 16 rows; and whether the record asks for the GPU library, which takes surfaces itself.
struct FrameRoad {
    bool alignedSurfaces = false;
    bool gpuLibrary = false;
};

Encoded EncodeAndDecode(const KvVideoFormat& format, int frames, int outW, int outH, int resizeMode,
                        const std::string& name, bool subPicture = false, int aspectX = 0, int aspectY = 0,
                        const FrameRoad& road = {}) {
    Encoded result;
    kvtest::TempDir dir;
    const std::string file = dir.Path(name + ".h264");
    KvSampleSinkConfig sink;
    sink.recordBytes = false;
    sink.outputFile = KvWiden(file);
    kvtest::EncoderGraph g;
    CEncodeFilter* filter = kvtest::NewFilter();
    EXPECT_EQ(g.AddEncoder(filter), S_OK);
    KvRawVideoSourceConfig source;
    source.format = format;
    source.frameCount = frames;
    source.surfaces = source.alignedHeight = road.alignedSurfaces;
    EXPECT_EQ(g.AddSource(kvtest::NewSource(source)), S_OK);
    EXPECT_EQ(g.ConnectSource(), S_OK);
    CSubPictureSource* sub = nullptr;
    if (subPicture) {
        KvSubPictureSourceConfig config;
        config.stream.format = roadtest::Format(KvColorSpace::I420, 64, 32);
        config.stream.frameCount = 1;
        config.stream.frames = {std::vector<BYTE>(64 * 32 * 3 / 2, 0)};
        // A white box: Y 235 over the luma, neutral chroma.
        std::fill(config.stream.frames[0].begin(), config.stream.frames[0].begin() + 64 * 32, BYTE(235));
        std::fill(config.stream.frames[0].begin() + 64 * 32, config.stream.frames[0].end(), BYTE(128));
        HRESULT hr = S_OK;
        sub = new CSubPictureSource(nullptr, &hr, config);
        EXPECT_EQ(g.graph->AddFilter(sub, L"subpicture"), S_OK);
        EXPECT_EQ(g.graph->ConnectDirect(sub->GetPin(0), filter->GetPin(1), nullptr), S_OK);
    }
    VPP_PARAM vpp = {PARAM_ID_VPP, sizeof(VPP_PARAM), -1, -1, -1, resizeMode};
    EXPECT_EQ(filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&vpp)), S_OK);
    ENCODER_PARAM record;
    EXPECT_EQ(kvtest::ReadStoredRecord(filter, ENCODE_H264, &record), S_OK);
    record.target_width = outW;
    record.target_height = outH;
    record.target_aspect_x = aspectX;
    record.target_aspect_y = aspectY;
    record.target_bit_rate = 8000;
    record.h264.max_bit_rate = 8000;
    if (road.gpuLibrary) record.h264.preset_mode |= H264_PRESET_GPU_LIBRARY;
    EXPECT_EQ(filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&record)), S_OK);
    EXPECT_EQ(g.AddSink(sink), S_OK);
    EXPECT_EQ(g.ConnectSink(), S_OK);
    EXPECT_TRUE(roadtest::RunToEnd(g, 60000));
    g.Stop();
    result.width = filter->m_iOutWidth;
    result.height = filter->m_iOutHeight;
    result.inputMode = filter->m_InputMode;
    if (g.graph) g.graph->Release();
    g.graph = nullptr;
    result.frames = kvtest::DecodeStream(kvtest::ReadFile(file), result.width, result.height, &result.yuv);
    return result;
}

class EndToEnd : public testing::Test {
protected:
    void SetUp() override {
        if (!kvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        roadtest::KeepCodecLibrariesLoaded();
    }
};

TEST_F(EndToEnd, EveryInputColourSpaceEncodesAndDecodesToTheSource) {
    constexpr int kFrames = 12, kW = 320, kH = 240;
    for (int s = 0; s < kKvColorSpaceCount; ++s) {
        const auto space = static_cast<KvColorSpace>(s);
        for (bool bottomUp : KvIsRgb(space) ? std::vector<bool>{true, false} : std::vector<bool>{false}) {
            SCOPED_TRACE(testing::Message() << "colour space " << s << (bottomUp ? " bottom-up" : ""));
            KvVideoFormat format = roadtest::Format(space, kW, kH);
            format.bottomUp = bottomUp;
            const Encoded e = EncodeAndDecode(format, kFrames, 0, 0, VPP_RESIZE_STRETCH, "space" + std::to_string(s));
            ASSERT_EQ(e.width, kW);
            ASSERT_EQ(e.height, kH);
            ASSERT_EQ(e.frames, kFrames);
            const size_t frameBytes = size_t(kW) * kH * 3 / 2;
            for (int i = 0; i < kFrames; i += 5) EXPECT_GT(kvtest::PatternPsnr(e.yuv.data() + i * frameBytes, kW, kH, kvtest::PatternReference(format, i)), 35.0) << i;
        }
    }
}

TEST_F(EndToEnd, SubPictureIsBlendedOverEveryFrame) {
    const Encoded e = EncodeAndDecode(roadtest::Format(KvColorSpace::I420, 320, 240), 8, 0, 0, VPP_RESIZE_STRETCH,
                                      "subpic", true);
    ASSERT_EQ(e.frames, 8);
    const size_t frameBytes = size_t(320) * 240 * 3 / 2;
    // Frames after the sub-picture arrived carry the white box at the top-left corner.
    const uint8_t* last = e.yuv.data() + 7 * frameBytes;
    double box = 0.0, source = 0.0;
    for (int y = 4; y < 28; ++y)
        for (int x = 4; x < 60; ++x) {
            BYTE py, pu, pv;
            KvPatternPixel(x, y, 7, &py, &pu, &pv);
            box += last[y * 320 + x];
            source += py;
        }
    EXPECT_GT((box - source) / (24 * 56), 30.0);
    // Outside it the picture is the source's.
    BYTE py, pu, pv;
    KvPatternPixel(200, 200, 7, &py, &pu, &pv);
    EXPECT_NEAR(last[200 * 320 + 200], py, 12);
}

TEST_F(EndToEnd, ScalesAndLetterboxesToAnotherOutputSize) {
    // A 4:3 picture into a 16:9 frame: black bars left and right, the picture scaled between.
    const Encoded e = EncodeAndDecode(roadtest::Format(KvColorSpace::YUY2, 320, 240), 6, 640, 360,
                                      VPP_RESIZE_LETTERBOX, "letterbox", false, 16, 9);
    ASSERT_EQ(e.width, 640);
    ASSERT_EQ(e.height, 360);
    ASSERT_EQ(e.frames, 6);
    const uint8_t* frame = e.yuv.data() + 5 * (size_t(640) * 360 * 3 / 2);
    auto lumaColumn = [&](int x) {
        double sum = 0;
        for (int y = 0; y < 360; ++y) sum += frame[y * 640 + x];
        return sum / 360;
    };
    EXPECT_LT(lumaColumn(40), 24.0);   // bar (picture is 480 wide, from x = 80)
    EXPECT_LT(lumaColumn(600), 24.0);  // bar
    // The picture: the source pattern scaled by 1.5.
    double sse = 0;
    int n = 0;
    for (int y = 30; y < 330; y += 7)
        for (int x = 100; x < 540; x += 7) {
            BYTE py, pu, pv;
            KvPatternPixel((x - 80) * 2 / 3, y * 2 / 3, 5, &py, &pu, &pv);
            const double d = double(frame[y * 640 + x]) - py;
            sse += d * d;
            ++n;
        }
    EXPECT_GT(kvtest::Psnr(sse, n), 22.0);
}

// Decoders allocate their surfaces to whole macroblock rows, and the chroma follows all of a
// surface's rows. Frames on such surfaces, locked and converted by the filter or handed to the
// GPU library, decode as the same frames from memory do: to the source's pictures.
TEST_F(EndToEnd, FramesOnSurfacesTallerThanThePictureDecodeAsFromMemory) {
    constexpr int kFrames = 6, kW = 176, kH = 136;  // on surfaces of 144 rows
    const struct {
        const char* name;
        DWORD vendor;
        bool gpuLibrary;
        INT mode;
    } cases[] = {
        {"locked and converted", 0x10DE, false, INPUT_DXVA_SURFACE},
        {"handed to the GPU library", 0x1002, true, INPUT_SURFACE_TO_CODEC},
    };
    const KvVideoFormat format = roadtest::Format(KvColorSpace::NV12, kW, kH);
    const size_t frameBytes = size_t(kW) * kH * 3 / 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KvMachineProfile profile = KvGetMachineProfile();
        profile.displays = {KvDisplayAdapter{c.vendor, 0x1234, L"test display", true}};
        profile.gpuEncodeSupported = true;
        KvSetMachineProfile(profile);
        for (bool surfaces : {false, true}) {
            SCOPED_TRACE(surfaces ? "surfaces" : "memory");
            const Encoded e = EncodeAndDecode(format, kFrames, 0, 0, VPP_RESIZE_STRETCH,
                                              surfaces ? "surfaces" : "memory", false, 0, 0, {surfaces, c.gpuLibrary});
            EXPECT_EQ(e.inputMode, surfaces ? c.mode : INPUT_SYSMEM);
            ASSERT_EQ(e.frames, kFrames);
            for (int i = 0; i < kFrames; ++i)
                EXPECT_GT(kvtest::PatternPsnr(e.yuv.data() + i * frameBytes, kW, kH, kvtest::PatternReference(format, i)), 35.0)
                    << i;
        }
        KvResetMachineProfile();
    }
}

}  // namespace
