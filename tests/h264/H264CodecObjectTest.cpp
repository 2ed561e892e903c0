// The H.264 codec object over a scripted library: the parameter block it builds, the choice
// of library, the delivery thread (the multiview join, results other than a unit, the end of
// a session) and the session lifecycle.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <vector>

#include <com/com.h>
#include <engines/h264/H264VidEncoder.h>
#include <win32/module.h>
#include <win32/system.h>

#include "ScriptedH264Library.h"
#include "StreamTools.h"
#include "SyntaxWriter.h"

namespace {

// One callback call as the collector saw it. The bytes are copied into data during the call, while
// buffer keeps only the address, which tests compare with the buffers they lent.
struct Delivery {
    std::vector<uint8_t> data;
    uint8_t* buffer;
    int32_t length;
    int32_t type;
    int64_t start;
    int64_t stop;
};

// Gathers what the encoder delivers. Units arrive on the delivery thread and are read on the
// test's thread, so both sides take the lock.
class Collector {
public:
    // Static because the encoder takes a plain function pointer; context is the Collector that
    // Callback() put there.
    static int32_t OnUnit(void* context, ENCODED_FRAME_DESC* unit) {
        auto* self = static_cast<Collector*>(context);
        std::lock_guard<std::mutex> hold(self->m_lock);
        Delivery d{{}, unit->pbData, unit->cbData, unit->nFrameType, unit->rtStart, unit->rtStop};
        // A unit of length 0 is still recorded, with empty data, because the multiview tests count
        // buffers that come back without a picture.
        if (unit->pbData && unit->cbData > 0) d.data.assign(unit->pbData, unit->pbData + unit->cbData);
        self->m_units.push_back(std::move(d));
        return 0;
    }
    // Returns a copy made under the lock, so a test can inspect it without holding up deliveries.
    // Call it after Flush, or units may still be on their way.
    std::vector<Delivery> Units() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_units;
    }
    // The result holds a raw pointer to this collector, so the collector must outlive any session
    // opened with it.
    ENCODER_CALLBACK Callback() { return ENCODER_CALLBACK{0, 0, this, &Collector::OnUnit}; }

private:
    std::mutex m_lock;
    std::vector<Delivery> m_units;
};

// Fixture that runs a real CH264VidEncoder against scripted libraries. SetUp installs only the
// processor library; a test that needs a GPU library, or other options, installs it before Make or
// Open looks for it.
class ScriptedCodec : public testing::Test {
protected:
    void SetUp() override {
        KvMachineProfile profile;
        profile.processors = 4;
        KvSetMachineProfile(profile);
        scripted::Install(kH264ProcessorLibrary);
    }
    void TearDown() override {
        // The encoder goes first: it may still have a session open in a library that is
        // uninstalled next. It also has to go before m_collector, which is declared later and
        // would otherwise be destroyed earlier, while a delivery thread could still call it.
        m_encoder.reset();
        for (const wchar_t* name : {kH264ProcessorLibrary, kH264OpenCLLibrary, kH264CudaLibrary})
            scripted::Uninstall(name);
        KvResetMachineProfile();
    }

    // Builds the object under test. A second call constructs the new encoder before the old one is
    // destroyed, so a test that counts open libraries must reset m_encoder first.
    CH264VidEncoder* Make(WORD vga = 5) {
        // Both outputs start at values no test expects, so a constructor that leaves one unwritten
        // is noticed.
        m_result = E_UNEXPECTED;
        m_caps = 0xFFFF;
        CodecObjectArgs args{ENCODE_H264, vga, &m_caps, &m_result};
        m_encoder = std::make_unique<CH264VidEncoder>(args);
        return m_encoder.get();
    }

    // Opens a session with the collector as callback and the given profile.
    void OpenWith(int32_t profile) {
        ENCODER_PARAM record{};
        record.size = ENCODER_PARAM_SIZE_H264;
        // Starts from the encoder's own record, so that only the profile and the picture size are
        // chosen here.
        m_encoder->GetParameter(&record);
        record.h264.profile = profile;
        record.width = 64;
        record.height = 64;
        ASSERT_EQ(m_encoder->SetParameter(&record), S_OK);
        ENCODER_CALLBACK callback = m_collector.Callback();
        // The callback must be set before Open, since a delivery thread started without one ends
        // at once.
        ASSERT_EQ(m_encoder->SetCallback(&callback), S_OK);
        ASSERT_EQ(m_encoder->Open(5), S_OK);
    }

