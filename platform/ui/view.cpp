// The window tree as renderers and tests see it, and a person's actions on it.
#include <algorithm>

#include "gdi.h"
#include "internal.h"

namespace kvui {
namespace {

constexpr WORD CBN_EDITCHANGE = 5;

// Walks up the parents, so one hidden or disabled ancestor blocks everything beneath it. The owner
// is not followed, and a null window answers false.
bool TakesInput(const WindowPtr& window) {
    for (WindowPtr w = window; w; w = Find(w->parent))
        if (!(w->style & WS_VISIBLE) || (w->style & WS_DISABLED)) return false;
    return window != nullptr;
}

// Null for a handle that is not found, a control of another kind or one that takes no input, so
// callers need a single test.
WindowPtr Control(HWND window, KvControlKind kind) {
    WindowPtr w = Find(window);
    return w && w->kind == kind && TakesInput(w) ? w : nullptr;
}

bool IsControlParent(const Window& w) {
    return w.kind == KvControlKind::Dialog && ((w.exStyle & WS_EX_CONTROLPARENT) || (w.style & DS_CONTROL));
}

// Depth first in child order: children A, a control-parent dialog holding B and C, then D give A,
// B, C, D. The nested dialog is never a stop itself, whatever its own WS_TABSTOP says.
void CollectTabStops(const WindowPtr& parent, std::vector<HWND>* stops) {
    for (HWND child : parent->children) {
        WindowPtr c = Find(child);
        if (!c) continue;
        if (IsControlParent(*c)) {
            CollectTabStops(c, stops);
        } else if ((c->style & WS_TABSTOP) && TakesInput(c)) {
            stops->push_back(child);
        }
    }
}

// A button that exists but takes no input refuses the press. One that does not exist still sends
// its command, with a null handle, so Enter and Esc work in dialogs without such buttons. True
// means the command was sent, not that the dialog ended.
bool PressButton(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    if (button && !TakesInput(Find(button))) return false;
    Send(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return true;
}

}  // namespace
}  // namespace kvui

using namespace kvui;

bool KvViewWindow(HWND window, KvWindowView* view) {
    WindowPtr w = Find(window);
    if (!w || !view) return false;
    // Filled locally and moved out at the end, so a failed call leaves the caller's view
    // untouched.
    KvWindowView v;
    v.handle = w->handle;
    v.kind = w->kind;
    v.id = w->id;
    v.style = w->style;
    v.exStyle = w->exStyle;
    v.text = w->text;
    // The low two style bits hold the combo type, so CBS_DROPDOWNLIST with CBS_SORT, 0x103, still
    // gives 3. Such a list shows its selected item, or nothing when curSel is negative, rather
    // than the window's own text.
    if (w->kind == KvControlKind::ComboBox && (w->style & 3) == CBS_DROPDOWNLIST)
        v.text = w->curSel >= 0 ? w->items[static_cast<size_t>(w->curSel)] : std::wstring();
    v.rect = w->rect;
    v.parent = w->parent;
    v.owner = w->owner;
    v.enabled = !(w->style & WS_DISABLED);
    v.visible = (w->style & WS_VISIBLE) != 0;
    v.takesInput = TakesInput(w);
    v.checked = w->check;
    v.curSel = w->curSel;
    v.items = w->items;
    // A trackbar keeps its range and position in fields of its own; the view presents both kinds
    // through the same three members.
    const bool track = w->kind == KvControlKind::Trackbar;
    v.lower = track ? w->trackMin : w->lower;
    v.upper = track ? w->trackMax : w->upper;
    v.pos = track ? w->trackPos : w->pos;
    v.buddy = w->buddy;
    v.image = w->image;
    if (w->image) {
        WindowPtr dialog = Find(w->parent);
        v.imageLabel = KvBitmapLabel(dialog ? dialog->module : nullptr, w->image);
    }
    v.templateId = w->templateId;
    v.modal = w->modal;
    v.ended = w->ended;
    v.replaceOnType = w->replaceText;
    *view = std::move(v);
    return true;
}

std::vector<HWND> KvChildWindows(HWND window) {
    WindowPtr w = Find(window);
    return w ? w->children : std::vector<HWND>();
}

std::vector<HWND> KvTopLevelWindows() { return TopLevelWindows(); }

KvStaticLook KvStaticColours(HWND control) {
    KvStaticLook look;
    WindowPtr w = Find(control);
    if (!w || !w->parent) return look;
    // The parent's handler gets this local object as its device context, and the colours are read
    // back from it once the message returns. A brush with a known colour overrides the background
    // set there.
    KvDc dc;
    const LRESULT answer = Send(w->parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(&dc),
                                reinterpret_cast<LPARAM>(control));
    look.text = dc.text;
    look.background = dc.background;
    look.transparent = dc.backgroundMode == TRANSPARENT;
    COLORREF brush = 0;
    if (answer && BrushColour(reinterpret_cast<HGDIOBJ>(answer), &brush)) {
        look.brushGiven = true;
        look.background = brush;
    }
    return look;
}

bool KvUserFocus(HWND control) {
    WindowPtr w = Find(control);
    if (!w || !w->parent || !TakesInput(w)) return false;
    MoveFocus(control, true);
    return true;
}

// The text given replaces the whole content instead of being added to it. A number field drops
// everything but digits first, so "3a1" becomes "31" and "abc" empties the field.
bool KvUserType(HWND edit, std::wstring_view text) {
    WindowPtr w = Find(edit);
    const bool comboEdit = w && w->kind == KvControlKind::ComboBox && (w->style & 3) == CBS_DROPDOWN;
    if (!w || !(w->kind == KvControlKind::Edit || comboEdit) || !TakesInput(w)) return false;
    if (!comboEdit && (w->style & ES_READONLY)) return false;
    MoveFocus(edit, true);
    std::wstring typed(text);
    if (!comboEdit && (w->style & ES_NUMBER)) std::erase_if(typed, [](wchar_t c) { return c < L'0' || c > L'9'; });
    // Cleared even when the text turns out unchanged, which ends the state KvUserTab began.
    w->replaceText = false;
    if (typed == w->text) return true;
    // Stored before the notification, so a handler reading the control finds the new text.
    w->text = std::move(typed);
    Notify(edit, comboEdit ? CBN_EDITCHANGE : EN_CHANGE);
    return true;
}

bool KvUserSelect(HWND comboBox, int index) {
    WindowPtr w = Control(comboBox, KvControlKind::ComboBox);
    if (!w || index < 0 || index >= static_cast<int>(w->items.size())) return false;
    MoveFocus(comboBox, true);
    // Choosing the current item again is accepted but sends nothing.
    if (w->curSel == index) return true;
    w->curSel = index;
    Notify(comboBox, CBN_SELCHANGE);
    return true;
}

bool KvUserClick(HWND button) {
    WindowPtr w = Control(button, KvControlKind::Button);
    if (!w || (w->style & BS_TYPEMASK) == BS_GROUPBOX) return false;
    // Focus moves before the click, so handlers for the control being left run ahead of those for
    // the button.
    MoveFocus(button, true);
    return ClickButton(button);
}

bool KvUserSpin(HWND upDown, int steps) {
    WindowPtr w = Control(upDown, KvControlKind::UpDown);
    if (!w) return false;
    StepUpDown(*w, steps);
    return true;
}

bool KvUserSlide(HWND trackbar, int steps) {
    WindowPtr w = Control(trackbar, KvControlKind::Trackbar);
    if (!w) return false;
    MoveFocus(trackbar, true);
    // The inner max keeps the bounds in order, as std::clamp requires, when the maximum lies below
    // the minimum. With range 0 to 10 and position 9, five steps give 10; a further step changes
    // nothing and sends no WM_HSCROLL.
    const int pos = std::clamp(w->trackPos + steps, w->trackMin, std::max(w->trackMin, w->trackMax));
    if (pos == w->trackPos) return true;
    w->trackPos = pos;
    Send(w->parent, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, pos), reinterpret_cast<LPARAM>(trackbar));
    return true;
}

