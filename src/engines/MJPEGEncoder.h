// The Motion JPEG codec object (codec type 8) over KVMJpegEnc.dll: every frame is coded on its
// own into the output buffer lent with it; there is nothing to drain.
#pragma once

#include <KVMJpegCodec.h>

#include "engines/CodecObjectMap.h"
#include "engines/VidEncoder.h"

constexpr const wchar_t* kMJpegLibrary = L"KVMJpegEnc.dll";

// The JPEG quality of a quality rank: 0 high, 1 mean, 2 low, anything else in between.
int32_t MJpegQualityOfRank(int32_t rank);

class CMJPEGEncoder : public CVidEncoder {
public:
    explicit CMJPEGEncoder(const CodecObjectArgs& args);
    ~CMJPEGEncoder() override;

    HRESULT GetDefaultParameter(ENCODER_PARAM* param) override;
    HRESULT Open(DWORD vgaType) override;
    HRESULT Encode(SAMPLE_PARAM* frame) override;
    HRESULT Close() override;
    HRESULT ValidParameter(ENCODER_PARAM*) override { return S_OK; }
    HRESULT GetParameter(ENCODER_PARAM* param) override { return m_record.CopyOut(param); }
    HRESULT SetParameter(ENCODER_PARAM* param) override { return m_record.CopyIn(param); }
    HRESULT SetExtParam(VPP_PARAM*) override { return S_OK; }
    HRESULT UpdateBitrate(INT, DWORD) override { return S_OK; }
    HRESULT SetHeaderData(BYTE*, DWORD) override { return S_OK; }
    HRESULT SetCallback(ENCODER_CALLBACK* callback) override { return m_output.SetNullAsOne(callback); }
    HRESULT Reset() override;
    HRESULT Flush(DWORD flag) override;

    static void ToCodecParam(const ENCODER_PARAM& record, MJPEG_CODEC_PARAM* param);

private:
    HRESULT DeleteSession();

    CEncoderRecord m_record{ENCODER_PARAM_SIZE_MJPEG};  // with its lock
    CEncoderOutput m_output;                            // the callback function and context
    CCodecLibrary m_library;
    void* m_session = nullptr;
    PFN_MJPEG_CreateEncoderSession m_pfnCreate = nullptr;
    PFN_MJPEG_Encode m_pfnEncode = nullptr;
    PFN_MJPEG_DeleteEncoderSession m_pfnDelete = nullptr;
};
