/*
 * Turns an H.264 parameter block into settings for libx264, reached through libavcodec.
 * ValidateCodecParam comes first, as SettingsFor reports no errors of its own. SettingsFor then
 * fills the plain settings fields, takes the rates from RatesFor, and packs the finer switches
 * into one x264-params string that X264ParamsFor builds by walking kTable. GOP length, B pictures,
 * threads and interlacing reach the encoder by both roads, so a change to one of them must keep
 * the table row and the settings field in step. No state is kept between calls.
 */
#include "H264Options.h"

#include <SharedOptions.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <win32/system.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kvh264 {
namespace {

constexpr int kMaxBFrames = 16;
constexpr int kMaxThreads = 128;  // the most the encoder runs
constexpr int kMaxQp = 51;
constexpr int kMaxDimension = 8192;
constexpr int kMinDimension = 16;
constexpr int kMaxFramePacking = 7;

// Keep the values contiguous: ValidateCodecParam accepts a mode by the range from the first name
// to the last.
enum RateControl { kRcConstantQp = 0, kRcConstantRate = 1, kRcVariableRate = 2, kRcAverageRate = 3 };

// The quality levels, fastest first. Level 4, the middle of the scale, is the encoder's own
// default; the default level 2 is its veryfast. Levels past the end are the slowest.
const char* const kPresets[] = {"ultrafast", "superfast", "veryfast", "faster", "medium", "slow", "slower", "veryslow"};
// Indexed by me_method. Entry 0 is null because method 0 leaves the choice to the preset, and the
// table row must not build a string from it.
const char* const kMotionSearch[] = {nullptr, "dia", "hex", "umh", "esa", "tesa"};
// Written as the stream's level number, so 41 is level 4.1. Zero is absent because IsKnownLevel
// accepts it on its own.
const int kLevels[] = {9, 10, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51, 52};

std::string Int(int value) { return std::to_string(value); }
std::string Bool(bool value) { return value ? "1" : "0"; }

// Baseline has no B pictures, so a count set beside that profile is dropped here rather than
// refused by ValidateCodecParam. Both the bframes row and SettingsFor call this, which keeps the
// two counts equal.
int BFramesOf(const H264_CODEC_PARAM& p) {
    return p.codec.profile == H264_PROFILE_BASELINE ? 0 : std::clamp(p.codec.successive_bframes, 0, kMaxBFrames);
}
// The block carries the negation of the record's switch.
bool DeblockOff(const H264_CODEC_PARAM& p) { return p.codec.enable_deblock != 0; }
bool IsInterlaced(const H264_CODEC_PARAM& p) { return p.codec.interlace != 0; }
// Entropy method 0 asks for CABAC and other values for CAVLC. Baseline has no CABAC, so there the
// field is overruled.
bool Cabac(const H264_CODEC_PARAM& p) { return p.codec.profile != H264_PROFILE_BASELINE && p.codec.entropy_method == 0; }

// A QP difference as the ratio of quantiser step sizes, the form the encoder takes it in.
std::string QpRatio(int from, int to) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.4f", std::pow(2.0, (to - from) / 6.0));
    return text;
}

