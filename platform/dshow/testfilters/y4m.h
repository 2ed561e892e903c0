// The Y4M stream header as the test sources take it: 8-bit 4:2:0 (C420jpeg, C420paldv,
// C420mpeg2, C420, or no C field) becomes I420; 4:2:2 (C422) is repacked into YUY2 rows. The
// frame rate (F), pixel aspect (A) and interlacing (I) reach the media type, which is a
// VIDEOINFOHEADER2 when the pixels are not square or the frames interlaced. Every other
// layout is refused, and the reason names the field.
#pragma once

#include <string>
#include <string_view>

#include "video_formats.h"

constexpr std::string_view kKvY4mSignature = "YUV4MPEG2 ";
constexpr std::string_view kKvY4mFrameTag = "FRAME";
// Header lines longer than this are refused (they are never this long).
constexpr size_t kKvY4mMaxLine = 4096;

struct KvY4mHeader {
    KvVideoFormat format;   // as the media type gives it
    bool planar422 = false;  // frames hold 4:2:2 planes, laid out as YUY2 rows
    DWORD sampleFlags = 0;  // type-specific flags of every frame (field order)
    size_t frameBytes = 0;  // bytes of one frame's data in the stream
};

// Reads a stream header line (from the signature on, without its newline). On a refusal
// returns false with the reason in *why, which names the field ("header field C444: ...").
bool KvParseY4mHeader(std::string_view line, KvY4mHeader* header, std::string* why);

// Whether a frame header line (without its newline) is one: "FRAME", then parameters or nothing.
bool KvIsY4mFrameHeader(std::string_view line);
