/*
 * Builds an encoder parameter record from fixed values plus a few facts about the source.
 * SetVendorRecordDefaults reduces the codec type to a format, turns away formats it has no values
 * for, clears the record, writes the shared head and passes the matching codec part to one of two
 * fill helpers. The helpers only assign, so a field they do not name keeps the zero from that
 * clearing. Nothing is remembered between calls.
 */
#include "engines/VendorRecords.h"

#include <cstring>

namespace {

void SetH264Defaults(H264_ENCODER_PART* p, uint32_t processors) {
    p->preset_mode = 0;
    p->profile = H264_PROFILE_MAIN;
    p->level = 41;
    p->idr_interval = 15;
    p->successive_bframes = 0;
    p->num_slices = 1;
    // A processor count of 0 becomes one thread, so the record never asks for none.
    p->thread_count = static_cast<int32_t>(processors > 0 ? processors : 1);
    p->closed_gop = 1;
    p->enable_adaptive_gop = 0;
    p->entropy_method = 1;
    p->enable_deblock = 1;
    p->me_method = 0;
    p->maxnum_ref_forward = 1;
    p->pre_process = 1;
    p->interlace = 0;
    p->top_field_first = 1;
    p->video_quality_level = 2;
    p->rate_control_type = 1;
    p->quality_rank = 1;
    p->qp_i = p->qp_p = p->qp_b = 20;
    p->bit_rate_buffer_size = 4500;
    p->enable_skip_frame = 1;
    p->max_bit_rate = 4500;
    p->realtime = 0;
    p->delay = 0.5;
    p->intra_mode = p->inter_p_mode = p->inter_b_mode = -1;
    p->use_hadamard = 1;
    p->search_range = 32;
    p->subpixel_mode = -1;
    p->use_bframe_ref = 0;
    p->use_weighted_prediction = 0;
    p->alpha_offset = p->beta_offset = -1;
    p->use_default_matrix = 1;
    p->f_matrix = nullptr;
    p->pixel_depth = 0;
    p->vui_present_flag = 1;
    p->sequence_end_code = 0;
    p->quant_Cb_offset = p->quant_Cr_offset = 0;
    p->hDevice = nullptr;
    p->cpu_usage_percent = 0;
    p->pContext = nullptr;
}

void SetMpeg2Defaults(MPEG2_ENCODER_PART* p) {
    p->profile = 4;
    p->level = 8;
    p->frames_in_group = 15;
    p->frames_in_subgroup = 3;
    p->closed_gop = 1;
    p->repeat_sequence_hdr = 1;
    p->fieldmode = 0;
    p->chroma_format = 1;
    p->video_format = 2;
    p->color_primaries = 5;
    p->transfer_characteristics = 4;
    p->matrix_coefficients = 5;
    p->bitrate_mode = 0;
    p->vbr_maximum_bit_rate = 7200;
    p->vbr_average_bit_rate = 3600;
    p->vbv_buffer_size = 0;
    p->display_horizontal_size = 352;
    p->display_vertical_size = 288;
    p->topfirst = 0;
    p->prog_frame = 1;
    p->forw_hor_f_code = p->forw_vert_f_code = p->back_hor_f_code = p->back_vert_f_code = 0;
    p->me_performance = 10;
    p->userData = nullptr;
    p->userData_length = 0;
    p->encode_mode = 0;
}

}  // namespace

uint32_t VendorRecordSizeOf(uint32_t codecType) {
    // Formats that SetVendorRecordDefaults refuses also get the MPEG-2 size, so a size from here
    // does not mean that defaults exist.
    return EncodeFormatOf(codecType) == ENCODE_H264 ? ENCODER_PARAM_SIZE_H264 : ENCODER_PARAM_SIZE_MPEG2;
}

bool SetVendorRecordDefaults(ENCODER_PARAM* record, uint32_t codecType, int32_t width, int32_t height,
                             double frameRate, uint32_t processors) {
    const uint32_t format = EncodeFormatOf(codecType);
    if (format != ENCODE_H264 && format != ENCODE_MPEG2 && format != ENCODE_DVD) return false;
    // Clears the whole structure, not just the bytes that size will count, and so has to come
    // before every other write.
    std::memset(record, 0, sizeof(*record));
    record->id = PARAM_ID_ENCODER;
    record->size = VendorRecordSizeOf(codecType);
    record->video_format_type = codecType;
    record->width = width;
    record->height = height;
    if (format == ENCODE_H264) {
        record->target_bit_rate = 3000;
        record->frame_rate = frameRate;
        SetH264Defaults(&record->h264, processors);
    } else {
        // Both ENCODE_MPEG2 and ENCODE_DVD end up here. The caller's frameRate is ignored, and the
        // target equals the vbr_average_bit_rate the helper writes.
        record->target_bit_rate = 3600;
        record->frame_rate = 29.97;
        SetMpeg2Defaults(&record->mpeg2);
    }
    return true;
}
