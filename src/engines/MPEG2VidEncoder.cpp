/*
 * Supplies the MPEG-2, SVCD and DVD parts of the common MPEG codec object: default values and the
 * translation of the stored record into codec parameters. An SVCD or DVD type whose picture size
 * does not fit is turned into plain MPEG-2 before the parameters are filled. The defaults are a
 * separate function so that another wrapper can build on them.
 */
#include "engines/MPEG2VidEncoder.h"

#include <cstring>

#include <KVCodecTypes.h>

namespace {

constexpr int32_t kVideoFormatNtsc = 2;

// The sizes at which an SVCD or DVD type stays what it is: DVD's full size, and for SVCD its
// own 480-wide size as well; 480 lines for NTSC, 576 for any other video format.
bool KeepsPreset(uint32_t type, int32_t width, int32_t height, int32_t videoFormat) {
    // With video format 1, SVCD at 480x576 keeps its type but DVD at that size does not; 720x480
    // needs video format 2 for either.
    const int32_t lines = videoFormat == kVideoFormatNtsc ? 480 : 576;
    if (height != lines) return false;
    return width == 720 || (type == ENCODE_SVCD && width == 480);
}

// Cross-multiplying in 64 bits compares the ratios exactly and without overflow: 8:6 gives 24 = 24
// and counts as 4:3. A ratio such as 5:4 matches neither and falls back to the square code.
int32_t AspectCode(int32_t x, int32_t y) {
    if (x > 0 && y > 0 && int64_t{x} * 3 == int64_t{y} * 4) return MPEG2_ASPECT_4_3;
    if (x > 0 && y > 0 && int64_t{x} * 9 == int64_t{y} * 16) return MPEG2_ASPECT_16_9;
    return MPEG_ASPECT_SQUARE;
}

}  // namespace

CMPEG2VidEncoder::CMPEG2VidEncoder(const CodecObjectArgs& args)
    : CMpegVidEncoder(args, ENCODER_PARAM_SIZE_MPEG2, kMpeg2Library, 1) {
    FinishConstruction(args);
}

HRESULT CMPEG2VidEncoder::GetDefaultParameter(ENCODER_PARAM* param) {
    if (!param) return E_POINTER;
    CRecordLock hold(m_record.Lock());
    WriteOwnMpeg2Defaults(param);
    return S_OK;
}

// Takes no lock itself; GetDefaultParameter holds the record lock around it, since param may be
// the object's own record.
void WriteOwnMpeg2Defaults(ENCODER_PARAM* param) {
    WriteCommonDefaults(param, 352, 288, 3600);
    MPEG2_ENCODER_PART& m = param->mpeg2;
    m.profile = 4;
    m.level = 8;
    m.frames_in_group = 16;
    m.frames_in_subgroup = 1;
    m.closed_gop = 1;
    m.repeat_sequence_hdr = 1;
    m.fieldmode = 0;
    m.chroma_format = 1;
    m.video_format = kVideoFormatNtsc;
    m.color_primaries = 5;
    m.transfer_characteristics = 4;
    m.matrix_coefficients = 5;
    m.bitrate_mode = MPEG_BITRATE_CONSTANT;
    m.vbr_maximum_bit_rate = 7200;
    m.vbr_average_bit_rate = 3600;
    m.vbv_buffer_size = 0;
    m.display_horizontal_size = 352;
    m.display_vertical_size = 288;
    m.topfirst = 0;
    m.prog_frame = 1;
    m.forw_hor_f_code = m.forw_vert_f_code = m.back_hor_f_code = m.back_vert_f_code = 0;
    m.me_performance = 10;
    m.userData = nullptr;
    m.userData_length = 0;
    m.encode_mode = 0;
    std::memset(m.reserved, 0, sizeof(m.reserved));
}

void CMPEG2VidEncoder::ToCodecParam(MPEG_CODEC_PARAM* p) {
    CRecordLock hold(m_record.Lock());
    ENCODER_PARAM& r = m_record.Param();
    MPEG2_ENCODER_PART& m = r.mpeg2;
    // Both changes go into the stored record. A type turned into MPEG-2 keeps the subgroup of 3,
    // whereas a record that was MPEG-2 from the start keeps its own value.
    if (r.video_format_type != ENCODE_MPEG2) {
        m.frames_in_subgroup = 3;
        if (!KeepsPreset(r.video_format_type, r.target_width, r.target_height, m.video_format))
            r.video_format_type = ENCODE_MPEG2;
    }
    FillCommon(r, p);
    MpegCodecFillMpeg2Part(m, p);
    // MPEG-2 codes the shape of the whole display, so the picture size plays no part here, unlike
    // in MPEG-1.
    p->aspect_code = AspectCode(r.target_aspect_x, r.target_aspect_y);
}
