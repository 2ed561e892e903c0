// kvperfmon: the performance monitor. Opens the window "Korvane Performance" and shows, for
// every encoder filter that announces itself to it, the filter's table of name and value rows,
// redrawn as the filters report. With --log it prints each record on a line of its own instead.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <win32/format.h>
#include <win32/window.h>

#include "PerfMonitor.h"

namespace {

constexpr wchar_t kTitle[] = L"Korvane Performance";

void Usage() {
    std::printf(
        "usage: kvperfmon [--log]\n"
        "  Opens the window \"Korvane Performance\" and shows the state of every encoder filter that\n"
        "  reports to it, one table per filter, redrawn as reports arrive.\n"
        "  --log   print each record received on a line of its own (for scripts), and why a block\n"
        "          was refused\n"
        "  The window lives in the folder named by KV_WINDOW_DIR (default: a folder of this user's in\n"
        "  XDG_RUNTIME_DIR, else in /tmp); the filters must see the same folder.\n");
}

// Owns the monitor's tables and all normal output. The public methods take m_lock and then call
// Show or Draw, so a report on the window's thread and a resize on the main thread cannot mix
// their output.
class Screen {
public:
    // m_tty stays false under --log even on a terminal, so no escape sequence ever gets into the
    // record lines. It is also false when stdout is redirected.
    Screen(bool log, std::string folder) : m_log(log), m_tty(!log && isatty(STDOUT_FILENO)), m_folder(std::move(folder)) {}

    void Open() {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_log) {
            std::printf("window \"%s\" open in %s\n", KvNarrow(kTitle).c_str(), m_folder.c_str());
            std::fflush(stdout);
            return;
        }
        if (m_tty) std::fputs("\x1b[?1049h\x1b[?25l", stdout);  // a screen of its own, no cursor
        Draw();
    }
    void Close() {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_tty) std::fputs("\x1b[?25h\x1b[?1049l", stdout);
        std::fflush(stdout);
    }
    // The returned lines matter only under --log; otherwise the whole picture is rebuilt from the
    // state kept in m_monitor.
    void Receive(UINT message, LPARAM dwData, const void* data, DWORD size, const KvSender& from) {
        std::lock_guard<std::mutex> guard(m_lock);
        Show(m_monitor.Receive(from, message, dwData, data, size));
    }
    void Gone(const KvSender& from) {
        std::lock_guard<std::mutex> guard(m_lock);
        Show(m_monitor.SenderGone(from));
    }
    void Redraw() {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_log) Draw();
    }

private:
    // Call with m_lock held, as for Draw. Neither may lock it again, because std::mutex is not
    // recursive.
    void Show(const std::vector<std::string>& lines) {
        if (!m_log) return Draw();
        for (const std::string& line : lines) std::printf("%s\n", line.c_str());
        // A pipe is fully buffered, so without this flush a script would get the records late and
        // in bursts.
        std::fflush(stdout);
    }
    void Draw() {
        winsize size{};
        // The size is asked for on each draw, so a resize needs nothing more than Redraw. Without
        // a usable size the width falls back to 100 and the number of lines is not limited.
        const bool sized = m_tty && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col && size.ws_row;
        const size_t width = sized ? size.ws_col : 100;
        const size_t tables = m_monitor.Tables().size();
        std::vector<std::string> lines = {"Korvane Performance, window in " + m_folder + ": " + std::to_string(tables) +
                                          (tables == 1 ? " filter" : " filters")};
        for (std::string& line : m_monitor.Render(width)) lines.push_back(std::move(line));
        if (m_monitor.Rejected()) {
            lines.emplace_back();
            lines.push_back(std::to_string(m_monitor.Rejected()) + " blocks refused; the last: " +
                            m_monitor.LastRejection());
        }
        // A screen that cannot hold every line says so on its last one, instead of scrolling.
        if (sized && lines.size() > size.ws_row) {
            // The note takes a row itself. With 30 lines on 24 rows, 23 lines stay, hidden is 30 -
            // 23 = 7, and the note fills row 24.
            const size_t hidden = lines.size() - (size.ws_row - 1);
            lines.resize(size.ws_row - 1);
            lines.push_back("(" + std::to_string(hidden) + " more lines below: a taller terminal shows them)");
        }
        const std::string eol = m_tty ? "\x1b[K\n" : "\n";
        std::string screen = m_tty ? "\x1b[H" : "";
        // On a terminal the last line gets no newline, since one on the bottom row would scroll
        // the picture. Each row is overwritten in place, and the erase after it removes what a
        // longer old line left there.
        for (size_t i = 0; i < lines.size(); ++i)
            screen += (m_tty ? ClipLine(lines[i], width) : lines[i]) + (i + 1 < lines.size() || !m_tty ? eol : "\x1b[K");
        // Clears rows left from a taller previous picture; in redirected output a blank line
        // separates the pictures instead.
        screen += m_tty ? "\x1b[J" : "\n";
        std::fputs(screen.c_str(), stdout);
        std::fflush(stdout);
    }

    std::mutex m_lock;  // the tables and the terminal: the window's thread and the main thread
    CPerfMonitor m_monitor;
    const bool m_log;
    const bool m_tty;
    const std::string m_folder;
};

}  // namespace

int main(int argc, char** argv) {
    bool log = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--log") {
            log = true;
        } else {
            Usage();
            return arg == "-h" || arg == "--help" ? 0 : 2;
        }
    }
    // Signals are taken by the main thread alone; the window's thread never sees them.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) sigaddset(&signals, s);
    // Must come before the window is created: a new thread inherits the signal mask of its
    // creator, and sigwait below needs these signals blocked.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a closed terminal or pipe ends the output, not the program

    const std::wstring folder = KvWindowFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "kvperfmon: the window folder is not a folder of this user's closed to others\n");
        return 1;
    }
    Screen screen(log, KvNarrow(folder));
    // Both callbacks hold screen by reference, so it has to outlive the window.
    HWND window = KvCreateMessageWindow(
        kTitle,
        [&](UINT message, WPARAM, LPARAM dwData, const void* data, DWORD size, const KvSender& from) -> LRESULT {
            screen.Receive(message, dwData, data, size, from);
            return TRUE;
        },
        [&](const KvSender& from) { screen.Gone(from); });
    if (!window) {
        std::fprintf(stderr, "kvperfmon: cannot open the window \"%s\" in %s (is another monitor running there?)\n",
                     KvNarrow(kTitle).c_str(), KvNarrow(folder).c_str());
        return 1;
    }
    screen.Open();
    for (;;) {
        int received = 0;
        if (sigwait(&signals, &received) != 0) continue;
        if (received == SIGWINCH) {
            screen.Redraw();
            continue;
        }
        // SIGINT, SIGTERM and SIGHUP all end here, with exit status 0.
        break;
    }
    // The window goes before the terminal is restored, as a picture drawn after Close would land
    // on the user's normal screen.
    KvDestroyMessageWindow(window);
    screen.Close();
    return 0;
}
