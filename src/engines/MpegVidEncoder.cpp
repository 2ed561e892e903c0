/*
 * Runs one library session per stream, from Open to Close, Reset or Flush, and makes the GOP
 * lengths of a record fit its anchor spacing. Encode passes one picture in and reports the coded
 * picture that comes back, if one does. The library may hold pictures back, so the counts of
 * pictures in and units out tell Flush how many calls to drain with. Subclasses supply the
 * defaults, the GOP fields and the parameter block.
 */
#include "engines/MpegVidEncoder.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr int32_t kLongestGop = 60;

// The least n' >= n with (n' - offset) a multiple of m.
int64_t RaiseToStep(int64_t n, int64_t m, int64_t offset) {
    // With n = 15, m = 3 and offset 1 the rest is 14 % 3 = 2, so n becomes 16, and 16 - 1 is a
    // multiple of 3.
    const int64_t rest = (n - offset) % m;
    return rest == 0 ? n : n + (m - rest);
}

// Lowers n by step while it is above the longest GOP.
int64_t LowerBelowLongest(int64_t n, int64_t step) {
    if (n <= kLongestGop || step <= 0) return n;
    // The number of steps is rounded up so that the result is never above 60: 63 with step 3 takes
    // (3 + 2) / 3 = 1 step and gives 60.
    return n - ((n - kLongestGop + step - 1) / step) * step;
}

}  // namespace

// The bounds lie between the standard rates so that rounded values still match: 59.94 gives 7, 50
// gives 6, 30 gives 5, 29.97 gives 4, 25 gives 3 and 23.976 gives 1. The tests run downwards, so
// their order matters.
int32_t MpegFrameRateCode(double fps) {
    if (fps >= 60.0) return 8;
    if (fps > 50.0) return 7;
    if (fps > 30.0) return 6;
    if (fps > 29.999) return 5;
    if (fps > 26.0) return 4;
    if (fps > 24.5) return 3;
    // 24000/1001 has a code of its own; 24 and every rate the table does not hold take 24's.
    if (fps > 23.5 && fps < 23.988) return 1;
    return 2;
}

CMpegVidEncoder::CMpegVidEncoder(const CodecObjectArgs& args, UINT recordSize, LPCWSTR library, HRESULT createFailure)
    : m_dwCodecType(args.codecType), m_record(recordSize), m_createFailure(createFailure) {
    if (args.result) *args.result = E_FAIL;
    if (!m_library.Load(library)) return;
    bool found = m_library.Bind(m_pfnCreate, "Createncoder_api");
    found = m_library.Bind(m_pfnSetParams, "OmduSetEncoderParams_api") && found;
    found = m_library.Bind(m_pfnEncode, "OmduEncodeVideoFrame_api") && found;
    found = m_library.Bind(m_pfnFinish, "OmduFinishEncodeVideo_api") && found;
    if (!found) {
        m_library.Free();
        return;
    }
    m_bound = true;
}

// Kept out of the base constructor because GetDefaultParameter is virtual and the subclass's
// version cannot be reached from there. Until this has run, the result stays E_FAIL.
void CMpegVidEncoder::FinishConstruction(const CodecObjectArgs& args) {
    if (!m_bound) return;
    m_record.Clear();
    m_record.Param().video_format_type = args.codecType;
    GetDefaultParameter(&m_record.Param());
    m_record.Param().size = m_record.Size();
    if (args.result) *args.result = S_OK;
}

CMpegVidEncoder::~CMpegVidEncoder() = default;

HRESULT CMpegVidEncoder::FinishSession() {
    if (!m_session) return S_OK;
    const HRESULT hr = GuardedLibraryCall(m_pfnFinish, m_session);
    // Cleared even when the library reports an error, so a session is never finished twice.
    m_session = nullptr;
    return hr;
}

HRESULT CMpegVidEncoder::Open(DWORD) {
    FinishSession();
    void* session = m_pfnCreate ? m_pfnCreate() : nullptr;
    if (!session) return m_createFailure;
    m_session = session;
    MPEG_CODEC_PARAM param;
    ToCodecParam(&param);
    // A block the library refuses leaves no session to feed: the start fails as it should.
    if (GuardedLibraryCall(m_pfnSetParams, m_session, &param) != 0) {
        FinishSession();
        return E_FAIL;
    }
    m_lendable = MpegCodecOutputCapacity(param.target_width, param.target_height);
    m_framesIn = 0;
    m_unitsOut = 0;
    return S_OK;
}

INT CMpegVidEncoder::Report(const MPEG_CODEC_FRAME& frame, int32_t bytes) {
    ENCODED_FRAME_DESC desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.rtStart = frame.rtStart;
    desc.rtStop = frame.rtStop;
    desc.pbData = frame.pbOut;
    desc.cbData = bytes;
    // Counted before delivery, so a callback that fails does not make Flush expect one more
    // picture.
    ++m_unitsOut;
    return m_output.Deliver(&desc);
}

