// The private graph's source and renderer on their own: the source in a graph with the test
// sink standing where the vendor filter would, frames pushed from the test thread.
#include <thread>

#include <com/com_ptr.h>

#include "GraphSupport.h"
#include "engines/PushSourceVideo.h"
#include "engines/RenderSourceVideo.h"
#include "imaging/FramePreprocessor.h"

namespace {

using namespace graphtest;

// Drives the push source and the renderer without a vendor engine. PushRig puts the source and a
// recording sink into a graph, sets the record and the input layout, connects and runs it; the
// test thread then pushes a TestSample, often built from Frame's known pattern, and Delivered
// reads back what the sink got. A frame goes through only after PUSH_STATE_START and before
// PUSH_STATE_STOP, even while the graph itself runs. The renderer needs no graph: its test calls
// Receive directly and looks at what the callback collected.
constexpr int kW = 32, kH = 16;
// The two chroma values differ so that swapped planes or swapped bytes show up in a comparison.
constexpr BYTE kU = 90, kV = 200;
constexpr DWORD kWaitMs = 20000;

// A pushed frame: memory of its own, times, and a count of every call made on it.
class TestSample final : public IMediaSample {
public:
    // The length is read from m_bytes, not from the parameter that was moved away; that works
    // because m_bytes is declared, and so initialised, first.
    explicit TestSample(std::vector<BYTE> bytes, REFERENCE_TIME start = 0, REFERENCE_TIME stop = 0)
        : m_bytes(std::move(bytes)), m_start(start), m_stop(stop), m_length(static_cast<LONG>(m_bytes.size())) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        ++calls;
        if (riid == IID_IUnknown || riid == IID_IMediaSample) {
            *ppv = static_cast<IMediaSample*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // A sample lives on the test's stack, so its reference counts are constants and a Release
    // can't delete it. Neither call adds to calls.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetPointer(BYTE** p) override { return ++calls, *p = m_bytes.data(), S_OK; }
    LONG GetSize() override { return ++calls, static_cast<LONG>(m_bytes.size()); }
    HRESULT GetTime(REFERENCE_TIME* s, REFERENCE_TIME* e) override { return ++calls, *s = m_start, *e = m_stop, S_OK; }
    HRESULT SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return ++calls, E_NOTIMPL; }
    HRESULT IsSyncPoint() override { return ++calls, S_OK; }
    HRESULT SetSyncPoint(BOOL) override { return ++calls, E_NOTIMPL; }
    HRESULT IsPreroll() override { return ++calls, S_FALSE; }
    HRESULT SetPreroll(BOOL) override { return ++calls, E_NOTIMPL; }
    LONG GetActualDataLength() override { return ++calls, m_length; }
    HRESULT SetActualDataLength(LONG n) override { return ++calls, m_length = n, S_OK; }
    HRESULT GetMediaType(AM_MEDIA_TYPE** t) override { return ++calls, *t = nullptr, S_FALSE; }
    HRESULT SetMediaType(AM_MEDIA_TYPE*) override { return ++calls, E_NOTIMPL; }
    HRESULT IsDiscontinuity() override { return ++calls, S_FALSE; }
    HRESULT SetDiscontinuity(BOOL) override { return ++calls, E_NOTIMPL; }
    HRESULT GetMediaTime(LONGLONG*, LONGLONG*) override { return ++calls, VFW_E_MEDIA_TIME_NOT_SET; }
    HRESULT SetMediaTime(LONGLONG*, LONGLONG*) override { return ++calls, E_NOTIMPL; }

