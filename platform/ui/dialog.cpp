// Dialogs: creation from templates, modal loops, EndDialog, destruction, posted messages and
// message boxes.
#include <algorithm>
#include <atomic>
#include <cwctype>
#include <deque>

#include <win32/sync.h>

#include "internal.h"
#include "renderer.h"

namespace kvui {
namespace {

// Builds dialogs from stored templates, runs them modally and tears them down. Creation inserts
// the dialog, adds its controls in template order and then sends WM_INITDIALOG. KvRunModal hands
// the waiting to the renderer held here, while EndDialog merely sets a flag and a result that
// KvRunModal reads back. Destruction takes children and owned windows along. Posted messages wait
// in a queue until KvDispatchPostedMessages sends them.
std::atomic<KvDialogRenderer*> g_renderer{nullptr};

// The parameters are kept as raw values, so whatever a pointer in them refers to must live until
// the message is dispatched.
struct PostedMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// Nothing locks it, so posting and dispatching belong on that one thread.
std::deque<PostedMessage> g_posted;  // the user-interface thread's queue

bool SameClass(const std::wstring& a, const wchar_t* b) {
    const std::wstring other(b);
    // The sizes are compared first because this form of std::equal reads as many characters of the
    // second text as the first one has.
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

// Climbs parent links but not owner links; null if the window or one of its parents is not in the
// table.
HWND TopLevelOf(HWND window) {
    for (WindowPtr w = Find(window); w; w = Find(w->parent))
        if (!w->parent) return w->handle;
    return nullptr;
}

// The window is not in the table yet and has no handle until Insert.
WindowPtr NewWindow(KvControlKind kind, DWORD style, DWORD exStyle, std::wstring text, int x, int y, int cx,
                    int cy) {
    auto w = std::make_shared<Window>();
    w->kind = kind;
    w->style = style;
    w->exStyle = exStyle;
    w->text = std::move(text);
    w->rect = RECT{x, y, x + cx, y + cy};
    return w;
}

HWND AddChild(WindowPtr child, HWND parent) {
    WindowPtr p = Find(parent);
    // Checked before Insert, so a missing parent leaves no stray entry in the table.
    if (!p) return nullptr;
    child->parent = parent;
    child->style |= WS_CHILD;
    HWND handle = Insert(child);
    p->children.push_back(handle);
    // The automatic buddy is the sibling created just before the up-down, which is itself last in
    // the list by now. The order of items in a template therefore matters.
    if (child->kind == KvControlKind::UpDown && (child->style & UDS_AUTOBUDDY) && p->children.size() > 1)
        child->buddy = p->children[p->children.size() - 2];
    return handle;
}

}  // namespace

KvControlKind KindOfClass(const std::wstring& className) {
    if (SameClass(className, WC_BUTTONW)) return KvControlKind::Button;
    if (SameClass(className, WC_EDITW)) return KvControlKind::Edit;
    if (SameClass(className, WC_STATICW)) return KvControlKind::Static;
    if (SameClass(className, WC_COMBOBOXW)) return KvControlKind::ComboBox;
    if (SameClass(className, UPDOWN_CLASSW)) return KvControlKind::UpDown;
    if (SameClass(className, TRACKBAR_CLASSW)) return KvControlKind::Trackbar;
    return KvControlKind::Other;
}

HWND CreateControl(HWND dialog, const StoredItem& item) {
    const KvControlKind kind = KindOfClass(item.className);
    if (kind == KvControlKind::Other) return nullptr;
    WindowPtr w = NewWindow(kind, item.style, item.exStyle, item.text, item.x, item.y, item.cx, item.cy);
    w->id = item.id;
    w->image = item.image;
    // A drop-down list shows its selection, so the template's text is dropped.
    if (kind == KvControlKind::ComboBox && (item.style & 3) == CBS_DROPDOWNLIST) w->text.clear();
    return AddChild(std::move(w), dialog);
}

HWND CreateFromTemplate(HMODULE module, const StoredTemplate& tmpl, HWND parent, DLGPROC proc, LPARAM param) {
    const bool child = (tmpl.style & WS_CHILD) != 0;
    // A child dialog cannot do without its parent. A top-level one can, and then has no owner.
    if (child && !Find(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    WindowPtr w = NewWindow(KvControlKind::Dialog, tmpl.style, child && (tmpl.style & DS_CONTROL) ? WS_EX_CONTROLPARENT : 0,
                            tmpl.title, tmpl.x, tmpl.y, tmpl.cx, tmpl.cy);
    w->proc = proc;
    w->module = module;
    w->templateId = tmpl.id;
    HWND dialog = nullptr;
    if (child) {
        dialog = AddChild(w, parent);
    } else {
        // The owner is the whole top-level window even when a control inside it was passed, since
        // KvRunModal disables the owner.
        w->owner = TopLevelOf(parent);
        dialog = Insert(w);
    }
    // One failing item undoes the whole dialog. The dialog procedure then gets WM_DESTROY without
    // having had WM_INITDIALOG.
    for (const StoredItem& item : tmpl.items)
        if (!CreateControl(dialog, item)) {
            DestroyWindow(dialog);
            // Set after the destruction, which may change the last error itself.
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    HWND first = nullptr;
    // Looks for the first visible, enabled tab stop among the direct children, to pass as wParam
    // of WM_INITDIALOG.
    for (HWND c : w->children)
        if (WindowPtr cw = Find(c); cw && (cw->style & WS_TABSTOP) && (cw->style & WS_VISIBLE) &&
                                    !(cw->style & WS_DISABLED)) {
            first = c;
            break;
        }
    Send(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    // The WM_INITDIALOG handler may have destroyed the dialog.
    return IsWindow(dialog) ? dialog : nullptr;
}

}  // namespace kvui

using namespace kvui;

// Returns the previous renderer, so the caller can put it back.
KvDialogRenderer* KvSetDialogRenderer(KvDialogRenderer* renderer) { return g_renderer.exchange(renderer); }
KvDialogRenderer* KvGetDialogRenderer() { return g_renderer; }

HWND CreateDialogIndirectParamW(HINSTANCE module, const KvDialogTemplate* tmpl, HWND parent, DLGPROC proc,
                                LPARAM param) {
    if (!tmpl) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateFromTemplate(module, StoreTemplate(*tmpl), parent, proc, param);
}

HWND CreateDialogParamW(HINSTANCE module, int templateId, HWND parent, DLGPROC proc, LPARAM param) {
    auto tmpl = FindTemplate(module, templateId);
    if (!tmpl) {
        SetLastError(1814);  // ERROR_RESOURCE_NAME_NOT_FOUND
        return nullptr;
    }
    return CreateFromTemplate(module, *tmpl, parent, proc, param);
}

INT_PTR KvRunModal(HWND dialog) {
    // This shared pointer keeps the record readable even if the dialog is destroyed while it runs.
    WindowPtr w = Find(dialog);
    if (!w || w->kind != KvControlKind::Dialog) return -1;
    ShowWindow(dialog, SW_SHOW);  // a modal dialog shows whatever its template says
    HWND owner = w->owner;
    // An owner that was already disabled, say by an outer modal dialog, must stay so when this one
    // ends.
    const bool disableOwner = owner && IsWindowEnabled(owner);
    if (disableOwner) EnableWindow(owner, FALSE);
    HWND focusBefore = CurrentFocus();
    // Leaves the focus alone if WM_INITDIALOG already put it inside the dialog.
    if (!IsWithin(focusBefore, dialog)) {  // the first focus comes without notifications
        const std::vector<HWND> stops = KvTabStops(dialog);
        MoveFocus(stops.empty() ? nullptr : stops.front(), false);
    }
    w->modal = true;
    // Delivers what was posted during creation. One of these messages, or WM_INITDIALOG before
    // them, may already have ended the dialog, and then the renderer is not started.
    KvDispatchPostedMessages();
    if (!w->ended) {
        if (KvDialogRenderer* renderer = g_renderer.load()) renderer->RunModal(dialog);
        if (!w->ended) {  // no renderer, or one that gave up
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            w->ended = true;
            w->result = -1;
        }
    }
    w->modal = false;
    // The owner is enabled before the focus goes back, so the focus does not land in a disabled
    // window.
    if (disableOwner) EnableWindow(owner, TRUE);
    if (focusBefore && IsWindow(focusBefore)) MoveFocus(focusBefore, false);
    return w->result;
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE module, const KvDialogTemplate* tmpl, HWND owner, DLGPROC proc,
                                LPARAM param) {
    HWND dialog = CreateDialogIndirectParamW(module, tmpl, owner, proc, param);
    if (!dialog) return -1;
    // The dialog is destroyed here and not by KvRunModal. A result of -1 stands for failed
    // creation as well as for a loop that could not run.
    const INT_PTR result = KvRunModal(dialog);
    DestroyWindow(dialog);
    return result;
}

INT_PTR DialogBoxParamW(HINSTANCE module, int templateId, HWND owner, DLGPROC proc, LPARAM param) {
    HWND dialog = CreateDialogParamW(module, templateId, owner, proc, param);
    if (!dialog) return -1;
    const INT_PTR result = KvRunModal(dialog);
    DestroyWindow(dialog);
    return result;
}

// Only marks the dialog as ended; the window lives on until it is destroyed. A second call
// replaces the result.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    WindowPtr w = Find(dialog);
    if (!w || w->kind != KvControlKind::Dialog) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    w->ended = true;
    w->result = result;
    return TRUE;
}

// A window that no longer exists counts as ended, so a loop that polls this stops.
bool KvDialogHasEnded(HWND dialog) {
    WindowPtr w = Find(dialog);
    return !w || w->ended;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR text, DWORD style, int x, int y, int cx, int cy,
                     HWND parent, HMENU id, HINSTANCE, LPVOID) {
    // A live parent is required: this makes child controls, not top-level windows.
    if (!className || !Find(parent)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The id arrives in the menu parameter, as is usual for child windows. Positions and sizes are
    // narrowed to short.
    const StoredItem item{static_cast<int>(reinterpret_cast<INT_PTR>(id)), className, style, exStyle,
                          text ? text : L"", static_cast<short>(x), static_cast<short>(y), static_cast<short>(cx),
                          static_cast<short>(cy), 0};
    return CreateControl(parent, item);
}

BOOL DestroyWindow(HWND window) {
    WindowPtr w = Find(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Sent while the children still exist, so the handler can read their contents.
    Send(window, WM_DESTROY, 0, 0);
    ClearFocusWithin(window);
    // Works on a copy, because each child removes itself from the parent's list as it goes.
    for (HWND child : std::vector<HWND>(w->children)) DestroyWindow(child);
    // The list is a snapshot, so Find checks that a window has not already gone along with an
    // earlier one.
    for (HWND top : TopLevelWindows())  // windows it owns go with it
        if (WindowPtr t = Find(top); t && t->owner == window) DestroyWindow(top);
    if (WindowPtr parent = Find(w->parent)) std::erase(parent->children, window);
    Erase(window);
    return TRUE;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!Find(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    g_posted.push_back(PostedMessage{window, message, wParam, lParam});
    return TRUE;
}

void KvDispatchPostedMessages() {
    while (!g_posted.empty()) {
        const PostedMessage m = g_posted.front();
        // Removed before sending, because the handler may post more or open a modal dialog that
        // dispatches from this same queue. What it posts is delivered in this call too.
        g_posted.pop_front();
        // Messages whose window has been destroyed since are dropped.
        if (Find(m.window)) Send(m.window, m.message, m.wParam, m.lParam);
    }
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    KvDialogRenderer* renderer = g_renderer.load();
    if (!renderer) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    HWND top = TopLevelOf(owner);
    // As in KvRunModal, an owner that was disabled beforehand is not enabled afterwards.
    const bool disable = top && IsWindowEnabled(top);
    if (disable) EnableWindow(top, FALSE);
    const int answer = renderer->ShowMessageBox(owner, text ? text : L"", caption ? caption : L"Error", type);
    if (disable) EnableWindow(top, TRUE);
    return answer;
}
