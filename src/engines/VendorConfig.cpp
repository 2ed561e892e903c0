/*
 * Translates a stored encoder record into the values each vendor's configuration takes, without
 * keeping state between calls. A codec type id first selects the vendor entry and, for ATI, the
 * compression standard. The ATI and Intel functions then write words into a block the caller
 * supplies, while the NVIDIA one returns an ordered list of parameter steps. Rates are stored in
 * kbit/s and go through BitsPerSecond wherever the vendor counts in bit/s.
 */
#include "engines/VendorConfig.h"

#include <cstring>

namespace {

constexpr int kWindowsXp = 0x501;
constexpr int32_t kRateControlConstant = 1;  // H.264 rate_control_type: constant bit rate
constexpr int32_t kRateControlAverage = 3;
constexpr int32_t kMpeg2VariableRate = 1;    // MPEG-2 bitrate_mode
constexpr int32_t kMaxQuality = 100;
constexpr int32_t kQualityStep = 25;

// Keeps the bit pattern, so -1 becomes 0xFFFFFFFF.
uint32_t Word(int32_t value) { return static_cast<uint32_t>(value); }

// kbit/s to bit/s, saturated to what a 32-bit word holds.
uint32_t BitsPerSecond(double kbps) {
    const double bits = kbps * 1000.0;
    // Written as a negated test so that NaN gives 0 too, along with zero and negative rates. Both
    // range checks come before the cast because converting an out-of-range double to an integer is
    // undefined; 5,000,000 kbit/s would be 5e9 and saturates.
    if (!(bits > 0.0)) return 0;
    return bits >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(bits);
}

NvidiaStep Step(int32_t id, int32_t value) { return NvidiaStep{id, {Word(value), 0, 0, 0}, 1, false}; }

}  // namespace

const VENDOR_ENCODER* VendorEncoderOf(uint32_t codecType) {
    // Static, so the returned pointer stays valid after the call.
    static const VENDOR_ENCODER kVendors[] = {
        {ENCODE_ENGINE_INTEL, &CLSID_IntelVideoEncoder, &IID_IIntelVideoEncoderConfig},
        {ENCODE_ENGINE_ATI, &CLSID_ATIVideoEncoder, &IID_IATIVideoEncoderConfig},
        {ENCODE_ENGINE_NVIDIA, &CLSID_NvidiaVideoEncoder, &IID_INvidiaVideoEncoderConfig},
    };
    for (const VENDOR_ENCODER& vendor : kVendors)
        if (EncodeEngineOf(codecType) == vendor.engineBits) return &vendor;
    return nullptr;
}

uint32_t AtiStandardOf(uint32_t codecType) {
    switch (EncodeFormatOf(codecType)) {
        case ENCODE_H264: return ATI_STANDARD_H264;
        case ENCODE_DVD: return ATI_STANDARD_DVD;
        default: return ATI_STANDARD_MPEG2;
    }
}