    std::vector<BYTE>& Bytes() { return m_bytes; }
    // Stays 0 only if none of the counting methods was called, which is how a test shows that a
    // frame was not even looked at.
    int calls = 0;

private:
    std::vector<BYTE> m_bytes;
    REFERENCE_TIME m_start, m_stop;
    LONG m_length;
};

// Source size is w x h and target size tw x th; when they differ the source needs a preprocessor
// to scale. The 16:9 aspect is fixed and does not follow the size, so a test can tell a copied
// aspect from a computed one.
ENCODER_PARAM Record(int w, int h, int tw, int th, UINT type = ENCODE_ATIH264, double rate = 25.0) {
    ENCODER_PARAM r = {};
    r.id = PARAM_ID_ENCODER;
    r.size = ENCODER_PARAM_SIZE_H264;
    r.video_format_type = type;
    r.width = w;
    r.height = h;
    r.target_width = tw;
    r.target_height = th;
    r.target_frame_rate = rate;
    r.target_aspect_x = 16;
    r.target_aspect_y = 9;
    return r;
}

// Luma rises by row; chroma is flat at kU, kV.
BYTE LumaOfRow(int row) { return static_cast<BYTE>(16 + 4 * row); }

// Rows are packed without padding, so w is also the luma stride. For 32 x 16 the luma takes 512
// bytes, a 4:2:0 frame 768 and a YUY2 frame 1024. Row 15 has luma 16 + 4 * 15 = 76; from row 60 on
// the byte would wrap.
std::vector<BYTE> Frame(KvColorSpace space, int w, int h) {
    const size_t luma = size_t(w) * h;
    std::vector<BYTE> f;
    switch (space) {
        case KvColorSpace::I420:
        case KvColorSpace::YV12:
        case KvColorSpace::NV12: {
            f.resize(luma * 3 / 2);
            for (int y = 0; y < h; ++y) std::fill_n(f.begin() + y * w, w, LumaOfRow(y));
            BYTE* c = f.data() + luma;
            if (space == KvColorSpace::NV12) {
                for (size_t i = 0; i < luma / 2; i += 2) c[i] = kU, c[i + 1] = kV;
            } else {
                // I420 stores the U plane first and YV12 the V plane; each is a quarter of the
                // luma, 128 bytes at 32 x 16.
                const bool uFirst = space == KvColorSpace::I420;
                std::fill_n(c, luma / 4, uFirst ? kU : kV);
                std::fill_n(c + luma / 4, luma / 4, uFirst ? kV : kU);
            }
            break;
        }
        case KvColorSpace::YUY2:
            f.resize(luma * 2);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; x += 2) {
                    // Two pixels share four bytes, so w has to be even. Pixel 2 of row 1 at width
                    // 32 starts at (32 + 2) * 2 = 68.
                    BYTE* p = f.data() + (size_t(y) * w + x) * 2;
                    p[0] = LumaOfRow(y), p[1] = kU, p[2] = LumaOfRow(y), p[3] = kV;
                }
            break;
        default: ADD_FAILURE() << "no such test frame";
    }
    return f;
}

// Source -> test sink, connected and running; frames pushed from the test thread.
struct PushRig {
    KvComPtr<IGraphBuilder> graph;
    KvComPtr<IMediaControl> control;  // released before the graph
    // Plain pointers: the graph holds the references once the filters are added, so both are valid
    // only while graph lives.
    CPushSourceVideo* source = nullptr;
    CSampleSink* sink = nullptr;

    // The record and the input go in before the connection, since the pin's output type is worked
    // out from the record. With connect false the graph still runs, but the source has no peer and
    // no pin thread. The preprocessor is passed by pointer and has to outlive the rig.
    explicit PushRig(const ENCODER_PARAM& record, PUSH_INPUT_PARAM input, CFramePreprocessor* preprocessor = nullptr,
                     bool connect = true) {
        EXPECT_EQ(KvCreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(&graph)), S_OK);
        KvQueryInterface(graph, &control);
        HRESULT hr = S_OK;
        source = new CPushSourceVideo(nullptr, &hr);
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(graph->AddFilter(source, L"source"), S_OK);
        source->SetParam(PUSH_PARAM_RECORD, const_cast<ENCODER_PARAM*>(&record));
        source->SetParam(PUSH_PARAM_INPUT, &input);
        if (preprocessor) source->SetParam(PUSH_PARAM_PREPROCESSOR, preprocessor);
        sink = new CSampleSink(nullptr, &hr, KvSampleSinkConfig{});
        EXPECT_EQ(graph->AddFilter(sink, L"vendor"), S_OK);
        if (connect) {
            EXPECT_EQ(graph->ConnectDirect(source->GetPin(0), sink->GetPin(0), nullptr), S_OK);
        }
        EXPECT_EQ(control->Run(), S_OK);
    }
    // Ends streaming while the filters still exist; the members are released only after this body.
    ~PushRig() { control->Stop(); }
    void State(INT state) { source->SetParam(PUSH_PARAM_STATE, &state); }
    HRESULT Push(TestSample& sample) { return source->PushSample(&sample, 0); }
    // Waits for index + 1 samples, so Delivered(0) waits for the first. After a timeout the
    // failure is recorded and an empty record returned instead of reading past the list; callers
    // check actualLength before they index the bytes.
    KvRecordedSample Delivered(size_t index) {
        EXPECT_TRUE(sink->WaitForSamples(index + 1, kWaitMs));
        const auto samples = sink->Samples();
        return index < samples.size() ? samples[index] : KvRecordedSample{};
    }
};

