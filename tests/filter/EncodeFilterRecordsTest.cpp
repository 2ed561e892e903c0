// IEncodeFilter on a filter with scripted engines: every record id set, read and defaulted,
// records of the wrong size and ids without a row, the support queries; the engine a request
// resolves to on machines of each graphics vendor; the H.264 level a record leaves with; the
// parameter dump as a field log shows it.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <win32/registry.h>

#include "filter/EncodeFilterShared.h"
#include "EnvOverride.h"
#include "LogCapture.h"
#include "RoadSupport.h"
#include "TempDir.h"
#include "engines/IKVTransformObject.h"

using kvtest::Held;
using roadtest::FakeEngines;

namespace {

constexpr DWORD kIntelVendor = 0x8086;
constexpr DWORD kNvidiaVendor = 0x10DE;
constexpr DWORD kAmdVendor = 0x1002;
constexpr DWORD kNoVendor = 0;

// A machine of one display vendor (none for kNoVendor), with these vendor libraries installed.
class Machine {
public:
    explicit Machine(DWORD vendor, std::vector<std::wstring> probes = {}, bool gpuEncode = false) {
        KvMachineProfile profile = KvGetMachineProfile();
        profile.displays.clear();
        if (vendor != kNoVendor) profile.displays = {KvDisplayAdapter{vendor, 0x1234, L"test display", true}};
        profile.presentProbeLibraries = std::move(probes);
        profile.gpuEncodeSupported = gpuEncode;
        KvSetMachineProfile(profile);
    }
    ~Machine() { KvResetMachineProfile(); }
};

PARAM_HEADER* Header(void* record) { return static_cast<PARAM_HEADER*>(record); }

ENCODER_PARAM Record(UINT type, UINT size = sizeof(ENCODER_PARAM)) {
    ENCODER_PARAM r = {};
    r.id = PARAM_ID_ENCODER;
    r.size = size;
    r.video_format_type = type;
    r.h264.profile = 100;
    return r;
}

HRESULT SetMode(CEncodeFilter* f, int32_t type, int32_t mode) {
    ENCODE_MODE_PARAM p = {PARAM_ID_ENCODE_MODE, sizeof(p), mode, type};
    return f->SetParam(Header(&p));
}

// The small records: what SetParam and GetParam answer for a record of its full size, and for
// one a byte short of it.
struct SmallRecord {
    UINT id;
    UINT size;
    HRESULT set, get;            // full size
    HRESULT setShort, getShort;  // one byte short
};

TEST(EncodeFilterRecords, EverySmallRecordAtItsSizeAndOneByteShort) {
    Machine nvidia(kNvidiaVendor);  // no fast-copy library
    FakeEngines engines;
    Held<CEncodeFilter> f(roadtest::NewFakeFilter());
    const SmallRecord rows[] = {
        {PARAM_ID_FOURCC, sizeof(FOURCC_PARAM), S_OK, S_OK, E_INVALIDARG, E_INVALIDARG},
        {PARAM_ID_ENCODER_TYPE, sizeof(ENCODER_TYPE_PARAM), E_FAIL, S_OK, E_FAIL, E_INVALIDARG},
        {PARAM_ID_DEVICE, sizeof(Device_Param), S_OK, S_OK, E_INVALIDARG, S_OK},
        {PARAM_ID_ENCODE_MODE, sizeof(ENCODE_MODE_PARAM), S_OK, S_OK, E_INVALIDARG, S_OK},
        {PARAM_ID_VPP, sizeof(VPP_PARAM), S_OK, S_OK, E_INVALIDARG, E_INVALIDARG},
        {PARAM_ID_BITRATE_CHANGE, sizeof(BITRATE_CHANGE_PARAM), S_OK, S_OK, E_INVALIDARG, S_OK},
        {PARAM_ID_DISCONTINUITY, sizeof(DISCONTINUITY_PARAM), S_OK, S_OK, E_INVALIDARG, S_OK},
        {PARAM_ID_DXVA_DEVICE, sizeof(DXVA_DEVICE_PARAM), E_FAIL, 1, E_FAIL, E_INVALIDARG},
        {0x300, 16, E_FAIL, S_OK, E_FAIL, S_OK},
    };
    for (const SmallRecord& row : rows) {
        SCOPED_TRACE(row.id);
        // The record sits at the end of a guarded block, so that a read or write past its
        // size word lands on the sentinel.
        std::vector<BYTE> block(64, 0xA5);
        BYTE* record = block.data() + 32;
        std::memset(record, 0, row.size);
        // An ENCODE_MODE_PARAM of the zeroed record names row 0 (MPEG-1) with mode 0.
        auto* head = reinterpret_cast<PARAM_HEADER*>(record);
        head->id = row.id;
        head->size = row.size;
        EXPECT_EQ(f->SetParam(head), row.set);
        EXPECT_EQ(f->GetParam(head), row.get);
        head->size = row.size - 1;
        EXPECT_EQ(f->SetParam(head), row.setShort);
        EXPECT_EQ(f->GetParam(head), row.getShort);
        for (size_t i = 32 + row.size; i < block.size(); ++i) ASSERT_EQ(block[i], 0xA5) << i;
    }
    EXPECT_EQ(f->SetParam(nullptr), E_POINTER);
    EXPECT_EQ(f->GetParam(nullptr), E_POINTER);
    EXPECT_EQ(f->GetDefaultEncoderParams(nullptr), E_POINTER);
}

TEST(EncodeFilterRecords, ValuesGoInAndComeBack) {
    Machine nvidia(kNvidiaVendor);
    FakeEngines engines;
    Held<CEncodeFilter> f(roadtest::NewFakeFilter());
    // A fresh filter: no codec type yet, the H.264 FOURCC.
    ENCODER_TYPE_PARAM type = {PARAM_ID_ENCODER_TYPE, sizeof(type), 7};
    ASSERT_EQ(f->GetParam(Header(&type)), S_OK);
    EXPECT_EQ(type.video_format_type, -1);
    FOURCC_PARAM fourcc = {PARAM_ID_FOURCC, sizeof(fourcc), 0};
    ASSERT_EQ(f->GetParam(Header(&fourcc)), S_OK);
    EXPECT_EQ(fourcc.fourcc, MAKEFOURCC('H', '2', '6', '4'));
    fourcc.fourcc = MAKEFOURCC('A', 'V', 'C', '1');
    EXPECT_EQ(f->SetParam(Header(&fourcc)), S_OK);  // not connected: stored only
    EXPECT_EQ(f->SetParam(Header(&fourcc)), S_OK);  // the same again
    fourcc.fourcc = 0;
    ASSERT_EQ(f->GetParam(Header(&fourcc)), S_OK);
    EXPECT_EQ(fourcc.fourcc, MAKEFOURCC('A', 'V', 'C', '1'));

    VPP_PARAM vpp = {PARAM_ID_VPP, sizeof(vpp), -1, 7, 8, VPP_RESIZE_CROP};
    ASSERT_EQ(f->SetParam(Header(&vpp)), S_OK);
    VPP_PARAM back = {PARAM_ID_VPP, sizeof(back), 0, 0, 0, 0};
    ASSERT_EQ(f->GetParam(Header(&back)), S_OK);
    EXPECT_EQ(std::vector<int>({back.de_interlace, back.vpp_option1, back.vpp_option2, back.resize_mode}),
              std::vector<int>({-1, 7, 8, VPP_RESIZE_CROP}));

    DISCONTINUITY_PARAM discontinuity = {PARAM_ID_DISCONTINUITY, sizeof(discontinuity), 1};
    ASSERT_EQ(f->SetParam(Header(&discontinuity)), S_OK);
    EXPECT_EQ(f->m_bDiscontinuity, 1);

    // Without the fast-copy library there is no DXVA device to give.
    DXVA_DEVICE_PARAM device = {PARAM_ID_DXVA_DEVICE, sizeof(device), nullptr, nullptr};
    EXPECT_EQ(f->GetParam(Header(&device)), 1);

    // The device manager reaches the stored record once there is one.
    auto* manager = reinterpret_cast<IDirect3DDeviceManager9*>(uintptr_t{0x1000});
    Device_Param dp = {PARAM_ID_DEVICE, sizeof(dp), manager};
    ASSERT_EQ(f->SetParam(Header(&dp)), S_OK);
    EXPECT_EQ(f->m_pDeviceManager, manager);
    INT* list = nullptr;
    ASSERT_GT(f->GetSupportedEncoders(&list), 0);
    ASSERT_EQ(f->SetParam(Header(&dp)), S_OK);
    EXPECT_EQ(f->m_pEncoderParam->manager, manager);
    dp.manager = nullptr;
    ASSERT_EQ(f->SetParam(Header(&dp)), S_OK);

    // A bit-rate change without a running engine does nothing.
    BITRATE_CHANGE_PARAM rate = {PARAM_ID_BITRATE_CHANGE, sizeof(rate), {}, 900};
    EXPECT_EQ(f->SetParam(Header(&rate)), S_OK);
    const std::vector<std::string> calls = engines.log.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "set 14"), 0);
}