// Partition masks: intra bit 0 i4x4, bit 1 i8x8; P bit 0 p8x8, bit 1 p4x4; B bit 0 b8x8.
std::string Partitions(const H264_CODEC_PARAM& p) {
    // A negative mask means unset. With all three unset the option is left out and the preset
    // picks the partitions.
    if (p.codec.intra_mode < 0 && p.codec.inter_p_mode < 0 && p.codec.inter_b_mode < 0) return {};
    std::string list;
    auto add = [&](bool on, const char* name) {
        if (!on) return;
        if (!list.empty()) list += ',';
        list += name;
    };
    // Once one mask is set the whole list must be written, so a mask still unset falls back to
    // fixed choices: i4x4, p8x8 and b8x8 on, p4x4 off, i8x8 on under High alone. For High with
    // intra 1, P -1 and B 0 the result is "i4x4,p8x8".
    add(p.codec.intra_mode < 0 || (p.codec.intra_mode & 1), "i4x4");
    // Intra 8x8 blocks need the 8x8 transform, which Main and Baseline lack, so the bit counts
    // only under High.
    add(p.codec.profile == H264_PROFILE_HIGH && (p.codec.intra_mode < 0 || (p.codec.intra_mode & 2)), "i8x8");
    add(p.codec.inter_p_mode < 0 || (p.codec.inter_p_mode & 1), "p8x8");
    add(p.codec.inter_p_mode >= 0 && (p.codec.inter_p_mode & 2), "p4x4");
    add(p.codec.inter_b_mode < 0 || (p.codec.inter_b_mode & 1), "b8x8");
    // Masks that clear every partition must say "none": an empty string would drop the option and
    // bring the preset's partitions back.
    return list.empty() ? "none" : list;
}

// Weighted prediction is a switch of the record: on, the encoder searches for weights; off
// (the default), none are written, whatever the preset would do.
bool WeightedPrediction(const H264_CODEC_PARAM& p) {
    // Baseline allows no weighted prediction, so the profile overrules the switch. The weightb and
    // weightp rows both ask here, and so turn on and off together.
    return p.codec.use_weighted_prediction != 0 && p.codec.profile != H264_PROFILE_BASELINE;
}

// Stream-level switches that the profile implies or forbids; empty where the record leaves the
// profile open and the preset decides.
std::string Transform8x8(const H264_CODEC_PARAM& p) {
    switch (p.codec.profile) {
        case H264_PROFILE_HIGH: return "1";  // what makes the encoder label its stream High
        case H264_PROFILE_BASELINE:
        case H264_PROFILE_MAIN: return "0";
        default: return {};
    }
}

std::string Deblock(const H264_CODEC_PARAM& p) {
    // An offset of -1 marks an unset field. Nothing is written when both are unset, or when the
    // filter is off and the offsets would have no effect.
    if (DeblockOff(p) || (p.codec.alpha_offset == -1 && p.codec.beta_offset == -1)) return {};
    // With only one offset set, the other counts as 0, since the option takes a pair. Alpha 9 with
    // beta -1 becomes "6,0", the 9 being cut to the limit of 6.
    auto offset = [](int32_t value) { return Int(std::clamp(value == -1 ? 0 : value, -6, 6)); };
    return offset(p.codec.alpha_offset) + "," + offset(p.codec.beta_offset);  // "," : ":" separates options
}

