// The MPEG-2 codec object (codec types 2 MPEG-2, 3 SVCD and 4 DVD) over KVMpeg2EncPro.dll.
#pragma once

#include "engines/MpegVidEncoder.h"

constexpr const wchar_t* kMpeg2Library = L"KVMpeg2EncPro.dll";

// The own MPEG-2 codec's defaults (the Intel wrapper's MPEG-2 record builds on them).
void WriteOwnMpeg2Defaults(ENCODER_PARAM* param);

class CMPEG2VidEncoder : public CMpegVidEncoder {
public:
    explicit CMPEG2VidEncoder(const CodecObjectArgs& args);

    HRESULT GetDefaultParameter(ENCODER_PARAM* param) override;
    void ToCodecParam(MPEG_CODEC_PARAM* param) override;

protected:
    GopFields GopOf(ENCODER_PARAM* param) override {
        return {&param->mpeg2.frames_in_group, &param->mpeg2.frames_in_subgroup, &param->mpeg2.closed_gop};
    }
};
