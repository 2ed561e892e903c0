/*
 * Builds the settings for libavcodec's mpeg1video and mpeg2video encoders from one
 * MPEG_CODEC_PARAM block. ValidateCodecParam must accept a block before SettingsFor is called on
 * it, because the second clamps a few codes but refuses nothing. Both take their rates from
 * RatesFor, so a block is judged by the rates it will be encoded with, after the preset's caps.
 * Fields that map to a named encoder option go through kTable, and the rest are set directly in
 * SettingsFor. Nothing here changes shared state, so each result depends on the block alone.
 */
#include "MpegOptions.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <SharedOptions.h>

#include "MpegSyntax.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kvmpeg {
namespace {

constexpr int kVcdRate = 1150000;
constexpr int64_t kVcdBuffer = 20 * 16384;   // 40 KB
constexpr int64_t kMainBuffer = 112 * 16384;  // 224 KB, also SVCD's and DVD's
constexpr int kMaxBFrames = 16;
// This bound is for MPEG-2 only; MPEG-1 f_codes are held to 7, the largest its three-bit field can
// carry.
constexpr int kMaxFCode = 9;
constexpr int kMaxUserData = 65536;

// The limits of the format presets (the video stream of each disc format).
const PresetLimits kVcd = {kVcdRate, kVcdBuffer, true, 18, 15};
// Without a constant rate, peakRate is only a ceiling: RatesFor keeps a lower rate that the block
// asks for.
const PresetLimits kSvcd = {2600000, kMainBuffer, false, 18, 15};
const PresetLimits kDvd = {9800000, kMainBuffer, false, 18, 15};

struct FrameRate {
    int num;
    int den;
};
// frame_rate_code 1 to 8.
const FrameRate kFrameRates[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001}, {60, 1}};

// MPEG-1 pel aspect ratios (height over width of a sample), codes 1 to 14.
const double kPelAspect[] = {1.0,    0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935,
                             0.9157, 0.9815, 1.0255, 1.0695, 1.0950, 1.1575, 1.2015};

// MPEG-2 levels by code, lowest first: the largest picture, frame rate and peak rate each holds.
struct Level {
    int code;
    int width;
    int height;
    int fps;
    int64_t peakRate;
};
// Mpeg2LevelFor depends on this order: it walks from low to high and stops at the first level that
// fits.
const Level kLevels[] = {
    {10, 352, 288, 30, 4000000},      // low
    {8, 720, 576, 30, 15000000},      // main
    {6, 1440, 1152, 60, 60000000},    // high-1440
    {4, 1920, 1152, 60, 80000000},    // high
};

// The numbers of the MPEG-2 stream syntax, where a smaller one is a higher profile. They reach the
// encoder unchanged.
enum Mpeg2Profile { kProfileHigh = 1, kProfileMain = 4, kProfileSimple = 5 };

bool IsMpeg1(const MPEG_CODEC_PARAM& p) { return p.video_format_type == 0 || p.video_format_type == 1; }

// Gives an empty string for MPEG-1 blocks, whose stream has no place for these fields.
std::string Mpeg2Only(const MPEG_CODEC_PARAM& p, int value) {
    return IsMpeg1(p) ? std::string() : kvcore::OptionInt(value);
}

// me_performance 0 to 15 and more, in the shared effort levels (10 and up: rate-distortion decisions).
const kvcore::Effort& EffortOfBlock(const MPEG_CODEC_PARAM& p) {
    // For example 4 gives level 1, 5 gives level 2 and 12 gives level 3; zero and negative values
    // give level 0.
    const int perf = p.me_performance;
    int level = perf <= 0 ? 0 : perf < 5 ? 1 : perf < 10 ? 2 : perf < 15 ? 3 : kvcore::kEffortMax;
    return kvcore::EffortOf(level);
}

