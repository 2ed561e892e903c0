// The process-wide window table. A local handle is a tag in the high bits (never a user-space
// address, so never a remote window's handle) and a serial that is not reused, so a handle kept
// after its window was destroyed stays invalid.
#include <map>
#include <mutex>

#include <win32/sync.h>

#include "internal.h"

namespace kvui {
namespace {

constexpr uint64_t kHandleTag = 0xC0DEull << 48;
constexpr uint64_t kTagMask = 0xFFFFull << 48;

struct Table {
    std::mutex lock;
    std::map<uint64_t, WindowPtr> windows;  // by serial: creation order
    uint64_t nextSerial = 1;
};

Table& TheTable() {
    static auto* table = new Table;  // outlives every static destructor that might still ask
    return *table;
}

HWND g_focus = nullptr;  // the user-interface thread's focus

uint64_t Serial(HWND window) { return reinterpret_cast<uint64_t>(window) & ~kTagMask; }

bool Owns(HWND window) { return IsLocalHandle(window); }
BOOL LocalIsWindow(HWND window) { return Find(window) ? TRUE : FALSE; }

WORD FocusCode(const Window& w, bool gained) {
    switch (w.kind) {
        case KvControlKind::Edit: return gained ? EN_SETFOCUS : EN_KILLFOCUS;
        case KvControlKind::ComboBox: return gained ? CBN_SETFOCUS : CBN_KILLFOCUS;
        case KvControlKind::Button:
            if (w.style & BS_NOTIFY) return gained ? BN_SETFOCUS : BN_KILLFOCUS;
            return 0xFFFF;
        default: return 0xFFFF;
    }
}

void NotifyFocus(HWND window, bool gained) {
    WindowPtr w = Find(window);
    if (!w || !w->parent) return;
    const WORD code = FocusCode(*w, gained);
    if (code != 0xFFFF) Notify(window, code);
}

}  // namespace

bool IsLocalHandle(HWND window) { return (reinterpret_cast<uint64_t>(window) & kTagMask) == kHandleTag; }

WindowPtr Find(HWND window) {
    if (!IsLocalHandle(window)) return nullptr;
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.windows.find(Serial(window));
    return it == table.windows.end() ? nullptr : it->second;
}

HWND Insert(WindowPtr window) {
    EnsureLocalWindowsInstalled();
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    const uint64_t serial = table.nextSerial++;
    window->handle = reinterpret_cast<HWND>(kHandleTag | serial);
    table.windows[serial] = std::move(window);
    return reinterpret_cast<HWND>(kHandleTag | serial);
}

void Erase(HWND window) {
    WindowPtr keep;  // the window object goes only after the lock is released
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.windows.find(Serial(window));
    if (it == table.windows.end()) return;
    keep = std::move(it->second);
    table.windows.erase(it);
}

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> result;
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    for (const auto& [serial, w] : table.windows)
        if (!w->parent) result.push_back(w->handle);
    return result;
}

void EnsureLocalWindowsInstalled() {
    static const KvDialogWindows handler{Owns, LocalIsWindow, Send};
    static std::once_flag once;
    std::call_once(once, [] { KvSetDialogWindows(&handler); });
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowPtr w = Find(window);  // held for the call: a window may destroy itself while it runs
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->kind != KvControlKind::Dialog) return ControlMessage(*w, message, wParam, lParam);

    INT_PTR answer = w->proc ? w->proc(window, message, wParam, lParam) : FALSE;
    switch (message) {
        case WM_CTLCOLORSTATIC:
        case WM_INITDIALOG: return answer;
        default: break;
    }
    if (answer) return w->msgResult;
    // What the platform's own dialog procedure does for a message the dialog left.
    switch (message) {
        case WM_SETTEXT:
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH: return ControlMessage(*w, message, wParam, lParam);
        case DM_GETDEFID:
            for (HWND child : w->children)
                if (WindowPtr c = Find(child); c && c->kind == KvControlKind::Button &&
                                               (c->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                    return MAKELONG(c->id, DC_HASDEFID);
            return 0;
        case WM_CLOSE:
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(window, IDCANCEL)));
            return 0;
        default: return 0;
    }
}

void Notify(HWND control, WORD code) {
    WindowPtr w = Find(control);
    if (!w || !w->parent) return;
    Send(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), code), reinterpret_cast<LPARAM>(control));
}

HWND CurrentFocus() {
    if (g_focus && !Find(g_focus)) g_focus = nullptr;
    return g_focus;
}

void MoveFocus(HWND window, bool notify) {
    HWND old = CurrentFocus();
    if (old == window) return;
    g_focus = window;
    if (!notify) return;
    if (old) NotifyFocus(old, false);
    if (window && g_focus == window) NotifyFocus(window, true);
}

bool IsWithin(HWND window, HWND ancestor) {
    for (HWND w = window; w;) {
        if (w == ancestor) return true;
        WindowPtr p = Find(w);
        w = p ? p->parent : nullptr;
    }
    return false;
}

void ClearFocusWithin(HWND window) {
    if (IsWithin(CurrentFocus(), window)) g_focus = nullptr;
}

}  // namespace kvui

using namespace kvui;

HWND SetFocus(HWND window) {
    HWND old = CurrentFocus();
    if (window && !Find(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    MoveFocus(window, true);
    return old;
}

HWND GetFocus() { return CurrentFocus(); }