// Row order is the order in the x264 string. A field may feed several rows, as enable_adaptive_gop
// does with scenecut and b-adapt, and a row may read fields besides the one it is logged under.
// Return an empty string to leave the preset's value alone; return an explicit "0" or "none" to
// override it. The tff and bff rows exclude each other, and both stay empty for progressive
// pictures.
const std::vector<FieldOption> kTable = {
    {"idr_interval", "keyint", [](const H264_CODEC_PARAM& p) { return p.codec.idr_interval > 0 ? Int(p.codec.idr_interval) : std::string("infinite"); }},
    {"successive_bframes", "bframes", [](const H264_CODEC_PARAM& p) { return Int(BFramesOf(p)); }},
    {"num_slices", "slices", [](const H264_CODEC_PARAM& p) { return p.codec.num_slices > 1 ? Int(p.codec.num_slices) : std::string(); }},
    {"thread_count", "threads", [](const H264_CODEC_PARAM& p) { return ThreadsFor(p) > 0 ? Int(ThreadsFor(p)) : std::string(); }},
    {"realtime", "sliced-threads", [](const H264_CODEC_PARAM& p) { return p.codec.realtime ? std::string("1") : std::string(); }},
    {"closed_gop", "open-gop", [](const H264_CODEC_PARAM& p) { return Bool(p.codec.closed_gop == 0); }},
    {"enable_adaptive_gop", "scenecut", [](const H264_CODEC_PARAM& p) { return Int(p.codec.enable_adaptive_gop ? 40 : 0); }},
    {"enable_adaptive_gop", "b-adapt", [](const H264_CODEC_PARAM& p) { return Int(p.codec.enable_adaptive_gop ? 1 : 0); }},
    {"entropy_method", "cabac", [](const H264_CODEC_PARAM& p) { return Bool(Cabac(p)); }},
    {"profile", "8x8dct", Transform8x8},
    {"enable_deblock", "no-deblock", [](const H264_CODEC_PARAM& p) { return DeblockOff(p) ? std::string("1") : std::string(); }},
    {"alpha_offset", "deblock", Deblock},
    {"me_method", "me",
     [](const H264_CODEC_PARAM& p) {
         int n = static_cast<int>(sizeof(kMotionSearch) / sizeof(kMotionSearch[0]));
         // Method 0, negative values and values past the table leave the preset's search in place;
         // 5 gives "tesa".
         return p.codec.me_method > 0 && p.codec.me_method < n ? std::string(kMotionSearch[p.codec.me_method]) : std::string();
     }},
    {"maxnum_ref_forward", "ref", [](const H264_CODEC_PARAM& p) { return Int(std::clamp(p.codec.maxnum_ref_forward, 1, 16)); }},
    {"interlace", "interlaced", [](const H264_CODEC_PARAM& p) { return Bool(IsInterlaced(p)); }},
    {"top_field_first", "tff", [](const H264_CODEC_PARAM& p) { return IsInterlaced(p) && p.codec.top_field_first != 0 ? std::string("1") : std::string(); }},
    {"top_field_first", "bff", [](const H264_CODEC_PARAM& p) { return IsInterlaced(p) && p.codec.top_field_first == 0 ? std::string("1") : std::string(); }},
    {"rate_control_type", "qp", [](const H264_CODEC_PARAM& p) { return p.codec.rate_control_type == kRcConstantQp ? Int(p.codec.qp_p) : std::string(); }},
    {"qp_i", "ipratio", [](const H264_CODEC_PARAM& p) { return p.codec.rate_control_type == kRcConstantQp ? QpRatio(p.codec.qp_i, p.codec.qp_p) : std::string(); }},
    {"qp_b", "pbratio", [](const H264_CODEC_PARAM& p) { return p.codec.rate_control_type == kRcConstantQp ? QpRatio(p.codec.qp_p, p.codec.qp_b) : std::string(); }},
    {"delay", "vbv-init",
     [](const H264_CODEC_PARAM& p) {
         bool vbv = p.codec.rate_control_type != kRcConstantQp;
         // Constant QP has no rate buffer to fill. Otherwise the delay is the share of the buffer
         // that is full at the start, so 0.9 is written "0.900". Values above 1 are left out
         // because x264 reads those as an amount of data, not a share. The negated test also turns
         // away NaN.
         if (!vbv || !(p.codec.delay > 0.0 && p.codec.delay <= 1.0)) return std::string();
         char text[32];
         std::snprintf(text, sizeof(text), "%.3f", p.codec.delay);
         return std::string(text);
     }},
    {"search_range", "merange", [](const H264_CODEC_PARAM& p) { return p.codec.search_range > 0 ? Int(std::clamp(p.codec.search_range, 4, 1024)) : std::string(); }},
    {"subpixel_mode", "subme", [](const H264_CODEC_PARAM& p) { return p.codec.subpixel_mode >= 0 ? Int(std::min(p.codec.subpixel_mode, 11)) : std::string(); }},
    {"intra_mode", "partitions", Partitions},
    {"use_bframe_ref", "b-pyramid", [](const H264_CODEC_PARAM& p) { return std::string(p.codec.use_bframe_ref ? "normal" : "none"); }},
    {"use_weighted_prediction", "weightb", [](const H264_CODEC_PARAM& p) { return Bool(WeightedPrediction(p)); }},
    {"use_weighted_prediction", "weightp", [](const H264_CODEC_PARAM& p) { return WeightedPrediction(p) ? std::string("2") : std::string("0"); }},
    {"use_default_matrix", "cqm", [](const H264_CODEC_PARAM& p) { return std::string(p.codec.use_default_matrix == 0 && p.codec.profile == H264_PROFILE_HIGH ? "jvt" : "flat"); }},
    {"quant_Cb_offset", "chroma-qp-offset", [](const H264_CODEC_PARAM& p) { return Int(std::clamp(p.codec.quant_Cb_offset, -12, 12)); }},
    {"repeat_headers", "repeat-headers", [](const H264_CODEC_PARAM& p) { return Bool(p.codec.repeat_headers != 0); }},
    {"use_aud_unit", "aud", [](const H264_CODEC_PARAM& p) { return Bool(p.codec.use_aud_unit != 0); }},
    {"frame_packing_type", "frame-packing", [](const H264_CODEC_PARAM& p) { return p.codec.frame_packing_type > 0 ? Int(p.codec.frame_packing_type) : std::string(); }},
};

