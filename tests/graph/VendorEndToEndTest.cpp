// The vendor paths end to end: frames from the test source through the filter, the private
// graph and the stand-in vendor filters to the sink, decoded by ffmpeg; and the lives of the
// private graph: stops while it streams, ends of stream, a live bit-rate change, a type change
// between runs, a configuration the vendor refuses.
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "GraphSupport.h"

namespace {

using namespace graphtest;

constexpr int kWidth = 352, kHeight = 288;
constexpr int kFrames = 30;
constexpr DWORD kWaitMs = 60000;

// Frame `at` of a source waits until the test opens the gate; an OpenOnExit made after the graph
// opens it before the graph stops, whatever happened.
class Gate {
public:
    struct OpenOnExit {
        Gate& gate;
        ~OpenOnExit() { gate.Open(); }
    };
    explicit Gate(int at) : m_at(at) {}
    void Pass(int index) {
        if (index != m_at) return;
        std::unique_lock<std::mutex> hold(m_lock);
        m_reached = true;
        m_changed.notify_all();
        m_changed.wait(hold, [&] { return m_open; });
    }
    bool WaitReached() {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::milliseconds(kWaitMs), [&] { return m_reached; });
    }
    void Open() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    const int m_at;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_reached = false, m_open = false;
};

CRawVideoSource* PatternSource(KvColorSpace space, int frames, Gate* gate = nullptr, bool surfaces = false) {
    KvRawVideoSourceConfig config;
    config.format = roadtest::Format(space, kWidth, kHeight);
    config.frameCount = frames;
    config.surfaces = surfaces;
    config.alignedHeight = surfaces;
    if (gate)
        config.generator = [gate](int index, const KvVideoFormat& format, BYTE* dst, size_t) {
            gate->Pass(index);
            KvRenderPattern(format, index, dst);
            return true;
        };
    HRESULT hr = S_OK;
    auto* source = new CRawVideoSource(nullptr, &hr, config);
    EXPECT_EQ(hr, S_OK);
    return source;
}

// The encoder between the source and the sink, on a vendor codec type.
CEncodeFilter* VendorGraph(kvtest::EncoderGraph& g, CRawVideoSource* source, INT type,
                           const std::function<void(ENCODER_PARAM&)>& edit = {}) {
    CEncodeFilter* filter = kvtest::NewFilter();
    EXPECT_EQ(g.AddEncoder(filter), S_OK);
    EXPECT_EQ(g.AddSource(source), S_OK);
    EXPECT_EQ(g.ConnectSource(), S_OK);
    EXPECT_EQ(UseVendorType(filter, type, [&](ENCODER_PARAM& r) {
                  if (edit) edit(r);
              }),
              S_OK);
    EXPECT_EQ(filter->m_bUseSimpleCodecGraph, 1);
    EXPECT_EQ(g.AddSink(), S_OK);
    EXPECT_EQ(g.ConnectSink(), S_OK);
    return filter;
}

bool WaitForEnd(kvtest::EncoderGraph& g) {
    IMediaEventEx* events = nullptr;
    if (FAILED(g.graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events)))) return false;
    LONG code = 0;
    const bool done = events->WaitForCompletion(static_cast<LONG>(kWaitMs), &code) == S_OK && code == EC_COMPLETE;
    events->Release();
    return done;
}

class VendorEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        if (!kvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        RegisterVendorFilters();
        roadtest::KeepCodecLibrariesLoaded();
        m_watchers = std::make_unique<VendorWatchers>();
        m_ati = m_watchers->ati.p;
        ASSERT_NE(m_ati, nullptr);
        ASSERT_NE(m_watchers->nvidia.p, nullptr);
    }
    void TearDown() override { m_watchers.reset(); }
    IVendorEncoderJournal* Watcher(INT type) { return m_watchers->Of(type); }
    DWORD VendorOf(INT type) { return (type & ENCODE_ENGINE_ATI) ? kAmdVendor : kNvidiaVendor; }

    std::unique_ptr<VendorWatchers> m_watchers;
    IVendorEncoderJournal* m_ati = nullptr;
};

