/*
 * Runs an MPEG-4 library session with separate input and output sides: Encode feeds frames in, and
 * a delivery thread fetches coded units and passes them to the output callback. Open ends any
 * former session, translates the record, creates the session and then starts the thread. Flush
 * lets the thread drain what the library still holds, while Close, Reset and the destructor stop
 * it early. In both cases the thread is joined before the session is destroyed, because it uses
 * the session handle in its library calls.
 */
#include "engines/MPEG4VidEncoder.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <KVCodecTypes.h>

namespace {

constexpr int32_t kLongestKeyInterval = 100;

}  // namespace

CMPEG4VidEncoder::CMPEG4VidEncoder(const CodecObjectArgs& args) : m_dwCodecType(args.codecType) {
    // Failure is set first, so the early returns below report it; success is written only at the
    // very end.
    if (args.result) *args.result = E_FAIL;
    if (!m_library.Load(kMpeg4Library)) return;
    bool found = m_library.Bind(m_pfnInitialize, "KRV_MP4_ENC_initialize");
    found = m_library.Bind(m_pfnCreate, "KRV_MP4_encoder_create") && found;
    found = m_library.Bind(m_pfnEncode, "KRV_MP4_encoder_encode") && found;
    found = m_library.Bind(m_pfnDestroy, "KRV_MP4_encoder_distroy") && found;
    found = m_library.Bind(m_pfnReset, "KRV_MP4_encoder_reset") && found;
    found = m_library.Bind(m_pfnDeliver, "KRV_MP4_encoder_deliver") && found;
    if (!found) {
        m_library.Free();
        return;
    }
    m_record.Clear();
    m_record.Param().video_format_type = ENCODE_MPEG4;
    GetDefaultParameter(&m_record.Param());
    m_record.Param().size = ENCODER_PARAM_SIZE_MPEG4;
    GuardedLibraryCall(m_pfnInitialize);
    if (args.result) *args.result = S_OK;
}

CMPEG4VidEncoder::~CMPEG4VidEncoder() { EndSession(true); }

HRESULT CMPEG4VidEncoder::GetDefaultParameter(ENCODER_PARAM* param) {
    if (!param) return E_POINTER;
    CRecordLock hold(m_record.Lock());
    param->video_format_type = ENCODE_MPEG4;
    WriteCommonDefaults(param, 176, 144, 3000);
    MPEG4_ENCODER_PART& m = param->mpeg4;
    m.profile = MP4_PROFILE_SIMPLE;
    m.level = 1;
    m.word_308 = m.word_312 = m.word_316 = m.word_320 = 0;
    m.key_frame_interval = 30;
    m.enable_bvop = 0;
    m.bvop_count = 0;
    m.closed_gop = 1;
    m.word_340 = 0;
    m.bitrate_mode = MP4_RATE_AVERAGE;
    m.word_352 = 10;
    m.quantizer = 2;
    m.word_360 = m.word_364 = 0;
    m.value_368 = 2.0f;
    m.complexity = 3;
    m.mv_range = 64;
    m.word_380 = 16;
    m.enable_4mv = 1;
    m.half_pixel = 1;
    m.word_392 = 5;
    m.thread_num = 0;
    m.word_400 = 1;
    std::memset(m.extension, 0, sizeof(m.extension));
    return S_OK;
}

