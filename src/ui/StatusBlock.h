// The status block that a filter sends to the performance monitor: its one definition, written
// by the filter's reporter and read by the monitor, so that the two cannot drift apart.
//
// A block is 1024 bytes, zero-filled: the u32 instance value of the reporting filter, then
// records back to back, each starting with a u16 size (counting itself) and a u16 kind, then a
// u16 0 as the end mark. Integers are little-endian, texts UTF-16LE with a 16-bit NUL and two
// more zero bytes (a record given no text holds the NUL alone).
#pragma once

#include <string>
#include <vector>

#include <win32/types.h>

constexpr size_t STATUS_BLOCK_SIZE = 1024;
constexpr ULONG_PTR STATUS_BLOCK_DATA = 0x4A;  // the dwData of every block's WM_COPYDATA

enum : WORD {
    STATUS_REC_TITLE = 0,   // +4 text
    STATUS_REC_COLUMN = 1,  // +4 u16 column index, +6 u16 column width, +8 text
    STATUS_REC_CELL = 2,    // +4 u16 row, +6 u16 column, +8 text
    STATUS_REC_END = 3,     // the table's header is complete
    STATUS_REC_REMOVE = 4,  // the filter has gone: its table is dropped
};

// Writers over a block being filled; each returns the address just after what it wrote.
// They trust the room they are given: CStatusBlock is the bounded way to fill a block.
BYTE* BeginStatusBlock(BYTE* block, DWORD value);
BYTE* AddStatusTitle(BYTE* position, const WCHAR* text);
BYTE* AddStatusColumn(BYTE* position, WORD column, const WCHAR* text, WORD width);
BYTE* AddStatusCell(BYTE* position, WORD row, WORD column, const WCHAR* text);
BYTE* AddStatusEnd(BYTE* position);
BYTE* AddStatusRemove(BYTE* position);
// Writes the end mark; returns 0.
int TerminateStatusBlock(BYTE* position);
const BYTE* NextStatusRecord(const BYTE* record);
// The size of a record of that kind carrying that text (null: no text).
size_t StatusRecordSize(WORD kind, const WCHAR* text);

// One block, zeroed, with the instance value written, filled record by record. It always keeps
// room for the end mark: a record that would not fit is left out and its call returns false.
class CStatusBlock {
public:
    explicit CStatusBlock(DWORD instance);
    CStatusBlock(const CStatusBlock&) = delete;
    CStatusBlock& operator=(const CStatusBlock&) = delete;

    bool Title(const WCHAR* text);
    bool Column(WORD column, const WCHAR* text, WORD width);
    bool Cell(WORD row, WORD column, const WCHAR* text);
    bool End();
    bool Remove();

    // The whole block, terminated after the last record written.
    const BYTE* Data() const { return m_block; }
    // The meaningful bytes: instance value, records and end mark.
    size_t Used() const { return static_cast<size_t>(m_pos - m_block) + 2; }

private:
    bool Append(WORD kind, WORD first, WORD second, const WCHAR* text);

    BYTE m_block[STATUS_BLOCK_SIZE];
    BYTE* m_pos;
};

// A record as the monitor reads it.
struct StatusRecord {
    WORD kind = 0;
    WORD offset = 0;  // of the record in its block
    WORD row = 0;     // cells
    WORD column = 0;  // cells, and the index of a column record
    WORD width = 0;   // column records
    bool hasText = false;  // false: no text at all, which differs from an empty one
    std::wstring text;     // unpaired surrogates read as U+FFFD
};

struct StatusBlock {
    DWORD instance = 0;
    std::vector<StatusRecord> records;
};

// Reads a block strictly: exactly 1024 bytes; every record of a known kind, at least its
// header long, inside the block and of the size its layout gives; every text terminated where
// its record says. False with the reason for the first fault, and nothing of that block is to
// be used.
bool ParseStatusBlock(const void* data, size_t size, StatusBlock* block, std::string* error);
