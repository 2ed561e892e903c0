// What the private-graph tests share: the vendor encoder filters registered in process,
// machines of each vendor, the journal of a vendor filter, and an encoder set up on a vendor
// engine in a graph of the test source and sink.
#pragma once

#include <string>
#include <vector>

#include <win32/module.h>
#include <win32/system.h>

#include "RoadSupport.h"
#include "StreamTools.h"
#include "VendorJournal.h"
#include "engines/VendorEncoders.h"

namespace graphtest {

constexpr DWORD kAmdVendor = 0x1002;
constexpr DWORD kNvidiaVendor = 0x10DE;

// The two vendor filters' classes, served in process from their modules for the life of the
// program (as the registry file would have them found).
inline void RegisterVendorFilters() {
    static const bool registered = [] {
        const std::pair<const wchar_t*, const CLSID*> modules[] = {{L"AtiVideoEncoder.dll", &CLSID_ATIVideoEncoder},
                                                                   {L"NvidiaVideoEncoder.dll", &CLSID_NvidiaVideoEncoder}};
        for (auto [name, clsid] : modules) {
            HMODULE module = LoadLibraryW(name);
            EXPECT_NE(module, nullptr) << "cannot load the vendor filter module";
            auto getClassObject =
                module ? reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(GetProcAddress(module, "DllGetClassObject"))
                       : nullptr;
            IClassFactory* factory = nullptr;
            if (getClassObject && SUCCEEDED(getClassObject(*clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
                KvRegisterClassObject(*clsid, factory);
                factory->Release();
            }
        }
        return true;
    }();
    (void)registered;
}

// A machine whose primary display is of this vendor; an NVIDIA one has its CUDA driver and,
// unless asked, not the newer encoder library, so that its engine is the vendor filter.
class VendorMachine {
public:
    explicit VendorMachine(DWORD vendor, std::vector<std::wstring> probes = {}, bool windowsXp = false) {
        KvMachineProfile profile = KvGetMachineProfile();
        profile.displays = {KvDisplayAdapter{vendor, 0x1234, L"test display", true}};
        if (vendor == kNvidiaVendor && probes.empty()) probes = {L"nvcuda.dll"};
        profile.presentProbeLibraries = std::move(probes);
        profile.versionMajor = windowsXp ? 5 : 6;
        profile.versionMinor = 1;
        profile.processors = 4;
        KvSetMachineProfile(profile);
    }
    ~VendorMachine() { KvResetMachineProfile(); }
};

// One reference on a COM object for the scope of a test.
template <class T>
struct Com {
    T* p = nullptr;
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    Com(Com&& other) noexcept : p(other.p) { other.p = nullptr; }
    Com& operator=(Com&& other) noexcept {
        std::swap(p, other.p);
        return *this;
    }
    ~Com() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
    void** Out() { return reinterpret_cast<void**>(&p); }
};

inline Com<IVendorEncoderJournal> JournalOf(IUnknown* filter) {
    Com<IVendorEncoderJournal> journal;
    if (filter) filter->QueryInterface(IID_IVendorEncoderJournal, journal.Out());
    return journal;
}

inline std::vector<VENDOR_CALL> Calls(IVendorEncoderJournal* journal) {
    std::vector<VENDOR_CALL> calls;
    for (LONG i = 0, n = journal ? journal->GetCallCount() : 0; i < n; ++i) {
        VENDOR_CALL call = {};
        journal->GetCall(i, &call);
        calls.push_back(call);
    }
    return calls;
}

inline VENDOR_COUNTERS Counters(IVendorEncoderJournal* journal) {
    VENDOR_COUNTERS counters = {};
    if (journal) journal->GetCounters(&counters);
    return counters;
}

// A vendor filter made as the filter makes it, with its configuration interface.
template <class Config>
struct VendorFilter {
    Com<IBaseFilter> filter;
    Com<Config> config;
    Com<IVendorEncoderJournal> journal;
    VendorFilter(REFCLSID clsid, REFIID configIid) {
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.Out()), S_OK);
        if (filter.p) {
            EXPECT_EQ(filter->QueryInterface(configIid, config.Out()), S_OK);
            filter->QueryInterface(IID_IVendorEncoderJournal, journal.Out());
        }
    }
};
using AtiFilter = VendorFilter<IATIVideoEncoderConfig>;
using NvidiaFilter = VendorFilter<INvidiaVideoEncoderConfig>;
inline AtiFilter NewAtiFilter() { return AtiFilter(CLSID_ATIVideoEncoder, IID_IATIVideoEncoderConfig); }
inline NvidiaFilter NewNvidiaFilter() { return NvidiaFilter(CLSID_NvidiaVideoEncoder, IID_INvidiaVideoEncoderConfig); }

// A filter of each vendor class, made on its vendor's machine, through whose journals a test
// reads the class's counts (instances made and alive) on any machine, and sets its faults.
struct VendorWatchers {
    Com<IVendorEncoderJournal> ati, nvidia;
    VendorWatchers() {
        {
            VendorMachine amd(kAmdVendor);
            ati = JournalOf(NewAtiFilter().filter.p);
        }
        VendorMachine machine(kNvidiaVendor);
        nvidia = JournalOf(NewNvidiaFilter().filter.p);
    }
    ~VendorWatchers() {
        for (IVendorEncoderJournal* j : {ati.p, nvidia.p})
            if (j) j->SetFault(-1, 0, S_OK, 0);
    }
    IVendorEncoderJournal* Of(INT type) const { return (type & ENCODE_ENGINE_ATI) ? ati.p : nvidia.p; }
};

// The filter on a codec type of a vendor engine, as an application sets it: the engine probe,
// the type exactly, the vendor's default record with the changes, then the record set.
template <class Edit>
HRESULT UseVendorType(CEncodeFilter* filter, INT type, Edit edit) {
    INT* list = nullptr;
    if (filter->GetSupportedEncoders(&list) <= 0) return E_FAIL;
    ENCODE_MODE_PARAM mode = {PARAM_ID_ENCODE_MODE, sizeof(mode), ENCODING_MODE_EXACT, type};
    HRESULT hr = filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&mode));
    if (hr != S_OK) return hr;
    ENCODER_PARAM record;
    hr = kvtest::ReadStoredRecord(filter, type, &record);
    if (hr != S_OK) return hr;
    edit(record);
    return filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&record));
}
inline HRESULT UseVendorType(CEncodeFilter* filter, INT type) {
    return UseVendorType(filter, type, [](ENCODER_PARAM&) {});
}

