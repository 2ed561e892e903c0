// The NVIDIA wrapper object (codec type 0x85) over KVNvidiaVideoEnc.dll, which it loads only
// on a machine whose driver has the newer encoder interface (nvEncodeAPI.dll). The library's
// session is made at the first Open from the short NVIDIA block and lives until Reset, Flush
// or Close.
#pragma once

#include "engines/WrapperVidEncoder.h"

constexpr const wchar_t* kNvidiaVideoLibrary = L"KVNvidiaVideoEnc.dll";
constexpr const wchar_t* kNvidiaEncoderDriverProbe = L"nvEncodeAPI.dll";

class CNVIDIAVidEncoder : public CWrapperVidEncoder {
public:
    explicit CNVIDIAVidEncoder(const CodecObjectArgs& args);

    HRESULT GetDefaultParameter(ENCODER_PARAM* param) override;
    HRESULT Open(DWORD vgaType) override;
    HRESULT ValidParameter(ENCODER_PARAM*) override { return S_OK; }
    HRESULT GetParameter(ENCODER_PARAM* param) override { return m_record.CopyOut(param); }
    HRESULT SetParameter(ENCODER_PARAM* param) override { return m_record.CopyIn(param); }
    HRESULT SetExtParam(VPP_PARAM*) override { return S_OK; }
    HRESULT UpdateBitrate(INT, DWORD) override { return S_OK; }
    HRESULT Reset() override;

    // The library's block for a record.
    static void ToCodecParam(const ENCODER_PARAM& record, NVIDIA_CODEC_PARAM* param);
    const NVIDIA_CODEC_PARAM& CodecParam() const { return m_param; }

private:
    DWORD m_dwCodecType;
    CEncoderRecord m_record{ENCODER_PARAM_SIZE_H264};
    PFN_nvidia_encoder_create m_pfnCreate = nullptr;
    alignas(8) NVIDIA_CODEC_PARAM m_param{};  // the packed block holds a pointer
};