TEST(EncodeFilterRecords, EncodingModesReachTheirRowsAndTheAnyEngineSwitch) {
    Machine nvidia(kNvidiaVendor);
    FakeEngines engines;
    Held<CEncodeFilter> f(roadtest::NewFakeFilter());
    ASSERT_EQ(SetMode(f.get(), ENCODE_MPEG2, ENCODING_MODE_CPU), S_OK);
    EXPECT_EQ(f->m_EncodingMode[2].mode, ENCODING_MODE_CPU);
    EXPECT_EQ(f->m_EncodingMode[4].mode, ENCODING_MODE_CPU);  // DVD follows MPEG-2
    EXPECT_EQ(f->m_EncodingMode[3].mode, ENCODING_MODE_EXACT);
    ASSERT_EQ(SetMode(f.get(), ENCODE_ANY_ENGINE | ENCODE_H264, ENCODING_MODE_CPU), S_OK);
    EXPECT_EQ(f->m_EncodingMode[55].mode, ENCODING_MODE_CPU);
    EXPECT_EQ(f->m_dwEngineFlag, static_cast<DWORD>(ENCODE_ANY_ENGINE));
    // Every following record asks for any engine.
    ENCODER_PARAM r = Record(ENCODE_H264);
    ASSERT_EQ(f->SetParam(Header(&r)), S_OK);
    EXPECT_EQ(r.video_format_type, static_cast<UINT>(ENCODE_H264));
    EXPECT_EQ(f->m_iEncoderType, ENCODE_H264);
    ASSERT_EQ(SetMode(f.get(), ENCODE_H264, ENCODING_MODE_EXACT), S_OK);
    EXPECT_EQ(f->m_dwEngineFlag, 0u);
    // Ids that name no row are refused and change nothing.
    for (int32_t bad : {0x95, 0x0A, -1, 0x8A}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(SetMode(f.get(), bad, ENCODING_MODE_GPU), ENC_E_BADTYPE);
    }
    EXPECT_EQ(f->m_dwEngineFlag, 0u);
}

