// A transform object for H.264 over the fake codec library, driven the way the filter core
// drives it: configure, start, frames in, units back through the callback, stop.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include <engines/KVViEnc.h>
#include <win32/module.h>

#include "TestH264Encoder.h"
#include "TestHost.h"

namespace {

constexpr int kWidth = 32;
constexpr int kHeight = 16;
constexpr int32_t kOutSize = 4096;
constexpr REFERENCE_TIME kFrameTime = 400000;

struct Unit {
    std::vector<uint8_t> bytes;
    uint8_t* where;
    int32_t type;
    REFERENCE_TIME start, stop;
};

// The filter's side: output buffers lent per frame, and the units that come back.
struct Sink {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Unit> units;

    static int32_t OnUnit(void* context, ENCODED_FRAME_DESC* desc) {
        auto* sink = static_cast<Sink*>(context);
        std::lock_guard<std::mutex> hold(sink->lock);
        sink->units.push_back(Unit{std::vector<uint8_t>(desc->pbData, desc->pbData + desc->cbData), desc->pbData,
                                   desc->nFrameType, desc->rtStart, desc->rtStop});
        sink->arrived.notify_all();
        return 0;
    }
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> hold(lock);
        return arrived.wait_for(hold, std::chrono::seconds(10), [&] { return units.size() >= count; });
    }
    size_t Count() {
        std::lock_guard<std::mutex> hold(lock);
        return units.size();
    }
};

class EngineEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        TestSetVGAType(5);
        KvRegisterCodecObject(CodecObjectMap::Construct, ENCODE_H264, &MakeCodecObject<CTestH264Encoder>);
        KvRegisterCodecObject(CodecObjectMap::Start, ENCODE_H264, &MakeCodecObject<CTestH264Encoder>);
        planes_.assign(kWidth * kHeight * 3 / 2, 0);
        outputs_.assign(64, std::vector<uint8_t>(kOutSize));
    }
    void TearDown() override {
        KvUnregisterCodecObject(CodecObjectMap::Construct, ENCODE_H264);
        KvUnregisterCodecObject(CodecObjectMap::Start, ENCODE_H264);
        PFN_FakeH264_LiveSessions live = nullptr;
        if (HMODULE lib = LoadCodecLibrary(kFakeH264Library)) {
            live = reinterpret_cast<PFN_FakeH264_LiveSessions>(GetProcAddress(lib, "FakeH264_LiveSessions"));
            EXPECT_EQ(live ? live() : -1, 0);
            FreeLibrary(lib);
        }
        EXPECT_EQ(KvModuleOpenCount(kFakeH264Library), 0);
    }

    IKVTransformObject* CreateAndConfigure(Sink& sink) {
        void* object = nullptr;
        EXPECT_EQ(CreateTransformObject(&object, ENCODE_H264), S_OK);
        auto* transform = static_cast<IKVTransformObject*>(object);
        if (!transform) return nullptr;
        transform->AddRef();
        EXPECT_EQ(transform->QueryCaps(0, 0, 0, 0), S_OK);
        EXPECT_EQ(transform->QueryCaps(TRANSFORM_CAPS_GPU, 0, 0, 0), E_FAIL);

        ENCODER_PARAM param{};
        param.id = PARAM_ID_ENCODER;
        param.size = ENCODER_PARAM_SIZE_H264;
        param.video_format_type = ENCODE_H264;
        EXPECT_EQ(transform->GetParam(TRANSFORM_PARAM_DEFAULT, 0, nullptr, 0, &param), S_OK);
        EXPECT_EQ(param.h264.profile, 77);
        param.width = kWidth;
        param.height = kHeight;
        param.h264.idr_interval = 3;
        EXPECT_EQ(transform->SetParam(TRANSFORM_PARAM_ENCODER, param.size, &param, 0, 0), S_OK);
        VPP_PARAM vpp{PARAM_ID_VPP, sizeof(VPP_PARAM), -1, -1, -1, 2};
        EXPECT_EQ(transform->SetParam(TRANSFORM_PARAM_EXT, 0, &vpp, 0, 0), S_OK);
        ENCODER_CALLBACK callback{0, 0, &sink, &Sink::OnUnit};
        EXPECT_EQ(transform->SetParam(TRANSFORM_PARAM_CALLBACK, 0, &callback, 0, 0), S_OK);
        return transform;
    }

    HRESULT SendFrame(IKVTransformObject* transform, int n) {
        SAMPLE_PARAM frame{};
        frame.rtStart = n * kFrameTime;
        frame.rtStop = frame.rtStart + kFrameTime;
        frame.pbOut = outputs_[static_cast<size_t>(n)].data();
        frame.cbOut = kOutSize;
        planes_[0] = static_cast<uint8_t>(100 + n);
        frame.pbYUV = planes_.data();
        frame.pbU = frame.pbYUV + kWidth * kHeight;
        frame.pbV = frame.pbU + kWidth * kHeight / 4;
        return transform->Process(&frame);
    }

    std::vector<uint8_t> planes_;
    std::vector<std::vector<uint8_t>> outputs_;
};

}  // namespace

