// The "Video Out" pin and the elementary-stream media types of each codec type.
#pragma once

#include <dshow/streams.h>

class CEncodeFilter;

// Output subtypes without a FOURCC of their own.
constexpr GUID MEDIASUBTYPE_KV_H264_A = {0x6F29D2AD, 0xE130, 0x45AA, {0xB4, 0x2F, 0xF6, 0x23, 0xAD, 0x35, 0x4A, 0x90}};
constexpr GUID MEDIASUBTYPE_KV_H264_B = {0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}};
constexpr GUID MEDIASUBTYPE_KV_H264_C = {0x5B64102C, 0x0CB7, 0x47E6, {0x8E, 0xB1, 0x8E, 0xF8, 0x06, 0xCC, 0xCB, 0x3C}};
constexpr GUID MEDIASUBTYPE_KV_H264_MVC = {0xBB01339D, 0x3B80, 0x4001, {0x96, 0xF3, 0x18, 0x55, 0x42, 0xE8, 0xFA, 0x71}};
constexpr GUID MEDIASUBTYPE_KV_VC1 = {0x629B40AD, 0xAD74, 0x4EF4, {0xA9, 0x85, 0xF0, 0xC8, 0xD9, 0x2E, 0x5E, 0xCA}};
// "VC1" and a zero byte.
constexpr DWORD KV_FOURCC_VC1 = 0x00314356;

class CEncoderOutputPin : public CBaseOutputPin {
public:
    CEncoderOutputPin(LPCTSTR objectName, CEncodeFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name);
    ~CEncoderOutputPin() override;

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // Only a type the pin offers for the current codec type.
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT SetMediaType(const CMediaType* mt) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    // The pin works only with the downstream pin's allocator and never makes one.
    HRESULT InitAllocator(IMemAllocator** allocator) override;

    CEncodeFilter* m_pEncodeFilter;
    IUnknown* m_pPosition = nullptr;  // seeking pass-through, made on the first request
};
