/*
 * Builds and reads the fixed-size status block. Both ways of writing, the free Add functions and
 * CStatusBlock, end in PutUnits, which lays out one record, and RecordBytes gives the size for
 * both the room check and the size field. CStatusBlock measures a record before writing it and
 * renews the end mark after it. Reading goes through ParseStatusBlock, which walks the records by
 * their size fields and checks each one before storing it. HeaderSize and CarriesText describe the
 * layout for both directions, so a new kind has to be added there first.
 */
#include "ui/StatusBlock.h"

#include <cstdio>

#include <win32/format.h>

namespace {

constexpr size_t kShortHeader = 4;   // size, kind
constexpr size_t kLongHeader = 8;    // size, kind and two u16 fields
constexpr size_t kEndMark = 2;

size_t HeaderSize(WORD kind) { return kind == STATUS_REC_COLUMN || kind == STATUS_REC_CELL ? kLongHeader : kShortHeader; }

// Relies on the order of the kinds: title, column and cell are 0 to 2, and the kinds without text
// come after them.
bool CarriesText(WORD kind) { return kind <= STATUS_REC_CELL; }

// The NUL and, after a text, its two zero bytes.
size_t TextBytes(const std::u16string* text) { return text ? 2 * text->size() + 4 : 2; }

// The title "AB" takes 4 + 2 * 2 + 4 = 12 bytes, an empty title 8, and a title with no text 6.
size_t RecordBytes(WORD kind, const std::u16string* text) {
    return HeaderSize(kind) + (CarriesText(kind) ? TextBytes(text) : 0);
}

BYTE* PutWord(BYTE* p, WORD value) {
    p[0] = static_cast<BYTE>(value);
    p[1] = static_cast<BYTE>(value >> 8);
    return p + 2;
}

WORD GetWord(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// One record: header fields, then for the kinds with a text the text, its NUL and two zero bytes.
BYTE* PutUnits(BYTE* p, WORD kind, WORD first, WORD second, const std::u16string* text) {
    // The size field has 16 bits. Append() keeps records far below that limit; callers of the free
    // writers must do so themselves.
    BYTE* q = PutWord(PutWord(p, static_cast<WORD>(RecordBytes(kind, text))), kind);
    if (HeaderSize(kind) == kLongHeader) q = PutWord(PutWord(q, first), second);
    if (!CarriesText(kind)) return q;
    if (text)
        for (char16_t unit : *text) q = PutWord(q, unit);
    q = PutWord(q, 0);
    return text ? PutWord(q, 0) : q;
}

BYTE* PutRecord(BYTE* p, WORD kind, WORD first, WORD second, const WCHAR* text) {
    // Null stays null here instead of becoming an empty string, because the two are written
    // differently.
    if (!text || !CarriesText(kind)) return PutUnits(p, kind, first, second, nullptr);
    const std::u16string units = KvToUtf16(text);
    return PutUnits(p, kind, first, second, &units);
}

// The arguments are size_t to match %zu, and those a format does not use are ignored. A longer
// message is cut to fit the buffer.
std::string Describe(const char* format, size_t a, size_t b = 0, size_t c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// The text of the record at [start, end): a NUL and nothing more (no text), or the text, its
// NUL and two zero bytes.
bool ReadText(const BYTE* block, size_t start, size_t end, StatusRecord* record, std::string* error) {
    size_t nul = start;
    while (nul + 2 <= end && GetWord(block + nul) != 0) nul += 2;
    // Only a NUL wholly inside the record counts, so the scan cannot run on into the next record.
    if (nul + 2 > end) {
        *error = Describe("record at offset %zu: its text has no terminator", record->offset);
        return false;
    }
    // For "AB" in a 12-byte title, start is 4, nul is 8 and after is 12 - 10 = 2. With no text,
    // nul equals start and after is 0. An empty text has nul at start too, but after is 2, which
    // is how hasText tells them apart.
    const size_t after = end - (nul + 2);
    if (after == 0 && nul != start) {
        *error = Describe("record at offset %zu: its text lacks the two zero bytes after the terminator",
                          record->offset);
        return false;
    }
    if (after != 0 && (after != 2 || GetWord(block + nul + 2) != 0)) {
        *error = Describe("record at offset %zu: %zu bytes after its text where two zero bytes belong",
                          record->offset, after);
        return false;
    }
    record->hasText = after == 2;
    std::u16string units;
    for (size_t p = start; p < nul; p += 2) units.push_back(static_cast<char16_t>(GetWord(block + p)));
    record->text = KvFromUtf16(units);
    return true;
}

}  // namespace

BYTE* BeginStatusBlock(BYTE* block, DWORD value) {
    block[0] = static_cast<BYTE>(value);
    block[1] = static_cast<BYTE>(value >> 8);
    block[2] = static_cast<BYTE>(value >> 16);
    block[3] = static_cast<BYTE>(value >> 24);
    return block + 4;
}

BYTE* AddStatusTitle(BYTE* position, const WCHAR* text) { return PutRecord(position, STATUS_REC_TITLE, 0, 0, text); }

BYTE* AddStatusColumn(BYTE* position, WORD column, const WCHAR* text, WORD width) {
    return PutRecord(position, STATUS_REC_COLUMN, column, width, text);
}

BYTE* AddStatusCell(BYTE* position, WORD row, WORD column, const WCHAR* text) {
    return PutRecord(position, STATUS_REC_CELL, row, column, text);
}

BYTE* AddStatusEnd(BYTE* position) { return PutRecord(position, STATUS_REC_END, 0, 0, nullptr); }

BYTE* AddStatusRemove(BYTE* position) { return PutRecord(position, STATUS_REC_REMOVE, 0, 0, nullptr); }

// The position is not moved on, so a record added later at the same place overwrites the mark.
int TerminateStatusBlock(BYTE* position) {
    PutWord(position, 0);
    return 0;
}

// At the end mark the size is 0 and the same address comes back, so a loop must test for that mark
// itself.
const BYTE* NextStatusRecord(const BYTE* record) { return record + GetWord(record); }

size_t StatusRecordSize(WORD kind, const WCHAR* text) {
    if (!text || !CarriesText(kind)) return RecordBytes(kind, nullptr);
    const std::u16string units = KvToUtf16(text);
    return RecordBytes(kind, &units);
}

// m_block is declared before m_pos and so is zeroed before the instance value is written. The
// zeros also serve as the first end mark.
CStatusBlock::CStatusBlock(DWORD instance) : m_block{}, m_pos(BeginStatusBlock(m_block, instance)) {}

bool CStatusBlock::Append(WORD kind, WORD first, WORD second, const WCHAR* text) {
    std::u16string units;
    if (text) units = KvToUtf16(text);
    const std::u16string* carried = text ? &units : nullptr;
    const size_t size = RecordBytes(kind, carried);
    // Two bytes are held back for the end mark: a fresh block has 1024 - 2 - 4 = 1018 bytes for
    // records. A refused record changes nothing, and a shorter one may still fit.
    if (size > static_cast<size_t>(m_block + STATUS_BLOCK_SIZE - kEndMark - m_pos)) return false;
    m_pos = PutUnits(m_pos, kind, first, second, carried);
    TerminateStatusBlock(m_pos);
    return true;
}

bool CStatusBlock::Title(const WCHAR* text) { return Append(STATUS_REC_TITLE, 0, 0, text); }

bool CStatusBlock::Column(WORD column, const WCHAR* text, WORD width) {
    return Append(STATUS_REC_COLUMN, column, width, text);
}

bool CStatusBlock::Cell(WORD row, WORD column, const WCHAR* text) { return Append(STATUS_REC_CELL, row, column, text); }

bool CStatusBlock::End() { return Append(STATUS_REC_END, 0, 0, nullptr); }

bool CStatusBlock::Remove() { return Append(STATUS_REC_REMOVE, 0, 0, nullptr); }

namespace {

bool ReadRecords(const void* data, size_t size, StatusBlock* block, std::string* error) {
    if (!data || size != STATUS_BLOCK_SIZE) {
        *error = Describe("a block of %zu bytes, not %zu", data ? size : 0, STATUS_BLOCK_SIZE);
        return false;
    }
    const BYTE* bytes = static_cast<const BYTE*>(data);
    // The top byte is widened first, because shifting a value of 0x80 or more by 24 would not fit
    // an int.
    block->instance = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<DWORD>(bytes[3]) << 24);
    size_t pos = 4;
    for (;;) {
        if (pos + 2 > size) {
            *error = "the records run to the end of the block without an end mark";
            return false;
        }
        const size_t recordSize = GetWord(bytes + pos);
        // A real size counts its own two bytes, so 0 can only be the end mark. What follows it is
        // not examined.
        if (recordSize == 0) return true;
        StatusRecord record;
        record.offset = static_cast<WORD>(pos);
        if (recordSize < kShortHeader || recordSize % 2 != 0) {
            *error = Describe("record at offset %zu: size %zu", pos, recordSize);
            return false;
        }
        // Checked before the kind and the fields are read, so those reads stay inside the block.
        if (recordSize > size - pos) {
            *error = Describe("record at offset %zu: size %zu runs past the block", pos, recordSize);
            return false;
        }
        record.kind = GetWord(bytes + pos + 2);
        if (record.kind > STATUS_REC_REMOVE) {
            *error = Describe("record at offset %zu: unknown kind %zu", pos, record.kind);
            return false;
        }
        const size_t header = HeaderSize(record.kind);
        // Kinds without text must match their header exactly. The others need at least the NUL: 6
        // bytes for a title, 10 for a column or cell.
        if (!CarriesText(record.kind) ? recordSize != header : recordSize < header + 2) {
            *error = Describe("record at offset %zu: size %zu does not fit kind %zu", pos, recordSize, record.kind);
            return false;
        }
        if (record.kind == STATUS_REC_CELL) {
            record.row = GetWord(bytes + pos + 4);
            record.column = GetWord(bytes + pos + 6);
        } else if (record.kind == STATUS_REC_COLUMN) {
            record.column = GetWord(bytes + pos + 4);
            record.width = GetWord(bytes + pos + 6);
        }
        if (CarriesText(record.kind) && !ReadText(bytes, pos + header, pos + recordSize, &record, error)) return false;
        block->records.push_back(std::move(record));
        pos += recordSize;
    }
}

}  // namespace

bool ParseStatusBlock(const void* data, size_t size, StatusBlock* block, std::string* error) {
    *block = StatusBlock{};
    // Records read before a fault are already stored, so the block is cleared again on failure. On
    // success the error string is left untouched.
    if (ReadRecords(data, size, block, error)) return true;
    *block = StatusBlock{};  // nothing of a block out of shape is kept
    return false;
}