// No graph is needed: the pin is asked directly after each record. Frame times are in units of 100
// ns, so 29.97 frames a second give 10000000 / 29.97 = 333667 and 25 give 400000.
TEST(PushSource, OutputTypeFollowsTheRecord) {
    HRESULT hr = S_OK;
    kvtest::Held<CPushSourceVideo> source(new CPushSourceVideo(nullptr, &hr));
    ASSERT_EQ(hr, S_OK);
    CPushPinVideo* pin = source->Pin();
    struct Case {
        UINT type;
        double rate;
        GUID subtype;
        REFERENCE_TIME frameTime;
    } cases[] = {
        {ENCODE_INTELH264, 29.97, MEDIASUBTYPE_NV12, 333667},
        {ENCODE_ATIH264, 25.0, MEDIASUBTYPE_YV12, 400000},
        {ENCODE_NVIDIAH264, 0.0, MEDIASUBTYPE_YV12, 0},  // no frame rate: no frame time, and no division by zero
    };
    for (const Case& c : cases) {
        ENCODER_PARAM r = Record(720, 480, 720, 480, c.type, c.rate);
        source->SetParam(PUSH_PARAM_RECORD, &r);
        CMediaType mt;
        ASSERT_EQ(pin->GetMediaType(0, &mt), S_OK);
        EXPECT_EQ(*mt.Subtype(), c.subtype);
        ASSERT_EQ(*mt.FormatType(), FORMAT_VideoInfo2);
        ASSERT_EQ(mt.FormatLength(), sizeof(VIDEOINFOHEADER2));
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.Format());
        EXPECT_EQ(vih->AvgTimePerFrame, c.frameTime);
        EXPECT_EQ(vih->bmiHeader.biWidth, 720);
        EXPECT_EQ(vih->bmiHeader.biHeight, 480);
        EXPECT_EQ(vih->bmiHeader.biBitCount, 12);
        EXPECT_EQ(vih->bmiHeader.biCompression, 0u);
        EXPECT_EQ(vih->dwPictAspectRatioX, 16u);
        EXPECT_EQ(vih->dwPictAspectRatioY, 9u);
        EXPECT_EQ(vih->rcSource.right, 720);
        EXPECT_EQ(pin->CheckMediaType(&mt), S_OK);
        // One flipped bit in a field that has no bearing on the layout is enough for a refusal:
        // the format block must match the pin's own type.
        reinterpret_cast<VIDEOINFOHEADER2*>(mt.Format())->dwBitRate ^= 1;
        EXPECT_EQ(pin->CheckMediaType(&mt), E_FAIL);
    }
    CMediaType other;
    EXPECT_EQ(pin->GetMediaType(1, &other), VFW_S_NO_MORE_ITEMS);

    // A record that is not an encoder record changes nothing.
    ENCODER_PARAM wrong = Record(64, 64, 64, 64, ENCODE_INTELH264);
    // Its type would give NV12 and its width 64, so the YV12 and 720 left by the last case prove
    // that it was ignored, although SetParam answers S_OK.
    wrong.id = PARAM_ID_VPP;
    EXPECT_EQ(source->SetParam(PUSH_PARAM_RECORD, &wrong), S_OK);
    EXPECT_EQ(*pin->OutputType().Subtype(), MEDIASUBTYPE_YV12);
    EXPECT_EQ(pin->m_iSrcWidth, 720);
}

