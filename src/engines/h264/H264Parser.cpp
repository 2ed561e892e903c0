/*
 * Extracts selected fields from the H.264 parameter sets and slice headers in an Annex B byte
 * stream. ParseH264Headers has the stream split into unescaped units, listed by type, then parses
 * sequence sets, picture sets and slices in that order, because slice field widths come from what
 * the sets left in the state. Each parser reads bits through a small reader whose position and
 * overrun flag live in a working copy of the state, and writes its fields to the caller's state
 * only after its last check. The lists own the units until ReleaseNALUs frees them.
 */
#include "engines/h264/H264Parser.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The reader keeps two words ahead of its position.
constexpr uint32_t kLookAhead = 8;

// SplitAnnexbNALUs keeps units of these four types and frees the rest.
constexpr uint32_t kNalSlice = 1;
constexpr uint32_t kNalIdrSlice = 5;
constexpr uint32_t kNalSps = 7;
constexpr uint32_t kNalPps = 8;

// Legal ranges of the syntax elements that size later reads.
constexpr uint32_t kMaxLog2Minus4 = 12;
constexpr uint32_t kMaxPocType = 2;
constexpr uint32_t kMaxPocCycle = 255;
constexpr uint32_t kMaxRefFrames = 16;
constexpr uint32_t kMaxChromaFormat = 3;
constexpr uint32_t kMaxBitDepthMinus8 = 6;
constexpr uint32_t kMaxSliceGroupsMinus1 = 7;
constexpr uint32_t kMaxSliceGroupMapType = 6;
constexpr uint32_t kMaxRefIdxMinus1 = 31;
// The luma initial QP reaches further down at higher bit depths (by 6 per extra bit, up to
// 14-bit samples); the SI/SP one does not.
constexpr int32_t kMinQpMinus26 = -26 - 6 * 6;
constexpr int32_t kMinQsMinus26 = -26;
constexpr int32_t kMaxQpMinus26 = 25;
constexpr int32_t kMinScaleDelta = -128;
constexpr int32_t kMaxScaleDelta = 127;
constexpr int32_t kMaxChromaQpOffset = 12;
// The raw value is stored, so 5 to 9 are not folded onto the types 0 to 4 they repeat.
constexpr uint32_t kMaxSliceType = 9;

uint32_t LoadWord(const H264_HEADER_STATE* s) {
    size_t index = static_cast<size_t>(s->readPointer - s->payloadStart);
    uint32_t word = 0;
    // Bytes past the payload count as zero, so the reader can run ahead of the end without
    // touching other memory. A payload of 67 42 00 loads as 0x67420000.
    for (size_t i = 0; i < 4; ++i) {
        size_t at = index + i;
        uint8_t byte = at < s->payloadLength ? s->payloadStart[at] : 0;
        word = (word << 8) | byte;
    }
    return word;
}

void NoteOverrun(H264_HEADER_STATE* s) {
    size_t loaded = static_cast<size_t>(s->readPointer - s->payloadStart);
    // Two cached words, 64 bits, are loaded but not yet passed. Right after StartBitReader this
    // gives 8 * 8 - 64 + 0 = 0; ten bits later it gives 10, an overrun if the payload is one byte.
    // The flag stays set until the reader is started again.
    uint64_t consumedBits = static_cast<uint64_t>(loaded) * 8 - 64 + s->bitPosition;
    if (consumedBits > static_cast<uint64_t>(s->payloadLength) * 8) s->overrun = 1;
}

// Profiles whose sequence parameter set carries the chroma format and bit depths.
bool HasChromaFormatSyntax(uint32_t profile) {
    switch (profile) {
        case 100: case 110: case 122: case 244: case 44: case 83: case 86:
        case 118: case 128: case 138: case 139: case 134: case 135: return true;
        default: return false;
    }
}

