// The filter's side of the vendor engines: the calls each vendor filter receives when it is
// configured from a stored record (as the stand-ins record them), the probe, the stored records.
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include "GraphSupport.h"
#include "LogCapture.h"
#include "engines/VendorConfig.h"

namespace {

using namespace graphtest;
using kvtest::Held;

// Checks how CEncodeFilter turns a stored record into the calls a vendor filter receives.
// FilterOnType plants a default record with a test's changes, a Configure method runs against the
// vendor's configuration interface, and the vendor filter's journal gives back the slot, arguments
// and words of the calls for comparison. Faults set through a journal make chosen calls fail and
// are cleared afterwards. The Intel test uses a fake interface instead, and the last tests cover
// the probe and the copying of records. A VendorMachine changes the profile of the whole process,
// so it comes before the filters that depend on it.
class VendorConfig : public testing::Test {
protected:
    void SetUp() override { RegisterVendorFilters(); }
};

// A filter on the vendor type whose stored record holds the vendor defaults, then the edit.
CEncodeFilter* FilterOnType(INT type, const std::function<void(ENCODER_PARAM&)>& edit = {}) {
    CEncodeFilter* filter = kvtest::NewFilter();
    // Set directly, without SetParam or an engine probe, so a test can pick a type that the
    // machine would not list.
    filter->m_iEncoderType = type;
    ENCODER_PARAM record = {};
    record.id = PARAM_ID_ENCODER;
    record.size = sizeof(record);
    record.video_format_type = static_cast<UINT>(type);
    EXPECT_EQ(filter->SetDefaultHardwareParam(&record), S_OK);
    // The edit goes to the filter's own copy, because that is what the Configure methods read.
    // H.264 has a copy of its own; the other formats, DVD among them, share the MPEG-2 one.
    ENCODER_PARAM& stored = EncodeFormatOf(type) == ENCODE_H264 ? filter->m_HwParamH264 : filter->m_HwParamMpeg2;
    if (edit) edit(stored);
    return filter;
}

// "slot (args) words" of a call, in hex, for comparing whole sequences.
std::string Describe(const VENDOR_CALL& call, int args) {
    // The caller says how many arguments count, as that depends on the slot. Arguments come out in
    // decimal and words in hex: slot 8 with argument 15 and word 0xff4d reads "8 (15) ff4d".
    std::string text = std::to_string(call.slot) + " (";
    for (int i = 0; i < args; ++i) text += (i ? "," : "") + std::to_string(call.args[i]);
    text += ")";
    char word[16];
    for (uint32_t i = 0; i < call.wordCount; ++i) {
        std::snprintf(word, sizeof(word), " %x", call.words[i]);
        text += word;
    }
    return text;
}

uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// ---- ATI --------------------------------------------------------------------------------------------

TEST_F(VendorConfig, AtiBlockWordsFollowTheRecord) {
    using Edit = std::function<void(ENCODER_PARAM&)>;
    // Word 1 depends on the format as well as on the rate mode: variable rate gives 1 for H.264
    // and 0 for MPEG-2. A quality level of 3 gives 75 in word 6, while 5 and -1 both give 100. On
    // Windows XP words 10 and 11 change from 1 and 8 to 0 and 2.
    struct Case {
        const char* name;
        INT type;
        Edit edit;
        bool windowsXp;
        uint32_t standard;
        // Only the words listed are compared, by index, besides word 0 at the end. Rates are in
        // bits a second: a 4000 kbit/s target gives 4000000, a peak of 4500 is kept as 4500000,
        // and a peak of 3000, below the target, is replaced by one and a half times the target,
        // 6000000.
        std::map<size_t, uint32_t> words;
    } cases[] = {
        {"H.264 defaults", ENCODE_ATIH264, {}, false, 64,
         {{1, 0}, {2, 15}, {3, 0}, {4, 3000000}, {5, 4500000}, {6, 50}, {7, 0}, {8, 0xFFFFFFFF}, {9, 1}, {10, 1}, {11, 8}}},
        {"peak above the target", ENCODE_ATIH264, [](ENCODER_PARAM& r) { r.target_bit_rate = 4000, r.h264.max_bit_rate = 4500; },
         false, 64, {{4, 4000000}, {5, 4500000}}},
        {"peak below the target", ENCODE_ATIH264, [](ENCODER_PARAM& r) { r.target_bit_rate = 4000, r.h264.max_bit_rate = 3000; },
         false, 64, {{5, 6000000}}},
        {"quality 3", ENCODE_ATIH264, [](ENCODER_PARAM& r) { r.h264.video_quality_level = 3; }, false, 64, {{6, 75}}},
        {"quality 5", ENCODE_ATIH264, [](ENCODER_PARAM& r) { r.h264.video_quality_level = 5; }, false, 64, {{6, 100}}},
        {"quality -1", ENCODE_ATIH264, [](ENCODER_PARAM& r) { r.h264.video_quality_level = -1; }, false, 64, {{6, 100}}},
        {"16:9", ENCODE_ATIH264, [](ENCODER_PARAM& r) { r.target_aspect_x = 16, r.target_aspect_y = 9; }, false, 64, {{8, 0}}},
        {"1:1", ENCODE_ATIH264, [](ENCODER_PARAM& r) { r.target_aspect_x = 1, r.target_aspect_y = 1; }, false, 64,
         {{8, 0xFFFFFFFF}}},
        {"open GOP, interlaced, variable rate", ENCODE_ATIH264,
         [](ENCODER_PARAM& r) { r.h264.closed_gop = 0, r.h264.interlace = 1, r.h264.rate_control_type = 2; }, false, 64,
         {{9, 0}, {7, 1}, {1, 1}}},
        {"MPEG-2 defaults", ENCODE_ENGINE_ATI | ENCODE_MPEG2, {}, false, 16,
         {{1, 1}, {2, 15}, {3, 2}, {4, 3600000}, {5, 7200000}, {6, 100}, {9, 1}}},
        {"MPEG-2 variable rate", ENCODE_ENGINE_ATI | ENCODE_MPEG2, [](ENCODER_PARAM& r) { r.mpeg2.bitrate_mode = 1; },
         false, 16, {{1, 0}}},
        {"DVD", ENCODE_ENGINE_ATI | ENCODE_DVD, {}, false, 18, {}},
        {"Windows XP", ENCODE_ATIH264, {}, true, 64, {{10, 0}, {11, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VendorMachine machine(kAmdVendor, {}, c.windowsXp);
        Held<CEncodeFilter> filter(FilterOnType(c.type, c.edit));
        // A new vendor filter for each case keeps the journal down to one configuration, hence
        // exactly three calls.
        AtiFilter ati = NewAtiFilter();
        ASSERT_NE(ati.config.p, nullptr);
        EXPECT_EQ(filter->ConfigureATIEncoder(ati.config.p), S_OK);
        const std::vector<VENDOR_CALL> calls = Calls(ati.journal.p);
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[0].slot, 5);
        EXPECT_EQ(calls[0].args[0], static_cast<int32_t>(c.standard));
        EXPECT_EQ(calls[0].args[1], 50);
        // Slot 3 sets the block and slot 4 reads it back.
        EXPECT_EQ(calls[1].slot, 3);
        EXPECT_EQ(calls[2].slot, 4);
        for (auto [word, value] : c.words) EXPECT_EQ(calls[1].words[word], value) << "word " << word;
        EXPECT_EQ(calls[1].words[0], c.standard);  // as the vendor filled it in
    }
}

// The limit is written back into the stored record: the 8 becomes 4, so a later read of the record
// gives 4.
TEST_F(VendorConfig, AtiKeepsAtMostFourSlicesInTheRecord) {
    VendorMachine machine(kAmdVendor);
    Held<CEncodeFilter> filter(FilterOnType(ENCODE_ATIH264, [](ENCODER_PARAM& r) { r.h264.num_slices = 8; }));
    AtiFilter ati = NewAtiFilter();
    EXPECT_EQ(filter->ConfigureATIEncoder(ati.config.p), S_OK);
    EXPECT_EQ(filter->m_HwParamH264.h264.num_slices, 4);
}

// The outcome of each call is logged; a block the vendor refused is the configuration's result
// even when the read that follows succeeds.
TEST_F(VendorConfig, AtiLogsEachCallAndReportsARefusedBlock) {
    VendorMachine machine(kAmdVendor);
    Held<CEncodeFilter> filter(FilterOnType(ENCODE_ATIH264));
    AtiFilter ati = NewAtiFilter();
    {
        LogCapture log;
        EXPECT_EQ(filter->ConfigureATIEncoder(ati.config.p), S_OK);
        EXPECT_EQ(log.Lines(5), (std::vector<std::wstring>{
                                    L"[ATIH264] SetVideoEncoderParameters success.",
                                    L"[ATIH264] GetVideoEncoderParameters success.",
                                    L"[ATIH264]     dwVideoAccelerationFlags=1(0:off--1:on), dwVideoAccelerationMode=8(2:MSAPI--8:VCE).",
                                    L"Encoder dwCompressionStandard = 64",
                                }));
    }
    ati.journal->SetFault(3, VENDOR_ANY_ID, E_INVALIDARG, VENDOR_FAULT_ANSWER);
    {
        LogCapture log;
        EXPECT_EQ(filter->ConfigureATIEncoder(ati.config.p), E_INVALIDARG);
        EXPECT_EQ(log.Lines(5).front(), L"[ATIH264] SetVideoEncoderParameters failed.");
    }
    ati.journal->SetFault(4, VENDOR_ANY_ID, E_FAIL, VENDOR_FAULT_ANSWER);
    // A fault belongs to its slot: the answer S_OK for slot 3 takes back the refusal above while
    // slot 4 keeps failing.
    ati.journal->SetFault(3, VENDOR_ANY_ID, S_OK, VENDOR_FAULT_ANSWER);
    {
        LogCapture log;
        EXPECT_EQ(filter->ConfigureATIEncoder(ati.config.p), E_FAIL);
        EXPECT_EQ(log.Lines(5)[1], L"[ATIH264] GetVideoEncoderParameters failed.");
    }
    // Slot -1 clears the faults of the class; left in place they would reach ATI filters made by
    // later tests.
    ati.journal->SetFault(-1, 0, S_OK, 0);
}

// ---- NVIDIA -----------------------------------------------------------------------------------------

TEST_F(VendorConfig, NvidiaReceivesItsParametersInOrder) {
    VendorMachine machine(kNvidiaVendor);
    Held<CEncodeFilter> filter(FilterOnType(ENCODE_NVIDIAH264, [](ENCODER_PARAM& r) {
        r.target_aspect_x = 16, r.target_aspect_y = 9, r.target_frame_rate = 29.97, r.h264.successive_bframes = 2;
        r.h264.interlace = 1, r.h264.top_field_first = 0, r.h264.qp_b = 24;
    }));
    NvidiaFilter nvidia = NewNvidiaFilter();
    ASSERT_NE(nvidia.config.p, nullptr);
    EXPECT_EQ(filter->ConfigureNvidiaEncoder(nvidia.config.p), S_OK);
    std::vector<std::string> calls;
    for (const VENDOR_CALL& call : Calls(nvidia.journal.p)) calls.push_back(Describe(call, call.slot == 4 ? 2 : 1));
    char aspect[64];
    std::snprintf(aspect, sizeof(aspect), "8 (2) %x 10 9 0", FloatBits(-1.0f));
    // Slot 7 checks a parameter and slot 8 sets it, under the same number; number 15 is set
    // without a check. Among the words, 14 is the default quantiser 20 and 18 the edited qp_b of
    // 24, while 7 in parameter 13 is the code for 29.97 frames a second. 2dc6c0 is 3000000, the
    // default rate in bits a second.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "3 (4)", "5 (4)", "4 (4,2)", "8 (15) ff4d",   //
                         "7 (1)", "8 (1) 0 0", "7 (2)", aspect,        //
                         "7 (3)", "8 (3) 2", "7 (4)", "8 (4) 3",       // bottom field first; B + 1
                         "7 (5)", "8 (5) f", "7 (6)", "8 (6) 0",       //
                         "7 (7)", "8 (7) 2", "7 (8)", "8 (8) 2dc6c0",  // constant rate; 3000 kbit/s
                         "7 (10)", "8 (10) 14", "7 (11)", "8 (11) 14", "7 (12)", "8 (12) 18",  //
                         "7 (13)", "8 (13) 7", "7 (14)", "8 (14) 1", "7 (19)", "8 (19) 1",
                     }));
}