void FillAtiBlock(const ENCODER_PARAM& record, bool h264, int windowsVersion, ATI_ENCODER_BLOCK* block) {
    uint32_t* w = block->words;
    const int32_t target = record.target_bit_rate;
    if (h264) {
        const H264_ENCODER_PART& p = record.h264;
        w[ATI_WORD_CONSTANT_RATE] = p.rate_control_type == kRateControlConstant ? 0 : 1;
        w[ATI_WORD_GOP_LENGTH] = Word(p.idr_interval);
        w[ATI_WORD_B_PICTURES] = Word(p.successive_bframes);
        // A maximum counts only when it lies above the target; otherwise the peak is one and a
        // half times the target. A target of 4000 with a maximum of 4000 gives 6,000,000 bit/s.
        w[ATI_WORD_PEAK_BIT_RATE] = p.max_bit_rate > target ? BitsPerSecond(p.max_bit_rate) : BitsPerSecond(target * 1.5);
        // The level is compared unsigned: a negative level reads as huge and gives the best quality.
        const uint32_t quality = Word(p.video_quality_level) * kQualityStep;
        // Level 3 gives 75; level 5 gives 125 and is capped at 100.
        w[ATI_WORD_QUALITY] = quality > kMaxQuality ? kMaxQuality : quality;
        // Written only for interlaced records; a progressive one leaves the word as the caller
        // passed it.
        if (p.interlace != 0) w[ATI_WORD_INTERLACE] = 1;
    } else {
        const MPEG2_ENCODER_PART& p = record.mpeg2;
        w[ATI_WORD_CONSTANT_RATE] = p.bitrate_mode == kMpeg2VariableRate ? 0 : 1;
        w[ATI_WORD_GOP_LENGTH] = Word(p.frames_in_group);
        // The subgroup length counts its reference picture as well: a subgroup of 3 has 2 B
        // pictures.
        w[ATI_WORD_B_PICTURES] = Word(p.frames_in_subgroup - 1);
        w[ATI_WORD_PEAK_BIT_RATE] =
            p.vbr_maximum_bit_rate > target ? BitsPerSecond(p.vbr_maximum_bit_rate) : BitsPerSecond(target * 1.5);
        w[ATI_WORD_QUALITY] = kMaxQuality;
    }
    w[ATI_WORD_BIT_RATE] = BitsPerSecond(target);
    w[ATI_WORD_ASPECT] = record.target_aspect_x != record.target_aspect_y ? 0 : 0xFFFFFFFFu;
    const int32_t closedGop = h264 ? record.h264.closed_gop : record.mpeg2.closed_gop;
    // Or-ed in, so the other flag bits already in the block survive. A record without closed GOP
    // does not clear the bit.
    if (closedGop == 1) w[ATI_WORD_FLAGS] |= ATI_FLAG_CLOSED_GOP;
    const bool xp = windowsVersion == kWindowsXp;
    w[ATI_WORD_ACCEL_FLAGS] = xp ? 0 : 1;
    w[ATI_WORD_ACCEL_MODE] = xp ? ATI_ACCEL_MODE_SYSTEM_API : ATI_ACCEL_MODE_VCE;
}

// The low byte of the value is the profile_idc itself: 66 is 0x42, 77 is 0x4D and 100 is 0x64. Any
// other profile is treated as 100.
NvidiaProfile NvidiaProfileOf(int32_t profile) {
    switch (profile) {
        case 66: return {1, 0xFF42};
        case 77: return {2, 0xFF4D};
        default: return {3, 0xFF64};
    }
}

int32_t NvidiaFrameRateCode(double fps) {
    // Upper limits, a little above each rate; the NTSC rates are 1000/1001 of the round ones.
    static const double kLimits[] = {12.0,    12.5001, 14.9851, 15.0001, 23.9761, 24.0001,
                                     25.0001, 29.9701, 30.0001, 50.0001, 59.9401, 60.0001};
    // The code is the index of the first limit the rate does not exceed, so the table must stay
    // ascending. 29.97 passes 25.0001 but not 29.9701 and gives 7, while 30 gives 8. Rates above
    // the last limit get 13; 12 is not produced.
    for (size_t code = 0; code < sizeof(kLimits) / sizeof(kLimits[0]); ++code)
        if (!(fps > kLimits[code])) return static_cast<int32_t>(code);
    return 13;
}

