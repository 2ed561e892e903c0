// Values that several libraries' option tables share: the motion-search effort of the
// libavcodec MPEG-family encoders, fixed quantisers, exact GOPs, frame rates and sample aspect.
#pragma once

#include <string>

namespace kvcore {

// Motion search and mode decision of the MPEG-family encoders (MPEG-1, MPEG-2, MPEG-4,
// H.263), from 0 (no motion search) to kEffortMax (rate-distortion decisions, trellis
// quantisation and transformed-difference comparisons).
constexpr int kEffortMax = 4;
struct Effort {
    const char* motionEstimation;  // "motion_est"
    const char* macroblockDecision;  // "mbd"
    const char* trellis;             // "trellis"
    const char* compare;             // "cmp" and "subcmp"; empty: the encoder's own
};
const Effort& EffortOf(int level);

// The encoder options' value of a fixed quantiser (global_quality with the qscale flag).
std::string QuantiserQuality(int quantiser);

// Scene-change detection off: key pictures only where the GOP length puts them.
constexpr const char* kNoSceneCuts = "1000000000";

// A frame rate as the nearest fraction whose numerator and denominator are at most max;
// 25 frames/s for a rate that is not positive.
void FrameRateFraction(double fps, int max, int* num, int* den);

// The shape of one sample for a display aspect over a picture size; 0 by 1 when the aspect or
// the size is missing.
void SampleAspectOf(int displayX, int displayY, int width, int height, int* num, int* den);

}  // namespace kvcore