// Fewer than six buffers are raised to six: 3 becomes 6, while 8 stays 8. The height is rounded up
// to a multiple of 16, so 1080 rows need 1920 * 1088 * 3 / 2 = 3133440 bytes and 480 rows stay as
// they are.
TEST(PushSource, BuffersHoldAFrameOfSixteenRoundedRows) {
    HRESULT hr = S_OK;
    kvtest::Held<CPushSourceVideo> source(new CPushSourceVideo(nullptr, &hr));
    struct Case {
        int w, h;
        LONG askBuffers;
        LONG buffers;
        LONG bytes;
    } cases[] = {{720, 480, 3, 6, 720 * 480 * 3 / 2}, {1920, 1080, 8, 8, 1920 * 1088 * 3 / 2}};
    for (const Case& c : cases) {
        ENCODER_PARAM r = Record(c.w, c.h, c.w, c.h);
        source->SetParam(PUSH_PARAM_RECORD, &r);
        kvtest::Held<CMemAllocator> allocator(new CMemAllocator(NAME("test"), nullptr, &hr));
        ALLOCATOR_PROPERTIES ask = {c.askBuffers, 0, 1, 0};
        ASSERT_EQ(source->Pin()->DecideBufferSize(allocator.get(), &ask), S_OK);
        ALLOCATOR_PROPERTIES got = {};
        allocator->GetProperties(&got);
        EXPECT_EQ(got.cBuffers, c.buffers);
        EXPECT_EQ(got.cbBuffer, c.bytes);
    }
}

// Each input layout comes out as one YV12 frame (V before U) of the frame's own length, with
// the pushed frame's times; the Intel type gets NV12.
TEST(PushSource, ConvertsEachInputToThePlanarLayoutOfTheType) {
    struct Case {
        const char* name;
        KvColorSpace space;
        INT colorSpace;
        // In bytes, not pixels: a YUY2 row of 32 pixels is 64 bytes.
        INT stride;
        UINT type;
    } cases[] = {
        {"I420", KvColorSpace::I420, 1, kW, ENCODE_ATIH264},  {"YV12", KvColorSpace::YV12, 2, kW, ENCODE_ATIH264},
        {"NV12", KvColorSpace::NV12, 0, kW, ENCODE_ATIH264},  {"YUY2", KvColorSpace::YUY2, 3, 2 * kW, ENCODE_ATIH264},
        {"I420 to NV12", KvColorSpace::I420, 1, kW, ENCODE_INTELH264},
    };
    constexpr size_t luma = size_t(kW) * kH;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PushRig rig(Record(kW, kH, kW, kH, c.type), {c.colorSpace, 1, c.stride});
        rig.State(PUSH_STATE_START);
        TestSample frame(Frame(c.space, kW, kH), 1000, 2000);
        ASSERT_EQ(rig.Push(frame), S_OK);
        // The pushed frame has been read once the push returns.
        std::fill(frame.Bytes().begin(), frame.Bytes().end(), BYTE(0));
        const KvRecordedSample out = rig.Delivered(0);
        ASSERT_EQ(out.actualLength, static_cast<LONG>(luma * 3 / 2));
        EXPECT_EQ(out.start, 1000);
        EXPECT_EQ(out.stop, 2000);
        for (int y = 0; y < kH; ++y) EXPECT_EQ(out.bytes[size_t(y) * kW], LumaOfRow(y)) << y;
        const BYTE* chroma = out.bytes.data() + luma;
        if (c.type == ENCODE_INTELH264) {
            EXPECT_EQ(chroma[0], kU);
            EXPECT_EQ(chroma[1], kV);
        } else {
            // V starts at byte 512 and U a quarter of the luma later, at 512 + 128 = 640.
            EXPECT_EQ(chroma[0], kV);
            EXPECT_EQ(chroma[luma / 4], kU);
        }
        EXPECT_EQ(rig.source->Pin()->FillCount(), 1u);
    }
}

