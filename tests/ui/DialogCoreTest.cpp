// The dialog core's rules that dialog procedures depend on: which changes notify, how controls
// answer, how modal loops end, and what a person's input can reach.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <ui/renderer.h>
#include <ui/resources.h>
#include <ui/text.h>
#include <ui/uitest.h>
#include <win32/module.h>

namespace {

// Two style sets: kTab adds the Tab stop for controls that take input, while the up-downs and the
// static text use kVisible.
constexpr DWORD kVisible = WS_VISIBLE;
constexpr DWORD kTab = WS_VISIBLE | WS_TABSTOP;

constexpr int kEdit = 10, kNumber = 11, kReadOnly = 12, kDisabled = 13, kCombo = 20, kSorted = 21;
constexpr int kCheck = 30, kRadioA = 31, kRadioB = 32, kRadioC = 33, kRadioD = 34, kBuddy = 40, kUpDown = 41;
constexpr int kAutoBuddy = 42, kWrapUpDown = 43, kHidden = 50, kColoured = 60, kChild = 500;

// The order matters. It sets the Tab order, WS_GROUP starts a new radio group that runs to the
// next WS_GROUP, and the up-down with UDS_AUTOBUDDY takes the control listed before it. kHidden is
// a Tab stop without WS_VISIBLE, so tests can check that being a stop isn't enough to be reached.
const KvDialogItem kItems[] = {
    {kEdit, WC_EDITW, kTab, 0, L"start", 0, 0, 40, 8},
    {kNumber, WC_EDITW, kTab | ES_NUMBER, 0, L"", 0, 8, 40, 8},
    {kReadOnly, WC_EDITW, kTab | ES_READONLY, 0, L"fixed", 0, 16, 40, 8},
    {kDisabled, WC_EDITW, kTab | WS_DISABLED, 0, L"", 0, 24, 40, 8},
    {kCombo, WC_COMBOBOXW, kTab | CBS_DROPDOWNLIST, 0, L"", 0, 32, 40, 8},
    {kSorted, WC_COMBOBOXW, kTab | CBS_DROPDOWNLIST | CBS_SORT, 0, L"", 0, 40, 40, 8},
    {kCheck, WC_BUTTONW, kTab | BS_AUTOCHECKBOX, 0, L"Check", 0, 48, 40, 8},
    {kRadioA, WC_BUTTONW, kTab | WS_GROUP | BS_AUTORADIOBUTTON, 0, L"A", 0, 56, 40, 8},
    {kRadioB, WC_BUTTONW, kTab | BS_AUTORADIOBUTTON, 0, L"B", 40, 56, 40, 8},
    {kRadioC, WC_BUTTONW, kTab | WS_GROUP | BS_AUTORADIOBUTTON, 0, L"C", 0, 64, 40, 8},
    {kRadioD, WC_BUTTONW, kTab | BS_AUTORADIOBUTTON, 0, L"D", 40, 64, 40, 8},
    {kBuddy, WC_EDITW, kTab | WS_GROUP | ES_NUMBER, 0, L"", 0, 72, 30, 8},
    {kUpDown, UPDOWN_CLASSW, kVisible | UDS_SETBUDDYINT | UDS_ARROWKEYS, 0, L"", 30, 72, 10, 8},
    {kAutoBuddy, WC_EDITW, kTab, 0, L"", 0, 80, 30, 8},
    {kWrapUpDown, UPDOWN_CLASSW, kVisible | UDS_SETBUDDYINT | UDS_AUTOBUDDY | UDS_WRAP, 0, L"", 30, 80, 10, 8},
    {kHidden, WC_EDITW, WS_TABSTOP, 0, L"", 0, 88, 40, 8},
    {kColoured, WC_STATICW, kVisible, 0, L"yellow", 0, 96, 40, 8},
    {IDOK, WC_BUTTONW, kTab | BS_DEFPUSHBUTTON, 0, L"OK", 0, 104, 40, 14},
    {IDCANCEL, WC_BUTTONW, kTab, 0, L"Cancel", 40, 104, 40, 14},
};
const KvDialogItem kChildItems[] = {{700, WC_EDITW, kTab, 0, L"", 0, 0, 40, 8}};

constexpr int kDialog = 900, kChildDialog = 901;
// The child template has WS_CHILD and DS_CONTROL, so its control joins the Tab order of the dialog
// around it.
const KvDialogTemplate kTemplates[] = {
    {kDialog, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 200, 130, L"Core", L"MS Shell Dlg", 8, kItems},
    {kChildDialog, WS_CHILD | WS_VISIBLE | DS_CONTROL, 0, 0, 60, 20, L"", L"MS Shell Dlg", 8, kChildItems},
};
const KvStringResource kStrings[] = {{1, L"Title string"}};

// Finds the module that holds this code from the address of one of its own functions: the
// allocation base of a loaded module is its handle.
HMODULE ThisModule() {
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(reinterpret_cast<const void*>(&ThisModule), &info, sizeof info);
    return static_cast<HMODULE>(info.AllocationBase);
}

struct Command {
    int id;
    WORD code;
};

// Records every WM_COMMAND; OK and Cancel end the dialog with their ids.
std::vector<Command> g_commands;
// Off by default, so that a test can compare a static before and after the dialog answers with
// colours.
bool g_colourStatics = false;
INT_PTR RecordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        // The low word is the control's id and the high word its notification code. Modal dialogs
        // run with this procedure record into the same list as m_dialog.
        g_commands.push_back(Command{LOWORD(wParam), HIWORD(wParam)});
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam));
    }
    if (message == WM_CTLCOLORSTATIC && g_colourStatics && GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == kColoured) {
        SetTextColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 0));
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        // The brush is the answer to the colour message. For the other cases FALSE asks for the
        // default handling, even when a command has been recorded.
        return reinterpret_cast<INT_PTR>(GetStockObject(BLACK_BRUSH));
    }
    return FALSE;
}