// False when a delta lies outside its legal range (the set is malformed).
bool SkipScalingList(H264_HEADER_STATE* s, int size) {
    int32_t lastScale = 8;
    int32_t nextScale = 8;
    for (int j = 0; j < size && !s->overrun; ++j) {
        // The values are dropped; the list is read only to get past it. Once nextScale is 0, no
        // further deltas are in the stream and the loop runs out without reading.
        if (nextScale != 0) {
            int32_t delta = ReadSE(s);
            if (delta < kMinScaleDelta || delta > kMaxScaleDelta) return false;
            // Adding 256 keeps the remainder from going negative: 8 - 128 + 256 gives 136, while a
            // delta of -8 gives 0 and ends the deltas.
            nextScale = (lastScale + delta + 256) % 256;
        }
        lastScale = nextScale == 0 ? lastScale : nextScale;
    }
    return true;
}

uint32_t CeilLog2(uint32_t value) {
    // Finds the smallest width whose power of two reaches value: 3 and 4 need 2 bits, 5 needs 3.
    // The caller passes at most 8, so the shift stays far below 32.
    uint32_t bits = 0;
    while ((1u << bits) < value) ++bits;
    return bits;
}

// Reads the NAL header byte; false when forbidden_zero_bit is set.
bool ReadNalHeader(H264_HEADER_STATE* s) {
    uint32_t forbidden = ReadBits(s, 1);
    ReadBits(s, 2);  // nal_ref_idc
    s->nal_unit_type = ReadBits(s, 5);
    return forbidden == 0;
}

}  // namespace

void StartBitReader(H264_HEADER_STATE* s, const uint8_t* payload, uint32_t length) {
    s->payloadStart = payload;
    // A null payload gets length 0, so LoadWord yields zeros and never dereferences it.
    s->payloadLength = payload ? length : 0;
    s->readPointer = payload;
    s->bitPosition = 0;
    s->overrun = 0;
    // Both words must be filled before the first read, as NoteOverrun takes it that 8 bytes have
    // been loaded.
    s->cacheWord = LoadWord(s);
    s->readPointer += 4;
    s->nextWord = LoadWord(s);
    s->readPointer += 4;
}

uint32_t ShowBits(H264_HEADER_STATE* s, uint32_t n) {
    // Zero bits must leave early, because the shift by 64 - n below would be undefined.
    if (n == 0) return 0;
    if (n > 32) n = 32;
    uint64_t both = (static_cast<uint64_t>(s->cacheWord) << 32) | s->nextWord;
    // Peeks without moving. bitPosition is below 32 and n at most 32, so the wanted bits lie
    // within the two words. At position 4 with n = 8, the left shift drops 4 bits and the right
    // shift by 56 leaves the next 8.
    return static_cast<uint32_t>((both << s->bitPosition) >> (64 - n));
}

uint32_t ReadBits(H264_HEADER_STATE* s, uint32_t n) {
    if (n == 0) return 0;
    if (n > 32) {
        s->overrun = 1;
        n = 32;
    }
    uint32_t value = ShowBits(s, n);
    s->bitPosition += n;
    // The position is at most 31 + 32 = 63 here, so moving up by one word brings it back below 32.
    if (s->bitPosition >= 32) {
        s->cacheWord = s->nextWord;
        s->nextWord = LoadWord(s);
        s->readPointer += 4;
        s->bitPosition -= 32;
    }
    // Checked after the move: a read across the end still returns a value padded with zeros, and
    // callers have to look at the flag.
    NoteOverrun(s);
    return value;
}

uint32_t ReadUE(H264_HEADER_STATE* s) {
    uint32_t zeros = 0;
    // Counts leading zeros. Past the end only zeros are seen, so the overrun flag or the limit of
    // 31 stops the loop.
    while (!s->overrun && ShowBits(s, 1) == 0) {
        if (zeros == 31) {
            // A code number beyond 32 bits belongs to no syntax element.
            s->overrun = 1;
            return 0;
        }
        ReadBits(s, 1);
        ++zeros;
    }
    if (s->overrun) return 0;
    // The read includes the 1 bit that ended the zeros, so it is at least 1 and the subtraction
    // cannot wrap. For the bits 00101, two zeros lead to reading 101, which is 5, and the result
    // is 4.
    uint64_t code = static_cast<uint64_t>(ReadBits(s, zeros + 1)) - 1;
    return static_cast<uint32_t>(code);
}