    // Lends buffer to the encoder for one unit. It must stay alive until Flush has returned,
    // because the unit is written and delivered on another thread.
    HRESULT EncodeInto(uint8_t* buffer, int32_t capacity) {
        SAMPLE_PARAM frame{};
        frame.pbOut = buffer;
        frame.cbOut = capacity;
        frame.pbYUV = m_planes;
        // Offsets 16 and 20 keep the three planes inside the 32 bytes of m_planes, which is far
        // less than a 64 by 64 picture. That suits only a library that does not read the whole
        // picture.
        frame.pbU = m_planes + 16;
        frame.pbV = m_planes + 20;
        return m_encoder->Encode(&frame);
    }

    kvtest::TempDir m_emptyFolder;
    std::unique_ptr<CH264VidEncoder> m_encoder;
    HRESULT m_result = E_UNEXPECTED;
    DWORD m_caps = 0;
    Collector m_collector;
    uint8_t m_planes[32] = {};
};

// A step of the script as a unit of length bytes filled with fill.
scripted::Step Unit(int32_t length, int32_t type, int64_t start, int64_t stop, uint8_t fill, bool own = false) {
    // The result field keeps its default here; a test that wants another result sets it on a Step
    // of its own.
    scripted::Step step;
    step.length = length;
    step.type = type;
    step.start = start;
    step.stop = stop;
    step.fill = fill;
    step.ownMemory = own;
    return step;
}

// Runs body on another thread and reports whether it finished within the time limit.
template <typename Body>
bool FinishesWithin(std::chrono::milliseconds limit, Body body) {
    // The async policy matters: a deferred task would not start by itself, and wait_for would then
    // never answer ready.
    auto done = std::async(std::launch::async, body);
    return done.wait_for(limit) == std::future_status::ready;
}

// Most fields must pass unchanged. The exceptions are init_qp, which is shifted, enable_deblock,
// which is inverted, and last_word, which comes out as 0; the frame rate is also narrowed from
// double to float.
TEST_F(ScriptedCodec, CodecParamCarriesTheRecordWithItsThreeConversions) {
    Make();
    ASSERT_EQ(m_result, S_OK);
    ENCODER_PARAM record{};
    m_encoder->GetDefaultParameter(&record);
    record.target_width = 640;
    record.target_height = 360;
    record.target_bit_rate = 2500;
    record.target_aspect_x = 16;
    record.target_aspect_y = 9;
    record.target_frame_rate = 29.97;
    record.h264.profile = 100;
    record.h264.qp_b = 31;
    record.h264.frame_packing_type = 3;
    record.h264.kv_GPUType = 7;
    record.h264.codec_words[6] = 66;
    // Marking the first and last bytes shows that the extension is copied over its full length.
    record.h264.extension[0] = 0xAB;
    record.h264.extension[H264_EXTENSION_SIZE - 1] = 0xCD;
    // All bits set, so a last_word that was merely copied would fail the check for 0 below.
    record.h264.last_word = 0xFFFFFFFF;

    struct InitQp {
        int32_t given, passed;
    };
    // Values from 1 to 50 are passed less 26, so 1 gives -25 and 50 gives 24. The neighbours 0 and
    // 51, and the negative -3, give 255 instead.
    for (InitQp c : {InitQp{0, 255}, InitQp{1, -25}, InitQp{50, 24}, InitQp{51, 255}, InitQp{-3, 255}}) {
        for (int32_t deblock : {0, 1}) {
            record.h264.init_qp = c.given;
            record.h264.enable_deblock = deblock;
            H264_CODEC_PARAM p;
            m_encoder->ToCodecParam(record, &p);
            EXPECT_EQ(p.codec.init_qp, c.passed) << "init_qp " << c.given;
            EXPECT_EQ(p.codec.enable_deblock, deblock ? 0 : 1);
            EXPECT_EQ(p.target_width, 640);
            EXPECT_EQ(p.target_height, 360);
            EXPECT_EQ(p.target_bit_rate, 2500);
            EXPECT_EQ(p.target_aspect_x, 16);
            EXPECT_EQ(p.target_aspect_y, 9);
            EXPECT_FLOAT_EQ(p.target_frame_rate, 29.97f);
            EXPECT_EQ(p.codec.profile, 100);
            EXPECT_EQ(p.codec.qp_b, 31);
            EXPECT_EQ(p.codec.frame_packing_type, 3);
            EXPECT_EQ(p.codec.kv_GPUType, 7u);
            EXPECT_EQ(p.codec.codec_words[6], 66);
            EXPECT_EQ(p.codec.extension[0], 0xAB);
            EXPECT_EQ(p.codec.extension[H264_EXTENSION_SIZE - 1], 0xCD);
            EXPECT_EQ(p.codec.last_word, 0u);
            EXPECT_EQ(p.tail, 0);
        }
    }
}

