/*
 * Adjusts a group length and its subgroup distance in place: both are limited first, and only a
 * length that leaves a remainder is then moved.
 */
#include "ui/MpegGop.h"

#include <algorithm>

void AlignMpegGop(int32_t* frames, int32_t* subgroup, int32_t closedGop) {
    *subgroup = std::clamp(*subgroup, 1, 3);
    *frames = std::max(*frames, 1);
    const int64_t m = *subgroup;
    if (m == 1) return;
    const bool closed = closedGop == 1;
    const int64_t n = *frames, counted = closed ? n - 1 : n;
    if (counted % m == 0) return;
    int64_t raised = n + (m - counted % m);
    const int64_t step = closed ? m - 1 : m;
    // The division rounds up: an open length of 63 with M = 3 takes one step, to 60.
    if (raised > 60) raised -= (raised - 60 + step - 1) / step * step;
    *frames = static_cast<int32_t>(raised);
}
