// Faults injected into an encoding run as a host drives it (the engine probe, the codec type, the
// record, a graph of the test source, the filter and a sink, run to its end): codec libraries
// missing, incomplete or failing, a sink and an allocator that refuse, a performance monitor that
// hangs and a vendor filter that stops delivering. Each case must give a line in the log that
// names the fault and an error the host sees (the graph's abort with the failure, or a refused
// call), and must end: no hang, no crash, nothing left loaded (and, in the sanitizer build, no
// leak).
#include <functional>
#include <memory>
#include <ostream>

#include "FailingAllocatorSink.h"
#include "FaultyLibraries.h"
#include "GraphSupport.h"
#include "LogCapture.h"
#include "MonitorWindow.h"
#include "engines/PushSourceVideo.h"

namespace {

constexpr int kFrames = 30;
// A guard against a hang, not a timing: a healthy case ends within a second.
constexpr DWORD kHangGuardMs = 60000;
// The wait for a vendor filter's end of stream, shortened from its default for the test.
constexpr DWORD kVendorStopMs = 300;

// Everything the module and the libraries log, for the life of the program: the codec libraries
// stay loaded from case to case and keep the log server they found.
LogCapture& Log() {
    static LogCapture* log = new LogCapture(5);
    return *log;
}

// What the host saw.
struct HostRun {
    HRESULT chosen = E_FAIL;  // the codec type and record set through IEncodeFilter
    LONG completion = 0;      // EC_COMPLETE or EC_ERRORABORT; 0: the run did not end (a hang)
    HRESULT reason = S_OK;    // the abort's failure
    size_t units = 0;
    int framesIn = 0;
};

HostRun RunAsHost(INT type, CSampleSink* sink) {
    HostRun run;
    kvtest::EncoderGraph g;
    CEncodeFilter* filter = kvtest::NewFilter();
    EXPECT_EQ(g.AddEncoder(filter), S_OK);
    EXPECT_EQ(g.AddSource(kvtest::NewSource(kvtest::Format(KvColorSpace::I420, 176, 144), kFrames)), S_OK);
    EXPECT_EQ(g.ConnectSource(), S_OK);
    run.chosen = kvtest::ChooseCodecType(filter, type, 500);  // a stream of small frames
    if (sink) {
        g.sink = sink;
        EXPECT_EQ(g.graph->AddFilter(sink, L"sink"), S_OK);
    } else {
        EXPECT_EQ(g.AddSink(), S_OK);
    }
    EXPECT_EQ(g.ConnectSink(), S_OK);
    run.completion = kvtest::RunToCompletion(g, &run.reason, kHangGuardMs);
    EXPECT_EQ(g.Stop(), S_OK);
    run.units = g.sink->SampleCount();
    run.framesIn = g.source->FramesDelivered();
    return run;
}

// A fault for the length of a case.
using Fault = std::shared_ptr<void>;

template <class T, class... Args>
Fault Make(Args&&... args) {
    return std::make_shared<T>(std::forward<Args>(args)...);
}

struct CodecFault {
    explicit CodecFault(bool h264, const faults::LibraryFaults& f) { h264 ? faults::InstallH264(f) : faults::InstallMpeg2(f); }
    ~CodecFault() { faults::Uninstall(); }
};
Fault H264With(faults::LibraryFaults f) { return Make<CodecFault>(true, f); }
Fault Mpeg2With(faults::LibraryFaults f) { return Make<CodecFault>(false, f); }
faults::LibraryFaults MissingExport(const char* name) { return {name, false, 0}; }
faults::LibraryFaults CreateFails() { return {"", true, 0}; }
faults::LibraryFaults EncodeFailsEvery(int n) { return {"", false, n}; }

// A monitor whose window takes the filter's first block and never answers it.
struct HungMonitor {
    HungMonitor() {
        KvSetSendMessageTimeout(100);
        monitor.HangFrom(0);
    }
    ~HungMonitor() { KvSetSendMessageTimeout(2000); }
    statustest::MonitorWindow monitor;
};

// The ATI vendor filter delivering `units` units and then nothing, its end of stream included.
struct StalledVendorFilter {
    explicit StalledVendorFilter(int units) {
        watchers.ati->SetFault(VENDOR_SLOT_DELIVERY, units, S_OK, VENDOR_FAULT_STALL);
        KvSetPushStopTimeout(kVendorStopMs);
    }
    ~StalledVendorFilter() { KvSetPushStopTimeout(30000); }
    graphtest::VendorWatchers watchers;  // clears the fault when it goes
    graphtest::VendorMachine machine{graphtest::kAmdVendor};
};

struct Case {
    const char* name;
    std::function<Fault()> inject;
    INT type;
    std::function<CSampleSink*()> sink;  // null: one that takes everything
    HRESULT chosen;                      // what choosing the type and record answered
    LONG completion;
    HRESULT reason;                      // the abort's failure
    std::vector<const wchar_t*> logged;  // each within a line logged at level 1 or 2

