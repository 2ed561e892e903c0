/*
 * Runs a test's scripts in place of a person: a modal dialog that opens takes the script at the
 * front of a queue and runs it at once. The queue, the log of opened templates, the recorded
 * message boxes and their answer share one process-wide state, cleared when a session begins and
 * when it ends. The action helpers find a control by id, act through the view functions and then
 * deliver posted messages, so a script sees the effects before its next line.
 */
#include "uitest.h"

#include <gtest/gtest.h>

#include <deque>

#include "renderer.h"

namespace uitest {
namespace {

struct Script {
    int templateId;
    std::function<void(HWND)> run;
};

struct State {
    std::deque<Script> scripts;
    std::vector<int> opened;
    std::vector<MessageBoxRecord> boxes;
    int answer = IDOK;
};

State& TheState() {
    static State state;
    return state;
}

class HeadlessRenderer final : public KvDialogRenderer {
public:
    void RunModal(HWND dialog) override {
        KvWindowView view;
        KvViewWindow(dialog, &view);
        State& state = TheState();
        state.opened.push_back(view.templateId);
        if (state.scripts.empty()) {
            ADD_FAILURE() << "modal dialog " << view.templateId << " opened with no script";
            EndDialog(dialog, -1);
            return;
        }
        // Taken off the queue before it runs, because the script may itself open a modal dialog,
        // which then needs the next entry in front. A mismatched script is used up too: with 116
        // and 120 queued, opening 130 drops 116 and leaves 120 for the following dialog.
        Script script = std::move(state.scripts.front());
        state.scripts.pop_front();
        if (script.templateId != view.templateId) {
            ADD_FAILURE() << "modal dialog " << view.templateId << " opened where " << script.templateId
                          << " was expected";
            EndDialog(dialog, -1);
            return;
        }
        script.run(dialog);
        KvDispatchPostedMessages();
        if (!KvDialogHasEnded(dialog)) {
            ADD_FAILURE() << "the script of dialog " << view.templateId << " left it open";
            EndDialog(dialog, -1);
        }
    }

    int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) override {
        TheState().boxes.push_back(MessageBoxRecord{owner, text, caption, type});
        return TheState().answer;
    }
};

HeadlessRenderer g_renderer;
KvDialogRenderer* g_previous = nullptr;

// The action is the argument, so it has already run when the posted messages it caused are
// delivered here.
bool Done(bool accepted) {
    KvDispatchPostedMessages();
    return accepted;
}

}  // namespace

Session::Session() {
    ResetGlobals();
    g_previous = KvSetDialogRenderer(&g_renderer);
}

Session::~Session() {
    // Must come before ResetGlobals, which empties the queue.
    for (const Script& s : TheState().scripts) ADD_FAILURE() << "dialog " << s.templateId << " never opened";
    KvSetDialogRenderer(g_previous);
    ResetGlobals();
}

void ExpectModal(int templateId, std::function<void(HWND)> script) {
    TheState().scripts.push_back(Script{templateId, std::move(script)});
}

std::vector<int> OpenedDialogs() { return TheState().opened; }

bool Type(HWND dialog, int id, std::wstring_view text) { return Done(KvUserType(GetDlgItem(dialog, id), text)); }
bool Select(HWND dialog, int id, int index) { return Done(KvUserSelect(GetDlgItem(dialog, id), index)); }
bool Click(HWND dialog, int id) { return Done(KvUserClick(GetDlgItem(dialog, id))); }
bool Spin(HWND dialog, int upDownId, int steps) { return Done(KvUserSpin(GetDlgItem(dialog, upDownId), steps)); }
bool Focus(HWND dialog, int id) { return Done(KvUserFocus(GetDlgItem(dialog, id))); }

Ctl Inspect(HWND dialog, int id) {
    Ctl view;
    // The failure does not stop the test; the caller goes on with a default view.
    if (!KvViewWindow(GetDlgItem(dialog, id), &view)) ADD_FAILURE() << "no control " << id;
    return view;
}

std::vector<MessageBoxRecord> TakeMessageBoxes() { return std::exchange(TheState().boxes, {}); }
void SetMessageBoxAnswer(int answer) { TheState().answer = answer; }

// The state is replaced after the windows are destroyed and the posted messages delivered, so
// whatever their handlers record is wiped as well.
void ResetGlobals() {
    for (HWND window : KvTopLevelWindows()) DestroyWindow(window);
    KvDispatchPostedMessages();
    TheState() = State{};
    SetFocus(nullptr);
}

}  // namespace uitest
