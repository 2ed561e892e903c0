// Reads what a test needs from the headers of an MPEG-1 or MPEG-2 video elementary stream:
// the first sequence header and extension, how many sequence headers and user-data blocks
// the stream holds, the GOP headers' closed flags and the largest f_code used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace codectest {

struct MpegStreamHeaders {
    int sequenceHeaders = 0;
    int width = 0;
    int height = 0;
    int aspectCode = 0;
    int frameRateCode = 0;
    int64_t bitRate = 0;     // bit/s, with the extension's high bits
    int64_t vbvBits = 0;     // with the extension's high bits
    int profileLevel = -1;   // profile_and_level_indication; -1 without a sequence extension
    int progressiveSequence = -1;
    int gops = 0;
    int closedGops = 0;
    // Pictures from each GOP header to the next, in coded order (an open GOP's first one is
    // short by the B pictures the second GOP holds in front of its I picture).
    std::vector<int> gopLengths;
    int userData = 0;        // user-data blocks
    std::vector<uint8_t> firstUserData;
    int largestFCode = 0;    // over every picture's f_codes (15, "unused", not counted)
};

MpegStreamHeaders ReadMpegStream(const std::vector<uint8_t>& stream);

}  // namespace codectest
