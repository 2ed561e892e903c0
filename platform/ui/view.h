// What a renderer (or a test) sees of the windows, and the actions a person can take on them.
// A renderer only reads this view and turns keys into these actions; tests script the same
// actions, so what a test drives is what a person does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui.h"

enum class KvControlKind { Dialog, Button, Edit, Static, ComboBox, UpDown, Trackbar, Other };

struct KvWindowView {
    HWND handle = nullptr;
    KvControlKind kind = KvControlKind::Other;
    int id = 0;
    DWORD style = 0, exStyle = 0;
    std::wstring text;  // a dialog's title; a combo box shows its selected entry
    RECT rect{};        // dialog units, in the parent's client area
    HWND parent = nullptr, owner = nullptr;
    bool enabled = false;      // the window's own state
    bool visible = false;      // the window's own state
    bool takesInput = false;   // enabled and visible, with every window above it
    UINT checked = 0;
    int curSel = -1;
    std::vector<std::wstring> items;
    int lower = 0, upper = 0, pos = 0;  // up-down and trackbar
    HWND buddy = nullptr;
    int image = 0;
    std::wstring imageLabel;
    int templateId = 0;  // dialogs
    bool modal = false, ended = false;
    bool replaceOnType = false;  // an edit reached by Tab: what is typed next replaces its text
};

bool KvViewWindow(HWND window, KvWindowView* view);
std::vector<HWND> KvChildWindows(HWND window);
// Top-level windows in the order they were made; the last is on top.
std::vector<HWND> KvTopLevelWindows();

// The colours a static control is painted with, as its parent answers WM_CTLCOLORSTATIC.
struct KvStaticLook {
    COLORREF text = 0x000000;
    COLORREF background = 0xFFFFFF;
    bool transparent = false;
    bool brushGiven = false;  // the parent answered with a brush, whose colour is background
};
KvStaticLook KvStaticColours(HWND control);

// ---- a person's actions ---------------------------------------------------------------------------
// Each answers false, and does nothing, when the control takes no such input.
bool KvUserFocus(HWND control);
// Replaces an edit's text as typing would (ES_NUMBER keeps digits only; ES_READONLY refuses).
bool KvUserType(HWND edit, std::wstring_view text);
bool KvUserSelect(HWND comboBox, int index);
bool KvUserClick(HWND button);
// Steps up (positive) or down; arrow keys on an up-down's buddy do the same.
bool KvUserSpin(HWND upDown, int steps);
// Moves a trackbar's thumb by steps (within its range).
bool KvUserSlide(HWND trackbar, int steps);
// Enter presses the default button (IDOK when none is marked), Esc IDCANCEL.
bool KvUserEnter(HWND dialog);
bool KvUserEscape(HWND dialog);
// Tab and Shift-Tab: the next control, in template order, that takes input and has WS_TABSTOP,
// going into child dialogs (DS_CONTROL) in place.
bool KvUserTab(HWND dialog, bool backward);
std::vector<HWND> KvTabStops(HWND dialog);
// The radio buttons of the button's group (WS_GROUP to the next WS_GROUP), in template order.
std::vector<HWND> KvRadioGroup(HWND button);
// The up-down whose buddy the control is (null when none).
HWND KvUpDownOfBuddy(HWND control);
