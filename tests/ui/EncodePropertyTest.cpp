// The property page in a property frame, against a filter that records every call.
#include <algorithm>
#include <climits>

#include <ui/property_frame.h>

#include "DialogTestSupport.h"
#include "FakeEncodeFilter.h"

namespace {

namespace pg = page_ids;
using Calls = std::vector<std::string>;

// Runs the encoder settings page in a property frame against a recording filter and compares what
// the page shows with what it sends. A test opens the page, works its controls through uitest,
// then takes the filter's call log and checks the texts in order. Taking the log also empties it,
// so tests take it once before the step they measure. The frame, the page and the filter share
// references, which TearDown unwinds and counts.
class EncodeProperty : public testing::Test {
protected:
    void SetUp() override {
        m_page = kvtest::NewPage();
        m_frame = std::make_unique<KvPropertyFrame>(&m_filter, static_cast<IPropertyPage*>(m_page));
    }
    void TearDown() override {
        // The frame goes first because it works on both the page and the filter. Then the
        // fixture's own reference to the page is dropped, and the filter must be back at the count
        // of 1 it started with.
        m_frame.reset();
        m_page->NonDelegatingRelease();
        EXPECT_EQ(m_filter.refs, 1) << "the page released the filter";
    }
    HRESULT Open() {
        const HRESULT hr = m_frame->Open();
        // The window is read again at each opening, since a test may close the frame and open it a
        // second time.
        m_dialog = m_frame->PageWindow();
        return hr;
    }
    // The Settings button, with the codec dialog that it opens cancelled.
    void SettingsCancelled(int templateId) {
        // The script has to be registered before the click: the dialog is modal, so the click
        // returns only after the script has ended it.
        uitest::ExpectModal(templateId, [](HWND d) { EXPECT_TRUE(uitest::Click(d, IDCANCEL)); });
        EXPECT_TRUE(uitest::Click(m_dialog, pg::kSettings));
    }
    std::wstring Text(int id) { return uitest::Inspect(m_dialog, id).text; }

