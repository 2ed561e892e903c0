#include "engines/LoadIniSettings.h"

#include <cstdio>
#include <cstring>

#include <win32/crt.h>
#include <win32/module.h>
#include <win32/profile.h>

namespace {

constexpr const wchar_t* kIniFileName = L"KVCodec.ini";
constexpr const wchar_t* kEncoderSection = L"KVEncoder";
constexpr const wchar_t* kH264Section = L"H264Enc";

// The H.264 keys in reading order. The key names carry their trailing blank: that is how
// installations have always spelt them, and the profile reader trims blanks on both sides.
struct IniKey {
    const wchar_t* key;
    size_t offset;  // of a 32-bit field, or of the double delay
    bool isDelay;
};

#define KV_H264_KEY(name, field) IniKey{name, offsetof(ENCODER_PARAM, h264.field), false}
constexpr IniKey kH264Keys[] = {
    KV_H264_KEY(L"preset_mode ", preset_mode),
    KV_H264_KEY(L"profile ", profile),
    KV_H264_KEY(L"level ", level),
    KV_H264_KEY(L"idr_interval ", idr_interval),
    KV_H264_KEY(L"successive_bframes ", successive_bframes),
    KV_H264_KEY(L"num_slices ", num_slices),
    KV_H264_KEY(L"thread_count ", thread_count),
    KV_H264_KEY(L"closed_gop ", closed_gop),
    KV_H264_KEY(L"enable_adaptive_gop ", enable_adaptive_gop),
    KV_H264_KEY(L"entropy_method ", entropy_method),
    KV_H264_KEY(L"enable_deblock ", enable_deblock),
    KV_H264_KEY(L"me_method ", me_method),
    KV_H264_KEY(L"maxnum_ref_forward ", maxnum_ref_forward),
    KV_H264_KEY(L"pre_process ", pre_process),
    KV_H264_KEY(L"interlace ", interlace),
    KV_H264_KEY(L"top_field_first ", top_field_first),
    KV_H264_KEY(L"video_quality_level ", video_quality_level),
    KV_H264_KEY(L"rate_control_type ", rate_control_type),
    KV_H264_KEY(L"quality_rank ", quality_rank),
    KV_H264_KEY(L"qp_i ", qp_i),
    KV_H264_KEY(L"qp_p ", qp_p),
    KV_H264_KEY(L"qp_b ", qp_b),
    KV_H264_KEY(L"bit_rate_buffer_size ", bit_rate_buffer_size),
    KV_H264_KEY(L"enable_skip_frame ", enable_skip_frame),
    KV_H264_KEY(L"max_bit_rate ", max_bit_rate),
    KV_H264_KEY(L"realtime ", realtime),
    IniKey{L"delay ", offsetof(ENCODER_PARAM, h264.delay), true},
    KV_H264_KEY(L"intra_mode ", intra_mode),
    KV_H264_KEY(L"inter_p_mode ", inter_p_mode),
    KV_H264_KEY(L"inter_b_mode ", inter_b_mode),
    KV_H264_KEY(L"use_hadamard ", use_hadamard),
    KV_H264_KEY(L"search_range ", search_range),
    KV_H264_KEY(L"subpixel_mode ", subpixel_mode),
    KV_H264_KEY(L"use_bframe_ref ", use_bframe_ref),
    KV_H264_KEY(L"use_weighted_prediction ", use_weighted_prediction),
    KV_H264_KEY(L"alpha_offset ", alpha_offset),
    KV_H264_KEY(L"beta_offset ", beta_offset),
    KV_H264_KEY(L"vui_present_flag ", vui_present_flag),
    KV_H264_KEY(L"sequence_end_code ", sequence_end_code),
    KV_H264_KEY(L"cpu_usage_percent ", cpu_usage_percent),
    KV_H264_KEY(L"repeat_headers ", repeat_headers),
    KV_H264_KEY(L"use_aud_unit ", use_aud_unit),
    KV_H264_KEY(L"init_qp ", init_qp),
    KV_H264_KEY(L"frame_packing_type ", frame_packing_type),
    KV_H264_KEY(L"KV_GPUType ", kv_GPUType),
};
#undef KV_H264_KEY

// Reads one 32-bit field, with its current value as the default.
void ReadField(ENCODER_PARAM* param, const IniKey& entry, const wchar_t* path) {
    unsigned char* field = reinterpret_cast<unsigned char*>(param) + entry.offset;
    INT current;
    std::memcpy(&current, field, sizeof(current));
    UINT value = GetPrivateProfileIntW(kH264Section, entry.key, current, path);
    std::memcpy(field, &value, sizeof(value));
}

// The delay is a double read as a whole number of the file. A file without the key leaves
// the field as it is (the whole-number default would drop any fraction).
void ReadDelay(ENCODER_PARAM* param, const IniKey& entry, const wchar_t* path) {
    UINT first = GetPrivateProfileIntW(kH264Section, entry.key, 0, path);
    UINT second = GetPrivateProfileIntW(kH264Section, entry.key, 1, path);
    if (first != second) return;  // absent: each read gave back its own default
    param->h264.delay = static_cast<double>(first);
}

bool FileOpens(const std::wstring& path) {
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}

}  // namespace

std::wstring CodecIniPath() {
    return KvModuleFolderOf(reinterpret_cast<const void*>(&LoadIniSettings)) + kIniFileName;
}

HRESULT LoadIniSettings(INT enable, ENCODER_PARAM* param) {
    return LoadIniSettingsFromFile(CodecIniPath(), enable, param);
}

HRESULT LoadIniSettingsFromFile(const std::wstring& path, INT enable, ENCODER_PARAM* param) {
    if (!param || !FileOpens(path) || enable == 0) return S_OK;
    const wchar_t* file = path.c_str();
    // The caller's record may be of a shorter format than the type the file names: no
    // field past its end is written.
    size_t length = param->size != 0 ? param->size : EncoderParamSizeOf(param->video_format_type);
    if (param->size != 0 && length < offsetof(ENCODER_PARAM, video_format_type) + sizeof(param->video_format_type))
        return S_OK;  // not even the codec type fits

    param->video_format_type =
        GetPrivateProfileIntW(kEncoderSection, L"video_format_type", static_cast<INT>(param->video_format_type), file);
    if (EncodeFormatOf(param->video_format_type) != ENCODE_H264) return S_OK;

    for (const IniKey& entry : kH264Keys) {
        if (entry.isDelay) {
            if (entry.offset + sizeof(param->h264.delay) <= length) ReadDelay(param, entry, file);
        } else if (entry.offset + sizeof(INT) <= length) {
            ReadField(param, entry, file);
        }
    }
    return S_OK;
}