TEST(EncodeFilterRecords, EncoderRecordsOfTheWrongSizeOrTypeAreRefused) {
    Machine nvidia(kNvidiaVendor);
    FakeEngines engines({}, {ENCODE_H264});
    Held<CEncodeFilter> f(roadtest::NewFakeFilter());
    ENCODER_PARAM r = Record(ENCODE_H264, 8);
    EXPECT_EQ(f->SetParam(Header(&r)), E_INVALIDARG);
    EXPECT_EQ(f->GetParam(Header(&r)), E_INVALIDARG);
    EXPECT_EQ(f->GetDefaultEncoderParams(Header(&r)), E_INVALIDARG);
    // Shorter than the H.264 layout, long enough for MPEG-1.
    r = Record(ENCODE_H264, ENCODER_PARAM_SIZE_MPEG1);
    EXPECT_EQ(f->SetParam(Header(&r)), E_INVALIDARG);
    EXPECT_EQ(f->GetParam(Header(&r)), E_INVALIDARG);
    EXPECT_EQ(f->GetDefaultEncoderParams(Header(&r)), E_INVALIDARG);
    // Codec types without a row.
    for (UINT bad : {0x9Au, 0x0Bu, 0x95u}) {
        SCOPED_TRACE(bad);
        r = Record(bad);
        EXPECT_EQ(f->GetParam(Header(&r)), ENC_E_BADTYPE);
        EXPECT_EQ(f->GetDefaultEncoderParams(Header(&r)), ENC_E_BADTYPE);
        EXPECT_EQ(f->SetParam(Header(&r)), ENC_E_NOENGINE);
        EXPECT_EQ(r.video_format_type, static_cast<UINT>(-1));
    }
    // A type the machine has no engine for, asked in automatic mode: -1, the engine stays.
    ASSERT_EQ(SetMode(f.get(), ENCODE_MPEG4, ENCODING_MODE_AUTO), S_OK);
    r = Record(ENCODE_MPEG4);
    EXPECT_EQ(f->SetParam(Header(&r)), ENC_E_NOENGINE);
    EXPECT_EQ(f->m_iEncoderType, ENCODE_H264);
    EXPECT_NE(f->m_pEncoder, nullptr);
    // Unknown ids are read as nothing.
    r = Record(ENCODE_H264);
    r.id = 0x101;
    EXPECT_EQ(f->GetDefaultEncoderParams(Header(&r)), S_OK);
}

// The records of the hostile caller that found them: on a fresh filter each asked gigabytes
// of the pre-processor (one through a size product that wraps), and is now refused, leaving
// the filter as it was.
TEST(EncodeFilterRecords, CorpusRecordsOfSizesNoPictureHasAreRefused) {
    Machine nvidia(kNvidiaVendor);
    for (const char* name : {"h264-size-product-wraps", "h264-50000x50000"}) {
        SCOPED_TRACE(name);
        FakeEngines engines;
        Held<CEncodeFilter> f(roadtest::NewFakeFilter());
        std::ifstream in(std::string(KV_SETPARAM_CORPUS_DIR) + "/" + name, std::ios::binary);
        ENCODER_PARAM r = {};
        in.read(reinterpret_cast<char*>(&r), sizeof(r));
        ASSERT_EQ(in.gcount(), static_cast<std::streamsize>(ENCODER_PARAM_SIZE_H264));
        EXPECT_EQ(f->SetParam(Header(&r)), E_INVALIDARG);
        EXPECT_EQ(f->m_pFramePreprocessor->WorkBuffer(), nullptr);
        EXPECT_EQ(f->m_pEncoderParam, nullptr);
        EXPECT_EQ(f->m_iEncoderType, -1);
        EXPECT_EQ(engines.log.created, 0);
    }
}