    uitest::Session m_session;
    FakeEncodeFilter m_filter;
    CEncodeProperty* m_page = nullptr;
    std::unique_ptr<KvPropertyFrame> m_frame;
    HWND m_dialog = nullptr;
};

TEST_F(EncodeProperty, OneShowingAsksAndTellsTheFilterInItsOrder) {
    ASSERT_EQ(Open(), S_OK);
    // The exact sequence matters: the list and the current type (0x212) come first, because they
    // decide which type the record request names. Type 0x5 is H.264, the fake's default current
    // type.
    EXPECT_EQ(m_filter.Take(), (Calls{"GetSupportedEncoders", "GetParam 0x212", "GetParam 0x100 type 0x5 size 1504",
                                      "GetParam 0x200", "QuerySupportType 0x5 0x20000", "QuerySupportType 0x5 0x0"}));
    EXPECT_EQ(m_frame->StatusChanges(), std::vector<DWORD>{PROPPAGESTATUS_DIRTY});
    EXPECT_TRUE(m_frame->ApplyEnabled());
    EXPECT_EQ(Text(pg::kVersion), L"Version:1.2.76.140\nJun 13 2012 16:52:26");
    EXPECT_EQ(uitest::Inspect(m_dialog, pg::kFormatList).items, (std::vector<std::wstring>{L"H264", L"Mpeg-2"}));
    EXPECT_EQ(Text(pg::kFormatList), L"H264");
    EXPECT_EQ(Text(pg::kWidth), L"1280");
    EXPECT_EQ(Text(pg::kHeight), L"720");
    EXPECT_EQ(Text(pg::kFrameRate), L"29.97");
    EXPECT_EQ(Text(pg::kAspectX), L"16");
    EXPECT_EQ(Text(pg::kTargetWidth), L"1280");
    EXPECT_EQ(Text(pg::kTargetFrameRate), L"29.97");
    EXPECT_FALSE(uitest::Inspect(m_dialog, pg::kTargetFrameRate).enabled);

    SettingsCancelled(IDD_H264_SETTINGS);
    // The first Settings press fetches the record again although the showing had already fetched
    // it for the same type.
    EXPECT_EQ(m_filter.Take(), (Calls{"GetParam 0x100 type 0x5 size 1504", "QuerySupportType 0x5 0x20000",
                                      "QuerySupportType 0x5 0x0"}));
    EXPECT_EQ(m_frame->Apply(), S_OK);
    // Apply has something to send only because the Settings press made the page dirty, even though
    // the dialog was cancelled. The mode goes first, then the record under 0x100, then the same
    // size of record under 0x600.
    EXPECT_EQ(m_filter.Take(), (Calls{"SetParam 0x410 mode 3 type 0x5", "SetParam 0x100 type 0x5 size 1504",
                                      "SetParam 0x600 type 0x5 size 1504"}));
    EXPECT_EQ(m_page->IsPageDirty(), S_FALSE);
    EXPECT_FALSE(m_frame->ApplyEnabled());
    m_frame->Close();
    EXPECT_TRUE(m_filter.Take().empty());
    // One count is the fake's initial 1 and the other is the frame's.
    EXPECT_EQ(m_filter.refs, 2);  // the page let go; the frame holds the object until it goes
}

TEST_F(EncodeProperty, TheCurrentTypeIsSelectedOrElseTheFirst) {
    m_filter.currentType = ENCODE_MPEG2;
    ASSERT_EQ(Open(), S_OK);
    EXPECT_EQ(Text(pg::kFormatList), L"Mpeg-2");
    EXPECT_EQ(m_page->m_hrGpuSupport, 0);  // only H.264 asks
    // The fake would answer 0 for both modes, so a 1 here shows that the value did not come from a
    // query.
    EXPECT_EQ(m_page->m_hrCpuSupport, 1);
    m_frame->Close();

    // MJPEG is not among the fake's supported types, so the page has no entry to match and falls
    // back to the first one. It is set after Close because fetching the record in the first
    // showing also wrote the fake's current type.
    m_filter.currentType = ENCODE_MJPEG;
    ASSERT_EQ(Open(), S_OK);
    EXPECT_EQ(Text(pg::kFormatList), L"H264");
}

TEST_F(EncodeProperty, NoSupportedTypeShowsNothingAndSendsNothing) {
    m_filter.supported.clear();
    ASSERT_EQ(Open(), S_OK);  // the frame shows the page whatever its activation said
    // The activation is called directly to see its result, which the frame's Open does not pass
    // on.
    EXPECT_EQ(m_page->OnActivate(), E_FAIL);
    EXPECT_TRUE(uitest::Inspect(m_dialog, pg::kFormatList).items.empty());
    EXPECT_EQ(m_page->ShowCodecDialog(), E_FAIL);
    EXPECT_TRUE(uitest::Click(m_dialog, pg::kSettings));
    EXPECT_EQ(m_frame->Ok(), S_OK);
    // Queries are allowed in the log here; only calls that would change the filter are ruled out.
    for (const std::string& call : m_filter.Take()) EXPECT_EQ(call.find("SetParam"), std::string::npos) << call;
}

TEST_F(EncodeProperty, AFormatListWithoutASelectionChoosesNothing) {
    ASSERT_EQ(Open(), S_OK);
    // The edit makes the page dirty. Without it Apply would return S_OK with nothing to send, and
    // the missing selection would not be reached.
    ASSERT_TRUE(uitest::Type(m_dialog, pg::kTargetWidth, L"640"));
    // An index of -1 clears the selection, and CB_SETCURSEL sends no CBN_SELCHANGE, so the page
    // can notice it only by reading the list when it needs the format.
    SendDlgItemMessageW(m_dialog, pg::kFormatList, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    m_filter.Take();
    EXPECT_EQ(m_page->ShowCodecDialog(), E_FAIL);
    EXPECT_EQ(m_frame->Apply(), E_FAIL);
    EXPECT_TRUE(m_filter.Take().empty());
    EXPECT_EQ(m_page->IsPageDirty(), S_OK);
}

TEST_F(EncodeProperty, SettingsOpensTheDialogOfTheChosenFormatOnARecordOfItsSize) {
    // The entry numbers in the cases below are positions in this list, so the order here must stay
    // in step with them.
    m_filter.supported = {ENCODE_H264, ENCODE_MPEG1, ENCODE_VCD, ENCODE_MPEG2, ENCODE_DVD, ENCODE_MPEG4,
                          ENCODE_VC1,  ENCODE_MJPEG, ENCODE_H263, ENCODE_INTELH264, 0x0A};
    ASSERT_EQ(Open(), S_OK);
    EXPECT_EQ(uitest::Inspect(m_dialog, pg::kFormatList).items,
              (std::vector<std::wstring>{L"H264", L"Mpeg-1", L"Video CD", L"Mpeg-2", L"DVD", L"MPEG4", L"VC1", L"MJPEG",
                                         L"H263", L"Intel H264", L"NULL"}));
    m_filter.Take();
    struct Case {
        int entry;
        int dialog;  // 0: none opens
        // The first call expected after Settings. Neighbouring cases differ in type, so each one
        // must fetch: entries 1 and 2 share the size 1384, yet type 0x1 is still asked for after
        // type 0x0.
        const char* fetched;
        UINT size;
    } const cases[] = {
        {3, IDD_MPEG2_SETTINGS, "GetParam 0x100 type 0x2 size 1432", 1432},  // H.264's 1504 goes, MPEG-2's comes
        {1, IDD_MPEG1_SETTINGS, "GetParam 0x100 type 0x0 size 1384", 1384},
        {2, IDD_MPEG1_SETTINGS, "GetParam 0x100 type 0x1 size 1384", 1384},
        {4, IDD_MPEG2_SETTINGS, "GetParam 0x100 type 0x4 size 1432", 1432},
        {5, IDD_MPEG4_SETTINGS, "GetParam 0x100 type 0x6 size 1432", 1432},
        {6, IDD_WMV_SETTINGS, "GetParam 0x100 type 0x7 size 1440", 1440},
        {7, IDD_MJPEG_SETTINGS, "GetParam 0x100 type 0x8 size 312", 312},
        {8, IDD_H263_SETTINGS, "GetParam 0x100 type 0x9 size 320", 320},
        {9, IDD_H264_SETTINGS, "GetParam 0x100 type 0x25 size 1504", 1504},
        {10, 0, "GetParam 0x100 type 0xa size 1384", 1384},  // its table place is MPEG-1's of the next group
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(uitest::Select(m_dialog, pg::kFormatList, c.entry));
        if (c.dialog) {
            SettingsCancelled(c.dialog);
        } else {
            EXPECT_TRUE(uitest::Click(m_dialog, pg::kSettings));
        }
        const Calls calls = m_filter.Take();
        // This stops the test before front() is used on an empty vector.
        ASSERT_FALSE(calls.empty()) << c.entry;
        // Only the first call is compared, because H.264 follows its fetch with support queries.
        EXPECT_EQ(calls.front(), c.fetched);
        EXPECT_EQ(m_page->m_pParam->size, c.size);
    }
    EXPECT_EQ(m_page->ShowCodecDialog(), E_FAIL);  // format 10 has no dialog
    // The same type again: the record is kept and not fetched again.
    ASSERT_TRUE(uitest::Select(m_dialog, pg::kFormatList, 8));
    SettingsCancelled(IDD_H263_SETTINGS);
    SettingsCancelled(IDD_H263_SETTINGS);
    const Calls again = m_filter.Take();
    // The move from type 0xa to 0x9 costs one fetch, and the second Settings press adds none.
    EXPECT_EQ(std::count(again.begin(), again.end(), "GetParam 0x100 type 0x9 size 320"), 1);
}

TEST_F(EncodeProperty, ARefusedRecordIsReportedAndKeepsThePageDirty) {
    ASSERT_EQ(Open(), S_OK);
    // This result answers only the record under 0x100; the mode call before it still succeeds.
    m_filter.setRecordResult = E_INVALIDARG;
    ASSERT_TRUE(uitest::Type(m_dialog, pg::kTargetWidth, L"1920"));
    m_filter.Take();
    EXPECT_EQ(m_frame->Ok(), E_INVALIDARG);
    EXPECT_TRUE(m_frame->IsOpen());
    // The sequence ends at the refused record, so 0x600 is not sent.
    EXPECT_EQ(m_filter.Take(), (Calls{"SetParam 0x410 mode 3 type 0x5", "SetParam 0x100 type 0x5 size 1504"}));
    const std::vector<uitest::MessageBoxRecord> boxes = uitest::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].text, L"invalid parameter setting");
    EXPECT_EQ(boxes[0].caption, L"waring");
    EXPECT_EQ(boxes[0].type, MB_OK);
    EXPECT_EQ(m_page->IsPageDirty(), S_OK);

