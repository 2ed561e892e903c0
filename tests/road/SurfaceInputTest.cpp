// DXVA2 surfaces on the frame road: copied to memory by a lock, fast-copied for the Intel
// engine types, or handed to the engine (the surfaces from the raw-video source in surface mode);
// a surface smaller than the input format is not read.
#include <vector>

#include <d3d9/memory_device.h>

#include "RoadSupport.h"

using roadtest::FakeEngines;

namespace {

constexpr DWORD kIntelVendor = 0x8086;
constexpr DWORD kNvidiaVendor = 0x10DE;
constexpr int kWidth = 128, kHeight = 96;
constexpr BYTE kU = 50, kV = 200;

ULONG RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

BYTE LumaAt(int r, int c) { return static_cast<BYTE>(r * 7 + c); }

// A source in surface mode whose one frame is a known NV12 picture.
CRawVideoSource* NewSurfaceSource(int w, int h) {
    KvRawVideoSourceConfig config;
    config.format = roadtest::Format(KvColorSpace::NV12, w, h);
    config.frameCount = 0;  // the test hands the sample to the filter itself
    config.surfaces = true;
    std::vector<BYTE> frame(KvFrameBytes(config.format));
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) frame[static_cast<size_t>(r * w + c)] = LumaAt(r, c);
    for (size_t i = static_cast<size_t>(w * h); i + 1 < frame.size(); i += 2) {
        frame[i] = kU;
        frame[i + 1] = kV;
    }
    config.frames = {frame};
    HRESULT hr = S_OK;
    auto* source = new CRawVideoSource(nullptr, &hr, config);
    EXPECT_EQ(hr, S_OK);
    return source;
}

// A sample of the source's own allocator with frame 0 written into its surface.
IMediaSample* NewSurfaceSample(CRawVideoSource* source) {
    IMediaSample* sample = nullptr;
    IMemAllocator* allocator = source->Stream()->Allocator();
    EXPECT_NE(allocator, nullptr);
    if (allocator == nullptr || allocator->GetBuffer(&sample, nullptr, nullptr, 0) != S_OK) return nullptr;
    EXPECT_EQ(source->Stream()->FillFrame(0, source->Config().format, sample), S_OK);
    return sample;
}

struct Case {
    const char* name;
    DWORD vendor;
    UINT type;
    bool gpuPreset;         // the record asks for the GPU library
    bool deviceManager;     // the application set the fast-copy library's device manager
    bool managerLeftAfter;  // the record's manager is cleared once the run has started
    INT mode;
    bool handed;            // the engine gets the surface itself
};

