// The status reporter against a monitor window over the real window messaging: the blocks it
// sends, the rows of each report, and what it does when the monitor is absent, goes or hangs.
#include <unistd.h>

#include "FilterTestSupport.h"
#include "MonitorWindow.h"
#include "ui/FilterStatus.h"

namespace {

using statustest::AnnounceBlock;
using statustest::Cell;
using statustest::Cells;
using statustest::ExpectedBlock;

// Gives each test a fresh monitor window and a graph with one source and one sink. The members are
// built in the order they are declared, so folder is in place before monitor opens, and they go in
// reverse order. A CFilterStatus is made inside each test body instead, because its lifetime is
// part of what is tested: its destructor is what sends the remove record.
class Reporter : public ::testing::Test {
protected:
    statustest::OwnWindowFolder folder;
    statustest::MonitorWindow monitor;
    // Two named filters whose pins the reports name.
    kvtest::EncoderGraph graph;

    // The source and sink are added but not connected to each other; the reports only need pins
    // that belong to a named filter. A failed ASSERT here makes the framework skip the test body,
    // so the pin helpers are not reached with a missing filter.
    void SetUp() override {
        KvVideoFormat format;
        format.space = KvColorSpace::I420;
        format.width = 64;
        format.height = 48;
        ASSERT_EQ(graph.AddSource(kvtest::NewSource(format)), S_OK);
        ASSERT_EQ(graph.AddSink(), S_OK);
    }
    // The tests use the returned pin as borrowed: none of them releases it, and it is good only
    // while graph lives.
    IPin* UpstreamPin() { return graph.source->GetPin(0); }
    IPin* DownstreamPin() { return graph.sink->GetPin(0); }
};

TEST_F(Reporter, AnnouncesItselfAndWithdrawsWithExactBlocks) {
    DWORD instance = 0;
    {
        CFilterStatus status;
        // Read inside the scope because the reporter is gone by the time its blocks are compared.
        instance = status.Instance();
        status.FindStatusWindow();
        ASSERT_EQ(monitor.Count(), 1u);
        EXPECT_NE(status.MonitorWindow(), nullptr);
    }
    // Taken after the scope has closed, so that the block sent by the destructor is there as the
    // second message.
    const std::vector<statustest::Message> messages = monitor.Messages();
    ASSERT_EQ(messages.size(), 2u);
    for (const statustest::Message& m : messages) {
        EXPECT_EQ(m.message, WM_COPYDATA);
        EXPECT_EQ(m.wParam, 0u);
        EXPECT_EQ(m.dwData, 0x4A);
        // The reporter runs in the test program itself, so the sender's process id has to be the
        // program's own.
        EXPECT_EQ(m.from.processId, getpid());
    }
    EXPECT_EQ(messages[0].bytes, AnnounceBlock(instance));
    ExpectedBlock removal(instance);
    removal.Word(4).Word(STATUS_REC_REMOVE);
    EXPECT_EQ(messages[1].bytes, removal.Bytes());
}

// Input, output and encoding rows as a graph connects, starts and reconnects.
TEST_F(Reporter, RowsFollowTheConnectionsAndReports) {
    CFilterStatus status;
    status.FindStatusWindow();
    const CMediaType yuy2 = kvtest::VideoType(KvColorSpace::YUY2, 720, 480, true);

    status.ReportInputConnection(UpstreamPin(), &yuy2, FALSE);
    // Block 0 is the announcement sent by FindStatusWindow, so the first report is block 1 and
    // every later report in this test adds one.
    EXPECT_EQ(Cells(monitor.Block(1)), (std::vector<Cell>{{0, 0, L"Connection:"},
                                                           {1, 0, L"  Up Filter"},
                                                           {1, 1, L"source"},
                                                           {2, 0, L"  Input Format"},
                                                           {2, 1, L"YUY2 720x480 16bit Interlace 0 bHW 0"}}));
    // Rows 0 to 2 are taken by the heading, the upstream filter and the format, which leaves row 3
    // as the next free one.
    EXPECT_EQ(status.ConnectionRows(), 3);
    EXPECT_EQ(status.NextRow(), 3);

    status.ReportOutputConnection(DownstreamPin());
    EXPECT_EQ(Cells(monitor.Block(2)), (std::vector<Cell>{{3, 0, L"  Down Filter"}, {3, 1, L"sink"}}));
    // The next row is the connection rows plus the number of output reports so far: 3 + 1 = 4.
    EXPECT_EQ(status.NextRow(), 4);

    // Five rows but nine cells: the heading has no value in column 1, while the four rows below it
    // have a label and a value each.
    const std::vector<Cell> encodingAt4 = {{4, 0, L"Encoding:"},  {5, 0, L"  Codec"},       {5, 1, L"Korvane Codec"},
                                           {6, 0, L"  Type"},     {6, 1, L"H264"},          {7, 0, L"  Mode"},
                                           {7, 1, L"CPU Encoding"}, {8, 0, L"  Preset"},    {8, 1, L"General mode"}};
    // The third argument is an HRESULT; a negative one such as -19 is a failure and gives the text
    // "CPU Encoding".
    status.ReportEncoding(ENCODE_H264, 0, -19, FALSE);
    EXPECT_EQ(Cells(monitor.Block(3)), encodingAt4);

    // A second output connection writes the same row; the encoding rows move one row down.
    status.ReportOutputConnection(DownstreamPin());
    EXPECT_EQ(Cells(monitor.Block(4)), (std::vector<Cell>{{3, 0, L"  Down Filter"}, {3, 1, L"sink"}}));
    EXPECT_EQ(status.OutputReports(), 2);
    status.ReportEncoding(ENCODE_H264, 0, -19, FALSE);
    const std::vector<Cell> moved = Cells(monitor.Block(5));
    ASSERT_EQ(moved.size(), encodingAt4.size());
    // With two output reports the block starts at 3 + 2 = 5 and its five rows end at 9, although
    // the output row itself was written at 3 both times.
    EXPECT_EQ(std::get<0>(moved.front()), 5);
    EXPECT_EQ(std::get<0>(moved.back()), 9);

    // No pin: a block without cells, still counted.
    status.ReportOutputConnection(nullptr);
    EXPECT_TRUE(Cells(monitor.Block(6)).empty());
    EXPECT_EQ(status.OutputReports(), 3);
    // Without a pin the next row falls back to the 3 connection rows; the raised count of 3 is not
    // added.
    EXPECT_EQ(status.NextRow(), 3);

    status.ReportInputConnection(nullptr, &yuy2, TRUE);
    EXPECT_EQ(Cells(monitor.Block(7)), (std::vector<Cell>{{0, 0, L"Connection:"},
                                                           {1, 0, L"  Input Format"},
                                                           {1, 1, L"YUY2 720x480 16bit Interlace 0 bHW 1"}}));
    // With no upstream pin its row is left out and the format moves up to row 1, so only two rows
    // are counted.
    EXPECT_EQ(status.ConnectionRows(), 2);

    // The rows start at 2, right after the shortened connection block, so a new input report also
    // resets the next row. The first argument is shown in lower-case hexadecimal without a prefix:
    // 0x1F becomes "1f".
    status.ReportOperations(0x1F, 2, 1);
    EXPECT_EQ(Cells(monitor.Block(8)), (std::vector<Cell>{{2, 0, L"  Operations: "},
                                                           {2, 1, L"1f"},
                                                           {3, 0, L"  ADI Mode: "},
                                                           {3, 1, L"Pass"},
                                                           {4, 0, L"  PassThrough:"},
                                                           {4, 1, L"1"}}));
    for (size_t i = 0; i < monitor.Count(); ++i) EXPECT_EQ(monitor.Block(i).instance, status.Instance());
}

TEST_F(Reporter, EncodingTextsByTypePresetAndGpuResult) {
    // In these cases every type whose low four bits are 5 shows as H264, and the bits above pick
    // the codec name: 0x85, 0xC5, 0x25 and 0x15 differ only there. The preset text depends on the
    // type as well: 0x1001 in the low bits gives "AVCHD mode" for type 5 with 0x21001, but
    // "General mode" for type 2. Leading blanks in some texts are part of what is expected.
    struct Case {
        DWORD type, preset;
        // Success alone does not give a GPU text. For type 5 the preset must also carry 0x20000:
        // 0x100A with result 0 stays "CPU Encoding", 0x21001 gives the OCL text, and 0x61001,
        // which adds 0x40000, gives the VCE text. With -19, 0x21001 is back to "CPU Encoding".
        HRESULT gpu;
        // Decides between the two NVIDIA names for type 0x85: 1 gives CUDA, 0 gives Kepler.
        BOOL simpleGraph;
        const wchar_t *codec, *format, *mode, *presetText;
    } cases[] = {
        {0x85, 0, 0, 1, L"NVIDIA CUDA Codec", L"H264", L"GPU Encoding", L"General mode"},
        {0x85, 0, 0, 0, L"NVIDIA Kepler Codec", L"H264", L"GPU Encoding", L"General mode"},
        {0xC5, 0, -19, 0, L"ATI Codec", L"H264", L"CPU Encoding", L"General mode"},
        {0x25, 0, 0, 0, L"Intel Codec", L"H264", L"GPU Encoding", L"General mode"},
        {0x15, 0, -19, 0, L"MS Codec", L"H264", L"CPU Encoding", L"General mode"},
        {5, 0x21001, 0, 0, L"Korvane Codec", L"H264", L"GPU Encoding OCL", L"AVCHD mode"},
        {5, 0x61001, 0, 0, L"Korvane Codec", L"H264", L"GPU Encoding VCE", L"General mode"},
        {5, 0x21001, -19, 0, L"Korvane Codec", L"H264", L"CPU Encoding", L"AVCHD mode"},
        {5, 0x100A, 0, 0, L"Korvane Codec", L"H264", L"CPU Encoding", L" BDMVC mode"},
        {5, 0x1007, 0, 0, L"Korvane Codec", L"H264", L"CPU Encoding", L"  VELLAN_B mode"},
        {8, 0, 0, 0, L"Korvane Codec", L"Null", L"GPU Encoding", L"General mode"},
        {4, 0, -19, 0, L"Korvane Codec", L"DCD", L"CPU Encoding", L"General mode"},
        {6, 7, -19, 0, L"Korvane Codec", L"MPEG4", L"CPU Encoding", L"  q27rk mode"},
        {6, 0x20001, -19, 0, L"Korvane Codec", L"MPEG4", L"CPU Encoding", L" vrn mode"},
        {2, 0x1001, -19, 0, L"Korvane Codec", L"MPEG2", L"CPU Encoding", L"General mode"},
        {0xFFFFFFFF, 0, 0, 0, L"MS Codec", L"Null", L"GPU Encoding", L"General mode"},
    };
    CFilterStatus status;
    status.FindStatusWindow();
    // Starts past the announcement; each case sends exactly one block, so the index moves on in
    // step with the table.
    size_t block = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "type 0x" << c.type << " preset 0x" << c.preset);
        status.ReportEncoding(c.type, c.preset, c.gpu, c.simpleGraph);
        const std::vector<Cell> cells = Cells(monitor.Block(block++));
        // Guards the fixed indices below. Cell 0 is the heading, then labels and values alternate,
        // so the values are at 2, 4, 6 and 8.
        ASSERT_EQ(cells.size(), 9u);
        EXPECT_EQ(std::get<2>(cells[2]), c.codec);
        EXPECT_EQ(std::get<2>(cells[4]), c.format);
        EXPECT_EQ(std::get<2>(cells[6]), c.mode);
        EXPECT_EQ(std::get<2>(cells[8]), c.presetText);
    }
}

