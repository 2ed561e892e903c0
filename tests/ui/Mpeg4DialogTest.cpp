// The MPEG-4 settings dialog.
#include "DialogTestSupport.h"

namespace {

namespace m4 = mpeg4_ids;
using kvtest::CodecDialogTest;

// Checks how the MPEG-4 dialog turns a record into control states and, on OK, turns the controls
// back into fields. Typical fills a new record, the script inspects or edits the open dialog, and
// the checks afterwards read Record(). Besides the plain mappings, the tests cover the key-frame
// alignment, the limits of the Simple profile and the switch between bit rate and quantization.
// Some fields are written on opening, so even Cancel can leave a changed record.
class Mpeg4Dialog : public CodecDialogTest {
protected:
    // Only the MPEG-4 part is returned; a test that needs the shared fields, such as the bit rate,
    // goes through Record().
    MPEG4_ENCODER_PART& Typical() {
        ENCODER_PARAM& r = NewRecord(ENCODE_MPEG4);
        r.target_bit_rate = 3000;
        MPEG4_ENCODER_PART& p = r.mpeg4;
        p.profile = 2;
        // Levels count from 1 and list positions from 0: level 3 is the last entry, "L3.0", and
        // choosing entry 0 stores 1.
        p.level = 3;
        p.key_frame_interval = 30;
        p.enable_bvop = 1;
        p.bvop_count = 2;
        p.closed_gop = 0;
        // Nonzero, so that the reset to 0 under the Simple profile is visible and its survival
        // under profile 2 means something.
        p.word_340 = 7;
        p.bitrate_mode = 1;
        p.quantizer = 1;
        p.complexity = 2;
        p.mv_range = 64;
        p.enable_4mv = 1;
        p.half_pixel = 1;
        p.thread_num = 4;
        return p;
    }
    void Ok(std::function<void(HWND)> edits = {}) { CodecDialogTest::Ok(ShowMpeg4Dialog, IDD_MPEG4_SETTINGS, edits); }
};

TEST_F(Mpeg4Dialog, ShowsTheRecordAndOkWithoutEditsKeepsIt) {
    Typical();
    const std::vector<unsigned char> before = Bytes();
    // The script only inspects, so the OK that follows must write back the same bytes.
    Ok([](HWND d) {
        EXPECT_EQ(uitest::Inspect(d, m4::kProfile).text, L"Advance Simple");
        EXPECT_EQ(uitest::Inspect(d, m4::kLevel).items, (std::vector<std::wstring>{L"L1.0", L"L2.0", L"L3.0"}));
        EXPECT_EQ(uitest::Inspect(d, m4::kLevel).text, L"L3.0");
        EXPECT_EQ(uitest::Inspect(d, m4::kKeyFrame).text, L"30");
        EXPECT_EQ(uitest::Inspect(d, m4::kBVop).checked, BST_CHECKED);
        EXPECT_EQ(uitest::Inspect(d, m4::kBVopCount).text, L"2");
        EXPECT_TRUE(uitest::Inspect(d, m4::kClosedGop).enabled);
        EXPECT_EQ(uitest::Inspect(d, m4::kComplexity).text, L"Medium");
        EXPECT_EQ(uitest::Inspect(d, m4::kThreads).text, L"Four");
        EXPECT_EQ(uitest::Inspect(d, m4::kBitrateMode).text, L"CBR");
        EXPECT_EQ(uitest::Inspect(d, m4::kBitrate).text, L"3000");
        EXPECT_FALSE(uitest::Inspect(d, m4::kQuantization).enabled);
        EXPECT_FALSE(uitest::Inspect(d, m4::kXvid).visible);
    });
    EXPECT_EQ(Bytes(), before);
}

TEST_F(Mpeg4Dialog, TheListsMapToTheirFieldsBothWays) {
    // The values are 0, 1, 2 and 4: the last entry breaks the match between position and value, so
    // the position cannot simply be stored.
    for (int threads : {0, 1, 2, 4}) {
        for (int complexity : {1, 2, 3}) {
            Typical().thread_num = threads;
            // Typical has just made a new record, so this has to come after it.
            Record().mpeg4.complexity = complexity;
            Ok();
            EXPECT_EQ(Record().mpeg4.thread_num, threads);
            EXPECT_EQ(Record().mpeg4.complexity, complexity);
        }
    }
    Typical();
    Ok([](HWND d) {
        EXPECT_TRUE(uitest::Select(d, m4::kThreads, 2));
        // Complexity is stored as position plus one, so entry 0 gives 1.
        EXPECT_TRUE(uitest::Select(d, m4::kComplexity, 0));
        EXPECT_TRUE(uitest::Select(d, m4::kLevel, 0));
    });
    EXPECT_EQ(Record().mpeg4.thread_num, 2);
    EXPECT_EQ(Record().mpeg4.complexity, 1);
    EXPECT_EQ(Record().mpeg4.level, 1);

    // Values with no entry: the lists show none, and OK keeps the fields (never -1).
    Typical().thread_num = 8;
    // Neither 8 threads nor mode 6 has a list entry.
    Record().mpeg4.bitrate_mode = 6;
    Ok();
    EXPECT_EQ(Record().mpeg4.thread_num, 8);
    EXPECT_EQ(Record().mpeg4.bitrate_mode, 6);
}

TEST_F(Mpeg4Dialog, TheKeyFrameIntervalIsAlignedToTheBVops) {
    // For an open GOP the interval is raised to a multiple of the count plus one, then lowered by
    // that step if it passes 100. A count of 4 turns 3 into 5; a count of 2 turns 31 into 33, and
    // 0 into 3 rather than leaving it at 0. The count is limited to 5 first: 4294967295 plus one
    // would wrap to 0 in 32 bits and leave nothing to divide by. With 5 the step is 6, so 100 goes
    // to 102 and back to 96.
    struct Case {
        bool bvops, closed;
        const wchar_t *count, *interval;
        int count_after, interval_after;
    } const cases[] = {
        {true, false, L"2", L"100", 2, 99},  // raised to 102, lowered by 3
        {true, false, L"4", L"3", 4, 5},
        {true, true, L"2", L"150", 2, 100},  // a closed GOP is only clamped
        {true, false, L"0", L"7", 0, 7},
        {true, false, L"2", L"31", 2, 33},
        {false, false, L"2", L"250", 2, 100},
        {true, false, L"2", L"0", 2, 3},
        // Typed counts beyond the up-down's range: no division by zero, no interval of 0.
        {true, false, L"4294967295", L"30", 5, 30},
        {true, false, L"200", L"100", 5, 96},
    };
    for (const Case& c : cases) {
        // Starts unchecked, so that a single click below switches B-VOPs on; a click on a checked
        // box would switch them off.
        Typical().enable_bvop = 0;
        Ok([&](HWND d) {
            if (c.bvops) {
                EXPECT_TRUE(uitest::Click(d, m4::kBVop));
            }
            if (c.closed) {
                EXPECT_TRUE(uitest::Click(d, m4::kClosedGop));
            }
            SetDlgItemTextW(d, m4::kBVopCount, c.count);  // as pasted: past the up-down
            EXPECT_TRUE(uitest::Type(d, m4::kKeyFrame, c.interval));
        });
        EXPECT_EQ(Record().mpeg4.bvop_count, c.count_after) << c.count << " " << c.interval;
        EXPECT_EQ(Record().mpeg4.key_frame_interval, c.interval_after) << c.count << " " << c.interval;
        // The count is stored even when B-VOPs are off, so the switch has to be checked on its
        // own.
        EXPECT_EQ(Record().mpeg4.enable_bvop, c.bvops ? 1 : 0);
    }
}

TEST_F(Mpeg4Dialog, SimpleProfileHasNoBVops) {
    // The record contradicts itself on purpose: Simple profile, with B-VOPs still on from Typical.
    Typical().profile = 1;
    Open(ShowMpeg4Dialog, IDD_MPEG4_SETTINGS, [](HWND d) {
        EXPECT_FALSE(uitest::Inspect(d, m4::kBVop).enabled);
        EXPECT_FALSE(uitest::Inspect(d, m4::kBVopCount).enabled);
        EXPECT_TRUE(uitest::Click(d, IDCANCEL));
    });
    EXPECT_EQ(Record().mpeg4.enable_bvop, 0);  // written when the dialog opens

    Typical();
    Ok([](HWND d) {
        // Entry 0 is the Simple profile, stored as 1.
        EXPECT_TRUE(uitest::Select(d, m4::kProfile, 0));
        EXPECT_FALSE(uitest::Inspect(d, m4::kBVop).enabled);
        EXPECT_EQ(uitest::Inspect(d, m4::kBVop).checked, BST_CHECKED);  // left checked, yet not stored
    });
    EXPECT_EQ(Record().mpeg4.profile, 1);
    EXPECT_EQ(Record().mpeg4.enable_bvop, 0);
    EXPECT_EQ(Record().mpeg4.word_340, 0);
}

TEST_F(Mpeg4Dialog, TheBitRateModeChoosesBetweenBitRateAndQuantization) {
    Typical();
    Ok([](HWND d) {
        // The list is empty in CBR and gets its three entries when mode 0 is chosen, so it has to
        // be inspected again after the choice.
        EXPECT_TRUE(uitest::Inspect(d, m4::kQuantization).items.empty());
        EXPECT_TRUE(uitest::Select(d, m4::kBitrateMode, 0));
        EXPECT_FALSE(uitest::Inspect(d, m4::kBitrate).enabled);
        const uitest::Ctl quantization = uitest::Inspect(d, m4::kQuantization);
        EXPECT_TRUE(quantization.enabled);
        EXPECT_EQ(quantization.items.size(), 3u);
        // The record's quantizer 1 selects the middle entry as soon as the list is filled.
        EXPECT_EQ(quantization.text, L"Better Quality");
        EXPECT_TRUE(uitest::Select(d, m4::kQuantization, 2));
    });
    EXPECT_EQ(Record().mpeg4.bitrate_mode, 0);
    EXPECT_EQ(Record().mpeg4.quantizer, 2);
    // The disabled bit rate box must not cost the record its 3000.
    EXPECT_EQ(Record().target_bit_rate, 3000);
}

}  // namespace
