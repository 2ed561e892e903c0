// The H.264 settings dialog on a record of its own.
#include <climits>

#include "DialogTestSupport.h"

namespace {

namespace h = h264_ids;
using kvtest::CodecDialogTest;

// Runs the H.264 settings dialog modally on a record the test has filled and checks what the
// controls show and what is stored afterwards. Typical makes and fills the record, Open or Ok runs
// a script against the dialog window, and the test then reads Record() or compares Bytes(). The
// record and the page's GPU and CPU answers must be set before the dialog opens. A test that calls
// Ok again without Typical carries on from the record the previous OK left.
class H264Dialog : public CodecDialogTest {
protected:
    // A record as an application might hand it over: Main 4.0, VBR, field order not set.
    ENCODER_PARAM& Typical(UINT type = ENCODE_H264) {
        // The reference is to the fixture's current record, so a test can change more fields
        // through it, or through Record(), before it opens the dialog.
        ENCODER_PARAM& r = NewRecord(type);
        r.target_bit_rate = 4000;
        H264_ENCODER_PART& p = r.h264;
        p.profile = 77;
        p.level = 40;
        p.idr_interval = 31;
        p.successive_bframes = 2;
        p.num_slices = 1;
        p.thread_count = 4;
        p.entropy_method = 0;
        p.enable_deblock = 1;
        p.maxnum_ref_forward = 3;
        p.interlace = 0;
        // -1 is the "not set" value. The list still shows its first entry for it, so OK must tell
        // an untouched list from a chosen one.
        p.top_field_first = -1;
        p.video_quality_level = 2;
        p.rate_control_type = 3;
        // One box shows the quantizer for the three fields, so they start equal; the tests read
        // back qp_i in one place and qp_b in another.
        p.qp_i = p.qp_p = p.qp_b = 28;
        p.max_bit_rate = 6000;
        p.realtime = 1;
        // 0.5 is shown as "0.500000", and its first three characters give exactly 0.5 again, so an
        // OK without edits does not alter this field.
        p.delay = 0.5;
        p.cpu_usage_percent = 1;
        return r;
    }
    // This hides the base class's Open, so the qualified name is needed to reach the version that
    // takes the dialog function and template id.
    void Open(std::function<void(HWND)> script) { CodecDialogTest::Open(ShowH264Dialog, IDD_H264_SETTINGS, script); }
    // With the default empty function the dialog is confirmed with nothing edited.
    void Ok(std::function<void(HWND)> edits = {}) { CodecDialogTest::Ok(ShowH264Dialog, IDD_H264_SETTINGS, edits); }
};

TEST_F(H264Dialog, ShowsTheRecordAndCancelLeavesItUntouched) {
    Typical();
    m_page->m_hrGpuSupport = 0;
    // Taken after the record is filled and before the dialog opens, so the comparison at the end
    // also catches a write made on opening.
    const std::vector<unsigned char> before = Bytes();
    Open([](HWND d) {
        EXPECT_EQ(uitest::Inspect(d, h::kProfile).text, L"Main");
        const uitest::Ctl level = uitest::Inspect(d, h::kLevel);
        // ASSERT, because front() and back() below must not be called on an empty list.
        ASSERT_EQ(level.items.size(), 14u);
        EXPECT_EQ(level.items.front(), L"1.1");
        EXPECT_EQ(level.items.back(), L"5.1");
        EXPECT_EQ(level.text, L"4.0");
        EXPECT_EQ(uitest::Inspect(d, h::kIdrInterval).text, L"31");
        EXPECT_EQ(uitest::Inspect(d, h::kBFrames).text, L"2");
        EXPECT_EQ(uitest::Inspect(d, h::kFrameField).text, L"FRAME");
        EXPECT_EQ(uitest::Inspect(d, h::kFieldOrder).text, L"TOP FIELD FIRST");
        EXPECT_FALSE(uitest::Inspect(d, h::kFieldOrder).enabled);
        // Entropy method 0 is CABAC; the Baseline case further down shows that 1 stands for CAVLC.
        EXPECT_EQ(uitest::Inspect(d, h::kEntropy).text, L"CABAC");
        EXPECT_EQ(uitest::Inspect(d, h::kThreads).text, L"4");
        EXPECT_EQ(uitest::Inspect(d, h::kDeblock).checked, BST_CHECKED);
        EXPECT_EQ(uitest::Inspect(d, h::kRateMode).text, L"VBR");
        EXPECT_EQ(uitest::Inspect(d, h::kAverage).text, L"4000");
        EXPECT_EQ(uitest::Inspect(d, h::kMax).text, L"6000");
        EXPECT_EQ(uitest::Inspect(d, h::kDelay).text, L"0.500000");
        EXPECT_EQ(uitest::Inspect(d, h::kQuant).text, L"28");
        // The stored 28 is shown although VBR disables the box.
        EXPECT_FALSE(uitest::Inspect(d, h::kQuant).enabled);
        EXPECT_EQ(uitest::Inspect(d, h::kReferences).text, L"3");
        EXPECT_EQ(uitest::Inspect(d, h::kQuality).items,
                  (std::vector<std::wstring>{L"Low", L"Medium", L"Good", L"Better", L"Best"}));
        EXPECT_EQ(uitest::Inspect(d, h::kQuality).text, L"Good");
        EXPECT_EQ(uitest::Inspect(d, h::kCpuUsage).text, L"High cpu usage");
        // One typed number, one list choice and one check box are changed, so that Cancel has
        // edits of each kind to drop.
        EXPECT_TRUE(uitest::Type(d, h::kIdrInterval, L"90"));
        EXPECT_TRUE(uitest::Select(d, h::kRateMode, 0));
        EXPECT_TRUE(uitest::Click(d, h::kDeblock));
        EXPECT_TRUE(uitest::Click(d, IDCANCEL));
    });
    EXPECT_EQ(Bytes(), before);
    EXPECT_EQ(g_pSettingsPage, m_page);
}

TEST_F(H264Dialog, EnablingRulesFollowTheRateControlAndFrameLists) {
    Typical();
    Open([](HWND d) {
        struct Case {
            // The position in the list, not the stored rate_control_type: a stored 4, for example,
            // is shown as CBR, which stores 1.
            int mode;
            bool average, maximum, delay, quant;
        } const cases[] = {{0, false, false, false, true}, {1, true, false, true, false}, {2, true, true, true, false},
                           {3, true, true, true, false},   {4, true, true, true, false}};
        for (const Case& c : cases) {
            // The modes are chosen one after another in the same dialog, so a control disabled by
            // one mode must come back with a later one: average goes from off at 0 to on at 1.
            ASSERT_TRUE(uitest::Select(d, h::kRateMode, c.mode));
            EXPECT_EQ(uitest::Inspect(d, h::kAverage).enabled, c.average) << c.mode;
            EXPECT_EQ(uitest::Inspect(d, h::kMax).enabled, c.maximum) << c.mode;
            EXPECT_EQ(uitest::Inspect(d, h::kDelay).enabled, c.delay) << c.mode;
            EXPECT_EQ(uitest::Inspect(d, h::kQuant).enabled, c.quant) << c.mode;
            // The up-down has to follow its box, or it could still change a disabled number.
            EXPECT_EQ(uitest::Inspect(d, h::kQuantSpin).enabled, c.quant) << c.mode;
        }
        EXPECT_TRUE(uitest::Select(d, h::kFrameField, 1));
        EXPECT_TRUE(uitest::Inspect(d, h::kFieldOrder).enabled);
        EXPECT_TRUE(uitest::Select(d, h::kFrameField, 0));
        EXPECT_FALSE(uitest::Inspect(d, h::kFieldOrder).enabled);
        EXPECT_TRUE(uitest::Click(d, IDCANCEL));
    });
}

TEST_F(H264Dialog, OkWithoutEditsChangesOnlyWhatTheDialogCannotShow) {
    ENCODER_PARAM& r = Typical();
    r.h264.rate_control_type = 4;  // shown as CBR
    // The expected result starts as a copy of the record before OK. Only the two known changes are
    // patched in, so a third changed byte fails the comparison.
    std::vector<unsigned char> expected = Bytes();
    Ok();
    auto* want = reinterpret_cast<ENCODER_PARAM*>(expected.data());
    // The list cannot tell 4 from 1: both are CBR, and OK writes back the entry's own value, 1.
    want->h264.rate_control_type = 1;
    want->h264.realtime = 0;  // CBR clears it
    EXPECT_EQ(Bytes(), expected);
    EXPECT_EQ(Record().h264.top_field_first, -1);  // "not set" survives
}

TEST_F(H264Dialog, AFieldOrderIsWrittenOnceAPersonChoosesOne) {
    // An interlaced value is needed here, since the field order list is disabled for frame coding
    // and could not be chosen from.
    Typical().h264.interlace = 2;
    // Position and value run opposite ways: entry 1 stores top_field_first 0, and entry 0 stores
    // 1.
    Ok([](HWND d) { EXPECT_TRUE(uitest::Select(d, h::kFieldOrder, 1)); });
    EXPECT_EQ(Record().h264.top_field_first, 0);
    EXPECT_EQ(Record().h264.interlace, 2);
    // This run starts from the 0 stored above, so the 1 checked next can only come from choosing
    // entry 0.
    Ok([](HWND d) { EXPECT_TRUE(uitest::Select(d, h::kFieldOrder, 0)); });
    EXPECT_EQ(Record().h264.top_field_first, 1);
}

TEST_F(H264Dialog, OkCorrectsTheIdrIntervalToTheBFrames) {
    // An aligned interval is one more than a multiple of B frames plus one. With two B frames 15
    // becomes 16 (5 * 3 + 1), while 10 (3 * 3 + 1) stays. 5000 and 9 are first limited to 1024 and
    // 2, and 1024 is 341 * 3 + 1. With one B frame 1024 would have to grow to 1025, past the
    // limit, so it stays.
    struct Case {
        int profile;
        const wchar_t *idr, *bframes;
        int idrAfter, bAfter;
        bool rewritten;  // the dialog shows the corrected interval
    } const cases[] = {
        {66, L"15", L"2", 16, 0, true},  // Baseline: CAVLC, no B frames, aligned to the two read
        {77, L"3", L"2", 4, 0, true},    // too short for two B frames: none, aligned to the two read
        {77, L"1024", L"1", 1024, 1, true},
        {77, L"10", L"2", 10, 2, false},
        {77, L"1", L"0", 1, 0, false},
        {77, L"5000", L"9", 1024, 2, false},  // the up-downs keep what is typed within their ranges
        {77, L"0", L"2", 1, 0, false},
    };
    for (const Case& c : cases) {
        Typical().h264.profile = c.profile;
        // Starts interlaced so that the reset to 0 for Baseline can be seen; the other profiles
        // must keep the 2.
        Record().h264.interlace = 2;
        bool shown = false;
        Open([&](HWND d) {
            EXPECT_TRUE(uitest::Type(d, h::kIdrInterval, c.idr));
            EXPECT_TRUE(uitest::Type(d, h::kBFrames, c.bframes));
            EXPECT_TRUE(uitest::Click(d, IDOK));
            // Read after the OK click but still inside the script, while the dialog's controls can
            // be inspected.
            shown = uitest::Inspect(d, h::kIdrInterval).text == std::to_wstring(c.idrAfter);
        });
        const H264_ENCODER_PART& p = Record().h264;
        EXPECT_EQ(p.idr_interval, c.idrAfter) << c.idr << " " << c.bframes;
        EXPECT_EQ(p.successive_bframes, c.bAfter) << c.idr << " " << c.bframes;
        // Typical stores 0, so the 1 for profile 66 must have been written by the dialog.
        EXPECT_EQ(p.entropy_method, c.profile == 66 ? 1 : 0);
        EXPECT_EQ(p.interlace, c.profile == 66 ? 0 : 2);
        // Where the flag is false the displayed text is not checked, only the stored numbers.
        if (c.rewritten) {
            EXPECT_TRUE(shown) << c.idr;
        }
    }
}

TEST_F(H264Dialog, TypedNumbersAreCorrectedNeverRefused) {
    Typical();
    Ok([](HWND d) {
        EXPECT_TRUE(uitest::Type(d, h::kSlices, L"12"));
        // More than a 32-bit int holds (2147483647), so the number must stop at INT_MAX and not
        // wrap to a negative rate.
        EXPECT_TRUE(uitest::Type(d, h::kAverage, L"3000000000"));
        EXPECT_TRUE(uitest::Type(d, h::kMax, L"abc"));
        EXPECT_FALSE(uitest::Type(d, h::kQuant, L"70"));  // disabled for VBR
    });
    EXPECT_EQ(Record().h264.num_slices, 8);
    EXPECT_EQ(Record().target_bit_rate, INT_MAX);
    // Text without digits reads as 0.
    EXPECT_EQ(Record().h264.max_bit_rate, 0);
    EXPECT_EQ(Record().h264.qp_i, 28);

    // The second run switches to entry 0, the one mode that enables the quantizer box, so the same
    // 70 is now accepted and limited to 51.
    Ok([](HWND d) {
        EXPECT_TRUE(uitest::Select(d, h::kRateMode, 0));
        EXPECT_TRUE(uitest::Type(d, h::kQuant, L"70"));
    });
    EXPECT_EQ(Record().h264.rate_control_type, 0);
    EXPECT_EQ(Record().h264.qp_b, 51);
}

TEST_F(H264Dialog, TheDelayIsReadFromItsFirstThreeCharacters) {
    struct Case {
        const wchar_t* typed;
        // The comparison is exact. The value passes through a float, so "1.25", cut to "1.2", is
        // stored as 1.2f widened to double, which differs from the double 1.2. "12.5" is cut to
        // "12." and gives 12, and a negative delay becomes 0.
        double stored;
    } const cases[] = {{L"0.500000", 0.5}, {L"1.25", double(1.2f)}, {L"12.5", 12.0}, {L"abc", 0.0}, {L"-1.5", 0.0}};
    for (const Case& c : cases) {
        // A fresh record for each text also restores VBR, one of the modes in which the delay can
        // be typed.
        Typical();
        Ok([&](HWND d) { EXPECT_TRUE(uitest::Type(d, h::kDelay, c.typed)); });
        EXPECT_EQ(Record().h264.delay, c.stored) << c.typed;
    }
}

TEST_F(H264Dialog, TheGpuControlsFollowTheSupportQueries) {
    struct Case {
        HRESULT gpu, cpu;
        UINT type;
        bool bitBefore;
        // Cancel does not always keep the bit: with a working GPU and an unsupported CPU it is set
        // as soon as the dialog opens. Without GPU support, Cancel keeps a bit that was set and OK
        // clears it.
        bool gpuEnabled, gpuChecked, cpuUsageEnabled, bitAfterCancel, bitAfterOk;
    } const cases[] = {
        {ENC_E_UNSUPPORTED, 0, ENCODE_H264, true, false, false, false, true, false},
        {0, 0, ENCODE_H264, false, true, false, true, false, false},
        {0, 0, ENCODE_H264, true, true, true, true, true, true},
        {0, ENC_E_UNSUPPORTED, ENCODE_H264, false, true, true, true, true, true},
        {0, 0, ENCODE_INTELH264, true, true, true, false, true, true},
    };
    for (const Case& c : cases) {
        // OK and Cancel each start from a fresh record, so that neither run sees what the other
        // stored.
        for (bool ok : {false, true}) {
            ENCODER_PARAM& r = Typical(c.type);
            // The low half gets a recognisable value, because the GPU bit shares the field with it
            // and changing that bit must leave the rest alone.
            r.h264.preset_mode = 0x1001 | (c.bitBefore ? H264_PRESET_GPU_LIBRARY : 0);
            // These stand in for the support queries' answers and must be in place before the
            // dialog opens and sets up its controls.
            m_page->m_hrGpuSupport = c.gpu;
            m_page->m_hrCpuSupport = c.cpu;
            Open([&](HWND d) {
                EXPECT_EQ(uitest::Inspect(d, h::kGpu).enabled, c.gpuEnabled);
                EXPECT_EQ(uitest::Inspect(d, h::kGpu).checked != 0, c.gpuChecked);
                EXPECT_EQ(uitest::Inspect(d, h::kCpuUsage).enabled, c.cpuUsageEnabled);
                if (c.type == ENCODE_INTELH264) {
                    EXPECT_EQ(uitest::Inspect(d, h::kQuality).items,
                              (std::vector<std::wstring>{L"Fast", L"Balance", L"BestQuality", L"UserDefined"}));
                }
                EXPECT_TRUE(uitest::Click(d, ok ? IDOK : IDCANCEL));
            });
            const uint32_t preset = Record().h264.preset_mode;
            EXPECT_EQ((preset & H264_PRESET_GPU_LIBRARY) != 0, ok ? c.bitAfterOk : c.bitAfterCancel)
                << "case gpu " << c.gpu << " cpu " << c.cpu << (ok ? " OK" : " Cancel");
            EXPECT_EQ(preset & 0xFFFF, 0x1001u);
        }
    }
}

TEST_F(H264Dialog, AListWithoutASelectionLeavesItsField) {
    ENCODER_PARAM& r = Typical();
    // 7 lies past the five entries of the quality list, and 99 and 45 match no profile or level
    // entry. The lists then have no selection, and OK must skip the fields instead of storing -1.
    r.h264.video_quality_level = 7;
    r.h264.profile = 99;
    r.h264.level = 45;
    Ok();
    EXPECT_EQ(Record().h264.video_quality_level, 7);
    EXPECT_EQ(Record().h264.profile, 99);
    EXPECT_EQ(Record().h264.level, 45);
}

}  // namespace
