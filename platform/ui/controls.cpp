// The controls' own message handling: edits, combo boxes, buttons, statics, up-downs and the
// trackbar, with the notifications the platform's controls send.
#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "internal.h"

namespace kvui {
namespace {

// Answers window messages for the controls out of the fields of their Window records.
// ControlMessage picks a handler by the control's kind, and a message that handler does not know
// falls through to TextMessage, which serves the text messages and returns 0 for the rest.
// ClickButton and StepUpDown change the state first and tell the parent afterwards, so a parent
// that looks back reads the new state. An up-down with UDS_SETBUDDYINT shares its number with its
// buddy's text, which is read back before a step and rewritten when the step changes it.
LRESULT CopyText(const std::wstring& text, WPARAM maxCount, LPARAM buffer) {
    auto* out = reinterpret_cast<wchar_t*>(buffer);
    if (!out || maxCount == 0) return 0;
    // maxCount includes the terminator: with room for 5, "abcdef" is cut to "abcd" and 4 is
    // returned.
    const size_t n = std::min(text.size(), static_cast<size_t>(maxCount) - 1);
    std::wmemcpy(out, text.data(), n);
    out[n] = L'\0';
    return static_cast<LRESULT>(n);
}

std::wstring TextOf(LPARAM text) {
    const auto* p = reinterpret_cast<const wchar_t*>(text);
    return p ? std::wstring(p) : std::wstring();
}

// A strict ordering, as the sorted insert in CB_ADDSTRING needs; a text that is a prefix of
// another comes first.
bool LessNoCase(const std::wstring& a, const std::wstring& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](wchar_t x, wchar_t y) { return std::towlower(x) < std::towlower(y); });
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b) { return !LessNoCase(a, b) && !LessNoCase(b, a); }

// The two limits may stand in either order, as in the default range of 100 down to 0, so
// comparisons go through RangeLow and RangeHigh.
int RangeLow(const Window& w) { return std::min(w.lower, w.upper); }
int RangeHigh(const Window& w) { return std::max(w.lower, w.upper); }
// Takes 64 bits so that a wide value is compared before it is narrowed; the limits are ints, so
// the result fits.
int ClampToRange(const Window& w, int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, RangeLow(w), RangeHigh(w)));
}

// The combo box type is a number in the low two bits, not a set of flags, hence the mask and the
// comparison.
bool IsDropDownList(const Window& w) { return (w.style & 3) == CBS_DROPDOWNLIST; }

LRESULT TextMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam) {
    // A drop-down list shows its selected item, or nothing without a selection; other controls
    // show their own text. The conditional yields a temporary copy, which the reference keeps
    // alive to the end of the function.
    const std::wstring& shown = (w.kind == KvControlKind::ComboBox && IsDropDownList(w))
                                    ? (w.curSel >= 0 ? w.items[static_cast<size_t>(w.curSel)] : std::wstring())
                                    : w.text;
    switch (message) {
        case WM_GETTEXT: return CopyText(shown, wParam, lParam);
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(shown.size());
        case WM_SETTEXT:
            // A drop-down list has no text of its own to set. The negative CB_ERR makes
            // SetWindowTextW report FALSE.
            if (w.kind == KvControlKind::ComboBox && IsDropDownList(w)) return CB_ERR;
            w.text = TextOf(lParam);
            // Sent after the text is stored, and also when code rather than a person sets the
            // text, so an EN_CHANGE handler that sets the same edit again calls itself back.
            if (w.kind == KvControlKind::Edit) Notify(w.handle, EN_CHANGE);
            return TRUE;
        default: return 0;
    }
}