    m_filter.setRecordResult = S_OK;
    // No new edit is needed for the retry, since the refusal left the page dirty.
    EXPECT_EQ(m_frame->Ok(), S_OK);
    EXPECT_FALSE(m_frame->IsOpen());
}

TEST_F(EncodeProperty, EveryApplySendsEveryEditAndTypedNumbersStayInRange) {
    ASSERT_EQ(Open(), S_OK);
    ASSERT_TRUE(uitest::Type(m_dialog, pg::kTargetWidth, L"720"));
    ASSERT_TRUE(uitest::Type(m_dialog, pg::kTargetAspectX, L"4"));
    ASSERT_EQ(m_frame->Apply(), S_OK);
    m_filter.Take();

    // A second Apply, with no Settings and no new showing in between: the whole record again.
    ASSERT_TRUE(uitest::Type(m_dialog, pg::kTargetHeight, L"3000000000"));
    ASSERT_TRUE(uitest::Type(m_dialog, pg::kTargetAspectY, L"x3"));
    ASSERT_EQ(m_frame->Apply(), S_OK);
    EXPECT_EQ(m_filter.Take(), (Calls{"SetParam 0x410 mode 3 type 0x5", "SetParam 0x100 type 0x5 size 1504",
                                      "SetParam 0x600 type 0x5 size 1504"}));
    // The records sent are kept apart from the call log, so this still works after Take has
    // emptied it.
    const ENCODER_PARAM& sent = m_filter.LastRecordSent();
    EXPECT_EQ(sent.id, PARAM_ID_ENCODER);
    // Typed before the first Apply and not touched since, so the second record must still carry
    // it.
    EXPECT_EQ(sent.target_width, 720);
    EXPECT_EQ(sent.target_aspect_x, 4);
    // 3000000000 is above INT_MAX, 2147483647. Wrapped into 32 signed bits it would become
    // -1294967296; the expected result is the upper limit instead.
    EXPECT_EQ(sent.target_height, INT_MAX);  // never negative
    EXPECT_EQ(sent.target_aspect_y, 0);      // no number
    EXPECT_EQ(sent.aspect_ratio_x, 16);
    // The comparison is exact on purpose: 30000/1001 is about 29.97003, so a rate read back from
    // the displayed text would fail it.
    EXPECT_EQ(sent.target_frame_rate, 30000.0 / 1001.0);  // shown as 29.97, never rounded to it
}