TEST(SurfaceInput, EachModeGivesTheEngineTheSurfaceOrItsPlanes) {
    const Case cases[] = {
        {"locked and converted", kNvidiaVendor, ENCODE_H264, false, false, false, INPUT_DXVA_SURFACE, false},
        {"handed to the GPU library", kNvidiaVendor, ENCODE_H264, true, false, false, INPUT_SURFACE_TO_CODEC, true},
        {"Intel with the record's manager", kIntelVendor, ENCODE_INTELH264, false, true, false, INPUT_DXVA_SURFACE, true},
        {"Intel fast copy", kIntelVendor, ENCODE_INTELH264, false, true, true, INPUT_DXVA_SURFACE, false},
        {"Intel without a device manager", kIntelVendor, ENCODE_INTELH264, false, false, false, INPUT_DXVA_SURFACE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::MachineWithDisplay machine(c.vendor);
        FakeEngines engines;
        kvtest::EncoderGraph g;
        CRawVideoSource* source = NewSurfaceSource(kWidth, kHeight);
        CEncodeFilter* filter = roadtest::BuildGraph(g, roadtest::NewFakeFilter(), source);
        ASSERT_TRUE(roadtest::RunToEnd(g));  // streaming, no run yet

        ENCODER_PARAM record = {};
        record.id = PARAM_ID_ENCODER;
        record.size = sizeof(record);
        record.video_format_type = c.type;
        ASSERT_EQ(filter->GetParam(reinterpret_cast<PARAM_HEADER*>(&record)), S_OK);
        record.target_aspect_x = record.aspect_ratio_x = kWidth;
        record.target_aspect_y = record.aspect_ratio_y = kHeight;
        record.h264.profile = 100;  // a profile every H.264 engine takes
        if (c.gpuPreset) record.h264.preset_mode |= H264_PRESET_GPU_LIBRARY;
        // On an Intel machine the filter starts with the fast-copy library's device manager.
        if (c.deviceManager) {
            ASSERT_TRUE(filter->m_Dxva.IsLoaded());
        }
        Device_Param device = {PARAM_ID_DEVICE, sizeof(device),
                               c.deviceManager ? filter->m_Dxva.GetDeviceManager() : nullptr};
        ASSERT_EQ(filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&device)), S_OK);
        ASSERT_EQ(filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&record)), S_OK);

        IMediaSample* sample = NewSurfaceSample(source);
        ASSERT_NE(sample, nullptr);
        IDirect3DSurface9* surface = GetSurfaceFromSample(sample);
        ASSERT_NE(surface, nullptr);
        REFERENCE_TIME start = 0, stop = 400000;
        sample->SetTime(&start, &stop);
        const ULONG surfaceRefs = RefCount(surface);
        const ULONG sampleRefs = RefCount(static_cast<IMediaSample*>(sample));
        ASSERT_EQ(filter->Receive(sample), S_OK);
        if (c.managerLeftAfter) {
            filter->m_pEncoderParam->manager = nullptr;
            ASSERT_EQ(filter->Receive(sample), S_OK);
        }
        EXPECT_EQ(filter->m_InputMode, c.mode);
        EXPECT_EQ(filter->m_bNeedResize, 0);
        const int frames = c.managerLeftAfter ? 2 : 1;
        EXPECT_EQ(engines.log.frames, frames);
        if (c.handed) {
            EXPECT_EQ(engines.log.surfaceFrames, frames);
            EXPECT_EQ(engines.log.lastSurface, static_cast<void*>(surface));
            EXPECT_EQ(engines.log.lastSurfaceSample, static_cast<IMediaSample*>(sample));
        } else {
            EXPECT_EQ(engines.log.surfaceFrames, c.managerLeftAfter ? 1 : 0);
            std::vector<BYTE> row0(kFakePlaneBytes);
            for (size_t i = 0; i < row0.size(); ++i) row0[i] = LumaAt(0, static_cast<int>(i));
            EXPECT_EQ(engines.log.lastY, row0);
            EXPECT_EQ(engines.log.lastU, std::vector<BYTE>(kFakePlaneBytes, kU));
            EXPECT_EQ(engines.log.lastV, std::vector<BYTE>(kFakePlaneBytes, kV));
        }
        // Every reference the road took, and those the engine was handed, are given back.
        EXPECT_EQ(RefCount(surface), surfaceRefs);
        EXPECT_EQ(RefCount(static_cast<IMediaSample*>(sample)), sampleRefs);
        sample->Release();
        surface->Release();
        g.Stop();
        EXPECT_TRUE(filter->m_OutSampleList.empty());
    }
}

TEST(SurfaceInput, ASurfaceSmallerThanTheFormatIsNotRead) {
    kvtest::MachineWithDisplay machine(kNvidiaVendor);
    FakeEngines engines;
    kvtest::EncoderGraph g;
    CEncodeFilter* filter =
        roadtest::BuildGraph(g, roadtest::NewFakeFilter(), roadtest::Format(KvColorSpace::NV12, kWidth, kHeight), 0);
    ASSERT_TRUE(roadtest::RunToEnd(g));
    for (auto [w, h] : {std::pair{kWidth / 2, kHeight}, std::pair{kWidth, kHeight / 2}}) {
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(KvCreateSurface9(nullptr, w, h, D3DFMT_NV12, nullptr, &surface), S_OK);
        // Smaller than any the source makes (it makes them at the connection's size).
        IMediaSample* sample = KvNewSurfaceSample(surface);
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(filter->Receive(sample), S_OK);
        EXPECT_EQ(filter->m_InputMode, INPUT_DXVA_SURFACE);
        sample->Release();
        surface->Release();
    }
    EXPECT_EQ(engines.log.frames, 0);
    g.Stop();
    EXPECT_TRUE(filter->m_OutSampleList.empty());
}

}  // namespace