LRESULT ComboMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam) {
    const int count = static_cast<int>(w.items.size());
    const int index = static_cast<int>(static_cast<INT_PTR>(wParam));
    switch (message) {
        case CB_ADDSTRING: {
            std::wstring text = TextOf(lParam);
            auto at = w.items.end();
            // upper_bound puts a text after the ones equal to it, and relies on the list already
            // being in LessNoCase order.
            if (w.style & CBS_SORT) at = std::upper_bound(w.items.begin(), w.items.end(), text, LessNoCase);
            // The index is taken before the insertion, which invalidates the iterator.
            const int added = static_cast<int>(at - w.items.begin());
            w.items.insert(at, std::move(text));
            // Keeps the same item selected: with item 2 selected, an insertion at 1 moves the
            // selection to 3. No selection is -1 and stays so.
            if (w.curSel >= added) ++w.curSel;
            return added;
        }
        case CB_INSERTSTRING: {
            // -1 appends. Unlike CB_ADDSTRING, this ignores CBS_SORT and puts the text where it is
            // told.
            const int at = index == -1 ? count : index;
            if (at < 0 || at > count) return CB_ERR;
            w.items.insert(w.items.begin() + at, TextOf(lParam));
            if (w.curSel >= at) ++w.curSel;
            return at;
        }
        case CB_DELETESTRING:
            if (index < 0 || index >= count) return CB_ERR;
            w.items.erase(w.items.begin() + index);
            // Deleting the selected item leaves no selection; deleting an earlier one shifts the
            // selection down with its item.
            if (w.curSel == index) w.curSel = -1;
            else if (w.curSel > index) --w.curSel;
            // count dates from before the erasure, so this is the number of items left.
            return count - 1;
        case CB_GETCOUNT: return count;
        case CB_GETCURSEL: return w.curSel >= 0 ? w.curSel : CB_ERR;
        case CB_SETCURSEL:
            // An index of -1 is the way to clear the selection, and it too returns CB_ERR, so that
            // result need not mean a failure.
            if (index < 0 || index >= count) {
                w.curSel = -1;
                return CB_ERR;
            }
            w.curSel = index;
            return index;
        case CB_GETLBTEXT: {
            if (index < 0 || index >= count || !lParam) return CB_ERR;
            const std::wstring& item = w.items[static_cast<size_t>(index)];
            auto* out = reinterpret_cast<wchar_t*>(lParam);  // sized by the caller from CB_GETLBTEXTLEN
            // The extra character is the terminator. CB_GETLBTEXTLEN does not count it, so the
            // buffer must hold one more than that length.
            std::wmemcpy(out, item.c_str(), item.size() + 1);
            return static_cast<LRESULT>(item.size());
        }
        case CB_GETLBTEXTLEN:
            return index < 0 || index >= count ? CB_ERR : static_cast<LRESULT>(w.items[size_t(index)].size());
        case CB_RESETCONTENT:
            w.items.clear();
            w.curSel = -1;
            return 0;
        case CB_FINDSTRINGEXACT: {
            const std::wstring text = TextOf(lParam);
            // Starts after the given index, wraps round and tries that index last: with 4 items
            // and index 1 the order is 2, 3, 0, 1. From -1 it runs from the first item. An empty
            // list skips the loop, and with it the division by zero.
            for (int k = 1; k <= count; ++k) {
                const int at = ((index < 0 ? -1 : index) + k) % count;
                if (EqualNoCase(w.items[static_cast<size_t>(at)], text)) return at;
            }
            return CB_ERR;
        }
        default: return TextMessage(w, message, wParam, lParam);
    }
}

LRESULT ButtonMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case BM_GETCHECK: return w.check;
        case BM_SETCHECK: {
            const DWORD type = w.style & BS_TYPEMASK;
            // These types hold no check state, so the request is dropped.
            if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_GROUPBOX) return 0;
            // Values above BST_INDETERMINATE count as checked. Setting the state this way sends no
            // BN_CLICKED and leaves the other radio buttons of a group alone.
            w.check = static_cast<UINT>(wParam) > BST_INDETERMINATE ? BST_CHECKED : static_cast<UINT>(wParam);
            return 0;
        }
        case BM_CLICK: ClickButton(w.handle); return 0;
        default: return TextMessage(w, message, wParam, lParam);
    }
}

// Goes through WM_SETTEXT, so an edit buddy sends its EN_CHANGE as well. The text is a temporary
// that lasts until Send returns.
void WriteBuddy(const Window& w) {
    if (w.buddy && (w.style & UDS_SETBUDDYINT))
        Send(w.buddy, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(ToText(w.pos).c_str()));
}

