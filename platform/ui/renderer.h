// Who shows the dialogs: a renderer runs each modal loop and shows message boxes. Without one
// (a host with no display) a modal dialog ends at once with -1 and a message box answers 0, so
// nothing ever waits for a person who is not there.
#pragma once

#include <string>

#include "ui.h"

class KvDialogRenderer {
public:
    // Returns once the dialog has ended (KvDialogHasEnded); the core ends a dialog that is still
    // open when this returns with -1.
    virtual void RunModal(HWND dialog) = 0;
    // The button pressed: IDOK, IDCANCEL, IDYES or IDNO.
    virtual int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) = 0;

protected:
    ~KvDialogRenderer() = default;
};

// The renderer of this process (null: none); returns the previous one.
KvDialogRenderer* KvSetDialogRenderer(KvDialogRenderer* renderer);
KvDialogRenderer* KvGetDialogRenderer();

bool KvDialogHasEnded(HWND dialog);
// Delivers the messages posted so far; a modal loop calls it after each input.
void KvDispatchPostedMessages();
// Runs a modal loop on a dialog made by CreateDialog*: disables its owner's top-level window
// meanwhile and returns the result given to EndDialog. The dialog is not destroyed.
INT_PTR KvRunModal(HWND dialog);
