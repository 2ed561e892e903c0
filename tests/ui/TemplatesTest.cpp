// The module's dialog resources as a host sees them: every template's title and size, and each
// control's id, kind, text and the styles the dialog code relies on.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <ui/resources.h>
#include <ui/uitest.h>

#include "ui/Resources.h"

namespace {

using Kind = KvControlKind;

// One expected control. The id is what GetDlgItem finds it by, so it has to be unique within its
// dialog. The kind is compared for each entry, the text just where one is given.
struct Control {
    int id;
    Kind kind;
    const wchar_t* text;  // null: not checked (lists, edits)
};

struct Dialog {
    int id;
    const wchar_t* title;
    // Compared with right - left and bottom - top of the rectangle KvViewWindow reports, so where
    // the dialog sits plays no part.
    short cx, cy;
    std::vector<Control> controls;
    // Checked for presence: a label listed here must turn up among the children with id
    // IDC_STATIC, while further labels in the dialog pass unnoticed. Trailing blanks count, as in
    // L"B Frames ".
    std::vector<std::wstring> labels;  // texts of the statics and group boxes without ids
};

// Short names for the table below. B covers push buttons such as OK and radio buttons such as 1250
// alike, so the table cannot tell those apart; the second test looks at styles and behaviour.
constexpr Kind E = Kind::Edit, L = Kind::ComboBox, B = Kind::Button, S = Kind::Static, U = Kind::UpDown;

// An id has meaning only together with its dialog: 1136 is an edit on the property page and a
// combo box in the H.264 settings. Texts are compared to the letter, so a change of wording or
// spacing in a template needs the same change here.
const Dialog kDialogs[] = {
    {IDD_ENCODE_PROPERTY, L"", 230, 214,
     {{1165, S, L""}, {1131, S, L"Width"}, {1132, S, L"Height"}, {1133, S, L"FrameRate"}, {1127, E, nullptr},
      {1128, E, nullptr}, {1129, E, nullptr}, {1206, E, nullptr}, {1237, E, nullptr}, {1134, S, L"Width"},
      {1135, S, L"Height"}, {1130, E, nullptr}, {1136, E, nullptr}, {1203, E, nullptr}, {1238, E, nullptr},
      {1239, E, nullptr}, {1119, L, nullptr}, {1126, B, L"Settings"}},
     {L"Input Video", L"Aspect_x", L"Aspect_y", L"Output Video", L"Frame Rate", L"Out Format"}},
    {IDD_H264_SETTINGS, L"Advance H264 Encoder Settings", 353, 268,
     {{1136, L, nullptr}, {1137, S, L"Profile"}, {1138, L, nullptr}, {1050, E, nullptr}, {1051, U, nullptr},
      {1052, E, nullptr}, {1053, U, nullptr}, {1140, E, nullptr}, {1200, L, nullptr}, {1201, L, nullptr},
      {1202, L, nullptr}, {1124, E, nullptr}, {1117, U, nullptr}, {1016, B, L"Deblock"}, {1107, L, nullptr},
      {1109, E, nullptr}, {1113, S, L"Average(kbps)"}, {1203, E, nullptr}, {1112, E, nullptr}, {1142, E, nullptr},
      {1104, U, nullptr}, {1103, E, nullptr}, {1102, U, nullptr}, {1118, L, nullptr}, {1211, B, L"Enable GPU"},
      {1212, L, nullptr}, {1231, B, L"PreProcessing"}, {1232, B, L"PSNR Info"}, {1, B, L"OK"}, {2, B, L"Cancel"}},
     {L"Format Settings", L"Level", L"IDR Frame Interval", L"B Frames ", L"Slices", L"Coding Settings",
      L"Frame/Field ", L"Field Order", L"Entropy Type", L"Thread Num", L"Rate Control", L"Bitrate Mode",
      L"Max(kbps)", L"Delay(second)", L"Fix Quant", L"Motion Prediction", L"Forward Reference", L"Quality Level",
      L"Encoding", L"Info"}},
    {IDD_MPEG1_SETTINGS, L"Advance Mpeg1 Encode Settings", 298, 140,
     {{1186, L, nullptr}, {1196, E, nullptr}, {1187, E, nullptr}, {1190, E, nullptr}, {1191, E, nullptr},
      {1192, B, L"Open GOP"}, {1193, B, L"Close GOP"}, {1, B, L"OK"}, {2, B, L"Cancel"}},
     {L"Rate Control", L"Bitrate Mode", L"Bitrate(kbps)", L"Max Bitrate (kbps)", L"Structure", L"N:", L"M:",
      L"Picture Numbers in GOP", L"Picture Numbers in SubGOP"}},
    {IDD_MPEG2_SETTINGS, L"Advance Mpeg2 Encoder Settings", 337, 190,
     {{1136, L, nullptr}, {1167, L, nullptr}, {1174, E, nullptr}, {1175, E, nullptr}, {1176, B, L"Open GOP"},
      {1177, B, L"Close GOP"}, {1168, L, nullptr}, {1169, E, nullptr}, {1170, E, nullptr}, {1, B, L"OK"},
      {2, B, L"Cancel"}},
     {L"Format Settings", L"Profile", L"Level", L"N:", L"M:", L"Picture Numbers in GOP",
      L"Picture Numbers in SubGOP", L"Rate Control", L"Bitrate Mode", L"Bitrate(kbps)", L"Max Bitrate (kbps)"}},
    {IDD_MPEG4_SETTINGS, L"Advance Mpeg4 Encoder Settings", 292, 193,
     {{1136, L, nullptr}, {1146, L, nullptr}, {1152, E, nullptr}, {1147, B, L"B VOP"}, {1148, E, nullptr},
      {1117, U, nullptr}, {1151, B, L"Close GOP"}, {1199, L, nullptr}, {1212, L, nullptr}, {1158, E, nullptr},
      {1156, B, L"4MV"}, {1157, B, L"Half Pixel"}, {1159, L, nullptr}, {1160, E, nullptr}, {1161, L, nullptr},
      {1093, B, L"XVID"}, {1092, B, L"Mp4v"}, {1164, B, L"Divx"}, {1, B, L"OK"}, {2, B, L"Cancel"}},
     {L"Format Settings", L"Profile", L"Level", L"Key Frame", L"ThreadNum", L"Motion Search ", L"Complexity",
      L"MV Range", L"Rate Control", L"Bitrate Mode", L"BitRate(kbps)", L"Qantization", L"Fourcc"}},
    {IDD_WMV_SETTINGS, L"WMV Property", 347, 259,
     {{1136, L, nullptr}, {1138, L, nullptr}, {1216, E, nullptr}, {1217, E, nullptr}, {1220, B, L"Loop Filter"},
      {1219, B, L"Denoise"}, {1223, B, L"Median Filter"}, {1229, B, L"Field Mode"}, {1206, E, nullptr},
      {1117, U, nullptr}, {1224, L, nullptr}, {1225, L, nullptr}, {1230, S, L"Search Level"}, {1226, L, nullptr},
      {1227, L, nullptr}, {1228, L, nullptr}, {1215, L, nullptr}, {1214, Kind::Trackbar, nullptr}, {1, B, L"OK"},
      {2, B, L"Cancel"}},
     {L"Format Setting", L"Settings", L"Motion", L"Rate Control ", L"Profile", L"Level", L"B Frame", L"Key Frame",
      L"ThreadNum", L"ME Method", L"Search Range ", L"Perceptual Level ", L"BitRate Mode", L"Quality"}},
    {IDD_MJPEG_SETTINGS, L"MJEPG Settings", 238, 154,
     {{1240, L, nullptr}, {1241, L, nullptr}, {1248, E, nullptr}, {1242, L, nullptr}, {1, B, L"OK"},
      {2, B, L"Cancal"}},
     {L"Bitrate/Quality Control", L"Rate Control", L"Bitrate:(kbps)", L"Quality Rank"}},
    {IDD_H263_SETTINGS, L"H263 Settings", 300, 160,
     {{1249, L, nullptr}, {1250, B, L"VBR"}, {1251, B, L"VBR_Q"}, {1252, B, L"CBR"}, {1253, E, nullptr},
      {1254, B, L"L"}, {1255, B, L"M"}, {1256, B, L"H"}, {1257, E, nullptr}, {1258, U, nullptr}, {1259, B, L"L"},
      {1260, B, L"M"}, {1261, B, L"H"}, {1, B, L"OK"}, {2, B, L"Cancel"}},
     {L"Bitrate Mode", L"Bitrate", L"BitRate(kbps):", L"Quality Rank:", L"KeyFrameInterval", L"GOP Length",
      L"Motion Complexity"}},
};

// Gives each test a host window to parent its dialogs. Host and dialogs are created with a null
// dialog procedure, so the tests see what the templates and the default handling produce, before
// any dialog code has filled or changed a control.
class DialogTemplates : public testing::Test {
protected:
    void SetUp() override {
        // Comes before the first Make or LoadStringW, which look resources up by number in the
        // module.
        RegisterEncoderResources();
        static const KvDialogTemplate host{0, WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, L"host", L"", 8, {}};
        m_host = CreateDialogIndirectParamW(nullptr, &host, nullptr, nullptr, 0);
    }
    // A dialog that cannot be created is recorded as a non-fatal failure with its id, and the null
    // handle still goes back to the caller. The table test then moves on to its next dialog.
    HWND Make(int id) {
        HWND d = CreateDialogParamW(GetCurrentModule(), id, m_host, nullptr, 0);
        EXPECT_NE(d, nullptr) << id;
        return d;
    }
    // Returns a snapshot by value, so a control has to be viewed again after a change. The check
    // is an EXPECT because a fatal assertion cannot stand in a function that returns a value.
    KvWindowView View(HWND d, int id) {
        KvWindowView v;
        EXPECT_TRUE(KvViewWindow(GetDlgItem(d, id), &v)) << id;
        return v;
    }
    // gtest builds a new fixture for each test, so the session exists before SetUp creates the
    // first window and lasts until the test body is done.
    uitest::Session m_session;
    HWND m_host = nullptr;
};

TEST_F(DialogTemplates, EveryDialogHasItsControlsTextsAndSize) {
    for (const Dialog& dialog : kDialogs) {
        HWND d = Make(dialog.id);
        if (!d) continue;
        KvWindowView view;
        KvViewWindow(d, &view);
        EXPECT_EQ(view.text, dialog.title);
        EXPECT_EQ(view.rect.right - view.rect.left, dialog.cx) << dialog.id;
        EXPECT_EQ(view.rect.bottom - view.rect.top, dialog.cy) << dialog.id;
        std::set<int> ids;
        for (const Control& c : dialog.controls) {
            const KvWindowView v = View(d, c.id);
            EXPECT_EQ(v.kind, c.kind) << dialog.id << ":" << c.id;
            if (c.text) {
                EXPECT_EQ(v.text, c.text) << dialog.id << ":" << c.id;
            }
            // Guards the table itself: GetDlgItem finds the same window for a repeated id, so two
            // rows with one number would check one control twice.
            EXPECT_TRUE(ids.insert(c.id).second) << "duplicate id " << c.id;
        }
        std::multiset<std::wstring> labels;
        // This walk starts from the windows and not from the table. It reaches the statics that
        // share IDC_STATIC, which GetDlgItem cannot tell apart, and it holds lists and up-downs to
        // their styles even if no row names them.
        for (HWND child : KvChildWindows(d)) {
            KvWindowView v;
            KvViewWindow(child, &v);
            if (v.id == IDC_STATIC) labels.insert(v.text);
            if (v.kind == Kind::ComboBox) {
                EXPECT_FALSE(v.style & CBS_SORT) << dialog.id << ":" << v.id;  // lists keep the order code gives
                // The combo type is a value in the low two bits: CBS_DROPDOWN is 2 and
                // CBS_DROPDOWNLIST is 3. Testing for the CBS_DROPDOWN bit would accept both, since
                // 3 & 2 is 2.
                const DWORD kind = v.style & 3;
                EXPECT_EQ(kind, v.id == wmv_ids::kBitrateMode ? CBS_DROPDOWN : CBS_DROPDOWNLIST) << v.id;
            }
            if (v.kind == Kind::UpDown) {
                // With this style the up-down writes its position into the buddy's text; without
                // it the arrows would move and the number shown would stay.
                EXPECT_TRUE(v.style & UDS_SETBUDDYINT) << v.id;
            }
        }
        for (const std::wstring& label : dialog.labels)
            EXPECT_TRUE(labels.count(label)) << dialog.id << ": no \"" << std::string(label.begin(), label.end()) << "\"";
        EXPECT_EQ(GetDlgItem(d, page_ids::kTabControl), nullptr);
        DestroyWindow(d);
    }
}

// The four dialogs stay alive side by side here, and their numbers overlap: 1136 is in the first
// three. Each lookup therefore has to go through the right dialog's handle.
TEST_F(DialogTemplates, TheStylesTheDialogCodeReliesOn) {
    HWND page = Make(IDD_ENCODE_PROPERTY);
    EXPECT_TRUE(View(page, 1165).exStyle & WS_EX_TRANSPARENT);
    // ES_READONLY stops typing but not SetWindowText, so code can still show values in these
    // edits.
    for (int id : {1127, 1128, 1129, 1206, 1237}) EXPECT_TRUE(View(page, id).style & ES_READONLY) << id;
    // ES_NUMBER lets the keyboard enter digits alone, so neither a minus sign nor a decimal point
    // can be typed.
    for (int id : {1130, 1136}) EXPECT_TRUE(View(page, id).style & ES_NUMBER) << id;

    HWND h264 = Make(IDD_H264_SETTINGS);
    for (int id : {1050, 1052, 1124, 1142}) EXPECT_TRUE(View(h264, id).style & ES_NUMBER) << id;
    EXPECT_TRUE(View(h264, 1103).style & ES_READONLY);
    // Button types are values, not flags, hence the mask: BS_DEFPUSHBUTTON is 1 and
    // BS_AUTOCHECKBOX is 3, and a plain & with 1 would accept both.
    EXPECT_EQ(View(h264, IDOK).style & BS_TYPEMASK, BS_DEFPUSHBUTTON);

    HWND mpeg4 = Make(IDD_MPEG4_SETTINGS);
    EXPECT_TRUE(View(mpeg4, 1148).style & ES_NUMBER);
    for (int id : {1093, 1092, 1164}) EXPECT_FALSE(View(mpeg4, id).visible) << id;

    // The key-frame up-down finds its buddy by itself, so it must come right after it.
    HWND h263 = Make(IDD_H263_SETTINGS);
    const KvWindowView spin = View(h263, 1258);
    // Comparing with all three flags demands each of them; a bare truth test of the masked style
    // would pass with one.
    EXPECT_EQ(spin.style & (UDS_WRAP | UDS_ARROWKEYS | UDS_AUTOBUDDY), UDS_WRAP | UDS_ARROWKEYS | UDS_AUTOBUDDY);
    EXPECT_EQ(spin.buddy, GetDlgItem(h263, 1257));
    // Three radio groups: a click changes its own group only.
    for (int id : {1250, 1254, 1259}) CheckDlgButton(h263, id, BST_CHECKED);
    ShowWindow(h263, SW_SHOW);
    // An automatic radio button clears the others of its group, and WS_GROUP marks where a group
    // begins. The click on 1255 must clear 1254; with a group mark missing, 1250 or 1259 could be
    // cleared as well.
    EXPECT_TRUE(KvUserClick(GetDlgItem(h263, 1255)));
    EXPECT_EQ(IsDlgButtonChecked(h263, 1254), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(h263, 1250), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(h263, 1259), BST_CHECKED);

    wchar_t title[64];
    // LoadStringW returns the characters copied without the terminating null: 7 + 1 + 7 + 1 + 8 =
    // 24. The buffer of 64 leaves room, so the title is not cut.
    EXPECT_EQ(LoadStringW(GetCurrentModule(), IDS_PAGE_TITLE, title, 64), 24);
    EXPECT_STREQ(title, L"Korvane Encoder Settings");
}

}  // namespace