TEST_F(VendorConfig, NvidiaProfileClassAndValue) {
    VendorMachine machine(kNvidiaVendor);
    // The low byte of the value is the profile itself: 77 is 0x4D, giving 0xFF4D. 88 is handled as
    // 100, so both its class and its value are those of 100, not 0xFF58.
    for (auto [profile, profileClass, value] : {std::tuple{66, 1, 0xFF42u}, std::tuple{77, 2, 0xFF4Du},
                                                std::tuple{100, 3, 0xFF64u}, std::tuple{88, 3, 0xFF64u}}) {
        SCOPED_TRACE(profile);
        Held<CEncodeFilter> filter(FilterOnType(ENCODE_NVIDIAH264, [&](ENCODER_PARAM& r) { r.h264.profile = profile; }));
        NvidiaFilter nvidia = NewNvidiaFilter();
        EXPECT_EQ(filter->ConfigureNvidiaEncoder(nvidia.config.p), S_OK);
        const std::vector<VENDOR_CALL> calls = Calls(nvidia.journal.p);
        ASSERT_GE(calls.size(), 4u);
        EXPECT_EQ(calls[2].args[1], profileClass);
        EXPECT_EQ(calls[3].words[0], value);
    }
}

// The NTSC rates are given both rounded and as exact fractions, and both forms must get the same
// code: 23.976 and 24000 / 1001 give 4. The match still has to be narrow enough to keep 24.0 apart
// with 5. A low rate such as 12.0 gives 0. The function stands alone, so the test needs no fixture
// and no vendor filter.
TEST(NvidiaFrameRate, EachRateHasItsCodeTheNtscAndFilmRatesIncluded) {
    const std::pair<double, int32_t> rates[] = {
        {0.0, 0},   {12.0, 0},  {12.5, 1},           {14.985, 2},  {15000.0 / 1001, 2}, {15.0, 3},
        {23.976, 4}, {24000.0 / 1001, 4}, {24.0, 5}, {25.0, 6},     {29.97, 7},          {30000.0 / 1001, 7},
        {30.0, 8},  {50.0, 9},  {59.94, 10},          {60000.0 / 1001, 10}, {60.0, 11},   {120.0, 13},
    };
    for (auto [fps, code] : rates) EXPECT_EQ(NvidiaFrameRateCode(fps), code) << fps;
}

