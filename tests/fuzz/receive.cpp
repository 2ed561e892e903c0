// Frames of a hostile upstream filter through a running graph: source -> encoder -> sink, and
// optionally a second source on "SubPic In". The input scripts the connection type, then each
// frame: its length (whole, short, empty, long), a media type it carries (any shape), times,
// flags and type-specific flags; and, between frames, an application's change (a live bit-rate
// change, pre-processing, a new encoder record, the discontinuity switch). The graph may be
// stopped and run again while frames flow. The engine is the scripted one of the road tests,
// which reads every byte of each frame's planes at the size of the record its run started with,
// and may mark its units to move their samples' times.
//
// Every stream must end: a source that neither finishes nor is given up, or an end of stream
// that never reaches the sink, is a hang.
#include <dshow/graph.h>
#include <dshow/testfilters/sample_sink.h>

#include "FakeEngine.h"
#include "FuzzTypes.h"
#include "HostileSource.h"
#include "filter/EncoderInputPin.h"
#include "filter/SubPicInputPin.h"

namespace {

constexpr size_t kLargestFrame = 1 << 22;  // larger pictures are the media-type target's
constexpr DWORD kHangMs = 20000;

struct Action {
    uint8_t kind = 0;
    INT words[4] = {};
};

// Samples of the script, each carrying a type now and then; false when a type is too large to
// stream here.
bool ReadSamples(FuzzInput& in, const CMediaType& connected, size_t count, size_t actions,
                 std::vector<HostileSample>* samples) {
    size_t frameBytes = FrameBytesOf(connected);
    REFERENCE_TIME next = 0;
    for (size_t i = 0; i < count && !in.Empty(); ++i) {
        HostileSample s;
        const uint8_t flags = in.Byte();
        if (flags & 0x01) {
            s.carriesType = true;
            s.type = HostileVideoType(in);
            const size_t carried = FrameBytesOf(s.type);
            if (carried > kLargestFrame) return false;
            if (carried) frameBytes = carried;
        }
        size_t length = frameBytes;
        switch ((flags >> 1) & 3) {
            case 0: break;
            case 1: length -= std::min(length, size_t{1} + in.Byte()); break;
            case 2: length += in.Byte(); break;
            case 3: length = in.Take<uint16_t>(); break;
        }
        s.bytes.assign(std::min(length, kLargestFrame), in.Byte());
        s.timeMode = in.Choice(3);
        if (flags & 0x08) {
            s.start = in.Take<REFERENCE_TIME>();
            s.stop = in.Take<REFERENCE_TIME>();
        } else {
            s.start = next;
            s.stop = next += 400000;
        }
        s.mediaTimes = (flags & 0x10) != 0;
        const uint8_t marks = in.Byte();
        s.syncPoint = marks & 1;
        s.discontinuity = marks & 2;
        s.preroll = marks & 4;
        if (marks & 8) s.typeSpecificFlags = in.Take<DWORD>();
        if ((flags & 0x20) && actions > 0) s.action = static_cast<int>(in.Choice(actions));
        samples->push_back(std::move(s));
    }
    return true;
}

void Act(CEncodeFilter* filter, const Action& a) {
    switch (a.kind % 5) {
        case 0: {
            BITRATE_CHANGE_PARAM p = {};
            p.id = PARAM_ID_BITRATE_CHANGE;
            p.size = sizeof(p);
            p.target_bit_rate = a.words[0];
            filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&p));
            break;
        }
        case 1: {
            VPP_PARAM p = {PARAM_ID_VPP, sizeof(VPP_PARAM), a.words[0], a.words[1], a.words[2], a.words[3]};
            filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&p));
            break;
        }
        case 2: {  // the application's record again, with new target sizes, crop and type
            ENCODER_PARAM r = {};
            r.id = PARAM_ID_ENCODER;
            r.size = ENCODER_PARAM_SIZE_H264;
            r.video_format_type = ENCODE_H264;
            filter->GetParam(reinterpret_cast<PARAM_HEADER*>(&r));
            r.size = ENCODER_PARAM_SIZE_H264;
            r.target_width = static_cast<int16_t>(a.words[0]);
            r.target_height = static_cast<int16_t>(a.words[0] >> 16);
            r.rt_source_left = static_cast<int16_t>(a.words[1]);
            r.rt_source_top = static_cast<int16_t>(a.words[1] >> 16);
            r.rt_source_right = static_cast<int16_t>(a.words[2]);
            r.rt_source_bottom = static_cast<int16_t>(a.words[2] >> 16);
            if (a.words[3] & 1) r.video_format_type = static_cast<UINT>(a.words[3]) >> 1;
            ClearRecordPointers(&r, sizeof(r));
            filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&r));
            break;
        }
        case 3: {
            DISCONTINUITY_PARAM p = {PARAM_ID_DISCONTINUITY, sizeof(DISCONTINUITY_PARAM), a.words[0]};
            filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&p));
            break;
        }
        case 4: {
            ENCODE_MODE_PARAM p = {PARAM_ID_ENCODE_MODE, sizeof(ENCODE_MODE_PARAM), a.words[0], a.words[1]};
            filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&p));
            break;
        }
    }
}

