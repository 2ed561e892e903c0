// The MPEG-1/2, MPEG-4 and Motion JPEG libraries driven through the transform object the way
// the filter drives them: output buffers lent one per frame from a small pool and found again
// by the units that name them; the streams read back by their headers and by ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <vector>

#include <KVCodecTypes.h>
#include <KVH263Codec.h>
#include <KVMJpegCodec.h>
#include <KVMpeg4Codec.h>
#include <KVMpegCodec.h>
#include <MpegOptions.h>
#include <com/com_ptr.h>
#include <engines/KVViEnc.h>
#include <engines/MJPEGEncoder.h>
#include <win32/module.h>

#include "EngineDriver.h"
#include "MpegStreamReader.h"
#include "StreamTools.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kvtest::FrameRoad;
using kvtest::Unit;

// The real libraries are driven through CKVViEnc without a filter graph. Create makes the
// transform and loads its defaults into m_record, the test edits that record, Start opens the
// engine on a FrameRoad that lends output buffers and collects units, SendFrames feeds the pattern
// and Finish ends the stream. Edits belong between Create and Start, since Create replaces the
// whole record. The last two tests go below the transform: one calls the libraries' exports with
// bad handles, the other drives a Motion JPEG object by hand.
class RealCodec : public testing::Test {
protected:
    void Create(DWORD type, int width, int height, double fps = 25.0) {
        m_type = type;
        // It starts as a failure, so a constructor that never reports a result fails the check
        // too.
        HRESULT hr = E_FAIL;
        m_transform = KvComPtr<CKVViEnc>(new CKVViEnc(type, &hr));
        ASSERT_EQ(hr, S_OK);
        m_record = {};
        // Size and type go in before the defaults are asked for, since the record's size depends
        // on its type.
        m_record.size = EncoderParamSizeOf(type);
        m_record.video_format_type = type;
        ASSERT_EQ(m_transform->GetParam(TRANSFORM_PARAM_DEFAULT, 0, nullptr, 0, &m_record), S_OK);
        // The header words are written again because the call above was given the whole record to
        // fill.
        m_record.id = PARAM_ID_ENCODER;
        m_record.size = EncoderParamSizeOf(type);
        m_record.video_format_type = type;
        // Source and target sizes are equal, and so are the two frame rates below, so the engine
        // is asked for no scaling or rate change.
        m_record.width = m_record.target_width = width;
        m_record.height = m_record.target_height = height;
        m_record.frame_rate = m_record.target_frame_rate = fps;
    }
    HRESULT Start(FrameRoad& road) { return kvtest::StartEngine(m_transform, road, m_record); }
    // Sends frames first..first+count-1 of the pattern; false when the road starved.
    bool SendFrames(FrameRoad& road, int first, int count, int32_t capacity = -1) {
        return kvtest::SendPatternFrames(m_transform, road, m_record, first, count, &m_sent, capacity, m_noise);
    }
    // The stream ends as the filter ends it: a sample without planes, then the flush. The order
    // matters, as the sample says that no more frames follow and the flush brings out what is
    // still held. Just the flush result is returned; a test that cares about the sample's result
    // makes the two calls itself.
    HRESULT Finish() {
        SAMPLE_PARAM empty{};
        m_transform->Process(&empty);
        return m_transform->Control(TRANSFORM_CMD_FLUSH, 0, 1, 0);
    }
    // The size of the raw I420 picture serves as the size of each lent buffer.
    size_t FrameBytes() const { return static_cast<size_t>(m_record.target_width) * m_record.target_height * 3 / 2; }

    // Encodes frames and returns the stream; the pool must get every buffer back.
    Bytes Encode(int frames) {
        // The road lives only for this call while the transform lives on, so the stream has to be
        // finished and each buffer given back before the function returns.
        FrameRoad road(FrameBytes());
        EXPECT_EQ(Start(road), S_OK);
        EXPECT_TRUE(SendFrames(road, 0, frames));
        EXPECT_EQ(Finish(), S_OK);
        EXPECT_EQ(road.StillLent(), 0u);
        return road.Stream();
    }

    DWORD m_type = 0;
    // Tests may raise it; each test gets a fresh fixture, so the change does not carry over to the
    // next one.
    int m_noise = 2;  // of the pattern's luma
    KvComPtr<CKVViEnc> m_transform;
    ENCODER_PARAM m_record{};
    Bytes m_sent;
};