// Every frame comes out decodable, the first unit is a sync point, the vendor filter is made
// once for the run, and nothing of the private graph outlives the filter.
TEST_F(VendorEndToEnd, EachVendorPathDeliversEveryFrameDecodably) {
    struct Case {
        const char* name;
        INT type;
        KvColorSpace input;
        const char* format;
    } cases[] = {
        {"ATI H.264 from I420", ENCODE_ATIH264, KvColorSpace::I420, "h264"},
        {"ATI MPEG-2 from YUY2", ENCODE_ENGINE_ATI | ENCODE_MPEG2, KvColorSpace::YUY2, "mpegvideo"},
        {"NVIDIA H.264 from RGB32", ENCODE_NVIDIAH264, KvColorSpace::RGB32, "h264"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VendorMachine machine(VendorOf(c.type));
        const LONG objects = CBaseObject::ObjectsActive();
        const LONG alive = Counters(Watcher(c.type)).instancesAlive;
        std::vector<uint8_t> stream;
        {
            kvtest::EncoderGraph g;
            CEncodeFilter* filter = VendorGraph(g, PatternSource(c.input, kFrames), c.type);
            const LONG created = Counters(Watcher(c.type)).instancesCreated;  // the engine probe made one
            ASSERT_TRUE(roadtest::RunToEnd(g, kWaitMs));
            EXPECT_EQ(Counters(Watcher(c.type)).instancesCreated - created, 1);
            EXPECT_EQ(filter->m_pGraph, nullptr);  // gone with the end of the stream
            const std::vector<KvRecordedSample> samples = g.sink->Samples();
            ASSERT_FALSE(samples.empty());
            EXPECT_TRUE(samples.front().syncPoint);
            stream = StreamOf(g.sink);
            g.Stop();
        }
        EXPECT_EQ(DecodeFrames(stream, c.format, kWidth, kHeight), kFrames);
        EXPECT_EQ(Counters(Watcher(c.type)).instancesAlive, alive);
        EXPECT_EQ(CBaseObject::ObjectsActive(), objects);
    }
}

TEST_F(VendorEndToEnd, StopWhileStreamingTearsTheGraphDownAndKeepsWhatWasDelivered) {
    VendorMachine machine(kAmdVendor);
    const LONG alive = Counters(m_ati).instancesAlive;
    kvtest::EncoderGraph g;
    CEncodeFilter* filter = VendorGraph(g, PatternSource(KvColorSpace::I420, -1), ENCODE_ATIH264);
    ASSERT_EQ(g.Run(), S_OK);
    ASSERT_TRUE(g.sink->WaitForSamples(5, kWaitMs));
    EXPECT_EQ(g.Stop(), S_OK);
    EXPECT_EQ(filter->m_pGraph, nullptr);
    EXPECT_EQ(filter->m_bStartRecieve, 1);
    EXPECT_EQ(Counters(m_ati).instancesAlive, alive);
    const size_t delivered = g.sink->SampleCount();
    EXPECT_EQ(DecodeFrames(StreamOf(g.sink), "h264", kWidth, kHeight), static_cast<int>(delivered));
}

TEST_F(VendorEndToEnd, ASecondEndOfStreamOnlyGoesDownstream) {
    VendorMachine machine(kNvidiaVendor);
    kvtest::EncoderGraph g;
    CEncodeFilter* filter = VendorGraph(g, PatternSource(KvColorSpace::NV12, kFrames), ENCODE_NVIDIAH264);
    ASSERT_TRUE(roadtest::RunToEnd(g, kWaitMs));
    EXPECT_EQ(filter->EndOfStream(), S_OK);
    EXPECT_EQ(g.sink->EndOfStreamCount(), 2);
    EXPECT_EQ(DecodeFrames(StreamOf(g.sink), "h264", kWidth, kHeight), kFrames);
    g.Stop();
}

// A bit-rate change while the source's thread waits for the next frame: the graph stops (the
// vendor delivering what it holds), takes the new rate and runs on; every frame is there.
TEST_F(VendorEndToEnd, ALiveBitRateChangeReconfiguresTheRunningGraph) {
    for (INT type : {ENCODE_ATIH264, ENCODE_NVIDIAH264}) {
        SCOPED_TRACE(type);
        VendorMachine machine(VendorOf(type));
        const LONG alive = Counters(Watcher(type)).instancesAlive;
        {
            Gate gate(kFrames / 2);
            kvtest::EncoderGraph g;
            const Gate::OpenOnExit opener{gate};  // before the graph goes, whatever happened
            CEncodeFilter* filter = VendorGraph(g, PatternSource(KvColorSpace::I420, kFrames, &gate), type);
            ASSERT_EQ(g.Run(), S_OK);
            ASSERT_TRUE(gate.WaitReached());
            BITRATE_CHANGE_PARAM change = {PARAM_ID_BITRATE_CHANGE, sizeof(change), {}, 1500};
            EXPECT_EQ(filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&change)), S_OK);
            // The frames before the change have all come out, though the encoder was holding some.
            EXPECT_EQ(g.sink->SampleCount(), static_cast<size_t>(kFrames / 2));
            Com<IVendorEncoderJournal> journal = JournalOf(filter->m_pVendorEncoder);
            ASSERT_NE(journal.p, nullptr);
            EXPECT_EQ(Counters(journal.p).runs, 2);
            const std::vector<VENDOR_CALL> calls = Calls(journal.p);
            const auto rate = std::find_if(calls.rbegin(), calls.rend(), [&](const VENDOR_CALL& call) {
                return type == ENCODE_ATIH264 ? call.slot == 3 : call.slot == 8 && call.args[0] == NVIDIA_PARAM_BIT_RATE;
            });
            ASSERT_NE(rate, calls.rend());
            EXPECT_EQ(rate->words[type == ENCODE_ATIH264 ? size_t{ATI_WORD_BIT_RATE} : 0], 1500000u);
            gate.Open();
            ASSERT_TRUE(WaitForEnd(g));
            EXPECT_EQ(DecodeFrames(StreamOf(g.sink), "h264", kWidth, kHeight), kFrames);
            g.Stop();
        }
        // The configuration interface asked for again did not keep the vendor filter.
        EXPECT_EQ(Counters(Watcher(type)).instancesAlive, alive);
    }
}

