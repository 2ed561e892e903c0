// The status block format: its writers against the bytes the format lays down, and the strict
// reader against every writer's output and against blocks that are out of shape.
#include <gtest/gtest.h>

#include <random>

#include "MonitorWindow.h"
#include "ui/StatusBlock.h"

namespace {

using statustest::AnnounceBlock;
using statustest::ExpectedBlock;

// Builds the announcement twice, with the raw writers and with CStatusBlock, and compares both
// with bytes laid down by hand. Each raw writer returns the place for the next record, so the
// calls must be chained. The title takes 4 bytes of header, 42 for 21 characters, 2 for the NUL
// and 2 zero bytes, 50 in all; after the 4-byte instance that gives offset 54.
TEST(StatusBlockWriters, AnnounceBlockIsByteForByte) {
    BYTE block[STATUS_BLOCK_SIZE] = {};
    BYTE* p = BeginStatusBlock(block, 0x12345678);
    p = AddStatusTitle(p, L"Korvane Video Encoder");
    EXPECT_EQ(p - block, 54);
    p = AddStatusColumn(p, 0, L"Name", 100);
    EXPECT_EQ(p - block, 74);
    p = AddStatusColumn(p, 1, L"Value", 200);
    EXPECT_EQ(p - block, 96);
    p = AddStatusEnd(p);
    EXPECT_EQ(p - block, 100);
    EXPECT_EQ(TerminateStatusBlock(p), 0);
    EXPECT_EQ(std::vector<BYTE>(block, block + STATUS_BLOCK_SIZE), AnnounceBlock(0x12345678));

    CStatusBlock bounded(0x12345678);
    EXPECT_TRUE(bounded.Title(L"Korvane Video Encoder") && bounded.Column(0, L"Name", 100) &&
                bounded.Column(1, L"Value", 200) && bounded.End());
    // Used counts the two-byte end mark too: the records stop at 100, and the mark makes it 102.
    EXPECT_EQ(bounded.Used(), 102u);
    EXPECT_EQ(std::vector<BYTE>(bounded.Data(), bounded.Data() + STATUS_BLOCK_SIZE), AnnounceBlock(0x12345678));

    CStatusBlock removal(7);
    EXPECT_TRUE(removal.Remove());
    ExpectedBlock expected(7);
    expected.Word(4).Word(STATUS_REC_REMOVE);
    // The comparison covers all 1024 bytes, so the tail after the records has to be zero as well.
    EXPECT_EQ(std::vector<BYTE>(removal.Data(), removal.Data() + STATUS_BLOCK_SIZE), expected.Bytes());
}

// A record given no text holds the NUL alone; an empty text is a text, with its two zero bytes.
TEST(StatusBlockWriters, RecordSizes) {
    // A title is 4 bytes of header, 2 per UTF-16 unit, a 2-byte NUL and 2 zero bytes: "Hello"
    // gives 4 + 10 + 2 + 2 = 18. With a null text the last two bytes are dropped, giving 6.
    // Columns and cells add 4 bytes for their two numbers, so "ab" in a column takes 16.
    struct Case {
        WORD kind;
        const WCHAR* text;
        size_t size;
    } cases[] = {
        {STATUS_REC_TITLE, L"Hello", 18}, {STATUS_REC_TITLE, nullptr, 6},  {STATUS_REC_TITLE, L"", 8},
        {STATUS_REC_COLUMN, nullptr, 10}, {STATUS_REC_COLUMN, L"ab", 16},  {STATUS_REC_CELL, nullptr, 10},
        {STATUS_REC_CELL, L"", 12},       {STATUS_REC_END, nullptr, 4},    {STATUS_REC_REMOVE, nullptr, 4},
        {STATUS_REC_TITLE, L"\U0001F600", 12},  // outside the BMP: a surrogate pair
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " size " << c.size);
        EXPECT_EQ(StatusRecordSize(c.kind, c.text), c.size);
        // Large enough for the biggest case, 18 bytes. The raw writers receive no length, so the
        // room is the caller's to provide.
        BYTE block[64] = {};
        BYTE* end = nullptr;
        switch (c.kind) {
            case STATUS_REC_TITLE: end = AddStatusTitle(block, c.text); break;
            case STATUS_REC_COLUMN: end = AddStatusColumn(block, 3, c.text, 9); break;
            case STATUS_REC_CELL: end = AddStatusCell(block, 3, 1, c.text); break;
            case STATUS_REC_END: end = AddStatusEnd(block); break;
            default: end = AddStatusRemove(block); break;
        }
        EXPECT_EQ(static_cast<size_t>(end - block), c.size);
        // The size computed beforehand, the bytes written, the step to the next record and the
        // stored size field must all agree; a reader walks the block by that field alone.
        EXPECT_EQ(NextStatusRecord(block), end);
        EXPECT_EQ(block[0] | (block[1] << 8), static_cast<int>(c.size));
        EXPECT_EQ(block[2] | (block[3] << 8), c.kind);
    }
}