TEST_F(EngineEndToEnd, FramesComeBackAsUnitsAndFlushDrains) {
    Sink sink;
    IKVTransformObject* transform = CreateAndConfigure(sink);
    ASSERT_NE(transform, nullptr);
    ASSERT_EQ(transform->Control(TRANSFORM_CMD_START, ENCODE_H264, 0, 0), S_OK);
    constexpr int kFrames = 7;
    for (int n = 0; n < kFrames; ++n) ASSERT_EQ(SendFrame(transform, n), S_OK);
    // End of stream: an empty frame, then the flush waits for the last unit.
    SAMPLE_PARAM empty{};
    EXPECT_EQ(transform->Process(&empty), S_OK);
    EXPECT_EQ(transform->Control(TRANSFORM_CMD_FLUSH, 0, 1, 0), S_OK);

    ASSERT_EQ(sink.Count(), static_cast<size_t>(kFrames));
    for (int n = 0; n < kFrames; ++n) {
        const Unit& unit = sink.units[static_cast<size_t>(n)];
        SCOPED_TRACE(n);
        EXPECT_EQ(unit.where, outputs_[static_cast<size_t>(n)].data());  // in the buffer lent with the frame
        ASSERT_EQ(unit.bytes.size(), static_cast<size_t>(kFakeUnitLength));
        EXPECT_EQ(std::memcmp(unit.bytes.data(), kFakeUnitMarker, sizeof kFakeUnitMarker), 0);
        EXPECT_EQ(unit.bytes[sizeof kFakeUnitMarker], n);
        EXPECT_EQ(unit.bytes[sizeof kFakeUnitMarker + 1], 100 + n);
        EXPECT_EQ(unit.type, n % 3 == 0 ? kFakeIdrType : kFakeOtherType);
        EXPECT_EQ(unit.start, n * kFrameTime);
        EXPECT_EQ(unit.stop, (n + 1) * kFrameTime);
    }
    EXPECT_EQ(transform->Release(), 0);
}

TEST_F(EngineEndToEnd, RestartAfterResetAndLiveBitRate) {
    Sink sink;
    IKVTransformObject* transform = CreateAndConfigure(sink);
    ASSERT_NE(transform, nullptr);
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(transform->Control(TRANSFORM_CMD_START, ENCODE_H264, 0, 0), S_OK);
        EXPECT_EQ(transform->SetParam(TRANSFORM_PARAM_BITRATE, 1500, nullptr, 0, 0), S_OK);
        ASSERT_EQ(SendFrame(transform, run), S_OK);
        ASSERT_TRUE(sink.WaitFor(static_cast<size_t>(run + 1)));
        EXPECT_EQ(transform->Control(TRANSFORM_CMD_RESET, 0, 0, 0), S_OK);
    }
    // Without a session the live bit rate has nowhere to go.
    EXPECT_EQ(transform->SetParam(TRANSFORM_PARAM_BITRATE, 1500, nullptr, 0, 0), -1);
    EXPECT_EQ(transform->Release(), 0);
}

// A library that throws out of its encode call reports E_FAIL to the caller.
TEST_F(EngineEndToEnd, ALibraryFaultIsAFailedFrame) {
    Sink sink;
    IKVTransformObject* transform = CreateAndConfigure(sink);
    ASSERT_NE(transform, nullptr);
    ASSERT_EQ(transform->Control(TRANSFORM_CMD_START, ENCODE_H264, 0, 0), S_OK);
    SAMPLE_PARAM frame{};
    frame.rtStart = kFakeThrowStart;
    frame.pbYUV = planes_.data();
    frame.pbOut = outputs_[0].data();
    frame.cbOut = kOutSize;
    EXPECT_EQ(transform->Process(&frame), E_FAIL);
    EXPECT_EQ(SendFrame(transform, 1), S_OK);
    EXPECT_TRUE(sink.WaitFor(1));
    EXPECT_EQ(transform->Release(), 0);  // still running: the last release stops it
}

// Switching the codec type of a running engine closes the old codec object first, so its
// delivery thread and session are gone before its library is freed.
TEST_F(EngineEndToEnd, TypeChangeWhileRunningEndsTheOldSession) {
    KvRegisterCodecObject(CodecObjectMap::Start, ENCODE_MPEG4, &MakeCodecObject<CTestH264Encoder>);
    Sink sink;
    IKVTransformObject* transform = CreateAndConfigure(sink);
    ASSERT_NE(transform, nullptr);
    ASSERT_EQ(transform->Control(TRANSFORM_CMD_START, ENCODE_H264, 0, 0), S_OK);
    ASSERT_EQ(SendFrame(transform, 0), S_OK);
    ASSERT_TRUE(sink.WaitFor(1));
    int destroyed = CTestH264Encoder::s_destroyed;
    // The new codec object has no callback yet: its session opens, and no unit comes back.
    EXPECT_EQ(transform->Control(TRANSFORM_CMD_START, ENCODE_MPEG4, 0, 0), S_OK);
    EXPECT_EQ(CTestH264Encoder::s_destroyed, destroyed + 1);
    EXPECT_EQ(KvModuleOpenCount(kFakeH264Library), 1);  // only the new object's load
    EXPECT_EQ(transform->Release(), 0);
    KvUnregisterCodecObject(CodecObjectMap::Start, ENCODE_MPEG4);
}

// A codec object whose library lacks a required export fails to build, and nothing of it
// stays loaded.
TEST_F(EngineEndToEnd, AFailedCodecObjectLeavesNothingLoaded) {
    KvRegisterFakeModule(kFakeH264Library, {{"KV264_Create", nullptr}});
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateTransformObject(&object, ENCODE_H264), E_FAIL);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(KvModuleOpenCount(kFakeH264Library), 0);
    KvUnregisterFakeModule(kFakeH264Library);
}
