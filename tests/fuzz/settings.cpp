// The settings file KVCodec.ini: any text (UTF-8 or UTF-16 with its mark, sections, keys, numbers
// of any length) applied to records of any codec type and size word. The reader may change the
// codec type and the H.264 fields of the record, and nothing else: no byte past the record's
// length, and none of its header or common part.
#include <cstdio>
#include <cstring>
#include <string>

#include "FuzzInput.h"
#include "engines/LoadIniSettings.h"
#include "win32/format.h"

namespace {

std::string g_path;

constexpr uint8_t kCanary = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_path = FuzzScratchPath("KVCodec.ini");
    return g_path.empty() ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const INT enable = in.Bit() ? 1 : 0;
    const uint32_t type = in.Take<uint32_t>();
    const uint32_t sizeWord = in.Bit() ? EncoderParamSizeOf(type) : in.Take<uint16_t>();
    const std::vector<uint8_t> text = in.Rest();

    FuzzWriteFile(g_path, text);

    ENCODER_PARAM record;
    std::memset(&record, kCanary, sizeof(record));
    record.id = PARAM_ID_ENCODER;
    record.size = sizeWord;
    record.video_format_type = type;
    ENCODER_PARAM before;
    std::memcpy(&before, &record, sizeof(record));

    KV_FUZZ_CHECK(LoadIniSettingsFromFile(KvWiden(g_path), enable, &record) == S_OK);

    const size_t length = sizeWord != 0 ? sizeWord : EncoderParamSizeOf(type);
    const auto* now = reinterpret_cast<const uint8_t*>(&record);
    const auto* was = reinterpret_cast<const uint8_t*>(&before);
    for (size_t i = 0; i < sizeof(record); ++i) {
        const bool typeWord = i >= offsetof(ENCODER_PARAM, video_format_type) &&
                              i < offsetof(ENCODER_PARAM, video_format_type) + sizeof(record.video_format_type);
        const bool h264Part = i >= offsetof(ENCODER_PARAM, h264) && i < length;
        if (!typeWord && !h264Part) KV_FUZZ_CHECK(now[i] == was[i]);
    }
    if (enable == 0) KV_FUZZ_CHECK(std::memcmp(now, was, sizeof(record)) == 0);
    return 0;
}
