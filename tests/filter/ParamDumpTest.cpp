// The parameter dump: the exact level-4 lines for each record family.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "KVEncoderParam.h"
#include "LogCapture.h"
#include "filter/ParamDump.h"

namespace {

// Every 32-bit word holds its own byte offset, so each line shows where its value came from;
// the doubles and pointers get values of their own.
ENCODER_PARAM Numbered(uint32_t type) {
    ENCODER_PARAM p;
    uint32_t words[sizeof(p) / 4];
    // Word 74 holds 296, for example. The H.264 and MPEG-2 parts share the same bytes, so 296
    // shows up as preset_mode in one dump and as profile in the other.
    for (uint32_t i = 0; i < sizeof(p) / 4; ++i) words[i] = i * 4;
    std::memcpy(&p, words, sizeof(p));
    p.id = PARAM_ID_ENCODER;
    // These assignments overwrite numbered words, so they have to follow the copy. The type and
    // the size steer the dump: the type picks the codec part and the size says where the record
    // ends.
    p.size = EncoderParamSizeOf(type);
    p.video_format_type = type;
    p.frame_rate = 29.97;
    p.target_frame_rate = 25.0;
    // The dump prints the low 32 bits of a pointer in hexadecimal, hence 90abcdef; the upper half
    // is filled so that a full-width print would show.
    p.manager = reinterpret_cast<IDirect3DDeviceManager9*>(uintptr_t{0x1111111190ABCDEF});
    return p;
}

// The order is the dump's, not that of the offsets (target_height at 44 is followed by
// target_bit_rate at 20), and the comparison is exact. 29.97 appears as 30.0 because rates are
// printed with one decimal.
const std::vector<std::wstring> kCommonLines = {
    L" param width = 12",          L" param height = 16",          L" param target_width = 40",
    L" param target_height = 44",  L" param target_bit_rate = 20", L" param aspect_ratio_y = 24",
    L" param aspect_ratio_x = 28", L" param frame_rate = 30.0",    L" param manager = 90abcdef",
    L" param target_aspect_x = 56", L" param target_aspect_y = 60", L" param target_frame_rate = 25.0",
    L" param rt_source_left = 64", L" param rt_source_right = 72", L" param rt_source_top = 68",
    L" param rt_source_bottom = 76",
};

// The type line comes first, then the 16 common ones, then the codec part; with the default empty
// part 17 lines are left.
std::vector<std::wstring> Expected(const wchar_t* typeLine, std::vector<std::wstring> part = {}) {
    std::vector<std::wstring> lines = {typeLine};
    lines.insert(lines.end(), kCommonLines.begin(), kCommonLines.end());
    lines.insert(lines.end(), part.begin(), part.end());
    return lines;
}

TEST(ParamDump, H264RecordShowsTheCommonAndTheH264Lines) {
    ENCODER_PARAM p = Numbered(0x25);
    // The values set here stand out from the offsets: -3 shows a signed print, the f_matrix
    // pointer loses its upper half and the leading zeros of 00C0FFEE, and a null pointer appears
    // as 0.
    p.h264.qp_b = -3;
    p.h264.delay = 0.5;
    p.h264.f_matrix = reinterpret_cast<void*>(uintptr_t{0xFEEDFACE00C0FFEE});
    p.h264.hDevice = nullptr;
    p.h264.pContext = reinterpret_cast<void*>(uintptr_t{0xABCDEF});
    LogCapture log(4);
    DumpEncoderParam(&p);
    // repeat_headers (512) comes after use_aud_unit (516) because the dump prints them so.
    // kv_GPUType is printed in hexadecimal: 230 is no multiple of 4 and so no decimal offset, but
    // 0x230 is 560, which is one.
    EXPECT_EQ(log.Lines(4), Expected(L" param video_format_type =  0x0025", {
        L" param preset_mode = 296",          L" param profile = 300",
        L" param level = 304",                L" param idr_interval = 308",
        L" param successive_bframes = 312",   L" param num_slices = 316",
        L" param thread_count = 320",         L" param closed_gop = 324",
        L" param enable_adaptive_gop = 328",  L" param entropy_method = 332",
        L" param enable_deblock = 336",       L" param me_method = 340",
        L" param maxnum_ref_forward = 344",   L" param pre_process = 348",
        L" param interlace = 352",            L" param top_field_first = 356",
        L" param video_quality_level = 360",  L" param rate_control_type = 364",
        L" param quality_rank = 368",         L" param qp_i = 372",
        L" param qp_p = 376",                 L" param qp_b = -3",
        L" param bit_rate_buffer_size = 384", L" param enable_skip_frame = 388",
        L" param max_bit_rate = 392",         L" param realtime = 396",
        L" param delay = 0.5",                L" param intra_mode = 408",
        L" param inter_p_mode = 412",         L" param inter_b_mode = 416",
        L" param use_hadamard = 420",         L" param search_range = 424",
        L" param subpixel_mode = 428",        L" param use_bframe_ref = 432",
        L" param use_weighted_prediction = 436", L" param alpha_offset = 440",
        L" param beta_offset = 444",          L" param use_default_matrix = 448",
        L" param f_matrix = c0ffee",          L" param pixel_depth = 464",
        L" param vui_present_flag = 468",     L" param sequence_end_code = 472",
        L" param quant_Cb_offset = 476",      L" param quant_Cr_offset = 480",
        L" param hDevice = 0",                L" param cpu_usage_percent = 496",
        L" param pContext = abcdef",          L" param use_aud_unit = 516",
        L" param repeat_headers = 512",       L" param init_qp = 520",
        L" param kv_GPUType = 230",
    }));
}

TEST(ParamDump, Mpeg2FamilyShowsTheMpeg2Lines) {
    const std::vector<std::wstring> mpeg2 = {
        L" param profile = 296",           L" param level = 300",
        L" param frames_in_group = 304",   L" param frames_in_subgroup = 308",
        L" param closed_gop = 312",        L" param repeat_sequence_hdr = 316",
        L" param fieldmode = 320",         L" param chroma_format = 324",
        L" param video_format = 328",      L" param color_primaries = 332",
        L" param transfer_characteristics = 336", L" param matrix_coefficients = 340",
        L" param bitrate_mode = 344",      L" param vbr_maximum_bit_rate = 348",
        L" param vbr_average_bit_rate = 352", L" param vbv_buffer_size = 356",
        L" param display_horizontal_size = 360", L" param display_vertical_size = 364",
        L" param topfirst = 368",          L" param prog_frame = 372",
        L" param forw_hor_f_code = 376",   L" param forw_vert_f_code = 380",
        L" param back_hor_f_code = 384",   L" param back_vert_f_code = 388",
        L" param me_performance = 392",    L" param userData = 1000",
        L" param userData_length = 408",   L" param encode_mode = 412",
    };
    // These types get the same codec part; a new LogCapture in each round keeps the lines of
    // earlier records out.
    for (uint32_t type : {2u, 3u, 4u, 0x22u, 0x8003u}) {
        ENCODER_PARAM p = Numbered(type);
        p.mpeg2.userData = reinterpret_cast<uint8_t*>(uintptr_t{0x1000});
        LogCapture log(4);
        DumpEncoderParam(&p);
        EXPECT_EQ(log.Lines(4), Expected(KvFormat(L" param video_format_type =  0x%04x", type).c_str(), mpeg2))
            << std::hex << type;
    }
}

TEST(ParamDump, OtherFormatsShowTheCommonLinesOnly) {
    for (uint32_t type : {0u, 1u, 6u, 7u, 8u, 9u, 0x10u}) {
        // Numbered fills the codec bytes for these types too, so a codec line printed by mistake
        // would make the lists differ.
        ENCODER_PARAM p = Numbered(type);
        LogCapture log(4);
        DumpEncoderParam(&p);
        EXPECT_EQ(log.Lines(4), Expected(KvFormat(L" param video_format_type =  0x%04x", type).c_str()))
            << std::hex << type;
    }
}

TEST(ParamDump, FieldsBeyondTheRecordsSizeAreNotRead) {
    ENCODER_PARAM p = Numbered(5);
    // The type stays 5, so the H.264 part is still chosen and the size alone cuts it short: the
    // fields at 296, 300, 304 and 308 fit within 312 bytes, and the next one starts there.
    p.size = ENCODER_PARAM_SIZE_MJPEG;  // 312: the H.264 part ends after idr_interval
    LogCapture log(4);
    DumpEncoderParam(&p);
    const auto lines = log.Lines(4);
    ASSERT_EQ(lines.size(), 17u + 4u);
    EXPECT_EQ(lines.back(), L" param idr_interval = 308");
    // A null record is accepted and adds nothing: the count stays at the 21 lines captured before.
    DumpEncoderParam(nullptr);
    EXPECT_EQ(log.Lines(4).size(), 21u);
}

TEST(ParamDump, SilentBelowLevelFour) {
    ENCODER_PARAM p = Numbered(5);
    // Level 3 leaves out the level-4 lines, so asking for them gives an empty list.
    LogCapture log(3);
    DumpEncoderParam(&p);
    EXPECT_TRUE(log.Lines(4).empty());
}

}  // namespace
