// Engine choice: rows of codec type ids, the resolution of requests, the one-time probe over a
// scripted host, and the machine facts (graphics vendor, Windows version).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <type_traits>
#include <vector>

#include <win32/module.h>
#include <win32/system.h>
#include <win32/window.h>

#include "KVCodecTypes.h"
#include "LogCapture.h"
#include "filter/EngineChoice.h"

// Compares the whole function type, so a changed return type or an added parameter stops the build
// here instead of surfacing in a caller.
static_assert(std::is_same_v<decltype(&GetVGAType), int (*)()>, "the engines call int GetVGAType()");

namespace {

// A row is a group of ten picked by the engine nibble plus the format in the low nibble. 0x35
// shares row 25 with 0x25 because nibbles 2 and 3 both start at 20; 0x89 gives 40 + 9 = 49.
TEST(CodecType, NamedIdsLandOnTheirRows) {
    const std::pair<int32_t, int> cases[] = {
        {0x25, 25}, {0x35, 25}, {0x45, 35}, {0x85, 45}, {0x8005, 55}, {0x15, 15}, {0, 0},
        {9, 9},     {0x55, 35}, {0x75, 35}, {0x89, 49}, {0x8000, 50}, {0x8009, 59},
        // With the any-engine flag the engine bits do not count.
        {0x8025, 55},
    };
    for (auto [id, row] : cases) EXPECT_EQ(CODEC_TYPE(id), row) << std::hex << id;
}

TEST(CodecType, EveryEngineNibbleAndFormat) {
    // First row of each engine nibble's group; -1 where the nibble names no engine group.
    const int groupOf[16] = {0, 10, 20, 20, 30, 30, 30, 30, 40, -1, -1, -1, -1, -1, -1, -1};
    // Walks all 256 low-byte ids. Formats above 9 must give -1, since adding them would run into
    // the next group: 0x0A would otherwise land on row 10, which belongs to 0x10.
    for (int engine = 0; engine < 16; ++engine)
        for (int format = 0; format < 16; ++format) {
            const int32_t id = engine << 4 | format;
            const int expected = (groupOf[engine] < 0 || format > 9) ? -1 : groupOf[engine] + format;
            EXPECT_EQ(CODEC_TYPE(id), expected) << std::hex << id;
            // With the flag set, the engine nibble no longer matters, even one without a group:
            // 0x95 alone is refused, while 0x8095 gives 50 + 5 = 55.
            EXPECT_EQ(CODEC_TYPE(id | ENCODE_ANY_ENGINE), format > 9 ? -1 : 50 + format) << std::hex << id;
        }
}

TEST(CodecType, IdsOutsideEveryRowAreRefused) {
    // Several of these would pass if stray high bits were masked away: -0x7FFB has the low 16 bits
    // 0x8005, and 0x105 has the low byte 0x05. The check must therefore cover the whole id,
    // including its sign.
    for (int32_t id : {-1, INT_MIN, -0x7FFB, 0x90, 0x95, 0x105, 0x8000A, 0x800F, 0x1000})
        EXPECT_EQ(CODEC_TYPE(id), -1) << std::hex << id;
}

TEST(EncodingModes, StartExactForEnginesAndAutomaticForAnyEngine) {
    ENCODING_MODE modes[ENCODING_MODE_ROWS];
    // Fills the rows with junk first, so a row or field that InitEncodingModes leaves unset shows
    // up in the loop below.
    std::memset(modes, 0x5A, sizeof(modes));
    InitEncodingModes(modes);
    for (int row = 0; row < ENCODING_MODE_ROWS; ++row) {
        EXPECT_EQ(modes[row].mode, row < 50 ? ENCODING_MODE_EXACT : ENCODING_MODE_AUTO) << row;
        EXPECT_EQ(modes[row].codecMode, 0u) << row;
    }
}

TEST(EncodingModes, ModeRecordsReachOnlyRowsThatExist) {
    ENCODING_MODE modes[ENCODING_MODE_ROWS];
    InitEncodingModes(modes);
    EXPECT_TRUE(SetEncodingMode(modes, 0x8005, ENCODING_MODE_GPU));
    EXPECT_EQ(modes[55].mode, ENCODING_MODE_GPU);
    // One call for the own MPEG-2 id writes two rows, 2 and 4. Row 3 between them must keep its
    // exact mode, so the pair is not a range.
    EXPECT_TRUE(SetEncodingMode(modes, ENCODE_MPEG2, ENCODING_MODE_CPU));
    EXPECT_EQ(modes[2].mode, ENCODING_MODE_CPU);
    EXPECT_EQ(modes[4].mode, ENCODING_MODE_CPU);
    EXPECT_EQ(modes[3].mode, ENCODING_MODE_EXACT);
    EXPECT_TRUE(SetEncodingMode(modes, 0x22, ENCODING_MODE_AUTO));
    EXPECT_EQ(modes[24].mode, ENCODING_MODE_EXACT);  // only the own MPEG-2 drags DVD along

    ENCODING_MODE before[ENCODING_MODE_ROWS];
    std::memcpy(before, modes, sizeof(modes));
    // Each id fails for having no row: negative, an engine nibble without a group, or a format
    // above 9. The snapshot taken before shows that a refused call writes nothing.
    for (int32_t id : {-1, 0x95, 0x800C, 0x0F}) EXPECT_FALSE(SetEncodingMode(modes, id, ENCODING_MODE_GPU));
    EXPECT_EQ(std::memcmp(before, modes, sizeof(modes)), 0);

    modes[45].codecMode = 6;
    EXPECT_EQ(CodecModeOf(modes, 0x85), 6u);
    // Nibble 0xA has no group, so the lookup answers 0, the same value as a row where nothing was
    // found, and does not read outside the table.
    EXPECT_EQ(CodecModeOf(modes, 0xA5), 0u);  // e.g. an NVIDIA id with the Intel bit ORed in
}

// Every test starts from the initial table: engine rows exact, any-engine rows automatic, all
// codec modes 0. The helpers index with CODEC_TYPE unchecked, so pass them only ids that have a
// row; -1 would write before the array.
class ResolveTest : public testing::Test {
protected:
    void SetUp() override { InitEncodingModes(m_modes); }
    void Row(int32_t id, int32_t mode, uint32_t codecMode) {
        m_modes[CODEC_TYPE(id)] = {mode, codecMode};
    }
    void CodecMode(int32_t id, uint32_t codecMode) { m_modes[CODEC_TYPE(id)].codecMode = codecMode; }
    void Mode(int32_t id, int32_t mode) { m_modes[CODEC_TYPE(id)].mode = mode; }
    int32_t Resolve(int32_t id, int vga = VGA_OTHER) { return ResolveEncoderType(m_modes, vga, id); }
    ENCODING_MODE m_modes[ENCODING_MODE_ROWS];
};

// The codec mode is a bit set: 1 for the processor, 2 for the GPU, 4 for GPU2. Automatic needs bit
// 1 or 2, the other two modes need their own bit, and 4 alone satisfies none of the three. An
// unknown mode such as 7 behaves like exact.
TEST_F(ResolveTest, ExplicitEngineFollowsItsRowsMode) {
    struct Case {
        int32_t mode;
        uint32_t codecMode;
        bool accepted;
    } cases[] = {
        {ENCODING_MODE_AUTO, 0, false}, {ENCODING_MODE_AUTO, 1, true},  {ENCODING_MODE_AUTO, 2, true},
        {ENCODING_MODE_AUTO, 4, false}, {ENCODING_MODE_CPU, 1, true},   {ENCODING_MODE_CPU, 2, false},
        {ENCODING_MODE_GPU, 2, true},   {ENCODING_MODE_GPU, 1, false},  {ENCODING_MODE_GPU, 4, false},
        // Exact: taken untested, even when the probe found nothing.
        {ENCODING_MODE_EXACT, 0, true}, {7, 0, true},
    };
    for (const Case& c : cases) {
        Row(0x25, c.mode, c.codecMode);
        EXPECT_EQ(Resolve(0x25), c.accepted ? 0x25 : -1) << c.mode << " " << c.codecMode;
    }
}

// The order for automatic is own engine by GPU, the display vendor's engine by GPU, then the
// processor fall-backs. The steps build on each other's rows, so their order matters.
TEST_F(ResolveTest, AnyEngineAutomaticPrefersGpuThenProcessor) {
    CodecMode(5, 3);
    EXPECT_EQ(Resolve(0x8005), 5);

    // Only the primary display's vendor engine is considered, and only with its GPU bit.
    CodecMode(5, 1);
    // All three vendor rows now have a GPU bit while the own engine has only the processor bit, so
    // the display argument alone decides between the four answers that follow.
    CodecMode(0x25, 2);
    CodecMode(0x45, 2);
    CodecMode(0x85, 2);
    EXPECT_EQ(Resolve(0x8005, VGA_INTEL), 0x25);
    EXPECT_EQ(Resolve(0x8005, VGA_AMD), 0x45);
    EXPECT_EQ(Resolve(0x8005, VGA_NVIDIA), 0x85);
    EXPECT_EQ(Resolve(0x8005, VGA_OTHER), 5);
    // Without its GPU bit the vendor engine loses to the own engine's processor bit, although both
    // now hold the same value 1.
    CodecMode(0x25, 1);
    EXPECT_EQ(Resolve(0x8005, VGA_INTEL), 5);

    // Processor fall-backs for another format: own, then MS (any bit), then Intel (processor bit).
    EXPECT_EQ(Resolve(0x8002), -1);
    // The fall-backs are filled from the least preferred up, so each new row must displace the
    // previous answer: 0x22, then 0x12, then 2. The display is VGA_OTHER here, so 0x22 is reached
    // without a matching vendor.
    CodecMode(0x22, 1);
    EXPECT_EQ(Resolve(0x8002), 0x22);
    CodecMode(0x12, 4);
    EXPECT_EQ(Resolve(0x8002), 0x12);
    CodecMode(2, 1);
    EXPECT_EQ(Resolve(0x8002), 2);
}

// In GPU mode the own engine still needs its GPU bit, but the vendor engine passes with any bit.
// There is no processor fall-back: with VGA_NVIDIA row 45 is empty, and the answer is -1 although
// row 5 has the processor bit.
TEST_F(ResolveTest, AnyEngineGpuModeTakesAnyBitOfTheVendorEngine) {
    Mode(0x8005, ENCODING_MODE_GPU);
    CodecMode(5, 1);
    CodecMode(0x25, 1);
    EXPECT_EQ(Resolve(0x8005, VGA_INTEL), 0x25);
    EXPECT_EQ(Resolve(0x8005, VGA_NVIDIA), -1);
    // The same rows under automatic give 5, because there the vendor engine needs its GPU bit.
    // This shows that the mode, not the rows, changed the answer.
    Mode(0x8005, ENCODING_MODE_AUTO);
    EXPECT_EQ(Resolve(0x8005, VGA_INTEL), 5);
    Mode(0x8005, ENCODING_MODE_GPU);
    CodecMode(5, 2);
    EXPECT_EQ(Resolve(0x8005, VGA_INTEL), 5);
}

// In processor mode the engines 0x16 and 0x26 pass with any bit, here the GPU one, while the own
// engine needs its processor bit. Automatic is stricter about the 0x2_ engine, which needs the
// processor bit there.
TEST_F(ResolveTest, AnyEngineProcessorMode) {
    Mode(0x8006, ENCODING_MODE_CPU);
    EXPECT_EQ(Resolve(0x8006), -1);
    CodecMode(0x26, 2);
    EXPECT_EQ(Resolve(0x8006), 0x26);
    CodecMode(0x16, 2);
    EXPECT_EQ(Resolve(0x8006), 0x16);
    CodecMode(6, 2);  // no processor bit: not the own engine
    EXPECT_EQ(Resolve(0x8006), 0x16);
    CodecMode(6, 1);
    EXPECT_EQ(Resolve(0x8006), 6);
}

// Rows 0 to 9 are all usable, so only the mode of row 55 can cause the refusal. Format 2 goes
// through row 52, which is still automatic, and resolves to the own engine.
TEST_F(ResolveTest, ExactModeOnAnAnyEngineRowRefusesEveryRequest) {
    for (int f = 0; f < 10; ++f) CodecMode(f, 3);
    Mode(0x8005, ENCODING_MODE_EXACT);
    EXPECT_EQ(Resolve(0x8005), -1);
    EXPECT_EQ(Resolve(0x8002), 2);
}

TEST_F(ResolveTest, IdsWithoutARowResolveToNothing) {
    for (int32_t id : {-1, 0x90, 0x0A, 0x800B, INT_MIN}) EXPECT_EQ(Resolve(id), -1) << std::hex << id;
}

// A scripted machine: which ids can be created, with which capability answers.
struct ScriptedHost {
    std::map<int32_t, HRESULT> created;  // creation result per id; absent: E_FAIL
    std::map<int32_t, ENGINE_CAPS> caps;
    std::set<int32_t> hardware;          // vendor filters present
    std::vector<int32_t> createCalls, hardwareCalls;
    // The callbacks hold a pointer to this script, so it must outlive the returned host. They also
    // log each call in order, which lets tests check what was asked as well as what was found.
    ENCODER_PROBE_HOST Host() {
        return {[this](int32_t id, ENGINE_CAPS* out) {
                    createCalls.push_back(id);
                    auto it = created.find(id);
                    const HRESULT hr = it == created.end() ? E_FAIL : it->second;
                    // Capabilities are written only after a successful creation. An id without
                    // scripted ones answers yes to the middle question alone, the processor, which
                    // becomes codec mode 1.
                    if (hr == S_OK) *out = caps.count(id) ? caps[id] : ENGINE_CAPS{E_FAIL, S_OK, E_FAIL};
                    return hr;
                },
                [this](int32_t id) {
                    hardwareCalls.push_back(id);
                    return hardware.count(id) ? S_OK : E_FAIL;
                }};
    }
};

class ProbeTest : public testing::Test {
protected:
    void SetUp() override {
        InitEncodingModes(m_modes);
        KvMachineProfile profile;
        KvSetMachineProfile(profile);  // version 6.1
    }
    void TearDown() override { KvResetMachineProfile(); }
    int Probe(int vga = VGA_INTEL) {
        // The list is two entries longer than the maximum and filled with a marker, so a write
        // past the end can be seen.
        std::memset(m_list, 0xCD, sizeof(m_list));
        return DetectSupportedEncoders(m_script.Host(), vga, m_modes, m_list, &m_cudaOnly);
    }
    std::vector<int32_t> List(int count) { return {m_list, m_list + count}; }
    uint32_t Row(int32_t id) { return m_modes[CODEC_TYPE(id)].codecMode; }

