#include "MJpegOptions.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <SharedOptions.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kvmjpeg {
namespace {

constexpr int kTableQuality = 50;  // the quality at which the tables are used as they stand
constexpr int kUnitScale = 8;      // the encoder's quantiser scale that keeps a table as it is
constexpr int kMaxSide = 8192;

// The baseline tables of the JPEG standard, natural order.
constexpr uint16_t kLuma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint16_t kChroma[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                  24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The percentage a quality scales the tables by.
int ScaleOf(int quality) {
    quality = std::clamp(quality, 1, 100);
    return quality < 50 ? 5000 / quality : 200 - 2 * quality;
}

bool RateControlled(const MJPEG_CODEC_PARAM& p) { return p.rate_control != 0; }

const std::vector<FieldOption> kTable = {
    {"rate_control", "flags", [](const MJPEG_CODEC_PARAM& p) { return std::string(RateControlled(p) ? "" : "+qscale"); }},
    {"quality", "global_quality",
     [](const MJPEG_CODEC_PARAM& p) { return RateControlled(p) ? std::string() : kvcore::QuantiserQuality(kUnitScale); }},
    {"quality", "qmin",
     [](const MJPEG_CODEC_PARAM& p) { return RateControlled(p) ? kvcore::OptionInt(FinestScaleOf(p.quality)) : std::string(); }},
};

template <typename F>
std::array<uint8_t, 256> Table(F f) {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(f(i))), 0, 255));
    return t;
}

}  // namespace

const std::vector<FieldOption>& FieldOptionTable() { return kTable; }

std::vector<uint16_t> QuantTable(int quality, bool chroma) {
    const uint16_t* base = chroma ? kChroma : kLuma;
    const int scale = ScaleOf(quality);
    std::vector<uint16_t> table(64);
    for (int i = 0; i < 64; ++i) table[i] = static_cast<uint16_t>(std::clamp((base[i] * scale + 50) / 100, 1, 255));
    return table;
}

int FinestScaleOf(int quality) { return std::clamp((ScaleOf(quality) * kUnitScale + 50) / 100, 1, 31); }

int ValidateCodecParam(const MJPEG_CODEC_PARAM& p, std::string* why) {
    auto refuse = [&](const char* reason) { return kvcore::Refuse(why, reason); };
    if (p.target_width < 16 || p.target_width > kMaxSide || p.target_height < 16 || p.target_height > kMaxSide ||
        p.target_width % 2 || p.target_height % 2)
        return refuse("picture size must be even and within 16 to 8192");
    if (p.quality < 1 || p.quality > 100) return refuse("quality outside 1 to 100");
    if (p.frame_rate < 0 || p.frame_rate > 1000) return refuse("frame rate outside 0 to 1000");
    if (RateControlled(p) && p.bit_rate <= 0) return refuse("rate control without a bit rate");
    return 0;
}

kvcore::EncoderSettings SettingsFor(const MJPEG_CODEC_PARAM& p) {
    kvcore::EncoderSettings s;
    s.codecName = "mjpeg";
    s.width = p.target_width;
    s.height = p.target_height;
    s.pixelFormat = AV_PIX_FMT_YUVJ420P;
    kvcore::FrameRateFraction(p.frame_rate, 65535, &s.frameRateNum, &s.frameRateDen);
    if (RateControlled(p)) s.bitRate = int64_t{p.bit_rate} * 1000;
    // Under rate control the tables are the standard's and the quality bounds the scale.
    const int quality = RateControlled(p) ? kTableQuality : p.quality;
    s.intraMatrix = QuantTable(quality, false);
    s.chromaIntraMatrix = QuantTable(quality, true);
    s.gopSize = 1;
    s.maxBFrames = 0;
    // Every picture leaves with its own encode call, so the encoder's frame threads cannot
    // serve; its slice threads would cost the optimal Huffman tables (a third more bytes for the
    // same pictures), so one thread codes each picture.
    s.threadCount = 1;
    kvcore::AppendFieldOptions(kTable, p, &s.options);
    return s;
}

const std::array<uint8_t, 256>& FullRangeLuma() {
    static const std::array<uint8_t, 256> kTable = Table([](int v) { return (v - 16) * 255.0 / 219.0; });
    return kTable;
}

const std::array<uint8_t, 256>& FullRangeChroma() {
    static const std::array<uint8_t, 256> kTable = Table([](int v) { return (v - 128) * 255.0 / 224.0 + 128.0; });
    return kTable;
}

}  // namespace kvmjpeg
