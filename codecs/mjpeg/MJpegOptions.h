// How the Motion JPEG library turns its parameter block into encoder settings: the baseline
// JPEG quantisation tables at the block's quality, full-range samples, and which blocks are
// refused.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <EncoderCore.h>
#include <FieldOptions.h>
#include <KVMJpegCodec.h>

namespace kvmjpeg {

using FieldOption = kvcore::FieldOption<MJPEG_CODEC_PARAM>;
const std::vector<FieldOption>& FieldOptionTable();

// The luminance (chroma false) or chrominance quantisation table of the baseline JPEG tables
// scaled to a JPEG quality (1 to 100, 50 the tables themselves), in natural order.
std::vector<uint16_t> QuantTable(int quality, bool chroma);

// Under rate control: the smallest quantiser scale (8 keeps the tables as they are), so that
// no picture is finer than the block's quality.
int FinestScaleOf(int quality);

int ValidateCodecParam(const MJPEG_CODEC_PARAM& param, std::string* why);
kvcore::EncoderSettings SettingsFor(const MJPEG_CODEC_PARAM& param);

// Video-range samples (luma 16 to 235, chroma 16 to 240) to JPEG's full range, by value.
const std::array<uint8_t, 256>& FullRangeLuma();
const std::array<uint8_t, 256>& FullRangeChroma();

}  // namespace kvmjpeg
