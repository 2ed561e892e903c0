// The MPEG-1 and MPEG-2 settings dialogs and the GOP rule they share.
#include <climits>

#include "DialogTestSupport.h"
#include "ui/MpegGop.h"

namespace {

namespace m1 = mpeg1_ids;
namespace m2 = mpeg2_ids;
using kvtest::CodecDialogTest;

// Checks the rule that fits a GOP length to its sub-group, first directly through AlignMpegGop and
// then through the MPEG-1 and MPEG-2 dialogs, where OK stores the corrected length. The dialog
// fixtures fill a record for a given encoder type, since the type decides whether the GOP controls
// can be edited or show a fixed structure. The fixed structure and the plain types are tested
// apart. Several tests run a dialog again on the record the previous run left.
TEST(MpegGop, TheGopLengthIsAlignedToTheSubGroupAndCorrectedNeverToNothing) {
    struct Case {
        // An open GOP is raised to a multiple of m: 14 with m = 3 gives 15. A closed one is raised
        // to one more than a multiple, so 15 gives 16. An unaligned length that would pass 60 is
        // brought down, as 61 with m = 2 goes to 62 and then 60, but an aligned 90 stays. INT_MAX
        // is not a multiple of 3, and adding to it would overflow. An m of 0 counts as 1.
        int32_t closed, m, n, nAfter, mAfter;
    } const cases[] = {
        {0, 3, 14, 15, 3}, {0, 3, 59, 60, 3}, {0, 2, 61, 60, 2}, {1, 3, 60, 59, 3},  // raised, then lowered
        {0, 3, 90, 90, 3},                                                           // aligned: kept above 60
        {1, 3, 15, 16, 3}, {0, 5, 14, 15, 3}, {0, 1, 7, 7, 1}, {1, 0, 7, 7, 1},
        {0, 3, 0, 3, 3},   {1, 3, 0, 1, 3},   {0, 1, 0, 1, 1},  // no GOP of no pictures
        {0, 3, INT_MAX, 60, 3}, {1, 2, INT_MAX - 1, 60, 2},      // no overflow, no endless lowering
    };
    for (const Case& c : cases) {
        // AlignMpegGop corrects both numbers in place, so it works on copies and the table row
        // stays intact for the failure text.
        int32_t n = c.n, m = c.m;
        AlignMpegGop(&n, &m, c.closed);
        EXPECT_EQ(n, c.nAfter) << c.closed << " " << c.m << " " << c.n;
        EXPECT_EQ(m, c.mAfter) << c.closed << " " << c.m << " " << c.n;
    }
}

class Mpeg1Dialog : public CodecDialogTest {
protected:
    // The type picks the behaviour under test: ENCODE_VCD brings the fixed structure, ENCODE_MPEG1
    // the editable one. The values begin as an open VBR GOP, so each change to the fixed structure
    // shows.
    MPEG1_ENCODER_PART& Typical(UINT type) {
        ENCODER_PARAM& r = NewRecord(type);
        r.target_bit_rate = 2000;
        r.mpeg1.frames_in_group = 12;
        r.mpeg1.frames_in_subgroup = 2;
        r.mpeg1.closed_gop = 0;
        r.mpeg1.bitrate_mode = 1;
        r.mpeg1.vbr_maximum_bit_rate = 3000;
        r.mpeg1.vbr_average_bit_rate = 2000;
        return r.mpeg1;
    }
};

TEST_F(Mpeg1Dialog, VideoCdShowsAFixedStructureAndOkStoresItAligned) {
    Typical(ENCODE_VCD);
    Open(ShowMpeg1Dialog, IDD_MPEG1_SETTINGS, [](HWND d) {
        // Video CD offers CBR alone, although the record asks for mode 1.
        EXPECT_EQ(uitest::Inspect(d, m1::kBitrateMode).items, std::vector<std::wstring>{L"CBR"});
        EXPECT_EQ(uitest::Inspect(d, m1::kBitrateMode).text, L"CBR");
        EXPECT_EQ(uitest::Inspect(d, m1::kGopLength).text, L"15");
        EXPECT_EQ(uitest::Inspect(d, m1::kSubGopLength).text, L"3");
        EXPECT_EQ(uitest::Inspect(d, m1::kClosedGop).checked, BST_CHECKED);
        // These controls are checked for taking input, which is a different question from the
        // enabled flag used elsewhere.
        for (int id : {m1::kGopLength, m1::kSubGopLength, m1::kMaxBitrate, m1::kOpenGop, m1::kClosedGop})
            EXPECT_FALSE(uitest::Inspect(d, id).takesInput) << id;
        EXPECT_TRUE(uitest::Click(d, IDCANCEL));
    });
    // The fixed structure is written when the dialog opens, Cancel or not.
    EXPECT_EQ(Record().mpeg1.frames_in_group, 15);
    // Still 15 and 3 as shown: the alignment to 16 comes with OK, not with opening.
    EXPECT_EQ(Record().mpeg1.frames_in_subgroup, 3);

    // The bit rate is held between 1100 and 1150, so 2000 comes down and 1000 goes up.
    for (auto [typed, stored] : {std::pair{L"2000", 1150}, std::pair{L"1000", 1100}}) {
        Ok(ShowMpeg1Dialog, IDD_MPEG1_SETTINGS, [&](HWND d) { EXPECT_TRUE(uitest::Type(d, m1::kBitrate, typed)); });
        const ENCODER_PARAM& r = Record();
        EXPECT_EQ(r.mpeg1.closed_gop, 1);
        EXPECT_EQ(r.mpeg1.bitrate_mode, 0);
        // 15 becomes 16 because the GOP is closed. The second pass opens on the 16 from the first
        // and must end at 16 again, not creep upwards.
        EXPECT_EQ(r.mpeg1.frames_in_group, 16);
        EXPECT_EQ(r.target_bit_rate, stored);
    }
}

TEST_F(Mpeg1Dialog, TheMaximumIsEditedAndReadOnlyForVbr) {
    Typical(ENCODE_MPEG1);
    Ok(ShowMpeg1Dialog, IDD_MPEG1_SETTINGS, [](HWND d) {
        EXPECT_TRUE(uitest::Inspect(d, m1::kMaxBitrate).enabled);
        EXPECT_TRUE(uitest::Type(d, m1::kMaxBitrate, L"5000"));
        // 14 is not a multiple of the 3 typed next, so OK stores 15.
        EXPECT_TRUE(uitest::Type(d, m1::kGopLength, L"14"));
        EXPECT_TRUE(uitest::Type(d, m1::kSubGopLength, L"3"));
        EXPECT_TRUE(uitest::Type(d, m1::kBitrate, L"2500"));
    });
    EXPECT_EQ(Record().mpeg1.vbr_maximum_bit_rate, 5000);
    EXPECT_EQ(Record().mpeg1.frames_in_group, 15);
    EXPECT_EQ(Record().target_bit_rate, 2500);
    // The one bit rate box feeds two fields, the target rate and the VBR average.
    EXPECT_EQ(Record().mpeg1.vbr_average_bit_rate, 2500);

    Ok(ShowMpeg1Dialog, IDD_MPEG1_SETTINGS, [](HWND d) {
        EXPECT_TRUE(uitest::Select(d, m1::kBitrateMode, 0));
        EXPECT_FALSE(uitest::Inspect(d, m1::kMaxBitrate).enabled);
        // Written straight into the disabled box, so the 5000 kept below shows that OK does not
        // read the maximum in CBR.
        SetDlgItemTextW(d, m1::kMaxBitrate, L"9999");
        // Closing the GOP moves the stored 15 to 16 on OK.
        EXPECT_TRUE(uitest::Click(d, m1::kClosedGop));
    });
    EXPECT_EQ(Record().mpeg1.bitrate_mode, 0);
    EXPECT_EQ(Record().mpeg1.vbr_maximum_bit_rate, 5000);
    EXPECT_EQ(Record().mpeg1.closed_gop, 1);
    EXPECT_EQ(Record().mpeg1.frames_in_group, 16);
}

TEST_F(Mpeg1Dialog, ABitRateModeWithoutAnEntryIsKept) {
    // Mode 5 matches no list entry, so OK has no selection to store and must leave the field.
    Typical(ENCODE_MPEG1).bitrate_mode = 5;
    Ok(ShowMpeg1Dialog, IDD_MPEG1_SETTINGS);
    EXPECT_EQ(Record().mpeg1.bitrate_mode, 5);
}

class Mpeg2Dialog : public CodecDialogTest {
protected:
    MPEG2_ENCODER_PART& Typical(UINT type) {
        ENCODER_PARAM& r = NewRecord(type);
        r.target_bit_rate = 6000;
        MPEG2_ENCODER_PART& p = r.mpeg2;
        p.profile = 4;
        p.level = 8;
        p.frames_in_group = 12;
        p.frames_in_subgroup = 3;
        p.closed_gop = 0;
        // Both field settings start at 1, so the zeros checked after OK are values the dialog
        // wrote.
        p.fieldmode = 1;
        p.topfirst = 1;
        p.bitrate_mode = 0;
        p.vbr_maximum_bit_rate = 8000;
        return p;
    }
};

TEST_F(Mpeg2Dialog, ProfileAndLevelReadBackByTheirLists) {
    struct Case {
        int profile, level;
        // A list position to choose, or -1 to leave the list as the record set it.
        int profileEntry, levelEntry;  // -1: as shown
        // Positions and stored values run in opposite directions: profile entry 0 stores 5 and
        // entry 2 stores 1, while level entry 0 stores 10 and entry 2 stores 6. A stored level of
        // 4 comes back as 6 even without an edit.
        int profileAfter, levelAfter;
    } const cases[] = {
        {4, 8, 2, 2, 1, 6},    // High at High: level High is High 1440
        {5, 10, -1, -1, 5, 10},
        {1, 4, -1, -1, 1, 6},  // level High shows "High" and reads back as High 1440
        {4, 8, 0, 0, 5, 10},
    };
    for (const Case& c : cases) {
        Typical(ENCODE_MPEG2).profile = c.profile;
        Record().mpeg2.level = c.level;
        Ok(ShowMpeg2Dialog, IDD_MPEG2_SETTINGS, [&](HWND d) {
            EXPECT_EQ(uitest::Inspect(d, m2::kProfile).items.size(), 3u);
            if (c.profileEntry >= 0) {
                EXPECT_TRUE(uitest::Select(d, m2::kProfile, c.profileEntry));
            }
            if (c.levelEntry >= 0) {
                EXPECT_TRUE(uitest::Select(d, m2::kLevel, c.levelEntry));
            }
        });
        EXPECT_EQ(Record().mpeg2.profile, c.profileAfter) << c.profile << "/" << c.level;
        EXPECT_EQ(Record().mpeg2.level, c.levelAfter) << c.profile << "/" << c.level;
        EXPECT_EQ(Record().mpeg2.fieldmode, 0);
        EXPECT_EQ(Record().mpeg2.topfirst, 0);
    }
}

TEST_F(Mpeg2Dialog, ThePresetsStoreMainAtMainWithTheirFixedStructure) {
    // The casts give the list one element type, which the loop needs to deduce it.
    for (UINT type : {UINT(ENCODE_DVD), UINT(ENCODE_SVCD), UINT(ENCODE_INTELMPEG2)}) {
        // Starts at a profile other than Main, so the 4 found afterwards must come from the
        // dialog.
        Typical(type).profile = 1;
        Ok(ShowMpeg2Dialog, IDD_MPEG2_SETTINGS, [](HWND d) {
            EXPECT_EQ(uitest::Inspect(d, m2::kProfile).items, std::vector<std::wstring>{L"Main"});
            EXPECT_EQ(uitest::Inspect(d, m2::kLevel).text, L"Main");
            EXPECT_FALSE(uitest::Inspect(d, m2::kGopLength).enabled);
            EXPECT_FALSE(uitest::Inspect(d, m2::kOpenGop).enabled);
            // VBR has to be chosen first, because the maximum can be typed only once its box is
            // enabled.
            EXPECT_TRUE(uitest::Select(d, m2::kBitrateMode, 1));
            EXPECT_TRUE(uitest::Inspect(d, m2::kMaxBitrate).enabled);
            EXPECT_TRUE(uitest::Type(d, m2::kMaxBitrate, L"9000"));
        });
        const MPEG2_ENCODER_PART& p = Record().mpeg2;
        EXPECT_EQ(p.profile, 4) << type;
        EXPECT_EQ(p.level, 8) << type;
        EXPECT_EQ(p.frames_in_group, 16) << type;
        EXPECT_EQ(p.closed_gop, 1) << type;
        EXPECT_EQ(p.bitrate_mode, 1) << type;
        EXPECT_EQ(p.vbr_maximum_bit_rate, 9000) << type;
    }
}

TEST_F(Mpeg2Dialog, AFieldOrderNotSetSurvivesOk) {
    // -1 means the order is not set; OK turns a 1 into 0 but must leave this value as it is.
    Typical(ENCODE_MPEG2).topfirst = -1;
    Record().mpeg2.bitrate_mode = 7;  // no entry: kept, never -1
    Ok(ShowMpeg2Dialog, IDD_MPEG2_SETTINGS);
    EXPECT_EQ(Record().mpeg2.topfirst, -1);
    EXPECT_EQ(Record().mpeg2.fieldmode, 0);
    EXPECT_EQ(Record().mpeg2.bitrate_mode, 7);
}

}  // namespace
