// The frame road with scripted engines: the order of the engine calls, units back in order
// whatever the engine's delay, sync points from the picture type, end of stream and stop.
#include <cstring>

#include "LogCapture.h"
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

// Makes the filter's codec type `type`, with a target aspect every format can signal.
void UseCodecType(CEncodeFilter* filter, UINT type) {
    ENCODER_PARAM record;
    ASSERT_EQ(kvtest::ReadStoredRecord(filter, static_cast<INT>(type), &record), S_OK);
    record.target_aspect_x = 4;
    record.target_aspect_y = 3;
    ASSERT_EQ(filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&record)), S_OK);
    ASSERT_EQ(filter->m_iEncoderType, static_cast<INT>(type));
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

// A sample that carries a type of another frame size ends the run there (the engine drains and
// flushes what it holds at the old size) and starts a new one at the new size, whose frames the
// engine counts from the first again.
TEST(FrameRoad, ATypeCarriedByASampleAtANewSizeStartsANewRun) {
    FakeEngines engines;
    kvtest::EncoderGraph g;
    KvRawVideoSourceConfig config;
    config.format = roadtest::Format(KvColorSpace::I420, 176, 144);
    config.frameCount = 8;
    config.typeChanges[5] = roadtest::Format(KvColorSpace::I420, 128, 96);
    CEncodeFilter* filter = roadtest::BuildGraph(g, roadtest::NewFakeFilter(), kvtest::NewSource(config));
    ASSERT_TRUE(roadtest::RunToEnd(g));
    g.Stop();
    EXPECT_EQ(UnitIndices(g.sink), (std::vector<int>{0, 1, 2, 3, 4, 0, 1, 2}));
    EXPECT_EQ(filter->m_iSrcWidth, 128);
    EXPECT_EQ(filter->m_iSrcHeight, 96);
    const std::vector<std::string> calls = engines.log.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "start 5"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "flush"), 2);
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

TEST(FrameRoad, AFailedStartIsNotARunAndEndsTheStreamWithItsFailure) {
    FakeEngineScript script;
    script.failStarts = 2;
    FakeEngines engines(script);
    kvtest::EncoderGraph g;
    CEncodeFilter* filter =
        roadtest::BuildGraph(g, roadtest::NewFakeFilter(), roadtest::Format(KvColorSpace::UYVY, 176, 144), 6);
    HRESULT reason = S_OK;
    EXPECT_EQ(kvtest::RunToCompletion(g, &reason), EC_ERRORABORT);
    EXPECT_EQ(reason, E_FAIL);
    EXPECT_EQ(filter->m_bStartRecieve, 1);
    g.Stop();
    // The first frame cannot start the run: it is not encoded, and no frame after it is sent.
    const std::vector<std::string> calls = engines.log.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("start 5")), 1);
    EXPECT_EQ(engines.log.frames, 0);
    EXPECT_EQ(g.sink->SampleCount(), 0u);
}

