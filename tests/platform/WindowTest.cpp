/*
 * Tests message windows that are found by title and reached through Unix-domain sockets in the
 * folder named by KV_WINDOW_DIR. A test creates a window with a handler, looks it up with
 * FindWindowW and sends to it; the handler's return value comes back as the result of
 * SendMessageW. Handlers run on a different thread from the sender, so what they record is guarded
 * by a mutex or kept in an atomic. A failed send returns 0, so handlers return other values where
 * a test must tell an answer from a failure.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <win32/sync.h>
#include <win32/window.h>

#include "EnvOverride.h"
#include "TempDir.h"

namespace {

// For tests that need a window to exist but do not look at its answers.
LRESULT Ignore(UINT, WPARAM, LPARAM, const void*, DWORD, const KvSender&) { return 0; }

class Windows : public ::testing::Test {
protected:
    // Must stay ahead of folder, whose initializer calls dir.file; members are built in
    // declaration order.
    TempDir dir;
    EnvOverride folder{"KV_WINDOW_DIR", dir.file("windows")};

    // The timeout outlives a test, and one test lowers it to 50 ms. TearDown also runs after a
    // failed assertion, so the next test starts with 2000 again.
    void TearDown() override { KvSetSendMessageTimeout(2000); }
};

TEST_F(Windows, CopyDataAndPlainMessagesRoundTrip) {
    std::mutex lock;
    std::string received;
    LPARAM receivedParam = 0;
    WPARAM receivedW = 0;
    pid_t sender = 0;
    HWND window = KvCreateMessageWindow(L"Korvane Test Window", [&](UINT message, WPARAM w, LPARAM l, const void* data,
                                                                    DWORD size, const KvSender& from) -> LRESULT {
        std::lock_guard<std::mutex> guard(lock);
        receivedW = w;
        receivedParam = l;
        sender = from.processId;
        if (message == WM_COPYDATA) {
            received.assign(static_cast<const char*>(data), size);
            // Puts the size into the reply, so the sender can check that the length arrived: 12
            // bytes give 1012 and an empty block gives 1000.
            return 1000 + size;
        }
        return static_cast<LRESULT>(message);
    });
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(nullptr, KvCreateMessageWindow(L"Korvane Test Window", Ignore));  // the title is taken
    EXPECT_TRUE(IsWindow(window));

    HWND found = FindWindowW(nullptr, L"Korvane Test Window");
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(found, FindWindowW(nullptr, L"Korvane Test Window"));  // one connection for the process
    EXPECT_TRUE(IsWindow(found));
    char bytes[] = "status block";
    // The terminator is left out, so 12 bytes are sent. The first field, 77, reaches the handler
    // as its LPARAM, while data and size are passed separately.
    COPYDATASTRUCT block{77, sizeof bytes - 1, bytes};
    EXPECT_EQ(1012, SendMessageW(found, WM_COPYDATA, 5, reinterpret_cast<LPARAM>(&block)));
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ("status block", received);
        EXPECT_EQ(77, receivedParam);
        EXPECT_EQ(5u, receivedW);
        EXPECT_EQ(getpid(), sender);
    }
    // Plain messages carry both parameters unchanged, and a negative LPARAM keeps its sign.
    EXPECT_EQ(static_cast<LRESULT>(WM_USER + 1), SendMessageW(found, WM_USER + 1, 9, -3));
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(-3, receivedParam);
        EXPECT_EQ(9u, receivedW);
    }
    EXPECT_EQ(static_cast<LRESULT>(WM_USER), SendMessageW(window, WM_USER, 0, 0));  // the creator's handle too
    COPYDATASTRUCT empty{1, 0, nullptr};
    EXPECT_EQ(1000, SendMessageW(found, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty)));
    // One byte over the limit, while the buffer holds just 13 bytes: the size has to be refused
    // before the data is read.
    COPYDATASTRUCT huge{1, KvMaxCopyDataSize + 1, bytes};
    EXPECT_EQ(0, SendMessageW(found, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&huge)));
    EXPECT_EQ(0, SendMessageW(found, WM_COPYDATA, 0, 0));
    EXPECT_TRUE(IsWindow(found));  // refused blocks are not the window's fault

    // Destroying the window ends both the creator's handle and the one FindWindowW returned.
    KvDestroyMessageWindow(window);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(IsWindow(found));
    EXPECT_EQ(nullptr, FindWindowW(nullptr, L"Korvane Test Window"));
    EXPECT_EQ(0, SendMessageW(found, WM_USER, 0, 0));
    EXPECT_EQ(ERROR_INVALID_WINDOW_HANDLE, GetLastError());
}

// A window that closes is gone for its senders at once, and a window opened again under the
// same title is another window: the old handle stays dead.
TEST_F(Windows, RestartedWindowIsANewWindow) {
    HWND first = KvCreateMessageWindow(L"Restarted", Ignore);
    ASSERT_NE(nullptr, first);
    HWND before = FindWindowW(nullptr, L"Restarted");
    ASSERT_NE(nullptr, before);
    KvDestroyMessageWindow(first);
    // No SIGPIPE: the send meets a closed connection (nothing asked IsWindow first).
    EXPECT_EQ(0, SendMessageW(before, WM_USER, 0, 0));
    EXPECT_EQ(ERROR_INVALID_WINDOW_HANDLE, GetLastError());

    // Echoes the message number, so a delivered WM_USER cannot be mistaken for the 0 of a failed
    // send.
    HWND second = KvCreateMessageWindow(L"Restarted", [](UINT m, WPARAM, LPARAM, const void*, DWORD, const KvSender&) {
        return static_cast<LRESULT>(m);
    });
    ASSERT_NE(nullptr, second);
    EXPECT_FALSE(IsWindow(before));
    EXPECT_EQ(0, SendMessageW(before, WM_USER, 0, 0));
    // The title has to be looked up again: before does not come back to life when a window with
    // the same title appears.
    HWND after = FindWindowW(nullptr, L"Restarted");
    ASSERT_NE(nullptr, after);
    EXPECT_NE(before, after);
    EXPECT_EQ(static_cast<LRESULT>(WM_USER), SendMessageW(after, WM_USER, 0, 0));
    KvDestroyMessageWindow(second);
}

// A title names a window in the folder in use: two folders, two windows.
TEST_F(Windows, SameTitleInAnotherFolderIsAnotherWindow) {
    // Builds a handler that returns a fixed number, which shows which of the two windows answered.
    auto answer = [](LRESULT value) {
        return [value](UINT, WPARAM, LPARAM, const void*, DWORD, const KvSender&) { return value; };
    };
    HWND first = KvCreateMessageWindow(L"Same", answer(1));
    ASSERT_NE(nullptr, first);
    HWND firstFound = FindWindowW(nullptr, L"Same");
    HWND second = nullptr;
    {
        // In this scope titles are looked up in the other folder. When it ends, the same title
        // leads to the first window again.
        EnvOverride other{"KV_WINDOW_DIR", dir.file("other")};
        second = KvCreateMessageWindow(L"Same", answer(2));
        ASSERT_NE(nullptr, second);
        HWND secondFound = FindWindowW(nullptr, L"Same");
        EXPECT_NE(firstFound, secondFound);
        EXPECT_EQ(2, SendMessageW(secondFound, WM_USER, 0, 0));
    }
    EXPECT_EQ(firstFound, FindWindowW(nullptr, L"Same"));
    EXPECT_EQ(1, SendMessageW(firstFound, WM_USER, 0, 0));
    EXPECT_EQ(2, SendMessageW(second, WM_USER, 0, 0));  // its creator's handle still reaches it
    KvDestroyMessageWindow(first);
    KvDestroyMessageWindow(second);
}

// A window that does not answer in time has gone: later sends return at once.
TEST_F(Windows, HungReceiverTimesOutAndCountsAsGone) {
    // Holds the handler back until the test lets it go. It stays open until the window is
    // destroyed, because the handler waits on it.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> calls{0};
    HWND window = KvCreateMessageWindow(L"Hung", [&](UINT, WPARAM, LPARAM, const void*, DWORD,
                                                     const KvSender&) -> LRESULT {
        ++calls;
        // The limit keeps a failing test from hanging for good; it is far longer than the 50 ms
        // the sender waits.
        WaitForSingleObject(release, 10000);
        return 1;
    });
    ASSERT_NE(nullptr, window);
    HWND found = FindWindowW(nullptr, L"Hung");
    ASSERT_NE(nullptr, found);
    KvSetSendMessageTimeout(50);
    EXPECT_EQ(0, SendMessageW(found, WM_USER, 0, 0));
    EXPECT_EQ(ERROR_TIMEOUT, GetLastError());
    EXPECT_FALSE(IsWindow(found));
    // The first send failed with ERROR_TIMEOUT; this one fails with ERROR_INVALID_WINDOW_HANDLE,
    // as the handle already counts as dead.
    EXPECT_EQ(0, SendMessageW(found, WM_USER, 0, 0));
    EXPECT_EQ(ERROR_INVALID_WINDOW_HANDLE, GetLastError());
    // Frees the handler before the window is destroyed, so that its call can return.
    SetEvent(release);
    KvDestroyMessageWindow(window);
    EXPECT_EQ(1, calls.load());  // the second message never reached the window
    CloseHandle(release);
}

// Threads share the process's one connection; every reply reaches the thread that asked.
TEST_F(Windows, ManyThreadsShareOneConnection) {
    std::mutex lock;
    // Collects the connection ids the handler sees; a set keeps each one once, so its size is the
    // number of connections used.
    std::set<uint64_t> connections;
    HWND window = KvCreateMessageWindow(L"Shared", [&](UINT, WPARAM w, LPARAM, const void*, DWORD,
                                                       const KvSender& from) -> LRESULT {
        std::lock_guard<std::mutex> guard(lock);
        connections.insert(from.connection);
        return static_cast<LRESULT>(w * 3);
    });
    ASSERT_NE(nullptr, window);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Different for each send, since i stays below 50 and threads are 1000 apart:
                // thread 7 ends at 7049 and expects 21147. A reply handed to the wrong thread
                // would therefore not match.
                const WPARAM value = static_cast<WPARAM>(t * 1000 + i);
                HWND found = FindWindowW(nullptr, L"Shared");
                if (SendMessageW(found, WM_USER, value, 0) != static_cast<LRESULT>(value * 3)) ++wrong;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(0, wrong.load());
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(1u, connections.size());
    }
    KvDestroyMessageWindow(window);
}

// A sender that sends something other than a message is let go; the window goes on.
TEST_F(Windows, MalformedSenderIsDroppedAndReported) {
    std::mutex lock;
    std::vector<uint64_t> gone;
    // The second callback is told which sender has gone; the first one handles messages as in the
    // other tests.
    HWND window = KvCreateMessageWindow(
        L"Strict", [](UINT m, WPARAM, LPARAM, const void*, DWORD, const KvSender&) { return static_cast<LRESULT>(m); },
        [&](const KvSender& from) {
            std::lock_guard<std::mutex> guard(lock);
            gone.push_back(from.connection);
        });
    ASSERT_NE(nullptr, window);
    // Connects by hand, past SendMessageW, so that bytes which are not a message can be sent. The
    // window's socket is in the folder under its title.
    int raw = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir.file("windows") + "/Strict";
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(0, connect(raw, reinterpret_cast<const sockaddr*>(&address), sizeof address));
    const char garbage[5] = {1, 2, 3, 4, 5};
    // MSG_NOSIGNAL turns a closed peer into an error result instead of a SIGPIPE that would end
    // the test program.
    ASSERT_EQ(5, send(raw, garbage, sizeof garbage, MSG_NOSIGNAL));
    char reply[8];
    EXPECT_GE(0, recv(raw, reply, sizeof reply, 0));  // closed (or reset), never answered
    close(raw);
    // A proper sender is still answered after the bad one was dropped.
    EXPECT_EQ(static_cast<LRESULT>(WM_USER), SendMessageW(FindWindowW(nullptr, L"Strict"), WM_USER, 0, 0));
    KvDestroyMessageWindow(window);
    std::lock_guard<std::mutex> guard(lock);
    // Counted after the window is destroyed. One report is expected, so the ordinary connection
    // used just above adds none.
    EXPECT_EQ(1u, gone.size());
}

TEST_F(Windows, FolderOpenToOthersIsRefused) {
    // The override only names the folder, so the test makes it here to control its mode.
    ASSERT_EQ(0, mkdir(dir.file("windows").c_str(), 0700));
    EXPECT_EQ(KvWiden(dir.file("windows") + "/"), KvWindowFolder());
    // 0755 lets other users list and enter the folder. KvWindowFolder then returns an empty path,
    // and both creating and finding a window fail.
    ASSERT_EQ(0, chmod(dir.file("windows").c_str(), 0755));
    EXPECT_EQ(L"", KvWindowFolder());
    EXPECT_EQ(nullptr, KvCreateMessageWindow(L"Refused", Ignore));
    EXPECT_EQ(nullptr, FindWindowW(nullptr, L"Refused"));
}

TEST_F(Windows, UnknownHandlesAndTheDesktop) {
    EXPECT_EQ(0, SendMessageW(nullptr, WM_USER, 0, 0));
    EXPECT_EQ(nullptr, FindWindowW(nullptr, L"Nobody Here"));
    EXPECT_NE(nullptr, GetDesktopWindow());
    EXPECT_EQ(GetDesktopWindow(), GetDesktopWindow());
    EXPECT_TRUE(IsWindow(GetDesktopWindow()));
    // The address of dir is a non-null value that was never handed out as a window, so it must be
    // recognised as unknown.
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(&dir)));
    EXPECT_EQ(0, SendMessageW(reinterpret_cast<HWND>(&dir), WM_USER, 0, 0));
}

TEST_F(Windows, EveryWindowLiesOnTheOneMonitor) {
    // The desktop window is valid without being created, which makes it the reference for the
    // monitor the other windows must report.
    const HMONITOR primary = MonitorFromWindow(GetDesktopWindow(), MONITOR_DEFAULTTONULL);
    ASSERT_NE(nullptr, primary);
    HWND own = KvCreateMessageWindow(L"On The Monitor", Ignore);
    ASSERT_NE(nullptr, own);
    EXPECT_EQ(primary, MonitorFromWindow(own, MONITOR_DEFAULTTONULL));
    KvDestroyMessageWindow(own);
    // No window, no monitor, unless the caller asks for one anyway.
    const HWND none = reinterpret_cast<HWND>(&dir);
    EXPECT_EQ(nullptr, MonitorFromWindow(none, MONITOR_DEFAULTTONULL));
    EXPECT_EQ(nullptr, MonitorFromWindow(nullptr, MONITOR_DEFAULTTONULL));
    // With these two flags an unknown or null window falls back to the primary monitor, where
    // MONITOR_DEFAULTTONULL gives null.
    EXPECT_EQ(primary, MonitorFromWindow(none, MONITOR_DEFAULTTOPRIMARY));
    EXPECT_EQ(primary, MonitorFromWindow(nullptr, MONITOR_DEFAULTTONEAREST));
}

}  // namespace
