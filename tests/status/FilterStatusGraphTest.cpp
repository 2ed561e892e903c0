// The filter's reports as a graph of the test filters connects and runs: the rows a monitor
// shows, a monitor that comes late, goes while frames flow or never answers, and two filters
// of one process side by side.
#include "MonitorWindow.h"
#include "PerfMonitor.h"
#include "RoadSupport.h"
#include "ui/FilterStatus.h"

namespace {

using statustest::AnnounceBlock;
using statustest::Cell;
using statustest::Cells;

// A filter with scripted engines in a graph of a 64x48 I420 source and a sink, connected.
struct EncoderRun {
    kvtest::EncoderGraph graph;
    CEncodeFilter* filter = nullptr;
    DWORD instance = 0;

    explicit EncoderRun(int frames) {
        filter = roadtest::NewFakeFilter();
        instance = filter->m_pStatus->Instance();
        roadtest::BuildGraph(graph, filter, roadtest::Format(KvColorSpace::I420, 64, 48), frames);
    }
    bool RunToEnd() { return roadtest::RunToEnd(graph); }
    size_t Delivered() { return graph.sink->SampleCount(); }
};

class FilterReports : public ::testing::Test {
protected:
    statustest::OwnWindowFolder folder;
    statustest::MonitorWindow monitor;
    roadtest::FakeEngines engines;
};

TEST_F(FilterReports, ARunShowsItsConnectionsAndItsEngine) {
    DWORD instance = 0;
    {
        EncoderRun run(5);
        instance = run.instance;
        ASSERT_TRUE(run.RunToEnd());
        EXPECT_EQ(run.Delivered(), 5u);
    }
    ASSERT_EQ(monitor.Count(), 5u);  // announce, input, output, encoding, remove
    EXPECT_EQ(monitor.Messages()[0].bytes, AnnounceBlock(instance));
    EXPECT_EQ(Cells(monitor.Block(1)), (std::vector<Cell>{{0, 0, L"Connection:"},
                                                           {1, 0, L"  Up Filter"},
                                                           {1, 1, L"source"},
                                                           {2, 0, L"  Input Format"},
                                                           {2, 1, L"I420 64x48 12bit Interlace 1 bHW 0"}}));
    EXPECT_EQ(Cells(monitor.Block(2)), (std::vector<Cell>{{3, 0, L"  Down Filter"}, {3, 1, L"sink"}}));
    EXPECT_EQ(Cells(monitor.Block(3)),
              (std::vector<Cell>{{4, 0, L"Encoding:"}, {5, 0, L"  Codec"}, {5, 1, L"Korvane Codec"}, {6, 0, L"  Type"},
                                 {6, 1, L"H264"}, {7, 0, L"  Mode"}, {7, 1, L"CPU Encoding"}, {8, 0, L"  Preset"},
                                 {8, 1, L"General mode"}}));
    const StatusBlock removal = monitor.Block(4);
    ASSERT_EQ(removal.records.size(), 1u);
    EXPECT_EQ(removal.records[0].kind, STATUS_REC_REMOVE);
    for (size_t i = 0; i < monitor.Count(); ++i) EXPECT_EQ(monitor.Block(i).instance, instance);
}

// A monitor started after one filter hears nothing from it; one that closes while a filter's
// frames flow stops nothing, and a monitor started again hears nothing more from that filter.
TEST_F(FilterReports, MonitorStartedLateStoppedWhileRunningAndStartedAgain) {
    monitor.Close();
    EncoderRun early(5);
    monitor.Open();
    monitor.CloseOn(3);  // the window closes as it takes the encoding report
    auto later = std::make_unique<EncoderRun>(30);
    ASSERT_TRUE(early.RunToEnd());
    EXPECT_EQ(early.Delivered(), 5u);
    ASSERT_TRUE(later->RunToEnd());
    EXPECT_EQ(later->Delivered(), 30u);
    monitor.Open();
    const DWORD laterInstance = later->instance;
    later.reset();
    ASSERT_EQ(monitor.Count(), 4u);  // only the later filter's, up to the encoding report
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(monitor.Block(i).instance, laterInstance);
    EXPECT_EQ(std::get<2>(Cells(monitor.Block(3)).at(0)), L"Encoding:");
    EncoderRun fresh(1);  // a filter made now finds the monitor that was started again
    ASSERT_EQ(monitor.Count(), 7u);
    EXPECT_EQ(monitor.Block(4).instance, fresh.instance);
}

// A monitor that takes the encoding report and never answers: the frame road waits out the
// time-out once, then every frame is encoded and delivered.
TEST_F(FilterReports, MonitorThatNeverAnswersDoesNotStopTheFrames) {
    KvSetSendMessageTimeout(100);
    monitor.HangFrom(3);
    {
        EncoderRun run(40);
        ASSERT_TRUE(run.RunToEnd());
        EXPECT_EQ(run.graph.source->FramesDelivered(), 40);
        EXPECT_EQ(run.Delivered(), 40u);
        EXPECT_EQ(engines.log.frames, 40);
    }
    EXPECT_EQ(monitor.Count(), 4u);  // no remove record for a window that has gone
}

// Two filters of one process: one connection, two instance values; the monitor drops the
// rows of the filter that goes and keeps the other's.
TEST_F(FilterReports, TwoFiltersInOneProcess) {
    auto first = std::make_unique<EncoderRun>(3);
    EncoderRun second(3);
    ASSERT_NE(first->instance, second.instance);
    ASSERT_TRUE(first->RunToEnd());
    ASSERT_TRUE(second.RunToEnd());
    first.reset();

    CPerfMonitor tables;
    for (const statustest::Message& m : monitor.Messages())
        tables.Receive(m.from, m.message, m.dwData, m.bytes.data(), static_cast<DWORD>(m.bytes.size()));
    EXPECT_EQ(tables.Rejected(), 0u);
    ASSERT_EQ(tables.Tables().size(), 1u);
    const auto& [key, table] = *tables.Tables().begin();
    EXPECT_EQ(key.second, second.instance);
    EXPECT_EQ(table.title, L"Korvane Video Encoder");
    EXPECT_EQ(table.cells.size(), 16u);  // rows 0 to 8, no value beside "Connection:" or "Encoding:"
    for (const statustest::Message& m : monitor.Messages()) EXPECT_EQ(m.from.connection, key.first);
}

}  // namespace
