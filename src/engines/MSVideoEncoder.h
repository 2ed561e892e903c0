// The media-foundation wrapper object (codec type 0x15) over KVMSVideoEnc.dll. It holds a
// library session from construction on; each Open hands the session the current record and
// the callback.
#pragma once

#include "engines/WrapperVidEncoder.h"

constexpr const wchar_t* kMSVideoLibrary = L"KVMSVideoEnc.dll";

class CMSVideoEncoder : public CWrapperVidEncoder {
public:
    explicit CMSVideoEncoder(const CodecObjectArgs& args);

    HRESULT GetDefaultParameter(ENCODER_PARAM* param) override;
    HRESULT Open(DWORD vgaType) override;
    HRESULT ValidParameter(ENCODER_PARAM* param) override;
    HRESULT GetParameter(ENCODER_PARAM* param) override { return m_record.CopyOut(param); }
    HRESULT SetParameter(ENCODER_PARAM* param) override { return m_record.CopyIn(param); }
    HRESULT SetExtParam(VPP_PARAM*) override { return S_OK; }
    HRESULT UpdateBitrate(INT, DWORD) override { return S_OK; }
    HRESULT Reset() override;

private:
    DWORD m_dwCodecType;
    CEncoderRecord m_record{ENCODER_PARAM_SIZE_H264};
    PFN_msmft_encoder_create m_pfnCreate = nullptr;
    PFN_msmft_encoder_set_parameters m_pfnSetParameters = nullptr;
    PFN_msmft_encoder_deliver m_pfnDeliver = nullptr;
};
