// The MPEG-4 Part 2 codec object (codec type 6) over KVMpeg4EncPro.dll. Encode only hands
// frames to the library; a delivery thread takes the coded VOPs out and reports them.
#pragma once

#include <atomic>

#include <KVMpeg4Codec.h>

#include "engines/CodecObjectMap.h"
#include "engines/VidEncoder.h"

constexpr const wchar_t* kMpeg4Library = L"KVMpeg4EncPro.dll";

class CMPEG4VidEncoder : public CVidEncoder {
public:
    explicit CMPEG4VidEncoder(const CodecObjectArgs& args);
    ~CMPEG4VidEncoder() override;

    HRESULT GetDefaultParameter(ENCODER_PARAM* param) override;
    HRESULT Open(DWORD vgaType) override;
    HRESULT Encode(SAMPLE_PARAM* frame) override;
    HRESULT Close() override;
    HRESULT ValidParameter(ENCODER_PARAM* param) override;
    HRESULT GetParameter(ENCODER_PARAM* param) override { return m_record.CopyOut(param); }
    HRESULT SetParameter(ENCODER_PARAM* param) override;
    HRESULT SetExtParam(VPP_PARAM*) override { return S_OK; }
    HRESULT UpdateBitrate(INT, DWORD) override { return S_OK; }
    HRESULT SetHeaderData(BYTE*, DWORD) override { return S_OK; }
    HRESULT SetCallback(ENCODER_CALLBACK* callback) override { return m_output.SetNullAsOne(callback); }
    HRESULT Reset() override;
    HRESULT Flush(DWORD flag) override;

    // The library's parameter block for a record.
    static void ToCodecParam(const ENCODER_PARAM& record, MP4_CODEC_PARAM* param);

    LONG FramesIn() const { return m_framesIn.load(); }
    LONG UnitsOut() const { return m_unitsOut.load(); }

private:
    static DWORD DeliverThread(LPVOID self);
    DWORD RunDelivery();
    // Tells the library to stop (when stopLibrary), ends the delivery thread and destroys the
    // session; the result of the destroy export, 0 without a session.
    HRESULT EndSession(bool stopLibrary);

    CCodecLibrary m_library;
    DWORD m_dwCodecType;
    CEncoderRecord m_record{ENCODER_PARAM_SIZE_MPEG4};
    void* m_session = nullptr;
    PFN_KRV_MP4_ENC_initialize m_pfnInitialize = nullptr;
    PFN_KRV_MP4_encoder_create m_pfnCreate = nullptr;
    PFN_KRV_MP4_encoder_encode m_pfnEncode = nullptr;
    PFN_KRV_MP4_encoder_distroy m_pfnDestroy = nullptr;
    PFN_KRV_MP4_encoder_reset m_pfnReset = nullptr;
    PFN_KRV_MP4_encoder_deliver m_pfnDeliver = nullptr;
    CDeliveryThread m_thread;
    CEncoderOutput m_output;
    std::atomic<LONG> m_framesIn{0};
    std::atomic<LONG> m_unitsOut{0};
};