// Each size, crop coordinate and aspect term of a record is checked against the largest picture;
// the completed record of the most extreme picture the input takes passes again.
TEST(EncodeFilterRecords, GeometryOutsideThePictureRangeIsRefused) {
    Machine nvidia(kNvidiaVendor);
    FakeEngines engines;
    Held<CEncodeFilter> f(roadtest::NewFakeFilter());
    constexpr int32_t kMax = KV_MAX_PICTURE_DIMENSION;
    struct Field {
        const char* name;
        int32_t ENCODER_PARAM::*field;
        int32_t refused, accepted;
    };
    const Field fields[] = {
        {"width", &ENCODER_PARAM::width, kMax + 1, kMax},
        {"height", &ENCODER_PARAM::height, -2, 16},
        {"target width", &ENCODER_PARAM::target_width, 50000, kMax},
        {"target height", &ENCODER_PARAM::target_height, -1, 90},
        {"crop left", &ENCODER_PARAM::rt_source_left, -kMax - 1, -kMax},
        {"crop bottom", &ENCODER_PARAM::rt_source_bottom, kMax + 1, kMax},
        {"aspect x", &ENCODER_PARAM::aspect_ratio_x, kMax + 1, kMax},
        {"aspect y", &ENCODER_PARAM::aspect_ratio_y, -1, 1},
        {"target aspect x", &ENCODER_PARAM::target_aspect_x, kMax * 1000 + 1, kMax * 1000},
        {"target aspect y", &ENCODER_PARAM::target_aspect_y, -1, 100},
    };
    for (const Field& c : fields) {
        SCOPED_TRACE(c.name);
        ENCODER_PARAM r = Record(ENCODE_H264);
        r.width = kMax;
        r.height = 16;
        r.*c.field = c.refused;
        EXPECT_EQ(f->SetParam(Header(&r)), E_INVALIDARG);
        r.*c.field = c.accepted;
        EXPECT_EQ(f->SetParam(Header(&r)), S_OK);
    }
    // A 16384 x 16 input: its display aspect in tenths, reduced and rescaled, is 102400:100.
    const CMediaType mt = kvtest::VideoType(KvColorSpace::NV12, kMax, 16);
    ENCODER_PARAM r = Record(ENCODE_H264);
    ASSERT_EQ(f->SetParam(Header(&r)), S_OK);
    ASSERT_EQ(f->SetMediaType(PINDIR_INPUT, &mt), S_OK);
    EXPECT_EQ(f->m_pEncoderParam->target_aspect_x, 102400);
    EXPECT_EQ(f->m_pEncoderParam->target_aspect_y, 100);
    EXPECT_EQ(f->SetParam(Header(f->m_pEncoderParam)), S_OK);
}

// An MPEG-2 record that its aspect rule refuses after the engine has been switched leaves the
// filter naming the engine now in place, so that the next H.264 record switches back.
TEST(EncodeFilterRecords, ARefusedRecordStillNamesTheEngineInPlace) {
    Machine nvidia(kNvidiaVendor);
    FakeEngines engines;
    Held<CEncodeFilter> f(roadtest::NewFakeFilter());
    ENCODER_PARAM r = Record(ENCODE_H264);
    ASSERT_EQ(f->SetParam(Header(&r)), S_OK);
    r = Record(ENCODE_MPEG2);  // no source, no aspect: no target aspect to snap
    EXPECT_EQ(f->SetParam(Header(&r)), E_FAIL);
    ENCODER_TYPE_PARAM type = {PARAM_ID_ENCODER_TYPE, sizeof(type), 0};
    ASSERT_EQ(f->GetParam(Header(&type)), S_OK);
    EXPECT_EQ(type.video_format_type, ENCODE_MPEG2);
    const int created = engines.log.created;
    r = Record(ENCODE_H264);
    ASSERT_EQ(f->SetParam(Header(&r)), S_OK);
    EXPECT_EQ(engines.log.created, created + 1);
    EXPECT_EQ(f->m_iEncoderType, ENCODE_H264);
}

// The stored record, which a run's start sets again, keeps its codec type when a preference
// made since then finds no engine for it: the run then starts the engine in place.
TEST(EncodeFilterRecords, TheStoredRecordKeepsItsTypeWhenNoEngineTakesIt) {
    Machine nvidia(kNvidiaVendor);
    FakeEngines engines({}, {ENCODE_H264});
    Held<CEncodeFilter> f(roadtest::NewFakeFilter());
    ENCODER_PARAM r = Record(ENCODE_H264);
    ASSERT_EQ(f->SetParam(Header(&r)), S_OK);
    ASSERT_EQ(SetMode(f.get(), ENCODE_H264, ENCODING_MODE_GPU), S_OK);  // the engine runs on the processor only
    EXPECT_EQ(f->SetParam(Header(f->m_pEncoderParam)), ENC_E_NOENGINE);
    EXPECT_EQ(f->m_pEncoderParam->video_format_type, static_cast<UINT>(ENCODE_H264));
    EXPECT_EQ(f->m_iEncoderType, ENCODE_H264);
    // A caller's own record is answered with the type no engine takes.
    r = Record(ENCODE_H264);
    EXPECT_EQ(f->SetParam(Header(&r)), ENC_E_NOENGINE);
    EXPECT_EQ(r.video_format_type, static_cast<UINT>(-1));
}

TEST(EncodeFilterRecords, IntelMultiviewAndOtherProfiles) {
    Machine intel(kIntelVendor);
    FakeEngines engines({}, {ENCODE_H264, ENCODE_INTELH264});
    Held<CEncodeFilter> f(roadtest::NewFakeFilter());
    struct Case {
        UINT type;
        INT profile;
        UINT expectType;
    } cases[] = {
        {ENCODE_INTELH264, 88, ENCODE_H264},  // an unknown profile goes to the own engine
        {ENCODE_INTELH264, 77, ENCODE_INTELH264},
        // Multiview moves when the Intel engine runs on the processor (the probe found bit 1).
        {ENCODE_INTELH264, H264_PROFILE_MULTIVIEW, ENCODE_H264},
        {ENCODE_H264, 66, ENCODE_H264},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        ENCODER_PARAM r = Record(c.type);
        r.h264.profile = c.profile;
        r.h264.preset_mode = H264_PRESET_GPU_LIBRARY;
        ASSERT_EQ(f->SetParam(Header(&r)), S_OK);
        EXPECT_EQ(r.video_format_type, c.expectType);
        EXPECT_EQ(f->m_iEncoderType, static_cast<INT>(c.expectType));
        // Row 5 keeps its initial exact mode, so nothing sets the GPU bit again.
        if (c.expectType == ENCODE_H264 && c.type != ENCODE_H264) {
            EXPECT_EQ(r.h264.preset_mode & H264_PRESET_GPU_LIBRARY, 0u);
        }
    }
}

