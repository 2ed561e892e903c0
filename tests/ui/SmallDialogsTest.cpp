// The VC-1 ("WMV"), Motion JPEG and H.263 settings dialogs.
#include "DialogTestSupport.h"

namespace {

namespace wv = wmv_ids;
namespace mj = mjpeg_ids;
namespace h3 = h263_ids;
using kvtest::CodecDialogTest;

using WmvDialog = CodecDialogTest;

// Tests the smaller codec dialogs: the VC-1 one, which shows its record but stores nothing, and
// the Motion JPEG and H.263 ones, where a rate-control list decides which other controls are
// enabled. Fixtures fill a record, a script works the dialog, and Ok or Cancel ends it. The last
// test runs five dialogs from a table and compares the record's bytes around a cancelled edit. A
// few fields are written while a dialog is still open, and separate tests cover those.
TEST_F(WmvDialog, ShowsTheRecordAndNeitherOkNorCancelChangesIt) {
    VC1_ENCODER_PART& p = NewRecord(ENCODE_VC1).vc1;
    p.profile = 2;
    p.successive_bframes = 1;
    p.key_frame_interval = 60;
    p.loop_filter = 1;
    p.median_filter = 1;
    const std::vector<unsigned char> before = Bytes();
    // Both buttons run on the same record without refilling it, which works because the first run
    // must leave it untouched.
    for (int button : {IDOK, IDCANCEL}) {
        Open(ShowWMVDialog, IDD_WMV_SETTINGS, [button](HWND d) {
            EXPECT_EQ(uitest::Inspect(d, wv::kProfile).text, L"Advance");
            EXPECT_EQ(uitest::Inspect(d, wv::kLevel).text, L"4.1");
            EXPECT_EQ(uitest::Inspect(d, wv::kBFrames).text, L"1");
            EXPECT_EQ(uitest::Inspect(d, wv::kKeyFrame).text, L"60");
            EXPECT_EQ(uitest::Inspect(d, wv::kLoopFilter).checked, BST_CHECKED);
            EXPECT_EQ(uitest::Inspect(d, wv::kDenoise).checked, BST_UNCHECKED);
            EXPECT_EQ(uitest::Inspect(d, wv::kMedianFilter).checked, BST_CHECKED);
            // These lists are expected to have no entries at all, so there is nothing in them to
            // choose.
            for (int empty : {wv::kMeMethod, wv::kSearchLevel, wv::kSearchRange, wv::kPerceptualLevel,
                              wv::kUnlabelledList, wv::kBitrateMode})
                EXPECT_TRUE(uitest::Inspect(d, empty).items.empty()) << empty;
            EXPECT_EQ(uitest::Inspect(d, wv::kThreads).text, L"");
            // Edits are made before either button, so the unchanged bytes show that OK drops them
            // as well as Cancel.
            EXPECT_TRUE(uitest::Type(d, wv::kKeyFrame, L"5"));
            EXPECT_TRUE(uitest::Click(d, wv::kDenoise));
            EXPECT_TRUE(uitest::Click(d, button));
        });
        EXPECT_EQ(Bytes(), before);
    }
}

class MjpegDialog : public CodecDialogTest {
protected:
    MJPEG_ENCODER_PART& Typical(int rateControl) {
        ENCODER_PARAM& r = NewRecord(ENCODE_MJPEG);
        r.target_bit_rate = 5000;
        r.mjpeg.rate_control = rateControl;
        // The two fields go together: bit-rate oriented is 0 with mode 1, quality oriented is 1
        // with mode 0. OK stores the same pairs.
        r.mjpeg.bitrate_mode = rateControl ? 0 : 1;
        r.mjpeg.quality_rank = 1;
        return r.mjpeg;
    }
};

TEST_F(MjpegDialog, BitRateOrientedClampsTheBitRateAndQualityOrientedLeavesIt) {
    // The bit rate is held between 100 and 10000: 50 goes up, 20000 comes down and 800 passes
    // unchanged.
    for (auto [typed, stored] : {std::pair{L"50", 100}, std::pair{L"20000", 10000}, std::pair{L"800", 800}}) {
        Typical(0);
        Ok(ShowMJPEGDialog, IDD_MJPEG_SETTINGS, [&](HWND d) {
            EXPECT_TRUE(uitest::Inspect(d, mj::kBitrate).enabled);
            EXPECT_FALSE(uitest::Inspect(d, mj::kQualityRank).enabled);
            EXPECT_TRUE(uitest::Type(d, mj::kBitrate, typed));
        });
        EXPECT_EQ(Record().target_bit_rate, stored);
        EXPECT_EQ(Record().mjpeg.rate_control, 0);
        EXPECT_EQ(Record().mjpeg.bitrate_mode, 1);
    }

    Typical(0);
    Ok(ShowMJPEGDialog, IDD_MJPEG_SETTINGS, [](HWND d) {
        // Entry 1 is quality oriented: it disables the bit rate controls and enables the quality
        // list used below.
        EXPECT_TRUE(uitest::Select(d, mj::kRateControl, 1));
        EXPECT_FALSE(uitest::Inspect(d, mj::kBitrate).enabled);
        EXPECT_FALSE(uitest::Inspect(d, mj::kBitrateMode).enabled);
        EXPECT_TRUE(uitest::Inspect(d, mj::kQualityRank).enabled);
        EXPECT_TRUE(uitest::Select(d, mj::kQualityRank, 2));
        // Set directly, because the box is disabled. Had OK read it, the record would hold 100,
        // the clamped 50, and not the old 5000.
        SetDlgItemTextW(d, mj::kBitrate, L"50");
    });
    EXPECT_EQ(Record().mjpeg.rate_control, 1);
    EXPECT_EQ(Record().mjpeg.bitrate_mode, 0);
    EXPECT_EQ(Record().mjpeg.quality_rank, 2);
    EXPECT_EQ(Record().target_bit_rate, 5000);
}

TEST_F(MjpegDialog, OnlyTheRateControlListRunsTheRule) {
    Typical(1);
    Cancel(ShowMJPEGDialog, IDD_MJPEG_SETTINGS, [](HWND d) {
        EXPECT_FALSE(uitest::Inspect(d, mj::kBitrate).enabled);
        EXPECT_TRUE(uitest::Focus(d, mj::kQualityRank));  // the list loses the focus: its rule runs
        // Enabled by hand against the rule, so the box acts as a marker: it stays enabled until
        // the rule runs again.
        EnableWindow(GetDlgItem(d, mj::kBitrate), TRUE);
        // The focus has already moved here, so this choice does not make the rate-control list
        // lose it and run its rule.
        EXPECT_TRUE(uitest::Select(d, mj::kQualityRank, 0));  // a command from another control
        EXPECT_TRUE(uitest::Inspect(d, mj::kBitrate).enabled);
        // Asks for the rule by the rate-control list's id, and the marker is disabled again.
        SendMessageW(d, WM_KV_APPLY_RULES, mj::kRateControl, 0);
        EXPECT_FALSE(uitest::Inspect(d, mj::kBitrate).enabled);
    });
}

class H263Dialog : public CodecDialogTest {
protected:
    H263_ENCODER_PART& Typical() {
        ENCODER_PARAM& r = NewRecord(ENCODE_H263);
        r.target_bit_rate = 800;
        H263_ENCODER_PART& p = r.h263;
        // 1 is bit-rate oriented here and 0 quality oriented, the reverse of the Motion JPEG
        // record.
        p.rate_control = 1;
        p.bitrate_mode = 1;
        p.quality_rank = 0;
        p.key_frame_interval = 30;
        p.motion_complexity = 2;
        return p;
    }
};

TEST_F(H263Dialog, TheRadioGroupsMapToTheirFields) {
    struct Case {
        int bitrateRadio, rankRadio, motionRadio;
        // The stored modes do not follow the order of the rows: CBR is 3, VBR 1 and the third
        // button 2. Rank counts from 0 and motion from 1.
        int bitrateMode, rank, motion;
    } const cases[] = {
        {h3::kCbr, h3::kRankH, h3::kMotionL, 3, 0, 1},
        {h3::kVbr, h3::kRankM, h3::kMotionM, 1, 1, 2},
        {h3::kVbrQ, h3::kRankL, h3::kMotionH, 2, 2, 3},
    };
    for (const Case& c : cases) {
        Typical();
        Ok(ShowH263Dialog, IDD_H263_SETTINGS, [&](HWND d) {
            EXPECT_TRUE(uitest::Click(d, c.bitrateRadio));
            // The quality radios wait for "Quanlity Oriented"; choose one there and come back.
            EXPECT_FALSE(uitest::Click(d, c.rankRadio));
            // Quality oriented for a moment, just long enough for the rank buttons to accept a
            // click.
            EXPECT_TRUE(uitest::Select(d, h3::kRateControl, 0));
            EXPECT_TRUE(uitest::Click(d, c.rankRadio));
            // Back to bit-rate oriented. The rank chosen in between and the bit rate button
            // clicked at the start must both still be stored by OK.
            EXPECT_TRUE(uitest::Select(d, h3::kRateControl, 1));
            EXPECT_TRUE(uitest::Click(d, c.motionRadio));
        });
        const H263_ENCODER_PART& p = Record().h263;
        EXPECT_EQ(p.rate_control, 1);
        EXPECT_EQ(p.bitrate_mode, c.bitrateMode);
        EXPECT_EQ(p.quality_rank, c.rank);
        EXPECT_EQ(p.motion_complexity, c.motion);
    }
    // And the other way: the record's values check the radios.
    Typical().quality_rank = 2;
    Cancel(ShowH263Dialog, IDD_H263_SETTINGS, [](HWND d) {
        // Typical's mode 1, the rank 2 set above and motion 2 each have to check their own button.
        EXPECT_EQ(uitest::Inspect(d, h3::kVbr).checked, BST_CHECKED);
        EXPECT_EQ(uitest::Inspect(d, h3::kRankL).checked, BST_CHECKED);
        EXPECT_EQ(uitest::Inspect(d, h3::kMotionM).checked, BST_CHECKED);
        EXPECT_EQ(uitest::Inspect(d, h3::kKeyFrame).text, L"30");
    });
}

TEST_F(H263Dialog, OkClampsTheBitRateAndTheKeyFrameInterval) {
    struct Case {
        const wchar_t *bitrate, *interval;
        int bitrateAfter, intervalAfter;
    } const cases[] = {{L"50", L"2", 100, 5}, {L"20000", L"500", 10000, 100}, {L"900", L"40", 900, 40}};
    for (const Case& c : cases) {
        Typical();
        Ok(ShowH263Dialog, IDD_H263_SETTINGS, [&](HWND d) {
            EXPECT_TRUE(uitest::Type(d, h3::kBitrate, c.bitrate));
            EXPECT_TRUE(uitest::Type(d, h3::kKeyFrame, c.interval));
        });
        EXPECT_EQ(Record().target_bit_rate, c.bitrateAfter);
        EXPECT_EQ(Record().h263.key_frame_interval, c.intervalAfter);
    }
}

TEST_F(H263Dialog, ChoosingBitRateSetsCbrAtOnceEvenWhenCancelled) {
    Typical().rate_control = 0;
    // Mode 0 belongs to none of the three buttons, yet the dialog shows it as CBR; the record
    // itself changes only when bit-rate oriented is chosen.
    Record().h263.bitrate_mode = 0;
    Cancel(ShowH263Dialog, IDD_H263_SETTINGS, [](HWND d) {
        EXPECT_FALSE(uitest::Inspect(d, h3::kBitrate).enabled);
        EXPECT_EQ(uitest::Inspect(d, h3::kCbr).checked, BST_CHECKED);
        EXPECT_TRUE(uitest::Select(d, h3::kRateControl, 1));
        EXPECT_TRUE(uitest::Inspect(d, h3::kBitrate).enabled);
        EXPECT_FALSE(uitest::Inspect(d, h3::kRankH).enabled);
    });
    // The mode was written at the moment of the choice, so Cancel does not take it back, while
    // rate_control, which waits for OK, is still 0.
    EXPECT_EQ(Record().h263.bitrate_mode, 3);
    EXPECT_EQ(Record().h263.rate_control, 0);
    EXPECT_TRUE(m_page->m_bInitialized);
}

}  // namespace

