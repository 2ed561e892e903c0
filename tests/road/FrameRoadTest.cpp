// The frame road with scripted engines: the order of the engine calls, units back in order
// whatever the engine's delay, sync points from the picture type, end of stream and stop.
#include <cstring>

#include "RoadSupport.h"

using roadtest::FakeEngines;

namespace {

// Frame index the fake engine wrote into each delivered unit.
std::vector<int> UnitIndices(CSampleSink* sink) {
    std::vector<int> indices;
    for (const KvRecordedSample& s : sink->Samples()) {
        int index = -1;
        if (s.bytes.size() >= sizeof(index)) std::memcpy(&index, s.bytes.data(), sizeof(index));
        indices.push_back(index);
    }
    return indices;
}

std::vector<int> Iota(int n) {
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i) v[i] = i;
    return v;
}

TEST(FrameRoad, EngineCallsInOrderAndEveryUnitDelivered) {
    FakeEngines engines;
    kvtest::EncoderGraph g;
    CEncodeFilter* filter = roadtest::BuildGraph(g, roadtest::NewFakeFilter(), roadtest::Format(KvColorSpace::YUY2, 176, 144), 10);
    ASSERT_TRUE(roadtest::RunToEnd(g));
    g.Stop();
    EXPECT_EQ(UnitIndices(g.sink), Iota(10));
    std::vector<std::string> calls = engines.log.Calls();
    // The run starts with the record, the pre-processing block, the callback and the start command.
    auto start = std::find(calls.begin(), calls.end(), "start 5");
    ASSERT_NE(start, calls.end());
    ASSERT_GE(start - calls.begin(), 3);
    EXPECT_EQ(std::vector<std::string>(start - 3, start + 1),
              (std::vector<std::string>{"set 1", "set 13", "set 11", "start 5"}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "process"), 10);
    auto drain = std::find(calls.begin(), calls.end(), "drain");
    ASSERT_NE(drain, calls.end());
    EXPECT_EQ(*(drain + 1), "flush");
    EXPECT_TRUE(filter->m_OutSampleList.empty());
    EXPECT_EQ(filter->m_bStartRecieve, 1);
}

// An engine that holds more frames than the downstream pool has buffers: frames beyond the
// queue's bound go without a buffer and their units are copied, none is lost or reordered.
TEST(FrameRoad, EngineDelayLongerThanThePoolStillFinishes) {
    for (bool ownThread : {false, true}) {
        SCOPED_TRACE(ownThread ? "engine thread" : "inside Process");
        FakeEngineScript script;
        script.delay = 40;
        script.ownThread = ownThread;
        FakeEngines engines(script);
        kvtest::EncoderGraph g;
        CEncodeFilter* filter =
            roadtest::BuildGraph(g, roadtest::NewFakeFilter(), roadtest::Format(KvColorSpace::I420, 176, 144), 120);
        ASSERT_TRUE(roadtest::RunToEnd(g));
        EXPECT_EQ(UnitIndices(g.sink), Iota(120));
        EXPECT_GT(engines.log.lentFrames, 0);
        EXPECT_LT(engines.log.lentFrames, 120);
        // A sample is a key frame exactly when its unit is an IDR picture.
        const std::vector<KvRecordedSample> samples = g.sink->Samples();
        for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i].syncPoint, i % 10 == 0) << i;
        // Each copied unit keeps the times of its own frame.
        for (size_t i = 1; i < samples.size(); ++i) EXPECT_GT(samples[i].start, samples[i - 1].start) << i;
        g.Stop();
        EXPECT_TRUE(filter->m_OutSampleList.empty());
    }
}