TEST_F(RealCodec, MpegPicturesComeBackInTheBuffersLentWithTheFrames) {
    if (!kvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // Not a multiple of 15, so the last GOP is cut short and the end of the stream has to be
    // handled as well.
    constexpr int kFrames = 40;
    Create(ENCODE_MPEG2, 320, 240);
    m_record.mpeg2.frames_in_group = 15;
    // An anchor every third picture makes the library hold frames and return pictures out of
    // display order, which is what puts the pairing of units and buffers to the test.
    m_record.mpeg2.frames_in_subgroup = 3;
    m_record.mpeg2.closed_gop = 0;
    FrameRoad road(FrameBytes());
    ASSERT_EQ(Start(road), S_OK);
    ASSERT_TRUE(SendFrames(road, 0, kFrames));
    EXPECT_EQ(Finish(), S_OK);

    // One unit per picture, each in a buffer lent with a frame; none is left lent, none written
    // past its end, none reported from elsewhere.
    const std::vector<Unit> units = road.Units();
    // A fatal check, because the ones below take it that there is one unit for each frame.
    ASSERT_EQ(units.size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(road.StillLent(), 0u);
    EXPECT_EQ(road.Strays(), 0);
    EXPECT_TRUE(road.GuardsIntact());
    // B pictures come out after their anchors and carry their own start times.
    std::set<int64_t> starts;
    // Equal start times would collapse in the set, so 40 entries prove that no two units share
    // one.
    for (const Unit& u : units) starts.insert(u.start);
    EXPECT_EQ(starts.size(), static_cast<size_t>(kFrames));
    // The mark takes the place of a stop time in some units, so a receiver has to look for it
    // before it reads stop as a time.
    EXPECT_TRUE(std::any_of(units.begin(), units.end(), [](const Unit& u) { return u.stop == ENCODED_FRAME_MOVE_TIMES; }));

    Bytes decoded;
    ASSERT_EQ(kvtest::DecodeStream(road.Stream(), 320, 240, &decoded, "mpegvideo"), kFrames);
    // The decoder returns pictures in display order and m_sent holds the frames as sent, so a
    // picture in the wrong place lowers the result as much as poor coding does.
    EXPECT_GT(kvtest::LumaPsnr(decoded, m_sent, 320, 240, kFrames), 30.0);
}

// The lent buffer is judged by what a picture may take, 64 * 64 * 3 / 2 = 6144 bytes. None of the
// six may land in it, however small its coded form turns out to be.
TEST_F(RealCodec, ABufferTooSmallForAPictureIsNeverWritten) {
    Create(ENCODE_MPEG1, 64, 64);
    FrameRoad road(512);  // a 64 by 64 picture may take 6144 bytes
    ASSERT_EQ(Start(road), S_OK);
    // The road must not starve either: buffers that cannot be used still have to come back for the
    // next frames.
    ASSERT_TRUE(SendFrames(road, 0, 6));
    EXPECT_EQ(Finish(), S_OK);
    EXPECT_TRUE(road.GuardsIntact());
    // The pictures came back in the library's memory instead.
    EXPECT_EQ(road.Strays(), 6);
    EXPECT_EQ(road.Units().size(), 0u);
}

// Stream syntax the record asks for, read back from the headers.
TEST_F(RealCodec, MpegHeadersCarryWhatTheRecordAsks) {
    // The zero byte in the middle shows that the length bounds the copy and not a terminator. The
    // bytes contain no start code prefix, so the header reader cannot take part of them for a new
    // header.
    const uint8_t user[] = {'k', 'v', 0x10, 0x00, 0x20};
    struct Case {
        const char* name;
        DWORD type;
        int width, height;
        std::function<void(ENCODER_PARAM&)> set;
        std::function<void(const codectest::MpegStreamHeaders&)> check;
    };
    // Each case codes 24 frames. With frames_in_group at 6 that makes 4 GOPs, which is why the
    // sequence header count is 1 without repetition and 4 with it.
    const Case cases[] = {
        {"sequence headers only at the start", ENCODE_MPEG2, 320, 240,
         [](ENCODER_PARAM& r) { r.mpeg2.repeat_sequence_hdr = 0; r.mpeg2.frames_in_group = 6; },
         [](const auto& h) { EXPECT_EQ(h.sequenceHeaders, 1); EXPECT_EQ(h.gops, 4); }},
        {"a sequence header with every GOP", ENCODE_MPEG2, 320, 240,
         [](ENCODER_PARAM& r) { r.mpeg2.repeat_sequence_hdr = 1; r.mpeg2.frames_in_group = 6; },
         [](const auto& h) { EXPECT_EQ(h.sequenceHeaders, 4); }},
        {"MPEG-1 without repeated headers", ENCODE_MPEG1, 320, 240,
         [](ENCODER_PARAM& r) { r.mpeg1.repeat_sequence_hdr = 0; r.mpeg1.frames_in_group = 6; r.mpeg1.frames_in_subgroup = 1; },
         [](const auto& h) { EXPECT_EQ(h.sequenceHeaders, 1); EXPECT_EQ(h.profileLevel, -1); }},
        {"user data after the first sequence header", ENCODE_MPEG2, 320, 240,
         [&](ENCODER_PARAM& r) { r.mpeg2.userData = const_cast<uint8_t*>(user); r.mpeg2.userData_length = sizeof(user); },
         [&](const auto& h) { EXPECT_EQ(h.userData, 1); EXPECT_EQ(h.firstUserData, Bytes(user, user + sizeof(user))); }},
        {"closed GOPs", ENCODE_MPEG2, 320, 240,
         [](ENCODER_PARAM& r) { r.mpeg2.closed_gop = 1; r.mpeg2.frames_in_group = 6; r.mpeg2.frames_in_subgroup = 3; },
         [](const auto& h) { EXPECT_EQ(h.closedGops, h.gops); }},
        {"open GOPs", ENCODE_MPEG2, 320, 240,
         [](ENCODER_PARAM& r) { r.mpeg2.closed_gop = 0; r.mpeg2.frames_in_group = 6; r.mpeg2.frames_in_subgroup = 3; },
         [](const auto& h) { EXPECT_EQ(h.closedGops, 1); }},  // only the first, which follows no GOP
        {"f_codes bound the motion vectors", ENCODE_MPEG2, 320, 240,
         [](ENCODER_PARAM& r) {
             // Anchors 3 apart bring in B pictures, so the backward codes are used along with the
             // forward ones.
             r.mpeg2.frames_in_subgroup = 3;
             r.mpeg2.forw_hor_f_code = r.mpeg2.forw_vert_f_code = r.mpeg2.back_hor_f_code = r.mpeg2.back_vert_f_code = 1;
         },
         [](const auto& h) { EXPECT_EQ(h.largestFCode, 1); }},
        {"constant rate", ENCODE_MPEG2, 320, 240,
         [](ENCODER_PARAM& r) { r.target_bit_rate = 2500; r.mpeg2.vbv_buffer_size = 40; },
         [](const auto& h) { EXPECT_EQ(h.bitRate, 2500000); EXPECT_EQ(h.vbvBits, 40 * 16384); }},
        {"variable rate: the peak in the header", ENCODE_MPEG2, 320, 240,
         [](ENCODER_PARAM& r) {
             // Two rates are given, and the header must carry the higher one: 6000 kbit/s becomes
             // 6000000 bit/s, not the average of 2000.
             r.mpeg2.bitrate_mode = MPEG_BITRATE_VARIABLE;
             r.mpeg2.vbr_average_bit_rate = 2000;
             r.mpeg2.vbr_maximum_bit_rate = 6000;
         },
         [](const auto& h) { EXPECT_EQ(h.bitRate, 6000000); }},
        {"main level does not hold 1280x720: high-1440", ENCODE_MPEG2, 1280, 720, [](ENCODER_PARAM&) {},
         [](const auto& h) { EXPECT_EQ(h.profileLevel, 0x46); EXPECT_EQ(h.width, 1280); }},
        {"interlaced frames", ENCODE_MPEG2, 320, 240, [](ENCODER_PARAM& r) { r.mpeg2.prog_frame = 0; r.mpeg2.topfirst = 1; },
         [](const auto& h) { EXPECT_EQ(h.progressiveSequence, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The transform of the case before is let go first, so each case starts with an engine of
        // its own.
        m_transform = nullptr;
        m_sent.clear();
        Create(c.type, c.width, c.height);
        // The edits come after Create, which would wipe them.
        c.set(m_record);
        const Bytes stream = Encode(24);
        c.check(codectest::ReadMpegStream(stream));
    }
}

// A quality setting that fixes the quantiser holds for every picture: the coarse stream is a
// good deal smaller than the fine one.
TEST_F(RealCodec, FixedQuantisersAreHonoured) {
    struct Case {
        const char* name;
        DWORD type;
        std::function<void(ENCODER_PARAM&, bool coarse)> set;
    };
    const Case cases[] = {
        {"MPEG-4 quantizer", ENCODE_MPEG4,
         [](ENCODER_PARAM& r, bool coarse) { r.mpeg4.bitrate_mode = 0; r.mpeg4.quantizer = coarse ? 31 : 2; }},
        {"H.263 quality rank", ENCODE_H263,
         [](ENCODER_PARAM& r, bool coarse) { r.h263.rate_control = 0; r.h263.quality_rank = coarse ? 2 : 0; }},
        {"Motion JPEG quality rank", ENCODE_MJPEG,
         [](ENCODER_PARAM& r, bool coarse) { r.mjpeg.rate_control = 0; r.mjpeg.quality_rank = coarse ? 2 : 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t sizes[2] = {};
        // The flag doubles as the index: sizes[0] is the fine stream and sizes[1] the coarse one.
        for (bool coarse : {false, true}) {
            m_transform = nullptr;
            m_sent.clear();
            Create(c.type, 352, 288);
            c.set(m_record, coarse);
            sizes[coarse] = Encode(10).size();
        }
        EXPECT_GT(sizes[0], 0u);
        // The coarse stream must be under two thirds of the fine one: if the fine one takes 90000
        // bytes, the coarse one must stay below 60000. The form with products avoids a division.
        EXPECT_LT(sizes[1] * 3, sizes[0] * 2);
    }
}

// The rate-controlled modes code at the bit rate asked over the frame rate asked: within a
// factor of two over two seconds (the encoders' average-rate modes settle slowly).
TEST_F(RealCodec, RateControlHoldsTheBitRate) {
    // 50 frames at 25 frames/s are the two seconds over which the rate is measured.
    constexpr int kFrames = 50;
    constexpr int kKbps = 1500;
    struct Case {
        const char* name;
        DWORD type;
        std::function<void(ENCODER_PARAM&)> set;
    };
    const Case cases[] = {
        {"MPEG-1 constant rate", ENCODE_MPEG1, [](ENCODER_PARAM&) {}},
        {"MPEG-2 variable rate", ENCODE_MPEG2,
         [](ENCODER_PARAM& r) { r.mpeg2.bitrate_mode = MPEG_BITRATE_VARIABLE; r.mpeg2.vbr_average_bit_rate = kKbps; }},
        {"MPEG-4 average rate", ENCODE_MPEG4, [](ENCODER_PARAM& r) { r.mpeg4.bitrate_mode = 1; }},
        {"MPEG-4 constant rate", ENCODE_MPEG4, [](ENCODER_PARAM& r) { r.mpeg4.bitrate_mode = 2; }},
        {"H.263 constant rate", ENCODE_H263, [](ENCODER_PARAM& r) { r.h263.rate_control = 1; r.h263.bitrate_mode = 1; }},
        {"H.263 average rate", ENCODE_H263, [](ENCODER_PARAM& r) { r.h263.rate_control = 1; r.h263.bitrate_mode = 3; }},
        {"Motion JPEG", ENCODE_MJPEG, [](ENCODER_PARAM& r) { r.mjpeg.rate_control = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_transform = nullptr;
        m_sent.clear();
        Create(c.type, 352, 288, 25.0);
        m_noise = 8;  // enough detail that no encoder meets the rate at its finest quantiser
        // Motion JPEG codes each picture whole, with nothing predicted from its neighbours, so it
        // is given four times the rate: 6000 kbit/s.
        m_record.target_bit_rate = c.type == ENCODE_MJPEG ? 4 * kKbps : kKbps;
        c.set(m_record);
        const double seconds = kFrames / 25.0;
        // Bytes to kbit/s: 375000 bytes in two seconds are 1500 kbit/s.
        const double kbps = Encode(kFrames).size() * 8.0 / 1000.0 / seconds;
        // The window runs from half to double the rate: 750 to 3000 kbit/s, or 3000 to 12000 for
        // Motion JPEG.
        EXPECT_GT(kbps, m_record.target_bit_rate / 2.0);
        EXPECT_LT(kbps, m_record.target_bit_rate * 2.0);
    }
}

TEST_F(RealCodec, Mpeg4EndOfStreamWhileTheDeliveryThreadWaits) {
    if (!kvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    constexpr int kFrames = 20;
    Create(ENCODE_MPEG4, 320, 240);
    // Profile 2 lets the B-VOPs through validation. With two of them the anchors are 3 apart, and
    // the interval of 9 fits that without being raised.
    m_record.mpeg4.profile = 2;
    m_record.mpeg4.enable_bvop = 1;
    m_record.mpeg4.bvop_count = 2;
    m_record.mpeg4.closed_gop = 0;
    m_record.mpeg4.key_frame_interval = 9;
    FrameRoad road(FrameBytes());
    ASSERT_EQ(Start(road), S_OK);
    ASSERT_TRUE(SendFrames(road, 0, kFrames));
    // The B-VOPs' anchors are held until the stream ends: the thread waits in the library.
    SAMPLE_PARAM empty{};
    // The two steps of Finish are made separately here, because the result of the end of the
    // stream and the time the flush takes are both under test.
    EXPECT_EQ(m_transform->Process(&empty), S_OK);
    // Flush has to wait for the delivery thread, so it runs on a thread of its own, where the wait
    // for it can be given a limit.
    auto flushed = std::async(std::launch::async, [&] { return m_transform->Control(TRANSFORM_CMD_FLUSH, 0, 1, 0); });
    ASSERT_EQ(flushed.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(flushed.get(), S_OK);

    const std::vector<Unit> units = road.Units();
    ASSERT_EQ(units.size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(road.StillLent(), 0u);
    // Units of type 1 are the key pictures.
    const int keys = static_cast<int>(std::count_if(units.begin(), units.end(), [](const Unit& u) { return u.type == 1; }));
    EXPECT_EQ(keys, 3);  // I-VOPs at 0, 9 and 18
    Bytes decoded;
    ASSERT_EQ(kvtest::DecodeStream(road.Stream(), 320, 240, &decoded, "m4v"), kFrames);
    EXPECT_GT(kvtest::LumaPsnr(decoded, m_sent, 320, 240, kFrames), 30.0);
}

TEST_F(RealCodec, Mpeg4ResetWhileTheDeliveryThreadWaits) {
    Create(ENCODE_MPEG4, 320, 240);
    m_record.mpeg4.profile = 2;
    m_record.mpeg4.enable_bvop = 1;
    // Three B-VOPs put the anchors 4 apart. Of frames 0 to 5 the last one lies past the anchor at
    // 4, so something is still held when the reset arrives.
    m_record.mpeg4.bvop_count = 3;
    m_record.mpeg4.closed_gop = 0;
    FrameRoad road(FrameBytes());
    ASSERT_EQ(Start(road), S_OK);
    ASSERT_TRUE(SendFrames(road, 0, 6));
    // Unlike a flush, a reset drops what is held. It still has to wake the delivery thread that
    // waits for more, hence the limit on the wait.
    auto reset = std::async(std::launch::async, [&] { return m_transform->Control(TRANSFORM_CMD_RESET, 0, 0, 0); });
    ASSERT_EQ(reset.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(reset.get(), S_OK);
    // Nothing comes out once the reset has returned; a new start runs a whole new stream.
    const size_t afterReset = road.Units().size();
    // Fewer units than frames: the held pictures must not be coded on the way out.
    EXPECT_LT(afterReset, 6u);
    // A second road keeps the sessions apart. A late unit of the old stream would raise the count
    // of the first road, which is compared again at the end.
    FrameRoad next(FrameBytes());
    // The same transform and record are used again, so a reset must leave the object able to start
    // anew.
    ASSERT_EQ(Start(next), S_OK);
    ASSERT_TRUE(SendFrames(next, 0, 5));
    EXPECT_EQ(Finish(), S_OK);
    EXPECT_EQ(next.Units().size(), 5u);
    EXPECT_EQ(road.Units().size(), afterReset);
}

TEST_F(RealCodec, Mpeg4FlushWithoutTheEndOfStreamFrame) {
    Create(ENCODE_MPEG4, 320, 240);
    m_record.mpeg4.profile = 2;
    m_record.mpeg4.enable_bvop = 1;
    m_record.mpeg4.bvop_count = 2;
    FrameRoad road(FrameBytes());
    ASSERT_EQ(Start(road), S_OK);
    // No sample without planes follows these frames. The flush alone has to end the stream, and
    // all 7 pictures must still come out.
    ASSERT_TRUE(SendFrames(road, 0, 7));
    auto flushed = std::async(std::launch::async, [&] { return m_transform->Control(TRANSFORM_CMD_FLUSH, 0, 1, 0); });
    ASSERT_EQ(flushed.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "Flush waits for ever";
    EXPECT_EQ(flushed.get(), S_OK);
    EXPECT_EQ(road.Units().size(), 7u);
}

// A handle a library did not make (none, or one already ended) is refused by every export
// that takes one, without touching what it points at.
TEST(CodecLibraryExports, AHandleTheLibraryDidNotMakeIsRefused) {
    // No object lives at this address. A library that looked inside the handle to check it would
    // read memory that is not its own, so a refusal has to come from comparing the handle itself.
    void* const stale = reinterpret_cast<void*>(uintptr_t{0x7777});
    for (void* handle : {static_cast<void*>(nullptr), stale}) {
        SCOPED_TRACE(handle ? "stale handle" : "null handle");
        // Both MPEG libraries export the same names, so one body serves the two.
        for (const wchar_t* name : {L"KVMpeg1EncPro.dll", L"KVMpeg2EncPro.dll"}) {
            HMODULE lib = LoadLibraryW(name);
            ASSERT_NE(lib, nullptr);
            auto params = reinterpret_cast<PFN_OmduSetEncoderParams_api>(GetProcAddress(lib, "OmduSetEncoderParams_api"));
            auto encode = reinterpret_cast<PFN_OmduEncodeVideoFrame_api>(GetProcAddress(lib, "OmduEncodeVideoFrame_api"));
            auto finish = reinterpret_cast<PFN_OmduFinishEncodeVideo_api>(GetProcAddress(lib, "OmduFinishEncodeVideo_api"));
            MPEG_CODEC_PARAM block{};
            MPEG_CODEC_FRAME frame{};
            EXPECT_LT(params(handle, &block), 0);
            EXPECT_LT(encode(handle, &frame), 0);
            EXPECT_LT(finish(handle), 0);
            FreeLibrary(lib);
        }
        HMODULE mp4 = LoadLibraryW(L"KVMpeg4EncPro.dll");
        MP4_CODEC_FRAME mp4Frame{};
        MP4_CODEC_UNIT mp4Unit{};
        EXPECT_LT(reinterpret_cast<PFN_KRV_MP4_encoder_encode>(GetProcAddress(mp4, "KRV_MP4_encoder_encode"))(handle, &mp4Frame), 0);
        // The delivery call answers with its end result and not with a negative code, so a thread
        // that asks it in a loop has a reason to leave.
        EXPECT_EQ(reinterpret_cast<PFN_KRV_MP4_encoder_deliver>(GetProcAddress(mp4, "KRV_MP4_encoder_deliver"))(handle, &mp4Unit),
                  MP4_DELIVER_END);
        EXPECT_LT(reinterpret_cast<PFN_KRV_MP4_encoder_reset>(GetProcAddress(mp4, "KRV_MP4_encoder_reset"))(handle), 0);
        EXPECT_LT(reinterpret_cast<PFN_KRV_MP4_encoder_distroy>(GetProcAddress(mp4, "KRV_MP4_encoder_distroy"))(handle), 0);
        FreeLibrary(mp4);
        HMODULE h263 = LoadLibraryW(L"KVH263EncPro.dll");
        H263_CODEC_FRAME h263Frame{};
        // A value that cannot be taken for a result: the refused call has to set it to 0, so that
        // a caller who reads the length finds no picture.
        h263Frame.length = 99;
        // A parameter value in ordinary use, so that the handle is the one thing wrong with the
        // call.
        int32_t complexity = 3;
        EXPECT_LT(reinterpret_cast<PFN_H263_SetEncoderParam>(GetProcAddress(h263, "H263_SetEncoderParam"))(
                      handle, H263_PARAM_MOTION_COMPLEXITY, &complexity), 0);
        EXPECT_LT(reinterpret_cast<PFN_H263_Encode>(GetProcAddress(h263, "H263_Encode"))(handle, &h263Frame), 0);
        EXPECT_EQ(h263Frame.length, 0);
        EXPECT_LT(reinterpret_cast<PFN_H263_DeleteEncoder>(GetProcAddress(h263, "H263_DeleteEncoder"))(handle), 0);
        FreeLibrary(h263);
        HMODULE mjpeg = LoadLibraryW(L"KVMJpegEnc.dll");
        // The length starts at 5 so that the check for 0 proves that the refused call wrote it.
        int32_t size = 0, length = 5;
        // The frame that ends a stream: no planes, no buffer.
        EXPECT_LT(reinterpret_cast<PFN_MJPEG_Encode>(GetProcAddress(mjpeg, "MJPEG_Encode"))(handle, nullptr, &size, nullptr,
                                                                                           &length), 0);
        EXPECT_EQ(length, 0);
        // The export takes the address of the handle and may write to it, so it gets a copy.
        void* session = handle;
        EXPECT_LT(reinterpret_cast<PFN_MJPEG_DeleteEncoderSession>(GetProcAddress(mjpeg, "MJPEG_DeleteEncoderSession"))(&session), 0);
        FreeLibrary(mjpeg);
    }
}

TEST(MotionJpegObject, ABufferTooSmallAndTheEndOfTheStream) {
    DWORD caps = 1;
    HRESULT hr = S_OK;  // as the transform object hands it in: this object reports only a failure
    CMJPEGEncoder object(CodecObjectArgs{ENCODE_MJPEG, 5, &caps, &hr});
    ASSERT_EQ(hr, S_OK);
    ENCODER_PARAM r{};
    r.size = ENCODER_PARAM_SIZE_MJPEG;
    r.video_format_type = ENCODE_MJPEG;
    // The object fills the record with its own values; the fields set before the call say which
    // type and size of record it is given.
    object.GetParameter(&r);
    r.target_width = r.width = 64;
    r.target_height = r.height = 64;
    // With rate control off the quality is fixed, so both attempts at the picture below are coded
    // alike.
    r.mjpeg.rate_control = 0;
    object.SetParameter(&r);
    int delivered = 0;
    // The callback counts deliveries in the integer its context points to, and answers 0.
    ENCODER_CALLBACK callback{0, 0, &delivered, [](void* c, ENCODED_FRAME_DESC*) { return ++*static_cast<int*>(c), 0; }};
    object.SetCallback(&callback);
    ASSERT_EQ(object.Open(5), S_OK);

    Bytes picture = kvtest::PatternFrame(64, 64, 0, 8);
    // 64 bytes are offered and 16 more follow as a guard. The fill value shows a write anywhere in
    // either part.
    Bytes out(64 + 16, 0xEE);
    SAMPLE_PARAM frame{};
    frame.pbYUV = picture.data();
    frame.pbOut = out.data();
    // On the way in cbOut is the room in the buffer, on the way out the size of the picture. It
    // therefore has to be set again before the second attempt.
    frame.cbOut = 64;
    EXPECT_EQ(object.Encode(&frame), E_FAIL);
    // The size the picture needs comes back in the codec word; nothing was written or reported.
    EXPECT_GT(frame.dwCodecWord, 64u);
    EXPECT_EQ(frame.cbOut, 0);
    EXPECT_EQ(out, Bytes(64 + 16, 0xEE));
    EXPECT_EQ(delivered, 0);

    // Exactly the size reported is allocated, so the number has to be enough by itself.
    Bytes big(frame.dwCodecWord);
    frame.pbOut = big.data();
    frame.cbOut = static_cast<int32_t>(big.size());
    EXPECT_EQ(object.Encode(&frame), S_OK);
    // The picture takes more than the 64 bytes offered at first, which confirms that the refusal
    // was justified.
    EXPECT_GT(frame.cbOut, 64);
    EXPECT_EQ(delivered, 1);
    // A sample without planes ends the stream: it is accepted, and nothing more is delivered
    // because Motion JPEG holds no frames back.
    SAMPLE_PARAM end{};
    EXPECT_EQ(object.Encode(&end), S_OK);
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(object.Flush(0), S_OK);
    EXPECT_EQ(object.Encode(&frame), E_FAIL);  // no session once flushed
}

}  // namespace