// The smallest f_code asked bounds every motion vector: the range that f_code can carry.
std::string MotionRange(const MPEG_CODEC_PARAM& p) {
    // Zero means that no f_code was asked for, so zeros are passed over. With 3, 2, 0 and 0 the
    // smallest is 2 and the range is 8 << 1 = 16; with four zeros the option stays empty.
    int smallest = 0;
    for (int f : {p.forw_hor_f_code, p.forw_vert_f_code, p.back_hor_f_code, p.back_vert_f_code})
        if (f > 0 && (smallest == 0 || f < smallest)) smallest = f;
    return smallest > 0 ? kvcore::OptionInt(8 << (smallest - 1)) : std::string();
}

// Any other height gets the shorter GOP limit of the 25 Hz formats.
bool IsNtscHeight(int height) { return height == 240 || height == 480; }

// A row holds the block's field, the encoder's option and the function that writes the option's
// text, with an empty text where the block has nothing to set. One field may drive several
// options, as me_performance does. The scene-cut row has a constant value whatever the block
// holds, so that GOP lengths follow the settings and not the content.
const std::vector<FieldOption> kTable = {
    {"closed_gop", "flags", [](const MPEG_CODEC_PARAM& p) { return std::string(p.closed_gop == 1 ? "+cgop" : ""); }},
    {"frames_in_group", "sc_threshold", [](const MPEG_CODEC_PARAM&) { return std::string(kvcore::kNoSceneCuts); }},
    {"me_performance", "motion_est", [](const MPEG_CODEC_PARAM& p) { return std::string(EffortOfBlock(p).motionEstimation); }},
    {"me_performance", "mbd", [](const MPEG_CODEC_PARAM& p) { return std::string(EffortOfBlock(p).macroblockDecision); }},
    {"me_performance", "trellis", [](const MPEG_CODEC_PARAM& p) { return std::string(EffortOfBlock(p).trellis); }},
    {"me_performance", "cmp", [](const MPEG_CODEC_PARAM& p) { return std::string(EffortOfBlock(p).compare); }},
    {"me_performance", "subcmp", [](const MPEG_CODEC_PARAM& p) { return std::string(EffortOfBlock(p).compare); }},
    {"forw_hor_f_code", "me_range", MotionRange},
    {"profile", "profile", [](const MPEG_CODEC_PARAM& p) { return Mpeg2Only(p, p.profile); }},
    {"level", "level", [](const MPEG_CODEC_PARAM& p) { return Mpeg2Only(p, Mpeg2LevelFor(p)); }},
    {"video_format", "video_format", [](const MPEG_CODEC_PARAM& p) { return Mpeg2Only(p, p.video_format); }},
    {"color_primaries", "color_primaries",
     [](const MPEG_CODEC_PARAM& p) { return p.color_primaries > 0 ? Mpeg2Only(p, p.color_primaries) : std::string(); }},
    {"transfer_characteristics", "color_trc",
     [](const MPEG_CODEC_PARAM& p) { return p.transfer_characteristics > 0 ? Mpeg2Only(p, p.transfer_characteristics) : std::string(); }},
    {"matrix_coefficients", "colorspace",
     [](const MPEG_CODEC_PARAM& p) { return p.matrix_coefficients > 0 ? Mpeg2Only(p, p.matrix_coefficients) : std::string(); }},
    {"video_format_type", "scan_offset", [](const MPEG_CODEC_PARAM& p) { return std::string(PresetOf(p) == Preset::Svcd ? "1" : ""); }},
};

bool InRange(int value, int low, int high) { return value >= low && value <= high; }

}  // namespace

// Type 2, and any number without a case of its own, counts as plain MPEG-2.
Preset PresetOf(const MPEG_CODEC_PARAM& p) {
    switch (p.video_format_type) {
        case 0: return Preset::Mpeg1;
        case 1: return Preset::Vcd;
        case 3: return Preset::Svcd;
        case 4: return Preset::Dvd;
        default: return Preset::Mpeg2;
    }
}