// A record of another type set while the graph streams takes the graph down (stopped first)
// and ends the run; the next frames start a run of the new type.
TEST_F(VendorEndToEnd, ARecordChangeWhileStreamingStartsANewRun) {
    VendorMachine machine(kAmdVendor);
    Gate gate(10);
    kvtest::EncoderGraph g;
    const Gate::OpenOnExit opener{gate};
    CEncodeFilter* filter = VendorGraph(g, PatternSource(KvColorSpace::I420, 20, &gate), ENCODE_ATIH264);
    const LONG created = Counters(m_ati).instancesCreated;
    ASSERT_EQ(g.Run(), S_OK);
    ASSERT_TRUE(gate.WaitReached());
    ASSERT_EQ(UseVendorType(filter, ENCODE_ENGINE_ATI | ENCODE_MPEG2), S_OK);
    EXPECT_EQ(filter->m_pGraph, nullptr);
    const size_t before = g.sink->SampleCount();
    EXPECT_EQ(before, 10u);
    gate.Open();
    ASSERT_TRUE(WaitForEnd(g));
    EXPECT_EQ(Counters(m_ati).instancesCreated - created, 2);
    EXPECT_GT(g.sink->SampleCount(), before);
    g.Stop();
}

TEST_F(VendorEndToEnd, ATypeChangeBetweenRunsBuildsTheNewGraph) {
    VendorMachine machine(kAmdVendor);
    kvtest::EncoderGraph g;
    CEncodeFilter* filter = VendorGraph(g, PatternSource(KvColorSpace::I420, 10), ENCODE_ATIH264);
    const LONG created = Counters(m_ati).instancesCreated;
    ASSERT_TRUE(roadtest::RunToEnd(g, kWaitMs));
    ASSERT_EQ(g.Stop(), S_OK);
    EXPECT_EQ(DecodeFrames(StreamOf(g.sink), "h264", kWidth, kHeight), 10);

    ASSERT_EQ(UseVendorType(filter, ENCODE_ENGINE_ATI | ENCODE_MPEG2), S_OK);
    ASSERT_EQ(g.graph->Disconnect(filter->GetPin(2)), S_OK);
    ASSERT_EQ(g.graph->Disconnect(g.sink->GetPin(0)), S_OK);
    ASSERT_EQ(g.ConnectSink(), S_OK);
    g.sink->Clear();
    ASSERT_TRUE(roadtest::RunToEnd(g, kWaitMs));
    EXPECT_EQ(DecodeFrames(StreamOf(g.sink), "mpegvideo", kWidth, kHeight), 10);
    EXPECT_EQ(Counters(m_ati).instancesCreated - created, 2);
    g.Stop();
}