// Gives each test a fresh modeless dialog, shown and ready for input, inside a uitest session that
// lasts as long as the test object.
class DialogCore : public testing::Test {
protected:
    void SetUp() override {
        // Registration comes first, because creating the dialog looks its template up by module.
        // The globals outlive a test, so they are reset before the dialog exists and can send
        // anything.
        KvRegisterResources(ThisModule(), KvResourceTable{kTemplates, kStrings, {}});
        g_commands.clear();
        g_colourStatics = false;
        m_dialog = CreateDialogParamW(ThisModule(), kDialog, nullptr, RecordingProc, 0);
        ASSERT_NE(m_dialog, nullptr);
        ShowWindow(m_dialog, SW_SHOW);
    }
    void TearDown() override { KvUnregisterResources(ThisModule()); }
    // Keeps the order of arrival, so tests can compare whole sequences of codes and not just their
    // presence.
    std::vector<WORD> CodesFrom(int id) {
        std::vector<WORD> codes;
        for (const Command& c : g_commands)
            if (c.id == id) codes.push_back(c.code);
        return codes;
    }
    HWND Item(int id) { return GetDlgItem(m_dialog, id); }

    uitest::Session m_session;
    HWND m_dialog = nullptr;
};

TEST_F(DialogCore, EditsNotifyEveryTextChangeAndTypingFollowsTheirStyles) {
    SetDlgItemTextW(m_dialog, kEdit, L"by code");
    // Setting text by code notifies too, once. The exact comparison also shows that creating the
    // dialog sent nothing from this edit.
    EXPECT_EQ(CodesFrom(kEdit), std::vector<WORD>{EN_CHANGE});

    g_commands.clear();
    EXPECT_TRUE(uitest::Type(m_dialog, kEdit, L"typed"));
    EXPECT_EQ(uitest::Inspect(m_dialog, kEdit).text, L"typed");
    // Typing takes the focus first, replaces the old text and reports a single change for the
    // whole word.
    EXPECT_EQ(CodesFrom(kEdit), (std::vector<WORD>{EN_SETFOCUS, EN_CHANGE}));

    // ES_NUMBER drops the letter and the minus sign and keeps the digits.
    EXPECT_TRUE(uitest::Type(m_dialog, kNumber, L"1a2-3"));
    EXPECT_EQ(uitest::Inspect(m_dialog, kNumber).text, L"123");
    // The list was not cleared since the last check, so the focus moving to kNumber shows up as
    // one more code from kEdit.
    EXPECT_EQ(CodesFrom(kEdit), (std::vector<WORD>{EN_SETFOCUS, EN_CHANGE, EN_KILLFOCUS}));

    // Read-only, disabled and hidden edits each refuse typing, and the refusal leaves text and
    // notifications untouched.
    EXPECT_FALSE(uitest::Type(m_dialog, kReadOnly, L"x"));
    EXPECT_FALSE(uitest::Type(m_dialog, kDisabled, L"x"));
    EXPECT_FALSE(uitest::Type(m_dialog, kHidden, L"x"));
    EXPECT_EQ(uitest::Inspect(m_dialog, kReadOnly).text, L"fixed");
    EXPECT_TRUE(CodesFrom(kDisabled).empty());
}

