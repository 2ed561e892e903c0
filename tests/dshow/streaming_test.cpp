/*
 * Pushes generated or file-based video frames through a small filter graph, from a source through
 * an optional middle filter to a sink that records what reaches it. A typical streaming test
 * configures source and sink first, because Build connects them from those settings, then runs the
 * graph, waits for completion on the event interface and stops it before reading the samples.
 * Other tests pause, stop, refuse a type or fail a receive midway and check which completion code
 * comes out, if one does. The last test needs no graph and checks frame sizes and pattern layout
 * directly.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <future>
#include <thread>

#include <com/com_ptr.h>
#include <dshow/posthru.h>
#include <win32/format.h>

#include "graph_fixture.h"

namespace {

// Runs f on another thread; false when it has not finished in time (a deadlock).
template <typename F>
bool FinishesWithin(int ms, F f) {
    // The explicit async policy matters: a deferred task would not start under wait_for, which
    // would then return deferred instead of ready.
    auto done = std::async(std::launch::async, f);
    // The result of f is dropped, so true means that the call returned, not that it succeeded.
    return done.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

TEST(Streaming, ThousandFramesThroughPassThroughInOrder) {
    // The count is taken before the graph exists, and the inner block destroys the graph before
    // the count is compared again.
    LONG objectsBefore = CBaseObject::ObjectsActive();
    {
        KvRawVideoSourceConfig source = SmallSource(1000);
        source.startTime = 1000;
        // With this off, the listed frames 0 and 500 are the only sync points the sink may see.
        source.allSyncPoints = false;
        source.syncPoints = {0, 500};
        source.discontinuities = {0, 700};
        TestGraph g;
        ASSERT_EQ(g.Build(source, {}, true), S_OK);
        ASSERT_EQ(g.control->Run(), S_OK);
        LONG code = 0;
        ASSERT_EQ(g.events->WaitForCompletion(20000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        ASSERT_EQ(g.control->Stop(), S_OK);

        std::vector<KvRecordedSample> samples = g.sink->Samples();
        ASSERT_EQ(samples.size(), 1000u);
        // 32 x 16 gives 512 luma bytes plus two chroma planes of 128 bytes each, 768 in all.
        const size_t frameBytes = 32 * 16 * 3 / 2;
        std::vector<BYTE> expected(frameBytes);
        for (int i = 0; i < 1000; ++i) {
            const KvRecordedSample& s = samples[(size_t)i];
            ASSERT_EQ(s.timeResult, S_OK) << i;
            // Times are in 100 ns units, so a frame lasts 40 ms; frame 999 starts at 1000 + 999 *
            // 400000 = 399601000.
            EXPECT_EQ(s.start, 1000 + (REFERENCE_TIME)i * 400000) << i;
            EXPECT_EQ(s.stop, s.start + 400000) << i;
            // The media time counts frames and ignores startTime, which makes it a direct check on
            // order and loss.
            EXPECT_EQ(s.mediaStart, i);
            EXPECT_EQ(s.syncPoint, i == 0 || i == 500) << i;
            EXPECT_EQ(s.discontinuity, i == 0 || i == 700) << i;
            ASSERT_EQ(s.actualLength, (LONG)frameBytes);
            // The reference is rendered for index i, which ties the content of each sample to its
            // place in the stream.
            KvRenderPattern(source.format, i, expected.data());
            EXPECT_EQ(s.bytes, expected) << "frame " << i;
        }
        EXPECT_EQ(g.sink->EndOfStreamCount(), 1);
        // The completion is also in the event queue.
        LONG ev = 0;
        LONG_PTR p1 = 0, p2 = 0;
        ASSERT_EQ(g.events->GetEvent(&ev, &p1, &p2, 0), S_OK);
        EXPECT_EQ(ev, EC_COMPLETE);
        // A zero timeout polls the queue, so E_ABORT here means that it is empty: one completion
        // was posted and nothing else is left.
        EXPECT_EQ(g.events->GetEvent(&ev, &p1, &p2, 0), E_ABORT);
    }
    // Every filter, pin, allocator and sample went away with the graph.
    EXPECT_EQ(CBaseObject::ObjectsActive(), objectsBefore);
}

TEST(Streaming, StateChangesReachDownstreamFirst) {
    // The log is declared before the graph so that it is destroyed after it; the graph was given
    // its address.
    StateLog log;
    TestGraph g;
    ASSERT_EQ(g.Build(SmallSource(5), {}, true, true, &log), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    LONG code = 0;
    g.events->WaitForCompletion(5000, &code);
    ASSERT_EQ(g.control->Stop(), S_OK);
    // Run on a stopped graph goes through pause, hence nine entries for two calls. The sink comes
    // first so that it can already receive when the source starts to push, and so that on stop it
    // lets go of samples the source may be waiting for. The comparison is exact: an extra pause on
    // the way to stop would fail it.
    std::vector<std::string> expect = {"pause sink", "pause pass", "pause source", "run sink", "run pass",
                                       "run source", "stop sink",  "stop pass",    "stop source"};
    EXPECT_EQ(log.calls, expect);
}

// A source that never ends, stopped while it pushes and while it waits for a buffer that a
// paused renderer holds: Stop must free it.
TEST(Streaming, StopDuringStreamingDoesNotDeadlock) {
    for (bool runFirst : {true, false}) {
        TestGraph g;
        ASSERT_EQ(g.Build(SmallSource(-1), {}, true), S_OK);
        if (runFirst) {
            ASSERT_EQ(g.control->Run(), S_OK);
            // Fifty recorded samples prove that the source is in full flow when Stop is called.
            ASSERT_TRUE(g.sink->WaitForSamples(50, 5000));
        } else {
            // Paused: the sink holds the first sample and the source blocks in GetDeliveryBuffer.
            ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
            OAFilterState fs;
            EXPECT_EQ(g.control->GetState(5000, &fs), S_OK);
            EXPECT_EQ(fs, State_Paused);
            // The pause gives the source time to use up the free buffers, so that Stop meets a
            // blocked thread.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            // A sample held in pause is not yet recorded, so the count stays at zero although one
            // has arrived.
            EXPECT_EQ(g.sink->SampleCount(), 0u);
        }
        EXPECT_TRUE(FinishesWithin(5000, [&] { return g.control->Stop(); })) << runFirst;
        size_t count = g.sink->SampleCount();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(g.sink->SampleCount(), count);  // nothing arrives after Stop
        // The graph runs again from the start.
        g.sink->Clear();
        ASSERT_EQ(g.control->Run(), S_OK);
        ASSERT_TRUE(g.sink->WaitForSamples(3, 5000));
        // The sink was cleared, so this sample belongs to the second run; media time 0 shows that
        // the source counts from the first frame again.
        EXPECT_EQ(g.sink->Samples()[0].mediaStart, 0);
        EXPECT_TRUE(FinishesWithin(5000, [&] { return g.control->Stop(); }));
    }
}

TEST(Streaming, PauseThenRunDeliversEverything) {
    TestGraph g;
    ASSERT_EQ(g.Build(SmallSource(10), {}, false), S_OK);
    ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
    LONG code = 0;
    EXPECT_EQ(g.events->WaitForCompletion(50, &code), E_ABORT);  // paused: nothing completes
    ASSERT_EQ(g.control->Run(), S_OK);
    EXPECT_EQ(g.events->WaitForCompletion(5000, &code), S_OK);
    // The sample held during the pause counts too: ten frames in, ten recorded.
    EXPECT_EQ(g.sink->SampleCount(), 10u);
    g.control->Stop();
    // Stopped and never run again: nothing to wait for.
    g.control->Stop();
}

TEST(Streaming, CarriedTypeChangeAndFlags) {
    KvRawVideoSourceConfig source = SmallSource(6);
    KvVideoFormat bigger = source.format;
    bigger.width = 64;
    bigger.height = 32;
    // Frame 3 carries the new type and the frames after it keep it. Their samples need 64 * 32 * 3
    // / 2 = 3072 bytes, four times the 768 of the connected type.
    source.typeChanges[3] = bigger;
    // Without a stop time GetTime still succeeds, but with VFW_S_NO_STOP_TIME, which the loop
    // below expects for each sample.
    source.setStopTime = false;
    source.prerolls = {1};
    source.typeSpecificFlags = AM_VIDEO_FLAG_FIELD1FIRST;
    TestGraph g;
    ASSERT_EQ(g.Build(source, {}, true), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(g.events->WaitForCompletion(5000, &code), S_OK);
    g.control->Stop();
    std::vector<KvRecordedSample> s = g.sink->Samples();
    ASSERT_EQ(s.size(), 6u);
    for (size_t i = 0; i < s.size(); ++i) {
        // Only the sample that brings the change has a type attached; samples 4 and 5 use it
        // without repeating it.
        EXPECT_EQ(s[i].typeChanged, i == 3) << i;
        EXPECT_EQ(s[i].timeResult, VFW_S_NO_STOP_TIME);
        EXPECT_EQ(s[i].preroll, i == 1);
        EXPECT_EQ(s[i].typeSpecificFlags, AM_VIDEO_FLAG_FIELD1FIRST);
        EXPECT_EQ(s[i].actualLength, i < 3 ? 32 * 16 * 3 / 2 : 64 * 32 * 3 / 2);
    }
    KvVideoFormat seen;
    ASSERT_TRUE(KvParseVideoType(&s[3].type, &seen));
    EXPECT_EQ(seen.width, 64);
    // The sink follows the carried type.
    EXPECT_TRUE(KvParseVideoType(&g.sink->InputPin()->CurrentMediaType(), &seen));
    EXPECT_EQ(seen.height, 32);
}

TEST(Streaming, RefusedCarriedTypeAbortsTheStream) {
    KvRawVideoSourceConfig source = SmallSource(6);
    KvVideoFormat bigger = source.format;
    bigger.width = 64;
    source.typeChanges[2] = bigger;
    KvSampleSinkConfig sink;
    // The connection at width 32 passes, while the carried width of 64 gets S_FALSE, which counts
    // as a refusal. A type without a bitmap header is refused as well.
    sink.accept = [](const CMediaType* mt) {
        const BITMAPINFOHEADER* bmi = KvVideoBitmapHeader(mt);
        return bmi && bmi->biWidth == 32 ? S_OK : S_FALSE;
    };
    TestGraph g;
    ASSERT_EQ(g.Build(source, sink, false), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    LONG code = 0;
    // The wait itself succeeds even for an aborted stream; the outcome is in the code.
    ASSERT_EQ(g.events->WaitForCompletion(5000, &code), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    g.control->Stop();
    // Frames 0 and 1 were recorded before frame 2 brought the refused type.
    EXPECT_EQ(g.sink->SampleCount(), 2u);
}

TEST(Streaming, FailedReceiveStopsTheSource) {
    KvSampleSinkConfig sink;
    // Samples 0 to 3 are accepted and the receive of sample 4 fails.
    sink.failReceiveFrom = 4;
    TestGraph g;
    ASSERT_EQ(g.Build(SmallSource(20), sink, true), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(g.sink->WaitForSamples(4, 5000));
    LONG code = 0;
    // The source stops pushing without an end of stream: no completion.
    EXPECT_EQ(g.events->WaitForCompletion(100, &code), E_ABORT);
    // The source counts the frame whose delivery failed, so it has 5 where the sink has 4. The
    // timed wait above also gives that fifth delivery time to happen.
    EXPECT_EQ(g.source->FramesDelivered(), 5);
    EXPECT_TRUE(FinishesWithin(5000, [&] { return g.control->Stop(); }));
    EXPECT_EQ(g.sink->SampleCount(), 4u);
}

TEST(Streaming, CompletionWaitsForEveryRenderer) {
    // Two independent chains in one graph: completion only once both have ended.
    TestGraph a;
    ASSERT_EQ(a.Build(SmallSource(3), {}, false), S_OK);
    HRESULT hr = S_OK;
    // The second chain is far longer than the first, 200 frames against 3, so a completion sent at
    // the first end of stream would be caught by the counts below.
    KvComPtr<CRawVideoSource> source2(new CRawVideoSource(nullptr, &hr, SmallSource(200)));
    KvComPtr<CSampleSink> sink2(new CSampleSink(nullptr, &hr, KvSampleSinkConfig{}));
    a.graph->AddFilter(source2, L"source2");
    a.graph->AddFilter(sink2, L"sink2");
    ASSERT_EQ(a.graph->Connect(source2->GetPin(0), sink2->GetPin(0)), S_OK);
    ASSERT_EQ(a.control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(a.events->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(a.sink->EndOfStreamCount(), 1);
    EXPECT_EQ(sink2->EndOfStreamCount(), 1);
    EXPECT_EQ(sink2->SampleCount(), 200u);
    a.control->Stop();
}

TEST(Streaming, ClockSchedulesWhenTheSinkAsks) {
    KvRawVideoSourceConfig source = SmallSource(5);
    source.format.avgTimePerFrame = 200000;  // 20 ms
    KvSampleSinkConfig sink;
    sink.useClock = true;
    TestGraph g;
    ASSERT_EQ(g.Build(source, sink, false), S_OK);
    // Timing starts before Run, so start-up can only lengthen the measured time. There is no upper
    // bound, as a busy machine may be slower.
    auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(g.control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(g.events->WaitForCompletion(5000, &code), S_OK);
    auto elapsed = std::chrono::steady_clock::now() - begin;
    g.control->Stop();
    // Frame 4 starts at 80 ms of stream time.
    EXPECT_GE(elapsed, std::chrono::milliseconds(75));
    EXPECT_EQ(g.sink->SampleCount(), 5u);
}

TEST(Streaming, PatternInEveryColourSpace) {
    // The cast below relies on the colour spaces being numbered from 0 without gaps.
    for (int cs = 0; cs < kKvColorSpaceCount; ++cs)
        for (bool vih2 : {false, true}) {
            KvRawVideoSourceConfig source = SmallSource(2);
            source.format.space = static_cast<KvColorSpace>(cs);
            // A width of 18 exercises row padding, as an RGB24 row has 54 bytes and is padded to
            // 56, and it gives an odd chroma width of 9.
            source.format.width = 18;
            source.format.height = 6;
            source.format.vih2 = vih2;
            source.format.bottomUp = cs % 2 == 0;
            TestGraph g;
            ASSERT_EQ(g.Build(source, {}, false), S_OK) << cs;
            KvVideoFormat seen;
            ASSERT_TRUE(KvParseVideoType(&g.sink->InputPin()->CurrentMediaType(), &seen));
            EXPECT_EQ(seen.space, source.format.space);
            EXPECT_EQ(seen.vih2, vih2);
            // Row order survives the media type only for RGB; a YUV format that asks for bottom-up
            // is read back as top-down.
            EXPECT_EQ(seen.bottomUp, KvIsRgb(seen.space) && source.format.bottomUp);
            ASSERT_EQ(g.control->Run(), S_OK);
            LONG code = 0;
            ASSERT_EQ(g.events->WaitForCompletion(5000, &code), S_OK);
            g.control->Stop();
            auto s = g.sink->Samples();
            ASSERT_EQ(s.size(), 2u);
            EXPECT_EQ((size_t)s[1].actualLength, KvFrameBytes(source.format));
        }
}

// Frames read from a Y4M file and from a raw file reach a sink that writes them to a file,
// byte for byte. The Y4M input is missing at the first start: the failed start must leave
// the source able to start again once the file is there.
TEST(Streaming, FileInputsToFileOutput) {
    // The process id keeps two builds' test runs, sharing the temporary folder, apart.
    const std::string dir = ::testing::TempDir() + std::to_string(getpid()) + "_";
    const int w = 8, h = 4, frames = 3;
    const size_t frameBytes = (size_t)w * h * 3 / 2;
    std::vector<BYTE> all;
    // Frame 0 holds 0 to 47, frame 1 holds 50 to 97 and frame 2 holds 100 to 147. No value occurs
    // in two frames, so a swapped or repeated frame shows.
    for (int i = 0; i < frames; ++i)
        for (size_t b = 0; b < frameBytes; ++b) all.push_back((BYTE)(i * 50 + b));
    auto readAll = [](const std::string& path) {
        std::vector<BYTE> bytes;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            // The variable must be an int: EOF lies outside the byte range, and a narrower type
            // could confuse it with a data byte.
            int c;
            while ((c = std::fgetc(f)) != EOF) bytes.push_back((BYTE)c);
            std::fclose(f);
        }
        return bytes;
    };
    for (bool y4m : {true, false}) {
        const std::string input = dir + (y4m ? "dshow_in.y4m" : "dshow_in.yuv");
        const std::string output = dir + "dshow_out.bin";
        std::remove(input.c_str());
        // ASSERT_TRUE returns from the enclosing function, which must be void; here it leaves only
        // the lambda, not the test.
        auto writeInput = [&] {
            FILE* f = std::fopen(input.c_str(), "wb");
            ASSERT_TRUE(f);
            if (y4m) std::fprintf(f, "YUV4MPEG2 W%d H%d F30000:1001 Ip A1:1 C420jpeg\n", w, h);
            for (int i = 0; i < frames; ++i) {
                if (y4m) std::fputs("FRAME\n", f);
                std::fwrite(all.data() + (size_t)i * frameBytes, 1, frameBytes, f);
            }
            std::fclose(f);
        };
        // The frame count sets no limit, so the stream ends where the file does, after three
        // frames.
        KvRawVideoSourceConfig source = SmallSource(-1);
        source.format.width = w;
        source.format.height = h;
        (y4m ? source.y4mFile : source.rawFile) = KvWiden(input);
        if (y4m) writeInput();  // the header is read when the source is made
        KvSampleSinkConfig sink;
        sink.outputFile = KvWiden(output);
        TestGraph g;
        ASSERT_EQ(g.Build(source, sink, false), S_OK) << y4m;
        if (y4m) {
            // One frame at 30000/1001 per second lasts 10000000 * 1001 / 30000 = 333666.67 units,
            // cut to 333666.
            EXPECT_EQ(g.source->Config().format.avgTimePerFrame, 333666);
            std::remove(input.c_str());
        }
        EXPECT_TRUE(FAILED(g.control->Run())) << y4m;
        // Stop brings the graph back to a known state after the failed Run, before the second
        // attempt.
        g.control->Stop();
        writeInput();
        ASSERT_EQ(g.control->Run(), S_OK) << y4m;
        LONG code = 0;
        ASSERT_EQ(g.events->WaitForCompletion(5000, &code), S_OK) << y4m;
        ASSERT_EQ(g.control->Stop(), S_OK);
        EXPECT_EQ(g.sink->SampleCount(), (size_t)frames);
        EXPECT_EQ(readAll(output), all) << y4m;
        std::remove(input.c_str());
        std::remove(output.c_str());
    }
}

// A seeking pass-through on the middle filter asks the source's pin through the filter's
// input pin: duration, position and rate; no positioning, and nothing without a connection.
TEST(Streaming, SeekingPassThroughReachesTheSource) {
    TestGraph g;
    ASSERT_EQ(g.Build(SmallSource(10), {}, true), S_OK);
    KvComPtr<IUnknown> inner;
    // The object is aggregated with the filter as its outer unknown, so its interface is asked for
    // through inner, which also keeps it alive. Both pointers are declared after the graph and so
    // are released before it.
    ASSERT_EQ(CreatePosPassThru(static_cast<IBaseFilter*>(g.pass), FALSE, g.pass->m_pIn, &inner), S_OK);
    KvComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(KvQueryInterface(inner, &seeking), S_OK);
    LONGLONG duration = 0, current = -1, stop = 0;
    EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 10 * 400000);
    DWORD caps = 0;
    EXPECT_EQ(seeking->GetCapabilities(&caps), S_OK);
    EXPECT_EQ(caps & AM_SEEKING_CanSeekAbsolute, 0u);
    EXPECT_EQ(seeking->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_FRAME), E_INVALIDARG);
    EXPECT_EQ(seeking->SetRate(2.0), E_INVALIDARG);
    LONGLONG to = 0;
    EXPECT_EQ(seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), E_NOTIMPL);

    ASSERT_EQ(g.control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(g.events->WaitForCompletion(5000, &code), S_OK);
    // After the run the position equals the end of the last frame, 10 * 400000 = 4000000.
    EXPECT_EQ(seeking->GetPositions(&current, &stop), S_OK);
    EXPECT_EQ(current, 10 * 400000);
    EXPECT_EQ(stop, duration);
    ASSERT_EQ(g.control->Stop(), S_OK);

    // The graph is stopped first because connected pins cannot be separated while they stream. The
    // seeking object stays valid, but finds no peer to ask.
    ASSERT_EQ(g.graph->Disconnect(g.pass->m_pIn), S_OK);
    EXPECT_EQ(seeking->GetDuration(&duration), E_NOTIMPL);
}

TEST(Formats, RowsSizesAndPatternPixels) {
    // YUY2 stores pixels in pairs, so 721 becomes 722 pixels of 2 bytes, 1444. RGB24 pads 15 bytes
    // to a multiple of four, 16. The NV12 luma row is not padded.
    EXPECT_EQ(KvRowBytes(KvColorSpace::YUY2, 721), 1444u);
    EXPECT_EQ(KvRowBytes(KvColorSpace::RGB24, 5), 16u);
    EXPECT_EQ(KvRowBytes(KvColorSpace::NV12, 5), 5u);
    KvVideoFormat f;
    f.width = -1;
    EXPECT_EQ(KvFrameBytes(f), 0u);
    f.width = 16385;  // beyond the largest frame the filters take
    EXPECT_EQ(KvFrameBytes(f), 0u);
    // The limit itself is allowed: 16384 * 16384 * 4 is 1073741824 bytes.
    f.width = 16384;
    f.height = 16384;
    f.space = KvColorSpace::RGB32;
    EXPECT_EQ(KvFrameBytes(f), 1073741824u);
    // Bottom-up RGB keeps the top picture row last in memory; the pattern's top-left pixel
    // is the same colour either way.
    KvVideoFormat up;
    up.space = KvColorSpace::RGB32;
    up.width = 4;
    up.height = 2;
    KvVideoFormat down = up;
    down.bottomUp = false;
    std::vector<BYTE> a(KvFrameBytes(up)), b(KvFrameBytes(down));
    KvRenderPattern(up, 0, a.data());
    KvRenderPattern(down, 0, b.data());
    // A row is 4 * 4 = 16 bytes, so the second row of the bottom-up frame must equal the first row
    // of the top-down one.
    EXPECT_TRUE(std::equal(a.begin() + 16, a.end(), b.begin()));
    // I420 and YV12 differ by the order of their chroma planes.
    KvVideoFormat i420;
    i420.width = 4;
    i420.height = 2;
    KvVideoFormat yv12 = i420;
    yv12.space = KvColorSpace::YV12;
    std::vector<BYTE> p(12), q(12);
    KvRenderPattern(i420, 3, p.data());
    KvRenderPattern(yv12, 3, q.data());
    // After 8 luma bytes I420 has U at 8 and V at 10, and YV12 has them the other way round, so U
    // is compared across the two offsets.
    EXPECT_TRUE(std::equal(p.begin() + 8, p.begin() + 10, q.begin() + 10));
    BYTE y, u, v;
    KvPatternPixel(0, 0, 3, &y, &u, &v);
    EXPECT_EQ(p[0], y);
    EXPECT_EQ(p[8], u);
}

}  // namespace
