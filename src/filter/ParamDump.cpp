/*
 * Writes an encoder record to the log field by field, driven by constant tables rather than a
 * separate print call per member. A table row pairs a member's name with its byte offset and kind;
 * DumpEncoderParam walks the common table, then picks a second one from the record's codec type,
 * and DumpField reads and prints each entry. The kind settles three things that must agree: the
 * bytes checked against the record's size, the type read, and the printf conversion. The accessors
 * hand out the same tables as spans, so reordering rows changes both the log and what their
 * callers see.
 */
#include "filter/ParamDump.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "module/KVLog.h"

namespace {

constexpr DWORD kDumpLevel = 4;

// The empty wide literal before the stringized name makes the joined string wide, and renaming a
// member renames its log label too. The kind has to fit the member's real type, since nothing here
// compares the two.
#define KV_FIELD(field, kind) ENCODER_PARAM_FIELD{L"" #field, offsetof(ENCODER_PARAM, field), ParamFieldKind::kind}
// For members of a nested codec part. The offset still counts from the start of the whole record,
// as DumpField needs, but the label omits the part, so profile, level and closed_gop read alike in
// H.264 and MPEG-2 logs.
#define KV_PART_FIELD(part, field, kind) \
    ENCODER_PARAM_FIELD{L"" #field, offsetof(ENCODER_PARAM, part.field), ParamFieldKind::kind}

// Row order is log order: aspect_ratio_y comes before aspect_ratio_x, and the rt_source edges run
// left, right, top, bottom, which is not the member order of a RECT.
constexpr ENCODER_PARAM_FIELD kCommonFields[] = {
    KV_FIELD(video_format_type, CodecType), KV_FIELD(width, Int),
    KV_FIELD(height, Int),                  KV_FIELD(target_width, Int),
    KV_FIELD(target_height, Int),           KV_FIELD(target_bit_rate, Int),
    KV_FIELD(aspect_ratio_y, Int),          KV_FIELD(aspect_ratio_x, Int),
    KV_FIELD(frame_rate, Double),           KV_FIELD(manager, Pointer),
    KV_FIELD(target_aspect_x, Int),         KV_FIELD(target_aspect_y, Int),
    KV_FIELD(target_frame_rate, Double),    KV_FIELD(rt_source_left, Int),
    KV_FIELD(rt_source_right, Int),         KV_FIELD(rt_source_top, Int),
    KV_FIELD(rt_source_bottom, Int),
};

#define KV_H264(field, kind) KV_PART_FIELD(h264, field, kind)
constexpr ENCODER_PARAM_FIELD kH264Fields[] = {
    KV_H264(preset_mode, Int),
    KV_H264(profile, Int),
    KV_H264(level, Int),
    KV_H264(idr_interval, Int),
    KV_H264(successive_bframes, Int),
    KV_H264(num_slices, Int),
    KV_H264(thread_count, Int),
    KV_H264(closed_gop, Int),
    KV_H264(enable_adaptive_gop, Int),
    KV_H264(entropy_method, Int),
    KV_H264(enable_deblock, Int),
    KV_H264(me_method, Int),
    KV_H264(maxnum_ref_forward, Int),
    KV_H264(pre_process, Int),
    KV_H264(interlace, Int),
    KV_H264(top_field_first, Int),
    KV_H264(video_quality_level, Int),
    KV_H264(rate_control_type, Int),
    KV_H264(quality_rank, Int),
    KV_H264(qp_i, Int),
    KV_H264(qp_p, Int),
    KV_H264(qp_b, Int),
    KV_H264(bit_rate_buffer_size, Int),
    KV_H264(enable_skip_frame, Int),
    KV_H264(max_bit_rate, Int),
    KV_H264(realtime, Int),
    KV_H264(delay, Seconds),
    KV_H264(intra_mode, Int),
    KV_H264(inter_p_mode, Int),
    KV_H264(inter_b_mode, Int),
    KV_H264(use_hadamard, Int),
    KV_H264(search_range, Int),
    KV_H264(subpixel_mode, Int),
    KV_H264(use_bframe_ref, Int),
    KV_H264(use_weighted_prediction, Int),
    KV_H264(alpha_offset, Int),
    KV_H264(beta_offset, Int),
    KV_H264(use_default_matrix, Int),
    KV_H264(f_matrix, Pointer),
    KV_H264(pixel_depth, Int),
    KV_H264(vui_present_flag, Int),
    KV_H264(sequence_end_code, Int),
    KV_H264(quant_Cb_offset, Int),
    KV_H264(quant_Cr_offset, Int),
    KV_H264(hDevice, Pointer),
    KV_H264(cpu_usage_percent, Int),
    KV_H264(pContext, Pointer),
    KV_H264(use_aud_unit, Int),
    KV_H264(repeat_headers, Int),
    KV_H264(init_qp, Int),
    KV_H264(kv_GPUType, Hex),
};
#undef KV_H264

#define KV_MPEG2(field, kind) KV_PART_FIELD(mpeg2, field, kind)
constexpr ENCODER_PARAM_FIELD kMpeg2Fields[] = {
    KV_MPEG2(profile, Int),
    KV_MPEG2(level, Int),
    KV_MPEG2(frames_in_group, Int),
    KV_MPEG2(frames_in_subgroup, Int),
    KV_MPEG2(closed_gop, Int),
    KV_MPEG2(repeat_sequence_hdr, Int),
    KV_MPEG2(fieldmode, Int),
    KV_MPEG2(chroma_format, Int),
    KV_MPEG2(video_format, Int),
    KV_MPEG2(color_primaries, Int),
    KV_MPEG2(transfer_characteristics, Int),
    KV_MPEG2(matrix_coefficients, Int),
    KV_MPEG2(bitrate_mode, Int),
    KV_MPEG2(vbr_maximum_bit_rate, Int),
    KV_MPEG2(vbr_average_bit_rate, Int),
    KV_MPEG2(vbv_buffer_size, Int),
    KV_MPEG2(display_horizontal_size, Int),
    KV_MPEG2(display_vertical_size, Int),
    KV_MPEG2(topfirst, Int),
    KV_MPEG2(prog_frame, Int),
    KV_MPEG2(forw_hor_f_code, Int),
    KV_MPEG2(forw_vert_f_code, Int),
    KV_MPEG2(back_hor_f_code, Int),
    KV_MPEG2(back_vert_f_code, Int),
    KV_MPEG2(me_performance, Int),
    KV_MPEG2(userData, Pointer),
    KV_MPEG2(userData_length, Int),
    KV_MPEG2(encode_mode, Int),
};
#undef KV_MPEG2
#undef KV_FIELD
#undef KV_PART_FIELD

// Has to match the type DumpField reads for the same kind; a width that is too small would let a
// read run past the record's stated size. The default covers the four-byte kinds Int, Hex and
// CodecType.
size_t WidthOf(ParamFieldKind kind) {
    switch (kind) {
        case ParamFieldKind::Double:
        case ParamFieldKind::Seconds: return sizeof(double);
        case ParamFieldKind::Pointer: return sizeof(void*);
        default: return sizeof(uint32_t);
    }
}

template <class T>
T Read(const ENCODER_PARAM* param, size_t offset) {
    T value;
    // Copying bytes avoids alignment and aliasing trouble at whatever offset the table gives. The
    // bounds are the caller's duty.
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(param) + offset, sizeof(value));
    return value;
}

void DumpField(const ENCODER_PARAM* param, const ENCODER_PARAM_FIELD& field) {
    // A field is shown only if its last byte lies inside the stated size: a double at offset 40
    // needs a size of at least 48, otherwise it is skipped without a line. A shorter record is
    // thus dumped as far as it reaches.
    if (field.offset + WidthOf(field.kind) > param->size) return;
    // The head becomes part of the format string, which works because a member name cannot contain
    // a percent sign.
    const std::wstring head = std::wstring(L" param ") + field.name + L" = ";
    switch (field.kind) {
        case ParamFieldKind::Int:
            KVLOG_Print(kDumpLevel, (head + L"%d").c_str(), Read<int32_t>(param, field.offset));
            break;
        case ParamFieldKind::Hex:
            KVLOG_Print(kDumpLevel, (head + L"%x").c_str(), Read<uint32_t>(param, field.offset));
            break;
        case ParamFieldKind::CodecType:
            // The conversion brings its own leading space, so this line shows two spaces after the
            // equals sign.
            KVLOG_Print(kDumpLevel, (head + L" 0x%04x").c_str(), Read<uint32_t>(param, field.offset));
            break;
        case ParamFieldKind::Double:
            // One decimal only: a rate of 29.97 is logged as 30.0, so close rates can look equal.
            KVLOG_Print(kDumpLevel, (head + L"%3.1f").c_str(), Read<double>(param, field.offset));
            break;
        case ParamFieldKind::Seconds:
            KVLOG_Print(kDumpLevel, (head + L"%g").c_str(), Read<double>(param, field.offset));
            break;
        case ParamFieldKind::Pointer: {
            // The line keeps its 32-bit conversion; the low half of the address identifies it.
            const auto address = reinterpret_cast<uintptr_t>(Read<void*>(param, field.offset));
            KVLOG_Print(kDumpLevel, (head + L"%x").c_str(), static_cast<uint32_t>(address));
            break;
        }
    }
}

void DumpFields(const ENCODER_PARAM* param, std::span<const ENCODER_PARAM_FIELD> fields) {
    for (const ENCODER_PARAM_FIELD& field : fields) DumpField(param, field);
}

}  // namespace

// The spans point at constant arrays of static storage, so they stay valid for the program's whole
// run.
std::span<const ENCODER_PARAM_FIELD> EncoderParamCommonFields() { return kCommonFields; }
std::span<const ENCODER_PARAM_FIELD> EncoderParamH264Fields() { return kH264Fields; }
std::span<const ENCODER_PARAM_FIELD> EncoderParamMpeg2Fields() { return kMpeg2Fields; }

void DumpEncoderParam(const ENCODER_PARAM* param) {
    if (!param) return;
    DumpFields(param, kCommonFields);
    // The codec type decides which nested part is meaningful; SVCD and DVD records use the MPEG-2
    // part and therefore its table.
    switch (EncodeFormatOf(param->video_format_type)) {
        case ENCODE_H264: DumpFields(param, kH264Fields); break;
        case ENCODE_MPEG2:
        case ENCODE_SVCD:
        case ENCODE_DVD: DumpFields(param, kMpeg2Fields); break;
        default: break;
    }
}