TEST_F(ScriptedCodec, HeaderDataOverridesTheBlockOnlyAfterAParameterSet) {
    Make();
    ENCODER_PARAM record{};
    m_encoder->GetDefaultParameter(&record);
    // A failed parse leaves the block alone.
    BYTE garbage[] = {0, 1, 2, 3};
    testing::internal::CaptureStdout();
    // S_OK comes back even for bytes that hold no parameter set, so only HasHeaderData tells
    // whether the parse found one.
    EXPECT_EQ(m_encoder->SetHeaderData(garbage, sizeof(garbage)), S_OK);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(m_encoder->HasHeaderData());

    h264syntax::SpsFields sps;
    sps.profile = 100;
    sps.level = 31;
    sps.refFrames = 4;
    h264syntax::PpsFields pps;  // CABAC, pic_init_qp_minus26 -3, chroma_qp_index_offset -2
    std::vector<uint8_t> headers = h264syntax::Concat({h264syntax::MakeSps(sps), h264syntax::MakePps(pps)});
    EXPECT_EQ(m_encoder->SetHeaderData(headers.data(), static_cast<DWORD>(headers.size())), S_OK);
    ASSERT_TRUE(m_encoder->HasHeaderData());
    const H264_HEADER_STATE& s = m_encoder->HeaderState();
    ASSERT_EQ(s.profile_idc, 100);
    H264_CODEC_PARAM p;
    m_encoder->ToCodecParam(record, &p);
    int32_t words[H264_EXTENSION_SIZE / 4];
    // The header values travel as 32-bit words inside the byte array; copying them out avoids
    // reading the bytes through a pointer of another type.
    std::memcpy(words, p.codec.extension, sizeof(words));
    EXPECT_EQ(p.codec.profile, 100);
    EXPECT_EQ(p.codec.level, 31);
    // The two fields run opposite ways: the flag is 1 for CABAC, and entropy_method is then 0.
    EXPECT_EQ(p.codec.entropy_method, s.entropy_coding_mode_flag ? 0 : 1);
    EXPECT_EQ(words[H264_HDR_MARKER], H264_HDR_MARKER_VALUE);
    EXPECT_EQ(words[H264_HDR_NUM_REF_FRAMES], s.num_ref_frames);
    EXPECT_EQ(words[H264_HDR_LOG2_MAX_POC_LSB_MINUS4], s.log2_max_pic_order_cnt_lsb_minus4);
    EXPECT_EQ(words[H264_HDR_NUM_REF_FRAMES], 4);
    EXPECT_EQ(words[H264_HDR_PIC_INIT_QP_MINUS26], -3);
    EXPECT_EQ(s.chroma_qp_index_offset, -2);
    EXPECT_EQ(words[H264_HDR_CHROMA_QP_INDEX_OFFSET], -2);  // signed, as the set says
}

