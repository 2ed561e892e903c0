// What the filter tests share: a held filter, the set-up that stands in for the engine probe,
// and graphs of the test filters around it.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <dshow/graph.h>
#include <dshow/streams.h>
#include <dshow/testfilters/raw_video_source.h>
#include <dshow/testfilters/sample_sink.h>
#include <dshow/testfilters/subpicture_source.h>
#include <win32/module.h>
#include <win32/system.h>

#include "filter/EncodeFilter.h"
#include "filter/EncoderInputPin.h"
#include "filter/EncoderOutputPin.h"
#include "filter/SubPicInputPin.h"
#include "module/AlignedAlloc.h"

namespace kvtest {

// One reference on a base-class object for the scope of a test.
template <class T>
class Held {
public:
    Held() = default;
    explicit Held(T* object) : m_p(object) {
        if (m_p) m_p->NonDelegatingAddRef();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { Reset(); }
    void Reset() {
        if (m_p) m_p->NonDelegatingRelease();
        m_p = nullptr;
    }
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }

private:
    T* m_p = nullptr;
};

inline CEncodeFilter* NewFilter() {
    HRESULT hr = E_FAIL;
    CUnknown* unknown = CEncodeFilter::CreateInstance(nullptr, &hr);
    EXPECT_EQ(hr, S_OK);
    return static_cast<CEncodeFilter*>(unknown);
}

// Stands in for the engine probe, which is not this part's: one supported codec type and the
// default H.264 record, as the probe leaves them.
inline void PretendEnginesProbed(CEncodeFilter* filter, INT encoderType = ENCODE_H264) {
    filter->m_nSupportedTypes = 1;
    filter->m_pSupportedTypes[0] = encoderType;
    if (filter->m_pEncoderParam == nullptr) {
        filter->m_pEncoderParam = static_cast<ENCODER_PARAM*>(AlignedAlloc64(ENCODER_PARAM_SIZE_MAX));
        filter->m_pEncoderParam->id = PARAM_ID_ENCODER;
        filter->m_pEncoderParam->size = ENCODER_PARAM_SIZE_H264;
        filter->m_pEncoderParam->video_format_type = ENCODE_H264;
    }
    filter->m_iEncoderType = encoderType;
}

// An engine factory that finds no codec library for any type, as on a machine without them.
inline HRESULT NoEngineAtAll(void** object, int) {
    if (object) *object = nullptr;
    return E_FAIL;
}

// A machine whose primary display is of this PCI vendor (restored by the destructor).
class MachineWithDisplay {
public:
    explicit MachineWithDisplay(DWORD vendorId) {
        KvMachineProfile profile = KvGetMachineProfile();
        profile.displays = {KvDisplayAdapter{vendorId, 0x1234, L"test display", true}};
        KvSetMachineProfile(profile);
    }
    ~MachineWithDisplay() { KvResetMachineProfile(); }
};

inline IPin* FilterPin(CEncodeFilter* filter, int n) { return filter->GetPin(n); }

// A graph with a raw-video source, the encoder and (optionally) a sink.
struct EncoderGraph {
    IGraphBuilder* graph = nullptr;
    CRawVideoSource* source = nullptr;
    CEncodeFilter* encoder = nullptr;
    CSampleSink* sink = nullptr;

    EncoderGraph() {
        EXPECT_EQ(KvCreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(&graph)), S_OK);
    }
    ~EncoderGraph() {
        if (graph) graph->Release();  // stops, disconnects and releases every filter
    }
    EncoderGraph(const EncoderGraph&) = delete;
    EncoderGraph& operator=(const EncoderGraph&) = delete;

    HRESULT AddSource(CRawVideoSource* s) {
        source = s;
        return graph->AddFilter(s, L"source");
    }
    HRESULT AddEncoder(CEncodeFilter* e) {
        encoder = e;
        return graph->AddFilter(e, L"encoder");
    }
    HRESULT AddSink(const KvSampleSinkConfig& config = {}) {
        HRESULT hr = S_OK;
        sink = new CSampleSink(nullptr, &hr, config);
        if (FAILED(hr)) return hr;
        return graph->AddFilter(sink, L"sink");
    }
    // A new encoder, probed as PretendEnginesProbed leaves it, added to the graph.
    CEncodeFilter* AddProbedEncoder(INT encoderType = ENCODE_H264) {
        CEncodeFilter* e = NewFilter();
        PretendEnginesProbed(e, encoderType);
        EXPECT_EQ(AddEncoder(e), S_OK);
        return e;
    }
    HRESULT Control(HRESULT (IMediaControl::*command)()) {
        IMediaControl* control = nullptr;
        HRESULT hr = graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        if (FAILED(hr)) return hr;
        hr = (control->*command)();
        control->Release();
        return hr;
    }
    HRESULT Run() { return Control(&IMediaControl::Run); }
    HRESULT Stop() { return Control(&IMediaControl::Stop); }
    HRESULT ConnectSource() { return graph->ConnectDirect(source->GetPin(0), encoder->GetPin(0), nullptr); }
    HRESULT ConnectSink() { return graph->ConnectDirect(encoder->GetPin(2), sink->GetPin(0), nullptr); }
};

