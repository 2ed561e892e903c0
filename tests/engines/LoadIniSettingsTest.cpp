// The settings file beside the module, over a table of files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <engines/LoadIniSettings.h>
#include <win32/format.h>
#include <win32/module.h>

namespace {

// Gives each test its own new temporary directory. The settings file does not exist until Write is
// called, so a test that never writes, or has not written yet, covers the missing-file case.
class IniFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kv-ini-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        path_ = folder_ + "/KVCodec.ini";
    }
    void TearDown() override {
        // The file goes first because rmdir removes only an empty directory. When no file was
        // written, remove just fails and its result is ignored.
        std::remove(path_.c_str());
        rmdir(folder_.c_str());
    }
    void Write(const std::string& text) {
        // Opening with "wb" empties an existing file, so a later Write in the same test replaces
        // the earlier text completely. FileTable depends on this from row to row.
        FILE* file = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }
    std::wstring Path() const { return KvWiden(path_); }
    HRESULT Apply(ENCODER_PARAM* param, INT enable = 1) { return LoadIniSettingsFromFile(Path(), enable, param); }

    std::string folder_;
    std::string path_;
};

// A zeroed record with four non-zero H.264 values. They differ from 0, so a field that was kept
// can be told from one that was cleared or read as 0.
ENCODER_PARAM H264Record() {
    ENCODER_PARAM param{};
    param.id = PARAM_ID_ENCODER;
    param.size = ENCODER_PARAM_SIZE_H264;
    param.video_format_type = ENCODE_H264;
    param.h264.preset_mode = 7;
    param.h264.profile = 77;
    param.h264.level = 41;
    param.h264.delay = 0.5;
    return param;
}

