// Window messaging between processes. A window is a named endpoint: an AF_UNIX
// SOCK_SEQPACKET socket named after the window title in a per-user 0700 folder
// ($KV_WINDOW_DIR, else $XDG_RUNTIME_DIR/korvane-windows, else /tmp/korvane-windows-<uid>).
// SendMessageW waits for the reply with a time-out, so a hung window cannot block a sender.
#pragma once

#include <functional>
#include <string>

#include "types.h"

constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_USER = 0x0400;

struct COPYDATASTRUCT {
    ULONG_PTR dwData;
    DWORD cbData;
    PVOID lpData;
};
typedef COPYDATASTRUCT* PCOPYDATASTRUCT;

// Windows are found by title only (the class name is not matched).
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
// The folder that holds the window endpoints, created 0700 if missing; empty when it is not a
// directory of this user's with no access for others.
std::wstring KvWindowFolder();
BOOL IsWindow(HWND window);
// WM_COPYDATA carries the COPYDATASTRUCT's bytes; other messages carry wParam and lParam.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HWND GetDesktopWindow();

// Send time-out in milliseconds (default 2000); a timed-out send returns 0.
// WM_COPYDATA blocks are limited to KvMaxCopyDataSize bytes; a larger one is not sent (0).
constexpr DWORD KvMaxCopyDataSize = 1u << 20;
void KvSetSendMessageTimeout(DWORD milliseconds);

// The receiving side: a window that answers messages on its own thread, one message at a time.
// For WM_COPYDATA, lParam is the sender's dwData and data/size its bytes (valid during the call);
// other messages carry wParam and lParam, with no data.
typedef std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam, const void* data, DWORD size)> KvWindowProc;
// Null when the title is taken by a live window or the window folder is unsafe.
HWND KvCreateMessageWindow(LPCWSTR title, KvWindowProc proc);
void KvDestroyMessageWindow(HWND window);
