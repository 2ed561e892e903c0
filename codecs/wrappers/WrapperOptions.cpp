/*
 * Translates the records that the wrapper libraries receive into the H.264 or MPEG-2 parameter
 * block, and that block into encoder settings. A block function zeroes its target, fills it and
 * converts units, flag senses and value ranges on the way; it rejects nothing. The settings
 * functions come second: they validate the block and write the settings only when it passes. An
 * H.264 frame rate travels beside the block as an exact fraction, while MPEG-2 stores the nearest
 * standard rate code inside it. Nothing is kept between calls.
 */
#include "WrapperOptions.h"

#include <H264Options.h>
#include <MpegOptions.h>
#include <SharedOptions.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>

namespace kvwrap {
namespace {

constexpr int kMaxRateTerm = 1001000;
// Relative to the rounded rate, so at 30 the allowed distance is 0.0003.
constexpr double kNtscTolerance = 1e-5;

// x264's sub-pixel refinement for the NVIDIA block's three search depths.
constexpr int kSubmeFull = 0;
constexpr int kSubmeHalf = 2;
constexpr int kSubmeQuarter = 7;

// The own libraries' rate-control modes that the NVIDIA block's two map onto.
constexpr int kRcConstantQp = 0;
constexpr int kRcVariableRate = 2;

// Whole kilobits, rounded down: 1999 gives 1, and anything below 1000, negatives included, gives
// 0.
int32_t Kbps(int32_t bitsPerSecond) { return bitsPerSecond > 0 ? bitsPerSecond / 1000 : 0; }

// A profile outside these three becomes 0 instead of being passed on.
int32_t KnownProfile(int32_t profile) { return profile == H264_PROFILE_BASELINE || profile == H264_PROFILE_MAIN || profile == H264_PROFILE_HIGH ? profile : 0; }

// What a hardware encoder does where the NVIDIA block says nothing: one reference, the
// library's partitions and deblocking, closed GOPs, a fast preset.
void WriteHardwareDefaults(H264_ENCODER_PART* c) {
    c->maxnum_ref_forward = 1;
    c->closed_gop = 1;
    c->top_field_first = -1;
    c->video_quality_level = 2;
    c->intra_mode = c->inter_p_mode = c->inter_b_mode = -1;
    c->subpixel_mode = -1;
    c->alpha_offset = c->beta_offset = -1;
    c->use_default_matrix = 1;
    c->enable_deblock = 0;  // the block's negation: deblocking on
    c->init_qp = H264_CODEC_INIT_QP_NONE;
}

}  // namespace

FrameRate FrameRateOf(double fps) {
    FrameRate rate;
    // A rate that frame times of whole 100 ns units give for N * 1000/1001 frames/s (333667
    // units for 29.97) is that rate.
    const double ntsc = fps * 1.001;
    const double whole = std::round(ntsc);
    // 333667 units are about 29.97 frames/s; times 1.001 that is 29.99997, within 0.0003 of 30, so
    // the result is 30000/1001. An exact 30 becomes 30.03, misses by 0.03 and goes to the general
    // fraction below. So does a value that is not a number, as it fails these comparisons.
    if (whole >= 1.0 && whole <= 240.0 && std::fabs(ntsc - whole) < kNtscTolerance * whole) {
        rate.num = static_cast<int>(whole) * 1000;
        rate.den = 1001;
        return rate;
    }
    kvcore::FrameRateFraction(fps, kMaxRateTerm, &rate.num, &rate.den);
    return rate;
}

FrameRate FrameRateOf(const NVIDIA_CODEC_PARAM& b) {
    // Both terms must be positive, which also rules out a division by zero. The quotient goes
    // through the same snapping as any other rate, so 30000/1001 comes back as exactly that
    // fraction.
    if (b.frame_rate_num > 0 && b.frame_rate_den > 0)
        return FrameRateOf(static_cast<double>(b.frame_rate_num) / b.frame_rate_den);
    return FrameRateOf(static_cast<double>(b.frame_rate_whole));
}

void H264BlockOfRecord(const ENCODER_PARAM& r, H264_CODEC_PARAM* p) {
    std::memset(p, 0, sizeof(*p));
    p->target_width = r.target_width;
    p->target_height = r.target_height;
    p->target_bit_rate = r.target_bit_rate;
    p->target_aspect_x = r.target_aspect_x;
    p->target_aspect_y = r.target_aspect_y;
    p->target_frame_rate = static_cast<float>(r.target_frame_rate);
    H264_ENCODER_PART& c = p->codec;
    // The whole part is copied first; the lines after it overwrite the fields whose meaning
    // differs between record and block, so they must stay below this copy.
    c = r.h264;
    // The record's flag switches deblocking on, the block's switches it off, hence the inversion.
    c.enable_deblock = r.h264.enable_deblock == 0 ? 1 : 0;
    // The record holds an absolute quantizer, the block an offset from 26: 1 becomes -25, 26
    // becomes 0 and 50 becomes 24. Since 0 is a real offset, values outside 1 to 50 need the
    // separate "none" marker.
    c.init_qp = r.h264.init_qp >= 1 && r.h264.init_qp <= 50 ? r.h264.init_qp - 26 : H264_CODEC_INIT_QP_NONE;
    c.f_matrix = c.hDevice = c.pContext = nullptr;
    c.last_word = 0;
    // The hardware has no threads to set: the encoder behind it uses every processor.
    c.thread_count = 0;
}

void H264BlockOfNvidia(const NVIDIA_CODEC_PARAM& b, H264_CODEC_PARAM* p) {
    std::memset(p, 0, sizeof(*p));
    H264_ENCODER_PART& c = p->codec;
    // Must run before the fields below are filled, since it also sets some that the NVIDIA block
    // can override, such as subpixel_mode.
    WriteHardwareDefaults(&c);
    p->target_width = b.width;
    p->target_height = b.height;
    p->target_aspect_x = b.aspect_x;
    p->target_aspect_y = b.aspect_y;
    // This block counts in bits per second, unlike the record, whose target rate is copied as it
    // stands.
    p->target_bit_rate = Kbps(b.bit_rate);
    // Only the whole rate fits here; the fraction reaches the encoder through the rate argument of
    // H264Settings.
    p->target_frame_rate = static_cast<float>(b.frame_rate_whole);
    c.profile = KnownProfile(b.profile);
    c.level = b.level;
    c.idr_interval = b.gop_length;
    c.successive_bframes = b.bframes;
    c.interlace = b.interlace;
    c.num_slices = b.num_slices;
    // One quantizer serves all three picture types, and the peak rate and buffer size stay 0. Any
    // other rate_control value is treated as variable rate.
    if (b.rate_control == NVIDIA_RC_CONSTANT_QP) {
        c.rate_control_type = kRcConstantQp;
        c.qp_i = c.qp_p = c.qp_b = b.qp;
    } else {
        c.rate_control_type = kRcVariableRate;
        c.max_bit_rate = Kbps(b.peak_bit_rate);
        c.bit_rate_buffer_size = Kbps(b.buffer_size);
    }
    switch (b.subpixel) {
        case NVIDIA_SUBPIXEL_FULL: c.subpixel_mode = kSubmeFull; break;
        case NVIDIA_SUBPIXEL_HALF: c.subpixel_mode = kSubmeHalf; break;
        case NVIDIA_SUBPIXEL_QUARTER: c.subpixel_mode = kSubmeQuarter; break;
        // An unknown depth keeps the -1 written by the defaults.
        default: break;
    }
    c.entropy_method = b.entropy == NVIDIA_ENTROPY_CAVLC ? 1 : 0;  // CABAC where the profile has it
}

bool H264Settings(const H264_CODEC_PARAM& block, FrameRate rate, kvcore::EncoderSettings* settings, std::string* why) {
    if (kvh264::ValidateCodecParam(block, why) != 0) return false;
    // A separate check after the block's own validation: both dimensions must be positive before
    // settings are made.
    if (block.target_width <= 0 || block.target_height <= 0) {
        if (why) *why = "no picture size";
        return false;
    }
    *settings = kvh264::SettingsFor(block);
    // Replaces the rate that came with the block's settings, so it has to follow the SettingsFor
    // assignment.
    settings->frameRateNum = rate.num;
    settings->frameRateDen = rate.den;
    return true;
}

int NearestFrameRateCode(double fps) {
    static const double kRates[] = {24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
    int code = 3;  // 25 for a rate that is not a number
    double best = INFINITY;
    for (size_t i = 0; i < std::size(kRates); ++i) {
        const double distance = std::fabs(kRates[i] - fps);
        // The strict comparison lets the lower code win a tie: 24.5 is equally far from 24 and 25
        // and gives code 2. A rate of 29.97 gives code 4. With a value that is not a number the
        // comparison never holds, so the initial 3 stays.
        if (distance < best) {
            best = distance;
            code = static_cast<int>(i) + 1;
        }
    }
    return code;
}

void MpegBlockOfRecord(const ENCODER_PARAM& r, MPEG_CODEC_PARAM* p) {
    std::memset(p, 0, sizeof(*p));
    const MPEG2_ENCODER_PART& m = r.mpeg2;
    p->header_bytes = MPEG_CODEC_PARAM_HEADER;
    p->version = MPEG_CODEC_PARAM_VERSION;
    p->magic = MPEG_CODEC_PARAM_MAGIC;
    p->video_format_type = static_cast<int32_t>(EncodeFormatOf(r.video_format_type));
    p->target_width = p->display_width = r.target_width;
    p->target_height = p->display_height = r.target_height;
    p->frame_rate_code = NearestFrameRateCode(r.target_frame_rate);
    p->bit_rate = MpegCodecBitsPerSecond(r.target_bit_rate);
    p->word15 = 1;
    // 64-bit, so that the products below cannot overflow for large aspect values.
    const int64_t ax = r.target_aspect_x, ay = r.target_aspect_y;
    // Cross-multiplied to avoid division, so unreduced ratios match too: 720 by 540 gives 2160 on
    // both sides and counts as 4:3. Zero, negative or other ratios fall back to square.
    p->aspect_code = ax > 0 && ay > 0 && ax * 3 == ay * 4    ? MPEG2_ASPECT_4_3
                     : ax > 0 && ay > 0 && ax * 9 == ay * 16 ? MPEG2_ASPECT_16_9
                                                             : MPEG_ASPECT_SQUARE;
    MpegCodecFillMpeg2Part(m, p);
    // Kept after the fill call so that the clamped value is the one that remains: 0 becomes 1 and
    // 7 becomes 3.
    p->frames_in_subgroup = std::clamp(m.frames_in_subgroup, 1, 3);
}

bool MpegSettings(const MPEG_CODEC_PARAM& block, kvcore::EncoderSettings* settings, std::string* why) {
    if (kvmpeg::ValidateCodecParam(block, kvmpeg::Library::Mpeg2, why) != 0) return false;
    *settings = kvmpeg::SettingsFor(block);
    return true;
}

}  // namespace kvwrap