int32_t ReadSE(H264_HEADER_STATE* s) {
    uint32_t k = ReadUE(s);
    // Odd codes are positive and even ones negative: 1, 2, 3, 4 become 1, -1, 2, -2. The 64-bit
    // step keeps k + 1 from wrapping.
    int64_t value = (k & 1) ? (static_cast<int64_t>(k) + 1) / 2 : -static_cast<int64_t>(k / 2);
    return static_cast<int32_t>(value);
}

namespace {

// Opens one parameter set or slice header on a working copy of the state, so that a malformed
// unit leaves the caller's state as it was; the unit's type is reported either way.
bool OpenUnit(const uint8_t* payload, uint32_t length, H264_HEADER_STATE* state, H264_HEADER_STATE* s) {
    *s = *state;
    StartBitReader(s, payload, length);
    const bool allowed = ReadNalHeader(s);
    // The type is passed back even if the header bit is refused, since ParseH264Headers returns
    // it.
    state->nal_unit_type = s->nal_unit_type;
    return allowed;
}

}  // namespace

int ParseSPS(const uint8_t* payload, H264_HEADER_STATE* state, uint32_t length) {
    if (!payload || !state) return -1;
    H264_HEADER_STATE s;
    // The unit type is not compared with that of a sequence set, so the caller must pick the right
    // unit.
    if (!OpenUnit(payload, length, state, &s)) return -1;
    uint32_t profile = ReadBits(&s, 8);
    ReadBits(&s, 3);  // constraint_set0..2_flag
    ReadBits(&s, 5);  // the other constraint flags and reserved bits
    uint32_t level = ReadBits(&s, 8);
    ReadUE(&s);  // seq_parameter_set_id
    uint8_t separatePlanes = 0;
    if (HasChromaFormatSyntax(profile)) {
        uint32_t chromaFormat = ReadUE(&s);
        if (chromaFormat > kMaxChromaFormat) return -1;
        if (chromaFormat == 3) separatePlanes = static_cast<uint8_t>(ReadBits(&s, 1));
        // The luma depth is read first, then chroma. The second read is skipped only when the
        // first has already failed the set.
        if (ReadUE(&s) > kMaxBitDepthMinus8 || ReadUE(&s) > kMaxBitDepthMinus8) return -1;
        ReadBits(&s, 1);  // qpprime_y_zero_transform_bypass_flag
        if (ReadBits(&s, 1)) {  // seq_scaling_matrix_present_flag
            // The first six lists have 16 entries and the others 64. The four extra ones exist
            // only for chroma format 3.
            int lists = chromaFormat != 3 ? 8 : 12;
            for (int i = 0; i < lists && !s.overrun; ++i)
                if (ReadBits(&s, 1) && !SkipScalingList(&s, i < 6 ? 16 : 64)) return -1;
        }
    }
    uint32_t log2FrameNum = ReadUE(&s);
    uint32_t pocType = ReadUE(&s);
    if (log2FrameNum > kMaxLog2Minus4 || pocType > kMaxPocType) return -1;
    // Starts from the stored value, so that order count types 1 and 2, which carry no such width,
    // leave it unchanged.
    uint32_t log2PocLsb = state->log2_max_pic_order_cnt_lsb_minus4;
    if (pocType == 0) {
        log2PocLsb = ReadUE(&s);
        if (log2PocLsb > kMaxLog2Minus4) return -1;
    } else if (pocType == 1) {
        ReadBits(&s, 1);  // delta_pic_order_always_zero_flag
        ReadSE(&s);       // offset_for_non_ref_pic
        ReadSE(&s);       // offset_for_top_to_bottom_field
        uint32_t cycle = ReadUE(&s);
        if (cycle > kMaxPocCycle) return -1;
        for (uint32_t i = 0; i < cycle && !s.overrun; ++i) ReadSE(&s);
    }
    uint32_t refFrames = ReadUE(&s);
    if (refFrames > kMaxRefFrames) return -1;
    ReadBits(&s, 1);  // gaps_in_frame_num_value_allowed_flag
    ReadUE(&s);       // pic_width_in_mbs_minus1
    ReadUE(&s);       // pic_height_in_map_units_minus1
    uint32_t frameMbsOnly = ReadBits(&s, 1);
    // The bit is in the stream only when frameMbsOnly is 0; reading it regardless would shift the
    // fields after it.
    uint32_t mbaff = frameMbsOnly ? 0 : ReadBits(&s, 1);
    uint32_t direct8x8 = ReadBits(&s, 1);
    uint32_t cropping = ReadBits(&s, 1);
    // Reads past the end have returned zeros without failing, so this test must come before the
    // first write to the caller's state. Nothing beyond the cropping flag is read, not even the
    // crop offsets.
    if (s.overrun) return -1;

    // The narrowing loses nothing: these are reads of at most 8 bits or values already checked
    // against limits of 16 or less.
    state->profile_idc = static_cast<uint8_t>(profile);
    state->level_idc = static_cast<uint8_t>(level);
    state->pic_order_cnt_type = static_cast<uint8_t>(pocType);
    state->num_ref_frames = static_cast<uint8_t>(refFrames);
    state->direct_8x8_inference_flag = static_cast<uint8_t>(direct8x8);
    state->log2_max_frame_num_minus4 = static_cast<uint8_t>(log2FrameNum);
    state->log2_max_pic_order_cnt_lsb_minus4 = static_cast<uint8_t>(log2PocLsb);
    state->frame_mbs_only_flag = static_cast<uint8_t>(frameMbsOnly);
    state->mb_adaptive_frame_field_flag = static_cast<uint8_t>(mbaff);
    state->frame_cropping_flag = static_cast<uint8_t>(cropping);
    state->separate_colour_plane_flag = separatePlanes;
    state->have_sps = 1;
    return 0;
}