// Compares the whole record, padding included, so a stray write to a field that no test names is
// seen as well.
bool SameBytes(const ENCODER_PARAM& a, const ENCODER_PARAM& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST_F(IniFolder, WithoutTheFileOrWhenDisabledNothingChanges) {
    const ENCODER_PARAM before = H264Record();
    ENCODER_PARAM param = before;
    EXPECT_EQ(Apply(&param, 1), S_OK);
    EXPECT_TRUE(SameBytes(param, before));
    EXPECT_EQ(Apply(&param, 0), S_OK);
    EXPECT_TRUE(SameBytes(param, before));

    // This file would change both the type and the profile if it were read, so the unchanged bytes
    // show that the disabled call ignores it.
    Write("[KVEncoder]\nvideo_format_type=2\n[H264Enc]\nprofile=100\n");
    EXPECT_EQ(Apply(&param, 0), S_OK);
    EXPECT_TRUE(SameBytes(param, before));
    // The file exists and reading is enabled here, so only the null record is left to explain why
    // nothing is done.
    EXPECT_EQ(Apply(nullptr, 1), S_OK);
}

TEST_F(IniFolder, FileTable) {
    struct Case {
        const char* name;
        const char* text;
        uint32_t type;
        uint32_t preset;
        int32_t profile;
        int32_t level;
        double delay;
    };
    // The first two rows depend on the type being applied before the H.264 section is considered:
    // type 2 leaves the profile at 77 although the file says 100, while type 37, which is 0x25,
    // lets the 100 through. Number parsing stops at the first character that is no digit, so
    // "12abc" gives 12 and "0x20000" gives 0.
    const Case cases[] = {
        {"type changes to a non-H.264 format: no H.264 key is read",
         "[KVEncoder]\nvideo_format_type=2\n[H264Enc]\nprofile =100\n", 2, 7, 77, 41, 0.5},
        {"an Intel H.264 type takes the H.264 keys",
         "[KVEncoder]\nvideo_format_type=37\n[H264Enc]\nprofile =100\n", 0x25, 7, 100, 41, 0.5},
        {"no KVEncoder section keeps the type", "[H264Enc]\nlevel=30\n", 5, 7, 77, 30, 0.5},
        {"key without blanks", "[H264Enc]\npreset_mode=3\n", 5, 3, 77, 41, 0.5},
        {"key with blanks around it", "[H264Enc]\n  preset_mode   =  3  \n", 5, 3, 77, 41, 0.5},
        {"names in another case", "[h264enc]\nPRESET_MODE = 3\nProfile=66\n", 5, 3, 66, 41, 0.5},
        {"hex reads as 0", "[H264Enc]\npreset_mode=0x20000\n", 5, 0, 77, 41, 0.5},
        {"negative value", "[H264Enc]\nprofile=-1\n", 5, 7, -1, 41, 0.5},
        {"leading digits only", "[H264Enc]\nprofile=12abc\n", 5, 7, 12, 41, 0.5},
        {"a missing delay key keeps the delay", "[H264Enc]\nlevel=40\n", 5, 7, 77, 40, 0.5},
        {"delay is read as a whole number", "[H264Enc]\ndelay = 2\n", 5, 7, 77, 41, 2.0},
        {"unknown sections are ignored", "[Other]\nprofile=100\n[KVEncoderX]\nvideo_format_type=2\n", 5, 7, 77, 41,
         0.5},
        {"comment lines are ignored", "[H264Enc]\n;profile=100\nlevel=31\n", 5, 7, 77, 31, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.text);
        // A new record for each row, so no value read in one row can carry over into the next.
        ENCODER_PARAM param = H264Record();
        EXPECT_EQ(Apply(&param), S_OK);
        EXPECT_EQ(param.video_format_type, c.type);
        EXPECT_EQ(param.h264.preset_mode, c.preset);
        EXPECT_EQ(param.h264.profile, c.profile);
        EXPECT_EQ(param.h264.level, c.level);
        EXPECT_EQ(param.h264.delay, c.delay);
    }
}

// Every key reaches its own field: a file naming every key with a distinct value.
TEST_F(IniFolder, EveryH264KeyReachesItsField) {
    // Pairs a key with a byte offset so that one loop can check all the fields. The loop moves
    // four bytes per field, so a field listed here must be 32 bits wide.
    struct Key {
        const char* name;
        size_t offset;
    };
// The key text is passed apart from the field name because the two can differ in case, as with
// KV_GPUType and kv_GPUType.
#define KEY(name, field) Key{name, offsetof(ENCODER_PARAM, h264.field)}
    const Key keys[] = {
        KEY("preset_mode", preset_mode), KEY("profile", profile), KEY("level", level),
        KEY("idr_interval", idr_interval), KEY("successive_bframes", successive_bframes),
        KEY("num_slices", num_slices), KEY("thread_count", thread_count), KEY("closed_gop", closed_gop),
        KEY("enable_adaptive_gop", enable_adaptive_gop), KEY("entropy_method", entropy_method),
        KEY("enable_deblock", enable_deblock), KEY("me_method", me_method),
        KEY("maxnum_ref_forward", maxnum_ref_forward), KEY("pre_process", pre_process),
        KEY("interlace", interlace), KEY("top_field_first", top_field_first),
        KEY("video_quality_level", video_quality_level), KEY("rate_control_type", rate_control_type),
        KEY("quality_rank", quality_rank), KEY("qp_i", qp_i), KEY("qp_p", qp_p), KEY("qp_b", qp_b),
        KEY("bit_rate_buffer_size", bit_rate_buffer_size), KEY("enable_skip_frame", enable_skip_frame),
        KEY("max_bit_rate", max_bit_rate), KEY("realtime", realtime), KEY("intra_mode", intra_mode),
        KEY("inter_p_mode", inter_p_mode), KEY("inter_b_mode", inter_b_mode), KEY("use_hadamard", use_hadamard),
        KEY("search_range", search_range), KEY("subpixel_mode", subpixel_mode),
        KEY("use_bframe_ref", use_bframe_ref), KEY("use_weighted_prediction", use_weighted_prediction),
        KEY("alpha_offset", alpha_offset), KEY("beta_offset", beta_offset),
        KEY("vui_present_flag", vui_present_flag), KEY("sequence_end_code", sequence_end_code),
        KEY("cpu_usage_percent", cpu_usage_percent), KEY("repeat_headers", repeat_headers),
        KEY("use_aud_unit", use_aud_unit), KEY("init_qp", init_qp), KEY("frame_packing_type", frame_packing_type),
        KEY("KV_GPUType", kv_GPUType),
    };
#undef KEY
    // The delay is a double and does not fit the four-byte loop, so it is set and checked on its
    // own.
    std::string text = "[H264Enc]\ndelay=9\n";
    // The values run 1000, 1001, 1002 and so on in table order. Two keys that landed in each
    // other's fields would both show a wrong number.
    for (size_t i = 0; i < std::size(keys); ++i) text += std::string(keys[i].name) + "=" + std::to_string(1000 + i) + "\n";
    Write(text);

    ENCODER_PARAM param = H264Record();
    ENCODER_PARAM before = param;
    Apply(&param);
    EXPECT_EQ(param.h264.delay, 9.0);
    auto* bytes = reinterpret_cast<unsigned char*>(&param);
    for (size_t i = 0; i < std::size(keys); ++i) {
        int32_t value;
        // memcpy reads the field at a computed offset without breaking the aliasing rules for its
        // declared type.
        std::memcpy(&value, bytes + keys[i].offset, sizeof value);
        EXPECT_EQ(value, static_cast<int32_t>(1000 + i)) << keys[i].name;
        // Puts the old value back once it is checked. After the loop and the delay, any remaining
        // difference from the copy is a write that no key accounts for.
        std::memcpy(bytes + keys[i].offset, reinterpret_cast<unsigned char*>(&before) + keys[i].offset, sizeof value);
    }
    // Fields without a key are untouched.
    param.h264.delay = before.h264.delay;
    EXPECT_TRUE(SameBytes(param, before));
}

// A file that turns a short record into an H.264 one writes nothing past the record's end.
TEST_F(IniFolder, ShortRecordIsNotOverrun) {
    Write("[KVEncoder]\nvideo_format_type=5\n[H264Enc]\npreset_mode=3\nKV_GPUType=9\ninit_qp=30\n");
    const size_t bytes = ENCODER_PARAM_SIZE_MJPEG;
    // The storage is a full record long although the header will claim less. A write past the
    // claimed end then stays inside the vector and shows as a byte that is no longer 0xEE.
    std::vector<unsigned char> storage(sizeof(ENCODER_PARAM), 0xEE);
    auto* param = reinterpret_cast<ENCODER_PARAM*>(storage.data());
    param->id = PARAM_ID_ENCODER;
    param->size = ENCODER_PARAM_SIZE_MJPEG;
    param->video_format_type = ENCODE_MJPEG;
    Apply(param);
    // The type may change to 5 while the size field still claims an MJPEG record, so the limit has
    // to come from the size and not from the new type.
    EXPECT_EQ(param->video_format_type, 5u);
    EXPECT_EQ(param->h264.preset_mode, 3u);  // inside the 312 bytes
    for (size_t i = bytes; i < storage.size(); ++i) ASSERT_EQ(storage[i], 0xEE) << i;

    // A record that claims only its header: not even the codec type is written.
    std::fill(storage.begin(), storage.end(), 0xEE);
    // The fill has overwritten the header too, so the id and size are set again before the call.
    param->id = PARAM_ID_ENCODER;
    param->size = sizeof(PARAM_HEADER);
    Apply(param);
    for (size_t i = sizeof(PARAM_HEADER); i < storage.size(); ++i) ASSERT_EQ(storage[i], 0xEE) << i;
}

TEST_F(IniFolder, TheFileBesideTheModuleIsRead) {
    KvSetDefaultModuleFolder(KvWiden(folder_));
    // The module folder and the file name used in SetUp must combine to the same path.
    EXPECT_EQ(CodecIniPath(), Path());
    Write("[H264Enc]\nlevel=50\n");
    ENCODER_PARAM param = H264Record();
    EXPECT_EQ(LoadIniSettings(1, &param), S_OK);
    // TearDown does not touch the module folder, so the test sets it again itself before it ends.
    KvSetDefaultModuleFolder(L"");
    EXPECT_EQ(param.h264.level, 50);
}
