// 100,000 frames through the filter with the real H.264 and MPEG-2 libraries, in runs of a
// thousand: each run stops and restarts the graph, sends the sub-picture at a new size and
// changes the bit rate while frames flow; every tenth run changes the codec type, and some are
// stopped while they stream. Resident memory is printed as the frames go; after the warm-up it
// may not grow by more than kGrowthBoundKb.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <dshow/testfilters/subpicture_source.h>

#include "FilterTestSupport.h"

namespace {

constexpr int kTotalFrames = 100000;
constexpr int kFramesPerRun = 1000;
constexpr int kRunsPerType = 10;
constexpr int kPrintEvery = 10000;
// The first runs fill the heap's arenas, the libraries' pools and the filter's queues.
constexpr int kWarmUpFrames = 20000;
constexpr long kGrowthBoundKb = 8 * 1024;
constexpr INT kTypes[] = {ENCODE_H264, ENCODE_MPEG2};
constexpr int kSubPictureSizes[][2] = {{64, 32}, {96, 64}, {16, 16}, {48, 40}, {2, 2}};

// What the process holds: free heap pages are given back first, so that pages the allocator's
// per-thread arenas keep from the runs' threads do not pass for memory in use.
long ResidentKb() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void Reconnect(kvtest::EncoderGraph& g) {
    ASSERT_EQ(g.graph->Disconnect(g.encoder->GetPin(2)), S_OK);
    ASSERT_EQ(g.graph->Disconnect(g.sink->GetPin(0)), S_OK);
    ASSERT_EQ(g.ConnectSink(), S_OK);
}

}  // namespace

TEST(Soak, FilterKeepsItsMemoryFlat) {
    kvtest::KeepCodecLibrariesLoaded();
    kvtest::MachineWithDisplay machine(0x1234);  // no GPU vendor's: the processor's libraries
    kvtest::EncoderGraph g;
    CEncodeFilter* filter = kvtest::NewFilter();
    ASSERT_EQ(g.AddEncoder(filter), S_OK);
    KvRawVideoSourceConfig source;
    source.format = kvtest::Format(KvColorSpace::I420, 96, 64);
    source.frameCount = kFramesPerRun;
    ASSERT_EQ(g.AddSource(kvtest::NewSource(source)), S_OK);
    ASSERT_EQ(g.ConnectSource(), S_OK);

    KvSubPictureSourceConfig subConfig;
    subConfig.stream.format = kvtest::Format(KvColorSpace::RGB32, 64, 32);
    subConfig.stream.frameCount = 20;
    subConfig.maxWidth = 96;
    subConfig.maxHeight = 64;
    HRESULT hr = S_OK;
    auto* sub = new CSubPictureSource(nullptr, &hr, subConfig);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(g.graph->AddFilter(sub, L"sub-picture"), S_OK);
    ASSERT_EQ(g.graph->ConnectDirect(sub->GetPin(0), filter->GetPin(1), nullptr), S_OK);

    ASSERT_EQ(kvtest::ChooseCodecType(filter, kTypes[0], 400), S_OK);
    KvSampleSinkConfig sinkConfig;
    sinkConfig.recordSamples = false;
    sinkConfig.recordBytes = false;
    ASSERT_EQ(g.AddSink(sinkConfig), S_OK);
    ASSERT_EQ(g.ConnectSink(), S_OK);

    IMediaEventEx* events = nullptr;
    ASSERT_EQ(g.graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events)), S_OK);
    long warmKb = 0, peakKb = 0;
    int frames = 0, nextPrint = 0, stopsWhileStreaming = 0;
    std::printf("soak: %d frames of %dx%d, %d a run\n", kTotalFrames, source.format.width, source.format.height,
                kFramesPerRun);
    for (int run = 0; frames < kTotalFrames; ++run) {
        if (run > 0 && run % kRunsPerType == 0) {
            const INT type = kTypes[(run / kRunsPerType) % std::size(kTypes)];
            ASSERT_EQ(kvtest::ChooseCodecType(filter, type, 400), S_OK) << "run " << run;
            Reconnect(g);
        }
        const auto& size = kSubPictureSizes[run % std::size(kSubPictureSizes)];
        ASSERT_EQ(sub->RequestSize(size[0], size[1]), S_OK);
        g.sink->Clear();
        ASSERT_TRUE(SUCCEEDED(g.Run())) << "run " << run;
        // The rate changes once the run's first unit is out, so that it meets a running session.
        LONG code = 0;
        bool completed = false;
        while (g.sink->SampleCount() == 0 && !completed) completed = events->WaitForCompletion(1, &code) == S_OK;
        BITRATE_CHANGE_PARAM rate = {PARAM_ID_BITRATE_CHANGE, sizeof(rate), {}, 200 + 100 * (run % 5)};
        if (!completed) {
            EXPECT_EQ(filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&rate)), S_OK) << "run " << run;
        }
        if (run % 7 == 3) {
            ++stopsWhileStreaming;  // stopped as it streams, wherever the frames are
        } else {
            if (!completed) {
                ASSERT_EQ(events->WaitForCompletion(600000, &code), S_OK) << "run " << run;
            }
            ASSERT_EQ(code, EC_COMPLETE) << "run " << run;
            EXPECT_GT(g.sink->SampleCount(), 0u) << "run " << run;
        }
        ASSERT_EQ(g.Stop(), S_OK) << "run " << run;
        LONG event = 0;
        LONG_PTR param1 = 0, param2 = 0;
        while (events->GetEvent(&event, &param1, &param2, 0) == S_OK) events->FreeEventParams(event, param1, param2);
        frames += g.source->FramesDelivered();
        if (frames >= nextPrint) {
            const long kb = ResidentKb();
            std::printf("soak: %6d frames, run %3d, resident %ld kB\n", frames, run, kb);
            std::fflush(stdout);
            nextPrint += kPrintEvery;
        }
        if (frames >= kWarmUpFrames) {
            const long kb = ResidentKb();
            if (warmKb == 0) warmKb = kb;
            peakKb = std::max(peakKb, kb);
        }
    }
    events->Release();
    std::printf("soak: resident after the warm-up %ld kB, peak since %ld kB, growth %ld kB (bound %ld kB); %d runs "
                "stopped while streaming\n",
                warmKb, peakKb, peakKb - warmKb, kGrowthBoundKb, stopsWhileStreaming);
    EXPECT_LE(peakKb - warmKb, kGrowthBoundKb);
}