HRESULT CMpegVidEncoder::Encode(SAMPLE_PARAM* sample) {
    if (!sample) return E_POINTER;
    if (!m_session) return E_FAIL;
    MPEG_CODEC_FRAME frame;
    std::memset(&frame, 0, sizeof(frame));
    frame.pbYUV = sample->pbYUV;
    // The frame record carries no buffer size: a buffer that may be too small for a picture
    // is not lent, and the picture comes back in the library's memory instead.
    if (sample->pbOut && sample->cbOut >= 0 && static_cast<size_t>(sample->cbOut) >= m_lendable)
        frame.pbOut = sample->pbOut;
    frame.rtStart = sample->rtStart;
    frame.rtStop = sample->rtStop;
    const int32_t bytes = GuardedLibraryCall(m_pfnEncode, m_session, &frame);
    if (bytes < 0) return E_FAIL;
    // cbOut goes in as the buffer's capacity and comes back as the coded size, 0 when the library
    // returned no picture yet. A caller that reuses the record must set the capacity again.
    sample->cbOut = bytes;
    ++m_framesIn;
    if (bytes > 0) Report(frame, bytes);
    return S_OK;
}

HRESULT CMpegVidEncoder::Flush(DWORD) {
    if (!m_session) return S_OK;
    // After 10 pictures in and 8 units out, two draining calls are made. The number is fixed here
    // because the loop itself advances m_framesIn.
    const LONG held = m_framesIn - m_unitsOut;
    INT last = 0;
    for (LONG i = 0; i < held; ++i) {
        MPEG_CODEC_FRAME frame = {nullptr, nullptr, -1, -1};
        const int32_t bytes = GuardedLibraryCall(m_pfnEncode, m_session, &frame);
        if (bytes < 0) return E_FAIL;
        ++m_framesIn;
        if (bytes > 0) last = Report(frame, bytes);
    }
    FinishSession();
    return last;
}

HRESULT CMpegVidEncoder::Close() { return FinishSession(); }

// Unlike Close, drops the library's result and reports success.
HRESULT CMpegVidEncoder::Reset() {
    FinishSession();
    return S_OK;
}

// Corrects the caller's record in place: M is held to 1 to 3, and a positive N that does not fit M
// is moved to another length. An N of zero or less is left alone. For an open GOP with M = 3, N =
// 61 is raised to 63, which is above 60, and so lowered to 60.
HRESULT CMpegVidEncoder::ValidParameter(ENCODER_PARAM* param) {
    if (!param) return E_POINTER;
    const GopFields gop = GopOf(param);
    const int32_t m = std::clamp(*gop.subgroup, 1, 3);
    *gop.subgroup = m;
    if (m == 1) return S_OK;
    // 64-bit arithmetic keeps the raise from overflowing when N is close to INT32_MAX.
    const int64_t n = *gop.frames;
    int64_t adjusted = n;
    if (*gop.closedGop == 1) {
        // A closed GOP ends on an anchor: N - 1 a multiple of M.
        if (n > 0 && (n - 1) % m != 0) adjusted = LowerBelowLongest(RaiseToStep(n, m, 1), m - 1);
    } else if (n > 0 && n % m != 0) {
        adjusted = LowerBelowLongest(RaiseToStep(n, m, 0), m);
    }
    *gop.frames = static_cast<int32_t>(std::min<int64_t>(adjusted, INT32_MAX));
    return S_OK;
}

HRESULT CMpegVidEncoder::SetParameter(ENCODER_PARAM* param) {
    if (!param) return E_POINTER;
    // Runs before the copy, so the stored record and the caller's hold the same corrected GOP.
    ValidParameter(param);
    return m_record.CopyIn(param);
}

void CMpegVidEncoder::FillCommon(const ENCODER_PARAM& r, MPEG_CODEC_PARAM* p) {
    // Clears the whole block, so a subclass must call this before it writes fields of its own.
    std::memset(p, 0, sizeof(*p));
    p->header_bytes = MPEG_CODEC_PARAM_HEADER;
    p->version = MPEG_CODEC_PARAM_VERSION;
    p->magic = MPEG_CODEC_PARAM_MAGIC;
    p->video_format_type = static_cast<int32_t>(r.video_format_type);
    p->target_width = p->display_width = r.target_width;
    p->target_height = p->display_height = r.target_height;
    p->frame_rate_code = MpegFrameRateCode(r.target_frame_rate);
    p->bit_rate = BitsPerSecond(r.target_bit_rate);
    p->word15 = 1;
}