// The -1 in the input says that the rows run from the bottom up; the stride stays positive, at
// three bytes a pixel.
TEST(PushSource, BottomUpRgbIsTurnedTheRightWayUp) {
    PushRig rig(Record(kW, kH, kW, kH), {7, -1, kW * 3});
    rig.State(PUSH_STATE_START);
    // The rows in memory grow brighter: the last is the top of the picture.
    std::vector<BYTE> rgb(size_t(kW) * kH * 3);
    // Brightness runs from 8 in the first row to 8 + 15 * 15 = 233 in the last, within a byte.
    for (int y = 0; y < kH; ++y) std::fill_n(rgb.begin() + size_t(y) * kW * 3, kW * 3, BYTE(8 + 15 * y));
    TestSample frame(rgb);
    ASSERT_EQ(rig.Push(frame), S_OK);
    const KvRecordedSample out = rig.Delivered(0);
    ASSERT_EQ(out.actualLength, kW * kH * 3 / 2);
    EXPECT_GT(out.bytes[0], out.bytes[size_t(kH - 1) * kW]);
}

TEST(PushSource, FramesThatCannotBeMadeAreDroppedAndReported) {
    {
        SCOPED_TRACE("a frame shorter than its layout");
        PushRig rig(Record(kW, kH, kW, kH), {1, 1, kW});
        rig.State(PUSH_STATE_START);
        std::vector<BYTE> bytes = Frame(KvColorSpace::I420, kW, kH);
        bytes.pop_back();
        TestSample shorter(bytes);
        EXPECT_EQ(rig.Push(shorter), VFW_E_BUFFER_UNDERFLOW);
        TestSample whole(Frame(KvColorSpace::I420, kW, kH));  // the next whole frame goes through
        EXPECT_EQ(rig.Push(whole), S_OK);
        EXPECT_EQ(rig.Delivered(0).actualLength, kW * kH * 3 / 2);
        EXPECT_EQ(rig.sink->SampleCount(), 1u);
    }
    {
        SCOPED_TRACE("scaling without a scaler");
        PushRig rig(Record(kW, kH, kW / 2, kH / 2), {1, 1, kW});
        rig.State(PUSH_STATE_START);
        TestSample frame(Frame(KvColorSpace::I420, kW, kH));
        EXPECT_EQ(rig.Push(frame), E_FAIL);
        EXPECT_EQ(rig.sink->SampleCount(), 0u);
    }
    {
        SCOPED_TRACE("scaled");
        // Declared before the rig and so destroyed after it; the source uses it by pointer while
        // the rig runs.
        CFramePreprocessor scaler;
        const RECT dst = {0, 0, kW / 2, kH / 2}, src = {0, 0, kW, kH};
        ASSERT_EQ(scaler.Init(&dst, &src, 2), IMG_OK);
        PushRig rig(Record(kW, kH, kW / 2, kH / 2), {1, 1, kW}, &scaler);
        rig.State(PUSH_STATE_START);
        TestSample frame(Frame(KvColorSpace::I420, kW, kH));
        EXPECT_EQ(rig.Push(frame), S_OK);
        const KvRecordedSample out = rig.Delivered(0);
        ASSERT_EQ(out.actualLength, (kW / 2) * (kH / 2) * 3 / 2);
        EXPECT_EQ(out.bytes[(kW / 2) * (kH / 2)], kV);
    }
}

// The graph runs all along; it is the source's own state that turns the frames away. The push
// still answers S_OK, so a caller can't tell a skipped frame by the result.
TEST(PushSource, FramesOutsideARunAreNotTouched) {
    PushRig rig(Record(kW, kH, kW, kH), {1, 1, kW});
    TestSample early(Frame(KvColorSpace::I420, kW, kH));
    EXPECT_EQ(rig.Push(early), S_OK);
    EXPECT_EQ(early.calls, 0);
    rig.State(PUSH_STATE_START);
    rig.State(PUSH_STATE_STOP);
    TestSample late(Frame(KvColorSpace::I420, kW, kH));
    EXPECT_EQ(rig.Push(late), S_OK);
    EXPECT_EQ(late.calls, 0);
    EXPECT_EQ(rig.sink->SampleCount(), 0u);
}

