// The wrapper codec objects with their real libraries, driven as the frame road drives them:
// built or refused by the machine, the NVIDIA block, the Intel object's records and
// pre-processing words, a live bit-rate change, and no unit after Reset or Flush returns.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <com/com_ptr.h>
#include <win32/debug.h>

#include "EngineDriver.h"
#include "WrapperSupport.h"
#include "engines/IntelVidEncoder.h"
#include "engines/NVIDIAVidEncoder.h"

namespace {

using wraptest::Machine;

// A transform object held for the test.
struct Engine {
    // Null when creation was refused, so a test asserts made before it calls through operator->.
    KvComPtr<IKVTransformObject> p;
    HRESULT made = E_FAIL;
    // Whether an object is built depends on the machine in force at this moment, so the Machine
    // has to be constructed first. As locals of one scope, the engine is then also destroyed
    // before its machine.
    explicit Engine(DWORD type) {
        wraptest::KeepWrapperLibrariesLoaded();
        void* object = nullptr;
        made = CreateTransformObject(&object, static_cast<int>(type));
        p = KvComPtr<IKVTransformObject>(static_cast<IKVTransformObject*>(object));
    }
    IKVTransformObject* operator->() const { return p; }
};

// Starts from the engine's own defaults and lays the picture size and rate over them. Source and
// target get the same size and the same 25 pictures a second, so a test that wants scaling or
// another rate has to change the record afterwards.
ENCODER_PARAM DefaultRecord(IKVTransformObject* engine, DWORD type, int w, int h) {
    ENCODER_PARAM r{};
    r.id = PARAM_ID_ENCODER;
    r.size = EncoderParamSizeOf(type);
    r.video_format_type = type;
    EXPECT_EQ(engine->GetParam(TRANSFORM_PARAM_ENCODER, 0, nullptr, 0, &r), S_OK);
    // Set again because GetParam is free to write this field with the rest; the type the caller
    // asked for has to stand.
    r.video_format_type = type;
    r.width = r.target_width = w;
    r.height = r.target_height = h;
    r.frame_rate = r.target_frame_rate = 25.0;
    return r;
}

// Each row describes a machine and the answer it must give. The test goes as far as creating the
// object; no session is started.
TEST(WrapperEngine, EachWrapperIsBuiltOnlyWhereItsVendorIs) {
    std::vector<std::wstring> debug;
    // The hook holds a reference to debug, so it has to be taken down before the vector goes out
    // of scope, as the last statement of the test does.
    KvSetDebugOutputHook([&](const std::wstring& text) { debug.push_back(text); });
    struct Case {
        const char* name;
        DWORD type;
        DWORD vendor;
        // Library file names the machine is given. Just the NVIDIA rows list any: with
        // nvEncodeAPI.dll among them the object is built, with nvcuda.dll alone it is refused.
        std::vector<std::wstring> probes;
        DWORD major, minor;
        HRESULT made;
    } cases[] = {
        {"media foundation on Windows 7", ENCODE_MSH264, wraptest::kOtherVendor, {}, 6, 1, S_OK},
        {"media foundation on Windows 10", ENCODE_MSH264, wraptest::kOtherVendor, {}, 10, 0, S_OK},
        {"media foundation on Windows XP", ENCODE_MSH264, wraptest::kOtherVendor, {}, 5, 1, E_FAIL},
        {"NVIDIA with the encoder interface", ENCODE_NVIDIAH264, wraptest::kNvidia, {L"nvcuda.dll", L"nvEncodeAPI.dll"}, 6, 1, S_OK},
        // The vendor-filter road relies on exactly this failure.
        {"NVIDIA with CUDA only", ENCODE_NVIDIAH264, wraptest::kNvidia, {L"nvcuda.dll"}, 6, 1, E_FAIL},
        {"Intel H.264", ENCODE_INTELH264, wraptest::kIntel, {}, 6, 1, S_OK},
        {"Intel MPEG-2", ENCODE_INTELMPEG2, wraptest::kIntel, {}, 6, 1, S_OK},
        {"Intel DVD", ENCODE_INTELDVD, wraptest::kIntel, {}, 6, 1, S_OK},
        {"Intel VC-1", ENCODE_INTELVC1, wraptest::kIntel, {}, 6, 1, E_FAIL},
        {"Intel H.264 without Intel graphics", ENCODE_INTELH264, wraptest::kNvidia, {}, 6, 1, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine(c.vendor, c.probes, c.major, c.minor);
        // Cleared once the machine stands and before the engine is made, so the list holds what
        // creating the engine printed and nothing from the row before.
        debug.clear();
        Engine engine(c.type);
        EXPECT_EQ(engine.made, c.made);
        EXPECT_EQ(engine.p != nullptr, c.made == S_OK);
        const bool noInterface = c.type == ENCODE_NVIDIAH264 && c.made != S_OK;
        // The vectors are compared whole: the NVIDIA refusal prints its line exactly once, and the
        // other refusals, such as Media Foundation on 5.1, print nothing.
        EXPECT_EQ(debug, noInterface ? std::vector<std::wstring>{L"Can't Find nvEncodeAPI.dll"} : std::vector<std::wstring>{});
    }
    KvSetDebugOutputHook(nullptr);
}

// Builds the class directly and not through CreateTransformObject, which hands out no object on
// failure. A refused encoder can thus still be asked for its capability answer and its record.
TEST(WrapperEngine, IntelVc1AsksWithTheVc1RecordAndCannot) {
    Machine intel(wraptest::kIntel);
    DWORD caps = KV_CAPS_INITIAL;
    // Starts as success and has to come back as E_FAIL, so a constructor that never wrote it would
    // fail the test.
    HRESULT result = S_OK;
    CIntelVidEncoder vc1(CodecObjectArgs{ENCODE_INTELVC1, 3, &caps, &result});
    EXPECT_EQ(result, E_FAIL);
    EXPECT_EQ(vc1.CapabilityAnswer(), INTEL_CAPS_UNUSABLE);
    EXPECT_EQ(caps, static_cast<DWORD>(INTEL_CAPS_UNUSABLE));
    const ENCODER_PARAM& record = vc1.RecordOf(ENCODE_INTELVC1).Param();
    EXPECT_EQ(record.video_format_type, static_cast<UINT>(ENCODE_INTELVC1));
    EXPECT_EQ(record.vc1.profile, 2);
    EXPECT_EQ(record.vc1.word_412, 6000);

    // H.264 on the same machine runs on its graphics: the answer is the capability word.
    CIntelVidEncoder h264(CodecObjectArgs{ENCODE_INTELH264, 3, &caps, &result});
    // result still held E_FAIL from the VC-1 object, so S_OK shows that the second constructor
    // wrote its own answer.
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(caps, KV_CAPS_GPU);
}

TEST(WrapperEngine, IntelPreProcessingWordsAndDefaults) {
    Machine intel(wraptest::kIntel);
    DWORD caps = 0;
    HRESULT result = E_FAIL;
    CIntelVidEncoder encoder(CodecObjectArgs{ENCODE_INTELH264, 3, &caps, &result});
    ASSERT_EQ(result, S_OK);
    // The de-interlace check below depends on this answer; with another one the word would be
    // turned off.
    ASSERT_EQ(encoder.CapabilityAnswer(), INTEL_CAPS_GPU);
    // Two blocks in a row show that -1 leaves a word as it was. After 1, 7, 8, 1 the second block
    // -1, 5, -1, 2 must give 1, 5, 8, 2.
    VPP_PARAM vpp = {PARAM_ID_VPP, sizeof(VPP_PARAM), 1, 7, 8, 1};
    EXPECT_EQ(encoder.SetExtParam(&vpp), S_OK);
    vpp = {PARAM_ID_VPP, sizeof(VPP_PARAM), -1, 5, -1, 2};
    EXPECT_EQ(encoder.SetExtParam(&vpp), S_OK);
    EXPECT_EQ(encoder.Extension().de_interlace, 1);  // kept: the encoder runs on the graphics
    EXPECT_EQ(encoder.Extension().vpp_option1, 5);
    EXPECT_EQ(encoder.Extension().vpp_option2, 8);
    EXPECT_EQ(encoder.Extension().resize_mode, 2);

    // Asking for the defaults replaces what the H.264 record held; a record of size 0 gets nothing.
    ENCODER_PARAM changed{};
    changed.size = ENCODER_PARAM_SIZE_H264;
    changed.video_format_type = ENCODE_INTELH264;
    // The record is read, changed in two fields and written back, so the rest keeps its values.
    ASSERT_EQ(encoder.GetParameter(&changed), S_OK);
    // 51 here and 777 below differ from the defaults 22 and 3000, so a reset record can be told
    // from one left alone.
    changed.h264.level = 51;
    changed.target_bit_rate = 777;
    ASSERT_EQ(encoder.SetParameter(&changed), S_OK);
    ENCODER_PARAM defaults{};
    defaults.video_format_type = ENCODE_INTELH264;
    ASSERT_EQ(encoder.GetDefaultParameter(&defaults), S_OK);
    // The size was left at 0, so the call succeeds and resets the engine's own record but copies
    // nothing out: the level is 0 here and 22 in the engine.
    EXPECT_EQ(defaults.h264.level, 0);
    const ENCODER_PARAM& own = encoder.RecordOf(ENCODE_INTELH264).Param();
    EXPECT_EQ(own.h264.level, 22);
    EXPECT_EQ(own.target_bit_rate, 3000);
    EXPECT_EQ(own.h264.init_qp, 0);
    EXPECT_EQ(own.h264.qp_i, 20);
    EXPECT_EQ(own.frame_rate, 15.0);
    // The MPEG-2 defaults, copied out at most at their own size.
    ENCODER_PARAM mpeg2{};
    mpeg2.video_format_type = ENCODE_INTELDVD;
    mpeg2.size = ENCODER_PARAM_SIZE_MAX;
    // A marker that survives only if the copy stops at the MPEG-2 size, although the caller
    // announced ENCODER_PARAM_SIZE_MAX. The size field must then come back lowered to what was
    // copied.
    mpeg2.h264.last_word = 0xABCD;  // beyond the MPEG-2 record
    ASSERT_EQ(encoder.GetDefaultParameter(&mpeg2), S_OK);
    EXPECT_EQ(mpeg2.size, ENCODER_PARAM_SIZE_MPEG2);
    EXPECT_EQ(mpeg2.mpeg2.frames_in_group, 15);
    EXPECT_EQ(mpeg2.mpeg2.frames_in_subgroup, 3);
    EXPECT_EQ(mpeg2.mpeg2.topfirst, -1);
    // Exact equality holds because the default is the literal 29.97; 30000 / 1001 is slightly
    // larger and would fail.
    EXPECT_EQ(mpeg2.frame_rate, 29.97);
    EXPECT_EQ(mpeg2.h264.last_word, 0xABCDu);
}

// The same block goes to an encoder built on Intel graphics and to a refused one. The first keeps
// 1 and the second shows 0, so the difference comes from the capability answer and not from the
// block.
TEST(WrapperEngine, IntelWithoutGraphicsDeinterlaceNever) {
    // An answer other than 2 turns de-interlacing off, whatever the block asks.
    CIntelVidEncoder* encoder = nullptr;
    {
        Machine intel(wraptest::kIntel);
        DWORD caps = 0;
        HRESULT result = E_FAIL;
        // On the heap so that it outlives the Intel machine, which ends with this block. The
        // setting has to follow the answer the encoder got when it was built, not the machine of
        // the moment.
        encoder = new CIntelVidEncoder(CodecObjectArgs{ENCODE_INTELMPEG2, 3, &caps, &result});
    }
    VPP_PARAM vpp = {PARAM_ID_VPP, sizeof(VPP_PARAM), 1, -1, -1, -1};
    encoder->SetExtParam(&vpp);
    EXPECT_EQ(encoder->Extension().de_interlace, 1);
    delete encoder;
    Machine nvidia(wraptest::kNvidia);
    DWORD caps = 0;
    HRESULT result = S_OK;
    CIntelVidEncoder refused(CodecObjectArgs{ENCODE_INTELMPEG2, 2, &caps, &result});
    EXPECT_EQ(result, E_FAIL);
    refused.SetExtParam(&vpp);
    EXPECT_EQ(refused.Extension().de_interlace, 0);
}

// ToCodecParam is static and needs no machine, library or session, so the translation is tested
// alone. The fields above the table stay the same for all rows; the rows vary rate, frame rate and
// modes.
TEST(WrapperEngine, NvidiaBlockFromTheRecord) {
    ENCODER_PARAM r{};
    r.target_width = 640;
    r.target_height = 480;
    r.target_aspect_x = 4;
    r.target_aspect_y = 3;
    r.h264.profile = 100;
    r.h264.level = 31;
    r.h264.idr_interval = 30;
    r.h264.successive_bframes = 2;
    r.h264.num_slices = 4;
    r.h264.qp_i = 23;
    struct Case {
        int32_t kbps;
        double fps;
        // As the rows show, rate control 0 gives constant QP while 1 and 3 both give variable;
        // subpixel 1 is half, 2 quarter and -1 full; entropy 0 is CABAC, 1 CAVLC and 2 the
        // default.
        int32_t rateControl, subpixel, entropy;
        // The peak is four times the bit rate and the buffer a quarter of it: 2048 kbps is 2048000
        // bits, giving 8192000 and 512000. The whole rate is cut, not rounded: 29.97 gives 29 and
        // 23.976 gives 23.
        int32_t peak, buffer, whole, rateNum, mode, subpixelOut, entropyOut;
    } cases[] = {
        {2048, 25.0, 1, 1, 1, 8192000, 512000, 25, 25025000, NVIDIA_RC_VARIABLE, NVIDIA_SUBPIXEL_HALF, NVIDIA_ENTROPY_CAVLC},
        {2049, 30000.0 / 1001, 0, 2, 0, 8196000, 2049 * 250, 29, 30000000, NVIDIA_RC_CONSTANT_QP, NVIDIA_SUBPIXEL_QUARTER,
         NVIDIA_ENTROPY_CABAC},
        {3000, 24000.0 / 1001, 3, -1, 2, 12000000, 750000, 23, 24000000, NVIDIA_RC_VARIABLE, NVIDIA_SUBPIXEL_FULL,
         NVIDIA_ENTROPY_DEFAULT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kbps);
        r.target_bit_rate = c.kbps;
        r.target_frame_rate = c.fps;
        r.h264.rate_control_type = c.rateControl;
        r.h264.subpixel_mode = c.subpixel;
        r.h264.entropy_method = c.entropy;
        // Not initialised, so a field that ToCodecParam failed to write would hold whatever was on
        // the stack.
        alignas(8) NVIDIA_CODEC_PARAM p;
        CNVIDIAVidEncoder::ToCodecParam(r, &p);
        EXPECT_EQ(p.version, 4);
        EXPECT_EQ(p.one, 1);
        EXPECT_EQ(p.profile, 100);
        EXPECT_EQ(p.width, 640);
        EXPECT_EQ(p.height, 480);
        EXPECT_EQ(p.aspect_x, 4);
        EXPECT_EQ(p.aspect_y, 3);
        EXPECT_EQ(p.bit_rate, c.kbps * 1000);
        EXPECT_EQ(p.peak_bit_rate, c.peak);
        EXPECT_EQ(p.buffer_size, c.buffer);
        EXPECT_EQ(p.gop_length, 30);
        EXPECT_EQ(p.bframes, 2);
        EXPECT_EQ(p.qp, 23);
        EXPECT_EQ(p.num_slices, 4);
        EXPECT_EQ(p.level, 31);
        EXPECT_EQ(p.rate_control, c.mode);
        EXPECT_EQ(p.subpixel, c.subpixelOut);
        EXPECT_EQ(p.entropy, c.entropyOut);
        // The whole rate as the block always had it, and the exact rate beside it.
        EXPECT_EQ(p.frame_rate_whole, c.whole);
        // With a fixed denominator of 1001000 both kinds of rate give whole numerators: 25 *
        // 1001000 = 25025000, and 30000 / 1001 * 1001000 = 30000000.
        EXPECT_EQ(p.frame_rate_num, c.rateNum);
        EXPECT_EQ(p.frame_rate_den, 1001000);
    }
}

// A second start with another width must succeed without replacing the running session: the five
// pictures sent afterwards still decode at 160x128.
TEST(WrapperEngine, NvidiaSecondOpenKeepsTheFirstSession) {
    Machine nvidia(wraptest::kNvidia, {L"nvEncodeAPI.dll"});
    Engine engine(ENCODE_NVIDIAH264);
    ASSERT_EQ(engine.made, S_OK);
    kvtest::FrameRoad road(64 * 1024);
    ENCODER_PARAM r = DefaultRecord(engine.p, ENCODE_NVIDIAH264, 160, 128);
    ASSERT_EQ(kvtest::StartEngine(engine.p, road, r), S_OK);
    r.target_width = 320;
    ASSERT_EQ(engine->SetParam(TRANSFORM_PARAM_ENCODER, r.size, &r, 0, 0), S_OK);
    ASSERT_EQ(engine->Control(TRANSFORM_CMD_START, ENCODE_NVIDIAH264, 0, 0), S_OK);
    std::vector<uint8_t> sent;
    // Put back in the local record alone, so the pictures match the session opened first; the
    // engine still holds the width of 320 it was given.
    r.target_width = 160;
    ASSERT_TRUE(kvtest::SendPatternFrames(engine.p, road, r, 0, 5, &sent));
    EXPECT_EQ(engine->Control(TRANSFORM_CMD_FLUSH, 0, 1, 0), S_OK);
    std::vector<uint8_t> frames;
    // Without ffmpeg the decoder answers -1, so the test runs there too and the checks on
    // starting, flushing and lent buffers still count.
    EXPECT_EQ(kvtest::DecodeStream(road.Stream(), 160, 128, &frames), kvtest::HaveFfmpeg() ? 5 : -1);
    EXPECT_EQ(road.StillLent(), 0u);
}

// The Intel H.264 engine at a twentieth of its rate from frame 30 on codes the rest in far fewer
// bytes (the easy pattern leaves the first rate partly unused, so the cut must be deep).
TEST(WrapperEngine, LiveBitRateChange) {
    Machine intel(wraptest::kIntel);
    Engine engine(ENCODE_INTELH264);
    ASSERT_EQ(engine.made, S_OK);
    EXPECT_EQ(engine->SetParam(TRANSFORM_PARAM_BITRATE, 500, nullptr, 0, 0), -1);  // no session yet
    kvtest::FrameRoad road(256 * 1024);
    ENCODER_PARAM r = DefaultRecord(engine.p, ENCODE_INTELH264, 320, 240);
    r.target_bit_rate = 4000;
    r.h264.bit_rate_buffer_size = 4000;
    // The next IDR picture would be due at frame 60, after the last one sent, so none of these
    // large pictures falls into either span compared below.
    r.h264.idr_interval = 60;
    ASSERT_EQ(kvtest::StartEngine(engine.p, road, r), S_OK);
    std::vector<uint8_t> sent;
    ASSERT_TRUE(kvtest::SendPatternFrames(engine.p, road, r, 0, 30, &sent, -1, 40));
    EXPECT_EQ(engine->SetParam(TRANSFORM_PARAM_BITRATE, 200, nullptr, 0, 0), S_OK);
    // Goes on at frame 30 in the same session, with no restart between, so the new rate has to act
    // on a running encoder.
    ASSERT_TRUE(kvtest::SendPatternFrames(engine.p, road, r, 30, 30, &sent, -1, 40));
    ASSERT_EQ(engine->Control(TRANSFORM_CMD_FLUSH, 0, 1, 0), S_OK);
    const std::vector<kvtest::Unit> units = road.Units();
    // Fatal, because the loops below index up to unit 59.
    ASSERT_EQ(units.size(), 60u);
    size_t before = 0, after = 0;
    // Twenty units on each side, 10 to 29 and 40 to 59. The first ten of each half are left out,
    // since the opening IDR picture and the turn to the new rate would blur the comparison.
    for (size_t i = 10; i < 30; ++i) before += units[i].data.size();
    for (size_t i = 40; i < 60; ++i) after += units[i].data.size();
    // The later span must take less than a quarter of the bytes: 40000 before would allow at most
    // 9999 after.
    EXPECT_LT(after * 4, before) << before << " bytes before, " << after << " after";
    if (kvtest::HaveFfmpeg()) {
        std::vector<uint8_t> frames;
        EXPECT_EQ(kvtest::DecodeStream(road.Stream(), 320, 240, &frames), 60);
    }
    // After the flush there is no session to change.
    EXPECT_EQ(engine->SetParam(TRANSFORM_PARAM_BITRATE, 500, nullptr, 0, 0), -1);
}

// mpeg2video cannot take a new rate while it runs: the Intel MPEG-2 engine says so.
TEST(WrapperEngine, IntelMpeg2RefusesALiveBitRateChange) {
    Machine intel(wraptest::kIntel);
    Engine engine(ENCODE_INTELMPEG2);
    ASSERT_EQ(engine.made, S_OK);
    kvtest::FrameRoad road(64 * 1024);
    ENCODER_PARAM r = DefaultRecord(engine.p, ENCODE_INTELMPEG2, 352, 288);
    ASSERT_EQ(kvtest::StartEngine(engine.p, road, r), S_OK);
    // With a session running the refusal is E_FAIL; the H.264 engine above answers -1 when it has
    // no session. The flush that follows shows that the refusal leaves the session working.
    EXPECT_EQ(engine->SetParam(TRANSFORM_PARAM_BITRATE, 1000, nullptr, 0, 0), E_FAIL);
    EXPECT_EQ(engine->Control(TRANSFORM_CMD_FLUSH, 0, 1, 0), S_OK);
}

// A callback that takes its time, and notes every unit that arrives once Reset or Flush has
// returned.
struct SlowRoad {
    kvtest::FrameRoad road{64 * 1024};
    // Atomic, as is late, because the test thread sets it while a callback may be reading it on
    // another thread.
    std::atomic<bool> returned{false};
    std::atomic<int> late{0};
    static int32_t OnUnit(void* context, ENCODED_FRAME_DESC* unit) {
        auto* self = static_cast<SlowRoad*>(context);
        // The wait comes before the check: a callback still under way when the command returns
        // wakes to find returned set and is counted. Checking first would miss it.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (self->returned) ++self->late;
        // A late unit is passed on as well, so the road's record of units and lent buffers stays
        // complete.
        return kvtest::FrameRoad::OnUnit(&self->road, unit);
    }
};

// Runs three engines with two commands, six rounds in all. Each round has its own machine, engine
// and road, so what a reset leaves behind cannot reach the next.
TEST(WrapperEngine, NoUnitIsCalledBackOnceResetOrFlushHasReturned) {
    for (DWORD type : {ENCODE_MSH264, ENCODE_NVIDIAH264, ENCODE_INTELH264}) {
        for (DWORD command : {TRANSFORM_CMD_RESET, TRANSFORM_CMD_FLUSH}) {
            SCOPED_TRACE(testing::Message() << std::hex << type << " command " << command);
            std::unique_ptr<Machine> machine(wraptest::MachineFor(type));
            Engine engine(type);
            ASSERT_EQ(engine.made, S_OK);
            SlowRoad slow;
            ENCODER_PARAM r = DefaultRecord(engine.p, type, 160, 128);
            r.h264.successive_bframes = 3;  // the encoder holds pictures back
            // 100 is the High profile of H.264, which allows B pictures; Baseline would not.
            r.h264.profile = 100;
            ASSERT_EQ(engine->SetParam(TRANSFORM_PARAM_ENCODER, r.size, &r, 0, 0), S_OK);
            // Set by hand and not through StartEngine, so that units go to SlowRoad::OnUnit with
            // slow as context. Record and callback are both in place before the start command.
            ENCODER_CALLBACK callback{0, 0, &slow, &SlowRoad::OnUnit};
            ASSERT_EQ(engine->SetParam(TRANSFORM_PARAM_CALLBACK, 0, &callback, 0, 0), S_OK);
            ASSERT_EQ(engine->Control(TRANSFORM_CMD_START, type, 0, 0), S_OK);
            std::vector<uint8_t> sent;
            ASSERT_TRUE(kvtest::SendPatternFrames(engine.p, slow.road, r, 0, 12, &sent));
            engine->Control(command, 0, 1, 0);
            slow.returned = true;
            // Time for a stray callback to show itself: twelve units at 2 ms each need about 24 ms
            // one after another, which fits into 30.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_EQ(slow.late.load(), 0);
            // A flush names every lent buffer; a reset may drop the units still queued.
            if (command == TRANSFORM_CMD_FLUSH) {
                EXPECT_EQ(slow.road.StillLent(), 0u);
                // One unit for each picture sent, so those held back for B pictures have to come
                // out during the flush.
                EXPECT_EQ(slow.road.Units().size(), 12u);
            }
        }
    }
}

}  // namespace