TEST(StatusBlockReader, ReadsBackWhatTheWritersWrite) {
    CStatusBlock block(0xCAFEF00D);
    ASSERT_TRUE(block.Title(nullptr));
    ASSERT_TRUE(block.Column(1, L"", 200));
    // 65535 is the largest row a 16-bit field holds. The emoji is stored as two units and has to
    // come back as the one character it was.
    ASSERT_TRUE(block.Cell(65535, 2, L"a\u00e9\U0001F600"));
    ASSERT_TRUE(block.Cell(4, 0, nullptr));
    ASSERT_TRUE(block.End());
    ASSERT_TRUE(block.Remove());
    StatusBlock read;
    std::string error;
    ASSERT_TRUE(ParseStatusBlock(block.Data(), STATUS_BLOCK_SIZE, &read, &error)) << error;
    EXPECT_EQ(read.instance, 0xCAFEF00Du);
    ASSERT_EQ(read.records.size(), 6u);
    const StatusRecord& title = read.records[0];
    EXPECT_EQ(title.kind, STATUS_REC_TITLE);
    // A null text and an empty one both read back as an empty string, so hasText is what tells
    // them apart.
    EXPECT_FALSE(title.hasText);
    const StatusRecord& column = read.records[1];
    EXPECT_EQ(column.kind, STATUS_REC_COLUMN);
    EXPECT_EQ(column.column, 1);
    EXPECT_EQ(column.width, 200);
    EXPECT_TRUE(column.hasText);
    EXPECT_EQ(column.text, L"");
    const StatusRecord& cell = read.records[2];
    EXPECT_EQ(cell.row, 65535);
    EXPECT_EQ(cell.column, 2);
    EXPECT_EQ(cell.text, L"a\u00e9\U0001F600");
    EXPECT_FALSE(read.records[3].hasText);
    EXPECT_EQ(read.records[4].kind, STATUS_REC_END);
    EXPECT_EQ(read.records[5].kind, STATUS_REC_REMOVE);
    // The last record is 4 bytes and the end mark 2, so it starts 6 before the used size: here at
    // 56 of 62.
    EXPECT_EQ(read.records[5].offset, block.Used() - 6);
}

// However much is asked of it, a block keeps its end mark and stays readable.
TEST(StatusBlockWriters, BoundedBlockLeavesOutWhatDoesNotFit) {
    CStatusBlock block(1);
    // A cell with 127 characters takes 8 + 254 + 4 = 266 bytes. Three of them end at 802, and a
    // fourth would need 1068.
    const std::wstring name(127, L'n');
    int written = 0;
    while (block.Cell(static_cast<WORD>(written), 1, name.c_str())) ++written;
    EXPECT_EQ(written, 3);  // 4 + 3 x 266 bytes; a fourth would reach past the end mark's room
    // A refused cell leaves the block open for smaller ones: this one takes 22 bytes and fits in
    // what remains.
    EXPECT_TRUE(block.Cell(3, 0, L"short"));
    EXPECT_LE(block.Used(), STATUS_BLOCK_SIZE);
    // It would need 80012 bytes, more than the 16-bit size field can express, so a size cut down
    // to 16 bits must not slip through as a smaller one.
    EXPECT_FALSE(block.Cell(4, 0, std::wstring(40000, L'x').c_str()));  // larger than a record can say
    StatusBlock read;
    std::string error;
    ASSERT_TRUE(ParseStatusBlock(block.Data(), STATUS_BLOCK_SIZE, &read, &error)) << error;
    // Three long cells and the short one: the two refused calls left nothing behind.
    EXPECT_EQ(read.records.size(), 4u);
}