TEST(EncodeFilterQueries, NothingSupportedAnswersBadType) {
    Machine nvidia(kNvidiaVendor);
    FakeEngineScript script;
    script.createResult = E_FAIL;
    FakeEngines engines(script);
    Held<CEncodeFilter> f(roadtest::NewFakeFilter());
    INT* list = reinterpret_cast<INT*>(uintptr_t{0x10});
    EXPECT_EQ(f->GetSupportedEncoders(&list), 0);
    EXPECT_EQ(list, reinterpret_cast<INT*>(uintptr_t{0x10}));
    EXPECT_EQ(f->QuerySupportType(ENC_MODE_CPU), ENC_E_BADTYPE);
    EXPECT_EQ(f->QuerySupportType(ENCODE_H264, ENC_MODE_CPU), ENC_E_BADTYPE);
    EXPECT_EQ(f->QuerySupportTypeEx(ENCODE_H264, ENC_MODE_GPU, TRUE), ENC_E_BADTYPE);
    ENCODER_PARAM r = Record(ENCODE_H264);
    EXPECT_EQ(f->SetParam(Header(&r)), ENC_E_NOENGINE);
}

TEST(EncodeFilterQueries, AnswersByModeAndType) {
    Machine intel(kIntelVendor);
    FakeEngines engines({}, {ENCODE_H264, ENCODE_INTELH264});
    g_fakeCaps = {{ENCODE_H264, KV_CAPS_CPU}, {ENCODE_INTELH264, KV_CAPS_GPU | KV_CAPS_GPU2}};
    Held<CEncodeFilter> f(roadtest::NewFakeFilter());
    INT* list = nullptr;
    ASSERT_EQ(f->GetSupportedEncoders(&list), 4);
    EXPECT_EQ(std::vector<INT>(list, list + 4),
              (std::vector<INT>{ENCODE_H264, ENCODE_INTELH264, ENCODE_INTELMPEG2, ENCODE_INTELDVD}));
    // The default record: H.264 on any engine in automatic mode, the Intel GPU first.
    EXPECT_EQ(f->m_iEncoderType, ENCODE_INTELH264);
    struct Query {
        INT type;
        DWORD mode;
        HRESULT answer;
    } queries[] = {
        {ENCODE_H264, ENC_MODE_CPU, S_OK},
        {ENCODE_H264, ENC_MODE_GPU, ENC_E_UNSUPPORTED},
        {ENCODE_INTELH264, ENC_MODE_GPU, S_OK},
        {ENCODE_INTELH264, ENC_MODE_CPU, ENC_E_UNSUPPORTED},
        {ENCODE_ANY_ENGINE | ENCODE_H264, ENC_MODE_GPU, S_OK},
        {ENCODE_ANY_ENGINE | ENCODE_MPEG4, ENC_MODE_CPU, ENC_E_UNSUPPORTED},
        {ENCODE_H264, 5, ENC_E_UNSUPPORTED},
        {200, ENC_MODE_CPU, ENC_E_BADTYPE},
        {-1, ENC_MODE_CPU, ENC_E_BADTYPE},
        {0x95, ENC_MODE_CPU, ENC_E_BADTYPE},
    };
    for (const Query& q : queries) {
        SCOPED_TRACE(q.type);
        EXPECT_EQ(f->QuerySupportType(q.type, q.mode), q.answer);
    }
    struct QueryEx {
        INT type;
        DWORD mode;
        BOOL flag;
        HRESULT answer;
    } queriesEx[] = {
        {ENCODE_H264, ENC_MODE_GPU, TRUE, S_OK},  // through the Intel row of the format
        {ENCODE_MPEG2, ENC_MODE_GPU, TRUE, S_OK},
        {ENCODE_MPEG4, ENC_MODE_GPU, TRUE, ENC_E_UNSUPPORTED},
        {ENCODE_H264, ENC_MODE_GPU, FALSE, ENC_E_UNSUPPORTED},
        {ENCODE_H264, ENC_MODE_CPU, TRUE, ENC_E_UNSUPPORTED},
        {ENCODE_ANY_ENGINE, ENC_MODE_GPU, TRUE, ENC_E_UNSUPPORTED},  // format 0 is never asked
        {ENCODE_ANY_ENGINE | ENCODE_H264, ENC_MODE_GPU, TRUE, S_OK},
        {200, ENC_MODE_GPU, TRUE, ENC_E_BADTYPE},
    };
    for (const QueryEx& q : queriesEx) {
        SCOPED_TRACE(q.type);
        EXPECT_EQ(f->QuerySupportTypeEx(q.type, q.mode, q.flag), q.answer);
    }
    // The current-type query reads the row of the current type, any-engine rows included.
    EXPECT_EQ(f->QuerySupportType(ENC_MODE_GPU), S_OK);
    EXPECT_EQ(f->QuerySupportType(ENC_MODE_CPU), ENC_E_UNSUPPORTED);
    EXPECT_EQ(f->QuerySupportType(7), ENC_E_UNSUPPORTED);
    f->m_iEncoderType = ENCODE_ANY_ENGINE | ENCODE_H264;
    EXPECT_EQ(f->QuerySupportType(ENC_MODE_GPU), ENC_E_UNSUPPORTED);
    f->m_EncodingMode[55].codecMode = CODEC_MODE_GPU;
    EXPECT_EQ(f->QuerySupportType(ENC_MODE_GPU), S_OK);
    f->m_iEncoderType = 200;
    EXPECT_EQ(f->QuerySupportType(ENC_MODE_GPU), ENC_E_BADTYPE);
    f->m_iEncoderType = 0x95;
    EXPECT_EQ(f->QuerySupportType(ENC_MODE_GPU), ENC_E_BADTYPE);
    f->m_iEncoderType = ENCODE_H264;
    g_fakeCaps.clear();
}