// The pointers lead to constants of this file, so callers must not free them, and they must test
// for null before reading a limit.
const PresetLimits* LimitsOf(Preset preset) {
    switch (preset) {
        case Preset::Vcd: return &kVcd;
        case Preset::Svcd: return &kSvcd;
        case Preset::Dvd: return &kDvd;
        default: return nullptr;
    }
}

const std::vector<FieldOption>& FieldOptionTable() { return kTable; }

// Both validation and the level choice use this result, so a change here also alters which blocks
// are accepted and which level is written.
Rates RatesFor(const MPEG_CODEC_PARAM& p) {
    Rates r{};
    const PresetLimits* limits = LimitsOf(PresetOf(p));
    // A constant-rate preset ignores the block's mode, rates and buffer size. This is why a VCD
    // block without a bit rate still passes validation.
    if (limits && limits->constantRate) return Rates{limits->peakRate, limits->peakRate, limits->peakRate, limits->vbvBits};
    if (p.bitrate_mode == MPEG_BITRATE_VARIABLE) {
        // Without an average the plain bit_rate stands in for it.
        r.bitRate = p.vbr_average_bit_rate > 0 ? p.vbr_average_bit_rate : p.bit_rate;
        // The peak may not lie below the average: an average of 6000000 with a maximum of 4000000
        // gives a peak of 6000000. The minimum stays 0 in this mode.
        r.maxRate = std::max<int64_t>(p.vbr_maximum_bit_rate, r.bitRate);
    } else {
        r.bitRate = r.maxRate = r.minRate = p.bit_rate;
    }
    // Capping all three keeps them consistent: a DVD block asking for a constant 12000000 gets
    // 9800000 as rate, peak and minimum.
    if (limits) {
        r.bitRate = std::min(r.bitRate, limits->peakRate);
        r.maxRate = std::min(r.maxRate, limits->peakRate);
        r.minRate = std::min(r.minRate, limits->peakRate);
    }
    // The field counts units of 16384 bits, so 112 means 1835008 bits. It is widened first because
    // the largest accepted value, 262143 units, comes to more than 32 signed bits hold. A size in
    // the block goes before the preset's.
    r.bufferBits = p.vbv_buffer_size > 0 ? int64_t{p.vbv_buffer_size} * 16384 : limits ? limits->vbvBits : 0;
    return r;
}

int GopLengthFor(const MPEG_CODEC_PARAM& p) {
    const PresetLimits* limits = LimitsOf(PresetOf(p));
    // Plain formats have no longest GOP, so the field passes through as it is, zero included.
    if (!limits) return p.frames_in_group;
    const int longest = IsNtscHeight(p.target_height) ? limits->gopNtsc : limits->gopPal;
    // Zero asks for the longest GOP that the preset allows.
    int n = p.frames_in_group > 0 ? std::min(p.frames_in_group, longest) : longest;
    // The encoder starts a GOP on its grid of anchors: a shorter GOP keeps the one asked for
    // (a closed GOP ends on an anchor, an open one just before one).
    const int m = p.frames_in_subgroup;
    if (m > 1 && n > m) n -= p.closed_gop == 1 ? (n - 1) % m : n % m;
    return n;
}

int Mpeg2LevelFor(const MPEG_CODEC_PARAM& p) {
    // The clamp keeps the index inside the table even for a block that was not validated.
    const FrameRate& rate = kFrameRates[std::clamp(p.frame_rate_code, 1, 8) - 1];
    const double fps = static_cast<double>(rate.num) / rate.den;
    // This is the peak after the preset's cap, not the raw field.
    const int64_t peak = RatesFor(p).maxRate;
    int level = p.level;
    // From the level asked upwards (a lower code is a higher level), the first that holds the stream.
    for (const Level& l : kLevels) {
        // Levels below the one asked for are never considered, so the result can only be raised.
        if (l.code > p.level) continue;
        // Stored before the test, so that a stream too large for every level ends with the high
        // level's code. For example 1920x1080 asked at main (8) fails main and high-1440 by its
        // width and gets high (4).
        level = l.code;
        if (p.target_width <= l.width && p.target_height <= l.height && fps <= l.fps + 0.01 && peak <= l.peakRate)
            break;
    }
    return level;
}