bool KvUserEnter(HWND dialog) {
    WindowPtr w = Control(dialog, KvControlKind::Dialog);
    if (!w) return false;
    const LRESULT defId = Send(dialog, DM_GETDEFID, 0, 0);
    // The low word is an id only when the high word is DC_HASDEFID; any other answer, such as 0,
    // falls back to IDOK.
    return PressButton(dialog, HIWORD(defId) == DC_HASDEFID ? LOWORD(defId) : IDOK);
}

bool KvUserEscape(HWND dialog) {
    WindowPtr w = Control(dialog, KvControlKind::Dialog);
    return w && PressButton(dialog, IDCANCEL);
}

std::vector<HWND> KvTabStops(HWND dialog) {
    std::vector<HWND> stops;
    if (WindowPtr w = Find(dialog)) CollectTabStops(w, &stops);
    return stops;
}

bool KvUserTab(HWND dialog, bool backward) {
    const std::vector<HWND> stops = KvTabStops(dialog);
    if (stops.empty()) return false;
    const auto at = std::find(stops.begin(), stops.end(), CurrentFocus());
    const size_t n = stops.size();
    size_t next = 0;
    // With focus outside the stops, Tab starts at the first and Shift-Tab at the last. Otherwise
    // stepping back adds n - 1, since the unsigned index cannot go below zero: of four stops, 0
    // goes back to (0 + 3) % 4 = 3, and 3 goes forward to 0.
    if (at == stops.end()) next = backward ? n - 1 : 0;
    else next = (static_cast<size_t>(at - stops.begin()) + (backward ? n - 1 : 1)) % n;
    MoveFocus(stops[next], true);
    // Looked up again because handlers run by the focus change may have destroyed the window.
    if (WindowPtr w = Find(stops[next]); w && w->kind == KvControlKind::Edit) w->replaceText = true;
    return true;
}

HWND KvUpDownOfBuddy(HWND control) {
    WindowPtr w = Find(control);
    WindowPtr parent = w ? Find(w->parent) : nullptr;
    if (!parent) return nullptr;
    // The link is stored only on the up-down, so the control's siblings are searched and the first
    // match wins.
    for (HWND child : parent->children)
        if (WindowPtr c = Find(child); c && c->kind == KvControlKind::UpDown && c->buddy == control) return child;
    return nullptr;
}

std::vector<HWND> KvRadioGroup(HWND button) {
    WindowPtr w = Find(button);
    return w ? RadioGroupOf(*w) : std::vector<HWND>();
}