// What an H.264-on-any-engine record resolves to, by the machine's display vendor, the
// engines that can be made and their capabilities, and the mode of the any-engine row.
TEST(EngineChoiceOnMachines, AnyEngineH264ByVendorAndMode) {
    struct Case {
        const char* name;
        DWORD vendor;
        std::vector<int> types;
        std::map<int, DWORD> caps;
        int32_t mode;
        HRESULT result;
        INT type;
    } cases[] = {
        {"Intel GPU first", kIntelVendor, {5, 0x25}, {{0x25, KV_CAPS_GPU}}, ENCODING_MODE_AUTO, S_OK, 0x25},
        {"own GPU library first", kIntelVendor, {5, 0x25}, {{5, KV_CAPS_CPU | KV_CAPS_GPU}, {0x25, KV_CAPS_GPU}},
         ENCODING_MODE_AUTO, S_OK, 5},
        {"Intel engine on an NVIDIA machine", kNvidiaVendor, {5, 0x25}, {{0x25, KV_CAPS_GPU}}, ENCODING_MODE_AUTO, S_OK, 5},
        {"Intel engine on an AMD machine", kAmdVendor, {5, 0x25}, {{0x25, KV_CAPS_GPU}}, ENCODING_MODE_AUTO, S_OK, 5},
        {"Intel engine without a display", kNoVendor, {5, 0x25}, {{0x25, KV_CAPS_GPU}}, ENCODING_MODE_AUTO, S_OK, 5},
        {"processor mode", kIntelVendor, {5, 0x25}, {{0x25, KV_CAPS_GPU}}, ENCODING_MODE_CPU, S_OK, 5},
        {"processor mode, Intel only", kIntelVendor, {0x25}, {{0x25, KV_CAPS_CPU}}, ENCODING_MODE_CPU, S_OK, 0x25},
        {"GPU mode takes any bit", kIntelVendor, {5, 0x25}, {{0x25, KV_CAPS_CPU}}, ENCODING_MODE_GPU, S_OK, 0x25},
        {"GPU mode without a GPU engine", kNoVendor, {5}, {}, ENCODING_MODE_GPU, ENC_E_NOENGINE, -1},
        {"exact mode on the any-engine row", kIntelVendor, {5, 0x25}, {}, ENCODING_MODE_EXACT, ENC_E_NOENGINE, -1},
        // The NVIDIA engine's library: the record goes to the vendor records.
        {"NVIDIA library", kNvidiaVendor, {5, 0x85}, {}, ENCODING_MODE_AUTO, S_OK, 0x85},
        {"NVIDIA library on an Intel machine", kIntelVendor, {5, 0x85}, {}, ENCODING_MODE_AUTO, S_OK, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine(c.vendor, {L"aticfx32.dll"});  // switchable-graphics driver installed
        FakeEngines engines({}, c.types);
        g_fakeCaps = c.caps;
        Held<CEncodeFilter> f(roadtest::NewFakeFilter());
        EXPECT_EQ(f->m_VGAType, c.vendor == kIntelVendor    ? VGA_INTEL
                                : c.vendor == kNvidiaVendor ? VGA_NVIDIA
                                : c.vendor == kAmdVendor    ? VGA_AMD
                                                            : VGA_OTHER);
        ASSERT_EQ(SetMode(f.get(), ENCODE_ANY_ENGINE | ENCODE_H264, c.mode), S_OK);
        ENCODER_PARAM r = Record(ENCODE_H264);
        EXPECT_EQ(f->SetParam(Header(&r)), c.result);
        if (c.type != -1) {
            EXPECT_EQ(f->m_iEncoderType, c.type);
        }
        EXPECT_EQ(static_cast<INT>(r.video_format_type), c.type);
        g_fakeCaps.clear();
    }
}

// The real engines: the own H.264 codec object finds a GPU library by the machine's vendor and
// its installed drivers, and the any-engine record then asks for it.
TEST(EngineChoiceOnMachines, RealH264EngineByVendorAndDrivers) {
    roadtest::KeepCodecLibrariesLoaded();
    struct Case {
        const char* name;
        DWORD vendor;
        std::vector<std::wstring> probes;
        bool gpuEncode;
        uint32_t row5;
        INT type = ENCODE_H264;  // what the request resolves to
    } cases[] = {
        {"NVIDIA with its driver", kNvidiaVendor, {L"nvcuda.dll"}, true, CODEC_MODE_CPU | CODEC_MODE_GPU},
        {"NVIDIA without its driver", kNvidiaVendor, {}, true, CODEC_MODE_CPU},
        {"AMD", kAmdVendor, {}, true, CODEC_MODE_CPU | CODEC_MODE_GPU},
        {"AMD, GPU library declines", kAmdVendor, {}, false, CODEC_MODE_CPU},
        // The Intel wrapper runs on the machine's Intel graphics, which the any-engine request prefers.
        {"Intel", kIntelVendor, {L"nvcuda.dll"}, true, CODEC_MODE_CPU, ENCODE_INTELH264},
        {"no display", kNoVendor, {}, true, CODEC_MODE_CPU},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine(c.vendor, c.probes, c.gpuEncode);
        Held<CEncodeFilter> f(kvtest::NewFilter());
        ASSERT_EQ(SetMode(f.get(), ENCODE_ANY_ENGINE | ENCODE_H264, ENCODING_MODE_AUTO), S_OK);
        ENCODER_PARAM r = Record(ENCODE_H264);
        f->SetParam(Header(&r));  // the engine's verdict on the record is not the point here
        EXPECT_EQ(r.video_format_type, static_cast<UINT>(c.type));
        EXPECT_EQ(f->m_EncodingMode[CODEC_TYPE(ENCODE_H264)].codecMode & (CODEC_MODE_CPU | CODEC_MODE_GPU), c.row5);
        EXPECT_EQ(f->m_iEncoderType, c.type);
        EXPECT_EQ((r.h264.preset_mode & H264_PRESET_GPU_LIBRARY) != 0, (c.row5 & CODEC_MODE_GPU) != 0);
    }
}

// The level and bit rate an H.264 record leaves SetParam with.
TEST(H264LevelThroughSetParam, LevelFloorsBitRateCapsAndTheStreamsNeeds) {
    Machine nvidia(kNvidiaVendor);
    FakeEngines engines({}, {ENCODE_H264});
    Held<CEncodeFilter> f(roadtest::NewFakeFilter());
    struct Case {
        INT width, height;
        double rate;
        INT level, bitRate;
        INT expectLevel, expectBitRate;
    } cases[] = {
        {176, 144, 15.0, 0, 100, 11, 100},
        {176, 144, 30.0, 11, 300, 11, 192},
        {352, 288, 60.0, 11, 5000, 30, 2000},
        {352, 288, 60.0, 30, 1000, 30, 1000},
        {720, 576, 25.0, 10, 12000, 30, 10000},
        {1280, 720, 30.0, 41, 20000, 41, 14000},
        {1280, 720, 60.0, 0, 30000, 32, 20000},
        {1920, 1080, 30.0, 30, 30000, 41, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.rate << " level " << c.level);
        ENCODER_PARAM r = Record(ENCODE_H264);
        r.width = r.target_width = c.width;
        r.height = r.target_height = c.height;
        r.frame_rate = r.target_frame_rate = c.rate;
        r.h264.level = c.level;
        r.target_bit_rate = c.bitRate;
        ASSERT_EQ(f->SetParam(Header(&r)), S_OK);
        EXPECT_EQ(f->m_pEncoderParam->h264.level, c.expectLevel);
        EXPECT_EQ(f->m_pEncoderParam->target_bit_rate, c.expectBitRate);
    }
}

// The record as ConfigureCodec writes it to the log at level 4.
TEST(ParamDumpThroughConfigureCodec, ExactLinesByFormat) {
    Machine nvidia(kNvidiaVendor);
    FakeEngines engines;
    Held<CEncodeFilter> f(roadtest::NewFakeFilter());
    ENCODER_PARAM r = Record(ENCODE_H264);
    r.width = r.target_width = 640;
    r.height = r.target_height = 480;
    r.frame_rate = 25.0;
    r.target_bit_rate = 3000;
    r.h264.level = 30;
    r.h264.delay = 1.5;
    r.h264.kv_GPUType = 0xAB;
    ASSERT_EQ(f->SetParam(Header(&r)), S_OK);
    LogCapture log(4);
    ASSERT_EQ(f->ConfigureCodec(), S_OK);
    const std::vector<std::wstring> lines = log.Lines(4);
    ASSERT_EQ(lines.size(), 17u + 51u);
    const std::vector<std::wstring> head(lines.begin(), lines.begin() + 10);
    EXPECT_EQ(head, (std::vector<std::wstring>{
                        L" param video_format_type =  0x0005", L" param width = 640", L" param height = 480",
                        L" param target_width = 640", L" param target_height = 480", L" param target_bit_rate = 3000",
                        L" param aspect_ratio_y = 480", L" param aspect_ratio_x = 640", L" param frame_rate = 25.0",
                        L" param manager = 0"}));
    EXPECT_EQ(lines[12], L" param target_frame_rate = 25.0");
    EXPECT_EQ(lines[17], L" param preset_mode = 0");
    EXPECT_EQ(lines[18], L" param profile = 100");
    EXPECT_EQ(lines[19], L" param level = 30");
    EXPECT_EQ(lines[17 + 26], L" param delay = 1.5");
    EXPECT_EQ(lines.back(), L" param kv_GPUType = ab");

    struct Format {
        UINT type;
        size_t lines;
    } formats[] = {{ENCODE_MPEG1, 17}, {ENCODE_SVCD, 17 + 28}, {ENCODE_MJPEG, 17}};
    for (const Format& format : formats) {
        SCOPED_TRACE(format.type);
        ENCODER_PARAM other = Record(format.type, EncoderParamSizeOf(format.type));
        other.target_aspect_x = 4;
        other.target_aspect_y = 3;
        ASSERT_EQ(f->SetParam(Header(&other)), S_OK);
        log.Clear();
        ASSERT_EQ(f->ConfigureCodec(), S_OK);
        EXPECT_EQ(log.Lines(4).size(), format.lines);
    }
}

// A settings file that names another format: the old type's row takes that type exactly, and
// the new format's record starts from zero.
TEST(ParamDumpThroughConfigureCodec, SettingsFileSwitchesTheFormat) {
    Machine nvidia(kNvidiaVendor);
    FakeEngineScript script;
    script.iniType = ENCODE_MPEG2;
    script.iniBitRate = 4321;
    FakeEngines engines(script);
    Held<CEncodeFilter> f(roadtest::NewFakeFilter());
    ENCODER_PARAM r = Record(ENCODE_H264);
    r.target_aspect_x = 4;
    r.target_aspect_y = 3;
    ASSERT_EQ(f->SetParam(Header(&r)), S_OK);
    ASSERT_EQ(SetMode(f.get(), ENCODE_H264, ENCODING_MODE_AUTO), S_OK);
    LogCapture log(4);
    f->ConfigureCodec();
    EXPECT_EQ(f->m_EncodingMode[CODEC_TYPE(ENCODE_H264)].mode, ENCODING_MODE_EXACT);
    EXPECT_EQ(f->m_dwEngineFlag, 0u);
    // The stored record, then the fresh one: no H.264 field carries over to MPEG-2.
    const std::vector<std::pair<UINT, INT>> ini = engines.log.iniRecords;
    ASSERT_EQ(ini.size(), 2u);
    EXPECT_EQ(ini[0], std::make_pair(static_cast<UINT>(ENCODE_H264), 100));
    EXPECT_EQ(ini[1], std::make_pair(static_cast<UINT>(ENCODE_H264), 0));
    EXPECT_EQ(f->m_iEncoderType, ENCODE_MPEG2);
    EXPECT_EQ(f->m_pEncoderParam->target_bit_rate, 4321);
    EXPECT_EQ(log.Lines(4).size(), 17u + 28u);
}

}  // namespace