bool IsKnownLevel(int level) {
    // Level 0 means that none was asked for, and SettingsFor passes it on as it stands.
    return level == 0 || std::find(std::begin(kLevels), std::end(kLevels), level) != std::end(kLevels);
}

// Both ends are included: 16 and 8192 pass, while 17 fails as odd.
bool ValidDimension(int value) { return value >= kMinDimension && value <= kMaxDimension && value % 2 == 0; }

}  // namespace

const std::vector<FieldOption>& FieldOptionTable() { return kTable; }

int ThreadsFor(const H264_CODEC_PARAM& p) {
    // The record's default asks for the whole machine, one thread per processor. The encoder's
    // own count does that better: it runs more frame threads than processors, so that the
    // processors stay busy while frames wait on the rows of their references.
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    const int32_t processors = static_cast<int32_t>(info.dwNumberOfProcessors);
    // The result depends on the machine. With 8 processors, a count of 8 gives 0 (automatic), 6
    // gives 6, and 200 is cut to 128.
    if (p.codec.thread_count <= 0 || p.codec.thread_count == processors) return 0;
    return std::min(p.codec.thread_count, kMaxThreads);
}

// Checks run in order and the first failure gives the reason. The string is left untouched on
// success, and a null pointer just drops the reason.
int ValidateCodecParam(const H264_CODEC_PARAM& p, std::string* why) {
    auto refuse = [&](const char* reason) {
        if (why) *why = reason;
        return KV264_PARAM_INVALID;
    };
    // Tested ahead of the general profile check, so that these profiles get their own reason.
    if (p.codec.profile == H264_PROFILE_MULTIVIEW || p.codec.profile == H264_PROFILE_STEREO_HIGH)
        return refuse("multiview and stereo profiles cannot be encoded");
    if (p.codec.profile != 0 && p.codec.profile != H264_PROFILE_BASELINE && p.codec.profile != H264_PROFILE_MAIN && p.codec.profile != H264_PROFILE_HIGH)
        return refuse("profile is not baseline, main or high");
    if (!IsKnownLevel(p.codec.level)) return refuse("unknown level");
    // Only 0 by 0 counts as no size yet. With one side set, as in 0 by 1080, the zero is judged
    // like any other size and refused.
    bool sized = p.target_width != 0 || p.target_height != 0;
    if (sized && (!ValidDimension(p.target_width) || !ValidDimension(p.target_height)))
        return refuse("picture size must be even and within 16..8192");
    // Written as a negated range so that NaN, which fails both comparisons, is refused. A rate of
    // 0 passes.
    if (!(p.target_frame_rate >= 0.0f && p.target_frame_rate <= 1000.0f)) return refuse("frame rate out of range");
    if (p.target_bit_rate < 0 || p.codec.max_bit_rate < 0 || p.codec.bit_rate_buffer_size < 0) return refuse("negative rate");
    if (p.codec.rate_control_type < kRcConstantQp || p.codec.rate_control_type > kRcAverageRate)
        return refuse("unknown rate-control mode");
    // The QPs are judged under constant QP alone, because the table rows that read them write
    // nothing in the other modes.
    if (p.codec.rate_control_type == kRcConstantQp &&
        (p.codec.qp_i < 0 || p.codec.qp_i > kMaxQp || p.codec.qp_p < 0 || p.codec.qp_p > kMaxQp || p.codec.qp_b < 0 || p.codec.qp_b > kMaxQp))
        return refuse("quantiser out of range");
    if (p.codec.successive_bframes < 0 || p.codec.successive_bframes > kMaxBFrames)
        return refuse("B pictures out of range");
    if (p.codec.interlace != 0 && p.codec.profile == H264_PROFILE_BASELINE) return refuse("baseline has no interlaced coding");
    // A depth of 0 counts as unset and passes.
    if (p.codec.pixel_depth != 0 && p.codec.pixel_depth != 8) return refuse("only 8-bit samples");
    if (p.codec.num_slices < 0 || p.codec.num_slices > 256) return refuse("slice count out of range");
    if (p.codec.frame_packing_type < 0 || p.codec.frame_packing_type > kMaxFramePacking) return refuse("unknown frame packing");
    return 0;
}

