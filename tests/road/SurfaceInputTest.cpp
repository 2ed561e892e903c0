// DXVA2 surfaces on the frame road: copied to memory by a lock, fast-copied for the Intel
// engine types, or handed to the engine; a surface smaller than the input format is not read.
#include <cstring>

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

// A decoder's sample: no memory of its own, its surface reached through IMFGetService.
class CSurfaceSample : public CMediaSample, public IMFGetService {
public:
    CSurfaceSample(IDirect3DSurface9* surface, HRESULT* phr)
        : CMediaSample(NAME("surface sample"), nullptr, phr, nullptr, 0), m_pSurface(surface) {
        m_pSurface->AddRef();
        AddRef();
    }
    ~CSurfaceSample() override { m_pSurface->Release(); }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IMFGetService) {
            *ppv = static_cast<IMFGetService*>(this);
            AddRef();
            return S_OK;
        }
        return CMediaSample::QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return CMediaSample::AddRef(); }
    ULONG Release() override { return CMediaSample::Release(); }
    HRESULT GetService(REFGUID service, REFIID riid, LPVOID* object) override {
        if (service != MR_BUFFER_SERVICE) return E_NOINTERFACE;
        return m_pSurface->QueryInterface(riid, object);
    }

private:
    IDirect3DSurface9* m_pSurface;
};

BYTE LumaAt(int r, int c) { return static_cast<BYTE>(r * 7 + c); }

// An NV12 surface with a known picture.
IDirect3DSurface9* NewSurface(int w, int h) {
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(KvCreateSurface9(nullptr, w, h, D3DFMT_NV12, nullptr, &surface), S_OK);
    D3DLOCKED_RECT locked = {};
    EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), S_OK);
    auto* bits = static_cast<BYTE*>(locked.pBits);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) bits[r * locked.Pitch + c] = LumaAt(r, c);
    for (int r = 0; r < h / 2; ++r)
        for (int c = 0; c < w; c += 2) {
            bits[(h + r) * locked.Pitch + c] = kU;
            bits[(h + r) * locked.Pitch + c + 1] = kV;
        }
    surface->UnlockRect();
    return surface;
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
        CEncodeFilter* filter =
            roadtest::BuildGraph(g, roadtest::NewFakeFilter(), roadtest::Format(KvColorSpace::NV12, kWidth, kHeight), 0);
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

        IDirect3DSurface9* surface = NewSurface(kWidth, kHeight);
        HRESULT hr = S_OK;
        auto* sample = new CSurfaceSample(surface, &hr);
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
        IDirect3DSurface9* surface = NewSurface(w, h);
        HRESULT hr = S_OK;
        auto* sample = new CSurfaceSample(surface, &hr);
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