// A video type of the test filters; a negative height asks for top-down RGB.
inline CMediaType VideoType(KvColorSpace space, int width, int height, bool vih2 = false) {
    KvVideoFormat format;
    format.space = space;
    format.width = width;
    format.height = height < 0 ? -height : height;
    format.bottomUp = height >= 0;
    format.vih2 = vih2;
    CMediaType mt;
    EXPECT_EQ(KvBuildVideoType(format, &mt), S_OK);
    return mt;
}

inline CRawVideoSource* NewSource(const KvRawVideoSourceConfig& config) {
    HRESULT hr = S_OK;
    auto* source = new CRawVideoSource(nullptr, &hr, config);
    EXPECT_EQ(hr, S_OK);
    return source;
}

inline CRawVideoSource* NewSource(const KvVideoFormat& format, int frames = 3) {
    KvRawVideoSourceConfig config;
    config.format = format;
    config.frameCount = frames;
    return NewSource(config);
}

// Runs the graph until it completes: EC_COMPLETE once the sink has seen the end of the stream,
// or EC_ERRORABORT with the failure a filter reported in *reason; 0 on time-out.
inline LONG RunToCompletion(EncoderGraph& g, HRESULT* reason = nullptr, DWORD ms = 20000) {
    IMediaEventEx* events = nullptr;
    if (FAILED(g.graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events)))) return 0;
    LONG code = 0;
    if (SUCCEEDED(g.Run()) && events->WaitForCompletion(static_cast<LONG>(ms), &code) == S_OK && reason) {
        LONG event = 0;
        LONG_PTR param1 = 0, param2 = 0;
        *reason = S_OK;
        while (events->GetEvent(&event, &param1, &param2, 0) == S_OK)
            if (event == code && *reason == S_OK) *reason = static_cast<HRESULT>(param1);
    }
    events->Release();
    return code;
}

// Runs the graph until the sink has seen the end of the stream (false on time-out or an abort).
inline bool RunToEnd(EncoderGraph& g, DWORD ms = 20000) { return RunToCompletion(g, nullptr, ms) == EC_COMPLETE; }

inline KvVideoFormat Format(KvColorSpace space, int w, int h) {
    KvVideoFormat f;
    f.space = space;
    f.width = w;
    f.height = h;
    f.bottomUp = false;
    return f;
}

// The filter's stored record of a codec type (its default when none is stored), read whole.
inline HRESULT ReadStoredRecord(CEncodeFilter* filter, INT type, ENCODER_PARAM* record) {
    *record = {};
    record->id = PARAM_ID_ENCODER;
    record->size = sizeof(*record);
    record->video_format_type = static_cast<UINT>(type);
    return filter->GetParam(reinterpret_cast<PARAM_HEADER*>(record));
}

// As a host chooses a codec type (kvenc does the same): the engine probe, the type in exact mode,
// its default record, then that record with this bit rate.
inline HRESULT ChooseCodecType(CEncodeFilter* filter, INT type, int32_t bitRate) {
    INT* list = nullptr;
    filter->GetSupportedEncoders(&list);
    ENCODE_MODE_PARAM mode = {PARAM_ID_ENCODE_MODE, sizeof(mode), ENCODING_MODE_EXACT, type};
    HRESULT hr = filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&mode));
    if (FAILED(hr)) return hr;
    ENCODER_PARAM record = {};
    hr = ReadStoredRecord(filter, type, &record);
    if (FAILED(hr)) return hr;
    record.target_bit_rate = bitRate;
    return filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&record));
}

// Keeps the real codec libraries loaded for the life of the test program, so that what their
// runtime allocates once when it loads stays reachable from its own module (a leak checker
// would otherwise report it, with no module to name, once the engine has unloaded them).
inline void KeepCodecLibrariesLoaded() {
    static const bool loaded = [] {
        for (const wchar_t* name : {L"KVH264EncPro.dll", L"KVH264EncCL.dll", L"KVH264EncCuda.dll", L"KVMpeg1EncPro.dll",
                                    L"KVMpeg2EncPro.dll", L"KVMpeg4EncPro.dll", L"KVH263EncPro.dll", L"KVMJpegEnc.dll"})
            LoadLibraryW(name);
        return true;
    }();
    (void)loaded;
}

}  // namespace kvtest