int ParsePPS(const uint8_t* payload, H264_HEADER_STATE* state, uint32_t length) {
    if (!payload || !state) return -1;
    H264_HEADER_STATE s;
    if (!OpenUnit(payload, length, state, &s)) return -1;
    ReadUE(&s);  // pic_parameter_set_id
    ReadUE(&s);  // seq_parameter_set_id
    uint32_t cabac = ReadBits(&s, 1);
    uint32_t pocPresent = ReadBits(&s, 1);
    uint32_t sliceGroupsMinus1 = ReadUE(&s);
    if (sliceGroupsMinus1 > kMaxSliceGroupsMinus1) return -1;
    // The slice group syntax is not stored; it is walked only to reach the fields behind it, so
    // each map type must take exactly its own elements.
    if (sliceGroupsMinus1 > 0) {
        uint32_t mapType = ReadUE(&s);
        if (mapType > kMaxSliceGroupMapType) return -1;
        if (mapType == 0) {
            // There is one run length for each group but one rectangle fewer than groups in the
            // next branch: a sliceGroupsMinus1 of 2 means three run lengths, or two corner pairs.
            for (uint32_t i = 0; i <= sliceGroupsMinus1; ++i) ReadUE(&s);  // run_length_minus1
        } else if (mapType == 2) {
            for (uint32_t i = 0; i < sliceGroupsMinus1; ++i) {
                ReadUE(&s);  // top_left
                ReadUE(&s);  // bottom_right
            }
        } else if (mapType >= 3 && mapType <= 5) {
            ReadBits(&s, 1);  // slice_group_change_direction_flag
            ReadUE(&s);       // slice_group_change_rate_minus1
        } else if (mapType == 6) {
            uint32_t units = ReadUE(&s);  // pic_size_in_map_units_minus1
            // At least two groups exist here, so the width is 1 to 3 bits; three groups take 2
            // bits per id.
            uint32_t bits = CeilLog2(sliceGroupsMinus1 + 1);
            // The unit's own length bounds the loop: each id takes at least one bit.
            if (static_cast<uint64_t>(units) * bits > static_cast<uint64_t>(length) * 8) return -1;
            for (uint32_t i = 0; i <= units && !s.overrun; ++i) ReadBits(&s, bits);
        }
    }
    uint32_t refIdxL0 = ReadUE(&s);
    uint32_t refIdxL1 = ReadUE(&s);
    // The second count is only checked, not stored.
    if (refIdxL0 > kMaxRefIdxMinus1 || refIdxL1 > kMaxRefIdxMinus1) return -1;
    uint32_t weighted = ReadBits(&s, 1);
    uint32_t bipred = ReadBits(&s, 2);
    int32_t qp = ReadSE(&s);
    int32_t qs = ReadSE(&s);
    int32_t chromaOffset = ReadSE(&s);
    uint32_t deblockControl = ReadBits(&s, 1);
    uint32_t constrainedIntra = ReadBits(&s, 1);
    if (s.overrun) return -1;
    // Two bits can hold a bipred of 3, which is refused. The signed limits also make the int8_t
    // casts further down lossless, with qp from -62 to 25.
    if (bipred > 2 || qp < kMinQpMinus26 || qp > kMaxQpMinus26 || qs < kMinQsMinus26 || qs > kMaxQpMinus26 ||
        chromaOffset < -kMaxChromaQpOffset || chromaOffset > kMaxChromaQpOffset)
        return -1;

    state->entropy_coding_mode_flag = static_cast<uint8_t>(cabac);
    state->pic_order_present_flag = static_cast<uint8_t>(pocPresent);
    state->num_ref_idx_l0_active_minus1 = static_cast<uint8_t>(refIdxL0);
    state->weighted_pred_flag = static_cast<uint8_t>(weighted);
    state->weighted_bipred_idc = static_cast<uint16_t>(bipred);
    state->pic_init_qp_minus26 = static_cast<int8_t>(qp);
    state->pic_init_qs_minus26 = static_cast<int8_t>(qs);
    state->chroma_qp_index_offset = static_cast<int8_t>(chromaOffset);
    state->deblocking_filter_control_present_flag = static_cast<uint8_t>(deblockControl);
    state->constrained_intra_pred_flag = static_cast<uint8_t>(constrainedIntra);
    return 0;
}