// Bit 0 of the expected caps is set in the rows with a processor library, and bit 1 in those where
// the GPU library is accepted, which on NVIDIA needs the CUDA driver. The kind stays 0 whenever
// the processor library exists, so a GPU library then only adds to the caps.
TEST_F(ScriptedCodec, LibraryChoiceAndCapabilities) {
    struct Case {
        const char* name;
        WORD vga;
        bool cudaDriver;
        bool processorLibrary;
        const wchar_t* gpuLibrary;
        int32_t answer;
        DWORD caps;
        int kind;
    };
    const Case cases[] = {
        {"AMD with the OpenCL library answering 0x41", 1, false, true, kH264OpenCLLibrary, 0x41, 0x47, 0},
        {"NVIDIA without the CUDA driver", 2, false, true, kH264OpenCLLibrary, 1, 0x1, 0},
        {"NVIDIA with the driver, CUDA library only", 2, true, true, kH264CudaLibrary, 1, 0x3, 0},
        {"GPU library alone", 1, false, false, kH264OpenCLLibrary, 1, 0x2, kH264KindOpenCL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KvMachineProfile profile;
        if (c.cudaDriver) profile.presentProbeLibraries.push_back(kCudaDriverProbe);
        KvSetMachineProfile(profile);
        scripted::Options options;
        options.gpuAnswer = c.answer;
        // A module folder without the real files: only the stand-ins are there.
        KvSetDefaultModuleFolder(m_emptyFolder.Wide());
        // SetUp has already installed this library, so it is removed first and each row alone
        // decides whether it is present.
        scripted::Uninstall(kH264ProcessorLibrary);
        if (c.processorLibrary) scripted::Install(kH264ProcessorLibrary, options);
        scripted::Install(c.gpuLibrary, options);
        Make(c.vga);
        EXPECT_EQ(m_result, S_OK);
        EXPECT_EQ(m_caps, c.caps);
        EXPECT_EQ(m_encoder->LibraryKind(), c.kind);
        // Only the library in use stays loaded.
        EXPECT_EQ(KvModuleOpenCount(c.gpuLibrary), c.processorLibrary ? 0 : 1);
        // Destroyed inside the loop, so its library is closed before being uninstalled and the
        // next row starts with no module open.
        m_encoder.reset();
        scripted::Uninstall(c.gpuLibrary);
        KvSetDefaultModuleFolder(L"");
    }
}

// The preset takes effect in Open, not in SetParameter: the processor library is closed and the
// OpenCL one opened. A second Open after Reset finds the right library in place, so the open count
// stays at 1.
TEST_F(ScriptedCodec, GpuPresetSwitchesLibraryOnceAtOpen) {
    scripted::Install(kH264OpenCLLibrary);
    Make(1);
    ENCODER_PARAM record{};
    m_encoder->GetParameter(&record);
    record.h264.preset_mode = H264_PRESET_GPU_LIBRARY;
    m_encoder->SetParameter(&record);
    ASSERT_EQ(m_encoder->Open(1), S_OK);
    EXPECT_EQ(m_encoder->LibraryKind(), kH264KindOpenCL);
    EXPECT_EQ(KvModuleOpenCount(kH264OpenCLLibrary), 1);
    EXPECT_EQ(KvModuleOpenCount(kH264ProcessorLibrary), 0);
    EXPECT_EQ(m_encoder->Reset(), S_OK);
    ASSERT_EQ(m_encoder->Open(1), S_OK);
    EXPECT_EQ(KvModuleOpenCount(kH264OpenCLLibrary), 1);
    EXPECT_EQ(m_encoder->Reset(), S_OK);
}

// A library without its create function counts as no library: it is closed again and the
// constructor reports E_FAIL. Afterwards Open and Encode fail, while Flush, Reset and Close have
// nothing to end and return S_OK.
TEST_F(ScriptedCodec, MissingExportsMakeNoUsableObject) {
    scripted::Options options;
    options.withCreate = false;
    scripted::Install(kH264ProcessorLibrary, options);
    Make();
    EXPECT_EQ(m_result, E_FAIL);
    EXPECT_EQ(KvModuleOpenCount(kH264ProcessorLibrary), 0);
    // Nothing is called through a library that is not there.
    EXPECT_EQ(m_encoder->Open(5), E_FAIL);
    SAMPLE_PARAM frame{};
    EXPECT_EQ(m_encoder->Encode(&frame), E_FAIL);
    EXPECT_EQ(m_encoder->Flush(0), S_OK);
    EXPECT_EQ(m_encoder->Reset(), S_OK);
    EXPECT_EQ(m_encoder->Close(), S_OK);
}

// The first view (1000 bytes) is kept back and its buffer returned with length 0. The 50-byte unit
// goes out alone, without using up the saved view. The 800-byte unit is then joined behind it in
// its own buffer: 1000 + 800 = 1800 bytes, with the first view's type and times.
TEST_F(ScriptedCodec, MultiviewJoinsTwoViewsIntoTheSecondBuffer) {
    Make();
    OpenWith(H264_PROFILE_MULTIVIEW);
    std::vector<uint8_t> a(4000), b(4000), c(4000);
    scripted::Push(Unit(1000, 2, 100, 200, 0xA1));
    scripted::Push(Unit(50, H264_UNIT_TYPE_SECOND_VIEW, 9, 9, 0x77));
    scripted::Push(Unit(800, 0, 300, 400, 0xB2));
    EncodeInto(a.data(), 4000);
    EncodeInto(b.data(), 4000);
    EncodeInto(c.data(), 4000);
    // Flush ends the session and its delivery thread, so the list read next is complete.
    EXPECT_EQ(m_encoder->Flush(0), S_OK);

    std::vector<Delivery> units = m_collector.Units();
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].buffer, a.data());
    EXPECT_EQ(units[0].length, 0);
    EXPECT_EQ(units[1].length, 50);  // delivered alone, with the saved first view's type and times
    EXPECT_EQ(units[1].type, 2);
    EXPECT_EQ(units[1].start, 100);
    EXPECT_EQ(units[2].buffer, c.data());
    ASSERT_EQ(units[2].length, 1800);
    EXPECT_EQ(units[2].type, 2);
    EXPECT_EQ(units[2].start, 100);
    EXPECT_EQ(units[2].stop, 200);
    EXPECT_EQ(units[2].data[0], 0xA1);
    EXPECT_EQ(units[2].data[999], 0xA1);
    // Byte 1000 is where the second view begins, directly after the 1000 bytes of the first.
    EXPECT_EQ(units[2].data[1000], 0xB2);
    EXPECT_EQ(units[2].data[1799], 0xB2);
}

