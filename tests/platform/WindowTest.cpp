#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <string>

#include <win32/sync.h>
#include <win32/window.h>

#include "EnvOverride.h"
#include "TempDir.h"

namespace {

class Windows : public ::testing::Test {
protected:
    TempDir dir;
    EnvOverride folder{"KV_WINDOW_DIR", dir.file("windows")};
};

TEST_F(Windows, CopyDataAndPlainMessagesRoundTrip) {
    std::mutex lock;
    std::string received;
    LPARAM receivedParam = 0;
    WPARAM receivedW = 0;
    HWND window = KvCreateMessageWindow(L"Korvane Test Window", [&](UINT message, WPARAM w, LPARAM l, const void* data,
                                                                    DWORD size) -> LRESULT {
        std::lock_guard<std::mutex> guard(lock);
        receivedW = w;
        receivedParam = l;
        if (message == WM_COPYDATA) {
            received.assign(static_cast<const char*>(data), size);
            return 1000 + size;
        }
        return static_cast<LRESULT>(message);
    });
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(nullptr, KvCreateMessageWindow(L"Korvane Test Window", [](UINT, WPARAM, LPARAM, const void*, DWORD) {
                  return LRESULT{0};
              }));  // the title is taken

    HWND found = FindWindowW(nullptr, L"Korvane Test Window");
    ASSERT_EQ(window, found);
    EXPECT_TRUE(IsWindow(found));
    char bytes[] = "status block";
    COPYDATASTRUCT block{77, sizeof bytes - 1, bytes};
    EXPECT_EQ(1012, SendMessageW(found, WM_COPYDATA, 5, reinterpret_cast<LPARAM>(&block)));
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ("status block", received);
        EXPECT_EQ(77, receivedParam);
        EXPECT_EQ(5u, receivedW);
    }
    EXPECT_EQ(static_cast<LRESULT>(WM_USER + 1), SendMessageW(found, WM_USER + 1, 9, -3));
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(-3, receivedParam);
        EXPECT_EQ(9u, receivedW);
    }
    COPYDATASTRUCT empty{1, 0, nullptr};
    EXPECT_EQ(1000, SendMessageW(found, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty)));
    COPYDATASTRUCT huge{1, KvMaxCopyDataSize + 1, bytes};
    EXPECT_EQ(0, SendMessageW(found, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&huge)));
    EXPECT_EQ(0, SendMessageW(found, WM_COPYDATA, 0, 0));

    KvDestroyMessageWindow(window);
    EXPECT_FALSE(IsWindow(found));
    EXPECT_EQ(nullptr, FindWindowW(nullptr, L"Korvane Test Window"));
    EXPECT_EQ(0, SendMessageW(found, WM_USER, 0, 0));
}

TEST_F(Windows, HungReceiverTimesOut) {
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HWND window = KvCreateMessageWindow(L"Hung", [&](UINT, WPARAM, LPARAM, const void*, DWORD) -> LRESULT {
        WaitForSingleObject(release, 5000);
        return 1;
    });
    ASSERT_NE(nullptr, window);
    KvSetSendMessageTimeout(50);
    EXPECT_EQ(0, SendMessageW(window, WM_USER, 0, 0));
    EXPECT_EQ(ERROR_TIMEOUT, GetLastError());
    KvSetSendMessageTimeout(2000);
    SetEvent(release);
    KvDestroyMessageWindow(window);
    CloseHandle(release);
}

TEST_F(Windows, FolderOpenToOthersIsRefused) {
    ASSERT_EQ(0, mkdir(dir.file("windows").c_str(), 0700));
    EXPECT_EQ(KvWiden(dir.file("windows") + "/"), KvWindowFolder());
    ASSERT_EQ(0, chmod(dir.file("windows").c_str(), 0755));
    EXPECT_EQ(L"", KvWindowFolder());
    EXPECT_EQ(nullptr, KvCreateMessageWindow(L"Refused", [](UINT, WPARAM, LPARAM, const void*, DWORD) {
                  return LRESULT{0};
              }));
    EXPECT_EQ(nullptr, FindWindowW(nullptr, L"Refused"));
}

TEST_F(Windows, UnknownHandlesAndTheDesktop) {
    EXPECT_EQ(0, SendMessageW(nullptr, WM_USER, 0, 0));
    EXPECT_EQ(nullptr, FindWindowW(nullptr, L"Nobody Here"));
    EXPECT_NE(nullptr, GetDesktopWindow());
    EXPECT_TRUE(IsWindow(GetDesktopWindow()));
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(&dir)));
}

}  // namespace
