/*
 * Stateless conversions from plain numbers to the strings and fractions encoder settings take.
 */
#include "SharedOptions.h"

#include <algorithm>

extern "C" {
#include <libavutil/rational.h>
#include <libavutil/avutil.h>
}

namespace kvcore {

const Effort& EffortOf(int level) {
    static const Effort kEfforts[kEffortMax + 1] = {
        {"zero", "simple", "0", ""},
        {"epzs", "simple", "0", ""},
        {"epzs", "bits", "0", ""},
        {"epzs", "rd", "0", ""},
        {"epzs", "rd", "1", "satd"},
    };
    // An out-of-range level takes the nearest row: -1 gives row 0, 9 gives row 4.
    return kEfforts[std::clamp(level, 0, kEffortMax)];
}

// Quantisers travel in lambda units, 118 to a step: 8 becomes "944".
std::string QuantiserQuality(int quantiser) { return std::to_string(quantiser * FF_QP2LAMBDA); }

void FrameRateFraction(double fps, int max, int* num, int* den) {
    AVRational rate = av_d2q(fps > 0.0 ? fps : 25.0, max);
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
    *num = rate.num;
    *den = rate.den;
}

void SampleAspectOf(int displayX, int displayY, int width, int height, int* num, int* den) {
    *num = 0;
    *den = 1;
    // The products are 64-bit so they cannot overflow; 16:9 over 720 by 576 gives 9216/6480,
    // reduced to 64/45.
    if (displayX > 0 && displayY > 0 && width > 0 && height > 0)
        av_reduce(num, den, static_cast<int64_t>(displayX) * height, static_cast<int64_t>(displayY) * width, 65535);
}

}  // namespace kvcore
