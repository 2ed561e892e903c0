// The headless driver for tests: modal dialogs run scripts instead of waiting for a person, and
// the actions are the ones a person's keys make in the terminal view.
//
//   uitest::Session session;                     // installs the headless renderer
//   uitest::ExpectModal(116, [](HWND d) {
//       uitest::Type(d, 1050, L"31");
//       uitest::Click(d, IDOK);
//   });
//   ShowH264Dialog(page);
//
// A modal dialog that opens with no script, or not the template the next script names, fails
// the test and ends at once with -1; so does a script that leaves its dialog open. A script
// that never ran fails the test when the session ends. Tests never hang on a dialog.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "view.h"

namespace uitest {

// The template id of the property frame's window (made from no registered template).
constexpr int kPropertyFrame = 0;

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

void ExpectModal(int templateId, std::function<void(HWND dialog)> script);
// The templates of the modal dialogs that have opened in this session, in order.
std::vector<int> OpenedDialogs();

// The person's actions on the control of that id in the dialog; false when the control is missing
// or takes no such input.
bool Type(HWND dialog, int id, std::wstring_view text);
bool Select(HWND dialog, int id, int index);
bool Click(HWND dialog, int id);
bool Spin(HWND dialog, int upDownId, int steps);
bool Focus(HWND dialog, int id);

using Ctl = KvWindowView;
// The control's state; a missing control fails the test.
Ctl Inspect(HWND dialog, int id);

struct MessageBoxRecord {
    HWND owner;
    std::wstring text, caption;
    UINT type;
};
std::vector<MessageBoxRecord> TakeMessageBoxes();
void SetMessageBoxAnswer(int answer);  // IDOK unless set

// Destroys every window left, and forgets scripts, opened dialogs and message boxes.
void ResetGlobals();

}  // namespace uitest
