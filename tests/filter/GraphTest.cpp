// The filter in a real graph: the test source connects in every input format, the sink with every
// codec's output type, and the output samples the filter makes go downstream; everything the
// graph made is gone once it is released.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <com/com_ptr.h>
#include <win32/module.h>

#include "FilterTestSupport.h"
#include "ui/FilterStatus.h"

using kvtest::Held;

namespace {

struct InputCase {
    KvColorSpace space;
    bool bottomUp;
    bool vih2;
};

std::vector<InputCase> AllInputCases() {
    std::vector<InputCase> cases;
    for (int s = 0; s < kKvColorSpaceCount; ++s)
        for (bool vih2 : {false, true}) {
            const auto space = static_cast<KvColorSpace>(s);
            cases.push_back({space, true, vih2});
            if (KvIsRgb(space)) cases.push_back({space, false, vih2});
        }
    return cases;
}

const INT kCodecTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x15, 0x22, 0x24, 0x25, 0x42, 0x44, 0x45, 0x85};

TEST(EncoderGraph, SourceConnectsInEveryInputFormat) {
    const LONG before = CBaseObject::ObjectsActive();
    for (const InputCase& c : AllInputCases()) {
        SCOPED_TRACE(testing::Message() << "space " << int(c.space) << " bottomUp " << c.bottomUp << " vih2 " << c.vih2);
        kvtest::EncoderGraph g;
        CEncodeFilter* filter = g.AddProbedEncoder();
        KvVideoFormat format;
        format.space = c.space;
        format.width = 176;
        format.height = 144;
        format.bottomUp = c.bottomUp;
        format.vih2 = c.vih2;
        ASSERT_EQ(g.AddSource(kvtest::NewSource(format)), S_OK);
        ASSERT_EQ(g.ConnectSource(), S_OK);
        EXPECT_EQ(filter->m_iColorSpace, static_cast<INT>(c.space));
        EXPECT_EQ(filter->m_iSrcWidth, 176);
        EXPECT_EQ(filter->m_iSrcHeight, 144);
        EXPECT_EQ(filter->m_iOrientation, KvIsRgb(c.space) && c.bottomUp ? -1 : 1);
        EXPECT_EQ(filter->m_nConnectedInputs, 1);
        // Disconnecting both sides balances the count.
        EXPECT_EQ(g.graph->Disconnect(filter->GetPin(0)), S_OK);
        EXPECT_EQ(g.graph->Disconnect(g.source->GetPin(0)), S_OK);
        EXPECT_EQ(filter->m_nConnectedInputs, 0);
        EXPECT_EQ(g.graph->Disconnect(filter->GetPin(0)), S_FALSE);
        EXPECT_EQ(filter->m_nConnectedInputs, 0);
    }
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

TEST(EncoderGraph, SinkConnectsWithEveryCodecsOutputType) {
    const LONG before = CBaseObject::ObjectsActive();
    {
        kvtest::EncoderGraph g;
        CEncodeFilter* filter = g.AddProbedEncoder();
        ASSERT_EQ(g.AddSource(kvtest::NewSource(KvVideoFormat{})), S_OK);
        ASSERT_EQ(g.AddSink(), S_OK);
        // The output cannot connect before the input.
        EXPECT_TRUE(FAILED(g.ConnectSink()));
        ASSERT_EQ(g.ConnectSource(), S_OK);
        for (INT type : kCodecTypes) {
            SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << type);
            filter->m_iEncoderType = type;
            CMediaType first;
            ASSERT_EQ(filter->GetMediaType(0, &first), S_OK);
            ASSERT_EQ(g.ConnectSink(), S_OK);
            AM_MEDIA_TYPE connected = {};
            ASSERT_EQ(filter->GetPin(2)->ConnectionMediaType(&connected), S_OK);
            EXPECT_EQ(connected.subtype, first.subtype);
            FreeMediaType(connected);
            ASSERT_NE(filter->m_pOutPin->Allocator(), nullptr);
            EXPECT_EQ(filter->m_iBufferCount, 15);
            EXPECT_EQ(g.graph->Disconnect(filter->GetPin(2)), S_OK);
            EXPECT_EQ(g.graph->Disconnect(g.sink->GetPin(0)), S_OK);
        }
    }
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

TEST(EncoderGraph, ConnectionSettlesOnTheEncodersTypeWhenTheSinkProposesAnother) {
    kvtest::EncoderGraph g;
    CEncodeFilter* filter = g.AddProbedEncoder();
    ASSERT_EQ(g.AddSource(kvtest::NewSource(KvVideoFormat{})), S_OK);
    KvSampleSinkConfig config;
    CMediaType raw;
    ASSERT_EQ(KvBuildVideoType(KvVideoFormat{}, &raw), S_OK);
    config.proposals.push_back(raw);
    ASSERT_EQ(g.AddSink(config), S_OK);
    ASSERT_EQ(g.ConnectSource(), S_OK);
    ASSERT_EQ(g.ConnectSink(), S_OK);
    AM_MEDIA_TYPE connected = {};
    ASSERT_EQ(filter->GetPin(2)->ConnectionMediaType(&connected), S_OK);
    EXPECT_EQ(connected.subtype, MEDIASUBTYPE_KV_H264_A);
    FreeMediaType(connected);
}

TEST(EncoderGraph, SinkWithoutAnAllocatorFailsTheConnection) {
    kvtest::EncoderGraph g;
    CEncodeFilter* filter = g.AddProbedEncoder();
    ASSERT_EQ(g.AddSource(kvtest::NewSource(KvVideoFormat{})), S_OK);
    KvSampleSinkConfig config;
    config.ownAllocator = false;
    ASSERT_EQ(g.AddSink(config), S_OK);
    ASSERT_EQ(g.ConnectSource(), S_OK);
    EXPECT_EQ(g.ConnectSink(), VFW_E_NO_ALLOCATOR);
    EXPECT_FALSE(filter->m_pOutPin->IsConnected());
}

// Holds a source's streaming thread before its first frame until released; the source then
// ends its stream. Shared with the source's generator, which may outlive the fixture's members.
struct SourceGate {
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    void Release() {
        {
            std::lock_guard<std::mutex> guard(lock);
            released = true;
        }
        changed.notify_all();
    }
};

// Output samples made for the sample being received and sent to a running sink. The source
// sends nothing while the test runs: neither a frame (whose properties and units would mix
// with the test's) nor the end of stream (after which the sink refuses every sample).
class OutputSamples : public ::testing::Test {
protected:
    void SetUp() override {
        filter = g.AddProbedEncoder();
        KvRawVideoSourceConfig source;
        source.frameCount = 1;
        source.generator = [gate = gate](int, const KvVideoFormat&, BYTE*, size_t) {
            std::unique_lock<std::mutex> guard(gate->lock);
            gate->changed.wait(guard, [&] { return gate->released; });
            return false;
        };
        HRESULT hr = S_OK;
        ASSERT_EQ(g.AddSource(new CRawVideoSource(nullptr, &hr, source)), S_OK);
        ASSERT_EQ(hr, S_OK);
        KvSampleSinkConfig config;
        config.failReceiveFrom = 1;
        ASSERT_EQ(g.AddSink(config), S_OK);
        ASSERT_EQ(g.ConnectSource(), S_OK);
        ASSERT_EQ(g.ConnectSink(), S_OK);
        ASSERT_TRUE(SUCCEEDED(g.Run()));
    }
    // Before the graph stops: a held streaming thread would never end.
    void TearDown() override { gate->Release(); }
    std::shared_ptr<SourceGate> gate = std::make_shared<SourceGate>();
    kvtest::EncoderGraph g;
    CEncodeFilter* filter = nullptr;
};

TEST_F(OutputSamples, TakeTheReceivedSamplesPropertiesAndDeliverDownstreamsAnswer) {
    // As the pin keeps them for the sample it receives.
    AM_SAMPLE2_PROPERTIES props = {};
    props.dwSampleFlags = AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID | AM_SAMPLE_SPLICEPOINT |
                          AM_SAMPLE_DATADISCONTINUITY | AM_SAMPLE_TYPECHANGED;
    props.dwTypeSpecificFlags = 0x5;
    props.tStart = 400000;
    props.tStop = 800000;
    filter->m_pInPin->KeepReceivedProps(props);

    IMediaSample* sample = nullptr;
    ASSERT_EQ(filter->InitializeOutputSample(nullptr, &sample), S_OK);
    REFERENCE_TIME start = 0, stop = 0;
    EXPECT_EQ(sample->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(start, 400000);
    EXPECT_EQ(stop, 800000);
    EXPECT_EQ(sample->IsSyncPoint(), S_OK);
    EXPECT_EQ(sample->IsDiscontinuity(), S_OK);
    AM_MEDIA_TYPE* carried = nullptr;
    EXPECT_EQ(sample->GetMediaType(&carried), S_FALSE);  // the output's own type-changed flag stays
    {
        KvComPtr<IMediaSample2> sample2;
        ASSERT_EQ(KvQueryInterface(sample, &sample2), S_OK);
        AM_SAMPLE2_PROPERTIES out = {};
        ASSERT_EQ(sample2->GetProperties(sizeof(out), reinterpret_cast<BYTE*>(&out)), S_OK);
        EXPECT_EQ(out.dwTypeSpecificFlags, 0x5u);
        EXPECT_EQ(out.dwSampleFlags & AM_SAMPLE_TYPECHANGED, 0u);
    }
    sample->SetActualDataLength(100);

    const INT delivered = filter->m_iDeliveryNum;
    EXPECT_EQ(filter->Deliver(sample), S_OK);
    ASSERT_TRUE(g.sink->WaitForSamples(1, 5000));
    const auto recorded = g.sink->Samples();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].actualLength, 100);
    EXPECT_EQ(recorded[0].start, 400000);
    EXPECT_EQ(filter->m_iDeliveryNum, delivered + 1);

    // The second sample is refused downstream: the refusal comes back.
    props.dwSampleFlags = 0;
    filter->m_pInPin->KeepReceivedProps(props);
    ASSERT_EQ(filter->InitializeOutputSample(nullptr, &sample), S_OK);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(filter->Deliver(sample), E_FAIL);
    EXPECT_EQ(filter->m_iDeliveryNum, delivered + 2);
    EXPECT_EQ(filter->Deliver(nullptr), S_OK);
    EXPECT_EQ(filter->m_iDeliveryNum, delivered + 2);
}

TEST(EncoderGraph, FilterIsCreatedConnectedRunDisconnectedAndDestroyedWithoutALeak) {
    // The first frames may start the real engine before the stop: its libraries stay loaded,
    // so that what their runtimes allocate as they load is still reachable when leaks are counted.
    for (const wchar_t* name : {L"KVH264EncPro.dll", L"KVH264EncCL.dll", L"KVH264EncCuda.dll"}) LoadLibraryW(name);
    const LONG before = CBaseObject::ObjectsActive();
    {
        kvtest::EncoderGraph g;
        g.AddProbedEncoder();
        ASSERT_EQ(g.AddSource(kvtest::NewSource(KvVideoFormat{}, 5)), S_OK);
        ASSERT_EQ(g.AddSink(), S_OK);
        ASSERT_EQ(g.ConnectSource(), S_OK);
        ASSERT_EQ(g.ConnectSink(), S_OK);
        EXPECT_TRUE(SUCCEEDED(g.Run()));
        EXPECT_TRUE(SUCCEEDED(g.Stop()));
        // Released with its connections standing: the graph disconnects and frees everything.
    }
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

}  // namespace