// The slice header reads its widths from the parameter sets already in the state.
int ParseSliceHeader(const uint8_t* payload, H264_HEADER_STATE* state, uint32_t length) {
    if (!payload || !state) return -1;
    H264_HEADER_STATE s;
    if (!OpenUnit(payload, length, state, &s)) return -1;
    ReadUE(&s);  // first_mb_in_slice
    uint32_t sliceType = ReadUE(&s);
    if (sliceType > kMaxSliceType) return -1;
    ReadUE(&s);  // pic_parameter_set_id
    if (state->separate_colour_plane_flag) ReadBits(&s, 2);  // colour_plane_id
    // A stored value of 0 means 4 bits, and the largest ParseSPS accepts, 12, means 16.
    ReadBits(&s, state->log2_max_frame_num_minus4 + 4u);  // frame_num
    uint32_t fieldPic = 0;
    if (!state->frame_mbs_only_flag) {
        fieldPic = ReadBits(&s, 1);
        if (fieldPic) ReadBits(&s, 1);  // bottom_field_flag
    }
    // Taken from the header just read in the working copy; only an IDR slice carries this element.
    if (s.nal_unit_type == kNalIdrSlice) ReadUE(&s);  // idr_pic_id
    // For order count types without this field, the earlier value is written back unchanged.
    uint32_t pocLsb = state->pic_order_cnt_lsb;
    if (state->pic_order_cnt_type == 0) {
        pocLsb = ReadBits(&s, state->log2_max_pic_order_cnt_lsb_minus4 + 4u);
        if (state->pic_order_present_flag && !fieldPic) ReadSE(&s);  // delta_pic_order_cnt_bottom
    }
    if (s.overrun) return -1;
    state->slice_type = sliceType;
    state->pic_order_cnt_lsb = pocLsb;
    return 0;
}

NAL_UNIT* AllocNALU(uint32_t capacity) {
    auto* nalu = static_cast<NAL_UNIT*>(std::calloc(1, sizeof(NAL_UNIT)));
    if (!nalu) return nullptr;
    // Capacity 0 still allocates one byte, so a null pointer can only mean failure. The memory has
    // to come from the malloc family because GetAnnexbNALU may realloc it.
    nalu->payload = static_cast<uint8_t*>(std::calloc(capacity ? capacity : 1, 1));
    if (!nalu->payload) {
        std::free(nalu);
        return nullptr;
    }
    nalu->capacity = capacity;
    return nalu;
}

