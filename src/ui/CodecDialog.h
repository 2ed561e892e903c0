// The shape every codec settings dialog shares: initialisation from the page's record on
// WM_INITDIALOG, read-back on OK, EndDialog with 1 for OK and 2 for Cancel, and enabling rules
// applied again after commands. Also the control helpers the dialogs and the page read and write
// their controls with.
#pragma once

#include <initializer_list>
#include <string>

#include <ui/ui.h>

class CEncodeProperty;

// The page whose codec settings dialog was opened last (null until one opens).
extern CEncodeProperty* g_pSettingsPage;

// The private message that applies a dialog's rules again; nothing in the module sends it.
constexpr UINT WM_KV_APPLY_RULES = 2000;

struct CodecDialogShape {
    void (*init)(CEncodeProperty* page);  // the initialisation operations, in order
    int (*save)(CEncodeProperty* page);   // read-back on OK; null: OK reads nothing
    void (*rules)(HWND dialog, CEncodeProperty* settingsPage);  // null: no rules
    int rulesFrom;       // 0: after every command; else only after commands from this control
    bool rulesNeedPage;  // the rules wait for g_pSettingsPage
};

INT_PTR CodecDialogMessage(const CodecDialogShape& shape, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Opens the dialog modally, owned by the page's window; 0 whatever the dialog answered.
int ShowCodecDialogBox(CEncodeProperty* page, int templateId, DLGPROC proc);

namespace dlg {

void FillList(HWND dialog, int id, std::initializer_list<LPCWSTR> items);
void AddToList(HWND dialog, int id, const std::wstring& item);
int ListCount(HWND dialog, int id);
void Select(HWND dialog, int id, int index);  // an index the list has not leaves no selection
// The selection; false when the list has none.
bool Selection(HWND dialog, int id, int* index);
void Enable(HWND dialog, int id, bool enable);
void SetCheck(HWND dialog, int id, bool checked);
bool IsChecked(HWND dialog, int id);
void ShowNumber(HWND dialog, int id, int32_t value);
// A typed number is outside input: an unsigned decimal (0 when the text is none), kept within
// the record's signed fields, so that no digits a person types turn negative.
int32_t ReadNumber(HWND dialog, int id);
std::wstring ReadText(HWND dialog, int id, int maxCount);
// Attaches the up-down to its buddy with the range and the position (the field's low 16 bits).
void AttachSpin(HWND dialog, int spinId, int buddyId, int lower, int upper, int32_t position);
// The up-down's position (the low 16 bits of its answer, sign-extended), within its range.
int SpinPosition(HWND dialog, int spinId);
void SetSpinPosition(HWND dialog, int spinId, int position);

}  // namespace dlg
