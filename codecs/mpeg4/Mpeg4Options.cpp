/*
 * Checks an MP4_CODEC_PARAM block and turns it into settings for libavcodec's mpeg4 encoder.
 * AdvancedSimple settles the profile, and that choice selects the level table used by both
 * ValidateCodecParam and LevelFor as well as the profile number given to the encoder. SettingsFor
 * expects a block that validation has accepted. It fills in size, rates and GOP itself and leaves
 * the named options to kTable. The functions keep no state between calls.
 */
#include "Mpeg4Options.h"

#include <algorithm>

#include <SharedOptions.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kvmpeg4 {
namespace {

constexpr int kMaxBFrames = 16;
constexpr int kMaxTimeResolution = 65535;  // vop_time_increment_resolution has 16 bits
constexpr int kEncoderProfileSimple = 0;   // the encoder's own numbers
constexpr int kEncoderProfileAdvancedSimple = 15;
constexpr int kMaxSide = 8192;

// Levels of a profile, lowest first: the level's code, the macroblocks of a picture and the
// bit rate it holds.
struct Level {
    int code;
    int macroblocks;
    int64_t bitRate;
};
// The order is that of capability, not of the codes: 8 is the code of level 0 and so stands first.
// Searches must go by position in the list.
const std::vector<Level> kSimpleLevels = {{8, 99, 64000},      {1, 99, 64000},      {2, 396, 128000},
                                          {3, 396, 384000},    {4, 1200, 4000000},  {5, 1620, 8000000},
                                          {6, 3600, 12000000}};
// Here level 0 has the plain code 0, so no translation is needed.
const std::vector<Level> kAdvancedSimpleLevels = {{0, 99, 128000},   {1, 99, 128000},    {2, 396, 384000},
                                                  {3, 396, 768000},  {4, 792, 3000000},  {5, 1620, 8000000}};

// A count left in the block while the switch is off has no effect.
bool HasBFrames(const MP4_CODEC_PARAM& p) { return p.enable_bvop == 1 && p.bvop_count > 0; }
bool QuarterPel(const MP4_CODEC_PARAM& p) { return p.word_340 != 0; }

// A profile named in the block decides alone. Only profile 0 looks at the tools, so a block with
// B-VOPs becomes advanced simple and one without B-VOPs or quarter-pixel motion stays simple.
bool AdvancedSimple(const MP4_CODEC_PARAM& p) {
    if (p.profile == MP4_PROFILE_ADVANCED_SIMPLE) return true;
    if (p.profile == MP4_PROFILE_SIMPLE) return false;
    return HasBFrames(p) || QuarterPel(p);  // profile 0: what the tools need
}

const kvcore::Effort& EffortOfBlock(const MP4_CODEC_PARAM& p) { return kvcore::EffortOf(p.complexity); }

// All flags share one encoder option, so they are joined into one text: a closed GOP with
// quarter-pixel motion gives "+cgop+qpel". With none of them set the text is empty.
std::string Flags(const MP4_CODEC_PARAM& p) {
    std::string flags;
    if (p.closed_gop == 1) flags += "+cgop";
    if (p.enable_4mv) flags += "+mv4";
    if (QuarterPel(p)) flags += "+qpel";
    if (p.bitrate_mode == MP4_RATE_QUANTIZER) flags += "+qscale";
    return flags;
}

// The quantizer has two rows, of which the rate mode picks one: in quantizer mode it is the fixed
// quality, and under rate control it is the finest quantiser the encoder may use. The scene-cut
// row is constant, so that I-VOPs keep to key_frame_interval.
const std::vector<FieldOption> kTable = {
    {"closed_gop", "flags", Flags},
    {"key_frame_interval", "sc_threshold", [](const MP4_CODEC_PARAM&) { return std::string(kvcore::kNoSceneCuts); }},
    {"profile", "profile",
     [](const MP4_CODEC_PARAM& p) { return kvcore::OptionInt(AdvancedSimple(p) ? kEncoderProfileAdvancedSimple : kEncoderProfileSimple); }},
    {"level", "level", [](const MP4_CODEC_PARAM& p) { return kvcore::OptionInt(LevelFor(p)); }},
    {"quantizer", "global_quality",
     [](const MP4_CODEC_PARAM& p) { return p.bitrate_mode == MP4_RATE_QUANTIZER ? kvcore::QuantiserQuality(p.quantizer) : std::string(); }},
    {"quantizer", "qmin",
     [](const MP4_CODEC_PARAM& p) { return p.bitrate_mode != MP4_RATE_QUANTIZER ? kvcore::OptionInt(p.quantizer) : std::string(); }},
    {"mv_range", "me_range", [](const MP4_CODEC_PARAM& p) { return p.mv_range > 0 ? kvcore::OptionInt(p.mv_range) : std::string(); }},
    {"complexity", "motion_est", [](const MP4_CODEC_PARAM& p) { return std::string(EffortOfBlock(p).motionEstimation); }},
    {"complexity", "mbd", [](const MP4_CODEC_PARAM& p) { return std::string(EffortOfBlock(p).macroblockDecision); }},
    {"complexity", "trellis", [](const MP4_CODEC_PARAM& p) { return std::string(EffortOfBlock(p).trellis); }},
    {"complexity", "cmp", [](const MP4_CODEC_PARAM& p) { return std::string(EffortOfBlock(p).compare); }},
    {"complexity", "subcmp", [](const MP4_CODEC_PARAM& p) { return std::string(EffortOfBlock(p).compare); }},
};

bool InRange(int value, int low, int high) { return value >= low && value <= high; }

}  // namespace