    ScriptedHost m_script;
    ENCODING_MODE m_modes[ENCODING_MODE_ROWS];
    int32_t m_list[SUPPORTED_TYPES_MAX + 2];
    // A value the probe does not produce itself, so a test can tell "left alone" from 0 or 1.
    BOOL m_cudaOnly = -7;
};

// Ten creations and one vendor filter yield eighteen types: 1, 3 and 4 are listed without a
// creation of their own, 0x25 brings 0x22 and 0x24 with its bits, and 0x45 brings 0x42 and 0x44.
TEST_F(ProbeTest, AFullyEquippedMachineListsEighteenTypesInOrder) {
    for (int32_t id : {0, 2, 5, 6, 7, 8, 9, 0x25, 0x85, 0x15}) m_script.created[id] = S_OK;
    m_script.caps[5] = {S_OK, S_OK, S_OK};
    m_script.caps[0x25] = {S_OK, S_OK, S_OK};
    m_script.hardware = {0x45};
    LogCapture log(5);
    const int count = Probe(VGA_INTEL);
    EXPECT_EQ(List(count), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x25, 0x22, 0x24, 0x85, 0x42, 0x44,
                                                 0x45, 0x15}));
    EXPECT_EQ(m_list[SUPPORTED_TYPES_MAX], int32_t(0xCDCDCDCD));
    for (int32_t id : {0, 1, 2, 3, 4, 6, 7, 8, 9, 0x15}) EXPECT_EQ(Row(id), 1u) << std::hex << id;
    for (int32_t id : {5, 0x25, 0x22, 0x24}) EXPECT_EQ(Row(id), 7u) << std::hex << id;
    // 0x85 has no scripted capabilities, so the default answer would give 1. The row is 6 instead:
    // a successful creation alone sets the GPU and GPU2 bits for this engine.
    EXPECT_EQ(Row(0x85), 6u);
    for (int32_t id : {0x42, 0x44, 0x45}) EXPECT_EQ(Row(id), 2u) << std::hex << id;
    EXPECT_EQ(m_cudaOnly, 0);
    EXPECT_EQ(m_script.createCalls, (std::vector<int32_t>{0, 2, 5, 6, 7, 8, 9, 0x25, 0x85, 0x15}));
    // The vendor filter for 0x85 is not asked for, because creating that engine already succeeded.
    EXPECT_EQ(m_script.hardwareCalls, (std::vector<int32_t>{0x45}));
    EXPECT_EQ(log.Lines(5), (std::vector<std::wstring>{L"Support Keple Encoding", L"m_VGAType  = 3!"}));
}

