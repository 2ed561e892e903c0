// The filter's own cost per frame: one 1080p frame received again and again by a running
// encoder whose engine does nothing but report a 16-byte unit inside Process (the scripted
// engine of the frame-road tests), so that what is measured is the road itself: the output
// sample, the conversion to three planes (I420 is used in place), the queue, the output
// callback and the delivery into a sink that keeps no bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <dshow/graph.h>
#include <dshow/testfilters/raw_video_source.h>
#include <dshow/testfilters/sample_sink.h>

#include "FakeEngine.h"
#include "filter/EncodeFilter.h"
#include "module/AlignedAlloc.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

struct RunningEncoder {
    IGraphBuilder* graph = nullptr;
    CEncodeFilter* filter = nullptr;
    IMediaControl* control = nullptr;
    FakeEngineLog log;

    explicit RunningEncoder(KvColorSpace space) {
        g_fakeLog = &log;
        KvCreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
        HRESULT hr = S_OK;
        filter = static_cast<CEncodeFilter*>(CEncodeFilter::CreateInstance(nullptr, &hr));
        filter->m_pfnCreateEncoder = &CreateFakeEngine;
        KvRawVideoSourceConfig config;
        config.format.space = space;
        config.format.width = kWidth;
        config.format.height = kHeight;
        config.format.bottomUp = false;
        config.frameCount = 0;  // end of stream at once: the graph runs, the road is idle
        auto* source = new CRawVideoSource(nullptr, &hr, config);
        KvSampleSinkConfig sinkConfig;
        sinkConfig.recordBytes = false;
        auto* sink = new CSampleSink(nullptr, &hr, sinkConfig);
        graph->AddFilter(source, L"source");
        graph->AddFilter(filter, L"encoder");
        graph->AddFilter(sink, L"sink");
        graph->ConnectDirect(source->GetPin(0), filter->GetPin(0), nullptr);
        graph->ConnectDirect(filter->GetPin(2), sink->GetPin(0), nullptr);
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        control->Run();
        IMediaEventEx* events = nullptr;
        graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
        LONG code = 0;
        events->WaitForCompletion(10000, &code);
        events->Release();
    }
    ~RunningEncoder() {
        control->Stop();
        control->Release();
        graph->Release();
        g_fakeLog = nullptr;
    }
};

// A sample of the source's format over memory the benchmark owns.
class FrameSample {
public:
    explicit FrameSample(size_t bytes) : m_bytes(bytes), m_buffer(static_cast<BYTE*>(AlignedAlloc64(static_cast<UINT>(bytes)))) {
        for (size_t i = 0; i < bytes; ++i) m_buffer[i] = static_cast<BYTE>(i * 31 + (i >> 11));
        HRESULT hr = S_OK;
        m_sample = new CMediaSample(NAME("frame"), nullptr, &hr, m_buffer, static_cast<LONG>(bytes));
        m_sample->AddRef();
        m_sample->SetActualDataLength(static_cast<LONG>(bytes));
        m_sample->SetSyncPoint(TRUE);
    }
    ~FrameSample() {
        m_sample->Release();
        AlignedFree64(m_buffer);
    }
    IMediaSample* Get(int64_t index) {
        REFERENCE_TIME start = index * 400000, stop = start + 400000;
        m_sample->SetTime(&start, &stop);
        return m_sample;
    }

private:
    size_t m_bytes;
    BYTE* m_buffer;
    CMediaSample* m_sample;
};

void RoadFramesPerSecond(benchmark::State& state, KvColorSpace space, size_t frameBytes) {
    RunningEncoder encoder(space);
    FrameSample frame(frameBytes);
    int64_t index = 0;
    encoder.filter->Receive(frame.Get(index++));  // starts the encoding run
    const int unitsBefore = encoder.log.units;
    for (auto _ : state) encoder.filter->Receive(frame.Get(index++));
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["units"] = encoder.log.units - unitsBefore;
    state.counters["mode"] = encoder.filter->m_InputMode;
}

void BM_Road1080pYUY2(benchmark::State& state) {
    RoadFramesPerSecond(state, KvColorSpace::YUY2, static_cast<size_t>(kWidth) * kHeight * 2);
}
void BM_Road1080pI420(benchmark::State& state) {
    RoadFramesPerSecond(state, KvColorSpace::I420, static_cast<size_t>(kWidth) * kHeight * 3 / 2);
}

BENCHMARK(BM_Road1080pYUY2)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Road1080pI420)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