// The text is built from the media type alone, so no monitor or fixture is needed.
TEST(FormatMediaTypeText, SubtypeSizeDepthInterlaceAndHardwareFlag) {
    VIDEOINFOHEADER vih = {};
    vih.bmiHeader.biWidth = 720;
    vih.bmiHeader.biHeight = 480;
    vih.bmiHeader.biBitCount = 16;
    // This header has an interlace field, and zero there gives "Interlace 0". The older
    // VIDEOINFOHEADER has no such field, and its cases expect "Interlace 1".
    VIDEOINFOHEADER2 vih2 = {};
    vih2.bmiHeader = vih.bmiHeader;
    VIDEOINFOHEADER2 interlaced = vih2;
    interlaced.dwInterlaceFlags = 0x21;
    VIDEOINFOHEADER rgb = vih;
    rgb.bmiHeader.biWidth = 320;
    rgb.bmiHeader.biHeight = 240;  // bottom-up, shown as stored
    rgb.bmiHeader.biBitCount = 24;
    const GUID argb32 = {0x773C9AC0, 0x3274, 0x11D0, {0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01}};
    // The two MPEG format types are given only the plain video header that their own structures
    // begin with, and that is enough for the full text. An unlisted subtype such as YVYU reads
    // "Unknown" but keeps its size and depth.
    struct Case {
        GUID subtype, formatType;
        const void* format;
        // Held apart from the pointer so that a case can claim one byte too few, or a full size
        // with a null pointer; both must give the name and a trailing blank only.
        ULONG size;
        BOOL hw;
        const wchar_t* text;
    } cases[] = {
        {MEDIASUBTYPE_YUY2, FORMAT_VideoInfo2, &vih2, sizeof vih2, 0, L"YUY2 720x480 16bit Interlace 0 bHW 0"},
        {MEDIASUBTYPE_YUY2, FORMAT_VideoInfo2, &interlaced, sizeof interlaced, 0, L"YUY2 720x480 16bit Interlace 1 bHW 0"},
        {MEDIASUBTYPE_YVYU, FORMAT_VideoInfo, &vih, sizeof vih, 0, L"Unknown 720x480 16bit Interlace 1 bHW 0"},
        {MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, &rgb, sizeof rgb, 1, L"RGB24 320x240 24bit Interlace 1 bHW 1"},
        {MEDIASUBTYPE_NV12, FORMAT_MPEG2Video, &interlaced, sizeof interlaced, 1, L"NV12 720x480 16bit Interlace 1 bHW 1"},
        {MEDIASUBTYPE_I420, FORMAT_MPEGVideo, &vih, sizeof vih, 0, L"I420 720x480 16bit Interlace 1 bHW 0"},
        {argb32, FORMAT_VideoInfo, &vih, sizeof vih, 0, L"ARGB32 720x480 16bit Interlace 1 bHW 0"},
        {MEDIASUBTYPE_RGB565, FORMAT_None, &vih, sizeof vih, 0, L"RGB565 "},
        // A format block too short for its header is no video format: the name alone.
        {MEDIASUBTYPE_UYVY, FORMAT_VideoInfo2, &vih2, sizeof vih2 - 1, 0, L"UYVY "},
        {MEDIASUBTYPE_RGB555, FORMAT_VideoInfo, nullptr, sizeof vih, 0, L"RGB555 "},
    };
    for (const Case& c : cases) {
        AM_MEDIA_TYPE mt = {};
        mt.majortype = MEDIATYPE_Video;
        mt.subtype = c.subtype;
        mt.formattype = c.formatType;
        mt.cbFormat = c.size;
        // The media type merely borrows a header on the stack, so it must not be passed to
        // FreeMediaType, which would try to free that memory.
        mt.pbFormat = static_cast<BYTE*>(const_cast<void*>(c.format));
        EXPECT_EQ(FormatMediaTypeText(&mt, c.hw), c.text);
    }
}