TEST_F(ProbeTest, CapabilityAnswersBuildTheRowsBitByBit) {
    m_script.created = {{5, S_OK}, {0x25, S_OK}};
    m_script.caps[5] = {S_OK, E_FAIL, E_FAIL};       // GPU only
    m_script.caps[0x25] = {E_FAIL, S_OK, S_OK};      // processor; GPU2 counts only with GPU
    const int count = Probe();
    EXPECT_EQ(List(count), (std::vector<int32_t>{5, 0x25, 0x22, 0x24}));
    EXPECT_EQ(Row(5), 2u);
    for (int32_t id : {0x25, 0x22, 0x24}) EXPECT_EQ(Row(id), 1u);
}

// 0x85 is not scripted, so its creation returns E_FAIL, and that result leads on to the vendor
// filter. Finding it gives only the GPU bit and sets the flag to 1.
TEST_F(ProbeTest, NvidiaThroughTheVendorFilterOnly) {
    m_script.hardware = {0x85};
    LogCapture log(5);
    const int count = Probe(VGA_NVIDIA);
    EXPECT_EQ(List(count), (std::vector<int32_t>{0x85}));
    EXPECT_EQ(Row(0x85), 2u);
    EXPECT_EQ(m_cudaOnly, 1);
    EXPECT_EQ(log.Lines(5), (std::vector<std::wstring>{L"Only Support NVIDIA CUDA Encoding", L"m_VGAType  = 2!"}));
}