CHostileSource* AddSource(IGraphBuilder* graph, HostileScript script, const wchar_t* name) {
    HRESULT hr = S_OK;
    auto* source = new CHostileSource(&hr, std::move(script));
    source->AddRef();
    KV_FUZZ_CHECK(SUCCEEDED(hr) && graph->AddFilter(source, name) == S_OK);
    return source;
}

HRESULT Control(IGraphBuilder* graph, HRESULT (IMediaControl::*command)()) {
    IMediaControl* control = nullptr;
    KV_FUZZ_CHECK(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)) == S_OK);
    const HRESULT hr = (control->*command)();
    control->Release();
    return hr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t mode = in.Byte();
    FuzzMachine machine(in);
    FakeEngineLog log;
    g_fakeLog = &log;
    g_fakeScript = FakeEngineScript{};
    g_fakeScript.ownThread = (mode & 0x01) != 0;
    g_fakeScript.delay = (mode >> 1) & 3;
    g_fakeScript.keyEvery = 1 + ((mode >> 3) & 3);
    // Units that move their samples' times (by an amount the engine itself can add to a time).
    if (mode & 0x80) g_fakeScript.moveBy = in.Take<int32_t>();

    std::vector<Action> actions(in.Byte() % 4);
    for (Action& a : actions) {
        a.kind = in.Byte();
        for (INT& w : a.words) w = in.Take<INT>();
    }
    HostileScript video;
    video.type = HostileVideoType(in);
    const size_t connectedBytes = FrameBytesOf(video.type);
    if (connectedBytes > kLargestFrame) return 0;
    if (!ReadSamples(in, video.type, 1 + in.Byte() % 8, actions.size(), &video.samples)) return 0;
    HostileScript subpicture;
    const bool withSubPicture = (mode & 0x20) != 0;
    if (withSubPicture) {
        subpicture.type = HostileVideoType(in);
        if (FrameBytesOf(subpicture.type) > kLargestFrame) return 0;
        if (!ReadSamples(in, subpicture.type, in.Byte() % 4, 0, &subpicture.samples)) return 0;
    }

    {
        auto filter = NewEncodeFilter();
        filter->m_pfnCreateEncoder = &CreateFakeEngine;
        CEncodeFilter* encoder = filter.get();
        video.act = [encoder, &actions](int i) { Act(encoder, actions[static_cast<size_t>(i)]); };

        IGraphBuilder* graph = nullptr;
        KV_FUZZ_CHECK(KvCreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(&graph)) == S_OK);
        KV_FUZZ_CHECK(graph->AddFilter(encoder, L"encoder") == S_OK);
        CHostileSource* source = AddSource(graph, video, L"video");
        HRESULT hr = S_OK;
        KvSampleSinkConfig sinkConfig;
        sinkConfig.recordBytes = false;
        auto* sink = new CSampleSink(nullptr, &hr, sinkConfig);
        sink->AddRef();
        KV_FUZZ_CHECK(SUCCEEDED(hr) && graph->AddFilter(sink, L"sink") == S_OK);
        CHostileSource* overlay = withSubPicture ? AddSource(graph, subpicture, L"subpicture") : nullptr;

        const bool connected = graph->ConnectDirect(source->OutputPin(), encoder->m_pInPin, &video.type) == S_OK &&
                               graph->ConnectDirect(encoder->GetPin(2), sink->GetPin(0), nullptr) == S_OK;
        if (overlay) graph->ConnectDirect(overlay->OutputPin(), encoder->m_pSubPicPin, &subpicture.type);
        if (connected && Control(graph, &IMediaControl::Run) == S_OK) {
            if (mode & 0x40) {  // stopped while the frames flow, and run again
                Control(graph, &IMediaControl::Stop);
                Control(graph, &IMediaControl::Run);
            }
            KV_FUZZ_CHECK(WaitForSingleObject(source->Finished(), kHangMs) == WAIT_OBJECT_0);
            if (source->Ended()) {
                IMediaEventEx* events = nullptr;
                KV_FUZZ_CHECK(graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events)) == S_OK);
                LONG code = 0;
                KV_FUZZ_CHECK(events->WaitForCompletion(static_cast<LONG>(kHangMs), &code) == S_OK);
                events->Release();
            }
            Control(graph, &IMediaControl::Stop);
        }
        graph->Release();
        source->Release();
        sink->Release();
        if (overlay) overlay->Release();
    }
    KV_FUZZ_CHECK(log.alive == 0);  // every engine made was released with the filter
    g_fakeLog = nullptr;
    return 0;
}