// Two pairs are tried. The first needs 1000 + 800 = 1800 bytes where only 1500 were lent, so
// nothing is joined. The second needs 600 + 700 = 1300, but its second view lies in library memory
// and uses no lent buffer, which is why three Encode calls serve four units.
TEST_F(ScriptedCodec, MultiviewJoinNeverWritesPastTheSecondBuffer) {
    Make();
    OpenWith(H264_PROFILE_MULTIVIEW);
    constexpr int32_t kSmall = 1500;
    std::vector<uint8_t> a(4000);
    std::vector<uint8_t> b(kSmall + 64, 0xEE);  // 64 guard bytes after the lent capacity
    scripted::Push(Unit(1000, 2, 0, 1, 0xA1));
    scripted::Push(Unit(800, 0, 2, 3, 0xB2));
    scripted::Push(Unit(600, 2, 4, 5, 0xC3));
    scripted::Push(Unit(700, 0, 6, 7, 0xD4, true));  // the second view in the library's memory
    std::vector<uint8_t> c(4000);
    EncodeInto(a.data(), 4000);
    // The capacity passed is kSmall, not b.size(), so the encoder knows nothing of the guard
    // bytes.
    EncodeInto(b.data(), kSmall);
    EncodeInto(c.data(), 4000);
    EXPECT_EQ(m_encoder->Flush(0), S_OK);

    for (int i = kSmall; i < kSmall + 64; ++i) ASSERT_EQ(b[i], 0xEE) << "written past the buffer at " << i;
    std::vector<Delivery> units = m_collector.Units();
    ASSERT_EQ(units.size(), 4u);
    EXPECT_EQ(units[1].buffer, b.data());
    EXPECT_EQ(units[1].length, 0);  // both views do not fit: only the buffer comes back
    // A second view in library memory leaves from the object's own join buffer.
    EXPECT_EQ(units[3].length, 1300);
    // Buffer c had already gone back with the first view of this pair, so the joined picture must
    // not be written there.
    EXPECT_NE(units[3].buffer, c.data());
    EXPECT_EQ(units[3].data[0], 0xC3);
    EXPECT_EQ(units[3].data[1299], 0xD4);
}