// Only the creation result differs from the test above. E_NOINTERFACE ends the search for this
// engine even though its vendor filter is present, and the flag keeps its starting value.
TEST_F(ProbeTest, NvidiaFailingOtherwiseIsNotProbedFurther) {
    m_script.created[0x85] = E_NOINTERFACE;
    m_script.hardware = {0x85};
    EXPECT_EQ(Probe(), 0);
    EXPECT_EQ(m_cudaOnly, -7);
    EXPECT_EQ(Row(0x85), 0u);
    EXPECT_EQ(m_script.hardwareCalls, (std::vector<int32_t>{0x45}));
}

TEST_F(ProbeTest, MediaFoundationEngineOnlyOnWindows61) {
    m_script.created[0x15] = S_OK;
    for (auto [major, minor, listed] : {std::tuple{6u, 2u, false}, std::tuple{5u, 1u, false}, std::tuple{6u, 1u, true}}) {
        KvMachineProfile profile;
        profile.versionMajor = major;
        profile.versionMinor = minor;
        KvSetMachineProfile(profile);
        // The script lives across the rounds, so the log is cleared to make the last entry belong
        // to this round. On the other versions 0x15 is not even tried, though its creation would
        // succeed.
        m_script.createCalls.clear();
        const int count = Probe();
        EXPECT_EQ(count, listed ? 1 : 0) << major << "." << minor;
        EXPECT_EQ(m_script.createCalls.back() == 0x15, listed);
    }
}