TEST_F(DialogCore, ComboBoxesChangeSilentlyByCodeAndNotifyAPersonsChoice) {
    for (const wchar_t* item : {L"b", L"C", L"a"}) {
        SendDlgItemMessageW(m_dialog, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        SendDlgItemMessageW(m_dialog, kSorted, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
    EXPECT_EQ(uitest::Inspect(m_dialog, kCombo).items, (std::vector<std::wstring>{L"b", L"C", L"a"}));
    // Sorting ignores case: by character code, "C" would come before "a".
    EXPECT_EQ(uitest::Inspect(m_dialog, kSorted).items, (std::vector<std::wstring>{L"a", L"b", L"C"}));

    EXPECT_EQ(SendDlgItemMessageW(m_dialog, kCombo, CB_SETCURSEL, 2, 0), 2);
    EXPECT_EQ(uitest::Inspect(m_dialog, kCombo).text, L"a");
    // Three items end at index 2. Asking for 3 fails and also clears the selection, as the next
    // line checks.
    EXPECT_EQ(SendDlgItemMessageW(m_dialog, kCombo, CB_SETCURSEL, 3, 0), CB_ERR);
    EXPECT_EQ(SendDlgItemMessageW(m_dialog, kCombo, CB_GETCURSEL, 0, 0), CB_ERR);
    // Adding items and both selection calls sent no notification; a program that reacts to choices
    // must do so itself after changing one by code.
    EXPECT_TRUE(CodesFrom(kCombo).empty());

    // The same change made as a person's choice does notify, after the focus arrives.
    EXPECT_TRUE(uitest::Select(m_dialog, kCombo, 1));
    EXPECT_EQ(SendDlgItemMessageW(m_dialog, kCombo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(CodesFrom(kCombo), (std::vector<WORD>{CBN_SETFOCUS, CBN_SELCHANGE}));
    EXPECT_FALSE(uitest::Select(m_dialog, kCombo, 3));
}

TEST_F(DialogCore, ButtonsChangeThemselvesOnlyWhenClicked) {
    // CheckDlgButton changes just the button it names, so A and B can both be checked here
    // although they share a group.
    CheckDlgButton(m_dialog, kRadioA, BST_CHECKED);
    CheckDlgButton(m_dialog, kRadioB, BST_CHECKED);  // code never unchecks the others
    CheckDlgButton(m_dialog, kRadioC, BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(m_dialog, kRadioA), BST_CHECKED);
    EXPECT_TRUE(g_commands.empty());

    // A click does enforce the group: A is cleared, while C stays because its own WS_GROUP begins
    // another one.
    EXPECT_TRUE(uitest::Click(m_dialog, kRadioB));
    EXPECT_EQ(IsDlgButtonChecked(m_dialog, kRadioA), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(m_dialog, kRadioB), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(m_dialog, kRadioC), BST_CHECKED);  // another group
    EXPECT_EQ(CodesFrom(kRadioB), std::vector<WORD>{BN_CLICKED});

    // An automatic check box flips on each click, with no help from the dialog procedure.
    EXPECT_TRUE(uitest::Click(m_dialog, kCheck));
    EXPECT_EQ(IsDlgButtonChecked(m_dialog, kCheck), BST_CHECKED);
    EXPECT_TRUE(uitest::Click(m_dialog, kCheck));
    EXPECT_EQ(IsDlgButtonChecked(m_dialog, kCheck), BST_UNCHECKED);
}

TEST_F(DialogCore, UpDownsWriteTheirBuddyAndReadItBackWithinTheirRange) {
    SendDlgItemMessageW(m_dialog, kUpDown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(Item(kBuddy)), 0);
    // The low word is the upper limit and the high word the lower one, so the range is 1..10.
    SendDlgItemMessageW(m_dialog, kUpDown, UDM_SETRANGE, 0, MAKELONG(10, 1));
    // 70000 & 0xFFFF is 4464, still above 10, so the position ends at the limit.
    SendDlgItemMessageW(m_dialog, kUpDown, UDM_SETPOS, 0, MAKELONG(70000 & 0xFFFF, 0));  // clamped: 10
    EXPECT_EQ(uitest::Inspect(m_dialog, kBuddy).text, L"10");
    EXPECT_EQ(CodesFrom(kBuddy), std::vector<WORD>{EN_CHANGE});

    struct Case {
        const wchar_t* typed;
        int pos;
        // The position comes back in the low word and an error flag in the high word. 7 reads
        // cleanly; 50 and 0 are pulled to 10 and 1 with the flag set, and the empty text sets it
        // as well.
        bool error;
    } const cases[] = {{L"7", 7, false}, {L"50", 10, true}, {L"0", 1, true}, {L"", 1, true}};
    for (const Case& c : cases) {
        // Only the edit changes here, so the right answer shows that UDM_GETPOS reads the buddy's
        // text rather than a stored position.
        SetDlgItemTextW(m_dialog, kBuddy, c.typed);
        const LRESULT answer = SendDlgItemMessageW(m_dialog, kUpDown, UDM_GETPOS, 0, 0);
        EXPECT_EQ(static_cast<SHORT>(LOWORD(answer)), c.pos) << c.typed;
        EXPECT_EQ(HIWORD(answer) != 0, c.error) << c.typed;
    }

    SetDlgItemTextW(m_dialog, kBuddy, L"9");
    // Three steps up from 9 would reach 12.
    EXPECT_TRUE(uitest::Spin(m_dialog, kUpDown, 3));  // stops at the top: no wrap
    EXPECT_EQ(uitest::Inspect(m_dialog, kBuddy).text, L"10");

    // UDS_AUTOBUDDY takes the control before it; UDS_WRAP goes round.
    EXPECT_EQ(uitest::Inspect(m_dialog, kWrapUpDown).buddy, Item(kAutoBuddy));
    // The range is 0..5, and one step up from 5 lands on 0.
    SendDlgItemMessageW(m_dialog, kWrapUpDown, UDM_SETRANGE, 0, MAKELONG(5, 0));
    SendDlgItemMessageW(m_dialog, kWrapUpDown, UDM_SETPOS, 0, 5);
    EXPECT_TRUE(uitest::Spin(m_dialog, kWrapUpDown, 1));
    EXPECT_EQ(uitest::Inspect(m_dialog, kAutoBuddy).text, L"0");
}

// Blanks around the number are accepted, other trailing text is not. The limits depend on the sign
// mode: 4294967295 fits unsigned but 4294967296 doesn't, and 2147483648 is one too many when
// signed. "-5" reads only as signed.
TEST_F(DialogCore, GetDlgItemIntReadsOnlyWholeDecimalsThatFit) {
    struct Case {
        const wchar_t* text;
        BOOL isSigned;
        BOOL ok;
        UINT value;
    } const cases[] = {
        {L" 42 ", FALSE, TRUE, 42},          {L"4x", FALSE, FALSE, 0},        {L"", FALSE, FALSE, 0},
        {L"4294967295", FALSE, TRUE, UINT32_MAX}, {L"4294967296", FALSE, FALSE, 0}, {L"-5", FALSE, FALSE, 0},
        {L"-5", TRUE, TRUE, static_cast<UINT>(-5)}, {L"2147483648", TRUE, FALSE, 0}, {L"29.97", FALSE, FALSE, 0},
    };
    for (const Case& c : cases) {
        SetDlgItemTextW(m_dialog, kEdit, c.text);
        // Starts as neither TRUE nor FALSE, so the test notices if the call leaves it unwritten.
        // The flag is needed because a failed read returns 0, which is also a valid number.
        BOOL ok = -1;
        EXPECT_EQ(GetDlgItemInt(m_dialog, kEdit, &ok, c.isSigned), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
}

TEST_F(DialogCore, TabVisitsTheControlsThatTakeInputAndEntersChildDialogs) {
    // Created after the controls of m_dialog, so its edit is expected last in the Tab order.
    HWND child = CreateDialogParamW(ThisModule(), kChildDialog, m_dialog, nullptr, 0);
    ASSERT_NE(child, nullptr);
    // Disabling the combo box takes it out of the stops. The edit disabled by its template, the
    // hidden edit, the up-downs and the static are absent from the expected list too.
    EnableWindow(Item(kCombo), FALSE);
    const std::vector<HWND> stops = KvTabStops(m_dialog);
    const std::vector<HWND> expected = {Item(kEdit),    Item(kNumber), Item(kReadOnly), Item(kSorted),
                                        Item(kCheck),   Item(kRadioA), Item(kRadioB),   Item(kRadioC),
                                        Item(kRadioD),  Item(kBuddy),  Item(kAutoBuddy), Item(IDOK),
                                        Item(IDCANCEL), GetDlgItem(child, 700)};
    EXPECT_EQ(stops, expected);

    // From Cancel, Tab enters the child dialog, then wraps to the first edit; going backwards from
    // there returns to the child.
    SetFocus(Item(IDCANCEL));
    EXPECT_TRUE(KvUserTab(m_dialog, false));
    EXPECT_EQ(GetFocus(), GetDlgItem(child, 700));
    EXPECT_TRUE(KvUserTab(m_dialog, false));
    EXPECT_EQ(GetFocus(), Item(kEdit));
    // Arriving by Tab marks the text for replacement, so the next typing overwrites it.
    EXPECT_TRUE(uitest::Inspect(m_dialog, kEdit).replaceOnType);
    EXPECT_TRUE(KvUserTab(m_dialog, true));
    EXPECT_EQ(GetFocus(), GetDlgItem(child, 700));
}

TEST_F(DialogCore, ModalLoopsEndWithTheirResultAndDisableTheOwnerMeanwhile) {
    // A scripted dialog, owned by a control of m_dialog: the owner's top-level window is disabled.
    bool ownerEnabledInside = true;
    // The script must be set up before DialogBoxParamW, which doesn't return until the dialog
    // ends.
    uitest::ExpectModal(kDialog, [&](HWND d) {
        ownerEnabledInside = IsWindowEnabled(m_dialog);
        // Posted rather than sent, so the command is handled by the modal loop after this script
        // has returned.
        PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    // The owner passed is a control, yet it is m_dialog that gets disabled and then enabled again.
    EXPECT_EQ(DialogBoxParamW(ThisModule(), kDialog, Item(kEdit), RecordingProc, 0), IDCANCEL);
    EXPECT_FALSE(ownerEnabledInside);
    EXPECT_TRUE(IsWindowEnabled(m_dialog));

    // Enter presses the default button, OK, and Escape answers as Cancel; RecordingProc ends the
    // dialog with that id.
    uitest::ExpectModal(kDialog, [](HWND d) { KvUserEnter(d); });
    EXPECT_EQ(DialogBoxParamW(ThisModule(), kDialog, nullptr, RecordingProc, 0), IDOK);
    uitest::ExpectModal(kDialog, [](HWND d) { KvUserEscape(d); });
    EXPECT_EQ(DialogBoxParamW(ThisModule(), kDialog, nullptr, RecordingProc, 0), IDCANCEL);
    EXPECT_EQ(DialogBoxParamW(ThisModule(), 12345, nullptr, RecordingProc, 0), -1);  // no such template

    // Without a renderer nobody can answer: the dialog ends at once.
    KvDialogRenderer* renderer = KvSetDialogRenderer(nullptr);
    // With nobody to answer, the dialog returns -1 and the message box 0, and neither waits.
    EXPECT_EQ(DialogBoxParamW(ThisModule(), kDialog, nullptr, RecordingProc, 0), -1);
    EXPECT_EQ(MessageBoxW(nullptr, L"text", L"caption", MB_OK), 0);
    // Put back so that later dialogs can be answered again.
    KvSetDialogRenderer(renderer);
    // Only the three scripted dialogs count as opened; the unknown template and the calls without
    // a renderer don't.
    EXPECT_EQ(uitest::OpenedDialogs(), (std::vector<int>{kDialog, kDialog, kDialog}));
}

TEST_F(DialogCore, StaticsArePaintedWithTheColoursTheirDialogAnswers) {
    // With the switch off, RecordingProc returns FALSE to the colour message, so no brush is
    // given.
    KvStaticLook plain = KvStaticColours(Item(kColoured));
    EXPECT_FALSE(plain.brushGiven);
    g_colourStatics = true;
    KvStaticLook look = KvStaticColours(Item(kColoured));
    EXPECT_TRUE(look.brushGiven);
    EXPECT_EQ(look.text, RGB(255, 255, 0));
    // The procedure sets no background colour, only a black brush, and black is what the look must
    // report.
    EXPECT_EQ(look.background, RGB(0, 0, 0));
    EXPECT_TRUE(look.transparent);
}

TEST_F(DialogCore, StringsAndTemplatesComeFromTheModuleThatRegisteredThem) {
    wchar_t buffer[8];
    // Eight characters hold seven of the string and the closing null, and the result counts just
    // the seven.
    EXPECT_EQ(LoadStringW(ThisModule(), 1, buffer, 8), 7);
    EXPECT_STREQ(buffer, L"Title s");
    // An unknown string id gives 0.
    EXPECT_EQ(LoadStringW(ThisModule(), 2, buffer, 8), 0);
    SIZE size{};
    EXPECT_TRUE(KvDialogTemplateSize(ThisModule(), kDialog, &size));
    // The size is the one written in the template, with no scaling to pixels.
    EXPECT_EQ(size.cx, 200);
    EXPECT_EQ(size.cy, 130);
    // A template is found only through the module it was registered for; null doesn't find it.
    EXPECT_FALSE(KvDialogTemplateSize(nullptr, kDialog, &size));
}

TEST_F(DialogCore, DestroyedWindowsStayInvalidAndLocalHandlesNeverReachTheRemoteWindows) {
    HWND edit = Item(kEdit);
    EXPECT_TRUE(IsWindow(edit));
    // The length of "start", to show that the handle works before its window goes.
    EXPECT_EQ(SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0), 5);  // the platform's SendMessageW
    // Destroying the dialog destroys its controls too, so the saved edit handle is dead as well
    // and messages to it answer 0.
    DestroyWindow(m_dialog);
    EXPECT_FALSE(IsWindow(m_dialog));
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_EQ(SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0), 0);
    m_dialog = CreateDialogParamW(ThisModule(), kDialog, nullptr, RecordingProc, 0);
    ASSERT_NE(m_dialog, nullptr);
    // The new edit has the same id but another handle, so an old handle can't reach it by
    // accident.
    EXPECT_NE(Item(kEdit), edit);
}

// Needs no dialog, so it doesn't use the fixture. With width 3, "1.25" is read as "1.2" and "12.5"
// as "12."; width 0 sets no limit. Reading stops at the first character that doesn't fit, so
// "29,97" gives 29 and "2e" gives 2, while text without a leading number, "inf" included, isn't
// read.
TEST(DialogText, FloatFieldsReadAtMostTheirWidthInTheCLocale) {
    struct Case {
        const wchar_t* text;
        int width;
        bool read;
        float value;
    } const cases[] = {
        {L"0.500000", 3, true, 0.5f}, {L"1.25", 3, true, 1.2f},  {L"12.5", 3, true, 12.0f}, {L"  7", 3, true, 7.0f},
        {L"-1.5", 3, true, -1.0f},    {L"abc", 3, false, 0.0f},  {L"inf", 3, false, 0.0f},  {L".", 3, false, 0.0f},
        {L"1e2x", 0, true, 100.0f},   {L"2e", 0, true, 2.0f},    {L"29,97", 0, true, 29.0f},
    };
    for (const Case& c : cases) {
        // A marker value: a failed read must leave the output as it was.
        float value = -99.0f;
        EXPECT_EQ(KvScanFloat(c.text, c.width, &value), c.read) << c.text;
        EXPECT_EQ(value, c.read ? c.value : -99.0f) << c.text;
    }
    double d = 0;
    EXPECT_TRUE(KvScanDouble(L"29.97002997", 0, &d));
    EXPECT_EQ(d, 29.97002997);
    // A number too large for a double still counts as read and gives infinity.
    EXPECT_TRUE(KvScanDouble(L"1e999", 0, &d));
    EXPECT_TRUE(std::isinf(d));
}

}  // namespace
