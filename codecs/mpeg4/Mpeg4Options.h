// How the MPEG-4 library turns its parameter block into encoder settings: which blocks are
// refused, and one table from field to encoder option.
#pragma once

#include <string>
#include <vector>

#include <EncoderCore.h>
#include <FieldOptions.h>
#include <KVMpeg4Codec.h>

namespace kvmpeg4 {

using FieldOption = kvcore::FieldOption<MP4_CODEC_PARAM>;
const std::vector<FieldOption>& FieldOptionTable();

// 0 when the library can encode the block, else -1 with the reason.
int ValidateCodecParam(const MP4_CODEC_PARAM& param, std::string* why);

// The encoder settings of a block that ValidateCodecParam accepted.
kvcore::EncoderSettings SettingsFor(const MP4_CODEC_PARAM& param);

// The profile_and_level_indication level written: the one asked, raised to the lowest of the
// profile's levels that holds the picture size and the bit rate.
int LevelFor(const MP4_CODEC_PARAM& param);

}  // namespace kvmpeg4