TEST(FrameRoad, StopDuringStreamingResetsAndANewRunStarts) {
    FakeEngineScript script;
    script.delay = 5;
    script.ownThread = true;
    FakeEngines engines(script);
    kvtest::EncoderGraph g;
    CEncodeFilter* filter =
        roadtest::BuildGraph(g, roadtest::NewFakeFilter(), roadtest::Format(KvColorSpace::RGB32, 176, 144), -1);
    ASSERT_EQ(g.Run(), S_OK);
    ASSERT_TRUE(g.sink->WaitForSamples(20, 10000));
    ASSERT_EQ(g.Stop(), S_OK);
    EXPECT_EQ(filter->m_bStartRecieve, 1);
    EXPECT_EQ(filter->m_bStartStatus, 0);
    EXPECT_TRUE(filter->m_OutSampleList.empty());
    std::vector<std::string> calls = engines.log.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "reset"), 1);
    // A frame after the stop does not reach the engine.
    const int frames = engines.log.frames;
    // The next run starts the engine again.
    g.sink->Clear();
    ASSERT_EQ(g.Run(), S_OK);
    ASSERT_TRUE(g.sink->WaitForSamples(10, 10000));
    ASSERT_EQ(g.Stop(), S_OK);
    calls = engines.log.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "start 5"), 2);
    EXPECT_GT(engines.log.frames, frames);
    EXPECT_TRUE(filter->m_OutSampleList.empty());
}

TEST(FrameRoad, EndOfStreamTwiceAndOutsideARun) {
    FakeEngines engines;
    kvtest::EncoderGraph g;
    CEncodeFilter* filter = roadtest::BuildGraph(g, roadtest::NewFakeFilter(), roadtest::Format(KvColorSpace::NV12, 176, 144), 4);
    ASSERT_TRUE(roadtest::RunToEnd(g));
    EXPECT_EQ(g.sink->EndOfStreamCount(), 1);
    // Without an encoding run the engine is not asked again, and end of stream still goes on.
    EXPECT_EQ(filter->EndOfStream(), S_OK);
    EXPECT_EQ(g.sink->EndOfStreamCount(), 2);
    std::vector<std::string> calls = engines.log.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "flush"), 1);
    EXPECT_EQ(filter->StopReceive(0), VFW_E_WRONG_STATE);
    g.Stop();
}

TEST(FrameRoad, AFailedStartIsNotARunAndFramesWaitForAStartedEngine) {
    FakeEngineScript script;
    script.failStarts = 2;
    FakeEngines engines(script);
    kvtest::EncoderGraph g;
    roadtest::BuildGraph(g, roadtest::NewFakeFilter(), roadtest::Format(KvColorSpace::UYVY, 176, 144), 6);
    ASSERT_TRUE(roadtest::RunToEnd(g));
    g.Stop();
    const std::vector<std::string> calls = engines.log.Calls();
    // Two frames are dropped while the start fails; the third starts the run.
    auto firstProcess = std::find(calls.begin(), calls.end(), "process");
    EXPECT_EQ(std::count(calls.begin(), firstProcess, std::string("start 5")), 3);
    EXPECT_EQ(engines.log.frames, 4);
    EXPECT_EQ(UnitIndices(g.sink), Iota(4));
}

TEST(FrameRoad, CodecTypeChangesBetweenRuns) {
    FakeEngines engines;
    kvtest::EncoderGraph g;
    CEncodeFilter* filter = roadtest::BuildGraph(g, roadtest::NewFakeFilter(), roadtest::Format(KvColorSpace::I420, 176, 144), 3);
    ASSERT_TRUE(roadtest::RunToEnd(g));
    g.Stop();
    ENCODER_PARAM record = {};
    record.id = PARAM_ID_ENCODER;
    record.size = sizeof(record);
    record.video_format_type = ENCODE_MPEG2;
    ASSERT_EQ(filter->GetParam(reinterpret_cast<PARAM_HEADER*>(&record)), S_OK);
    record.target_aspect_x = 4;
    record.target_aspect_y = 3;
    ASSERT_EQ(filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&record)), S_OK);
    EXPECT_EQ(filter->m_iEncoderType, ENCODE_MPEG2);
    // The sink takes the new output type once reconnected.
    ASSERT_EQ(g.graph->Disconnect(filter->GetPin(2)), S_OK);
    ASSERT_EQ(g.graph->Disconnect(g.sink->GetPin(0)), S_OK);
    ASSERT_EQ(g.ConnectSink(), S_OK);
    g.sink->Clear();
    ASSERT_TRUE(roadtest::RunToEnd(g));
    g.Stop();
    const std::vector<std::string> calls = engines.log.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "start 2"), calls.end());
    EXPECT_EQ(UnitIndices(g.sink), Iota(3));
}

}  // namespace