int ValidateCodecParam(const MPEG_CODEC_PARAM& p, Library library, std::string* why) {
    // Each check returns at once, so the caller learns only the first reason.
    auto refuse = [&](const char* reason) { return kvcore::Refuse(why, reason); };
    if (library == Library::Mpeg1 && !IsMpeg1(p)) return refuse("not an MPEG-1 or VCD codec type");
    if (library == Library::Mpeg2 && IsMpeg1(p)) return refuse("an MPEG-1 codec type");
    // The MPEG-1 sequence header has 12 bits for each side; MPEG-2 adds two more in its extension.
    const int maxSide = IsMpeg1(p) ? 4095 : 16383;
    // 4:2:0 chroma has half the width and half the height, so both sides must be even.
    if (!InRange(p.target_width, 16, maxSide) || !InRange(p.target_height, 16, maxSide) || p.target_width % 2 ||
        p.target_height % 2)
        return refuse("picture size must be even and within 16 to 4095 (MPEG-1) or 16383 (MPEG-2)");
    if (!InRange(p.frame_rate_code, 1, 8)) return refuse("frame-rate code outside 1 to 8");
    if (!InRange(p.aspect_code, 1, IsMpeg1(p) ? 14 : 4)) return refuse("aspect code outside the format's table");
    if (p.frames_in_group < 0) return refuse("negative GOP length");
    // The distance counts the anchor itself: 1 means no B pictures and 17 means 16 of them.
    if (!InRange(p.frames_in_subgroup, 1, kMaxBFrames + 1)) return refuse("anchor distance outside 1 to 17");
    if (p.bitrate_mode != MPEG_BITRATE_CONSTANT && p.bitrate_mode != MPEG_BITRATE_VARIABLE)
        return refuse("rate mode is neither constant nor variable");
    const Rates rates = RatesFor(p);
    if (rates.bitRate <= 0) return refuse("no bit rate");
    if (p.vbv_buffer_size < 0 || p.vbv_buffer_size > 0x3FFFF) return refuse("rate buffer outside 0 to 262143 units");
    // Zero is accepted and means that no limit was asked for.
    for (int f : {p.forw_hor_f_code, p.forw_vert_f_code, p.back_hor_f_code, p.back_vert_f_code})
        if (!InRange(f, 0, IsMpeg1(p) ? 7 : kMaxFCode)) return refuse("f_code outside the format's range");
    if (p.userData_length < 0 || p.userData_length > kMaxUserData || (p.userData_length > 0 && !p.userData))
        return refuse("user data without bytes or longer than 65536 bytes");
    // A decoder would end the user data at such a prefix and read what follows as a header.
    if (p.userData_length > 0 && HoldsStartCode(p.userData, static_cast<size_t>(p.userData_length)))
        return refuse("user data holds a start code");
    // The checks below concern MPEG-2 fields only, so an MPEG-1 block may hold anything in them.
    if (IsMpeg1(p)) return 0;

    if (p.profile != kProfileMain && p.profile != kProfileSimple && p.profile != kProfileHigh)
        return refuse("profile is not simple, main or high");
    if (p.profile == kProfileSimple && p.frames_in_subgroup > 1) return refuse("the simple profile has no B pictures");
    // Mpeg2LevelFor needs a listed level to start from.
    if (std::none_of(std::begin(kLevels), std::end(kLevels), [&](const Level& l) { return l.code == p.level; }))
        return refuse("level is not low, main, high-1440 or high");
    if (p.chroma_format != 1) return refuse("only 4:2:0 chroma");
    if (!InRange(p.video_format, 0, 5)) return refuse("video_format outside 0 to 5");
    // Zero passes and leaves the matching encoder option empty.
    if (!InRange(p.color_primaries, 0, 7) || !InRange(p.transfer_characteristics, 0, 8) ||
        !InRange(p.matrix_coefficients, 0, 7))
        return refuse("unknown colour description code");
    return 0;
}