// Blocks out of shape are refused whole, with a reason; nothing of them is kept.
TEST(StatusBlockReader, RefusesBlocksOutOfShape) {
    // Words go in right after the instance and the remaining bytes stay zero, so a list that ends
    // early is followed by a valid end mark. Each case is therefore wrong in one chosen place.
    auto withRecords = [](std::initializer_list<WORD> words) {
        ExpectedBlock b(9);
        for (WORD w : words) b.Word(w);
        return b.Bytes();
    };
    const std::vector<BYTE> good = AnnounceBlock(9);
    std::vector<BYTE> lastToTheEnd = withRecords({1020, STATUS_REC_TITLE});  // no room left for the end mark
    // Fills offsets 8 to 1019 and leaves the last four bytes zero as the text's NUL and its two
    // zero bytes. The record is well formed in itself; it runs from 4 to 1024, and the missing end
    // mark is its one flaw.
    for (size_t i = 8; i + 4 < STATUS_BLOCK_SIZE; ++i) lastToTheEnd[i] = 'a';
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        const char* reason;
    } cases[] = {
        {"one byte short", std::vector<BYTE>(good.begin(), good.end() - 1), "1023 bytes"},
        {"one byte long", [&] { auto b = good; b.push_back(0); return b; }(), "1025 bytes"},
        {"a size below the header", withRecords({2, STATUS_REC_END}), "size 2"},
        {"an odd size", withRecords({5, STATUS_REC_END, 0}), "size 5"},
        {"a record past the block", withRecords({2000, STATUS_REC_CELL, 0, 0}), "runs past the block"},
        {"a record up to the last byte", lastToTheEnd, "without an end mark"},
        {"an unknown kind", withRecords({4, 5}), "unknown kind 5"},
        {"an end record with more", withRecords({6, STATUS_REC_END, 0}), "does not fit kind 3"},
        {"a cell with no room for a text", withRecords({8, STATUS_REC_CELL, 0, 0}), "does not fit kind 2"},
        {"a text without its NUL", withRecords({8, STATUS_REC_TITLE, 'A', 'B'}), "no terminator"},
        {"a text without its zero bytes", withRecords({8, STATUS_REC_TITLE, 'A', 0}), "lacks the two zero bytes"},
        {"something after the NUL", withRecords({10, STATUS_REC_TITLE, 0, 'X', 0}), "bytes after its text"},
        {"too much after the NUL", withRecords({12, STATUS_REC_TITLE, 'A', 0, 0, 0}), "4 bytes after its text"},
        {"a second record out of shape", [&] { auto b = good; b[100] = 3; return b; }(), "offset 100: size 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StatusBlock read;
        // Starts with a leftover record, so the check for an empty list shows that a refusal
        // clears what the caller passed in. In the last case four good records come before the bad
        // one, and they are dropped too.
        read.records.resize(1);
        std::string error;
        EXPECT_FALSE(ParseStatusBlock(c.bytes.data(), c.bytes.size(), &read, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(read.records.empty());
    }
    StatusBlock read;
    std::string error;
    // The size is right, so the null pointer itself has to be what is refused.
    EXPECT_FALSE(ParseStatusBlock(nullptr, STATUS_BLOCK_SIZE, &read, &error));
    // A block with no records, and texts with unpaired surrogates (shown as U+FFFD), are in shape.
    EXPECT_TRUE(ParseStatusBlock(withRecords({}).data(), STATUS_BLOCK_SIZE, &read, &error)) << error;
    EXPECT_TRUE(read.records.empty());
    const auto surrogate = withRecords({10, STATUS_REC_TITLE, 0xD800, 0, 0});
    ASSERT_TRUE(ParseStatusBlock(surrogate.data(), STATUS_BLOCK_SIZE, &read, &error)) << error;
    EXPECT_EQ(read.records.at(0).text, L"\uFFFD");
}

// Random damage to a block's records never makes the reader step outside the block: what it
// accepts lies within it, record after record.
TEST(StatusBlockReader, DamagedBlocksStayInside) {
    // The fixed seed makes all 3000 rounds repeat, so a failure can be reproduced.
    std::mt19937 rng(12345);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<BYTE> bytes = AnnounceBlock(1);
        // Changes one to six bytes at offsets 4 to 113: the records, the end mark at 100 and a few
        // bytes past it. The instance is left alone, as any value is valid there.
        for (int n = rng() % 6 + 1; n > 0; --n) bytes[4 + rng() % 110] = static_cast<BYTE>(rng());
        StatusBlock read;
        std::string error;
        if (!ParseStatusBlock(bytes.data(), bytes.size(), &read, &error)) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        ++accepted;
        size_t expected = 4;
        for (const StatusRecord& r : read.records) {
            // Follows the size fields in the damaged bytes independently of the reader. A record
            // that was skipped, repeated or misplaced would break the chain of offsets.
            EXPECT_EQ(r.offset, expected);
            expected = r.offset + (bytes[r.offset] | (bytes[r.offset + 1] << 8));
        }
        // The two bytes of the end mark must still fit after the last accepted record.
        EXPECT_LE(expected + 2, STATUS_BLOCK_SIZE);
    }
    // Without at least one accepted block, the checks on offsets would not have run at all.
    EXPECT_GT(accepted, 0);
}

}  // namespace