// A monitor that closes after the announcement gets nothing more, nor does one opened later.
TEST_F(Reporter, MonitorThatClosesIsLetGoForGood) {
    {
        CFilterStatus status;
        status.FindStatusWindow();
        ASSERT_EQ(monitor.Count(), 1u);
        monitor.Close();
        const CMediaType type = kvtest::VideoType(KvColorSpace::I420, 64, 48);
        status.ReportInputConnection(UpstreamPin(), &type, FALSE);  // no SIGPIPE, no block
        // The failed send is how the reporter learns that the window has gone. It drops the handle
        // and does not count the rows it could not deliver.
        EXPECT_EQ(status.MonitorWindow(), nullptr);
        EXPECT_EQ(status.ConnectionRows(), 0);
        monitor.Open();
        // FindStatusWindow is not called again, and the reports do not search by themselves, so
        // the reopened window stays unknown to this reporter.
        status.ReportInputConnection(UpstreamPin(), &type, FALSE);
        status.ReportOutputConnection(DownstreamPin());
        status.ReportEncoding(ENCODE_H264, 0, 0, FALSE);
        // Without a window the call returns before it counts, unlike a report with a null pin,
        // which is counted.
        EXPECT_EQ(status.OutputReports(), 0);
        EXPECT_FALSE(status.CheckWindow());
    }
    EXPECT_EQ(monitor.Count(), 1u);  // not even the remove record
}

