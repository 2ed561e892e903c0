// DXVA2 and the media-foundation service interfaces through which a decoder and the encoder
// filter share one Direct3D device: the device manager, the video acceleration service that
// creates surfaces, the surface-type negotiation and IMFGetService.
#pragma once

#include "d3d9.h"

// Services asked for through IMFGetService::GetService.
constexpr GUID MR_VIDEO_ACCELERATION_SERVICE = {
    0xefef5175, 0x5c7d, 0x4ce2, {0xbb, 0xbd, 0x34, 0xff, 0x8b, 0xca, 0x65, 0x54}};
constexpr GUID MR_BUFFER_SERVICE = {0xa562248c, 0x9ac6, 0x4ffc, {0x9f, 0xba, 0x3a, 0xf8, 0xf8, 0xad, 0x1a, 0x4d}};

constexpr IID IID_IMFGetService = {0xfa993888, 0x4383, 0x415a, {0xa9, 0x30, 0xdd, 0x47, 0x2a, 0x8c, 0xf6, 0xf7}};
constexpr IID IID_IDirect3DDeviceManager9 = {
    0xa0cade0f, 0x06d5, 0x4cf4, {0xa1, 0xc7, 0xf3, 0xcd, 0xd1, 0x4c, 0xc0, 0xee}};
constexpr IID IID_IDirectXVideoAccelerationService = {
    0xfc51a550, 0xd5e7, 0x11d9, {0xaf, 0x55, 0x00, 0x05, 0x4e, 0x43, 0xff, 0x02}};
constexpr IID IID_IDirectXVideoDecoderService = {
    0xfc51a551, 0xd5e7, 0x11d9, {0xaf, 0x55, 0x00, 0x05, 0x4e, 0x43, 0xff, 0x02}};
constexpr IID IID_IDirectXVideoProcessorService = {
    0xfc51a552, 0xd5e7, 0x11d9, {0xaf, 0x55, 0x00, 0x05, 0x4e, 0x43, 0xff, 0x02}};
constexpr IID IID_IDirectXVideoMemoryConfiguration = {
    0xb7f916dd, 0xdb3b, 0x49c1, {0x84, 0xd7, 0xe4, 0x5e, 0xf9, 0x9e, 0xc7, 0x26}};

constexpr HRESULT DXVA2_E_NOT_INITIALIZED = (HRESULT)0x80041000;
constexpr HRESULT DXVA2_E_NEW_VIDEO_DEVICE = (HRESULT)0x80041001;
constexpr HRESULT DXVA2_E_VIDEO_DEVICE_LOCKED = (HRESULT)0x80041002;
constexpr HRESULT DXVA2_E_NOT_AVAILABLE = (HRESULT)0x80041003;

// Surface kinds of IDirectXVideoAccelerationService::CreateSurface.
constexpr DWORD DXVA2_VideoDecoderRenderTarget = 0;
constexpr DWORD DXVA2_VideoProcessorRenderTarget = 1;
constexpr DWORD DXVA2_VideoSoftwareRenderTarget = 2;

enum DXVA2_SurfaceType : DWORD {
    DXVA2_SurfaceType_DecoderRenderTarget = 0,
    DXVA2_SurfaceType_ProcessorRenderTarget = 1,
    DXVA2_SurfaceType_D3DRenderTargetTexture = 2,
};

struct IMFGetService : public IUnknown {
    virtual HRESULT GetService(REFGUID service, REFIID riid, LPVOID* object) = 0;
};
KV_DECLARE_IID(IMFGetService, IID_IMFGetService)

// The surface an object hands out as its buffer service, as a decoder's samples do (one
// reference for the caller), or null when it has none.
IDirect3DSurface9* KvSurfaceOf(IUnknown* object);

// One device shared by several components. Each component opens a handle; a reset of the
// device invalidates every open handle (TestDevice and LockDevice then answer
// DXVA2_E_NEW_VIDEO_DEVICE until the handle is closed and opened again).
struct IDirect3DDeviceManager9 : public IUnknown {
    virtual HRESULT ResetDevice(IDirect3DDevice9* device, UINT resetToken) = 0;
    virtual HRESULT OpenDeviceHandle(HANDLE* deviceHandle) = 0;
    virtual HRESULT CloseDeviceHandle(HANDLE deviceHandle) = 0;
    virtual HRESULT TestDevice(HANDLE deviceHandle) = 0;
    // Hands out the device with a reference; one handle holds the lock at a time.
    virtual HRESULT LockDevice(HANDLE deviceHandle, IDirect3DDevice9** device, BOOL block) = 0;
    virtual HRESULT UnlockDevice(HANDLE deviceHandle, BOOL saveState) = 0;
    virtual HRESULT GetVideoService(HANDLE deviceHandle, REFIID riid, void** service) = 0;
};
KV_DECLARE_IID(IDirect3DDeviceManager9, IID_IDirect3DDeviceManager9)

struct IDirectXVideoAccelerationService : public IUnknown {
    // Creates backBuffers + 1 surfaces into surfaces[0..backBuffers]; sharedHandle must be null.
    virtual HRESULT CreateSurface(UINT width, UINT height, UINT backBuffers, D3DFORMAT format, D3DPOOL pool,
                                  DWORD usage, DWORD dxvaType, IDirect3DSurface9** surfaces,
                                  HANDLE* sharedHandle) = 0;
};
KV_DECLARE_IID(IDirectXVideoAccelerationService, IID_IDirectXVideoAccelerationService)

struct DXVA2_VideoDesc;
struct DXVA2_ConfigPictureDecode;
struct IDirectXVideoDecoder;

// The memory device decodes nothing: it lists no decoder devices and creates no decoder, but
// its surfaces are those a decoder would render into.
struct IDirectXVideoDecoderService : public IDirectXVideoAccelerationService {
    virtual HRESULT GetDecoderDeviceGuids(UINT* count, GUID** guids) = 0;
    virtual HRESULT GetDecoderRenderTargets(REFGUID device, UINT* count, D3DFORMAT** formats) = 0;
    virtual HRESULT GetDecoderConfigurations(REFGUID device, const DXVA2_VideoDesc* desc, void* reserved,
                                             UINT* count, DXVA2_ConfigPictureDecode** configs) = 0;
    virtual HRESULT CreateVideoDecoder(REFGUID device, const DXVA2_VideoDesc* desc,
                                       const DXVA2_ConfigPictureDecode* config, IDirect3DSurface9** renderTargets,
                                       UINT renderTargetCount, IDirectXVideoDecoder** decoder) = 0;
};
KV_DECLARE_IID(IDirectXVideoDecoderService, IID_IDirectXVideoDecoderService)

struct IDirectXVideoMemoryConfiguration : public IUnknown {
    virtual HRESULT GetAvailableSurfaceTypeByIndex(DWORD typeIndex, DXVA2_SurfaceType* type) = 0;
    virtual HRESULT SetSurfaceType(DXVA2_SurfaceType type) = 0;
};
KV_DECLARE_IID(IDirectXVideoMemoryConfiguration, IID_IDirectXVideoMemoryConfiguration)

// A manager without a device: ResetDevice(device, *resetToken) gives it one.
HRESULT DXVA2CreateDirect3DDeviceManager9(UINT* resetToken, IDirect3DDeviceManager9** manager);