// A refused check ends the configuration with its failure; a refused aspect is only logged.
TEST_F(VendorConfig, NvidiaStopsAtARefusedParameterButNotAtTheAspect) {
    VendorMachine machine(kNvidiaVendor);
    Held<CEncodeFilter> filter(FilterOnType(ENCODE_NVIDIAH264));
    {
        NvidiaFilter nvidia = NewNvidiaFilter();
        nvidia.journal->SetFault(7, NVIDIA_PARAM_RATE_CONTROL, E_NOTIMPL, VENDOR_FAULT_ANSWER);
        EXPECT_EQ(filter->ConfigureNvidiaEncoder(nvidia.config.p), E_NOTIMPL);
        const std::vector<VENDOR_CALL> calls = Calls(nvidia.journal.p);
        // The refused call is itself in the journal, and nothing follows it: no set of the
        // parameter and no later parameter.
        EXPECT_EQ(Describe(calls.back(), 1), "7 (7)");
        nvidia.journal->SetFault(-1, 0, S_OK, 0);
    }
    {
        NvidiaFilter nvidia = NewNvidiaFilter();
        nvidia.journal->SetFault(8, NVIDIA_PARAM_ASPECT, E_INVALIDARG, VENDOR_FAULT_ANSWER);
        LogCapture log;
        EXPECT_EQ(filter->ConfigureNvidiaEncoder(nvidia.config.p), S_OK);
        // The last call is the same as in the full sequence, so the refused aspect cut nothing
        // short.
        EXPECT_EQ(Describe(Calls(nvidia.journal.p).back(), 1), "8 (19) 1");
        const std::vector<std::wstring> lines = log.Lines(5);
        EXPECT_NE(std::find(lines.begin(), lines.end(), L"faild to set aspect ratio parameters for Nvidia encoder"),
                  lines.end());
        nvidia.journal->SetFault(-1, 0, S_OK, 0);
    }
}