LRESULT UpDownMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case UDM_SETRANGE:
            // The upper limit is in the low word. The SHORT casts restore the sign: 0xFFFB is read
            // as -5. The position is not clamped again here.
            w.upper = static_cast<SHORT>(LOWORD(lParam));
            w.lower = static_cast<SHORT>(HIWORD(lParam));
            return 0;
        case UDM_GETRANGE: return MAKELONG(static_cast<WORD>(w.upper), static_cast<WORD>(w.lower));
        case UDM_SETRANGE32:
            w.lower = static_cast<int>(static_cast<INT_PTR>(wParam));
            w.upper = static_cast<int>(lParam);
            return 0;
        case UDM_GETRANGE32:
            if (auto* lo = reinterpret_cast<int*>(wParam)) *lo = w.lower;
            if (auto* hi = reinterpret_cast<int*>(lParam)) *hi = w.upper;
            return 0;
        case UDM_SETPOS:
        case UDM_SETPOS32: {
            const int old = w.pos;
            // UDM_SETPOS carries a signed 16-bit position, UDM_SETPOS32 a full int.
            const int64_t asked = message == UDM_SETPOS ? static_cast<SHORT>(LOWORD(lParam)) : static_cast<int>(lParam);
            w.pos = ClampToRange(w, asked);
            WriteBuddy(w);
            // The previous position is the stored one; text typed into the buddy since then is not
            // read first.
            return message == UDM_SETPOS ? static_cast<SHORT>(old) : old;
        }
        case UDM_GETPOS:
        case UDM_GETPOS32: {
            bool error = false;
            const int pos = ReadUpDownPosition(w, &error);
            if (message == UDM_GETPOS32) {
                if (auto* failed = reinterpret_cast<BOOL*>(lParam)) *failed = error ? TRUE : FALSE;
                return pos;
            }
            // The high word is the error flag and the low word the position, cut to 16 bits.
            return MAKELONG(static_cast<WORD>(pos), error ? 1 : 0);
        }
        case UDM_SETBUDDY: {
            HWND old = w.buddy;
            w.buddy = reinterpret_cast<HWND>(wParam);
            return reinterpret_cast<LRESULT>(old);
        }
        case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(w.buddy);
        default: return TextMessage(w, message, wParam, lParam);
    }
}

LRESULT TrackbarMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case TBM_GETPOS: return w.trackPos;
        case TBM_GETRANGEMIN: return w.trackMin;
        case TBM_GETRANGEMAX: return w.trackMax;
        case TBM_SETPOS:
            // std::clamp needs its low bound not above its high one. With a reversed range, such
            // as 10 to 3, the inner max makes both bounds 10.
            w.trackPos = std::clamp(static_cast<int>(lParam), w.trackMin, std::max(w.trackMin, w.trackMax));
            return 0;
        case TBM_SETRANGE:
            // Here the low word is the minimum, the opposite of UDM_SETRANGE.
            w.trackMin = static_cast<SHORT>(LOWORD(lParam));
            w.trackMax = static_cast<SHORT>(HIWORD(lParam));
            w.trackPos = std::clamp(w.trackPos, w.trackMin, std::max(w.trackMin, w.trackMax));
            return 0;
        default: return TextMessage(w, message, wParam, lParam);
    }
}

}  // namespace

// The buddy's text takes precedence over the stored position, which is updated from it. Text that
// is no number leaves the position as it was and sets error; a number out of range is clamped and
// sets error too. With a range of 0 to 100, "250" gives 100 and an error. The text itself is not
// rewritten here.
int ReadUpDownPosition(Window& w, bool* error) {
    *error = false;
    if (!w.buddy || !(w.style & UDS_SETBUDDYINT)) return w.pos;
    WindowPtr buddy = Find(w.buddy);
    int64_t typed = 0;
    if (!buddy || !ParseInteger(buddy->text, true, &typed)) {
        *error = true;
        return w.pos;
    }
    w.pos = ClampToRange(w, typed);
    *error = w.pos != typed;
    return w.pos;
}