TEST_F(Reporter, NoMonitorAtCreationMeansSilence) {
    monitor.Close();
    {
        CFilterStatus status;
        status.FindStatusWindow();
        // The search happens once, here; opening the window afterwards changes nothing, and the
        // destructor has nobody to send a remove record to.
        EXPECT_EQ(status.MonitorWindow(), nullptr);
        monitor.Open();
        const CMediaType type = kvtest::VideoType(KvColorSpace::I420, 64, 48);
        status.ReportInputConnection(UpstreamPin(), &type, FALSE);
        status.ReportOutputConnection(DownstreamPin());
        status.ReportEncoding(ENCODE_H264, 0, 0, FALSE);
    }
    EXPECT_EQ(monitor.Count(), 0u);
}

// A monitor that takes a block and never answers holds the reporter up once, for the time-out.
TEST_F(Reporter, MonitorThatNeverAnswersIsLetGoAfterTheTimeOut) {
    // A short time-out keeps the test quick, since the unanswered send below has to wait it out in
    // full.
    KvSetSendMessageTimeout(100);
    // Counted from zero: the announcement, block 0, is still answered, and the input report, block
    // 1, is the first that is not.
    monitor.HangFrom(1);
    {
        CFilterStatus status;
        status.FindStatusWindow();
        const CMediaType type = kvtest::VideoType(KvColorSpace::I420, 64, 48);
        status.ReportInputConnection(UpstreamPin(), &type, FALSE);  // taken, never answered
        status.ReportOutputConnection(DownstreamPin());             // finds the window gone
        EXPECT_EQ(status.MonitorWindow(), nullptr);
        status.ReportEncoding(ENCODE_H264, 0, 0, FALSE);
    }
    // The announcement and the unanswered input report. The output and encoding reports and the
    // remove record are never sent.
    EXPECT_EQ(monitor.Count(), 2u);
}