const std::vector<FieldOption>& FieldOptionTable() { return kTable; }

// Returns the lowest level, from the one asked for upwards, that holds both the picture size and
// the bit rate.
int LevelFor(const MP4_CODEC_PARAM& p) {
    const std::vector<Level>& levels = AdvancedSimple(p) ? kAdvancedSimpleLevels : kSimpleLevels;
    // Partly covered macroblocks count as whole ones: 1920x1080 is 120 by 68, or 8160.
    const int64_t macroblocks = int64_t{(p.target_width + 15) / 16} * ((p.target_height + 15) / 16);
    // With a fixed quantizer the rate is not known beforehand, so the picture size alone decides.
    const int64_t rate = p.bitrate_mode == MP4_RATE_QUANTIZER ? 0 : p.target_bit_rate;
    // The simple profile's level 0 is written as 8; the levels are in order from the one asked.
    const int asked = p.level == 0 && !AdvancedSimple(p) ? 8 : p.level;
    auto from = std::find_if(levels.begin(), levels.end(), [&](const Level& l) { return l.code == asked; });
    // A code that the profile lacks starts the search at the lowest level; validation refuses such
    // blocks earlier.
    if (from == levels.end()) from = levels.begin();
    // For example the simple profile at level 1 with 352x288 and 300000 bit/s has 396 macroblocks:
    // level 1 is too small, level 2 stops at 128000 and level 3 is returned.
    for (auto it = from; it != levels.end(); ++it)
        if (macroblocks <= it->macroblocks && rate <= it->bitRate) return it->code;
    // A stream beyond every level is not refused but carries the profile's highest one.
    return levels.back().code;
}

