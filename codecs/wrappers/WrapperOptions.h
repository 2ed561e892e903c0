// How the wrapper libraries turn what they are given into encoder settings. The H.264 wrappers
// describe their stream in the own H.264 libraries' parameter block and take that block's
// mapping to the encoder; the Intel MPEG-2 wrapper does the same with the MPEG-2 block.
#pragma once

#include <string>

#include <EncoderCore.h>
#include <KVH264Codec.h>
#include <KVMpegCodec.h>
#include <KVWrapperCodecs.h>

namespace kvwrap {

// The exact frame rate of a session as a fraction.
struct FrameRate {
    int num = 25;
    int den = 1;
};
FrameRate FrameRateOf(double fps);
// The NVIDIA block's rate: its fraction when it carries one, else its whole frames per second.
FrameRate FrameRateOf(const NVIDIA_CODEC_PARAM& block);

// The H.264 block of a record's H.264 part (media-foundation and Intel wrappers).
void H264BlockOfRecord(const ENCODER_PARAM& record, H264_CODEC_PARAM* block);
// The H.264 block of the NVIDIA parameter block.
void H264BlockOfNvidia(const NVIDIA_CODEC_PARAM& nvidia, H264_CODEC_PARAM* block);
// The encoder settings of an H.264 block at an exact frame rate; false with the reason when
// the block cannot be encoded.
bool H264Settings(const H264_CODEC_PARAM& block, FrameRate rate, kvcore::EncoderSettings* settings, std::string* why);

// The MPEG-2 block of a record's MPEG-2 part (the Intel MPEG-2 and DVD wrappers), and its
// encoder settings; false with the reason when the block cannot be encoded.
void MpegBlockOfRecord(const ENCODER_PARAM& record, MPEG_CODEC_PARAM* block);
bool MpegSettings(const MPEG_CODEC_PARAM& block, kvcore::EncoderSettings* settings, std::string* why);

// MPEG video's frame_rate_code (1 to 8) of the standard rate nearest to fps.
int NearestFrameRateCode(double fps);

}  // namespace kvwrap
