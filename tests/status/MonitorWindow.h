// What the status tests share: a window folder of the test's own, a stand-in monitor window
// "Korvane Performance" that keeps every message it is sent (and can be made to hang), and
// the cells of a block as rows.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <win32/window.h>

#include "EnvOverride.h"
#include "TempDir.h"
#include "ui/StatusBlock.h"

namespace statustest {

// Every test has a window folder of its own: tests run side by side.
struct OwnWindowFolder {
    TempDir dir;
    EnvOverride folder{"KV_WINDOW_DIR", dir.file("windows")};
    ~OwnWindowFolder() { KvSetSendMessageTimeout(2000); }
};

struct Message {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM dwData = 0;
    std::vector<BYTE> bytes;
    KvSender from{};
};

class MonitorWindow {
public:
    explicit MonitorWindow(bool open = true) {
        if (open) Open();
    }
    ~MonitorWindow() {
        Release();
        Close();
    }
    MonitorWindow(const MonitorWindow&) = delete;
    MonitorWindow& operator=(const MonitorWindow&) = delete;

    void Open() {
        ASSERT_EQ(m_window.load(), nullptr);
        m_window = KvCreateMessageWindow(
            L"Korvane Performance", [this](UINT m, WPARAM w, LPARAM l, const void* data, DWORD size,
                                           const KvSender& from) -> LRESULT { return Take(m, w, l, data, size, from); });
        ASSERT_NE(m_window.load(), nullptr);
    }
    void Close() {
        if (HWND window = m_window.exchange(nullptr)) KvDestroyMessageWindow(window);
    }
    // From the n-th message on (counted from 0 over the window's life), each is kept but not
    // answered until Release.
    void HangFrom(size_t n) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_hangFrom = n;
    }
    void Release() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_hangFrom = SIZE_MAX;
        m_wake.notify_all();
    }
    // The window closes itself as it takes the n-th message, leaving it unanswered.
    void CloseOn(size_t n) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closeOn = n;
    }

    std::vector<Message> Messages() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_messages;
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_messages.size();
    }
    // The message's block, read strictly.
    StatusBlock Block(size_t n) {
        const std::vector<Message> all = Messages();
        StatusBlock block;
        std::string error;
        EXPECT_LT(n, all.size());
        if (n < all.size()) {
            EXPECT_TRUE(ParseStatusBlock(all[n].bytes.data(), all[n].bytes.size(), &block, &error)) << error;
        }
        return block;
    }

private:
    LRESULT Take(UINT m, WPARAM w, LPARAM l, const void* data, DWORD size, const KvSender& from) {
        std::unique_lock<std::mutex> guard(m_lock);
        Message message{m, w, l, {}, from};
        if (size) message.bytes.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
        m_messages.push_back(std::move(message));
        const size_t index = m_messages.size() - 1;
        m_wake.wait(guard, [&] { return index < m_hangFrom; });
        if (index == m_closeOn)
            if (HWND window = m_window.exchange(nullptr)) KvDestroyMessageWindow(window);
        return TRUE;
    }

    std::atomic<HWND> m_window{nullptr};
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Message> m_messages;
    size_t m_hangFrom = SIZE_MAX;
    size_t m_closeOn = SIZE_MAX;
};

typedef std::tuple<int, int, std::wstring> Cell;  // row, column, text

inline std::vector<Cell> Cells(const StatusBlock& block) {
    std::vector<Cell> cells;
    for (const StatusRecord& r : block.records)
        if (r.kind == STATUS_REC_CELL) cells.emplace_back(r.row, r.column, r.text);
    return cells;
}

// A block written byte by byte, as the format lays it out, to compare the writers against.
class ExpectedBlock {
public:
    explicit ExpectedBlock(DWORD instance) : m_bytes(STATUS_BLOCK_SIZE, 0) {
        for (int i = 0; i < 4; ++i) m_bytes[i] = static_cast<BYTE>(instance >> (8 * i));
    }
    ExpectedBlock& Word(WORD w) {
        m_bytes[m_at++] = static_cast<BYTE>(w);
        m_bytes[m_at++] = static_cast<BYTE>(w >> 8);
        return *this;
    }
    // An ASCII text, its NUL and the two zero bytes after it.
    ExpectedBlock& Text(const char* text) {
        for (const char* c = text; *c; ++c) Word(static_cast<BYTE>(*c));
        return Word(0).Word(0);
    }
    size_t At() const { return m_at; }
    const std::vector<BYTE>& Bytes() const { return m_bytes; }

private:
    std::vector<BYTE> m_bytes;
    size_t m_at = 4;
};

// The announce block of a filter, with each record's offset checked as it is laid down.
inline std::vector<BYTE> AnnounceBlock(DWORD instance) {
    ExpectedBlock b(instance);
    b.Word(50).Word(STATUS_REC_TITLE).Text("Korvane Video Encoder");
    EXPECT_EQ(b.At(), 54u);
    b.Word(20).Word(STATUS_REC_COLUMN).Word(0).Word(100).Text("Name");
    EXPECT_EQ(b.At(), 74u);
    b.Word(22).Word(STATUS_REC_COLUMN).Word(1).Word(200).Text("Value");
    EXPECT_EQ(b.At(), 96u);
    b.Word(4).Word(STATUS_REC_END);
    EXPECT_EQ(b.At(), 100u);
    return b.Bytes();  // the end mark at 100 and everything after it are zero
}

}  // namespace statustest