void FreeNALU(NAL_UNIT* nalu) {
    if (!nalu) return;
    std::free(nalu->payload);
    std::free(nalu);
}

void ReleaseNALUs(H264_NALU_LISTS* lists) {
    if (!lists) return;
    for (auto* list : {&lists->sps, &lists->pps, &lists->slices}) {
        for (NAL_UNIT* nalu : *list) FreeNALU(nalu);
        // Emptying the list drops the dangling pointers, so a second release finds nothing to
        // free.
        list->clear();
    }
}

namespace {

// Where the unit that starts at from ends: the next start code, or the end of the input.
struct UnitEnd {
    uint32_t payloadEnd;  // first byte after the unit (trailing zeros excluded)
    uint32_t consumed;    // first byte of the next start code, or the end of the input
};

UnitEnd FindUnitEnd(const uint8_t* data, uint32_t remaining, uint32_t from) {
    // The scan begins two bytes in, so a start code is accepted only if it lies wholly at or after
    // from. With from = 4, the bytes 67 42 00 00 00 00 01 put the 01 at index 10: consumed is 7,
    // and trimming moves the unit's end back to 6.
    for (uint32_t i = from + 2; i < remaining; ++i) {
        if (data[i] != 0x01 || data[i - 1] != 0 || data[i - 2] != 0) continue;
        if (i >= from + 3 && data[i - 3] == 0) {
            // A four-byte code; the zeros in front of it trail this unit.
            uint32_t end = i - 3;
            uint32_t consumed = end;
            while (end > from && data[end - 1] == 0) --end;
            return UnitEnd{end, consumed};
        }
        // The byte before a three-byte code is not a zero of this unit, so there is nothing to
        // trim.
        return UnitEnd{i - 2, i - 2};
    }
    uint32_t end = remaining;
    while (end > from && data[end - 1] == 0) --end;
    // The trimmed zeros still count as consumed, which lets the caller's loop reach the end of the
    // input.
    return UnitEnd{end, remaining};
}

// Copies the unit's bytes without the emulation-prevention bytes (00 00 03 -> 00 00).
uint32_t CopyUnescaped(uint8_t* out, const uint8_t* in, uint32_t length) {
    uint32_t written = 0;
    uint32_t zeros = 0;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t byte = in[i];
        if (zeros >= 2 && byte == 0x03) {
            // The run restarts after a dropped byte, so 00 00 03 00 00 03 loses both 03 bytes. The
            // output is never longer than the input.
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out[written++] = byte;
    }
    return written;
}

}  // namespace

int GetAnnexbNALU(uint32_t remaining, const uint8_t* data, NAL_UNIT* nalu, uint32_t* consumed) {
    if (!data || !nalu || !consumed) return -1;
    uint32_t zeros = 0;
    while (zeros < remaining && data[zeros] == 0) ++zeros;
    if (zeros == remaining || data[zeros] != 0x01) {
        std::printf("GetAnnexbNALU can't read start code\n");
        return -1;
    }
    if (zeros < 2) {
        std::printf("GetAnnexbNALU: no Start Code at the begin of the NALU, return -1\n");
        return -1;
    }
    // More than three zeros are still reported as 4, although start skips all of them.
    nalu->startCodeLength = zeros == 2 ? 3 : 4;
    const uint32_t start = zeros + 1;
    UnitEnd end = FindUnitEnd(data, remaining, start);
    const uint32_t rawLength = end.payloadEnd - start;
    // The buffer holds the unit and the reader's look-ahead, and no more.
    if (static_cast<uint64_t>(nalu->capacity) < static_cast<uint64_t>(rawLength) + kLookAhead) {
        // The sum below is 32 bits wide; without this test it could wrap to a tiny allocation.
        if (rawLength > UINT32_MAX - kLookAhead) return -1;
        // Kept in a separate pointer, because after a failed realloc the unit still owns its old
        // buffer.
        auto* grown = static_cast<uint8_t*>(std::realloc(nalu->payload, rawLength + kLookAhead));
        if (!grown) return -1;
        nalu->payload = grown;
        nalu->capacity = rawLength + kLookAhead;
    }
    // Clears remains of an earlier unit and the look-ahead bytes, since the unescaped unit may be
    // shorter than rawLength.
    std::memset(nalu->payload, 0, nalu->capacity);
    nalu->length = CopyUnescaped(nalu->payload, data + start, rawLength);
    const uint8_t header = nalu->length ? nalu->payload[0] : 0;
    nalu->forbidden_zero_bit = (header >> 7) & 1;
    nalu->nal_ref_idc = (header >> 5) & 3;
    nalu->nal_unit_type = header & 0x1F;
    *consumed = end.consumed;
    return 0;
}

