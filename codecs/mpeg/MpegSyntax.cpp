#include "MpegSyntax.h"

namespace kvmpeg {
namespace {

constexpr uint8_t kPictureStart = 0x00;
constexpr uint8_t kUserDataStart = 0xB2;
constexpr uint8_t kSequenceHeader = 0xB3;
constexpr uint8_t kExtensionStart = 0xB5;
constexpr uint8_t kGopStart = 0xB8;

// Where the next start-code prefix at or after from begins; size when there is none.
size_t NextStartCode(const uint8_t* d, size_t size, size_t from) {
    for (size_t i = from; i + 3 <= size; ++i)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) return i;
    return size;
}

}  // namespace

bool HoldsStartCode(const uint8_t* bytes, size_t size) { return NextStartCode(bytes, size, 0) != size; }

bool EditPicture(const uint8_t* data, size_t size, bool dropSequenceHeader, const std::vector<uint8_t>& userData,
                 std::vector<uint8_t>* out) {
    // The headers in front of the picture: [sequence header, extensions, user data] [GOP] picture.
    size_t dropFrom = size, dropTo = size, insertAt = size;
    for (size_t at = NextStartCode(data, size, 0); at + 3 < size; at = NextStartCode(data, size, at + 4)) {
        const uint8_t code = data[at + 3];
        if (code == kSequenceHeader && dropFrom == size) {
            dropFrom = at;
        } else if (dropFrom != size && dropTo == size && code != kExtensionStart && code != kUserDataStart) {
            dropTo = at;
        }
        if (code == kGopStart || code == kPictureStart) {
            insertAt = at;
            break;
        }
    }
    const bool drop = dropSequenceHeader && dropFrom != size && dropTo != size;
    const bool insert = !userData.empty() && insertAt != size;
    if (!drop && !insert) return false;

    out->clear();
    out->reserve(size + userData.size() + 4);
    size_t pos = 0;
    if (drop) {
        out->insert(out->end(), data, data + dropFrom);
        pos = dropTo;  // the GOP header or picture that followed the sequence header's group
    }
    if (insert) {
        out->insert(out->end(), data + pos, data + insertAt);
        const uint8_t prefix[4] = {0x00, 0x00, 0x01, kUserDataStart};
        out->insert(out->end(), prefix, prefix + 4);
        out->insert(out->end(), userData.begin(), userData.end());
        pos = insertAt;
    }
    out->insert(out->end(), data + pos, data + size);
    return true;
}

}  // namespace kvmpeg
