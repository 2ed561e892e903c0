// Writes H.264 syntax by hand: a bit writer and parameter sets and slice headers with the
// fields the header reader keeps, escaped and start-coded as in a stream.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace h264syntax {

using Bytes = std::vector<uint8_t>;

// Writes syntax elements most significant bit first.
class BitWriter {
public:
    // Writes the low n bits of value, with n from 0 to 32; n of 0 writes nothing.
    void Bits(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) Bit((value >> i) & 1);
    }
    // The argument must be 0 or 1, since a larger value would be ORed over bits already collected.
    void Bit(uint32_t bit) {
        m_current = static_cast<uint8_t>((m_current << 1) | bit);
        if (++m_count == 8) Flush();
    }
    // Exp-Golomb code: value 3 becomes 4, binary 100, and gets two leading zeros, 00100. The sum
    // is 64 bits wide so that 0xFFFFFFFF plus one does not wrap to zero.
    void UE(uint32_t value) {
        uint64_t code = static_cast<uint64_t>(value) + 1;
        int length = 0;
        while ((code >> length) > 1) ++length;
        Bits(0, length);
        for (int i = length; i >= 0; --i) Bit(static_cast<uint32_t>((code >> i) & 1));
    }
    // Maps positive values to odd code numbers and the rest to even ones: 4 gives 7 and -3 gives
    // 6. Doubling in 64 bits keeps INT32_MAX from overflowing.
    void SE(int32_t value) {
        const int64_t v = value;
        UE(static_cast<uint32_t>(v > 0 ? 2 * v - 1 : -2 * v));
    }
    // rbsp_trailing_bits, then the bytes.
    Bytes Finish() {
        // When the data already ends on a byte boundary this adds a whole byte 0x80. Call it once,
        // as it appends to the stored bytes.
        Bit(1);
        while (m_count != 0) Bit(0);
        return m_bytes;
    }

private:
    void Flush() {
        m_bytes.push_back(m_current);
        m_current = 0;
        m_count = 0;
    }
    Bytes m_bytes;
    uint8_t m_current = 0;
    int m_count = 0;
};