void CMPEG4VidEncoder::ToCodecParam(const ENCODER_PARAM& r, MP4_CODEC_PARAM* p) {
    // Clearing comes first so that the session field is 0 going into the create call, and Open can
    // then tell whether the library filled it in.
    std::memset(p, 0, sizeof(*p));
    const MPEG4_ENCODER_PART& m = r.mpeg4;
    p->profile = m.profile;
    p->level = m.level;
    p->complexity = m.complexity;
    p->target_width = r.target_width;
    p->target_height = r.target_height;
    p->key_frame_interval = m.key_frame_interval;
    p->target_frame_rate = static_cast<float>(r.target_frame_rate);
    p->word_340 = m.word_340;
    p->bitrate_mode = m.bitrate_mode;
    p->target_bit_rate = BitsPerSecond(r.target_bit_rate);
    p->word_364 = m.word_364;
    p->value_368 = m.value_368;
    p->word_352 = m.word_352;
    p->quantizer = m.quantizer;
    p->word_360 = m.word_360;
    p->word_320 = m.word_320;
    p->enable_bvop = m.enable_bvop;
    p->bvop_count = m.bvop_count;
    p->closed_gop = m.closed_gop;
    p->word_316 = m.word_316;
    p->enable_4mv = m.enable_4mv;
    p->half_pixel = m.half_pixel;
    p->mv_range = m.mv_range;
    p->word_392 = m.word_392;
    p->target_aspect_x = r.target_aspect_x;
    p->target_aspect_y = r.target_aspect_y;
    p->word_308 = m.word_308;
    p->word_312 = m.word_312;
    p->word_380 = m.word_380;
    p->word_400 = m.word_400;
    p->thread_num = m.thread_num;
    std::memcpy(p->extension, m.extension, sizeof(p->extension));
}

// With stopLibrary the library is told to reset, so that the delivery thread gets its end answer;
// otherwise Join could wait without end. Flush passes false because it has already joined the
// thread. The handle is cleared even when the destroy call fails, so a session is never destroyed
// twice.
HRESULT CMPEG4VidEncoder::EndSession(bool stopLibrary) {
    if (m_thread.Running() && stopLibrary && m_session) GuardedLibraryCall(m_pfnReset, m_session);
    m_thread.Join();
    if (!m_session) return S_OK;
    const HRESULT hr = GuardedLibraryCall(m_pfnDestroy, m_session);
    m_session = nullptr;
    return hr;
}

HRESULT CMPEG4VidEncoder::Open(DWORD) {
    // A session still running (a start without a stop) ends before its handle is reused.
    EndSession(true);
    m_framesIn = 0;
    m_unitsOut = 0;
    MP4_CODEC_PARAM param;
    {
        CRecordLock hold(m_record.Lock());
        ToCodecParam(m_record.Param(), &param);
    }
    // The library returns the handle inside the parameter block; a zero handle counts as failure
    // even when the call reports success.
    if (GuardedLibraryCall(m_pfnCreate, &param) != 0 || param.session == 0) return 1;
    // The handle must be stored before the thread starts, since the thread reads it for its first
    // delivery call.
    m_session = Mp4SessionHandle(param.session);
    if (!m_thread.Start(&CMPEG4VidEncoder::DeliverThread, this)) return 1;
    return S_OK;
}

HRESULT CMPEG4VidEncoder::Encode(SAMPLE_PARAM* sample) {
    if (!sample) return E_POINTER;
    // A sample without a picture is not refused here: it is the frame that ends the stream, and
    // the library has to see it. S_OK means only that the frame was taken in; its coded data
    // arrives later on the delivery thread.
    if (!m_session) return E_FAIL;
    MP4_CODEC_FRAME frame;
    std::memset(&frame, 0, sizeof(frame));
    frame.pbYUV = sample->pbYUV;
    frame.pbOut = sample->pbOut;
    frame.cbOut = sample->cbOut;
    frame.rtStart = sample->rtStart;
    frame.rtStop = sample->rtStop;
    if (GuardedLibraryCall(m_pfnEncode, m_session, &frame) != 0) return E_FAIL;
    ++m_framesIn;
    return S_OK;
}

DWORD CMPEG4VidEncoder::DeliverThread(LPVOID self) { return static_cast<CMPEG4VidEncoder*>(self)->RunDelivery(); }

