// The H.264 Annex B header reader: splits a byte stream at its start codes, sorts the NAL
// units into sequence parameter sets, picture parameter sets and coded slices, and keeps the
// few syntax elements the H.264 codec object passes on to its library in a state record.
// It decodes no picture data and keeps no NAL unit after a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One NAL unit, with its emulation-prevention bytes removed.
struct NAL_UNIT {
    int32_t startCodeLength;  // 3 or 4
    uint32_t length;          // payload bytes: header byte included, start code and trailing zeros excluded
    uint32_t capacity;        // of the payload buffer: the length plus the reader's look-ahead
    int32_t nal_unit_type;
    int32_t nal_ref_idc;
    int32_t forbidden_zero_bit;
    uint8_t* payload;  // zero-filled beyond length
};

struct H264_HEADER_STATE {
    // Bit reader over the NAL unit being read.
    uint32_t cacheWord;    // the 32 bits under the read position, most significant first
    uint32_t nextWord;     // the following 32 bits
    uint32_t bitPosition;  // bits of the cache word already consumed (0 to 31 between calls)
    const uint8_t* readPointer;   // next four bytes to load
    const uint8_t* payloadStart;  // first byte of the NAL unit
    uint32_t payloadLength;
    uint32_t overrun;  // 1 once a read went past the end of the NAL unit

    // From the last sequence parameter set.
    uint8_t profile_idc;
    uint8_t level_idc;
    uint8_t pic_order_cnt_type;
    uint8_t num_ref_frames;
    uint8_t direct_8x8_inference_flag;
    uint8_t log2_max_frame_num_minus4;
    uint8_t log2_max_pic_order_cnt_lsb_minus4;
    uint8_t frame_mbs_only_flag;
    uint8_t frame_cropping_flag;
    uint8_t mb_adaptive_frame_field_flag;
    // From the last picture parameter set.
    uint8_t pic_order_present_flag;
    uint8_t entropy_coding_mode_flag;
    uint8_t weighted_pred_flag;
    uint16_t weighted_bipred_idc;
    int8_t pic_init_qp_minus26;
    int8_t pic_init_qs_minus26;
    int8_t chroma_qp_index_offset;
    uint8_t deblocking_filter_control_present_flag;
    uint8_t constrained_intra_pred_flag;
    uint8_t num_ref_idx_l0_active_minus1;

    uint32_t nal_unit_type;      // of the last NAL unit parsed
    uint32_t slice_type;         // of the first slice of the last call
    uint32_t pic_order_cnt_lsb;  // of the last slice parsed

    // Kept for the slice header syntax of 4:4:4 streams coded as three colour planes.
    uint8_t separate_colour_plane_flag;
    // 1 once a sequence parameter set was read by any call.
    uint8_t have_sps;
};

// Lists one call builds; units beyond a list's room are released unread.
constexpr size_t kMaxSpsUnits = 32;
constexpr size_t kMaxPpsUnits = 256;
constexpr size_t kMaxSliceUnits = 64;

struct H264_NALU_LISTS {
    std::vector<NAL_UNIT*> sps;
    std::vector<NAL_UNIT*> pps;
    std::vector<NAL_UNIT*> slices;
};

// The nal_unit_type in the state after the call, or -1 when the bytes could not be split.
int ParseH264Headers(H264_HEADER_STATE* state, const uint8_t* data, const uint32_t* length);

int SplitAnnexbNALUs(const uint8_t* data, uint32_t length, H264_NALU_LISTS* lists);
// Reads one unit from data (remaining bytes long), which starts at a start code.
int GetAnnexbNALU(uint32_t remaining, const uint8_t* data, NAL_UNIT* nalu, uint32_t* consumed);
// Releases every unit of the lists and empties them.
void ReleaseNALUs(H264_NALU_LISTS* lists);
NAL_UNIT* AllocNALU(uint32_t capacity);
void FreeNALU(NAL_UNIT* nalu);

// 0, or -1 when forbidden_zero_bit is set or the unit is malformed or cut short; the state's
// fields change only when the unit was read whole.
int ParseSPS(const uint8_t* payload, H264_HEADER_STATE* state, uint32_t length);
int ParsePPS(const uint8_t* payload, H264_HEADER_STATE* state, uint32_t length);
int ParseSliceHeader(const uint8_t* payload, H264_HEADER_STATE* state, uint32_t length);

// Bit reader over the state. Bytes past the end of the unit read as zero and set overrun.
void StartBitReader(H264_HEADER_STATE* state, const uint8_t* payload, uint32_t length);
uint32_t ReadBits(H264_HEADER_STATE* state, uint32_t n);  // n up to 32
uint32_t ShowBits(H264_HEADER_STATE* state, uint32_t n);
uint32_t ReadUE(H264_HEADER_STATE* state);  // sets overrun for a code longer than 32 bits
int32_t ReadSE(H264_HEADER_STATE* state);