    friend void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
};

CSampleSink* RefusingSink() {
    KvSampleSinkConfig config;
    config.failReceiveFrom = 5;
    config.failResult = HRESULT_FROM_WIN32(112);  // the disk is full
    HRESULT hr = S_OK;
    return new CSampleSink(nullptr, &hr, config);
}

CSampleSink* FailingAllocatorSink() {
    HRESULT hr = S_OK;
    return new faults::CFailingAllocatorSink(&hr, 8, E_OUTOFMEMORY);
}

const Case kCases[] = {
    {"a codec library missing", [] { return Make<faults::FolderWithout>(L"KVMpeg2EncPro.dll"); }, ENCODE_MPEG2, {},
     E_FAIL, EC_ERRORABORT, E_FAIL,
     {L"codec library KVMpeg2EncPro.dll cannot be loaded", L"the encoding run for codec type 2 cannot start"}},
    {"an MPEG-2 export missing", [] { return Mpeg2With(MissingExport("OmduEncodeVideoFrame_api")); }, ENCODE_MPEG2, {},
     E_FAIL, EC_ERRORABORT, E_FAIL,
     {L"codec library KVMpeg2EncPro.dll has no export OmduEncodeVideoFrame_api",
      L"the encoding run for codec type 2 cannot start"}},
    {"an H.264 export missing", [] { return H264With(MissingExport("KV264_Encode")); }, ENCODE_H264, {}, E_FAIL,
     EC_ERRORABORT, E_FAIL,
     {L"codec library KVH264EncPro.dll has no export KV264_Encode", L"the encoding run for codec type 5 cannot start"}},
    {"MPEG-2 Create failing", [] { return Mpeg2With(CreateFails()); }, ENCODE_MPEG2, {}, S_OK, EC_ERRORABORT, E_FAIL,
     {L"the encoding run for codec type 2 cannot start"}},
    {"H.264 Create failing", [] { return H264With(CreateFails()); }, ENCODE_H264, {}, S_OK, EC_ERRORABORT, E_OUTOFMEMORY,
     {L"the encoding run for codec type 5 cannot start"}},
    {"MPEG-2 Encode failing every 7th frame", [] { return Mpeg2With(EncodeFailsEvery(7)); }, ENCODE_MPEG2, {}, S_OK,
     EC_ERRORABORT, E_FAIL, {L"frame 7 was not encoded"}},
    {"H.264 Encode failing every 7th frame", [] { return H264With(EncodeFailsEvery(7)); }, ENCODE_H264, {}, S_OK,
     EC_ERRORABORT, E_FAIL, {L"frame 7 was not encoded"}},
    {"a sink that refuses samples", [] { return Fault(); }, ENCODE_H264, RefusingSink, S_OK, EC_ERRORABORT,
     HRESULT_FROM_WIN32(112), {L"the downstream filter refused a unit"}},
    {"an allocator that fails", [] { return Fault(); }, ENCODE_H264, FailingAllocatorSink, S_OK, EC_ERRORABORT,
     E_OUTOFMEMORY, {L"no output sample"}},
    {"a monitor that hangs", [] { return Make<HungMonitor>(); }, ENCODE_H264, {}, S_OK, EC_COMPLETE, S_OK,
     {L"the performance monitor did not answer in time"}},
    {"a vendor filter that stops delivering", [] { return Make<StalledVendorFilter>(5); }, ENCODE_ATIH264, {}, S_OK,
     EC_ERRORABORT, VFW_E_TIMEOUT,
     {L"the end of the stream did not get through", L"the vendor encoder filter did not finish its stream"}},
};

class Faults : public testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() {
        Log();
        roadtest::KeepCodecLibrariesLoaded();
        graphtest::RegisterVendorFilters();
    }
    void SetUp() override { Log().Clear(); }

    // A display of no GPU vendor's: the engines are the processor's.
    kvtest::MachineWithDisplay m_machine{0x1234};
    statustest::OwnWindowFolder m_windows;
};

bool Logged(const wchar_t* text) {
    for (DWORD level : {1u, 2u})
        for (const std::wstring& line : Log().Lines(level))
            if (line.find(text) != std::wstring::npos) return true;
    return false;
}

TEST_P(Faults, GiveALogLineAndAnErrorTheHostSeesAndEnd) {
    const Case& c = GetParam();
    const std::wstring libraries[] = {L"KVH264EncPro.dll", L"KVMpeg2EncPro.dll"};
    int opened[2];
    HostRun run;
    {
        Fault fault = c.inject();
        for (int i = 0; i < 2; ++i) opened[i] = KvModuleOpenCount(libraries[i]);
        run = RunAsHost(c.type, c.sink ? c.sink() : nullptr);
        // The filter is gone: it holds no library open any more.
        for (int i = 0; i < 2; ++i) EXPECT_EQ(KvModuleOpenCount(libraries[i]), opened[i]) << KvNarrow(libraries[i]);
    }
    EXPECT_EQ(run.chosen, c.chosen);
    ASSERT_NE(run.completion, 0) << "the run did not end";
    EXPECT_EQ(run.completion, c.completion);
    EXPECT_EQ(run.reason, c.reason);
    if (c.completion == EC_COMPLETE) {
        EXPECT_EQ(run.framesIn, kFrames);
        EXPECT_EQ(run.units, static_cast<size_t>(kFrames));
    } else {
        EXPECT_LT(run.units, static_cast<size_t>(kFrames));
    }
    for (const wchar_t* text : c.logged) EXPECT_TRUE(Logged(text)) << KvNarrow(text);
}

INSTANTIATE_TEST_SUITE_P(Table, Faults, testing::ValuesIn(kCases), [](const testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
});

}  // namespace
