/*
 * Keeps tables built from the status blocks that filters send, and turns them into text. Receive
 * checks the message, parses the block and tests the limits before it changes m_tables, so a
 * refused block leaves just the count and text that Reject records. Accepted records are applied
 * in order, with one log line each, and SenderGone later drops the tables of a closed connection.
 * Render lays the tables out as screen lines. Text from senders has its control characters escaped
 * for the log and replaced for the screen.
 */
#include "PerfMonitor.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include <win32/format.h>

#include "ui/StatusBlock.h"

namespace {

std::string Prefix(const KvSender& from) {
    return "pid=" + std::to_string(from.processId) + " conn=" + std::to_string(from.connection);
}

// The ranges below 0x20 and from 0x7F to 0x9F. Both Printable and QuoteStatusText rely on this
// test.
bool Control(wchar_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// What a screen shows of a text: control characters, which could drive the terminal, as '?'.
std::string Printable(const std::wstring& text) {
    // Replaces one character by one before the conversion to UTF-8, so the text keeps its length
    // in characters.
    std::wstring shown = text;
    for (wchar_t& c : shown)
        if (Control(c)) c = L'?';
    return KvNarrow(shown);
}

// Counts the bytes that aren't UTF-8 continuation bytes (binary 10xxxxxx): "é" is C3 A9 and counts
// as one. ClipLine uses the same rule, so the two agree on widths.
size_t Columns(const std::string& utf8) {
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string RecordLine(const std::string& prefix, const StatusRecord& r) {
    // Room for the longest case: " column " and " width=" with two ten-digit numbers take 36
    // characters.
    char fields[64];
    switch (r.kind) {
        case STATUS_REC_TITLE: return prefix + " title " + QuoteStatusText(r.hasText, r.text);
        case STATUS_REC_COLUMN:
            std::snprintf(fields, sizeof fields, " column %u width=%u ", r.column, r.width);
            return prefix + fields + QuoteStatusText(r.hasText, r.text);
        case STATUS_REC_CELL:
            std::snprintf(fields, sizeof fields, " cell %u %u ", r.row, r.column);
            return prefix + fields + QuoteStatusText(r.hasText, r.text);
        case STATUS_REC_END: return prefix + " end";
        default: return prefix + " remove";
    }
}

}  // namespace

std::string ClipLine(const std::string& line, size_t width) {
    // Cuts where the character after the last allowed one begins, so no character is split. With
    // width 2, "aéb" has lead bytes at 0, 1 and 3; at 3 seen is already 2, and the first three
    // bytes, "aé", are returned.
    size_t seen = 0;
    for (size_t i = 0; i < line.size(); ++i)
        if ((line[i] & 0xC0) != 0x80 && seen++ == width) return line.substr(0, i);
    return line;
}

std::string QuoteStatusText(bool hasText, const std::wstring& text) {
    // The unquoted dash keeps a record without text apart from one whose text is empty, which
    // shows as two quotes.
    if (!hasText) return "-";
    std::string quoted = "\"";
    for (wchar_t c : text) {
        if (c == L'"' || c == L'\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (Control(c)) {
            // Control characters end at 0x9F, so two hex digits suffice: four characters and the
            // terminator.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
            quoted += escape;
        } else {
            quoted += KvNarrow(std::wstring(1, c));
        }
    }
    return quoted + "\"";
}

std::string CPerfMonitor::Reject(const KvSender& from, const std::string& reason) {
    ++m_rejected;
    m_lastRejection = Prefix(from) + " reject: " + reason;
    return m_lastRejection;
}

std::vector<std::string> CPerfMonitor::Receive(const KvSender& from, UINT message, LPARAM dwData, const void* data,
                                               DWORD size) {
    if (message != WM_COPYDATA) return {Reject(from, "message " + std::to_string(message) + ", not WM_COPYDATA")};
    if (static_cast<ULONG_PTR>(dwData) != STATUS_BLOCK_DATA)
        return {Reject(from, "a block marked " + std::to_string(dwData) + ", not a status block")};
    StatusBlock block;
    std::string error;
    if (!ParseStatusBlock(data, size, &block, &error)) return {Reject(from, error)};

    const TableKey key{from.connection, block.instance};
    const auto found = m_tables.find(key);
    // What the block would add, checked before anything of it is kept.
    if (found == m_tables.end() && m_tables.size() >= kMaxTables)
        return {Reject(from, "more than " + std::to_string(kMaxTables) + " tables")};
    // Cells the table already has are overwritten and add nothing, and the set counts a new cell
    // once even if the block repeats it. With 4090 cells kept, a block with 6 new ones and any
    // number of overwrites reaches 4096 and passes; a seventh is refused.
    std::set<std::pair<WORD, WORD>> added;
    for (const StatusRecord& r : block.records)
        if (r.kind == STATUS_REC_CELL && (found == m_tables.end() || !found->second.cells.count({r.row, r.column})))
            added.insert({r.row, r.column});
    // A remove inside the block isn't credited, so the old cells still count against the limit.
    const size_t cells = found == m_tables.end() ? 0 : found->second.cells.size();
    if (cells + added.size() > kMaxCellsPerTable)
        return {Reject(from, "more than " + std::to_string(kMaxCellsPerTable) + " cells in one table")};

    const std::string prefix = Prefix(from) + " instance=" + std::to_string(block.instance);
    std::vector<std::string> lines;
    // Creates the table on its first block. The pointer stays good while records are added,
    // because a std::map doesn't move its elements.
    PerfTable* table = &m_tables[key];
    table->processId = from.processId;
    for (const StatusRecord& r : block.records) {
        lines.push_back(RecordLine(prefix, r));
        if (!table) {  // records after a remove start the table anew
            table = &m_tables[key];
            table->processId = from.processId;
        }
        switch (r.kind) {
            case STATUS_REC_TITLE:
                table->hasTitle = true;
                table->title = r.text;
                break;
            case STATUS_REC_COLUMN: table->columns[r.column] = PerfColumn{r.width, r.text}; break;
            case STATUS_REC_CELL: table->cells[{r.row, r.column}] = r.text; break;
            case STATUS_REC_END: table->complete = true; break;
            case STATUS_REC_REMOVE:
                // Erasing destroys what table points to, so it is nulled; the next record, if
                // there is one, makes a fresh table under the same key.
                m_tables.erase(key);
                table = nullptr;
                break;
        }
    }
    return lines;
}

std::vector<std::string> CPerfMonitor::SenderGone(const KvSender& from) {
    // The first half of the key is the connection, so all instances reported over it go together.
    std::erase_if(m_tables, [&](const auto& entry) { return entry.first.first == from.connection; });
    return {Prefix(from) + " gone"};
}

std::vector<std::string> CPerfMonitor::Render(size_t width) const {
    std::vector<std::string> lines;
    for (const auto& entry : m_tables) {
        // Named, not bound: the row lambdas below capture the table.
        const TableKey& key = entry.first;
        const PerfTable& table = entry.second;
        lines.emplace_back();
        lines.push_back((table.hasTitle ? Printable(table.title) : std::string("(no title)")) + "  [pid " +
                        std::to_string(table.processId) + ", instance " + std::to_string(key.second) + "]");
        // Every column named by the header or used by a cell; a column's width unit is taken as
        // eight to a character, and it widens to its longest text.
        std::map<WORD, size_t> widths;
        // A header width of 80 gives 10 characters, but a 14-character title widens the column to
        // 14.
        for (const auto& [index, column] : table.columns)
            widths[index] = std::max<size_t>(column.width / 8, Columns(Printable(column.text)));
        // A column that has cells but no header enters the map here with width 0 and then grows to
        // its longest text.
        for (const auto& [at, text] : table.cells)
            widths[at.second] = std::max(widths[at.second], Columns(Printable(text)));
        // Builds one line, asking textOf for the text of each column. Padding is held back until
        // the next column: with widths 10 and 5, "fps" leaves pad = 7, which is written before the
        // two-space gap in front of the second text.
        auto row = [&](auto textOf) {
            std::string line = " ";
            size_t pad = 0;  // what the previous column's text left of its width
            for (const auto& [index, w] : widths) {
                const std::string text = textOf(index);
                line += std::string(pad, ' ') + "  " + text;
                // The min keeps this unsigned subtraction from wrapping should a text be wider
                // than its column.
                pad = w - std::min(w, Columns(text));
            }
            return line;
        };
        if (!table.columns.empty()) {
            lines.push_back(row([&](WORD index) {
                auto c = table.columns.find(index);
                return c == table.columns.end() ? std::string() : Printable(c->second.text);
            }));
            lines.push_back(row([&](WORD index) { return std::string(widths[index], '-'); }));
        }
        // Only rows that have a cell are shown, in ascending order, so gaps in the row numbers
        // leave no blank lines.
        std::set<WORD> rows;
        for (const auto& [at, text] : table.cells) rows.insert(at.first);
        for (WORD r : rows)
            lines.push_back(row([&](WORD index) {
                auto c = table.cells.find({r, index});
                return c == table.cells.end() ? std::string() : Printable(c->second);
            }));
    }
    for (std::string& line : lines) {
        // Clipping comes first because the cut can leave spaces at the end. For a line with
        // nothing but spaces find_last_not_of returns npos, and npos + 1 wraps to 0, which empties
        // it.
        line = ClipLine(line, width);
        line.erase(line.find_last_not_of(' ') + 1);
    }
    return lines;
}