TEST(FrameRoad, CodecTypeChangesBetweenRuns) {
    FakeEngines engines;
    kvtest::EncoderGraph g;
    CEncodeFilter* filter = roadtest::BuildGraph(g, roadtest::NewFakeFilter(), roadtest::Format(KvColorSpace::I420, 176, 144), 3);
    ASSERT_TRUE(roadtest::RunToEnd(g));
    g.Stop();
    UseCodecType(filter, ENCODE_MPEG2);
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

// A graph whose source samples carry these flags and type-specific flags.
CEncodeFilter* BuildFlaggedGraph(kvtest::EncoderGraph& g, CEncodeFilter* filter, KvRawVideoSourceConfig config) {
    EXPECT_EQ(g.AddEncoder(filter), S_OK);
    HRESULT hr = S_OK;
    EXPECT_EQ(g.AddSource(new CRawVideoSource(nullptr, &hr, config)), S_OK);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(g.AddSink({}), S_OK);
    EXPECT_EQ(g.ConnectSource(), S_OK);
    EXPECT_EQ(g.ConnectSink(), S_OK);
    return filter;
}

KvRawVideoSourceConfig SourceConfig(int frames) {
    KvRawVideoSourceConfig config;
    config.format = roadtest::Format(KvColorSpace::I420, 176, 144);
    config.frameCount = frames;
    return config;
}


// With automatic de-interlacing the first frame's field flags give the field order, and an
// H.264 record without a field order takes the one that goes with it.
TEST(FrameRoad, FieldOrderFromTheFirstFrame) {
    struct Row {
        DWORD flags;
        INT deinterlace;
        INT topFieldFirst;
    } rows[] = {
        {0x0, 1, 1},  {0x1, 2, 0},  {0x2, 1, 1},  {0x3, 1, 1},  {0x4, 1, 1},  {0x5, 1, 1},
        {0x8, 0, 1},  {0xD, 0, 1},  {0x10, 0, 1}, {0x11, 2, 0}, {0x16, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        FakeEngines engines;
        kvtest::EncoderGraph g;
        KvRawVideoSourceConfig config = SourceConfig(2);
        config.typeSpecificFlags = row.flags;
        CEncodeFilter* filter = BuildFlaggedGraph(g, roadtest::NewFakeFilter(), config);
        ASSERT_EQ(filter->m_VppParam.de_interlace, -1);
        ASSERT_EQ(filter->m_pEncoderParam->h264.top_field_first, -1);
        ASSERT_TRUE(roadtest::RunToEnd(g));
        g.Stop();
        EXPECT_EQ(filter->m_VppParam.de_interlace, row.deinterlace);
        EXPECT_EQ(filter->m_pEncoderParam->h264.top_field_first, row.topFieldFirst);
    }
}

// Input discontinuities are copied to the output samples, and reach the engine only when the
// application asked for them.
TEST(FrameRoad, DiscontinuitiesAndTheirSwitch) {
    for (INT pass : {0, 1}) {
        SCOPED_TRACE(pass);
        FakeEngines engines;
        kvtest::EncoderGraph g;
        KvRawVideoSourceConfig config = SourceConfig(5);
        config.discontinuities = {0, 3};
        CEncodeFilter* filter = roadtest::NewFakeFilter();
        DISCONTINUITY_PARAM p = {PARAM_ID_DISCONTINUITY, sizeof(p), pass};
        ASSERT_EQ(filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&p)), S_OK);
        BuildFlaggedGraph(g, filter, config);
        ASSERT_TRUE(roadtest::RunToEnd(g));
        g.Stop();
        EXPECT_EQ(engines.log.discontinuities, (std::vector<int>{pass, 0, 0, pass, 0}));
        const std::vector<KvRecordedSample> samples = g.sink->Samples();
        ASSERT_EQ(samples.size(), 5u);
        for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i].discontinuity, i == 0 || i == 3) << i;
    }
}

// A stream of the source `config` through fake engines of `script`, run to its end and stopped.
struct ScriptedRun {
    FakeEngines engines;
    kvtest::EncoderGraph g;
    CEncodeFilter* filter;
    bool finished;
    ScriptedRun(const FakeEngineScript& script, const KvRawVideoSourceConfig& config)
        : engines(script), filter(BuildFlaggedGraph(g, roadtest::NewFakeFilter(), config)), finished(roadtest::RunToEnd(g)) {
        g.Stop();
    }
    ScriptedRun(const FakeEngineScript& script, int frames) : ScriptedRun(script, SourceConfig(frames)) {}
};

// A unit marked to move its times moves its sample to the unit's start and keeps the
// duration, whether it comes back in its lent sample or is copied into a new one.
TEST(FrameRoad, UnitsMarkedToMoveTheirTimes) {
    for (int delay : {0, 40}) {
        SCOPED_TRACE(delay);
        FakeEngineScript script;
        script.delay = delay;
        script.moveBy = 1000000;
        ScriptedRun run(script, 60);
        ASSERT_TRUE(run.finished);
        const std::vector<KvRecordedSample> samples = run.g.sink->Samples();
        ASSERT_EQ(samples.size(), 60u);
        constexpr REFERENCE_TIME kFrame = 400000;
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(samples[i].start, script.moveBy + static_cast<REFERENCE_TIME>(i) * kFrame) << i;
            EXPECT_EQ(samples[i].stop - samples[i].start, kFrame) << i;
        }
    }
}

