#include "VendorSession.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <KVH264Profiles.h>

extern "C" {
#include <libavutil/rational.h>
}

namespace vendorfilter {
namespace {

constexpr double kDefaultFrameRate = 25.0;
// The largest video buffer of MPEG-2 main profile at main level, in bits.
constexpr int64_t kMpeg2MainLevelBuffer = 1835008;

struct Rate {
    int num;
    int den;
};
// The frame rates MPEG-2 can code; H.264 keeps these exact too when the input is close to one.
constexpr Rate kStandardRates[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1},
                                   {50, 1},       {60000, 1001}, {60, 1}};

Rate FrameRateOf(REFERENCE_TIME frameTime, bool standardOnly) {
    const double fps = frameTime > 0 ? 10000000.0 / static_cast<double>(frameTime) : kDefaultFrameRate;
    const Rate* nearest = &kStandardRates[0];
    for (const Rate& r : kStandardRates)
        if (std::fabs(fps - double(r.num) / r.den) < std::fabs(fps - double(nearest->num) / nearest->den)) nearest = &r;
    if (standardOnly || std::fabs(fps - double(nearest->num) / nearest->den) < 0.01) return *nearest;
    const AVRational q = av_d2q(fps, 1001000);
    return {q.num, q.den};
}

// The x264 speed preset the quality word (0..100) asks for.
const char* PresetOf(int quality) {
    if (quality >= 100) return "medium";
    if (quality >= 75) return "fast";
    if (quality >= 50) return "faster";
    if (quality >= 25) return "veryfast";
    return "superfast";
}

const char* ProfileOf(int idc) {
    switch (idc) {
        case H264_PROFILE_BASELINE: return "baseline";
        case H264_PROFILE_MAIN: return "main";
        case H264_PROFILE_HIGH: return "high";
        default: return nullptr;
    }
}

}  // namespace

kvcore::EncoderSettings SessionSettingsFor(const StreamSettings& settings, const InputPicture& picture) {
    const bool h264 = settings.codec == StreamSettings::Codec::H264;
    kvcore::EncoderSettings s;
    s.codecName = h264 ? "libx264" : "mpeg2video";
    s.width = picture.width;
    s.height = picture.height;
    const Rate rate = FrameRateOf(picture.frameTime, !h264);
    s.frameRateNum = rate.num;
    s.frameRateDen = rate.den;
    if (picture.aspectX > 0 && picture.aspectY > 0 && picture.width > 0 && picture.height > 0)
        av_reduce(&s.sarNum, &s.sarDen, static_cast<int64_t>(picture.aspectX) * picture.height,
                  static_cast<int64_t>(picture.aspectY) * picture.width, 65535);
    s.gopSize = settings.gopLength > 0 ? settings.gopLength : -1;
    const bool baseline = h264 && settings.profileIdc == H264_PROFILE_BASELINE;
    s.maxBFrames = baseline ? 0 : std::clamp(settings.bFrames, 0, 16);
    s.threadCount = 0;  // the encoder's own choice: all cores
    s.interlaced = settings.interlaced;
    s.topFieldFirst = settings.topFieldFirst;
    if (!settings.constantQp) {
        s.bitRate = settings.bitRate;
        s.maxRate = settings.constantRate ? settings.bitRate : std::max(settings.peakRate, settings.bitRate);
        s.bufferSize = s.maxRate;
        // MPEG-2 holds its rate in the video buffer alone: two seconds of it, as a hardware
        // encoder allows itself, and never less than main level's.
        if (!h264) s.bufferSize = std::max<int64_t>(2 * s.bufferSize, kMpeg2MainLevelBuffer);
    }
    if (!h264) return s;

    s.options.push_back({"preset", PresetOf(settings.quality)});
    if (const char* profile = ProfileOf(settings.profileIdc)) s.options.push_back({"profile", profile});
    std::string params = "repeat-headers=1";
    if (!settings.deblock) params += ":no-deblock=1";
    if (settings.constantQp) params += ":qp=" + std::to_string(std::clamp(settings.qpP, 0, 51));
    s.options.push_back({"x264-params", params});
    return s;
}

}  // namespace vendorfilter