int SplitAnnexbNALUs(const uint8_t* data, uint32_t length, H264_NALU_LISTS* lists) {
    if (!lists) return -1;
    // Only the slices start afresh; parameter sets are added to what the lists already hold.
    for (NAL_UNIT* nalu : lists->slices) FreeNALU(nalu);
    lists->slices.clear();
    if (!data) return length == 0 ? 0 : -1;
    uint32_t offset = 0;
    while (offset < length) {
        const uint32_t remaining = length - offset;
        NAL_UNIT* nalu = AllocNALU(kLookAhead);
        if (!nalu) return -1;
        uint32_t consumed = 0;
        // A unit that consumed nothing would keep the loop at the same offset for good. On
        // failure, the units listed so far stay in lists for the caller to release.
        if (GetAnnexbNALU(remaining, data + offset, nalu, &consumed) != 0 || consumed == 0) {
            FreeNALU(nalu);
            return -1;
        }
        offset += consumed;
        std::vector<NAL_UNIT*>* list = nullptr;
        size_t room = 0;
        if (nalu->length == 0) {
            list = nullptr;  // an empty unit carries nothing to read
        } else if (nalu->nal_unit_type == static_cast<int32_t>(kNalSlice) ||
                   nalu->nal_unit_type == static_cast<int32_t>(kNalIdrSlice)) {
            list = &lists->slices;
            room = kMaxSliceUnits;
        } else if (nalu->nal_unit_type == static_cast<int32_t>(kNalSps)) {
            list = &lists->sps;
            room = kMaxSpsUnits;
        } else if (nalu->nal_unit_type == static_cast<int32_t>(kNalPps)) {
            list = &lists->pps;
            room = kMaxPpsUnits;
        }
        // Pushing hands ownership to the list. Units of other types, empty ones and those beyond
        // the list's limit are freed instead, without an error.
        if (list && list->size() < room) {
            list->push_back(nalu);
        } else {
            FreeNALU(nalu);
        }
    }
    return 0;
}

int ParseH264Headers(H264_HEADER_STATE* state, const uint8_t* data, const uint32_t* length) {
    if (!state || !length) return -1;
    H264_NALU_LISTS lists;
    if (SplitAnnexbNALUs(data, *length, &lists) != 0) {
        ReleaseNALUs(&lists);
        return -1;
    }
    // Failed sets are passed over and leave the state as it was. Ids are not matched, so the last
    // set that parses wins.
    for (NAL_UNIT* nalu : lists.sps) ParseSPS(nalu->payload, state, nalu->length);
    for (NAL_UNIT* nalu : lists.pps) ParsePPS(nalu->payload, state, nalu->length);
    bool first = true;
    uint32_t firstSliceType = state->slice_type;
    for (NAL_UNIT* nalu : lists.slices) {
        // Each parsed slice overwrites slice_type, so the first one's is kept aside: types 7 then
        // 5 end as 7. pic_order_cnt_lsb is not kept this way and stays that of the last slice
        // parsed.
        if (ParseSliceHeader(nalu->payload, state, nalu->length) == 0 && first) {
            firstSliceType = state->slice_type;
            first = false;
        }
    }
    if (!lists.slices.empty()) state->slice_type = firstSliceType;
    ReleaseNALUs(&lists);
    // This is the type of the last unit opened, a slice if there was one, or the earlier value if
    // no unit was opened.
    return static_cast<int>(state->nal_unit_type);
}
