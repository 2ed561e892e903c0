// What the wrapper-engine tests share: machines with or without each vendor, and a pattern
// clip encoded through the filter on a wrapper type.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <win32/format.h>
#include <win32/system.h>

#include "FilterTestSupport.h"
#include "StreamTools.h"

namespace wraptest {

constexpr DWORD kAmd = 0x1002;
constexpr DWORD kNvidia = 0x10DE;
constexpr DWORD kIntel = 0x8086;
constexpr DWORD kOtherVendor = 0x1A03;

// A machine whose primary display is of vendor, with these vendor libraries installed and
// this Windows version (restored by the destructor).
class Machine {
public:
    explicit Machine(DWORD vendor, std::vector<std::wstring> probes = {}, DWORD major = 6, DWORD minor = 1,
                     std::vector<KvDisplayAdapter> more = {}) {
        KvMachineProfile profile = KvGetMachineProfile();
        profile.displays = {KvDisplayAdapter{vendor, 0x1234, L"test display", true}};
        profile.displays.insert(profile.displays.end(), more.begin(), more.end());
        profile.presentProbeLibraries = std::move(probes);
        profile.versionMajor = major;
        profile.versionMinor = minor;
        KvSetMachineProfile(profile);
    }
    ~Machine() { KvResetMachineProfile(); }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
};

// The machine each wrapper type runs on.
inline Machine* MachineFor(DWORD type) {
    switch (type) {
        case ENCODE_NVIDIAH264: return new Machine(kNvidia, {L"nvcuda.dll", L"nvEncodeAPI.dll"});
        case ENCODE_MSH264: return new Machine(kOtherVendor);
        default: return new Machine(kIntel);
    }
}

struct Clip {
    DWORD type;
    int width = 320, height = 240;  // of the source
    int targetWidth = 0, targetHeight = 0;  // 0: the source's
    double fps = 25.0;
    int frames = 30;
    bool surfaces = false;       // NV12 surfaces from the source
    bool deviceManager = false;  // the application hands the fast-copy library's device manager on
    std::function<void(ENCODER_PARAM&)> set = [](ENCODER_PARAM&) {};
};

struct Encoded {
    std::vector<KvRecordedSample> samples;
    std::vector<uint8_t> stream;
    INT inputMode = -1;
    INT encoderType = -1;
};

inline void KeepWrapperLibrariesLoaded() {
    static const bool loaded = [] {
        for (const wchar_t* name : {L"KVMSVideoEnc.dll", L"KVNvidiaVideoEnc.dll", L"KVIntelVideoEnc.dll"})
            LoadLibraryW(name);
        return true;
    }();
    (void)loaded;
}

// The clip through source -> filter -> sink on the machine the caller set up.
inline Encoded EncodeThroughTheFilter(const Clip& clip) {
    KeepWrapperLibrariesLoaded();
    kvtest::KeepCodecLibrariesLoaded();
    Encoded out;
    kvtest::EncoderGraph g;
    CEncodeFilter* filter = kvtest::NewFilter();
    EXPECT_EQ(g.AddEncoder(filter), S_OK);
    KvRawVideoSourceConfig config;
    config.format = kvtest::Format(clip.surfaces ? KvColorSpace::NV12 : KvColorSpace::I420, clip.width, clip.height);
    config.format.avgTimePerFrame = static_cast<REFERENCE_TIME>(10000000.0 / clip.fps + 0.5);
    config.frameCount = clip.frames;
    config.surfaces = clip.surfaces;
    EXPECT_EQ(g.AddSource(kvtest::NewSource(config)), S_OK);
    EXPECT_EQ(g.ConnectSource(), S_OK);
    if (clip.deviceManager) {
        Device_Param device = {PARAM_ID_DEVICE, sizeof(device), filter->m_Dxva.GetDeviceManager()};
        EXPECT_NE(device.manager, nullptr);
        EXPECT_EQ(filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&device)), S_OK);
    }
    ENCODER_PARAM record;
    EXPECT_EQ(kvtest::ReadStoredRecord(filter, clip.type, &record), S_OK);
    record.video_format_type = clip.type;
    record.target_width = clip.targetWidth ? clip.targetWidth : clip.width;
    record.target_height = clip.targetHeight ? clip.targetHeight : clip.height;
    record.frame_rate = record.target_frame_rate = 10000000.0 / config.format.avgTimePerFrame;
    clip.set(record);
    EXPECT_EQ(filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&record)), S_OK);
    EXPECT_EQ(g.AddSink(), S_OK);
    EXPECT_EQ(g.ConnectSink(), S_OK);
    EXPECT_TRUE(kvtest::RunToEnd(g, 60000));
    g.Stop();
    out.inputMode = filter->m_InputMode;
    out.encoderType = filter->m_iEncoderType;
    out.samples = g.sink->Samples();
    for (const KvRecordedSample& s : out.samples) out.stream.insert(out.stream.end(), s.bytes.begin(), s.bytes.end());
    return out;
}

}  // namespace wraptest