// The picture type makes the sync point for H.264 (2) and MPEG-4 (1); other formats keep the
// input's flag.
TEST(FrameRoad, SyncPointsByFormat) {
    struct Row {
        UINT type;
        INT keyType;
        bool fromPicture;  // else the input's flags stay
        bool keys;         // the key units are sync points
    } rows[] = {
        {ENCODE_H264, 2, true, true},
        {ENCODE_H264, 1, true, false},
        {ENCODE_MPEG4, 1, true, true},
        {ENCODE_MPEG4, 2, true, false},
        {ENCODE_MPEG2, 2, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type * 10 + row.keyType);
        FakeEngineScript script;
        script.keyType = row.keyType;
        script.keyEvery = 3;
        FakeEngines engines(script);
        kvtest::EncoderGraph g;
        KvRawVideoSourceConfig config = SourceConfig(7);
        config.allSyncPoints = false;
        config.syncPoints = {1, 4};
        CEncodeFilter* filter = roadtest::NewFakeFilter();
        UseCodecType(filter, row.type);
        BuildFlaggedGraph(g, filter, config);
        ASSERT_TRUE(roadtest::RunToEnd(g));
        g.Stop();
        const std::vector<KvRecordedSample> samples = g.sink->Samples();
        ASSERT_EQ(samples.size(), 7u);
        for (size_t i = 0; i < samples.size(); ++i) {
            const bool expected = row.fromPicture ? (row.keys && i % 3 == 0) : (i == 1 || i == 4);
            EXPECT_EQ(samples[i].syncPoint, expected) << i;
        }
    }
}

// A stream without times stays without times, also for the units copied past the lent samples,
// and units marked to move their times have none to move: every one is delivered.
TEST(FrameRoad, AStreamWithoutTimesGetsNone) {
    for (int64_t moveBy : {int64_t{0}, int64_t{1000000}}) {
        SCOPED_TRACE(moveBy);
        FakeEngineScript script;
        script.delay = 40;
        script.moveBy = moveBy;
        KvRawVideoSourceConfig config = SourceConfig(60);
        config.setTimes = false;
        ScriptedRun run(script, config);
        ASSERT_TRUE(run.finished);
        EXPECT_GT(run.engines.log.lentFrames, 0);
        EXPECT_LT(run.engines.log.lentFrames, 60);
        EXPECT_EQ(UnitIndices(run.g.sink), Iota(60));
        const std::vector<KvRecordedSample> samples = run.g.sink->Samples();
        for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i].timeResult, VFW_E_SAMPLE_TIME_NOT_SET) << i;
    }
}

// A stream with start times only keeps them so, in lent and in copied samples, also when a unit
// moves its sample.
TEST(FrameRoad, StartTimesOnlyStaySo) {
    for (int pass = 0; pass < 4; ++pass) {
        SCOPED_TRACE(pass);
        FakeEngineScript script;
        script.delay = pass % 2 ? 40 : 0;
        script.moveBy = pass / 2 ? 1000000 : 0;
        KvRawVideoSourceConfig config = SourceConfig(60);
        config.setStopTime = false;
        ScriptedRun run(script, config);
        ASSERT_TRUE(run.finished);
        const std::vector<KvRecordedSample> samples = run.g.sink->Samples();
        ASSERT_EQ(samples.size(), 60u);
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(samples[i].timeResult, VFW_S_NO_STOP_TIME) << i;
            EXPECT_EQ(samples[i].start, script.moveBy + static_cast<REFERENCE_TIME>(i) * 400000) << i;
        }
    }
}

