// Frame rate to frame time (100 ns units, REFERENCE_TIME), for the module, its engines, the
// hosts and the test filters alike. Both forms round down.
#pragma once

#include <cstdint>

#include <dshow/types.h>

// The frame time of `rate` frames per second; 0 when the rate is not above 0 or gives a time
// no REFERENCE_TIME holds.
inline REFERENCE_TIME KvFrameTimeOfRate(double rate) {
    if (!(rate > 0.0)) return 0;
    const double t = static_cast<double>(UNITS) / rate;
    return t < 9.0e18 ? static_cast<REFERENCE_TIME>(t) : 0;
}

// The frame time of num / den frames per second, in exact arithmetic; 0 when num is 0 or the
// time does not fit a REFERENCE_TIME.
inline REFERENCE_TIME KvFrameTimeOfRatio(uint64_t num, uint64_t den) {
    using Wide = unsigned __int128;
    if (num == 0) return 0;
    const Wide t = static_cast<Wide>(UNITS) * den / num;
    return t <= static_cast<Wide>(INT64_MAX) ? static_cast<REFERENCE_TIME>(t) : 0;
}