bool StepUpDown(Window& w, int steps) {
    bool error = false;
    // Picks up what was typed, so the step starts from the number on show.
    ReadUpDownPosition(w, &error);
    // A positive step moves toward upper, so in the default range of 100 to 0 it lowers the
    // number.
    const int toward = w.upper >= w.lower ? 1 : -1;
    int pos = w.pos;
    // Goes one unit at a time so that wrapping lands right: in 0 to 3 with UDS_WRAP, three steps
    // up from 2 pass 3 and 0 and end at 1.
    for (int k = 0, n = std::abs(steps); k < n; ++k) {
        const int next = pos + (steps > 0 ? toward : -toward);
        if (next > RangeHigh(w)) pos = (w.style & UDS_WRAP) ? RangeLow(w) : RangeHigh(w);
        else if (next < RangeLow(w)) pos = (w.style & UDS_WRAP) ? RangeHigh(w) : RangeLow(w);
        else pos = next;
    }
    // After an error the step goes on even if the position is unchanged, so that the bad text is
    // replaced: "250" at a limit of 100 becomes "100".
    if (pos == w.pos && !error) return false;
    w.pos = pos;
    WriteBuddy(w);
    if (w.parent)
        Send(w.parent, (w.style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, w.pos),
             reinterpret_cast<LPARAM>(w.handle));
    return true;
}

// A group runs from a control with WS_GROUP up to the next one that has it, in creation order. The
// result is empty when the parent is gone or does not list the button.
std::vector<HWND> RadioGroupOf(const Window& button) {
    std::vector<HWND> group;
    WindowPtr parent = Find(button.parent);
    if (!parent) return group;
    const auto& siblings = parent->children;
    auto at = std::find(siblings.begin(), siblings.end(), button.handle);
    if (at == siblings.end()) return group;
    auto first = at;
    // Stops at the nearest WS_GROUP at or before the button, or at the first sibling if there is
    // none.
    while (first != siblings.begin()) {
        WindowPtr w = Find(*first);
        if (w && (w->style & WS_GROUP)) break;
        --first;
    }
    for (auto it = first; it != siblings.end(); ++it) {
        WindowPtr w = Find(*it);
        if (!w) continue;
        // The first control's own WS_GROUP opens the group and must not end it.
        if (it != first && (w->style & WS_GROUP)) break;
        const DWORD type = w->style & BS_TYPEMASK;
        // The kind is tested too, because the same low style bits mean something else on other
        // controls.
        if (w->kind == KvControlKind::Button && (type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON))
            group.push_back(w->handle);
    }
    return group;
}

bool ClickButton(HWND button) {
    WindowPtr w = Find(button);
    if (!w || w->kind != KvControlKind::Button) return false;
    switch (w->style & BS_TYPEMASK) {
        case BS_GROUPBOX: return false;
        // An indeterminate box is nonzero as well, so a click clears it.
        case BS_AUTOCHECKBOX: w->check = w->check ? BST_UNCHECKED : BST_CHECKED; break;
        // Cycles unchecked, checked, indeterminate: 0, 1, 2 and back to 0.
        case BS_AUTO3STATE: w->check = (w->check + 1) % 3; break;
        case BS_AUTORADIOBUTTON:
            // Checks the clicked button and clears the rest of its group. A plain BS_RADIOBUTTON
            // takes the default case instead: its parent is notified and has to set the check.
            for (HWND other : RadioGroupOf(*w))
                if (WindowPtr o = Find(other)) o->check = other == button ? BST_CHECKED : BST_UNCHECKED;
            break;
        default: break;
    }
    // Comes last because the parent's handler may read the check state or destroy the button.
    Notify(button, BN_CLICKED);
    return true;
}

LRESULT ControlMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (w.kind) {
        case KvControlKind::ComboBox: return ComboMessage(w, message, wParam, lParam);
        case KvControlKind::Button: return ButtonMessage(w, message, wParam, lParam);
        case KvControlKind::UpDown: return UpDownMessage(w, message, wParam, lParam);
        case KvControlKind::Trackbar: return TrackbarMessage(w, message, wParam, lParam);
        default: return TextMessage(w, message, wParam, lParam);
    }
}

}  // namespace kvui
