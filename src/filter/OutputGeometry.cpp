/*
 * Completes an encoder record from the source picture's size, aspect and frame rate, then decides
 * whether the picture must be resized and between which rectangles. ComputeOutputGeometry works in
 * stages that read what earlier ones wrote: sizes, source aspect, rates, crop, target aspect, and
 * last the resize decision, so their order matters. NormalizeEncoderParam is a separate step on
 * the target fields, which snaps MPEG-2 aspects to a few fixed pairs and adjusts the H.264 level
 * and bit rate. Intermediate products use 64 or 128 bits, and results are clamped or abandoned on
 * overflow.
 */
#include "filter/OutputGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <utility>

namespace {

constexpr int32_t kMinTargetWidth = 120;
constexpr int32_t kMinTargetHeight = 90;
// A computed display aspect with a term this large is rescaled so that its smaller term is 100.
constexpr int64_t kAspectRescaleFrom = 1001;
constexpr double kAspectRescaleTo = 100.0;
// The display aspect of a crop is computed in tenths.
constexpr int kCropAspectScale = 10;

int32_t ClampToInt32(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Symmetric, so that negating or dividing the result by -1 stays in range.
int64_t ClampToInt64(__int128 value) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    if (value > kMax) return kMax;
    if (value < -kMax) return -kMax;
    return static_cast<int64_t>(value);
}

// trunc(value) as an integer; a value out of range saturates and NaN gives 0.
int64_t TruncToInt64(double value) {
    if (std::isnan(value)) return 0;
    // The limit lies just below 2^63, about 9.223e18, because converting a double outside the
    // integer's range is undefined behaviour.
    if (value >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (value <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// Euclid with the larger value first; a zero second value gives the first.
int64_t Gcd64(int64_t a, int64_t b) {
    // 1920 and 1080 leave the remainders 840, 240, 120 and 0, so the result is 120. The result is
    // 0 only when both values are 0, and it can be negative for negative input: -6 and 4 give -2.
    if (a < b) std::swap(a, b);
    while (b != 0) {
        // The smallest 64-bit value % -1 overflows, so the remainder, which is 0 for every
        // dividend, is given directly.
        const int64_t rest = (b == -1) ? 0 : a % b;
        a = b;
        b = rest;
    }
    return a;
}

// On overflow *product holds a wrapped value, so it may be used only after true.
bool Multiply(int64_t a, int64_t b, int64_t* product) { return !__builtin_mul_overflow(a, b, product); }

bool Multiply3(int64_t a, int64_t b, int64_t c, int64_t* product) {
    int64_t ab;
    return Multiply(a, b, &ab) && Multiply(ab, c, product);
}

// Tests the factors instead of multiplying them, since a 32-bit product can overflow or wrap to 0,
// as 65536 * 65536 would.
bool ProductIsZero(int32_t a, int32_t b) { return a == 0 || b == 0; }

// Sizes of rectangles and areas in 64 bits: a RECT's terms are 32-bit, their difference is not.
int64_t WidthOf(const RECT& r) { return int64_t{r.right} - r.left; }
int64_t HeightOf(const RECT& r) { return int64_t{r.bottom} - r.top; }

// H.264 level limits: maximum frame size (macroblocks), macroblock rate and VCL bit rate (kbit/s).
struct H264LevelLimit {
    int32_t level;  // ten times the level number
    int64_t maxMbps;
    int64_t maxFrameMbs;
    int64_t maxBitRate;
};
// The rows must stay in ascending order, because LowestH264LevelFor returns the first one that
// fits.
constexpr H264LevelLimit kH264Levels[] = {
    {11, 3000, 396, 192},          {12, 6000, 396, 384},          {13, 11880, 396, 768},
    {20, 11880, 396, 2000},        {21, 19800, 792, 4000},        {22, 20250, 1620, 4000},
    {30, 40500, 1620, 10000},      {31, 108000, 3600, 14000},     {32, 216000, 5120, 20000},
    {40, 245760, 8192, 20000},     {41, 245760, 8192, 50000},     {42, 522240, 8704, 50000},
    {50, 589824, 22080, 135000},   {51, 983040, 36864, 240000},   {52, 2073600, 36864, 240000},
    {60, 4177920, 139264, 240000}, {61, 8355840, 139264, 480000}, {62, 16711680, 139264, 800000},
};

// The lowest level whose limits hold the stream; the highest level when none does.
int32_t LowestH264LevelFor(int64_t width, int64_t height, double frameRate, int64_t bitRate) {
    // Partial macroblocks count as whole ones: 1920x1080 is 120 x 68 = 8160. At 30 frames per
    // second that is 244800 per second, which fits level 40 if the bit rate is at most 20000. At
    // 60 it is 489600 and needs level 42.
    const int64_t widthMbs = (std::llabs(width) + 15) / 16;
    const int64_t heightMbs = (std::llabs(height) + 15) / 16;
    const int64_t frameMbs = widthMbs * heightMbs;
    // A rate that is zero, negative or not finite gives 0, so only size and bit rate decide the
    // level.
    const double mbRate = (std::isfinite(frameRate) && frameRate > 0.0) ? static_cast<double>(frameMbs) * frameRate : 0.0;
    for (const H264LevelLimit& limit : kH264Levels) {
        // Neither side of the picture may exceed sqrt(8 * frame size limit) macroblocks.
        const int64_t sideLimitSquared = 8 * limit.maxFrameMbs;
        if (frameMbs <= limit.maxFrameMbs && widthMbs * widthMbs <= sideLimitSquared &&
            heightMbs * heightMbs <= sideLimitSquared && mbRate <= static_cast<double>(limit.maxMbps) &&
            bitRate <= limit.maxBitRate)
            return limit.level;
    }
    return kH264Levels[std::size(kH264Levels) - 1].level;
}

// The level floor and bit-rate cap of the size class and macroblock rate (mbs is the area / 256).
struct H264LevelRule {
    int32_t levelAtLeast;
    int64_t bitRateCap;  // 0: none
};
// 352x288 is 396 macroblocks, and at 30 frames per second 11880, which gives level 13 and a cap of
// 768 kbit/s. 1920x1080 counts as 8100 here and gets level 40 without a cap.
H264LevelRule LevelRuleFor(int64_t mbs, int64_t mbps) {
    if (mbs <= 396) {
        if (mbps <= 3000) return {11, 192};
        if (mbps <= 6000) return {12, 384};
        if (mbps <= 11880) return {13, 768};
        return {20, 2000};
    }
    if (mbs <= 792) return {mbps <= 19800 ? 21 : 22, 4000};
    if (mbs <= 1620) {
        if (mbps <= 20250) return {22, 4000};
        if (mbps <= 40500) return {30, 10000};
        return {31, 14000};
    }
    if (mbs <= 3600) return mbps <= 108000 ? H264LevelRule{31, 14000} : H264LevelRule{32, 20000};
    if (mbs <= 5120) return {mbps <= 216000 ? 32 : 40, 20000};
    return {40, 0};
}

// Display aspect of the cropped picture, reduced; (x, y) == (0, 0) when both terms vanish.
std::pair<int64_t, int64_t> CroppedAspect(int32_t aspectX, int32_t aspectY, int64_t cropW, int64_t cropH,
                                          int32_t srcW, int32_t srcH) {
    // The source sizes must not be zero, which the caller checks. With a 16:9 source of 1920x1080
    // and a crop of 1440x1080, x is 16 * 1440 * 10 / 1920 = 120 and y is 90, which reduces to 4:3.
    const int64_t x = ClampToInt64(__int128{aspectX} * cropW * kCropAspectScale / srcW);
    const int64_t y = ClampToInt64(__int128{aspectY} * cropH * kCropAspectScale / srcH);
    const int64_t g = Gcd64(x, y);
    if (g == 0) return {0, 0};
    return {x / g, y / g};
}

// Rescales a pair with a term of 1001 or more so that its smaller term is 100.
void RescaleLargeAspect(int64_t* x, int64_t* y) {
    // 1920:1080 becomes 178:100, since 1920 * 100 / 1080 + 0.5 truncates to 178.
    if (*x < kAspectRescaleFrom && *y < kAspectRescaleFrom) return;
    if (*x < *y) {
        // A zero smaller term cannot be scaled to 100, so the pair stays as it is.
        if (*x == 0) return;
        *y = TruncToInt64(static_cast<double>(*y) * kAspectRescaleTo / static_cast<double>(*x) + 0.5);
        *x = static_cast<int64_t>(kAspectRescaleTo);
    } else {
        if (*y == 0) return;
        *x = TruncToInt64(static_cast<double>(*x) * kAspectRescaleTo / static_cast<double>(*y) + 0.5);
        *y = static_cast<int64_t>(kAspectRescaleTo);
    }
}

void ClampCrop(ENCODER_PARAM* record, int32_t srcW, int32_t srcH) {
    int32_t& left = record->rt_source_left;
    int32_t& top = record->rt_source_top;
    int32_t& right = record->rt_source_right;
    int32_t& bottom = record->rt_source_bottom;
    // Bottom and right are settled first because they limit top and left. A right or bottom of 0
    // means the full size and is replaced only at the end. With right 0 and left 100, left is
    // first pulled to 0, so the crop spans the full width.
    bottom = bottom < 0 ? 0 : std::min(bottom, srcH);
    top = top < 0 ? 0 : std::min(top, bottom);
    right = right < 0 ? 0 : std::min(right, srcW);
    left = left < 0 ? 0 : std::min(left, right);
    if (right == 0) right = srcW;
    if (bottom == 0) bottom = srcH;
}

}  // namespace

int32_t GreatestCommonDivisor(int32_t a, int32_t b) { return static_cast<int32_t>(Gcd64(a, b)); }

// Shrinks rect around its centre, in one direction only, until its sides have the ratio x:y
// computed from the sizes and the two aspects. It never enlarges rect, and it leaves it unchanged
// on overflow or when no ratio can be formed.
void ComputeAspectRect(int flag, RECT* rect, const RECT* other, int32_t ax1, int32_t ay1, int32_t ax2, int32_t ay2) {
    if (!rect || !other) return;
    // Both sizes are read before anything is written, because the crop resize passes the same
    // rectangle as rect and other.
    const int64_t w1 = WidthOf(*rect), h1 = HeightOf(*rect);
    const int64_t w2 = WidthOf(*other), h2 = HeightOf(*other);

    int64_t x, y;
    if (ax1 != 0 && ax2 != 0) {
        // For a 1920x1080 rect with aspects 4:3 and 16:9, x is 1920 * 4 * 9 = 69120 and y is 1080
        // * 3 * 16 = 51840, which reduces to 4:3.
        if (!Multiply3(w1, ax1, ay2, &x) || !Multiply3(h1, ay1, ax2, &y)) return;
    } else if (ax1 != 0) {
        // This is the rectangle's own ratio, so the comparison below finds both sides equal and
        // changes nothing.
        x = w1;
        y = h1;
    } else if (ax2 != 0) {
        // The size of other stands in for the missing first aspect.
        if (!Multiply3(w1, ay2, w2, &x) || !Multiply3(h1, ax2, h2, &y)) return;
    } else {
        if (flag == 0) return;
        x = w2;
        y = h2;
    }
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    if (x == kMin || y == kMin) return;  // keeps every quotient below in range
    const int64_t g = Gcd64(x, y);
    if (g == 0) return;
    const int64_t p = x / g, q = y / g;
    if (p == 0 || q == 0) return;

    int64_t a, b;
    // Compares w1 / h1 with p / q by cross-multiplication, so no fraction is rounded. A larger a
    // means that rect is too wide, a larger b that it is too tall.
    if (!Multiply(w1, q, &a) || !Multiply(h1, p, &b)) return;
    if (b < a) {
        // In the 4:3 example b / q is 4320 / 3 = 1440, so rect runs from 240 to 1680. The width
        // never drops below 1, and an odd spare column ends up on the right.
        const int64_t w = std::max<int64_t>(b / q, 1);
        const int64_t left = rect->left + (w1 - w) / 2;
        rect->left = ClampToInt32(left);
        rect->right = ClampToInt32(left + w);
    } else if (b > a) {
        const int64_t h = std::max<int64_t>(a / p, 1);
        // The + 1 puts an odd spare line above the picture. 1440x1080 reduced to 16:9 has a height
        // of 810 and a top of 271 / 2 = 135.
        const int64_t top = rect->top + (h1 - h + 1) / 2;
        rect->top = ClampToInt32(top);
        rect->bottom = ClampToInt32(top + h);
    }
}

void AdjustH264Level(ENCODER_PARAM* record) {
    if (!record) return;
    const int64_t area = int64_t{record->target_width} * record->target_height;
    const int64_t mbs = area / 256;
    const int64_t mbps = TruncToInt64(static_cast<double>(mbs) * record->target_frame_rate);
    const H264LevelRule rule = LevelRuleFor(mbs, mbps);
    int32_t& level = record->h264.level;
    // The level is only ever raised, so a higher one chosen by the application stays.
    if (level < rule.levelAtLeast) level = rule.levelAtLeast;
    // The cap must come before the second level check, which reads the reduced rate. 1280x720 at
    // 30 frames per second and 25000 kbit/s is cut to 14000 and fits level 31, while the uncut
    // rate would have asked for level 41.
    if (rule.bitRateCap != 0 && record->target_bit_rate > rule.bitRateCap)
        record->target_bit_rate = static_cast<int32_t>(rule.bitRateCap);
    // The size classes above lag the macroblock-rate limits; the stream's real needs decide.
    const int32_t needed = LowestH264LevelFor(record->target_width, record->target_height,
                                              record->target_frame_rate, record->target_bit_rate);
    if (level < needed) level = needed;
}

HRESULT NormalizeEncoderParam(ENCODER_PARAM* record) {
    if (!record) return E_POINTER;
    switch (EncodeFormatOf(record->video_format_type)) {
        case ENCODE_MPEG2:
        case ENCODE_SVCD:
        case ENCODE_DVD: {
            int32_t& x = record->target_aspect_x;
            int32_t& y = record->target_aspect_y;
            // Exact pairs pass unchanged. Other aspects are replaced by the nearest of these
            // three, and a zero term gives E_FAIL because it has no ratio.
            if ((x == 4 && y == 3) || (x == 16 && y == 9) || (x == 1 && y == 1)) return S_OK;
            if (ProductIsZero(x, y)) return E_FAIL;
            const float r = static_cast<float>(static_cast<double>(x) / static_cast<double>(y));
            const double d169 = std::fabs(r - 1.77776);
            const double d11 = std::fabs(r - 1.0);
            const double d43 = std::fabs(r - 1.33333);
            std::pair<int32_t, int32_t> signalled;
            // First the nearer of 1:1 and 16:9 is found, then it is compared with 4:3, which wins
            // a tie. 5:4 is 1.25, only 0.08 from 4:3 but 0.25 from 1:1, so it becomes 4:3. 178:100
            // becomes 16:9.
            if (d11 <= d169)
                signalled = d43 > d11 ? std::pair{1, 1} : std::pair{4, 3};
            else
                signalled = d43 > d169 ? std::pair{16, 9} : std::pair{4, 3};
            x = signalled.first;
            y = signalled.second;
            return S_OK;
        }
        case ENCODE_H264: AdjustH264Level(record); return S_OK;
        default: return S_OK;
    }
}

bool IsSelfScalingEncoderType(uint32_t codecType) {
    return codecType == ENCODE_INTELH264 || codecType == ENCODE_INTELMPEG2 || codecType == ENCODE_INTELDVD;
}

bool EncoderGeometryInRange(const ENCODER_PARAM& record, int32_t maxSide) {
    // Zero is allowed because ComputeOutputGeometry treats it as not set. Crop coordinates may
    // also be negative, as ClampCrop pulls them to 0.
    const auto size = [maxSide](int32_t v) { return v >= 0 && v <= maxSide; };
    const auto coordinate = [maxSide](int32_t v) { return v >= -maxSide && v <= maxSide; };
    // A crop's aspect terms at most maxSide in tenths, rescaled so that the smaller term is 100.
    const int64_t largestTarget = int64_t{maxSide} * kCropAspectScale * static_cast<int64_t>(kAspectRescaleTo);
    const auto targetAspect = [largestTarget](int32_t v) { return v >= 0 && v <= largestTarget; };
    return size(record.width) && size(record.height) && size(record.target_width) && size(record.target_height) &&
           coordinate(record.rt_source_left) && coordinate(record.rt_source_top) &&
           coordinate(record.rt_source_right) && coordinate(record.rt_source_bottom) &&
           size(record.aspect_ratio_x) && size(record.aspect_ratio_y) && targetAspect(record.target_aspect_x) &&
           targetAspect(record.target_aspect_y);
}

int ComputeOutputGeometry(ENCODER_PARAM* record, const OUTPUT_GEOMETRY_INPUT& input, OUTPUT_GEOMETRY* geometry) {
    OUTPUT_GEOMETRY local{};
    // A caller that only wants the record completed may pass a null geometry, and the results then
    // go to a local copy. The output is cleared first, so a null record leaves it all zero.
    OUTPUT_GEOMETRY& out = geometry ? *geometry : local;
    out = OUTPUT_GEOMETRY{};
    if (!record) return 0;
    ENCODER_PARAM& p = *record;

    const bool sourceKnown = input.srcWidth != 0 && input.srcHeight != 0;
    if (sourceKnown) {
        p.width = input.srcWidth;
        p.height = input.srcHeight;
    }
    // One missing side replaces both, so a given width is never paired with the source's height.
    if (p.target_width == 0 || p.target_height == 0) {
        p.target_width = p.width;
        p.target_height = p.height;
    }
    if (sourceKnown) {
        // The minimum applies to the magnitude, so a height of -1080 is kept. A 64x48 source
        // without a target size gives 120x90.
        if (std::llabs(p.target_width) < kMinTargetWidth) p.target_width = kMinTargetWidth;
        if (std::llabs(p.target_height) < kMinTargetHeight) p.target_height = kMinTargetHeight;
    }
    // Set before the early return below, so the output size is valid even when no resize is
    // needed.
    out.outWidth = p.target_width;
    out.outHeight = p.target_height;

    // The record's own aspect comes first, then the input's, and last the picture size, which
    // amounts to square pixels.
    if (ProductIsZero(p.aspect_ratio_x, p.aspect_ratio_y)) {
        if (!ProductIsZero(input.aspectX, input.aspectY)) {
            p.aspect_ratio_x = input.aspectX;
            p.aspect_ratio_y = input.aspectY;
        } else {
            p.aspect_ratio_x = p.width;
            p.aspect_ratio_y = p.height;
        }
    }
    if (p.frame_rate == 0.0) p.frame_rate = input.frameRate;
    // Must follow the line above, so that a missing target rate also picks up the input's rate.
    if (p.target_frame_rate == 0.0) p.target_frame_rate = p.frame_rate;

    ClampCrop(record, input.srcWidth, input.srcHeight);
    const int64_t cropW = int64_t{p.rt_source_right} - p.rt_source_left;
    const int64_t cropH = int64_t{p.rt_source_bottom} - p.rt_source_top;

    if (ProductIsZero(p.target_aspect_x, p.target_aspect_y)) {
        int64_t x = p.aspect_ratio_x, y = p.aspect_ratio_y;
        // The size test keeps zero divisors out of CroppedAspect.
        if (cropW != 0 && cropH != 0 && sourceKnown) {
            const auto [cx, cy] =
                CroppedAspect(p.aspect_ratio_x, p.aspect_ratio_y, cropW, cropH, input.srcWidth, input.srcHeight);
            // A crop too small to show in the aspect terms keeps the source aspect.
            if (cx != 0 || cy != 0) {
                x = cx;
                y = cy;
            }
        }
        RescaleLargeAspect(&x, &y);
        p.target_aspect_x = ClampToInt32(x);
        p.target_aspect_y = ClampToInt32(y);
    }

    if (IsSelfScalingEncoderType(p.video_format_type)) {
        // These types never ask for a resize, whatever the sizes and crop, so both rectangles stay
        // zero.
        out.needResize = FALSE;
    } else {
        // Aspects are compared term by term, not as ratios, so 1920:1080 and 16:9 count as
        // different.
        const bool same = p.width == p.target_width && p.height == p.target_height &&
                          p.aspect_ratio_x == p.target_aspect_x && p.aspect_ratio_y == p.target_aspect_y &&
                          cropW == p.width && cropH == p.height;
        out.needResize = same ? FALSE : TRUE;
    }
    if (!out.needResize) return 0;

    out.outputRect = RECT{0, 0, p.target_width, p.target_height};
    out.sourceRect = RECT{0, 0, p.width, p.height};
    int32_t sx = p.aspect_ratio_x, sy = p.aspect_ratio_y;
    if (ProductIsZero(sx, sy)) {
        sx = p.width;
        sy = p.height;
    }
    int32_t tx = p.target_aspect_x, ty = p.target_aspect_y;
    // A narrow crop can round one term to zero. With a 1:1 aspect and 100 of 1920 columns, 1 * 100
    // * 10 / 1920 is 0, so the target size serves as the aspect instead.
    if (ProductIsZero(tx, ty)) {
        tx = p.target_width;
        ty = p.target_height;
    }
    switch (input.resizeMode) {
        // Shrinks the output rectangle and keeps the whole source, which leaves bars around the
        // picture.
        case VPP_RESIZE_LETTERBOX: ComputeAspectRect(0, &out.outputRect, &out.sourceRect, sx, sy, tx, ty); break;
        // Shrinks the source rectangle instead, with the aspects swapped, so the output is filled
        // and the edges of the source are cut. For a 1920x1080 source at 16:9 and a 4:3 target,
        // columns 240 to 1680 remain.
        case VPP_RESIZE_CROP: ComputeAspectRect(0, &out.sourceRect, &out.sourceRect, tx, ty, sx, sy); break;
        // With the same aspect on both sides the factors cancel to the output's own ratio, so both
        // rectangles stay full and the picture is stretched.
        default: ComputeAspectRect(0, &out.outputRect, &out.sourceRect, sx, sy, sx, sy); break;
    }
    return 0;
}