namespace {

namespace m1 = mpeg1_ids;
namespace m2 = mpeg2_ids;
namespace m4 = mpeg4_ids;

using CancelledDialog = kvtest::CodecDialogTest;

// Cancel keeps the record as the dialog found it, whatever was edited, for every record the
// dialog's opening has nothing to fix in (the presets, Simple-profile B-VOPs and H.263's
// bit-rate mode are written on opening, as their tests show).
TEST_F(CancelledDialog, LeavesTheRecordAsItWas) {
    struct Case {
        int (*show)(CEncodeProperty*);
        // Tells the fixture which dialog to expect, and names the failing row in the message.
        int templateId;
        UINT type;
        // Runs before the snapshot and sets values the opening has no reason to correct; otherwise
        // the comparison would fail without an edit.
        std::function<void(ENCODER_PARAM&)> fill;
        std::function<void(HWND)> edit;
    } const cases[] = {
        {ShowMpeg1Dialog, IDD_MPEG1_SETTINGS, ENCODE_MPEG1,
         [](ENCODER_PARAM& r) { r.mpeg1.frames_in_group = 12; r.mpeg1.frames_in_subgroup = 3; r.mpeg1.bitrate_mode = 1; },
         [](HWND d) {
             // 40 is not a multiple of the sub-group of 3, so a stored or aligned value would both
             // differ from the 12 in the record.
             EXPECT_TRUE(uitest::Type(d, m1::kGopLength, L"40"));
             EXPECT_TRUE(uitest::Select(d, m1::kBitrateMode, 0));
             EXPECT_TRUE(uitest::Click(d, m1::kClosedGop));
         }},
        {ShowMpeg2Dialog, IDD_MPEG2_SETTINGS, ENCODE_MPEG2,
         [](ENCODER_PARAM& r) { r.mpeg2.profile = 4; r.mpeg2.level = 8; r.mpeg2.frames_in_group = 12; r.mpeg2.topfirst = -1; },
         [](HWND d) {
             // On OK this entry would store level 6 in place of 8.
             EXPECT_TRUE(uitest::Select(d, m2::kLevel, 2));
             EXPECT_TRUE(uitest::Type(d, m2::kBitrate, L"9000"));
         }},
        {ShowMpeg4Dialog, IDD_MPEG4_SETTINGS, ENCODE_MPEG4,
         [](ENCODER_PARAM& r) { r.mpeg4.profile = 2; r.mpeg4.key_frame_interval = 30; r.mpeg4.complexity = 1; },
         [](HWND d) {
             EXPECT_TRUE(uitest::Click(d, m4::kBVop));
             EXPECT_TRUE(uitest::Spin(d, m4::kBVopSpin, 2));
             EXPECT_TRUE(uitest::Select(d, m4::kComplexity, 2));
         }},
        {ShowMJPEGDialog, IDD_MJPEG_SETTINGS, ENCODE_MJPEG,
         [](ENCODER_PARAM& r) { r.target_bit_rate = 5000; r.mjpeg.bitrate_mode = 1; },
         [](HWND d) {
             // The bit rate is typed first, because choosing entry 1 afterwards disables its box.
             EXPECT_TRUE(uitest::Type(d, mj::kBitrate, L"50"));
             EXPECT_TRUE(uitest::Select(d, mj::kRateControl, 1));
         }},
        {ShowH263Dialog, IDD_H263_SETTINGS, ENCODE_H263,
         [](ENCODER_PARAM& r) { r.h263.rate_control = 1; r.h263.bitrate_mode = 2; r.h263.key_frame_interval = 30; },
         [](HWND d) {
             EXPECT_TRUE(uitest::Click(d, h3::kCbr));
             EXPECT_TRUE(uitest::Spin(d, h3::kKeyFrameSpin, -1));
             // Entry 0 is chosen on purpose: choosing entry 1 writes the bit-rate mode at once,
             // and Cancel would not undo that.
             EXPECT_TRUE(uitest::Select(d, h3::kRateControl, 0));
         }},
    };
    for (const Case& c : cases) {
        c.fill(NewRecord(c.type));
        // Taken after fill and before the dialog opens, so a write on opening counts as a change
        // too.
        const std::vector<unsigned char> before = Bytes();
        Cancel(c.show, c.templateId, c.edit);
        EXPECT_EQ(Bytes(), before) << c.templateId;
    }
}

}  // namespace