// The switchable-graphics driver, as a fake "aticfx32.dll".
struct PowerXpressAnswer {
    HRESULT result = S_OK;
    uint32_t vendor = 0x1002, device = 0x6821, subsystem = 0x2191;
    int calls = 0;
    void* monitor = nullptr;
};
// Global because the fake driver entry is a plain function with no room for state.
// InstallAmdDriver resets it, so set any special answer after that call.
PowerXpressAnswer g_powerXpress;

// Fills in the answer even when the result is a failure, so a caller that ignores the result would
// pick up a plausible vendor id.
HRESULT FakeAmdQuery(void* monitor, int32_t, int32_t, void* answer) {
    ++g_powerXpress.calls;
    g_powerXpress.monitor = monitor;
    const uint32_t words[3] = {g_powerXpress.vendor, g_powerXpress.device, g_powerXpress.subsystem};
    std::memcpy(answer, words, sizeof(words));
    return g_powerXpress.result;
}

class VendorTest : public testing::Test {
protected:
    void TearDown() override {
        KvUnregisterFakeModule(L"aticfx32.dll");
        KvResetMachineProfile();
    }
    static KvDisplayAdapter Display(DWORD vendor, bool primary) {
        KvDisplayAdapter adapter;
        adapter.vendorId = vendor;
        adapter.deviceId = 0x1234;
        adapter.primary = primary;
        return adapter;
    }
    static void Displays(std::vector<KvDisplayAdapter> displays) {
        KvMachineProfile profile;
        profile.displays = std::move(displays);
        KvSetMachineProfile(profile);
    }
    // Without the entry the module still loads but the symbol lookup finds nothing, which is a
    // different path from the module being absent.
    static void InstallAmdDriver(bool withEntry) {
        g_powerXpress = PowerXpressAnswer{};
        std::map<std::string, void*> symbols;
        if (withEntry) symbols["AmdQueryPowerXpressDeviceInfoEx"] = reinterpret_cast<void*>(&FakeAmdQuery);
        KvRegisterFakeModule(L"aticfx32.dll", symbols);
    }
};