// ---- Intel (its filter is never part of a graph here: a fake configuration interface) -------------

class FakeIntelConfig final : public IIntelVideoEncoderConfig {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Keeps the block for the test, then answers S_FALSE, a success code that can be told from the
    // S_OK of the read.
    HRESULT SetParameters(INTEL_ENCODER_BLOCK* block) override { return set = *block, S_FALSE; }
    HRESULT GetParameters(INTEL_ENCODER_BLOCK* block) override {
        for (uint32_t& w : block->words) w = 0xABABABAB;
        return S_OK;
    }
    INTEL_ENCODER_BLOCK set = {};
};

TEST_F(VendorConfig, IntelWordsAreWrittenOverWhatTheVendorReturned) {
    Held<CEncodeFilter> filter(FilterOnType(ENCODE_INTELH264, [](ENCODER_PARAM& r) { r.h264.interlace = 1; }));
    filter->m_iSrcWidth = 640;
    filter->m_iSrcHeight = 360;
    FakeIntelConfig intel;
    EXPECT_EQ(filter->ConfigureIntelEncoder(&intel), S_FALSE);  // the set's answer
    // Words 0 to 4 keep the fake's marker, which shows that the block is read first and that the
    // filter writes from word 5 on. The source size follows as 640 and 360, then profile 77 and
    // level 41. The bit rate stays in kbit/s, 3000, unlike in the ATI block.
    const uint32_t expected[INTEL_BLOCK_WORDS] = {0xABABABAB, 0xABABABAB, 0xABABABAB, 0xABABABAB, 0xABABABAB,
                                                  2, 640, 360, 77, 41, 15, 0, 1, 1, 3000, 0, 2};
    for (size_t i = 0; i < INTEL_BLOCK_WORDS; ++i) EXPECT_EQ(intel.set.words[i], expected[i]) << "word " << i;
}