std::string X264ParamsFor(const H264_CODEC_PARAM& param) {
    std::string params;
    for (const FieldOption& row : kTable) {
        std::string value = row.value(param);
        // A skipped row leaves its option at whatever the preset and tune chose.
        if (value.empty()) continue;
        // The colon goes in only between written pairs, so skipped rows leave no gap: an interval
        // of 250 and two B pictures start the string as "keyint=250:bframes=2". No value may
        // contain a colon itself.
        if (!params.empty()) params += ':';
        params += row.option;
        params += '=';
        params += value;
    }
    return params;
}

std::string DescribeSettings(const kvcore::EncoderSettings& s) {
    std::string text = s.codecName + " " + Int(s.width) + "x" + Int(s.height) + " r=" + Int(s.frameRateNum) + "/" +
                       Int(s.frameRateDen);
    auto add = [&](const char* key, const std::string& value) { text += std::string(" ") + key + "=" + value; };
    if (s.sarNum > 0) add("sar", Int(s.sarNum) + ":" + Int(s.sarDen));
    // Rates are 64-bit and can pass the range of Int, so they are printed with std::to_string.
    add("b", std::to_string(s.bitRate));
    add("maxrate", std::to_string(s.maxRate));
    add("bufsize", std::to_string(s.bufferSize));
    add("g", Int(s.gopSize));
    add("bf", Int(s.maxBFrames));
    add("threads", s.threadCount > 0 ? Int(s.threadCount) : std::string("auto"));
    add("thread_type", s.threadType == FF_THREAD_SLICE ? "slice" : "frame");
    add("level", Int(s.level));
    // The flags are joined into one value, so that the line carries a single flags option.
    const std::string flags = std::string(s.globalHeader ? "+global_header" : "") + (s.interlaced ? "+ildct+ilme" : "");
    if (!flags.empty()) add("flags", flags);
    if (s.interlaced) add("field_order", s.topFieldFirst ? "tt" : "bb");
    for (const kvcore::EncoderOption& option : s.options) add(option.key.c_str(), option.value);
    return text;
}

