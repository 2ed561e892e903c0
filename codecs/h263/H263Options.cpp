/*
 * Checks an H.263 parameter block and translates it into encoder settings. Validation comes first,
 * since the translation refuses nothing itself; SettingsFor then picks the encoder by picture
 * size, fills the numeric fields by rate mode, and lets the option table add the rest. The
 * fixed-quantiser test is shared by table rows so that the flag and its value appear together or
 * not at all.
 */
#include "H263Options.h"

#include <algorithm>

#include <SharedOptions.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kvh263 {
namespace {

constexpr int kMaxCustomWidth = 2048;
constexpr int kMaxCustomHeight = 1152;

bool FixedQuantiser(const H263_CODEC_PARAM& p) { return p.rate_mode == H263_RATE_QUALITY; }

const kvcore::Effort& EffortOfBlock(const H263Block& b) { return kvcore::EffortOf(b.motionComplexity); }

// Rows returning an empty string are left out of the options. In a bit-rate mode that drops both
// "flags" and "global_quality", and at effort levels 0 to 3 it drops "trellis" no further than its
// "0", but "cmp" and "subcmp" entirely.
const std::vector<FieldOption> kTable = {
    {"rate_mode", "flags", [](const H263Block& b) { return std::string(FixedQuantiser(b.param) ? "+qscale" : ""); }},
    {"quality_rank", "global_quality",
     [](const H263Block& b) {
         // Rank 1 gives quantiser 8, passed on as "944".
         return FixedQuantiser(b.param) ? kvcore::QuantiserQuality(QuantiserOfRank(b.param.quality_rank)) : std::string();
     }},
    {"key_frame_interval", "sc_threshold", [](const H263Block&) { return std::string(kvcore::kNoSceneCuts); }},
    {"motion_complexity", "motion_est", [](const H263Block& b) { return std::string(EffortOfBlock(b).motionEstimation); }},
    {"motion_complexity", "mbd", [](const H263Block& b) { return std::string(EffortOfBlock(b).macroblockDecision); }},
    {"motion_complexity", "trellis", [](const H263Block& b) { return std::string(EffortOfBlock(b).trellis); }},
    {"motion_complexity", "cmp", [](const H263Block& b) { return std::string(EffortOfBlock(b).compare); }},
    {"motion_complexity", "subcmp", [](const H263Block& b) { return std::string(EffortOfBlock(b).compare); }},
};

}  // namespace

const std::vector<FieldOption>& FieldOptionTable() { return kTable; }

bool IsStandardSize(int w, int h) {
    return (w == 128 && h == 96) || (w == 176 && h == 144) || (w == 352 && h == 288) || (w == 704 && h == 576) ||
           (w == 1408 && h == 1152);
}

int QuantiserOfRank(int rank) {
    static const int kQuantisers[] = {3, 8, 16};
    // Ranks outside 0 to 2 are clamped rather than refused, and validation does not check them:
    // rank 7 encodes with quantiser 16.
    return kQuantisers[std::clamp(rank, 0, 2)];
}

int ValidateCodecParam(const H263_CODEC_PARAM& p, std::string* why) {
    auto refuse = [&](const char* reason) { return kvcore::Refuse(why, reason); };
    if (!IsStandardSize(p.target_width, p.target_height) &&
        (p.target_width < 4 || p.target_width > kMaxCustomWidth || p.target_height < 4 ||
         p.target_height > kMaxCustomHeight || p.target_width % 4 || p.target_height % 4))
        return refuse("picture size is neither a standard one nor a multiple of 4 within 2048 by 1152");
    if (p.key_frame_interval < 1) return refuse("GOP length below 1");
    // A rate of 0 is accepted here; FrameRateFraction later turns it into 25 frames/s.
    if (p.frame_rate < 0 || p.frame_rate > 1000) return refuse("frame rate outside 0 to 1000");
    if (p.rate_mode < H263_RATE_QUALITY || p.rate_mode > H263_RATE_AVERAGE) return refuse("unknown rate mode");
    // The quality mode ignores the bit rate, so only the other modes need a positive one.
    if (p.rate_mode != H263_RATE_QUALITY && p.bit_rate <= 0) return refuse("no bit rate");
    return 0;
}

kvcore::EncoderSettings SettingsFor(const H263Block& b) {
    const H263_CODEC_PARAM& p = b.param;
    kvcore::EncoderSettings s;
    const bool baseline = IsStandardSize(p.target_width, p.target_height);
    s.codecName = baseline ? "h263" : "h263p";
    s.width = p.target_width;
    s.height = p.target_height;
    kvcore::FrameRateFraction(p.frame_rate, 65535, &s.frameRateNum, &s.frameRateDen);
    // For 1000000 bits/s, constant mode pins all three rates to it, variable mode allows peaks of
    // 2000000 with a buffer of the same size, and average mode sets the target alone. The quality
    // mode sets no rate, as the table supplies its quantiser.
    switch (p.rate_mode) {
        case H263_RATE_CONSTANT:
            s.bitRate = s.maxRate = s.minRate = p.bit_rate;
            s.bufferSize = p.bit_rate;  // one second
            break;
        case H263_RATE_VARIABLE:
            s.bitRate = p.bit_rate;
            // Widened before doubling, so a rate above half the 32-bit range does not overflow.
            s.maxRate = int64_t{p.bit_rate} * 2;
            s.bufferSize = int64_t{p.bit_rate} * 2;
            break;
        case H263_RATE_AVERAGE: s.bitRate = p.bit_rate; break;
        default: break;
    }
    s.gopSize = p.key_frame_interval;
    // B pictures would hold output back until later frames arrive, while the library's encode call
    // returns the picture of the frame it was given.
    s.maxBFrames = 0;
    // Baseline H.263 codes one picture on one thread; H.263+ codes slices side by side.
    s.threadCount = baseline ? 1 : 0;
    s.threadType = baseline ? 0 : FF_THREAD_SLICE;
    kvcore::AppendFieldOptions(kTable, b, &s.options);
    return s;
}

}  // namespace kvh263