// Two reporters of one process share its connection; each block says whose it is.
TEST_F(Reporter, TwoReportersInOneProcessKeepTheirBlocksApart) {
    // Held by pointer so that it can be destroyed while the second reporter is still at work.
    auto first = std::make_unique<CFilterStatus>();
    CFilterStatus second;
    // The order of these two calls fixes whose announcement is block 0 and whose is block 1.
    first->FindStatusWindow();
    second.FindStatusWindow();
    EXPECT_NE(first->Instance(), second.Instance());
    const DWORD gone = first->Instance();
    // Sends the first reporter's remove record now, as block 2, ahead of the second one's report.
    first.reset();
    second.ReportOutputConnection(DownstreamPin());
    const std::vector<statustest::Message> messages = monitor.Messages();
    // Two announcements, one removal and one output report; the second reporter is still alive, so
    // its own removal is not among them.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(monitor.Block(0).instance, gone);
    EXPECT_EQ(monitor.Block(1).instance, second.Instance());
    const StatusBlock removal = monitor.Block(2);
    EXPECT_EQ(removal.instance, gone);
    ASSERT_EQ(removal.records.size(), 1u);
    EXPECT_EQ(removal.records[0].kind, STATUS_REC_REMOVE);
    EXPECT_EQ(monitor.Block(3).instance, second.Instance());
    // The connection is the same for all four messages, so only the instance value in a block
    // tells the two reporters apart.
    for (const statustest::Message& m : messages) EXPECT_EQ(m.from.connection, messages[0].from.connection);
}

}  // namespace
