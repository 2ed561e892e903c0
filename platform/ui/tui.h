// The terminal view of the dialogs (ncursesw): one dialog unit across is a quarter of a cell,
// one down an eighth of a row, so a template's layout maps onto the character grid.
// Keys: Tab and Shift-Tab move the focus, Space presses a button or toggles a check box or radio
// button, Up and Down step a list or an up-down (on its buddy), Left and Right a trackbar,
// typing edits a field, Enter is OK and Esc Cancel. The focused control is shown in reverse.
// The view uses the controlling terminal (/dev/tty), so standard input and output stay free for
// data. While the screen is up, what the process writes to standard error is held back and
// written out once the screen is gone, so that log lines do not tear the dialogs.
#pragma once

#include <memory>

#include "renderer.h"

class KvTerminalRenderer final : public KvDialogRenderer {
public:
    KvTerminalRenderer();
    ~KvTerminalRenderer();
    KvTerminalRenderer(const KvTerminalRenderer&) = delete;
    KvTerminalRenderer& operator=(const KvTerminalRenderer&) = delete;

    // The process has a controlling terminal the view can use.
    static bool TerminalAvailable();

    void RunModal(HWND dialog) override;
    int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) override;

private:
    struct Screen;
    std::unique_ptr<Screen> m_screen;
};