// The frames ffmpeg decodes from an elementary stream ("h264" or "mpegvideo"), as I420 of
// width x height; -1 when it does not decode.
inline int DecodeFrames(const std::vector<uint8_t>& stream, const char* format, int width, int height,
                        std::vector<uint8_t>* frames = nullptr) {
    kvtest::TempDir dir;
    if (!kvtest::WriteFile(dir.Path("in.es"), stream)) return -1;
    const std::string cmd = std::string("ffmpeg -nostdin -v error -f ") + format + " -i " + dir.Path("in.es") +
                            " -f rawvideo -pix_fmt yuv420p -s " + std::to_string(width) + "x" +
                            std::to_string(height) + " -y " + dir.Path("out.yuv");
    int code = 0;
    kvtest::RunCommand(cmd, &code);
    if (code != 0) return -1;
    std::vector<uint8_t> decoded = kvtest::ReadFile(dir.Path("out.yuv"));
    const int count = static_cast<int>(decoded.size() / (static_cast<size_t>(width) * height * 3 / 2));
    if (frames) *frames = std::move(decoded);
    return count;
}

// The bytes of every sample the sink recorded, in order.
inline std::vector<uint8_t> StreamOf(CSampleSink* sink) {
    std::vector<uint8_t> stream;
    for (const KvRecordedSample& s : sink->Samples()) stream.insert(stream.end(), s.bytes.begin(), s.bytes.end());
    return stream;
}

}  // namespace graphtest
