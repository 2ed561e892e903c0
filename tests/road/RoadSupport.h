// What the frame-road tests share: an encoder whose engines are fake (or real), in a graph of
// the test source and sink, run to the end of its stream.
#pragma once

#include <dshow/graph.h>
#include <win32/module.h>

#include "FakeEngine.h"
#include "FilterTestSupport.h"

namespace roadtest {

// Fake engines for the scope of a test; the filter's factory is pointed at them.
struct FakeEngines {
    FakeEngineLog log;
    explicit FakeEngines(FakeEngineScript script = {}, std::vector<int> types = {}) {
        g_fakeScript = script;
        g_fakeTypes = std::move(types);
        g_fakeLog = &log;
    }
    ~FakeEngines() {
        g_fakeLog = nullptr;
        g_fakeScript = {};
        g_fakeTypes.clear();
        g_fakeCaps.clear();
    }
};

// Keeps the real H.264 libraries loaded for the life of the test program, so that what their
// runtime allocates once when it loads stays reachable from its own module (a leak checker
// would otherwise report it, with no module to name, once the engine has unloaded them).
inline void KeepCodecLibrariesLoaded() {
    static const bool loaded = [] {
        for (const wchar_t* name : {L"KVH264EncPro.dll", L"KVH264EncCL.dll", L"KVH264EncCuda.dll"}) LoadLibraryW(name);
        return true;
    }();
    (void)loaded;
}

inline CEncodeFilter* NewFakeFilter() {
    CEncodeFilter* filter = kvtest::NewFilter();
    filter->m_pfnCreateEncoder = &CreateFakeEngine;
    return filter;
}

// Runs the graph until the sink has seen the end of the stream (false on time-out).
inline bool RunToEnd(kvtest::EncoderGraph& g, DWORD ms = 20000) {
    IMediaEventEx* events = nullptr;
    if (FAILED(g.graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events)))) return false;
    bool done = false;
    if (SUCCEEDED(g.Run())) {
        LONG code = 0;
        done = events->WaitForCompletion(static_cast<LONG>(ms), &code) == S_OK && code == EC_COMPLETE;
    }
    events->Release();
    return done;
}

inline KvVideoFormat Format(KvColorSpace space, int w, int h) {
    KvVideoFormat f;
    f.space = space;
    f.width = w;
    f.height = h;
    f.bottomUp = false;
    return f;
}

// A graph: source -> encoder -> sink, connected.
inline CEncodeFilter* BuildGraph(kvtest::EncoderGraph& g, CEncodeFilter* filter, CRawVideoSource* source,
                                 const KvSampleSinkConfig& sink = {}) {
    EXPECT_EQ(g.AddEncoder(filter), S_OK);
    EXPECT_EQ(g.AddSource(source), S_OK);
    EXPECT_EQ(g.AddSink(sink), S_OK);
    EXPECT_EQ(g.ConnectSource(), S_OK);
    EXPECT_EQ(g.ConnectSink(), S_OK);
    return filter;
}

// The same with a source of `frames` frames of the format in system memory.
inline CEncodeFilter* BuildGraph(kvtest::EncoderGraph& g, CEncodeFilter* filter, const KvVideoFormat& format,
                                 int frames, const KvSampleSinkConfig& sink = {}) {
    return BuildGraph(g, filter, kvtest::NewSource(format, frames), sink);
}

}  // namespace roadtest
