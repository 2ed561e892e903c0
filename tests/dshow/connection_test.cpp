#include <gtest/gtest.h>

#include <com/com_ptr.h>

#include "graph_fixture.h"

namespace {

CMediaType TypeOf(const KvVideoFormat& f) {
    CMediaType mt;
    KvBuildVideoType(f, &mt);
    return mt;
}

TEST(Connection, AgreesOnTheSourceTypeAndAllocator) {
    TestGraph g;
    ASSERT_EQ(g.Build(SmallSource(1), {}, false), S_OK);
    CMediaType& mt = g.sink->InputPin()->CurrentMediaType();
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_I420);
    EXPECT_EQ(mt.formattype, FORMAT_VideoInfo);
    KvComPtr<IPin> peer;
    ASSERT_EQ(PinOf(g.sink, 0)->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(peer, PinOf(g.source, 0));
    // The sink offered its allocator and the source sized it.
    ALLOCATOR_PROPERTIES props = {};
    ASSERT_NE(g.sink->InputPin()->Allocator(), nullptr);
    g.sink->InputPin()->Allocator()->GetProperties(&props);
    EXPECT_EQ(props.cBuffers, 4);
    EXPECT_EQ(props.cbBuffer, 32 * 16 * 3 / 2);
    // A second connection of a connected pin is refused.
    EXPECT_EQ(PinOf(g.source, 0)->Connect(PinOf(g.sink, 0), nullptr), VFW_E_ALREADY_CONNECTED);
}

TEST(Connection, RefusedTypeLeavesBothPinsFree) {
    KvSampleSinkConfig sink;
    sink.accept = [](const CMediaType* mt) { return mt->subtype == MEDIASUBTYPE_RGB32 ? S_OK : S_FALSE; };
    TestGraph g;
    ASSERT_EQ(g.Build(SmallSource(1), sink, false, false), S_OK);
    HRESULT hr = g.Connect();
    EXPECT_TRUE(FAILED(hr));
    EXPECT_FALSE(g.sink->InputPin()->IsConnected());
    EXPECT_FALSE(static_cast<CBasePin*>(g.source->GetPin(0))->IsConnected());
    // A full type the source does not produce is refused outright.
    KvVideoFormat other = SmallSource(1).format;
    other.space = KvColorSpace::RGB32;
    CMediaType mt = TypeOf(other);
    EXPECT_EQ(g.graph->ConnectDirect(PinOf(g.source, 0), PinOf(g.sink, 0), &mt), VFW_E_TYPE_NOT_ACCEPTED);
    // Wrong directions are refused by the graph.
    EXPECT_EQ(g.graph->ConnectDirect(PinOf(g.sink, 0), PinOf(g.source, 0), nullptr), VFW_E_INVALID_DIRECTION);
}

// The receiving pin's proposals are tried first, in order; then the connecting pin's own.
TEST(Connection, ProposalsInOrder) {
    KvRawVideoSourceConfig source = SmallSource(1);
    source.proposeVih2Too = true;  // the source accepts and proposes VIH first, then VIH2
    KvVideoFormat vih2 = source.format;
    vih2.vih2 = true;
    KvVideoFormat rgb = source.format;
    rgb.space = KvColorSpace::RGB24;

    struct Case {
        std::vector<CMediaType> sinkProposals;
        GUID expectFormat;
    } cases[] = {
        {{}, FORMAT_VideoInfo},                           // none from the sink: the source's first
        {{TypeOf(vih2)}, FORMAT_VideoInfo2},              // the sink's first
        {{TypeOf(rgb), TypeOf(vih2)}, FORMAT_VideoInfo2}, // its first is refused by the source: its second
    };
    for (const Case& c : cases) {
        KvSampleSinkConfig sink;
        sink.proposals = c.sinkProposals;
        TestGraph g;
        ASSERT_EQ(g.Build(source, sink, false), S_OK);
        EXPECT_EQ(g.sink->InputPin()->CurrentMediaType().formattype, c.expectFormat);
    }
}

TEST(Connection, SinkWithoutAllocatorUsesTheSourcesOwn) {
    KvSampleSinkConfig sink;
    sink.ownAllocator = false;
    TestGraph g;
    ASSERT_EQ(g.Build(SmallSource(3), sink, false), S_OK);
    ASSERT_NE(g.sink->InputPin()->Allocator(), nullptr);  // the source's, announced by NotifyAllocator
    ASSERT_EQ(g.control->Run(), S_OK);
    LONG code = 0;
    EXPECT_EQ(g.events->WaitForCompletion(5000, &code), S_OK);
    EXPECT_EQ(g.sink->SampleCount(), 3u);
    g.control->Stop();
}

TEST(Connection, DisconnectNeedsAStoppedFilter) {
    TestGraph g;
    ASSERT_EQ(g.Build(SmallSource(-1), {}, false), S_OK);
    ASSERT_EQ(g.control->Pause(), S_OK);
    EXPECT_EQ(PinOf(g.sink, 0)->Disconnect(), VFW_E_NOT_STOPPED);
    EXPECT_EQ(g.graph->ConnectDirect(PinOf(g.source, 0), PinOf(g.sink, 0), nullptr), VFW_E_NOT_STOPPED);
    g.control->Stop();
    EXPECT_EQ(g.graph->Disconnect(PinOf(g.sink, 0)), S_OK);
    EXPECT_EQ(g.graph->Disconnect(PinOf(g.sink, 0)), S_FALSE);
    EXPECT_EQ(g.graph->Disconnect(PinOf(g.source, 0)), S_OK);
    // Reconnecting works once both ends are free.
    EXPECT_EQ(g.Connect(), S_OK);
}

TEST(Connection, PinsAndFiltersAnswerQueries) {
    TestGraph g;
    ASSERT_EQ(g.Build(SmallSource(1), {}, true), S_OK);
    KvComPtr<IEnumPins> pins;
    ASSERT_EQ(g.pass->EnumPins(&pins), S_OK);
    IPin* got[3] = {};
    ULONG n = 0;
    EXPECT_EQ(pins->Next(3, got, &n), S_FALSE);
    ASSERT_EQ(n, 2u);
    KvComPtr<IPin> first, second;  // the enumerator's references
    first.Attach(got[0]);
    second.Attach(got[1]);
    PIN_INFO info;
    second->QueryPinInfo(&info);
    KvComPtr<IBaseFilter> owner;
    owner.Attach(info.pFilter);
    EXPECT_STREQ(info.achName, L"Out");
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    KvComPtr<IPin> in;
    EXPECT_EQ(g.sink->FindPin(L"In", &in), S_OK);
    EXPECT_NE(in, nullptr);
    EXPECT_EQ(g.sink->FindPin(L"Nope", &in), VFW_E_NOT_FOUND);
    KvComPtr<IBaseFilter> found;
    ASSERT_EQ(g.graph->FindFilterByName(L"pass", &found), S_OK);
    EXPECT_EQ(found, static_cast<IBaseFilter*>(g.pass));
    FILTER_INFO fi;
    g.sink->QueryFilterInfo(&fi);
    KvComPtr<IFilterGraph> graph;
    graph.Attach(fi.pGraph);
    EXPECT_STREQ(fi.achName, L"sink");
    // A second filter of the same name gets a unique one.
    KvComPtr<CPassThrough> extra(new CPassThrough);
    EXPECT_EQ(g.graph->AddFilter(extra, L"pass"), VFW_S_DUPLICATE_NAME);
    EXPECT_EQ(g.graph->RemoveFilter(extra), S_OK);
    EXPECT_EQ(g.graph->RemoveFilter(extra), VFW_E_NOT_FOUND);
}

}  // namespace
