// Window messaging between processes. A window is a named endpoint: an AF_UNIX
// SOCK_SEQPACKET socket named after the window title in a per-user 0700 folder
// ($KV_WINDOW_DIR, else $XDG_RUNTIME_DIR/korvane-windows, else /tmp/korvane-windows-<uid>).
//
// A process holds one connection per window title, shared by all its threads: FindWindowW
// returns it while the window lives, and a new handle once the window has gone and another
// with the same title answers. SendMessageW waits for the reply with a time-out; a window
// that does not answer in time, or whose process has ended, has gone for good (IsWindow
// fails on its handle), so a hung window can hold a sender up once, never for ever.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "types.h"

constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_USER = 0x0400;

// Show commands.
constexpr UINT SW_HIDE = 0;
constexpr UINT SW_SHOWNORMAL = 1;
constexpr UINT SW_SHOW = 5;

struct COPYDATASTRUCT {
    ULONG_PTR dwData;
    DWORD cbData;
    PVOID lpData;
};
typedef COPYDATASTRUCT* PCOPYDATASTRUCT;

// Windows are found by title only (the class name is not matched). A window created by this
// process is found like any other, through a connection of its own (a handle of its own).
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
// The folder that holds the window endpoints, created 0700 if missing; empty when it is not a
// directory of this user's with no access for others.
std::wstring KvWindowFolder();
BOOL IsWindow(HWND window);
// WM_COPYDATA carries the COPYDATASTRUCT's bytes; other messages carry wParam and lParam.
// Returns the window procedure's result; 0 with the last error set when the window has gone
// (ERROR_INVALID_WINDOW_HANDLE) or did not answer in time (ERROR_TIMEOUT).
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HWND GetDesktopWindow();

// The stand-in desktop has one monitor, and every window lies on it. A handle that is no window
// has no monitor: MONITOR_DEFAULTTONULL gives null, the other two the one monitor.
typedef struct KvMonitor* HMONITOR;
constexpr DWORD MONITOR_DEFAULTTONULL = 0x0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 0x1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 0x2;
HMONITOR MonitorFromWindow(HWND window, DWORD flags);

// Dialogs and their controls belong to the user-interface layer, which installs the handler
// that answers for their handles; every other handle is one of the windows above. owns() must
// tell a handle apart without a lock and without reading through it: it is asked from any thread.
struct KvDialogWindows {
    bool (*owns)(HWND window);
    BOOL (*isWindow)(HWND window);
    LRESULT (*send)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};
void KvSetDialogWindows(const KvDialogWindows* handler);

// Send time-out in milliseconds (default 2000): how long a sender waits for its turn on a
// connection and then for the reply.
// WM_COPYDATA blocks are limited to KvMaxCopyDataSize bytes; a larger one is not sent (0).
constexpr DWORD KvMaxCopyDataSize = 1u << 20;
void KvSetSendMessageTimeout(DWORD milliseconds);

// The receiving side: a window that answers messages on its own thread, one message at a time.
// Each connected sender (one per process, as above) is told apart by its connection number,
// unique for the window's life, and carries its process id as the system reports it.
struct KvSender {
    uint64_t connection;
    pid_t processId;
};
// For WM_COPYDATA, lParam is the sender's dwData and data/size its bytes (valid during the call);
// other messages carry wParam and lParam, with no data.
typedef std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam, const void* data, DWORD size,
                              const KvSender& sender)>
    KvWindowProc;
// Called on the window's thread when a sender's connection has ended (its process let the
// window go or ended, or it sent something that is not a message).
typedef std::function<void(const KvSender& sender)> KvSenderGoneProc;
// Null when the title is taken by a live window or the window folder is unsafe.
HWND KvCreateMessageWindow(LPCWSTR title, KvWindowProc proc, KvSenderGoneProc gone = nullptr);
// Closes the window and every connection to it; its senders see it gone at once. Destroyed from
// its own procedure, it leaves the message it is taking unanswered.
void KvDestroyMessageWindow(HWND window);
