// DXVA2 on "Video In": the device manager offered to a decoder, surface samples from the raw-video
// source in surface mode reached through IMFGetService, and the fast-copy path of the filter's library.
#include <vector>

#include <d3d9/memory_device.h>

#include "FilterTestSupport.h"

using kvtest::Held;

namespace {

constexpr DWORD kIntel = 0x8086;
constexpr DWORD kNvidia = 0x10DE;

ULONG RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

KvRawVideoSourceConfig Nv12Config(int w, int h) {
    KvRawVideoSourceConfig config;
    config.format.space = KvColorSpace::NV12;
    config.format.width = w;
    config.format.height = h;
    config.frameCount = 0;
    config.surfaces = true;  // the stream of a decoder that renders into surfaces
    return config;
}

TEST(DxvaInput, IntelMachineOffersTheLibrarysDeviceManagerOnce) {
    kvtest::MachineWithDisplay intel(kIntel);
    Held<CEncodeFilter> filter(kvtest::NewFilter());
    ASSERT_TRUE(filter->m_Dxva.IsLoaded());
    CEncoderInputPin* pin = filter->m_pInPin;
    EXPECT_EQ(pin->m_bOfferDxva, 1);
    IDirect3DDeviceManager9* libraryManager = filter->m_Dxva.GetDeviceManager();
    ASSERT_NE(libraryManager, nullptr);
    const ULONG managerRefs = RefCount(libraryManager);

    IMemAllocator* allocator = nullptr;
    ASSERT_EQ(pin->GetAllocator(&allocator), S_OK);  // before a decoder takes the service
    allocator->Release();

    IMFGetService* service = nullptr;
    ASSERT_EQ(pin->QueryInterface(IID_IMFGetService, reinterpret_cast<void**>(&service)), S_OK);
    EXPECT_EQ(pin->m_bServiceGiven.load(), 1);
    IDirect3DDeviceManager9* manager = nullptr;
    ASSERT_EQ(service->GetService(MR_VIDEO_ACCELERATION_SERVICE, IID_IDirect3DDeviceManager9,
                                  reinterpret_cast<void**>(&manager)),
              S_OK);
    EXPECT_EQ(manager, libraryManager);
    EXPECT_EQ(RefCount(libraryManager), managerRefs + 1);  // exactly one reference for the caller
    manager->Release();
    EXPECT_EQ(RefCount(libraryManager), managerRefs);

    IDirectXVideoMemoryConfiguration* memory = nullptr;
    ASSERT_EQ(service->GetService(MR_VIDEO_ACCELERATION_SERVICE, IID_IDirectXVideoMemoryConfiguration,
                                  reinterpret_cast<void**>(&memory)),
              S_OK);
    DXVA2_SurfaceType type = DXVA2_SurfaceType_D3DRenderTargetTexture;
    EXPECT_EQ(memory->GetAvailableSurfaceTypeByIndex(0, &type), S_OK);
    EXPECT_EQ(type, DXVA2_SurfaceType_DecoderRenderTarget);
    EXPECT_EQ(memory->GetAvailableSurfaceTypeByIndex(1, &type), E_NOTIMPL);
    EXPECT_EQ(memory->SetSurfaceType(DXVA2_SurfaceType_ProcessorRenderTarget), S_OK);
    memory->Release();
    void* other = nullptr;
    EXPECT_EQ(service->GetService(MR_BUFFER_SERVICE, IID_IDirect3DDeviceManager9, &other), E_NOTIMPL);
    EXPECT_EQ(service->GetService(MR_VIDEO_ACCELERATION_SERVICE, IID_IDirect3DSurface9, &other), E_NOTIMPL);
    service->Release();

    // The decoder must now bring its own surface allocator.
    EXPECT_EQ(pin->GetAllocator(&allocator), E_FAIL);
}

TEST(DxvaInput, OtherMachinesOfferNoService) {
    kvtest::MachineWithDisplay nvidia(kNvidia);
    Held<CEncodeFilter> filter(kvtest::NewFilter());
    EXPECT_FALSE(filter->m_Dxva.IsLoaded());
    IMFGetService* service = nullptr;
    EXPECT_EQ(filter->m_pInPin->QueryInterface(IID_IMFGetService, reinterpret_cast<void**>(&service)), E_NOINTERFACE);
    // A manager set later by the application is what the filter hands on, with its own reference.
    IDirect3DDeviceManager9* manager = nullptr;
    ASSERT_EQ(KvCreateDeviceManager9(&manager, nullptr), S_OK);
    filter->m_pDeviceManager = manager;
    const ULONG refs = RefCount(manager);
    IDirect3DDeviceManager9* given = filter->GetD3DDeviceManager();
    EXPECT_EQ(given, manager);
    EXPECT_EQ(RefCount(manager), refs + 1);
    given->Release();
    filter->m_pDeviceManager = nullptr;
    manager->Release();
}

TEST(DxvaInput, SurfaceSamplesFromTheSourceReachTheFilterAndFastCopyToPlanes) {
    kvtest::MachineWithDisplay intel(kIntel);
    const LONG before = CBaseObject::ObjectsActive();
    {
        kvtest::EncoderGraph g;
        CEncodeFilter* filter = g.AddProbedEncoder(ENCODE_INTELH264);
        // The surfaces are what is looked at here, not what an engine makes of them.
        filter->m_pfnCreateEncoder = kvtest::NoEngineAtAll;
        const int w = 64, h = 32;
        HRESULT hr = S_OK;
        auto* source = new CRawVideoSource(nullptr, &hr, Nv12Config(w, h));
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(g.AddSource(source), S_OK);
        ASSERT_EQ(g.ConnectSource(), S_OK);
        // The decoder took the service and brought its surface allocator.
        EXPECT_EQ(filter->m_pInPin->m_bServiceGiven.load(), 1);
        ASSERT_EQ(source->Stream()->DeviceManager(), filter->m_Dxva.GetDeviceManager());
        IMemAllocator* allocator = source->Stream()->Allocator();
        ASSERT_NE(allocator, nullptr);
        ASSERT_EQ(allocator->Commit(), S_OK);

        IMediaSample* sample = nullptr;
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        KvVideoFormat format = source->Config().format;
        ASSERT_EQ(source->Stream()->FillFrame(3, format, sample), S_OK);
        IDirect3DSurface9* surface = GetSurfaceFromSample(sample);
        ASSERT_NE(surface, nullptr);
        const ULONG surfaceRefs = RefCount(surface);

        // The fast copy into three planes gives the frame the source drew.
        std::vector<BYTE> planes(w * h * 3 / 2, 0xCD);
        ASSERT_EQ(filter->m_Dxva.FastCopy(filter->m_pDeviceManager, surface, planes.data(), planes.size(), w, h), S_OK);
        EXPECT_NE(filter->m_Dxva.m_pFastCopyContext, nullptr);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                BYTE ey, eu, ev;
                KvPatternPixel(c, r, 3, &ey, &eu, &ev);
                ASSERT_EQ(planes[r * w + c], ey) << r << "," << c;
                if (r % 2 == 0 && c % 2 == 0) {
                    ASSERT_EQ(planes[w * h + (r / 2) * (w / 2) + c / 2], eu);
                    ASSERT_EQ(planes[w * h * 5 / 4 + (r / 2) * (w / 2) + c / 2], ev);
                }
            }
        // A buffer too small for the planes is refused.
        EXPECT_EQ(filter->m_Dxva.FastCopy(filter->m_pDeviceManager, surface, planes.data(), planes.size() - 1, w, h),
                  E_INVALIDARG);
        EXPECT_EQ(RefCount(surface), surfaceRefs);
        surface->Release();
        sample->Release();
        allocator->Decommit();

        // Streaming the surfaces through the graph.
        EXPECT_TRUE(SUCCEEDED(g.Run()));
        EXPECT_TRUE(SUCCEEDED(g.Stop()));
    }
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

}  // namespace
