// What the performance monitor knows: one table per reporting filter instance, kept from the
// status blocks that the filters send, and the two ways it shows them (a log line per record,
// a screen of tables).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <win32/window.h>

struct PerfColumn {
    WORD width = 0;
    std::wstring text;
};

struct PerfTable {
    pid_t processId = 0;
    bool hasTitle = false;
    std::wstring title;
    bool complete = false;  // its header has ended
    std::map<WORD, PerfColumn> columns;
    std::map<std::pair<WORD, WORD>, std::wstring> cells;  // by (row, column)
};

class CPerfMonitor {
public:
    // A table per filter instance of each sender: instance values are only unique within the
    // process that sent them.
    typedef std::pair<uint64_t, DWORD> TableKey;  // (connection, instance value)

    // Limits that keep a sender from growing the monitor without end.
    static constexpr size_t kMaxTables = 256;
    static constexpr size_t kMaxCellsPerTable = 4096;

    // One message from a sender: applies it whole or not at all, and returns the log lines it
    // makes (one per record, or one saying why it was refused).
    std::vector<std::string> Receive(const KvSender& from, UINT message, LPARAM dwData, const void* data, DWORD size);
    // A sender's connection has ended: its tables go.
    std::vector<std::string> SenderGone(const KvSender& from);

    const std::map<TableKey, PerfTable>& Tables() const { return m_tables; }
    size_t Rejected() const { return m_rejected; }
    const std::string& LastRejection() const { return m_lastRejection; }

    // The tables as lines of a screen at most `width` characters wide.
    std::vector<std::string> Render(size_t width) const;

private:
    std::string Reject(const KvSender& from, const std::string& reason);

    std::map<TableKey, PerfTable> m_tables;
    size_t m_rejected = 0;
    std::string m_lastRejection;
};

// A text as a log line shows it: quoted, with quotes, backslashes and control characters
// escaped; "-" for a record that carries no text.
std::string QuoteStatusText(bool hasText, const std::wstring& text);

// The first `width` characters of a line of UTF-8 (a character to a column).
std::string ClipLine(const std::string& line, size_t width);