// The registry override of the codec type, over a registry file of the test's own.
class CodecTypeOverride : public ::testing::Test {
protected:
    TempDir dir;
    EnvOverride registry{"KV_REGISTRY", dir.file("registry.ini")};
    DWORD value = 0;
    HRESULT Read(DWORD fallback) {
        return RegReadOrCreateDword(kCodecTypeOverrideKey, kCodecTypeOverrideValue, fallback, &value);
    }
    std::wstring Stored() {
        std::wstring text;
        KvRegGetValue(kCodecTypeOverrideKey, kCodecTypeOverrideValue, &text);
        return text;
    }
};

TEST_F(CodecTypeOverride, ReadsAStoredNumberAndWritesTheDefaultInPlaceOfAnyOther) {
    EXPECT_EQ(Read(0x25), S_FALSE);  // absent: created
    EXPECT_EQ(value, 0x25u);
    EXPECT_EQ(Stored(), L"0x00000025");
    struct Case {
        const wchar_t* stored;
        HRESULT result;
        DWORD value;
    };
    const Case cases[] = {
        {L"0x00000002", S_OK, 2},       {L"0XfFfFfFfF", S_OK, 0xFFFFFFFFu}, {L"37", S_OK, 37},
        {L"4294967296", S_FALSE, 5},    {L"0x100000000", S_FALSE, 5},      {L"-1", S_FALSE, 5},
        {L" 7", S_FALSE, 5},            {L"0x", S_FALSE, 5},               {L"0x-2", S_FALSE, 5},
        {L"12abc", S_FALSE, 5},         {L"", S_FALSE, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << KvNarrow(c.stored) << '"');
        ASSERT_TRUE(KvRegSetValue(kCodecTypeOverrideKey, kCodecTypeOverrideValue, c.stored));
        EXPECT_EQ(Read(5), c.result);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(Stored(), c.result == S_OK ? std::wstring(c.stored) : L"0x00000005");
    }
}