// Stopping while the pin thread waits for a frame ends its stream and returns; the graph's own
// stop, which the pin thread only notices between buffers, wakes it as well; a run after both
// takes frames again.
TEST(PushSource, StopsWakeAPinThreadThatWaitsForAFrame) {
    PushRig rig(Record(kW, kH, kW, kH), {1, 1, kW});
    rig.State(PUSH_STATE_START);
    rig.State(PUSH_STATE_STOP);
    // Read without waiting: the stop returns only once the pin thread has acknowledged it.
    EXPECT_EQ(rig.source->Pin()->RunState(), PUSH_RUN_ENDED);
    EXPECT_GE(rig.sink->EndOfStreamCount(), 1);

    EXPECT_EQ(rig.control->Stop(), S_OK);
    rig.State(PUSH_STATE_START);
    EXPECT_EQ(rig.control->Run(), S_OK);
    // No frame is pushed in this run, so a stop that failed to wake the thread would hang here.
    EXPECT_EQ(rig.control->Stop(), S_OK);  // the pin thread waits in a running source
    rig.State(PUSH_STATE_START);
    EXPECT_EQ(rig.control->Run(), S_OK);
    rig.sink->Clear();  // of the ends of stream so far
    TestSample frame(Frame(KvColorSpace::I420, kW, kH));
    EXPECT_EQ(rig.Push(frame), S_OK);
    EXPECT_EQ(rig.Delivered(0).actualLength, kW * kH * 3 / 2);
}

TEST(PushSource, APushWithoutAPinThreadFailsAtOnce) {
    PushRig rig(Record(kW, kH, kW, kH), {1, 1, kW}, nullptr, /*connect=*/false);
    rig.State(PUSH_STATE_START);
    TestSample frame(Frame(KvColorSpace::I420, kW, kH));
    // Without a thread to take the frame a wait would never end, so the push gives up with an
    // error instead.
    EXPECT_EQ(rig.Push(frame), VFW_E_NOT_COMMITTED);
    rig.State(PUSH_STATE_STOP);  // returns: nobody is left to acknowledge
    EXPECT_EQ(rig.source->Pin()->RunState(), PUSH_RUN_ENDED);
}

// ---- the renderer ---------------------------------------------------------------------------------

struct Received {
    // The context is kept with the sample to show that it was passed through unchanged. The sample
    // pointers serve for comparison and hold no reference.
    std::vector<std::pair<void*, IMediaSample*>> calls;
};
INT RecordSample(void* context, IMediaSample* sample) {
    static_cast<Received*>(context)->calls.push_back({context, sample});
    return 0;
}

TEST(RenderSource, HandsEverySampleToItsCallbackAsItComes) {
    HRESULT hr = S_OK;
    kvtest::Held<CRenderSourceVideo> renderer(new CRenderSourceVideo(nullptr, &hr));
    ASSERT_EQ(hr, S_OK);
    TestSample a({1}), b({2});
    EXPECT_EQ(renderer->Receive(&a), S_OK);  // no callback yet: dropped, counted
    EXPECT_EQ(renderer->SampleCount(), 1);

    Received received;
    RENDER_CALLBACK callback = {0, 0, &received, &RecordSample};
    // Other ids are accepted with S_OK and ignored: the next Receive reaches no callback.
    for (int id : {10, 12}) EXPECT_EQ(renderer->SetParam(id, &callback), S_OK);
    EXPECT_EQ(renderer->Receive(&a), S_OK);
    EXPECT_TRUE(received.calls.empty());

    EXPECT_EQ(renderer->SetParam(RENDER_PARAM_CALLBACK, &callback), S_OK);
    EXPECT_EQ(renderer->Receive(&a), S_OK);
    EXPECT_EQ(renderer->Receive(&b), S_OK);
    ASSERT_EQ(received.calls.size(), 2u);
    EXPECT_EQ(received.calls[0].first, &received);
    EXPECT_EQ(received.calls[0].second, &a);
    EXPECT_EQ(received.calls[1].second, &b);
    // One before a callback was set, one after the ignored ids and two that were handed on.
    EXPECT_EQ(renderer->SampleCount(), 4);

    for (const GUID& major : {MEDIATYPE_Audio, GUID_NULL, MEDIATYPE_Video}) {
        CMediaType odd(&major);
        EXPECT_EQ(renderer->CheckMediaType(&odd), S_OK);
    }
}

}  // namespace
