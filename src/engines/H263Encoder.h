// The H.263 codec object (codec type 9) over KVH263EncPro.dll: a synchronous library that
// codes each frame into the output buffer lent with it, and at the end of the stream gives
// back what it still holds.
#pragma once

#include <KVH263Codec.h>

#include "engines/CodecObjectMap.h"
#include "engines/VidEncoder.h"

constexpr const wchar_t* kH263Library = L"KVH263EncPro.dll";

class CH263Encoder : public CVidEncoder {
public:
    explicit CH263Encoder(const CodecObjectArgs& args);
    ~CH263Encoder() override;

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

    static void ToCodecParam(const ENCODER_PARAM& record, H263_CODEC_PARAM* param);

    LONG FramesIn() const { return m_framesIn; }
    LONG UnitsOut() const { return m_unitsOut; }

private:
    // Deletes the session when there is one: 0, or 1 when the library faulted (the session is
    // then kept).
    HRESULT DeleteSession();
    INT Report(int64_t start, int64_t stop, int32_t bytes);
    // One call of the encode export on the frame record; false when the library faulted.
    bool CallEncode(uint8_t* planes, uint8_t* out, int32_t* bytes);

    CEncoderOutput m_output;  // the callback context and function
    CCodecLibrary m_library;
    LONG m_framesIn = 0;
    LONG m_unitsOut = 0;
    PFN_H263_CreateEncoder m_pfnCreate = nullptr;
    PFN_H263_SetEncoderParam m_pfnSetParam = nullptr;
    PFN_H263_Encode m_pfnEncode = nullptr;
    PFN_H263_DeleteEncoder m_pfnDelete = nullptr;
    CEncoderRecord m_record{ENCODER_PARAM_SIZE_H263};
    void* m_session = nullptr;
    H263_CODEC_FRAME m_frame{};  // reused by every call
    size_t m_lendable = 0;       // the least an output buffer must hold to be lent to the library
};
