// A minimal codec object for type 5 over the fake H.264 library, built on the shared
// codec-object helpers, so that the transform object can be driven end to end before the
// real H.264 codec object is there.
#pragma once

#include <atomic>

#include <engines/CodecObjectMap.h>
#include <engines/VidEncoder.h>

#include "FakeH264Codec.h"

constexpr const wchar_t* kFakeH264Library = L"KVTestH264Enc.dll";

class CTestH264Encoder : public CVidEncoder {
public:
    explicit CTestH264Encoder(const CodecObjectArgs& args);
    ~CTestH264Encoder() override;

    HRESULT GetDefaultParameter(ENCODER_PARAM* param) override;
    HRESULT Open(DWORD vgaType) override;
    HRESULT Encode(SAMPLE_PARAM* frame) override;
    HRESULT Close() override;
    HRESULT ValidParameter(ENCODER_PARAM* param) override;
    HRESULT GetParameter(ENCODER_PARAM* param) override { return m_record.CopyOut(param); }
    HRESULT SetParameter(ENCODER_PARAM* param) override { return m_record.CopyIn(param); }
    HRESULT SetExtParam(VPP_PARAM*) override { return S_OK; }
    HRESULT UpdateBitrate(INT kbps, DWORD) override;
    HRESULT SetHeaderData(BYTE*, DWORD) override { return S_OK; }
    HRESULT SetCallback(ENCODER_CALLBACK* callback) override { return m_output.Set(callback); }
    HRESULT Reset() override;
    HRESULT Flush(DWORD flag) override;

    // Destroyed objects, so that tests see that an object went away.
    static std::atomic<int> s_destroyed;

private:
    static DWORD DeliverThread(LPVOID self);
    FAKE_H264_PARAM ToCodecParam(const ENCODER_PARAM& param) const;
    void EndThread();
    HRESULT DeleteSession();

    CCodecLibrary m_library;
    CEncoderRecord m_record{ENCODER_PARAM_SIZE_H264};
    CEncoderOutput m_output;
    void* m_session = nullptr;
    HANDLE m_thread = nullptr;
    PFN_KV264_Create m_pfnCreate = nullptr;
    PFN_KV264_Delete m_pfnDelete = nullptr;
    PFN_KV264_Deliver m_pfnDeliver = nullptr;
    PFN_KV264_Encode m_pfnEncode = nullptr;
    PFN_KV264_ReSet m_pfnReSet = nullptr;
    PFN_KV264_Dyn_UpdateBit m_pfnUpdateBit = nullptr;
    PFN_KV264_GetDefaultParameter m_pfnGetDefault = nullptr;
    PFN_KV264_ValidParameter m_pfnValid = nullptr;
};