kvcore::EncoderSettings SettingsFor(const MPEG_CODEC_PARAM& p) {
    kvcore::EncoderSettings s;
    const bool mpeg1 = IsMpeg1(p);
    s.codecName = mpeg1 ? "mpeg1video" : "mpeg2video";
    s.width = p.target_width;
    s.height = p.target_height;
    const FrameRate& rate = kFrameRates[std::clamp(p.frame_rate_code, 1, 8) - 1];
    s.frameRateNum = rate.num;
    s.frameRateDen = rate.den;

    // The encoder derives the aspect code from the shape of one sample.
    if (mpeg1) {
        // The table holds height over width and the encoder wants width over height, hence the
        // reciprocal: code 2 holds 0.6735 and gives about 1.485.
        const double pel = kPelAspect[std::clamp(p.aspect_code, 1, 14) - 1];
        AVRational sar = av_d2q(1.0 / pel, 20000);
        s.sarNum = sar.num;
        s.sarDen = sar.den;
    } else if (p.aspect_code == MPEG2_ASPECT_4_3) {
        // MPEG-2 codes describe the whole picture, so the sample's shape depends on its size: 4:3
        // at 720x576 means samples of 16:15.
        kvcore::SampleAspectOf(4, 3, p.target_width, p.target_height, &s.sarNum, &s.sarDen);
    } else if (p.aspect_code == MPEG2_ASPECT_16_9) {
        kvcore::SampleAspectOf(16, 9, p.target_width, p.target_height, &s.sarNum, &s.sarDen);
    } else if (p.aspect_code == 4) {
        kvcore::SampleAspectOf(221, 100, p.target_width, p.target_height, &s.sarNum, &s.sarDen);
    } else {
        s.sarNum = s.sarDen = 1;
    }

    const Rates rates = RatesFor(p);
    s.bitRate = rates.bitRate;
    s.maxRate = rates.maxRate;
    s.minRate = rates.minRate;
    s.bufferSize = rates.bufferBits;
    s.gopSize = GopLengthFor(p);
    // A GOP of one picture, or of none, leaves no room for B pictures.
    s.maxBFrames = s.gopSize > 1 ? p.frames_in_subgroup - 1 : 0;
    // Every processor: the encoder codes slices of rows side by side, no frame waits for another.
    s.threadCount = 0;
    s.threadType = FF_THREAD_SLICE;
    // MPEG-1 has no interlaced coding, so its blocks are progressive whatever these fields say.
    s.interlaced = !mpeg1 && (p.prog_frame == 0 || p.fieldmode != 0);
    s.topFieldFirst = p.topfirst != 0;
    kvcore::AppendFieldOptions(kTable, p, &s.options);

    std::vector<uint8_t> userData;
    // The bytes are copied because the edit function below runs after this call, when the caller's
    // buffer may be gone.
    if (p.userData && p.userData_length > 0) userData.assign(p.userData, p.userData + p.userData_length);
    const bool repeatHeaders = p.repeat_sequence_hdr != 0;
    // With headers repeated and no user data, coded pictures need no change and no edit function
    // is set.
    if (!repeatHeaders || !userData.empty()) {
        // The captures are by value because the function outlives this scope.
        s.editUnit = [repeatHeaders, userData](const uint8_t* data, size_t size, kvcore::PictureKind kind, bool first,
                                               std::vector<uint8_t>* out) {
            // The first sequence header must stay, since a decoder cannot start without it.
            const bool drop = !repeatHeaders && !first && kind == kvcore::PictureKind::Key;
            static const std::vector<uint8_t> kNone;
            // User data goes in once, at the start of the stream. The static empty vector gives
            // the reference something to bind to without a copy.
            const std::vector<uint8_t>& insert = first ? userData : kNone;
            // False tells the caller that the picture is unchanged and out was not filled.
            if (!drop && insert.empty()) return false;
            return EditPicture(data, size, drop, insert, out);
        };
    }
    return s;
}

}  // namespace kvmpeg
