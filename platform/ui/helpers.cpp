// The dialog helpers over the controls' messages, and window state.
#include <algorithm>
#include <utility>

#include <win32/sync.h>

#include "internal.h"

namespace kvui {

// Wraps the controls' messages in the usual dialog calls and reads or changes window state
// directly in the table. The text helpers find a control by id, then send it WM_GETTEXT or
// WM_SETTEXT, so the control's own rules apply. Numbers pass through ParseInteger and ToText,
// which the up-down code shares. An unknown window or id gives 0, FALSE or null instead of
// stopping the caller.
bool ParseInteger(const std::wstring& text, bool isSigned, int64_t* value) {
    size_t i = 0, n = text.size();
    auto blank = [&](size_t k) { return text[k] == L' ' || text[k] == L'\t'; };
    while (i < n && blank(i)) ++i;
    while (n > i && blank(n - 1)) --n;
    bool negative = false;
    if (isSigned && i < n && text[i] == L'-') {
        negative = true;
        ++i;
    }
    // Rejects empty and blank text and a lone minus sign. A plus sign fails at the digit test
    // below.
    if (i == n) return false;
    int64_t v = 0;
    for (; i < n; ++i) {
        if (text[i] < L'0' || text[i] > L'9') return false;
        v = v * 10 + (text[i] - L'0');
        // Checked at each digit so that a long number cannot overflow v.
        if (v > int64_t{UINT32_MAX}) return false;
    }
    if (negative) v = -v;
    // "3000000000" passes as unsigned but not as signed; "-2147483648" is the lowest signed value
    // accepted.
    if (isSigned ? (v < INT32_MIN || v > INT32_MAX) : v > int64_t{UINT32_MAX}) return false;
    *value = v;
    return true;
}

std::wstring ToText(int64_t value) { return std::to_wstring(value); }

}  // namespace kvui

using namespace kvui;

HWND GetDlgItem(HWND dialog, int id) {
    WindowPtr w = Find(dialog);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Looks at direct children only, and the first one created wins if an id occurs twice.
    for (HWND child : w->children)
        if (WindowPtr c = Find(child); c && c->id == id) return child;
    return nullptr;
}

int GetDlgCtrlID(HWND control) {
    WindowPtr w = Find(control);
    return w && w->parent ? w->id : 0;
}

