/*
 * Runs modal codec dialogs from a shape of callbacks and wraps the control messages they need.
 * ShowCodecDialogBox passes the page as the creation parameter; CodecDialogMessage takes it from
 * WM_INITDIALOG, stores it in the window's user data and hands it back to the shape's save on OK.
 * The rules callback instead receives the shared g_pSettingsPage, which stays set after a dialog
 * closes.
 */
#include "ui/CodecDialog.h"

#include <algorithm>
#include <vector>

#include "ui/CodecDialogs.h"
#include "ui/EncodeProperty.h"
#include "ui/Resources.h"

CEncodeProperty* g_pSettingsPage = nullptr;

namespace {

// A zero rulesFrom lets every command through; otherwise only the control with that id triggers
// the rules.
void ApplyRules(const CodecDialogShape& shape, HWND dialog, int fromId) {
    if (!shape.rules || (shape.rulesFrom && fromId != shape.rulesFrom)) return;
    if (shape.rulesNeedPage && !g_pSettingsPage) return;
    shape.rules(dialog, g_pSettingsPage);
}

}  // namespace

INT_PTR CodecDialogMessage(const CodecDialogShape& shape, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            auto* page = reinterpret_cast<CEncodeProperty*>(lParam);
            if (!page) return FALSE;
            // The handle must be stored before init runs, because the dialog operations find their
            // window through OpenCodecDialog and do nothing without it.
            page->m_hCodecDlg = dialog;
            g_pSettingsPage = page;
            shape.init(page);
            SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
            return FALSE;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            if (id == IDOK) {
                auto* page = reinterpret_cast<CEncodeProperty*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
                // The save result is ignored, so OK closes the dialog whatever save returns.
                if (page && shape.save) shape.save(page);
                EndDialog(dialog, 1);
            } else if (id == IDCANCEL) {
                EndDialog(dialog, 2);
            }
            // Also reached after OK and Cancel: EndDialog only marks the dialog for closing, so
            // its window still exists here.
            ApplyRules(shape, dialog, id);
            return FALSE;
        }
        case WM_KV_APPLY_RULES: ApplyRules(shape, dialog, LOWORD(wParam)); return FALSE;
        default: return FALSE;
    }
}

HWND OpenCodecDialog(const CEncodeProperty* page) {
    // The stored handle is not cleared when the dialog ends, hence the IsWindow test.
    return page && page->m_hCodecDlg && IsWindow(page->m_hCodecDlg) ? page->m_hCodecDlg : nullptr;
}

int ShowCodecDialogBox(CEncodeProperty* page, int templateId, DLGPROC proc) {
    DialogBoxParamW(GetCurrentModule(), templateId, page->PageWindow(), proc, reinterpret_cast<LPARAM>(page));
    return 0;
}

namespace dlg {

void AddToList(HWND dialog, int id, const std::wstring& item) {
    SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

void FillList(HWND dialog, int id, std::initializer_list<LPCWSTR> items) {
    for (LPCWSTR item : items) SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
}

int ListCount(HWND dialog, int id) {
    // CB_ERR is -1, so a failed query counts as an empty list.
    return static_cast<int>(std::max<LRESULT>(SendDlgItemMessageW(dialog, id, CB_GETCOUNT, 0, 0), 0));
}

void Select(HWND dialog, int id, int index) {
    // Widening through INT_PTR keeps -1 as all ones, the value that clears the selection.
    SendDlgItemMessageW(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(static_cast<INT_PTR>(index)), 0);
}

bool Selection(HWND dialog, int id, int* index) {
    const LRESULT selection = SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
    // With no selection the answer is CB_ERR and *index keeps its old value.
    if (selection < 0) return false;
    *index = static_cast<int>(selection);
    return true;
}

void Enable(HWND dialog, int id, bool enable) { EnableWindow(GetDlgItem(dialog, id), enable ? TRUE : FALSE); }

void SetCheck(HWND dialog, int id, bool checked) {
    CheckDlgButton(dialog, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

bool IsChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

void ShowNumber(HWND dialog, int id, int32_t value) { SetDlgItemInt(dialog, id, static_cast<UINT>(value), TRUE); }

int32_t ReadNumber(HWND dialog, int id) {
    BOOL translated = FALSE;
    const UINT value = GetDlgItemInt(dialog, id, &translated, FALSE);
    // Typing 3000000000 gives 2147483647 rather than a negative number.
    return static_cast<int32_t>(std::min<UINT>(value, INT32_MAX));
}

std::wstring ReadText(HWND dialog, int id, int maxCount) {
    // maxCount includes the terminator, so at most maxCount - 1 characters come back.
    std::vector<wchar_t> buffer(static_cast<size_t>(maxCount), L'\0');
    const UINT n = GetDlgItemTextW(dialog, id, buffer.data(), maxCount);
    return std::wstring(buffer.data(), n);
}

void AttachSpin(HWND dialog, int spinId, int buddyId, int lower, int upper, int32_t position) {
    SendDlgItemMessageW(dialog, spinId, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, buddyId)), 0);
    // The upper limit goes in the low word. The range precedes the position because the control
    // clamps positions to its current range.
    SendDlgItemMessageW(dialog, spinId, UDM_SETRANGE, 0, MAKELONG(upper, lower));
    SetSpinPosition(dialog, spinId, position);
}

int SpinPosition(HWND dialog, int spinId) {
    // The cast to SHORT restores the sign: 0xFFFF reads as -1.
    return static_cast<SHORT>(LOWORD(SendDlgItemMessageW(dialog, spinId, UDM_GETPOS, 0, 0)));
}

void SetSpinPosition(HWND dialog, int spinId, int position) {
    SendDlgItemMessageW(dialog, spinId, UDM_SETPOS, 0, MAKELONG(static_cast<WORD>(position), 0));
}

}  // namespace dlg
