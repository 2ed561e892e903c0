// Status blocks from hostile senders through the performance monitor: the strict reader, the
// tables it keeps per sender and the screen it draws of them. A block the reader takes is
// written again by the filter's own writers and must read back the same, so that the two sides
// of the format cannot drift apart.
#include <string>

#include "FuzzInput.h"
#include "PerfMonitor.h"
#include "ui/StatusBlock.h"

namespace {

void CheckWritersAgree(const StatusBlock& block) {
    CStatusBlock again(block.instance);
    for (const StatusRecord& r : block.records) {
        const WCHAR* text = r.hasText ? r.text.c_str() : nullptr;
        bool written = false;
        switch (r.kind) {
            case STATUS_REC_TITLE: written = again.Title(text); break;
            case STATUS_REC_COLUMN: written = again.Column(r.column, text, r.width); break;
            case STATUS_REC_CELL: written = again.Cell(r.row, r.column, text); break;
            case STATUS_REC_END: written = again.End(); break;
            case STATUS_REC_REMOVE: written = again.Remove(); break;
        }
        KV_FUZZ_CHECK(written);
    }
    StatusBlock read;
    std::string error;
    KV_FUZZ_CHECK(ParseStatusBlock(again.Data(), STATUS_BLOCK_SIZE, &read, &error));
    KV_FUZZ_CHECK(read.instance == block.instance);
    KV_FUZZ_CHECK(read.records.size() == block.records.size());
    for (size_t i = 0; i < read.records.size(); ++i) {
        const StatusRecord& a = block.records[i];
        const StatusRecord& b = read.records[i];
        KV_FUZZ_CHECK(a.kind == b.kind && a.offset == b.offset && a.row == b.row && a.column == b.column &&
                      a.width == b.width && a.hasText == b.hasText && a.text == b.text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    CPerfMonitor monitor;
    const KvSender senders[] = {{1, 100}, {2, 200}, {3, 100}};
    while (!in.Empty()) {
        const uint8_t op = in.Byte();
        const KvSender& from = senders[(op >> 4) % 3];
        switch (op & 3) {
            case 0: {  // a whole block
                std::vector<uint8_t> block = in.Bytes(STATUS_BLOCK_SIZE);
                block.resize(STATUS_BLOCK_SIZE);
                StatusBlock parsed;
                std::string error;
                if (ParseStatusBlock(block.data(), block.size(), &parsed, &error)) CheckWritersAgree(parsed);
                monitor.Receive(from, WM_COPYDATA, STATUS_BLOCK_DATA, block.data(), static_cast<DWORD>(block.size()));
                break;
            }
            case 1: {  // a message of any length, mark and kind
                const uint16_t length = in.Take<uint16_t>() % (2 * STATUS_BLOCK_SIZE);
                const std::vector<uint8_t> bytes = in.Bytes(length);
                const UINT message = (op & 4) ? in.Take<UINT>() : WM_COPYDATA;
                const LPARAM mark = (op & 8) ? in.Take<uint32_t>() : STATUS_BLOCK_DATA;
                monitor.Receive(from, message, mark, bytes.empty() ? nullptr : bytes.data(),
                                static_cast<DWORD>(bytes.size()));
                break;
            }
            case 2: monitor.SenderGone(from); break;
            case 3: monitor.Render(in.Byte()); break;
        }
    }
    for (const std::string& line : monitor.Render(80)) KV_FUZZ_CHECK(line.size() <= 80 * 4);
    return 0;
}
