#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include <dshow/frametime.h>

namespace {

// Both forms round down; a rate that gives no frame time, or one no REFERENCE_TIME holds, is 0.
TEST(FrameTime, FromARateRoundsDownAndRefusesWhatHasNoTime) {
    const struct {
        double rate;
        REFERENCE_TIME frameTime;
    } cases[] = {
        {25.0, 400000},         {29.97, 333667},   {30000.0 / 1001.0, 333666}, {0.01, 1000000000},
        {0.0, 0},               {-25.0, 0},        {std::nan(""), 0},          {1e-12, 0},
        {1e12, 0},  // below one unit
    };
    for (const auto& c : cases) EXPECT_EQ(KvFrameTimeOfRate(c.rate), c.frameTime) << c.rate;
}

TEST(FrameTime, FromARatioIsExact) {
    const struct {
        uint64_t num, den;
        REFERENCE_TIME frameTime;
    } cases[] = {
        {25, 1, 400000},     {30000, 1001, 333666},  {60000, 1001, 166833}, {1, 100, 1000000000},
        {0, 1, 0},           {1, UINT64_MAX, 0},  // longer than any REFERENCE_TIME
    };
    for (const auto& c : cases) EXPECT_EQ(KvFrameTimeOfRatio(c.num, c.den), c.frameTime) << c.num << "/" << c.den;
}

}  // namespace
