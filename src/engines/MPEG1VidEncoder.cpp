/*
 * Supplies the MPEG-1 and VCD parts of the common MPEG codec object: the default record and the
 * translation of the stored record into codec parameters. The translation first settles whether a
 * VCD type can stand, then lets the common helpers fill the parameters, and finally writes the
 * values fixed for MPEG-1 over them.
 */
#include "engines/MPEG1VidEncoder.h"

#include <cmath>
#include <cstring>

#include <KVCodecTypes.h>

namespace {

// Height over width of one sample, codes 1 to 14 of MPEG-1's pel aspect ratio.
const double kPelAspect[] = {1.0,    0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935,
                             0.9157, 0.9815, 1.0255, 1.0695, 1.0950, 1.1575, 1.2015};

bool IsVcdSize(int32_t width, int32_t height) { return width == 352 && (height == 240 || height == 288); }

}  // namespace

int32_t Mpeg1AspectCode(int32_t aspectX, int32_t aspectY, int32_t width, int32_t height) {
    if (aspectX <= 0 || aspectY <= 0 || width <= 0 || height <= 0) return MPEG_ASPECT_SQUARE;
    // For 4:3 over 352x288 this is 3 * 352 / (4 * 288) = 0.9167, nearest to 0.9157, code 8; over
    // 352x240 it is 1.1, which gives code 12. On a tie the lower code stays.
    const double pel = (static_cast<double>(aspectY) * width) / (static_cast<double>(aspectX) * height);
    int32_t best = 1;
    for (int32_t code = 2; code <= 14; ++code)
        if (std::fabs(kPelAspect[code - 1] - pel) < std::fabs(kPelAspect[best - 1] - pel)) best = code;
    return best;
}

CMPEG1VidEncoder::CMPEG1VidEncoder(const CodecObjectArgs& args)
    : CMpegVidEncoder(args, ENCODER_PARAM_SIZE_MPEG1, kMpeg1Library, E_FAIL) {
    // Called in the constructor body because virtual calls reach this class's overrides only from
    // here on.
    FinishConstruction(args);
}

HRESULT CMPEG1VidEncoder::GetDefaultParameter(ENCODER_PARAM* param) {
    if (!param) return E_POINTER;
    CRecordLock hold(m_record.Lock());
    WriteCommonDefaults(param, 352, 288, 1150);
    MPEG1_ENCODER_PART& m = param->mpeg1;
    m.frames_in_group = 15;
    m.frames_in_subgroup = 3;
    m.closed_gop = 1;
    m.repeat_sequence_hdr = 1;
    m.bitrate_mode = MPEG_BITRATE_CONSTANT;
    // For VCD the peak equals the average of 1150; any other type gets 1500.
    m.vbr_maximum_bit_rate = param->video_format_type == ENCODE_VCD ? 1150 : 1500;
    m.vbr_average_bit_rate = 1150;
    m.vbv_buffer_size = 0;
    m.forw_hor_f_code = m.forw_vert_f_code = m.back_hor_f_code = m.back_vert_f_code = 0;
    m.me_performance = 10;
    m.encode_mode = 0;
    m.userData = nullptr;
    m.userData_length = 0;
    std::memset(m.reserved, 0, sizeof(m.reserved));
    return S_OK;
}

void CMPEG1VidEncoder::ToCodecParam(MPEG_CODEC_PARAM* p) {
    CRecordLock hold(m_record.Lock());
    ENCODER_PARAM& r = m_record.Param();
    // This changes the stored record itself, so a VCD type at, say, 720x576 stays MPEG-1
    // afterwards and keeps the subgroup of 3. It must precede the fills, which read the record.
    if (r.video_format_type == ENCODE_VCD) {
        r.mpeg1.frames_in_subgroup = 3;
        if (!IsVcdSize(r.target_width, r.target_height)) r.video_format_type = ENCODE_MPEG1;
    }
    FillCommon(r, p);
    FillPart(r.mpeg1, p);
    p->fieldmode = 0;
    // The display aspect as MPEG-1 carries it: the shape of one sample.
    p->aspect_code = Mpeg1AspectCode(r.target_aspect_x, r.target_aspect_y, r.target_width, r.target_height);
    p->profile = 4;
    p->level = 8;
    p->chroma_format = 1;
    p->video_format = 2;
    p->color_primaries = 5;
    p->transfer_characteristics = 4;
    p->matrix_coefficients = 5;
    p->topfirst = -1;
    p->prog_frame = 1;
}
