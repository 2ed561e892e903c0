// What the MPEG-1 and MPEG-2 codec objects share: both drive a library of the same export set
// and parameter block, synchronously. Each encode call hands back at most one coded picture,
// which is reported before Encode returns; at the end of the stream the pictures the library
// still holds are drained. The two objects differ in their record layout, in how they fill the
// parameter block, and in the result of a failed session creation.
#pragma once

#include <KVMpegCodec.h>

#include "engines/CodecObjectMap.h"
#include "engines/VidEncoder.h"

// The frame-rate code of MPEG video for a frame rate (both formats have codes 1 to 8).
int32_t MpegFrameRateCode(double fps);


class CMpegVidEncoder : public CVidEncoder {
public:
    ~CMpegVidEncoder() override;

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

    // The library's parameter block from the object's own record. The format presets are
    // applied to the own record first (a type whose size does not fit is demoted), so that the
    // record read back afterwards holds what the library was given.
    virtual void ToCodecParam(MPEG_CODEC_PARAM* param) = 0;

    LONG FramesIn() const { return m_framesIn; }
    LONG UnitsOut() const { return m_unitsOut; }

protected:
    // The GOP fields of a record in the format's layout.
    struct GopFields {
        int32_t* frames;     // frames_in_group, N
        int32_t* subgroup;   // frames_in_subgroup, M
        int32_t* closedGop;
    };

    // Loads the library and binds its exports; the subclass then writes its defaults with
    // FinishConstruction. createFailure: Open's result when the library makes no session.
    CMpegVidEncoder(const CodecObjectArgs& args, UINT recordSize, LPCWSTR library, HRESULT createFailure);
    void FinishConstruction(const CodecObjectArgs& args);
    virtual GopFields GopOf(ENCODER_PARAM* param) = 0;

    // The block's fields that both layouts fill alike: the common part, then the fields the
    // two codec parts both name.
    static void FillCommon(const ENCODER_PARAM& record, MPEG_CODEC_PARAM* param);
    template <typename Part>
    static void FillPart(const Part& part, MPEG_CODEC_PARAM* p) {
        MpegCodecFillPart(part, p);
    }

    CCodecLibrary m_library;
    DWORD m_dwCodecType;
    CEncoderRecord m_record;

private:
    HRESULT FinishSession();
    // Reports the picture the library wrote (its buffer and times are in the frame record).
    INT Report(const MPEG_CODEC_FRAME& frame, int32_t bytes);

    void* m_session = nullptr;
    PFN_Createncoder_api m_pfnCreate = nullptr;
    PFN_OmduSetEncoderParams_api m_pfnSetParams = nullptr;
    PFN_OmduEncodeVideoFrame_api m_pfnEncode = nullptr;
    PFN_OmduFinishEncodeVideo_api m_pfnFinish = nullptr;
    CEncoderOutput m_output;
    LONG m_framesIn = 0;
    LONG m_unitsOut = 0;
    HRESULT m_createFailure;
    bool m_bound = false;
    size_t m_lendable = 0;  // the least an output buffer must hold to be lent to the library
};