// Steps with result 2 produce no callback and do not stop the delivery thread. Flush sends one
// empty frame to end the stream, waits for the thread, deletes the session and hands back the
// library's own delete result, here 7.
TEST_F(ScriptedCodec, OtherResultsDeliverNothingAndTheEndStopsTheThread) {
    scripted::Options options;
    options.deleteResult = 7;
    scripted::Install(kH264ProcessorLibrary, options);
    Make();
    OpenWith(77);
    scripted::Step again;
    again.result = 2;
    scripted::Push(again);
    scripted::Push(again);
    EXPECT_TRUE(FinishesWithin(std::chrono::seconds(10), [&] { EXPECT_EQ(m_encoder->Flush(0), 7); }));
    EXPECT_TRUE(m_collector.Units().empty());
    EXPECT_EQ(scripted::Count().emptyFrames, 1);
    // The session is gone: closing does not delete it again.
    EXPECT_EQ(m_encoder->Close(), S_OK);
    EXPECT_EQ(scripted::Count().deletes, 1);
}

TEST_F(ScriptedCodec, WithoutCallbackTheThreadEndsAtOnce) {
    Make();
    ENCODER_CALLBACK none{0, 0, nullptr, nullptr};
    // A null function is refused, yet Open still works afterwards; the scripted unit is then never
    // delivered, and Reset must return all the same.
    EXPECT_EQ(m_encoder->SetCallback(&none), E_FAIL);
    ASSERT_EQ(m_encoder->Open(5), S_OK);
    scripted::Push(Unit(10, 2, 0, 1, 1));
    EXPECT_TRUE(FinishesWithin(std::chrono::seconds(10), [&] { EXPECT_EQ(m_encoder->Reset(), S_OK); }));
    EXPECT_EQ(m_encoder->DeliveredUnits(), 0);
}

TEST_F(ScriptedCodec, EverySessionEndsItsThreadBeforeItIsDeleted) {
    Make();
    OpenWith(77);
    // A second start without a stop, then destruction without a stop.
    ASSERT_EQ(m_encoder->Open(5), S_OK);
    // Opening again ended the first session, so only the new one is alive.
    EXPECT_EQ(scripted::Count().liveSessions, 1);
    EXPECT_EQ(m_encoder->Close(), S_OK);
    EXPECT_EQ(m_encoder->Close(), S_OK);
    ASSERT_EQ(m_encoder->Open(5), S_OK);
    m_encoder.reset();
    // Read after the destructor has run, so the session it had to end is included. Equal creates
    // and deletes mean that none leaked or was deleted twice, and deleteWhileDelivering at 0 shows
    // that each thread had ended first.
    scripted::Counters counters = scripted::Count();
    EXPECT_EQ(counters.liveSessions, 0);
    EXPECT_EQ(counters.deletes, counters.creates);
    EXPECT_EQ(counters.deleteWhileDelivering, 0);
}

// Counts the references given back.
struct CountingObject : IUnknown {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    // Only counts and never deletes: the objects live on the test's stack and are inspected after
    // their last release.
    ULONG Release() override { return --refs; }
    // The initial 1 stands for the reference that travels with the frame into Encode.
    ULONG refs = 1;
};

// Encode takes over the references in a surface frame even when it fails for lack of a session.
// Each count must go from 1 to exactly 0: a missing release would leave 1, and a second one would
// wrap the unsigned count.
TEST_F(ScriptedCodec, SurfaceFrameWithoutSessionGivesItsReferencesBack) {
    Make();
    CountingObject surface, sample;
    SAMPLE_PARAM frame{};
    // Cast to IUnknown first, so the stored address is that of the interface through which Release
    // is later called.
    frame.pbYUV = reinterpret_cast<uint8_t*>(static_cast<IUnknown*>(&surface));
    frame.pbU = reinterpret_cast<uint8_t*>(static_cast<IUnknown*>(&sample));
    EXPECT_EQ(m_encoder->Encode(&frame), E_FAIL);
    EXPECT_EQ(surface.refs, 0u);
    EXPECT_EQ(sample.refs, 0u);
}

}  // namespace