// A vendor that refuses its parameters leaves the graph unrun: frames are dropped, the stream
// still ends, and nothing waits for ever.
TEST_F(VendorEndToEnd, ARefusedConfigurationEndsTheStreamWithItsFailure) {
    VendorMachine machine(kAmdVendor);
    m_ati->SetFault(3, VENDOR_ANY_ID, E_INVALIDARG, VENDOR_FAULT_ANSWER);
    kvtest::EncoderGraph g;
    CEncodeFilter* filter = VendorGraph(g, PatternSource(KvColorSpace::I420, 10), ENCODE_ATIH264);
    HRESULT reason = S_OK;
    EXPECT_EQ(kvtest::RunToCompletion(g, &reason, kWaitMs), EC_ERRORABORT);
    EXPECT_EQ(reason, E_INVALIDARG);
    g.Stop();
    EXPECT_EQ(g.sink->SampleCount(), 0u);
    EXPECT_EQ(filter->m_pGraph, nullptr);
}

// DXVA2 surfaces of a padded height, scaled down on the way: the staging copy keeps to the
// frame, and the chroma is read from below the surface's own height.
TEST_F(VendorEndToEnd, SurfacesAreCopiedAndScaledOnTheVendorPath) {
    VendorMachine machine(kAmdVendor);
    kvtest::EncoderGraph g;
    VendorGraph(g, PatternSource(KvColorSpace::NV12, 10, nullptr, true), ENCODE_ATIH264, [](ENCODER_PARAM& r) {
        r.target_width = kWidth / 2;
        r.target_height = kHeight / 2;
    });
    ASSERT_TRUE(roadtest::RunToEnd(g, kWaitMs));
    std::vector<uint8_t> frames;
    ASSERT_EQ(DecodeFrames(StreamOf(g.sink), "h264", kWidth / 2, kHeight / 2, &frames), 10);
    // The chroma of the pattern, not the grey of the rows below the picture.
    const size_t luma = size_t(kWidth / 2) * (kHeight / 2);
    BYTE py, pu, pv;
    KvPatternPixel(40, 40, 9, &py, &pu, &pv);
    EXPECT_NEAR(frames[9 * luma * 3 / 2 + luma + 10 * (kWidth / 4) + 10], pu, 16);
    g.Stop();
}

// The sub-picture is laid over I420 frames, whose layout the blend knows; over other layouts
// the frame stays as it came.
TEST_F(VendorEndToEnd, TheSubPictureCoversOnlyPlanarFramesOfTheBlendsLayout) {
    for (KvColorSpace space : {KvColorSpace::I420, KvColorSpace::YUY2}) {
        SCOPED_TRACE(static_cast<int>(space));
        VendorMachine machine(kAmdVendor);
        kvtest::EncoderGraph g;
        CEncodeFilter* filter = VendorGraph(g, PatternSource(space, 8), ENCODE_ATIH264);
        KvSubPictureSourceConfig config;
        config.stream.format = roadtest::Format(KvColorSpace::I420, 64, 32);
        config.stream.frameCount = 1;
        config.stream.frames = {std::vector<BYTE>(64 * 32 * 3 / 2, 128)};
        std::fill_n(config.stream.frames[0].begin(), 64 * 32, BYTE(235));  // a white box
        HRESULT hr = S_OK;
        auto* sub = new CSubPictureSource(nullptr, &hr, config);
        ASSERT_EQ(g.graph->AddFilter(sub, L"subpicture"), S_OK);
        ASSERT_EQ(g.graph->ConnectDirect(sub->GetPin(0), filter->GetPin(1), nullptr), S_OK);
        ASSERT_TRUE(roadtest::RunToEnd(g, kWaitMs));
        std::vector<uint8_t> frames;
        ASSERT_EQ(DecodeFrames(StreamOf(g.sink), "h264", kWidth, kHeight, &frames), 8);
        const uint8_t* last = frames.data() + 7 * (size_t(kWidth) * kHeight * 3 / 2);
        double box = 0.0, source = 0.0;
        for (int y = 4; y < 28; ++y)
            for (int x = 4; x < 60; ++x) {
                BYTE py, pu, pv;
                KvPatternPixel(x, y, 7, &py, &pu, &pv);
                box += last[y * kWidth + x];
                source += py;
            }
        const double lift = (box - source) / (24 * 56);
        if (space == KvColorSpace::I420)
            EXPECT_GT(lift, 30.0);
        else
            EXPECT_LT(std::abs(lift), 8.0);
        g.Stop();
    }
}

}  // namespace