HWND GetParent(HWND window) {
    WindowPtr w = Find(window);
    if (!w) return nullptr;
    // A top-level window has no parent, so its owner is returned, which may be null.
    return w->parent ? w->parent : w->owner;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    // 0 can be the control's own answer or mean that there is no such control.
    return control ? Send(control, message, wParam, lParam) : 0;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    // Success is a positive answer: a drop-down list refuses with CB_ERR, which is -1. Null text
    // clears the control.
    return Send(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")) > 0 ? TRUE : FALSE;
}

int GetWindowTextW(HWND window, LPWSTR text, int maxCount) {
    // A negative count would turn into a huge one when cast to WPARAM.
    if (maxCount <= 0) return 0;
    return static_cast<int>(Send(window, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(text)));
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SetWindowTextW(control, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int maxCount) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) {
        // The caller gets an empty string, not an untouched buffer, when the control is missing.
        if (text && maxCount > 0) text[0] = L'\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(control, text, maxCount));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // The same bits can be shown two ways: 0xFFFFFFFF is "-1" when signed and "4294967295" when
    // not.
    const int64_t shown = isSigned ? int64_t{static_cast<INT>(value)} : int64_t{value};
    return SetDlgItemTextW(dialog, id, ToText(shown).c_str());
}

// A return of 0 is ambiguous; translated tells a real zero from a missing control or text that is
// no number.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated) *translated = FALSE;
    HWND control = GetDlgItem(dialog, id);
    if (!control) return 0;
    // One more character for the terminator, and a negative length is taken as 0. The resize below
    // cuts the text to what was copied.
    std::wstring text(static_cast<size_t>(std::max<LRESULT>(Send(control, WM_GETTEXTLENGTH, 0, 0), 0)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    int64_t value = 0;
    if (!ParseInteger(text, isSigned != FALSE, &value)) return 0;
    if (translated) *translated = TRUE;
    // A negative number comes back as its unsigned bit pattern, for the caller to cast to int.
    return static_cast<UINT>(value);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND button = GetDlgItem(dialog, id);
    if (!button) return FALSE;
    Send(button, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    return button ? static_cast<UINT>(Send(button, BM_GETCHECK, 0, 0)) : BST_UNCHECKED;
}

// The group is the range of ids, not the WS_GROUP run that RadioGroupOf uses. An id outside the
// range leaves the whole range unchecked.
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    WindowPtr w = Find(dialog);
    if (!w) return FALSE;
    for (HWND child : w->children)
        if (WindowPtr c = Find(child); c && c->id >= firstId && c->id <= lastId)
            Send(child, BM_SETCHECK, c->id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    WindowPtr w = Find(window);
    if (!w) return FALSE;
    const BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    if (enable) w->style &= ~WS_DISABLED;
    else w->style |= WS_DISABLED;
    // WM_ENABLE goes out only when the state changes: wasDisabled equals !enable exactly when the
    // window is already as asked.
    if (wasDisabled != !enable) Send(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    // Returns whether the window was disabled before, not whether the call succeeded.
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
    WindowPtr w = Find(window);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND window, int command) {
    WindowPtr w = Find(window);
    if (!w) return FALSE;
    const BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    // SW_HIDE hides; other commands just show the window. A hidden window must not keep the focus,
    // so it is cleared here for the window and its descendants.
    if (command == static_cast<int>(SW_HIDE)) {
        w->style &= ~WS_VISIBLE;
        ClearFocusWithin(window);
    } else {
        w->style |= WS_VISIBLE;
    }
    return wasVisible;
}

// A window is visible only if its parents are too; its own WS_VISIBLE is not enough.
BOOL IsWindowVisible(HWND window) {
    for (WindowPtr w = Find(window); w; w = Find(w->parent))
        if (!(w->style & WS_VISIBLE)) return FALSE;
    // An unknown window skips the loop and ends here as FALSE.
    return Find(window) ? TRUE : FALSE;
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    WindowPtr w = Find(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old = 0;
    const bool dialog = w->kind == KvControlKind::Dialog;
    switch (index) {
        case GWLP_USERDATA: old = std::exchange(w->userData, value); break;
        // Writes the bits as they are: changing WS_DISABLED or WS_VISIBLE here sends no WM_ENABLE
        // and moves no focus, unlike EnableWindow and ShowWindow.
        case GWL_STYLE: old = std::exchange(w->style, static_cast<DWORD>(value)); break;
        case GWL_EXSTYLE: old = std::exchange(w->exStyle, static_cast<DWORD>(value)); break;
        case GWLP_ID: old = std::exchange(w->id, static_cast<int>(value)); break;
        case DWLP_USER:
            // On a window that is no dialog, the dialog slots are left alone and 0 is returned
            // without an error.
            if (dialog) old = std::exchange(w->dialogUser, value);
            break;
        case DWLP_MSGRESULT:
            if (dialog) old = std::exchange(w->msgResult, value);
            break;
        case DWLP_DLGPROC:
            if (dialog) old = reinterpret_cast<LONG_PTR>(std::exchange(w->proc, reinterpret_cast<DLGPROC>(value)));
            break;
        default: SetLastError(ERROR_INVALID_PARAMETER); break;
    }
    return old;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
    WindowPtr w = Find(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const bool dialog = w->kind == KvControlKind::Dialog;
    switch (index) {
        case GWLP_USERDATA: return w->userData;
        case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
        case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
        case GWLP_ID: return w->id;
        case DWLP_USER: return dialog ? w->dialogUser : 0;
        case DWLP_MSGRESULT: return dialog ? w->msgResult : 0;
        case DWLP_DLGPROC: return dialog ? reinterpret_cast<LONG_PTR>(w->proc) : 0;
        default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    WindowPtr w = Find(window);
    if (!w || !rect) return FALSE;
    *rect = w->rect;
    // Child positions are relative to the parent, so the offsets add up: a control at 10 in a
    // dialog at 200 has its left edge at 210.
    for (WindowPtr p = Find(w->parent); p; p = Find(p->parent)) {
        rect->left += p->rect.left;
        rect->right += p->rect.left;
        rect->top += p->rect.top;
        rect->bottom += p->rect.top;
    }
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int cx, int cy, BOOL) {
    WindowPtr w = Find(window);
    if (!w) return FALSE;
    // Negative sizes become 0, so right and bottom do not fall below left and top.
    w->rect = RECT{x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
    return TRUE;
}

// The rectangle stays as it is, since templates' coordinates are stored in windows without
// conversion.
BOOL MapDialogRect(HWND dialog, RECT*) { return Find(dialog) ? TRUE : FALSE; }
