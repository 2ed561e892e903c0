// The dialog core's own state: the window table, the stored templates and the pieces the core's
// files share. Not for dialog code.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "resources.h"
#include "ui.h"
#include "view.h"

namespace kvui {

struct Window {
    HWND handle = nullptr;
    KvControlKind kind = KvControlKind::Other;
    int id = 0;
    DWORD style = 0, exStyle = 0;
    std::wstring text;
    RECT rect{};            // in the parent's client area; a top-level window's is on the screen
    HWND parent = nullptr;  // child windows
    HWND owner = nullptr;   // top-level windows
    std::vector<HWND> children;  // creation order
    LONG_PTR userData = 0;

    // Dialogs.
    DLGPROC proc = nullptr;
    HMODULE module = nullptr;
    int templateId = 0;
    LONG_PTR dialogUser = 0, msgResult = 0;
    bool modal = false, ended = false;
    INT_PTR result = 0;

    // Controls.
    std::vector<std::wstring> items;  // combo box
    int curSel = -1;
    UINT check = BST_UNCHECKED;  // buttons
    int lower = 100, upper = 0, pos = 0;  // up-down: the platform's default range runs backwards
    HWND buddy = nullptr;
    int trackMin = 0, trackMax = 100, trackPos = 0;
    int image = 0;
    bool replaceText = false;  // edit reached by Tab: the next typed text replaces the whole text
};

using WindowPtr = std::shared_ptr<Window>;

// ---- the table -----------------------------------------------------------------------------------
bool IsLocalHandle(HWND window);
WindowPtr Find(HWND window);
HWND Insert(WindowPtr window);
void Erase(HWND window);
std::vector<HWND> TopLevelWindows();
void EnsureLocalWindowsInstalled();

// ---- messages --------------------------------------------------------------------------------------
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ControlMessage(Window& control, UINT message, WPARAM wParam, LPARAM lParam);
// The controls' actions that code and a person share.
bool ClickButton(HWND button);
bool StepUpDown(Window& upDown, int steps);
int ReadUpDownPosition(Window& upDown, bool* error);
std::vector<HWND> RadioGroupOf(const Window& button);
// WM_COMMAND to the control's parent.
void Notify(HWND control, WORD code);
// Gives the focus with (notify) or without the notifications of the controls that lose and gain it.
void MoveFocus(HWND window, bool notify);
HWND CurrentFocus();
void ClearFocusWithin(HWND window);
// The window itself or one of its descendants.
bool IsWithin(HWND window, HWND ancestor);

// ---- templates -------------------------------------------------------------------------------------
struct StoredItem {
    int id;
    std::wstring className;
    DWORD style, exStyle;
    std::wstring text;
    short x, y, cx, cy;
    int image;
};
struct StoredTemplate {
    int id;
    DWORD style;
    short x, y, cx, cy;
    std::wstring title, font;
    int pointSize;
    std::vector<StoredItem> items;
};
StoredTemplate StoreTemplate(const KvDialogTemplate& tmpl);
std::shared_ptr<const StoredTemplate> FindTemplate(HMODULE module, int id);
HWND CreateFromTemplate(HMODULE module, const StoredTemplate& tmpl, HWND parent, DLGPROC proc, LPARAM param);
HWND CreateControl(HWND dialog, const StoredItem& item);
KvControlKind KindOfClass(const std::wstring& className);

// ---- text ------------------------------------------------------------------------------------------
bool ParseInteger(const std::wstring& text, bool isSigned, int64_t* value);
std::wstring ToText(int64_t value);

}  // namespace kvui