DWORD CMPEG4VidEncoder::RunDelivery() {
    // Without a callback the thread ends at once and fetches nothing, so the callback has to be
    // set before Open.
    if (!m_output.IsSet()) return 0;
    for (;;) {
        MP4_CODEC_UNIT unit;
        std::memset(&unit, 0, sizeof(unit));
        const int32_t result = GuardedLibraryCall(m_pfnDeliver, m_session, &unit);
        if (result == MP4_DELIVER_END) break;
        // Any answer other than a unit or the end just leads to another request, so only the
        // library's end answer leaves the loop.
        if (result != MP4_DELIVER_UNIT) continue;
        ENCODED_FRAME_DESC desc;
        std::memset(&desc, 0, sizeof(desc));
        desc.rtStart = unit.rtStart;
        desc.rtStop = unit.rtStop;
        desc.pbData = unit.data;
        desc.cbData = unit.length;
        desc.nFrameType = unit.frameType;
        // A unit without data is neither delivered nor counted.
        if (!desc.pbData) continue;
        m_output.Deliver(&desc);
        ++m_unitsOut;
    }
    return 0;
}

HRESULT CMPEG4VidEncoder::Reset() {
    if (!m_session) {
        m_thread.Join();
        return S_OK;
    }
    // No new session is made here, so Encode fails until the next Open.
    return EndSession(true);
}

HRESULT CMPEG4VidEncoder::Flush(DWORD) {
    if (m_thread.Running()) {
        // The end of the stream is sent here as well: the thread ends only once the library has
        // seen it, and the frame the filter sent for it may have failed. A library that refuses
        // it is told to stop instead.
        MP4_CODEC_FRAME end;
        std::memset(&end, 0, sizeof(end));
        if (!m_session || GuardedLibraryCall(m_pfnEncode, m_session, &end) != 0) {
            if (m_session) GuardedLibraryCall(m_pfnReset, m_session);
        }
        // The callback may still be called during this wait, as the thread delivers the remaining
        // units before it sees the end.
        m_thread.Join();
    }
    return EndSession(false);
}

HRESULT CMPEG4VidEncoder::Close() { return EndSession(true); }

// Corrects the caller's record in place instead of refusing it; the only failure is a null
// pointer. Simple profile has no B-frames, so they are switched off there. Otherwise, with
// B-frames on and the group not closed, the key frame interval is made a multiple of the anchor
// distance.
HRESULT CMPEG4VidEncoder::ValidParameter(ENCODER_PARAM* param) {
    if (!param) return E_POINTER;
    MPEG4_ENCODER_PART& m = param->mpeg4;
    if (m.profile == MP4_PROFILE_SIMPLE) {
        m.enable_bvop = 0;
        m.word_340 = 0;
    }
    m.key_frame_interval = std::clamp(m.key_frame_interval, 1, kLongestKeyInterval);
    if (m.enable_bvop == 1 && m.closed_gop != 1) {
        // A negative count would make the anchor distance zero or less.
        if (m.bvop_count < 0) m.bvop_count = 0;
        // Two B-frames between anchors give a distance of 3. The sum is made in 64 bits because
        // the largest count plus one would overflow 32.
        const int64_t d = int64_t{m.bvop_count} + 1;
        int64_t interval = m.key_frame_interval;
        if (interval < d) {
            // An interval shorter than one anchor distance is raised to it, even past the limit:
            // 120 B-frames give an interval of 121.
            interval = d;
        } else if (interval % d != 0) {
            // Rounds up to the next multiple: with a distance of 3, 31 becomes 33.
            interval += d - interval % d;
            if (interval > kLongestKeyInterval)
                interval -= ((interval - kLongestKeyInterval + d - 1) / d) * d;
        }
        m.key_frame_interval = static_cast<int32_t>(std::min<int64_t>(interval, INT32_MAX));
    }
    return S_OK;
}

HRESULT CMPEG4VidEncoder::SetParameter(ENCODER_PARAM* param) {
    if (!param) return E_POINTER;
    // The transform object has already validated the record, but a direct caller may not have. A
    // second pass changes nothing: an interval of 121 is clamped to 100 and raised to 121 again.
    ValidParameter(param);
    return m_record.CopyIn(param);
}