// ---- the probe --------------------------------------------------------------------------------------

TEST_F(VendorConfig, ProbeMakesOnlyTheFilterOfTheMachinesVendor) {
    // Lives through all cases: its journals give access to the counts of their classes on either
    // machine, including for instances the probe makes and drops.
    const VendorWatchers watchers;
    IVendorEncoderJournal* atiWatch = watchers.ati.p;
    IVendorEncoderJournal* nvidiaWatch = watchers.nvidia.p;
    ASSERT_NE(atiWatch, nullptr);
    ASSERT_NE(nvidiaWatch, nullptr);
    struct Case {
        const char* name;
        DWORD vendor;
        std::vector<std::wstring> probes;
        DWORD type;
        bool throws;
        HRESULT result;
        HRESULT gpuCaps;
        // How many instances the probe adds. 0 means that the type was ruled out before a filter
        // was made; the throwing case still counts 1, as the filter existed before its
        // initialisation failed.
        LONG atiMade, nvidiaMade;
    } cases[] = {
        {"ATI on AMD", kAmdVendor, {}, ENCODE_ATIH264, false, S_OK, S_OK, 1, 0},
        {"ATI on NVIDIA", kNvidiaVendor, {}, ENCODE_ATIH264, false, E_FAIL, E_FAIL, 0, 0},
        {"ATI whose initialisation throws", kAmdVendor, {}, ENCODE_ATIH264, true, E_FAIL, E_FAIL, 1, 0},
        {"NVIDIA on NVIDIA", kNvidiaVendor, {}, ENCODE_NVIDIAH264, false, S_OK, S_OK, 0, 1},
        {"NVIDIA on AMD", kAmdVendor, {}, ENCODE_NVIDIAH264, false, E_FAIL, E_FAIL, 0, 0},
        {"NVIDIA without its driver", kNvidiaVendor, {L"none"}, ENCODE_NVIDIAH264, false, E_FAIL, E_FAIL, 0, 0},
        {"an engine without a filter", kAmdVendor, {}, ENCODE_ENGINE_ATI | ENCODE_MPEG2, false, E_FAIL, E_FAIL, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty probe list on NVIDIA is filled with nvcuda.dll by VendorMachine, so the case
        // without a driver lists another name instead.
        VendorMachine machine(c.vendor, c.probes);
        Held<CEncodeFilter> filter(kvtest::NewFilter());
        // All three start as S_OK, so an E_FAIL found afterwards was written by the probe.
        filter->m_hrGpuCaps = filter->m_hrCpuCaps = filter->m_hrGpuCaps2 = S_OK;
        if (c.throws) atiWatch->SetFault(5, VENDOR_ANY_ID, S_OK, VENDOR_FAULT_THROW);
        // Counts run on from case to case, and the watchers' own filters are among them, so only
        // the difference is compared.
        const LONG ati = Counters(atiWatch).instancesCreated, nvidia = Counters(nvidiaWatch).instancesCreated;
        EXPECT_EQ(filter->ProbeHardwareEncoder(c.type), c.result);
        EXPECT_EQ(filter->m_hrGpuCaps, c.gpuCaps);
        EXPECT_EQ(filter->m_hrCpuCaps, E_FAIL);
        EXPECT_EQ(Counters(atiWatch).instancesCreated - ati, c.atiMade);
        EXPECT_EQ(Counters(nvidiaWatch).instancesCreated - nvidia, c.nvidiaMade);
        atiWatch->SetFault(-1, 0, S_OK, 0);
    }
    // No Intel filter is installed here.
    Held<CEncodeFilter> filter(kvtest::NewFilter());
    EXPECT_TRUE(FAILED(filter->ProbeHardwareEncoder(ENCODE_INTELH264)));
}

// Each machine has a block of its own, since the destructor of a VendorMachine resets the profile:
// two alive at once would not nest.
TEST_F(VendorConfig, TheEngineProbeListsTheVendorTypesOfTheMachine) {
    {
        VendorMachine amd(kAmdVendor);
        Held<CEncodeFilter> filter(kvtest::NewFilter());
        INT* list = nullptr;
        const INT n = filter->GetSupportedEncoders(&list);
        const std::vector<INT> types(list, list + n);
        for (INT type : {0x42, 0x44, ENCODE_ATIH264}) {
            EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << std::hex << type;
            EXPECT_EQ(CodecModeOf(filter->m_EncodingMode, type), CODEC_MODE_GPU) << std::hex << type;
        }
    }
    {
        VendorMachine nvidia(kNvidiaVendor);
        Held<CEncodeFilter> filter(kvtest::NewFilter());
        INT* list = nullptr;
        const INT n = filter->GetSupportedEncoders(&list);
        const std::vector<INT> types(list, list + n);
        EXPECT_NE(std::find(types.begin(), types.end(), ENCODE_NVIDIAH264), types.end());
        // This machine has the CUDA driver but not the newer encoder library, so the vendor filter
        // is its only NVIDIA engine.
        EXPECT_EQ(filter->m_bNvidiaCudaOnly, 1);
        EXPECT_EQ(CodecModeOf(filter->m_EncodingMode, ENCODE_NVIDIAH264), CODEC_MODE_GPU);
    }
}

// ---- stored records ---------------------------------------------------------------------------------

TEST_F(VendorConfig, DefaultRecordsAreTheVendorOnesForTheirFormatsOnly) {
    VendorMachine machine(kAmdVendor);  // four processors
    Held<CEncodeFilter> filter(kvtest::NewFilter());
    ENCODER_PARAM h264 = {};
    h264.id = PARAM_ID_ENCODER;
    h264.size = ENCODER_PARAM_SIZE_H264;
    h264.video_format_type = ENCODE_ATIH264;
    EXPECT_EQ(filter->SetDefaultHardwareParam(&h264), S_OK);
    EXPECT_EQ(h264.h264.thread_count, 4);
    EXPECT_EQ(h264.h264.qp_i, 20);
    EXPECT_EQ(h264.h264.profile, 77);
    EXPECT_EQ(h264.h264.level, 41);
    EXPECT_EQ(h264.h264.delay, 0.5);
    EXPECT_EQ(h264.target_bit_rate, 3000);
    EXPECT_EQ(h264.size, ENCODER_PARAM_SIZE_H264);

    ENCODER_PARAM svcd = {};
    svcd.id = PARAM_ID_ENCODER;
    svcd.size = ENCODER_PARAM_SIZE_MPEG2;
    svcd.video_format_type = ENCODE_ENGINE_ATI | ENCODE_SVCD;
    svcd.target_bit_rate = 1234;
    const ENCODER_PARAM before = svcd;
    const ENCODER_PARAM storedBefore = filter->m_HwParamMpeg2;
    // SVCD gets no vendor defaults: the call succeeds, yet both the caller's record and the stored
    // MPEG-2 one must stay byte for byte as they were.
    EXPECT_EQ(filter->SetDefaultHardwareParam(&svcd), S_OK);
    EXPECT_EQ(std::memcmp(&svcd, &before, sizeof(svcd)), 0);
    EXPECT_EQ(std::memcmp(&filter->m_HwParamMpeg2, &storedBefore, sizeof(storedBefore)), 0);
}

TEST_F(VendorConfig, LoadingARecordCopiesNoMoreThanTheCallersSize) {
    Held<CEncodeFilter> filter(FilterOnType(ENCODE_ATIH264));
    std::vector<BYTE> block(sizeof(ENCODER_PARAM), 0xEE);
    auto* record = reinterpret_cast<ENCODER_PARAM*>(block.data());
    record->id = PARAM_ID_ENCODER;
    // Less than the full structure, so byte 399 is the last that may be written and byte 400 must
    // keep the filler.
    record->size = 400;
    record->video_format_type = ENCODE_ATIH264;
    EXPECT_EQ(filter->LoadHardwareParam(record), S_OK);
    EXPECT_EQ(record->size, 400u);
    EXPECT_EQ(record->h264.profile, 77);  // inside the 400 bytes
    EXPECT_EQ(block[400], 0xEE);
    EXPECT_EQ(block.back(), 0xEE);
}

// Records of each format's own size, switched between formats: every copy keeps to the size of
// the record it reads (the sanitizer build sees any byte beyond).
TEST_F(VendorConfig, StoringRecordsOfOtherFormatsKeepsToTheirSizes) {
    VendorMachine machine(kAmdVendor);
    Held<CEncodeFilter> filter(kvtest::NewFilter());
    INT* list = nullptr;
    ASSERT_GT(filter->GetSupportedEncoders(&list), 0);
    // The order covers a switch from MPEG-2 to H.264, a repeat of H.264 and the switch back.
    for (INT type : {ENCODE_ENGINE_ATI | ENCODE_MPEG2, ENCODE_ATIH264, ENCODE_ATIH264, ENCODE_ENGINE_ATI | ENCODE_MPEG2}) {
        SCOPED_TRACE(type);
        const UINT size = EncoderParamSizeOf(static_cast<UINT>(type));
        std::vector<BYTE> bytes(size);
        auto* record = reinterpret_cast<ENCODER_PARAM*>(bytes.data());
        // The header and the type go in first; the call below needs them to know which defaults to
        // write and how far.
        record->id = PARAM_ID_ENCODER;
        record->size = size;
        record->video_format_type = static_cast<UINT>(type);
        ASSERT_EQ(filter->GetDefaultEncoderParams(reinterpret_cast<PARAM_HEADER*>(record)), S_OK);
        const bool h264 = EncodeFormatOf(type) == ENCODE_H264;
        (h264 ? record->h264.idr_interval : record->mpeg2.frames_in_group) = 48;
        EXPECT_EQ(filter->SetParam(reinterpret_cast<PARAM_HEADER*>(record)), S_OK);
        EXPECT_EQ(filter->m_pEncoderParam->size, size);
        const ENCODER_PARAM& stored = h264 ? filter->m_HwParamH264 : filter->m_HwParamMpeg2;
        EXPECT_EQ(stored.size, size);
        for (const ENCODER_PARAM* r : {static_cast<const ENCODER_PARAM*>(filter->m_pEncoderParam), &stored})
            EXPECT_EQ(h264 ? r->h264.idr_interval : r->mpeg2.frames_in_group, 48);
    }
}

}  // namespace
