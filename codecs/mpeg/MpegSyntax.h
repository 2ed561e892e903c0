// Stream syntax the MPEG-1/2 encoder is not told to write, added or taken out of its coded
// pictures: sequence headers kept only at the stream's start, and sequence user data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvmpeg {

// True when bytes hold a start-code prefix (00 00 01), which user data must not.
bool HoldsStartCode(const uint8_t* bytes, size_t size);

// A picture with, when dropSequenceHeader, its sequence header (with the extensions and user
// data that follow it) taken out, and with userData (when any) inserted as a user-data block
// in front of its GOP header or, without one, in front of the picture. False when nothing
// changed.
bool EditPicture(const uint8_t* data, size_t size, bool dropSequenceHeader, const std::vector<uint8_t>& userData,
                 std::vector<uint8_t>* out);

}  // namespace kvmpeg
