// How the H.264 libraries turn their parameter block into encoder settings: which fields are
// refused, and one table from field to encoder option.
#pragma once

#include <string>
#include <vector>

#include <EncoderCore.h>
#include <FieldOptions.h>
#include <KVH264Codec.h>

namespace kvh264 {

// One row of the mapping: the field as it is logged, the encoder option it sets, and the
// option's value for a block (empty: the option is left at the preset's value).
using FieldOption = kvcore::FieldOption<H264_CODEC_PARAM>;
const std::vector<FieldOption>& FieldOptionTable();

// 0 when the libraries can encode the block, else KV264_PARAM_INVALID with the reason. A
// block without a picture size yet (0 by 0) is judged on its other fields.
int ValidateCodecParam(const H264_CODEC_PARAM& param, std::string* why);

// The encoder settings of a block (which ValidateCodecParam accepted, with a picture size).
kvcore::EncoderSettings SettingsFor(const H264_CODEC_PARAM& param);

// What the library opens the encoder with, as one line of the encoder's own option names
// (those ffmpeg's command line takes), for the log and for a side-by-side comparison.
std::string DescribeSettings(const kvcore::EncoderSettings& settings);

// The x264 parameter string built from the table ("key=value:key=value").
std::string X264ParamsFor(const H264_CODEC_PARAM& param);

// The encoder's threads for a block: the record's count, or 0 for the encoder's own automatic
// count (thread_count 0 or less, or the record's default of one per processor). The frame road
// takes any delay, so nothing is cut to fit.
int ThreadsFor(const H264_CODEC_PARAM& param);

// Rates for a live bit-rate change to kbps under the block's rate-control mode.
struct Rates {
    int64_t bitRate;
    int64_t maxRate;
    int64_t bufferSize;
};
Rates RatesFor(const H264_CODEC_PARAM& param, int32_t kbps);

}  // namespace kvh264