TEST_F(VendorTest, PrimaryDisplayVendor) {
    struct Case {
        std::vector<KvDisplayAdapter> displays;
        int vga;
    } cases[] = {
        {{Display(0x1002, true)}, VGA_AMD},
        {{Display(0x1022, true)}, VGA_OTHER},
        {{Display(0x10DE, true)}, VGA_NVIDIA},
        {{Display(0x8086, true)}, VGA_INTEL},
        {{Display(0x5333, true)}, VGA_S3},
        {{Display(0x1A03, true)}, VGA_OTHER},
        {{}, VGA_OTHER},
        // Only primary devices count; the last primary of a known vendor wins.
        {{Display(0x10DE, false)}, VGA_OTHER},
        {{Display(0x10DE, false), Display(0x8086, true)}, VGA_INTEL},
        {{Display(0x8086, true), Display(0x10DE, true)}, VGA_NVIDIA},
        {{Display(0x10DE, true), Display(0x1A03, true)}, VGA_NVIDIA},
    };
    for (const Case& c : cases) {
        Displays(c.displays);
        EXPECT_EQ(GetVGAType(), c.vga) << (c.displays.empty() ? 0 : c.displays.back().vendorId);
    }
}

// The primary display says 0x10DE, yet the driver's answer wins. The log prints the three words in
// decimal: 0x1002 is 4098, 0x6821 is 26657 and 0x2191 is 8593.
TEST_F(VendorTest, ActiveAmdGpuOfSwitchableGraphicsComesFirst) {
    Displays({Display(0x10DE, true)});
    InstallAmdDriver(true);
    LogCapture log(5);
    EXPECT_EQ(GetVGAType(), VGA_AMD);
    EXPECT_EQ(g_powerXpress.calls, 1);
    EXPECT_EQ(g_powerXpress.monitor, MonitorFromWindow(GetDesktopWindow(), MONITOR_DEFAULTTONULL));
    // Keeps the comparison above from passing as null against null, which MONITOR_DEFAULTTONULL
    // would allow.
    EXPECT_NE(g_powerXpress.monitor, nullptr);
    // The query must release the driver library again; the same holds on each failing path in the
    // next test.
    EXPECT_EQ(KvModuleOpenCount(L"aticfx32.dll"), 0);
    EXPECT_EQ(log.Lines(5), (std::vector<std::wstring>{L"S_OK\n\n vendor_id=4098\n device_id=26657\n subsystem_id=8593"}));
}

