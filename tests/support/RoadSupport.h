// What the frame-road tests share: an encoder whose engines are fake (or real), in a graph of
// the test source and sink, run to the end of its stream.
#pragma once

#include <dshow/graph.h>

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

using kvtest::KeepCodecLibrariesLoaded;

inline CEncodeFilter* NewFakeFilter() {
    CEncodeFilter* filter = kvtest::NewFilter();
    filter->m_pfnCreateEncoder = &CreateFakeEngine;
    return filter;
}

using kvtest::Format;
using kvtest::RunToEnd;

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