TEST_F(CodecTypeOverride, ARegistryThatCannotBeWrittenIsAnErrorWithTheDefaultTaken) {
    std::ofstream(dir.file("a-file")) << "";
    EnvOverride unwritable{"KV_REGISTRY", dir.file("a-file") + "/registry.ini"};  // its folder is a file
    EXPECT_EQ(Read(9), E_FAIL);
    EXPECT_EQ(value, 9u);
}

TEST_F(CodecTypeOverride, TheFiltersRecordTakesTheInstallationsType) {
    Machine nvidia(kNvidiaVendor);
    FakeEngines engines;
    Held<CEncodeFilter> f(roadtest::NewFakeFilter());
    f->ApplyWexmarksOverride();  // no record yet: nothing to override, nothing written
    EXPECT_EQ(Stored(), L"");
    ENCODER_PARAM r = Record(ENCODE_H264);
    ASSERT_EQ(f->SetParam(Header(&r)), S_OK);
    f->ApplyWexmarksOverride();  // the first call stores the record's type and keeps it
    EXPECT_EQ(f->m_pEncoderParam->video_format_type, static_cast<UINT>(ENCODE_H264));
    EXPECT_EQ(Stored(), KvFormat(L"0x%08X", ENCODE_H264));
    ASSERT_TRUE(KvRegSetValue(kCodecTypeOverrideKey, kCodecTypeOverrideValue, KvFormat(L"%u", ENCODE_MPEG2)));
    f->ApplyWexmarksOverride();
    EXPECT_EQ(f->m_pEncoderParam->video_format_type, static_cast<UINT>(ENCODE_MPEG2));
}
