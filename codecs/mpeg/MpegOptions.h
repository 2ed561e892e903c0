// How the MPEG-1 and MPEG-2 libraries turn their parameter block into encoder settings: the
// format presets (VCD, SVCD, DVD), which blocks are refused, and one table from field to
// encoder option.
#pragma once

#include <string>
#include <vector>

#include <EncoderCore.h>
#include <FieldOptions.h>
#include <KVMpegCodec.h>

namespace kvmpeg {

// Which library judges a block: each takes only its own format's codec types.
enum class Library { Mpeg1, Mpeg2 };

enum class Preset { Mpeg1, Vcd, Mpeg2, Svcd, Dvd };
Preset PresetOf(const MPEG_CODEC_PARAM& param);

// What a format preset holds a stream to.
struct PresetLimits {
    int64_t peakRate;  // bit/s
    int64_t vbvBits;   // the rate buffer
    bool constantRate; // the rate is fixed at peakRate
    int gopNtsc;       // the longest GOP at 480 (240) lines
    int gopPal;        // and at any other height
};
// Null for plain MPEG-1 and MPEG-2.
const PresetLimits* LimitsOf(Preset preset);

using FieldOption = kvcore::FieldOption<MPEG_CODEC_PARAM>;
const std::vector<FieldOption>& FieldOptionTable();

// 0 when the library can encode the block, else -1 with the reason.
int ValidateCodecParam(const MPEG_CODEC_PARAM& param, Library library, std::string* why);

// The encoder settings of a block that ValidateCodecParam accepted.
kvcore::EncoderSettings SettingsFor(const MPEG_CODEC_PARAM& param);

// The MPEG-2 level written: the one asked, raised to the lowest that holds the picture size,
// frame rate and peak rate.
int Mpeg2LevelFor(const MPEG_CODEC_PARAM& param);

// The rates of a block under its mode and preset.
struct Rates {
    int64_t bitRate;
    int64_t maxRate;
    int64_t minRate;
    int64_t bufferBits;  // 0: the encoder's own for the peak rate
};
Rates RatesFor(const MPEG_CODEC_PARAM& param);

// The GOP length of a block under its preset.
int GopLengthFor(const MPEG_CODEC_PARAM& param);

}  // namespace kvmpeg
