// A graph of test filters: raw-video source -> pass-through -> sink, and the pass-through
// filter itself (an input and an output pin, delivering each sample as it came).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <com/com_ptr.h>
#include <dshow/streams.h>
#include <dshow/testfilters/raw_video_source.h>
#include <dshow/testfilters/sample_sink.h>

// Records the order in which filters see state changes.
struct StateLog {
    std::mutex lock;
    std::vector<std::string> calls;
    void Add(const std::string& s) {
        std::lock_guard<std::mutex> g(lock);
        calls.push_back(s);
    }
};

class CPassThrough : public CBaseFilter {
public:
    CPassThrough(StateLog* log = nullptr);
    ~CPassThrough() override;
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME t) override;

    CCritSec m_csFilter;
    CCritSec m_csReceive;  // streaming thread: Receive and EndOfStream
    CBaseInputPin* m_pIn;
    CBaseOutputPin* m_pOut;
    StateLog* m_log;
};

// Owns references to a graph and its three filters.
struct TestGraph {
    KvComPtr<IGraphBuilder> graph;
    KvComPtr<IMediaControl> control;
    KvComPtr<IMediaEventEx> events;
    KvComPtr<CRawVideoSource> source;
    KvComPtr<CPassThrough> pass;
    KvComPtr<CSampleSink> sink;

    // Builds source [-> pass-through] -> sink; connects unless told not to.
    HRESULT Build(const KvRawVideoSourceConfig& sourceConfig, const KvSampleSinkConfig& sinkConfig,
                  bool withPassThrough = true, bool connect = true, StateLog* log = nullptr);
    HRESULT Connect();
    // Gives up the graph's interfaces before the filters.
    void Release();
    ~TestGraph() { Release(); }
};

IPin* PinOf(CBaseFilter* filter, int n);
KvRawVideoSourceConfig SmallSource(int frames);