// Takes the rate in kbit/s and returns bits per second. A live change from 4000 to 2000, with a
// peak of 6000 and a buffer of 8000, halves all three: under variable rate the result is 2000000,
// 3000000 and 4000000. When SettingsFor passes the block's own rate, the scaling changes nothing.
Rates RatesFor(const H264_CODEC_PARAM& p, int32_t kbps) {
    // Widened before the multiplication: 3000000 kbit/s is already past 32 bits once in bits. A
    // negative rate counts as 0.
    const int64_t rate = static_cast<int64_t>(std::max(kbps, 0)) * 1000;
    // At least 1, since it is the divisor below and a block may carry a target of 0.
    const int64_t target = std::max<int64_t>(p.target_bit_rate, 1);
    // A new rate scales the rate buffer and the peak rate with it: the encoder takes a new
    // rate while it runs only through its rate buffer.
    auto scaled = [&](int64_t kbit) { return std::max<int64_t>(kbit * kbps / target, 0) * 1000; };
    // Without a buffer size in the block, the buffer holds one second at the new rate.
    const int64_t buffer = p.codec.bit_rate_buffer_size > 0 ? scaled(p.codec.bit_rate_buffer_size) : rate;
    switch (p.codec.rate_control_type) {
        case kRcConstantQp: return Rates{0, 0, 0};
        // The peak equals the rate here, so max_bit_rate has no say in this mode.
        case kRcConstantRate: return Rates{rate, rate, buffer};
        // The average-rate mode runs under the peak rate as well.
        default: return Rates{rate, std::max(scaled(p.codec.max_bit_rate), rate), buffer};
    }
}

kvcore::EncoderSettings SettingsFor(const H264_CODEC_PARAM& p) {
    kvcore::EncoderSettings s;
    s.codecName = "libx264";
    s.width = p.target_width;
    s.height = p.target_height;
    kvcore::FrameRateFraction(p.target_frame_rate, 1001000, &s.frameRateNum, &s.frameRateDen);
    // The block carries the display aspect; the encoder wants the shape of one sample.
    kvcore::SampleAspectOf(p.target_aspect_x, p.target_aspect_y, p.target_width, p.target_height, &s.sarNum,
                           &s.sarDen);
    Rates rates = RatesFor(p, p.target_bit_rate);
    s.bitRate = rates.bitRate;
    s.maxRate = rates.maxRate;
    s.bufferSize = rates.bufferSize;
    // Only a rate buffer that binds the rate lets the encoder follow a new rate while it runs;
    // the average-rate modes open it again at the new rate.
    s.reopenOnRateChange = p.codec.rate_control_type == kRcVariableRate || p.codec.rate_control_type == kRcAverageRate;
    // An interval of 0 or less means no regular IDR pictures; the keyint row says the same with
    // "infinite".
    s.gopSize = p.codec.idr_interval > 0 ? p.codec.idr_interval : -1;
    s.maxBFrames = BFramesOf(p);
    s.threadCount = ThreadsFor(p);
    // Slice threads share one picture and so add no delay, where frame threads hold pictures back.
    // The sliced-threads row follows the same switch.
    s.threadType = p.codec.realtime ? FF_THREAD_SLICE : FF_THREAD_FRAME;
    s.level = p.codec.level;
    // Parameter sets go either in front of the key pictures or once in the global header, so this
    // is the inverse of the repeat-headers row.
    s.globalHeader = p.codec.repeat_headers == 0;
    s.interlaced = IsInterlaced(p);
    s.topFieldFirst = p.codec.top_field_first != 0;
    int level = std::clamp(p.codec.video_quality_level, 0, static_cast<int>(sizeof(kPresets) / sizeof(kPresets[0])) - 1);
    // The preset is only the starting point: libavcodec's x264 wrapper applies preset and tune
    // first and x264-params afterwards, so a value written by kTable wins.
    s.options.push_back({"preset", kPresets[level]});
    if (p.codec.realtime) s.options.push_back({"tune", "zerolatency"});
    switch (p.codec.profile) {
        case H264_PROFILE_BASELINE: s.options.push_back({"profile", "baseline"}); break;
        case H264_PROFILE_MAIN: s.options.push_back({"profile", "main"}); break;
        case H264_PROFILE_HIGH: s.options.push_back({"profile", "high"}); break;
        // With the profile left open no profile option is sent, and the encoder labels the stream
        // by the tools it uses.
        default: break;
    }
    s.options.push_back({"x264-params", X264ParamsFor(p)});
    if (p.codec.sequence_end_code) s.streamTrailer = {0x00, 0x00, 0x00, 0x01, 0x0A};
    return s;
}

}  // namespace kvh264
