// The MPEG-1 codec object (codec types 0 MPEG-1 and 1 VCD) over KVMpeg1EncPro.dll.
#pragma once

#include "engines/MpegVidEncoder.h"

constexpr const wchar_t* kMpeg1Library = L"KVMpeg1EncPro.dll";

// The MPEG-1 pel aspect ratio code (1 to 14) nearest to the shape of one sample of a display
// aspect over a picture size; 1 (square samples) when the aspect or the size is missing.
int32_t Mpeg1AspectCode(int32_t aspectX, int32_t aspectY, int32_t width, int32_t height);

class CMPEG1VidEncoder : public CMpegVidEncoder {
public:
    explicit CMPEG1VidEncoder(const CodecObjectArgs& args);

    HRESULT GetDefaultParameter(ENCODER_PARAM* param) override;
    void ToCodecParam(MPEG_CODEC_PARAM* param) override;

protected:
    GopFields GopOf(ENCODER_PARAM* param) override {
        return {&param->mpeg1.frames_in_group, &param->mpeg1.frames_in_subgroup, &param->mpeg1.closed_gop};
    }
};