int ValidateCodecParam(const MP4_CODEC_PARAM& p, std::string* why) {
    auto refuse = [&](const char* reason) { return kvcore::Refuse(why, reason); };
    if (!InRange(p.target_width, 16, kMaxSide) || !InRange(p.target_height, 16, kMaxSide) || p.target_width % 2 ||
        p.target_height % 2)
        return refuse("picture size must be even and within 16 to 8192");
    // Written as a negated range so that NaN, which fails every comparison, is refused too. Zero
    // is accepted.
    if (!(p.target_frame_rate >= 0.0f && p.target_frame_rate <= 1000.0f)) return refuse("frame rate out of range");
    if (p.profile != 0 && p.profile != MP4_PROFILE_SIMPLE && p.profile != MP4_PROFILE_ADVANCED_SIMPLE)
        return refuse("profile is not simple (1) or advanced simple (2)");
    // Profile 0 passes here because it moves to advanced simple when these tools are on.
    if (p.profile == MP4_PROFILE_SIMPLE && (HasBFrames(p) || QuarterPel(p)))
        return refuse("the simple profile has no B-VOPs and no quarter-pixel motion");
    const auto& levels = AdvancedSimple(p) ? kAdvancedSimpleLevels : kSimpleLevels;
    // This must match the translation in LevelFor, or a level accepted here would not be found
    // there.
    const int asked = p.level == 0 && !AdvancedSimple(p) ? 8 : p.level;
    if (std::none_of(levels.begin(), levels.end(), [&](const Level& l) { return l.code == asked; }))
        return refuse("level is not one of the profile's");
    if (p.key_frame_interval < 1) return refuse("I-VOP interval below 1");
    // The count is checked only when B-VOPs are on, since it is ignored otherwise.
    if (p.enable_bvop == 1 && !InRange(p.bvop_count, 0, kMaxBFrames)) return refuse("B-VOP count outside 0 to 16");
    if (p.bitrate_mode != MP4_RATE_QUANTIZER && p.bitrate_mode != MP4_RATE_AVERAGE && p.bitrate_mode != MP4_RATE_CONSTANT)
        return refuse("unknown rate-control mode");
    // Checked in every mode, because under rate control the same field becomes the lower bound
    // qmin.
    if (!InRange(p.quantizer, 1, 31)) return refuse("quantizer outside 1 to 31");
    if (p.bitrate_mode != MP4_RATE_QUANTIZER && p.target_bit_rate <= 0) return refuse("no bit rate");
    if (p.word_352 < 0) return refuse("negative rate buffer");
    if (p.mv_range < 0) return refuse("negative motion vector range");
    if (p.thread_num < 0) return refuse("negative thread count");
    return 0;
}

kvcore::EncoderSettings SettingsFor(const MP4_CODEC_PARAM& p) {
    kvcore::EncoderSettings s;
    s.codecName = "mpeg4";
    s.width = p.target_width;
    s.height = p.target_height;
    // The bound keeps the time base within what the stream's 16-bit field can hold.
    kvcore::FrameRateFraction(p.target_frame_rate, kMaxTimeResolution, &s.frameRateNum, &s.frameRateDen);
    kvcore::SampleAspectOf(p.target_aspect_x, p.target_aspect_y, p.target_width, p.target_height, &s.sarNum, &s.sarDen);
    if (p.bitrate_mode != MP4_RATE_QUANTIZER) s.bitRate = p.target_bit_rate;
    if (p.bitrate_mode == MP4_RATE_CONSTANT) {
        // Equal maximum and minimum make the rate constant; bitRate must already be set at this
        // point.
        s.maxRate = s.minRate = s.bitRate;
        // word_352 counts tenths of a second of stream, and zero stands for one second. At 4000000
        // bit/s a value of 5 gives a buffer of 2000000 bits.
        const int tenths = p.word_352 > 0 ? p.word_352 : 10;
        s.bufferSize = s.bitRate * tenths / 10;
    }
    s.gopSize = p.key_frame_interval;
    s.maxBFrames = HasBFrames(p) ? p.bvop_count : 0;
    s.threadCount = p.thread_num;  // 0: every processor
    s.threadType = FF_THREAD_SLICE;
    // Headers once, in front of the first VOP, or with every I-VOP.
    s.globalHeader = p.word_400 == 0;
    // Profile, level, quantizer and search options are worked out here from the same block.
    kvcore::AppendFieldOptions(kTable, p, &s.options);
    return s;
}

}  // namespace kvmpeg4
