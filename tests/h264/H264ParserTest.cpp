// The Annex B header reader: start-code splitting, the bit reader, parameter sets written
// by hand (with emulation-prevention bytes, High-profile syntax, slice groups) and real
// streams from ffmpeg checked against ffmpeg's own header trace, plus cut and garbage input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <engines/h264/H264Parser.h>

#include "StreamTools.h"
#include "SyntaxWriter.h"

namespace {

using namespace h264syntax;

// Runs the header reader over a whole buffer and returns its result. In the expectations below -1
// means the split failed, while the hand-built streams give the nal_unit_type of their last unit:
// 7 for a sequence set, 8 for a picture set, 5 for an IDR slice.
int Parse(H264_HEADER_STATE* state, const Bytes& bytes) {
    uint32_t length = static_cast<uint32_t>(bytes.size());
    return ParseH264Headers(state, bytes.data(), &length);
}

// Lengths count payload bytes from the NAL header on, without the start code. In the first case 67
// 42 11 gives 3, because the zeros behind it belong to the next unit's four-byte code. In the last
// case header bytes 0x09 and 0x06 carry types 9 and 6, which go into none of the three lists.
TEST(AnnexbSplit, StartCodesLengthsAndTrailingZeros) {
    struct Case {
        const char* name;
        Bytes input;
        size_t sps, pps, slices;
        int startCode;          // of the first unit
        uint32_t firstLength;   // payload length of the first unit kept
    };
    const Case cases[] = {
        {"three then four byte codes", {0, 0, 1, 0x67, 0x42, 0x11, 0, 0, 0, 1, 0x68, 0xCE}, 1, 1, 0, 3, 3},
        {"zeros at the end trail the last unit", {0, 0, 1, 0x68, 0xCE, 0x38, 0, 0}, 0, 1, 0, 3, 3},
        {"one leading zero before a four byte code", {0, 0, 0, 0, 1, 0x65, 0x88, 0x84}, 0, 0, 1, 4, 3},
        {"other unit types are dropped", {0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x06, 0x05, 0, 0, 1, 0x41, 0x9A}, 0, 0, 1, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H264_NALU_LISTS lists;
        ASSERT_EQ(SplitAnnexbNALUs(c.input.data(), static_cast<uint32_t>(c.input.size()), &lists), 0);
        EXPECT_EQ(lists.sps.size(), c.sps);
        EXPECT_EQ(lists.pps.size(), c.pps);
        EXPECT_EQ(lists.slices.size(), c.slices);
        // Looks in sps, then pps, then slices, which agrees with stream order in these cases. Each
        // case has to keep at least one unit, or the last branch would index an empty vector.
        NAL_UNIT* first = !lists.sps.empty() ? lists.sps[0] : !lists.pps.empty() ? lists.pps[0] : lists.slices[0];
        EXPECT_EQ(first->startCodeLength, c.startCode);
        EXPECT_EQ(first->length, c.firstLength);
        ReleaseNALUs(&lists);
    }
}

// Messages are compared exactly, newline included. The third input does hold a start code, but at
// its end, so it fails the same way as the input of zeros.
TEST(AnnexbSplit, MissingStartCodesFailWithTheirMessages) {
    struct Case {
        Bytes input;
        const char* message;
    };
    const Case cases[] = {
        {{0, 1, 0x67, 0x42}, "GetAnnexbNALU: no Start Code at the begin of the NALU, return -1\n"},
        {{0, 0, 0, 0}, "GetAnnexbNALU can't read start code\n"},
        {{0x67, 0x42, 0, 0, 1}, "GetAnnexbNALU can't read start code\n"},
    };
    for (const Case& c : cases) {
        H264_HEADER_STATE state{};
        testing::internal::CaptureStdout();
        // A failed EXPECT carries on, so stdout capture is still ended by the next line; an ASSERT
        // would leave the test with it open.
        EXPECT_EQ(Parse(&state, c.input), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    }
}

TEST(AnnexbSplit, EmulationPreventionBytesAreRemoved) {
    const Bytes input = {0, 0, 1, 0x67, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x00, 0x7F};
    NAL_UNIT* nalu = AllocNALU(8);
    uint32_t consumed = 0;
    ASSERT_EQ(GetAnnexbNALU(static_cast<uint32_t>(input.size()), input.data(), nalu, &consumed), 0);
    // Consumed counts stream bytes, not payload bytes: 3 for the start code, 8 of payload and 2
    // removed escapes make 13.
    EXPECT_EQ(consumed, input.size());
    const Bytes expected = {0x67, 0, 0, 1, 0, 0, 0, 0x7F};
    ASSERT_EQ(nalu->length, expected.size());
    EXPECT_EQ(Bytes(nalu->payload, nalu->payload + nalu->length), expected);
    // The unit was allocated for 8 bytes and now holds 8, so its capacity has to be at least 16:
    // eight spare bytes must remain behind the payload.
    EXPECT_GE(nalu->capacity, nalu->length + 8);
    FreeNALU(nalu);
}

TEST(BitReader, SignedCodesAndLongReads) {
    // ue code numbers 0..4 are 1, 010, 011, 00100, 00101; then 32 bits of a word.
    BitWriter w;
    for (uint32_t k = 0; k <= 4; ++k) w.UE(k);
    w.Bits(0xDEADBEEF, 32);
    Bytes bytes = w.Finish();
    H264_HEADER_STATE s{};
    StartBitReader(&s, bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Signed codes alternate around zero: code number 1 is 1, 2 is -1, 3 is 2 and 4 is -2.
    const int32_t expected[] = {0, 1, -1, 2, -2};
    for (int32_t value : expected) EXPECT_EQ(ReadSE(&s), value);
    // Showing must not move the position, or the read after it would return other bits. The five
    // codes take 1+3+3+5+5 = 17 bits, so the word starts inside the third byte and touches five
    // bytes.
    EXPECT_EQ(ShowBits(&s, 32), 0xDEADBEEFu);
    EXPECT_EQ(ReadBits(&s, 32), 0xDEADBEEFu);
    EXPECT_EQ(s.overrun, 0u);
    // The buffer is 7 bytes, 56 bits, of which 49 have been read. Only the stop bit and six
    // padding bits remain, so another 32-bit read has to cross the end.
    ReadBits(&s, 32);
    EXPECT_EQ(s.overrun, 1u);  // past the end reads zeros and says so
}

// Twelve zero bytes put 96 zero bits before the first set bit, while a 32-bit ue value needs at
// most 32 leading zeros. The reader has to flag such a code instead of building a value from it.
TEST(BitReader, CodeLongerThanAWordIsAnOverrun) {
    Bytes zeros(12, 0);
    zeros.push_back(0x80);
    H264_HEADER_STATE s{};
    StartBitReader(&s, zeros.data(), static_cast<uint32_t>(zeros.size()));
    ReadUE(&s);
    EXPECT_EQ(s.overrun, 1u);
}

TEST(ParameterSets, HandWrittenSetsGiveTheirFields) {
    SpsFields sps;
    sps.profile = 100;
    // The lists come before log2_max_frame_num_minus4, so one miscounted delta would shift every
    // later field checked here.
    sps.scalingLists = true;
    sps.level = 0;  // with profile 100 and zero constraint bits this forces 00 00 0x sequences
    sps.spsId = 63;
    sps.log2FrameNum = 5;
    sps.log2PocLsb = 6;
    sps.refFrames = 3;
    sps.frameMbsOnly = 0;
    sps.mbaff = 1;
    sps.cropping = 1;
    PpsFields pps;
    // Two slice groups make MakePps write an explicit map, which the reader has to step over to
    // reach the reference counts and QP fields.
    pps.sliceGroupsMinus1 = 1;
    Bytes spsBytes = MakeSps(sps);
    const Bytes escape = {0, 0, 3};
    // Makes sure the test exercises unescaping at all. The set begins 67 64 00 00, and the code
    // for id 63 starts with 0000001 0, giving 02, so AnnexB writes 00 00 03 02. The search skips
    // the four start-code bytes.
    ASSERT_NE(std::search(spsBytes.begin() + 4, spsBytes.end(), escape.begin(), escape.end()), spsBytes.end())
        << "the set should carry an emulation-prevention byte";
    Bytes stream = Concat({spsBytes, MakePps(pps)});

    H264_HEADER_STATE state{};
    EXPECT_EQ(Parse(&state, stream), 8);
    EXPECT_EQ(state.profile_idc, 100);
    EXPECT_EQ(state.level_idc, 0);
    EXPECT_EQ(state.log2_max_frame_num_minus4, 5);
    EXPECT_EQ(state.pic_order_cnt_type, 0);
    EXPECT_EQ(state.log2_max_pic_order_cnt_lsb_minus4, 6);
    EXPECT_EQ(state.num_ref_frames, 3);
    EXPECT_EQ(state.frame_mbs_only_flag, 0);
    EXPECT_EQ(state.mb_adaptive_frame_field_flag, 1);
    EXPECT_EQ(state.direct_8x8_inference_flag, 1);
    EXPECT_EQ(state.frame_cropping_flag, 1);
    // The picture-set values from here on are the PpsFields defaults. The negative ones, -3 and
    // -2, also show that signed codes keep their sign in the state.
    EXPECT_EQ(state.entropy_coding_mode_flag, 1);
    EXPECT_EQ(state.num_ref_idx_l0_active_minus1, 2);
    EXPECT_EQ(state.weighted_pred_flag, 1);
    EXPECT_EQ(state.weighted_bipred_idc, 2);
    EXPECT_EQ(state.pic_init_qp_minus26, -3);
    EXPECT_EQ(state.pic_init_qs_minus26, 4);
    EXPECT_EQ(state.chroma_qp_index_offset, -2);
    EXPECT_EQ(state.deblocking_filter_control_present_flag, 1);
    EXPECT_EQ(state.constrained_intra_pred_flag, 1);
}

// Calls share one state, so a later set replaces the fields of an earlier one, and slices are read
// with the widths of the set in force. The profile goes from 66 to 77 within a single call.
TEST(ParameterSets, LaterSetsWinAndSlicesReadTheirWidths) {
    SpsFields first;
    first.profile = 66;
    SpsFields second;
    second.profile = 77;
    second.level = 41;
    second.pocType = 1;
    second.log2FrameNum = 0;
    PpsFields pps;
    pps.qp = 1;
    SpsFields third = second;
    third.pocType = 0;
    third.log2FrameNum = 3;
    third.log2PocLsb = 4;

    H264_HEADER_STATE state{};
    EXPECT_EQ(Parse(&state, Concat({MakeSps(first), MakeSps(second), MakePps(pps)})), 8);
    EXPECT_EQ(state.profile_idc, 77);
    EXPECT_EQ(state.level_idc, 41);
    EXPECT_EQ(state.pic_order_cnt_type, 1);
    EXPECT_EQ(state.pic_init_qp_minus26, 1);

    // The third set makes frame_num 3+4 = 7 bits and the order count 4+4 = 8 bits wide. Under the
    // second set's 4-bit frame_num and order type 1, 37 and 11 could not be read back, so the new
    // set must apply before the slices in the same buffer.
    EXPECT_EQ(Parse(&state, Concat({MakeSps(third), MakeIdrSlice(7, 3, 4, 37), MakeIdrSlice(5, 3, 4, 11)})), 5);
    EXPECT_EQ(state.slice_type, 7u);  // the first slice's
    EXPECT_EQ(state.pic_order_cnt_lsb, 11u);  // the last slice's

    // A later call that cannot be split keeps what the earlier ones found.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Parse(&state, Bytes{0, 1, 0x67}), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(state.profile_idc, 77);
}

// Each bad set is parsed into a copy of a good state, and the good values must survive. A set
// therefore has to be checked as a whole before any of its fields are stored.
TEST(ParameterSets, OutOfRangeOrCutSetsChangeNothing) {
    H264_HEADER_STATE good{};
    SpsFields base;
    // The good set holds profile 77, level 30, log2_max_frame_num_minus4 of 2 and 2 reference
    // frames. The assertion matters because the later comparisons would mean little against an
    // empty state.
    ASSERT_EQ(Parse(&good, MakeSps(base)), 7);

    struct Case {
        const char* name;
        Bytes input;
    };
    SpsFields bigLog2 = base;
    // H.264 allows 0 to 12 here; 255 would otherwise give slices a frame_num of 259 bits.
    bigLog2.log2FrameNum = 255;
    SpsFields bigRefs = base;
    bigRefs.refFrames = 40;
    Bytes cut = MakeSps(base);
    // Eight bytes are the start code, the NAL header, profile, constraint flags and level. The set
    // ends just before seq_parameter_set_id, so every ue field is missing.
    cut.resize(8);
    BitWriter hugeCycle;
    hugeCycle.Bits(0x67, 8);
    hugeCycle.Bits(77, 8);
    hugeCycle.Bits(0, 8);
    hugeCycle.Bits(30, 8);
    hugeCycle.UE(0);
    hugeCycle.UE(0);
    hugeCycle.UE(1);
    hugeCycle.Bit(0);
    hugeCycle.SE(0);
    hugeCycle.SE(0);
    // This is the count of offsets in the picture order cycle, and none follow. A reader that
    // trusted it would loop more than four billion times past the end of the data.
    hugeCycle.UE(0xFFFFFFFEu);
    // A High set whose first scaling list opens with a delta far beyond -128..127; the rest
    // of the set is well formed, with other values than the good one.
    BitWriter bigDelta;
    bigDelta.Bits(0x67, 8);
    bigDelta.Bits(100, 8);
    bigDelta.Bits(0, 8);
    bigDelta.Bits(51, 8);
    bigDelta.UE(0);  // seq_parameter_set_id
    bigDelta.UE(1);  // chroma_format_idc
    bigDelta.UE(0);
    bigDelta.UE(0);
    bigDelta.Bit(0);
    bigDelta.Bit(1);  // seq_scaling_matrix_present_flag
    bigDelta.Bit(1);  // the first list is present
    // SE turns this into code number 4294967293, which takes 31 leading zeros and 32 more bits, so
    // the reader meets the largest positive signed value the writer can be given.
    bigDelta.SE(INT32_MAX);
    // Fifteen more deltas complete a 4x4 list of 16 entries, and the seven flags after them mark
    // the other lists as absent, eight in all.
    for (int j = 1; j < 16; ++j) bigDelta.SE(0);
    for (int i = 1; i < 8; ++i) bigDelta.Bit(0);
    bigDelta.UE(6);  // log2_max_frame_num_minus4
    bigDelta.UE(2);  // pic_order_cnt_type
    bigDelta.UE(9);  // num_ref_frames
    bigDelta.Bit(0);
    bigDelta.UE(19);
    bigDelta.UE(14);
    bigDelta.Bits(0x7, 3);
    // In the last case 0xE7 is 0x67 with the top bit set: the type is still 7, but
    // forbidden_zero_bit is 1. Its profile byte 0x42 is 66, so storing it would show against the
    // good 77.
    const Case cases[] = {
        {"log2_max_frame_num_minus4 of 255", MakeSps(bigLog2)},
        {"a scaling-list delta beyond its range", AnnexB(bigDelta.Finish())},
        {"40 reference frames", MakeSps(bigRefs)},
        {"cut after a few bytes", cut},
        {"a cycle of four billion offsets", AnnexB(hugeCycle.Finish())},
        {"forbidden bit", {0, 0, 1, 0xE7, 0x42, 0, 0x1E, 0xF4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one case from hiding or causing a failure in the next.
        H264_HEADER_STATE state = good;
        Parse(&state, c.input);
        EXPECT_EQ(state.profile_idc, good.profile_idc);
        EXPECT_EQ(state.level_idc, good.level_idc);
        EXPECT_EQ(state.log2_max_frame_num_minus4, good.log2_max_frame_num_minus4);
        EXPECT_EQ(state.num_ref_frames, good.num_ref_frames);
    }
}

// Each picture set arrives without a sequence set, so the reader cannot know the sample depth and
// has to accept the widest range. The pair 0 and -27 shows that a bad qs rejects the set even when
// its qp is fine.
TEST(ParameterSets, InitialQpRangeFollowsTheDeepestSampleDepth) {
    struct Case {
        int32_t qp, qs;
        bool kept;
    };
    // pic_init_qp_minus26 goes down to -62 for 14-bit samples; pic_init_qs_minus26 stops at -26.
    const Case cases[] = {{-26, -26, true}, {-30, 0, true}, {-62, 25, true}, {-63, 0, false}, {0, -27, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "qp " << c.qp << " qs " << c.qs);
        PpsFields pps;
        pps.qp = c.qp;
        pps.qs = c.qs;
        H264_HEADER_STATE state{};
        // 7 is not a qp in the table, so finding it afterwards means that the set was not stored.
        state.pic_init_qp_minus26 = 7;
        Parse(&state, MakePps(pps));
        EXPECT_EQ(state.pic_init_qp_minus26, c.kept ? c.qp : 7);
    }
}

// Surplus units are left out of the list, yet the split still returns 0 and parsing still
// succeeds. All 300 sets are identical, so the test does not depend on which ones are kept.
TEST(ParameterSets, ListsBeyondTheirRoomAreDropped) {
    PpsFields pps;
    Bytes one = MakePps(pps);
    Bytes many;
    for (int i = 0; i < 300; ++i) many.insert(many.end(), one.begin(), one.end());
    H264_NALU_LISTS lists;
    ASSERT_EQ(SplitAnnexbNALUs(many.data(), static_cast<uint32_t>(many.size()), &lists), 0);
    EXPECT_EQ(lists.pps.size(), kMaxPpsUnits);
    ReleaseNALUs(&lists);
    H264_HEADER_STATE state{};
    EXPECT_EQ(Parse(&state, many), 8);
    EXPECT_EQ(state.chroma_qp_index_offset, -2);
}

// Streams from ffmpeg's libx264, each read here and by ffmpeg's header trace.
TEST(RealStreams, FieldsMatchTheHeaderTrace) {
    if (!kvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* name;
        const char* args;
    };
    const Case cases[] = {
        {"baseline", "-profile:v baseline -level 30"},
        {"main with CABAC", "-profile:v main -x264-params cabac=1:ref=3"},
        {"main with CAVLC", "-profile:v main -x264-params cabac=0:bframes=2"},
        {"high with a negative chroma offset", "-profile:v high -x264-params chroma-qp-offset=-4:weightp=2"},
        {"high interlaced", "-profile:v high -flags +ildct -x264-params tff=1"},
        {"high with scaling matrices", "-profile:v high -x264-params cqm=jvt"},
    };
    // Each set of options moves different header fields, such as the entropy coder, the order
    // count type or the High-only syntax, so a misread element shows up as a mismatch in the
    // fields after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = kvtest::FfmpegStream(176, 144, 4, c.args);
        ASSERT_FALSE(stream.empty());
        kvtest::TracedHeaders trace;
        ASSERT_TRUE(kvtest::TraceHeaders(stream, &trace));
        H264_HEADER_STATE state{};
        EXPECT_GE(Parse(&state, stream), 0);
        EXPECT_EQ(state.profile_idc, trace.sps["profile_idc"]);
        EXPECT_EQ(state.level_idc, trace.sps["level_idc"]);
        EXPECT_EQ(state.log2_max_frame_num_minus4, trace.sps["log2_max_frame_num_minus4"]);
        EXPECT_EQ(state.pic_order_cnt_type, trace.sps["pic_order_cnt_type"]);
        // The syntax carries this field only for order count type 0, so for other types the trace
        // has nothing to compare.
        if (state.pic_order_cnt_type == 0) {
            EXPECT_EQ(state.log2_max_pic_order_cnt_lsb_minus4, trace.sps["log2_max_pic_order_cnt_lsb_minus4"]);
        }
        EXPECT_EQ(state.num_ref_frames, trace.sps["max_num_ref_frames"]);
        EXPECT_EQ(state.frame_mbs_only_flag, trace.sps["frame_mbs_only_flag"]);
        EXPECT_EQ(state.direct_8x8_inference_flag, trace.sps["direct_8x8_inference_flag"]);
        EXPECT_EQ(state.frame_cropping_flag, trace.sps["frame_cropping_flag"]);
        EXPECT_EQ(state.entropy_coding_mode_flag, trace.pps["entropy_coding_mode_flag"]);
        // The trace uses the longer name from later editions of the standard, as it does for
        // max_num_ref_frames above.
        EXPECT_EQ(state.num_ref_idx_l0_active_minus1, trace.pps["num_ref_idx_l0_default_active_minus1"]);
        EXPECT_EQ(state.weighted_pred_flag, trace.pps["weighted_pred_flag"]);
        EXPECT_EQ(state.weighted_bipred_idc, trace.pps["weighted_bipred_idc"]);
        EXPECT_EQ(state.pic_init_qp_minus26, trace.pps["pic_init_qp_minus26"]);
        EXPECT_EQ(state.chroma_qp_index_offset, trace.pps["chroma_qp_index_offset"]);
        EXPECT_EQ(state.constrained_intra_pred_flag, trace.pps["constrained_intra_pred_flag"]);
        EXPECT_EQ(state.slice_type, trace.slice["slice_type"]);
    }
}

// Results are not checked: the test passes if each call returns without touching memory it should
// not. Buffers of exact size let a memory checker such as AddressSanitizer catch a read one byte
// too far. Stdout is captured to swallow the split messages.
TEST(RealStreams, CutAndGarbageInputStaysInBounds) {
    if (!kvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    Bytes stream = kvtest::FfmpegStream(64, 64, 2, "-profile:v high");
    ASSERT_GT(stream.size(), 64u);
    testing::internal::CaptureStdout();
    // Every cut of the stream, each copied into a buffer of exactly its size.
    for (size_t length = 0; length <= std::min<size_t>(stream.size(), 400); ++length) {
        Bytes cut(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(length));
        H264_HEADER_STATE state{};
        Parse(&state, cut);
    }
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        Bytes noise(1 + random() % 200);
        // About a quarter of the bytes are forced to zero, which makes runs like 00 00 01 and 00
        // 00 03 far more common than in even noise.
        for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random() % 4 == 0 ? 0 : random());
        // Even rounds begin with a start code and a sequence set header, so the noise gets past
        // the splitter and into the field reader; odd rounds stay raw.
        if (round % 2 == 0) noise.insert(noise.begin(), {0, 0, 1, static_cast<uint8_t>(0x67 + round % 2)});
        H264_HEADER_STATE state{};
        Parse(&state, noise);
    }
    testing::internal::GetCapturedStdout();
}

}  // namespace