// Each case breaks one condition: no entry, a failure, a success code other than S_OK, or an
// active GPU of another vendor. S_FALSE matters because a SUCCEEDED test would accept it.
TEST_F(VendorTest, SwitchableGraphicsWithoutAnActiveAmdGpuFallsBackToTheDisplays) {
    Displays({Display(0x10DE, true)});
    struct Case {
        bool entry;
        HRESULT result;
        uint32_t vendor;
    } cases[] = {{false, S_OK, 0x1002}, {true, E_FAIL, 0x1002}, {true, S_FALSE, 0x1002}, {true, S_OK, 0x10DE}};
    for (const Case& c : cases) {
        InstallAmdDriver(c.entry);
        g_powerXpress.result = c.result;
        g_powerXpress.vendor = c.vendor;
        int32_t vendor = -3;
        EXPECT_FALSE(QueryAmdPowerXpress(&vendor));
        // A failed query must leave the caller's variable as it was.
        EXPECT_EQ(vendor, -3);
        EXPECT_EQ(GetVGAType(), VGA_NVIDIA);
        EXPECT_EQ(KvModuleOpenCount(L"aticfx32.dll"), 0);
    }
    // The last path: with the module gone, loading itself fails and the displays still decide.
    KvUnregisterFakeModule(L"aticfx32.dll");
    EXPECT_EQ(GetVGAType(), VGA_NVIDIA);
}

// The minor version must be 1. Majors 6, 7 and 10 then all give 0x601 and major 5 gives 0x501,
// while 6.2 and 10.0 give 0, so a result of 0 does not mean an old system.
TEST(WindowsVersion, OnlyNt61And51AreNamed) {
    struct Case {
        DWORD major, minor;
        int version;
    } cases[] = {{6, 1, 0x601}, {7, 1, 0x601}, {10, 1, 0x601}, {5, 1, 0x501},
                 {6, 2, 0},     {10, 0, 0},    {5, 0, 0},      {4, 1, 0}};
    for (const Case& c : cases) {
        KvMachineProfile profile;
        profile.versionMajor = c.major;
        profile.versionMinor = c.minor;
        KvSetMachineProfile(profile);
        EXPECT_EQ(GetWindowsVersion(), c.version) << c.major << "." << c.minor;
    }
    KvResetMachineProfile();
}

}  // namespace