TEST_F(EncodeProperty, OnlyCommandsAfterTheShowingMarkThePageDirty) {
    ASSERT_EQ(Open(), S_OK);
    EXPECT_EQ(m_frame->StatusChanges().size(), 1u);  // the fields it filled notified nothing
    // The showing reports a dirty status to the frame, yet the page does not count itself dirty.
    // The two are separate, which is why the Apply below succeeds without sending.
    EXPECT_EQ(m_page->IsPageDirty(), S_FALSE);
    m_filter.Take();
    EXPECT_EQ(m_frame->Apply(), S_OK);
    EXPECT_TRUE(m_filter.Take().empty());  // not dirty: nothing to send

    ASSERT_TRUE(uitest::Select(m_dialog, pg::kFormatList, 1));
    EXPECT_EQ(m_page->IsPageDirty(), S_OK);
    EXPECT_GT(m_frame->StatusChanges().size(), 1u);
    for (DWORD flags : m_frame->StatusChanges()) EXPECT_EQ(flags, PROPPAGESTATUS_DIRTY);
    // Choosing another format changes nothing until Apply: then MPEG-2's own record goes.
    EXPECT_TRUE(m_filter.Take().empty());
    EXPECT_EQ(m_frame->Apply(), S_OK);
    // The record held is still H.264's, so Apply fetches one of 1432 bytes for type 0x2 before it
    // sends. The mode call already names the new type.
    EXPECT_EQ(m_filter.Take(), (Calls{"SetParam 0x410 mode 3 type 0x2", "GetParam 0x100 type 0x2 size 1432",
                                      "SetParam 0x100 type 0x2 size 1432", "SetParam 0x600 type 0x2 size 1432"}));
}

TEST_F(EncodeProperty, TheVersionIsDrawnYellowOnBlack) {
    ASSERT_EQ(Open(), S_OK);
    const KvStaticLook version = KvStaticColours(GetDlgItem(m_dialog, pg::kVersion));
    EXPECT_TRUE(version.brushGiven);
    EXPECT_EQ(version.text, RGB(255, 255, 0));
    EXPECT_EQ(version.background, RGB(0, 0, 0));
    EXPECT_TRUE(version.transparent);
    // An ordinary label must get no brush, which shows that the colouring is limited to the
    // version text.
    EXPECT_FALSE(KvStaticColours(GetDlgItem(m_dialog, pg::kWidthLabel)).brushGiven);
}

TEST_F(EncodeProperty, ThePageTellsItsTitleAndSize) {
    PROPPAGEINFO info{};
    ASSERT_EQ(m_page->GetPageInfo(&info), S_OK);
    EXPECT_STREQ(info.pszTitle, L"Korvane Encoder Settings");
    EXPECT_EQ(info.size.cx, 230);
    EXPECT_EQ(info.size.cy, 214);
    // The title comes from the COM task allocator and belongs to the caller, who has to free it.
    CoTaskMemFree(info.pszTitle);
}

}  // namespace