std::vector<NvidiaStep> NvidiaParameterPlan(const ENCODER_PARAM& record) {
    const H264_ENCODER_PART& p = record.h264;
    std::vector<NvidiaStep> plan;
    plan.push_back(NvidiaStep{NVIDIA_PARAM_RESERVED_PAIR, {0, 0, 0, 0}, 2, false});
    NVIDIA_ASPECT_VALUE aspect = {-1.0f, record.target_aspect_x, record.target_aspect_y, 0};
    // The only step marked tolerated. Its value mixes a float with integers, so the bytes are
    // copied whole into the four words instead of being converted.
    NvidiaStep aspectStep{NVIDIA_PARAM_ASPECT, {}, 4, true};
    std::memcpy(aspectStep.value, &aspect, sizeof(aspect));
    plan.push_back(aspectStep);
    plan.push_back(Step(NVIDIA_PARAM_FIELD_MODE, p.interlace == 0 ? 0 : (p.top_field_first != 0 ? 1 : 2)));
    // Counts the distance from one P picture to the next: 2 B pictures between them give 3.
    plan.push_back(Step(NVIDIA_PARAM_P_DISTANCE, p.successive_bframes + 1));
    plan.push_back(Step(NVIDIA_PARAM_GOP_LENGTH, p.idr_interval));
    plan.push_back(Step(NVIDIA_PARAM_RESERVED, 0));
    // Any type other than constant or average falls back to constant QP. The three QP steps below
    // are added whatever the mode.
    const int32_t rc = p.rate_control_type == kRateControlConstant  ? NVIDIA_RC_CONSTANT
                       : p.rate_control_type == kRateControlAverage ? NVIDIA_RC_VARIABLE
                                                                    : NVIDIA_RC_CONSTANT_QP;
    plan.push_back(Step(NVIDIA_PARAM_RATE_CONTROL, rc));
    // The cast to signed and back inside Step leaves the bits unchanged, so rates above 2^31 - 1
    // bit/s arrive intact.
    plan.push_back(Step(NVIDIA_PARAM_BIT_RATE, static_cast<int32_t>(BitsPerSecond(record.target_bit_rate))));
    plan.push_back(Step(NVIDIA_PARAM_QP_I, p.qp_i));
    plan.push_back(Step(NVIDIA_PARAM_QP_P, p.qp_p));
    plan.push_back(Step(NVIDIA_PARAM_QP_B, p.qp_b));
    plan.push_back(Step(NVIDIA_PARAM_FRAME_RATE, NvidiaFrameRateCode(record.target_frame_rate)));
    plan.push_back(Step(NVIDIA_PARAM_DEBLOCK, p.enable_deblock));
    plan.push_back(Step(NVIDIA_PARAM_OUTPUT_MODE, 1));
    return plan;
}

// Words 0 to 4 are not touched, so the caller must pass a block that already holds the vendor's
// values. Width and height come from the arguments, not from the record.
void FillIntelBlock(const ENCODER_PARAM& record, int32_t sourceWidth, int32_t sourceHeight, INTEL_ENCODER_BLOCK* block) {
    const H264_ENCODER_PART& p = record.h264;
    uint32_t* w = block->words;
    w[INTEL_WORD_QUALITY] = Word(p.video_quality_level);
    w[INTEL_WORD_WIDTH] = Word(sourceWidth);
    w[INTEL_WORD_HEIGHT] = Word(sourceHeight);
    w[INTEL_WORD_PROFILE] = Word(p.profile);
    w[INTEL_WORD_LEVEL] = Word(p.level);
    w[INTEL_WORD_GOP_LENGTH] = Word(p.idr_interval);
    w[INTEL_WORD_B_PICTURES] = Word(p.successive_bframes);
    w[INTEL_WORD_SLICES] = Word(p.num_slices);
    w[INTEL_WORD_RATE_CONTROL] = p.rate_control_type == kRateControlConstant ? 1 : 2;
    // Stays in kbit/s, the unit of this block, unlike the ATI and NVIDIA rates.
    w[INTEL_WORD_BIT_RATE] = Word(record.target_bit_rate);
    // Only method 1 selects CAVLC; every other value selects CABAC.
    w[INTEL_WORD_ENTROPY] = p.entropy_method == 1 ? 0 : 1;
    w[INTEL_WORD_STRUCTURE] = p.interlace == 0 ? 1 : 2;
}