// Inserts emulation-prevention bytes and a four-byte start code.
inline Bytes AnnexB(const Bytes& rbsp) {
    Bytes out = {0, 0, 0, 1};
    int zeros = 0;
    for (uint8_t byte : rbsp) {
        // A byte of 0 to 3 after two zeros would look like a start code or an escape, so 00 00 02
        // becomes 00 00 03 02. The count restarts at the escape, and the byte itself is then
        // counted: four zeros become 00 00 03 00 00.
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Values are written unchecked, so tests can build sets that break the limits. Some fields matter
// only with others: chromaFormat and scalingLists need a High profile, log2PocLsb needs pocType 0,
// and mbaff needs frameMbsOnly 0.
struct SpsFields {
    uint32_t profile = 77;
    uint32_t level = 30;
    uint32_t spsId = 0;
    uint32_t chromaFormat = 1;
    bool scalingLists = false;
    uint32_t log2FrameNum = 2;
    uint32_t pocType = 0;
    uint32_t log2PocLsb = 3;
    uint32_t refFrames = 2;
    uint32_t frameMbsOnly = 1;
    uint32_t mbaff = 0;
    uint32_t direct8x8 = 1;
    uint32_t cropping = 0;
};

inline Bytes MakeSps(const SpsFields& f) {
    BitWriter w;
    w.Bits(0x67, 8);
    w.Bits(f.profile, 8);
    w.Bits(0, 8);
    w.Bits(f.level, 8);
    w.UE(f.spsId);
    if (f.profile == 100 || f.profile == 110 || f.profile == 122 || f.profile == 244) {
        w.UE(f.chromaFormat);
        if (f.chromaFormat == 3) w.Bit(0);
        w.UE(0);
        w.UE(0);
        w.Bit(0);
        w.Bit(f.scalingLists ? 1 : 0);
        if (f.scalingLists) {
            for (int i = 0; i < 8; ++i) {
                w.Bit(i % 2 == 0 ? 1 : 0);  // every other list present
                if (i % 2 == 0) {
                    int size = i < 6 ? 16 : 64;
                    // The deltas run 8, 0, 1, -1, 0, 1 and so on, so from the starting value 8 the
                    // entries stay at 16 or 17. An entry of 0 would end the list's deltas early in
                    // the syntax.
                    for (int j = 0; j < size; ++j) w.SE(j == 0 ? 8 : (j % 3) - 1);
                }
            }
        }
    }
    w.UE(f.log2FrameNum);
    w.UE(f.pocType);
    if (f.pocType == 0) w.UE(f.log2PocLsb);
    if (f.pocType == 1) {
        w.Bit(0);
        w.SE(-2);
        w.SE(3);
        // The cycle length has to match the number of offsets written after it, here three.
        w.UE(3);
        w.SE(1);
        w.SE(-1);
        w.SE(2);
    }
    w.UE(f.refFrames);
    w.Bit(0);
    // Width and height are coded minus one: 20 macroblocks by 15 map units, which is 320x240 for
    // frame-only coding.
    w.UE(19);
    w.UE(14);
    w.Bit(f.frameMbsOnly);
    if (!f.frameMbsOnly) w.Bit(f.mbaff);
    w.Bit(f.direct8x8);
    w.Bit(f.cropping);
    w.Bit(0);  // no VUI
    return AnnexB(w.Finish());
}

struct PpsFields {
    uint32_t cabac = 1;
    uint32_t pocPresent = 0;
    uint32_t sliceGroupsMinus1 = 0;
    uint32_t refIdxL0 = 2;
    uint32_t weighted = 1;
    uint32_t bipred = 2;
    int32_t qp = -3;
    int32_t qs = 4;
    int32_t chromaOffset = -2;
    uint32_t deblockControl = 1;
    uint32_t constrainedIntra = 1;
};

inline Bytes MakePps(const PpsFields& f) {
    BitWriter w;
    w.Bits(0x68, 8);
    w.UE(0);
    w.UE(0);
    w.Bit(f.cabac);
    w.Bit(f.pocPresent);
    w.UE(f.sliceGroupsMinus1);
    if (f.sliceGroupsMinus1 > 0) {
        w.UE(6);   // explicit map
        w.UE(11);  // pic_size_in_map_units_minus1
        // Twelve entries match the 11 above. One bit per entry fits two slice groups, so
        // sliceGroupsMinus1 should be 0 or 1.
        for (int i = 0; i < 12; ++i) w.Bits(static_cast<uint32_t>(i % 2), 1);
    }
    w.UE(f.refIdxL0);
    w.UE(0);
    w.Bit(f.weighted);
    w.Bits(f.bipred, 2);
    w.SE(f.qp);
    w.SE(f.qs);
    w.SE(f.chromaOffset);
    w.Bit(f.deblockControl);
    w.Bit(f.constrainedIntra);
    w.Bit(0);
    return AnnexB(w.Finish());
}

// Both widths must repeat those of the sequence set in force, which needs order count type 0 and
// frame-only coding, as no field flag is written. With log2PocLsb 4 the order count has 8 bits, so
// pocLsb must stay below 256.
inline Bytes MakeIdrSlice(uint32_t sliceType, uint32_t log2FrameNum, uint32_t log2PocLsb, uint32_t pocLsb) {
    BitWriter w;
    w.Bits(0x65, 8);
    w.UE(0);
    w.UE(sliceType);
    w.UE(0);
    w.Bits(0, static_cast<int>(log2FrameNum + 4));
    w.UE(0);  // idr_pic_id
    w.Bits(pocLsb, static_cast<int>(log2PocLsb + 4));
    return AnnexB(w.Finish());
}

}  // namespace h264syntax