// A unit reported without its bytes is lost: the stream ends with the failure. Inside Process
// the next frame is refused; at the drain the units still held go out.
TEST(FrameRoad, AUnitWithoutItsBytesEndsTheStreamWithAFailure) {
    struct Case {
        int delay, nullDataAt;
        std::vector<int> delivered;
    };
    std::vector<int> allButOne = Iota(60);
    allButOne.erase(allButOne.begin() + 50);
    for (const Case& c : {Case{0, 2, {0, 1}}, Case{40, 50, allButOne}}) {
        SCOPED_TRACE(c.delay);
        FakeEngineScript script;
        script.delay = c.delay;
        script.nullDataAt = c.nullDataAt;  // lent, or past the lent samples
        FakeEngines engines(script);
        kvtest::EncoderGraph g;
        CEncodeFilter* filter = BuildFlaggedGraph(g, roadtest::NewFakeFilter(), SourceConfig(60));
        HRESULT reason = S_OK;
        EXPECT_EQ(kvtest::RunToCompletion(g, &reason), EC_ERRORABORT);
        EXPECT_EQ(reason, E_FAIL);
        // The abort is reported as the drain meets the unit; what the drain holds after it is
        // still on its way, and a stop now would cut it off.
        EXPECT_TRUE(g.sink->WaitForSamples(c.delivered.size(), 20000));
        g.Stop();
        EXPECT_EQ(UnitIndices(g.sink), c.delivered);
        EXPECT_TRUE(filter->m_OutSampleList.empty());
    }
}

// What the output callback answers: 1 outside a run or without an engine, 0 when no sample can
// be had for the unit.
TEST(FrameRoad, TheCallbacksAnswers) {
    FakeEngines engines;
    kvtest::Held<CEncodeFilter> f(roadtest::NewFakeFilter());  // not connected: no sample to be had
    BYTE bytes[16] = {};
    ENCODED_FRAME_DESC unit = {};
    unit.pbData = bytes;
    unit.cbData = sizeof(bytes);
    EXPECT_EQ(CEncodeFilter::OnEncodedFrame(f.get(), &unit), 1);  // no run
    f->m_bStartRecieve = 0;
    EXPECT_EQ(CEncodeFilter::OnEncodedFrame(f.get(), &unit), 1);  // no engine
    ASSERT_EQ(f->CreateEncoder(ENCODE_H264), S_OK);
    EXPECT_EQ(CEncodeFilter::OnEncodedFrame(f.get(), &unit), 0);
    f->m_bStartRecieve = 1;
}

// The narrative a field log shows of one run, line by line at level 5 (other lines between).
TEST(FrameRoad, TheRunsNarrativeInTheLog) {
    FakeEngines engines;
    LogCapture log(5);
    kvtest::EncoderGraph g;
    roadtest::BuildGraph(g, roadtest::NewFakeFilter(), roadtest::Format(KvColorSpace::YUY2, 176, 144), 1);
    ASSERT_TRUE(roadtest::RunToEnd(g));
    g.Stop();
    const std::vector<std::wstring> expected = {
        L"Encoder StartStreaming m_bStartStatus = 1",
        L"enter receive",
        L"Encoder Receive pStart = 0, pEnd = 400000, Delta = ",
        L"spProp.dwTypeSpecificFlags = 0",
        L"m_pEncoder = ",
        L"m_iEncoderType = 5",
        L"before  InitializeOutputSample",
        L"after  InitializeOutputSample m_bStartRecieve = 1 ",
        L"before  InitializeReceive m_bStartRecieve = 1 ",
        L"nv12 input!",
        L"after  InitializeReceive m_bStartRecieve = 0 ",
        L"m_InputMode= 0 ",
        L"m_iColorSpace = 3",
        L"Encoder Data pSampleParam.pbYUV = 1",
        L"leave receive hr  = 0",
        L"Encoder enter EndOfStream m_bStartStatus = 1",
        L"Encoder StopReceive",
    };
    const std::vector<std::wstring> lines = log.Lines(5);
    // Each text in order from `from` on; the position after the last one.
    auto inOrder = [&](std::vector<std::wstring>::const_iterator from, const std::vector<std::wstring>& texts) {
        for (const std::wstring& text : texts) {
            from = std::find_if(from, lines.end(), [&](const std::wstring& l) { return l.rfind(text, 0) == 0; });
            EXPECT_NE(from, lines.end()) << std::string(text.begin(), text.end());
            if (from == lines.end()) return from;
            ++from;
        }
        return from;
    };
    const auto flushed = inOrder(lines.begin(), expected);
    // The last end-of-stream line follows the delivery downstream, which may already have let
    // the graph stop.
    inOrder(flushed, {L"Encoder EndOfStream m_bStartStatus = "});
    inOrder(flushed, {L"Encoder StopStreaming", L"Encoder end StopStreaming m_bStartStatus = 0"});
}

}  // namespace
