/*
 * Scans the bytes for 00 00 01 start codes and decodes the header bits behind the codes it knows
 * into one result. Each start code gets its own bit reader, so a branch may stop reading anywhere
 * without disturbing the scan. The last picture type, the picture count and the result itself
 * carry over from header to header, so stream order matters.
 */
#include "MpegStreamReader.h"

namespace codectest {
namespace {

// Borrows the bytes, which must outlive it.
class Bits {
public:
    Bits(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // Most significant bit first: bytes 2D 01 E0 read as 12 + 12 bits give 720 and 480. Past the
    // end it yields zero bits, so a truncated header needs no checks by the caller.
    uint32_t Read(int n) {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i) {
            const size_t byte = m_pos >> 3;
            const uint32_t bit = byte < m_size ? (m_data[byte] >> (7 - (m_pos & 7))) & 1u : 0u;
            value = (value << 1) | bit;
            ++m_pos;
        }
        return value;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

}  // namespace

MpegStreamHeaders ReadMpegStream(const std::vector<uint8_t>& s) {
    MpegStreamHeaders h;
    int lastPictureType = 0;
    int picturesInGop = 0;
    // Adding to i, rather than subtracting from the size, keeps streams under four bytes from
    // wrapping the unsigned bound.
    for (size_t i = 0; i + 4 <= s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) continue;
        const uint8_t code = s[i + 3];
        Bits b(s.data() + i + 4, s.size() - i - 4);
        if (code == 0xB3) {
            if (h.sequenceHeaders++ == 0) {
                h.width = static_cast<int>(b.Read(12));
                h.height = static_cast<int>(b.Read(12));
                h.aspectCode = static_cast<int>(b.Read(4));
                h.frameRateCode = static_cast<int>(b.Read(4));
                h.bitRate = int64_t{b.Read(18)} * 400;
                b.Read(1);
                h.vbvBits = int64_t{b.Read(10)} * 16384;
            }
        } else if (code == 0xB5) {
            const uint32_t id = b.Read(4);
            // Only the first sequence extension counts; a repeated one would add its high bits
            // again.
            if (id == 1 && h.profileLevel < 0) {
                h.profileLevel = static_cast<int>(b.Read(8));
                h.progressiveSequence = static_cast<int>(b.Read(1));
                b.Read(2 + 2 + 2);
                // These 12 bits sit above the header's 18, hence the factor 2^18; the product can
                // pass 32 bits.
                h.bitRate += int64_t{b.Read(12)} * 400 * (1 << 18);
                b.Read(1);
                h.vbvBits += int64_t{b.Read(8)} * 16384 * (1 << 10);
            } else if (id == 8) {
                for (int f = 0; f < 4; ++f) {
                    const int fcode = static_cast<int>(b.Read(4));
                    // B pictures use all four, P pictures the forward pair only.
                    const bool used = lastPictureType == 3 || (lastPictureType == 2 && f < 2);
                    if (used && fcode != 15 && fcode > h.largestFCode) h.largestFCode = fcode;
                }
            }
        } else if (code == 0xB8) {
            // A length is stored when the next GOP header arrives, so the last GOP has no entry.
            if (++h.gops > 1) h.gopLengths.push_back(picturesInGop);
            picturesInGop = 0;
            b.Read(25);
            if (b.Read(1)) ++h.closedGops;
        } else if (code == 0x00) {
            ++picturesInGop;
            b.Read(10);
            lastPictureType = static_cast<int>(b.Read(3));
            b.Read(16);
            // MPEG-1 carries the f_codes here.
            if (lastPictureType == 2 || lastPictureType == 3) {
                b.Read(1);
                const int forward = static_cast<int>(b.Read(3));
                // In MPEG-2 this field is a filler of 7, so it counts only while no sequence
                // extension has been seen.
                if (forward > h.largestFCode && h.profileLevel < 0) h.largestFCode = forward;
                if (lastPictureType == 3) {
                    b.Read(1);
                    const int backward = static_cast<int>(b.Read(3));
                    if (backward > h.largestFCode && h.profileLevel < 0) h.largestFCode = backward;
                }
            }
        } else if (code == 0xB2) {
            if (h.userData++ == 0) {
                size_t end = i + 4;
                while (end + 3 <= s.size() && !(s[end] == 0 && s[end + 1] == 0 && s[end + 2] == 1)) ++end;
                h.firstUserData.assign(s.begin() + static_cast<ptrdiff_t>(i) + 4, s.begin() + static_cast<ptrdiff_t>(end));
            }
        }
    }
    return h;
}

}  // namespace codectest
