/*
 * Runs an H.263 session through four functions bound from a library. Settings wait in m_record:
 * SetParameter clamps and stores them, and Open translates them for the library, so a change made
 * during a session counts from the next Open. Encode passes one picture per call and Report hands
 * the coded unit to m_output. The counters of pictures in and units out tell Flush how many
 * pictures the library may still hold.
 */
#include "engines/H263Encoder.h"

#include <algorithm>
#include <cstring>

#include <KVCodecTypes.h>

CH263Encoder::CH263Encoder(const CodecObjectArgs& args) {
    if (!m_library.Load(kH263Library)) {
        if (args.result) *args.result = E_FAIL;
        return;
    }
    bool found = m_library.Bind(m_pfnCreate, "H263_CreateEncoder");
    // Bind stands left of && so that it runs even after an earlier export was not found; the other
    // way round, the first miss would skip the rest.
    found = m_library.Bind(m_pfnSetParam, "H263_SetEncoderParam") && found;
    found = m_library.Bind(m_pfnEncode, "H263_Encode") && found;
    found = m_library.Bind(m_pfnDelete, "H263_DeleteEncoder") && found;
    // Without every export the object stands without a library; Open then fails.
    if (!found) m_library.Free();
    m_record.Clear();
    m_record.Param().video_format_type = ENCODE_H263;
    GetDefaultParameter(&m_record.Param());
    // GetDefaultParameter sets neither the size nor the format type, so the constructor writes
    // both itself.
    m_record.Param().size = ENCODER_PARAM_SIZE_H263;
}

CH263Encoder::~CH263Encoder() { DeleteSession(); }

HRESULT CH263Encoder::GetDefaultParameter(ENCODER_PARAM* param) {
    if (!param) return E_POINTER;
    CRecordLock hold(m_record.Lock());
    param->width = 144;
    param->height = 176;
    param->target_bit_rate = 2000;
    H263_ENCODER_PART& h = param->h263;
    h.rate_control = 0;
    h.bitrate_mode = 3;
    h.quality_rank = 0;
    h.key_frame_interval = 30;
    h.motion_complexity = 3;
    return S_OK;
}

void CH263Encoder::ToCodecParam(const ENCODER_PARAM& r, H263_CODEC_PARAM* p) {
    std::memset(p, 0, sizeof(*p));
    p->target_width = r.target_width;
    p->target_height = r.target_height;
    p->key_frame_interval = r.h263.key_frame_interval;
    p->frame_rate = WholeFrameRate(r.target_frame_rate);
    // A rate_control of 0 overrides the mode: the defaults, 0 with bitrate_mode 3, give rate mode
    // 0, while rate_control 1 with the same bitrate_mode gives 3.
    p->rate_mode = r.h263.rate_control != 0 ? r.h263.bitrate_mode : 0;
    p->bit_rate = BitsPerSecond(r.target_bit_rate);
    p->quality_rank = r.h263.quality_rank;
}

// The pointer is cleared once the library's call has returned, so Close, Reset and the destructor
// can follow one another and the later ones find nothing to do.
HRESULT CH263Encoder::DeleteSession() {
    if (!m_session) return S_OK;
    try {
        if (m_pfnDelete) m_pfnDelete(m_session);
    } catch (...) {
        return 1;
    }
    m_session = nullptr;
    return S_OK;
}

HRESULT CH263Encoder::Open(DWORD) {
    DeleteSession();
    if (m_pfnCreate) {
        H263_CODEC_PARAM param;
        CRecordLock hold(m_record.Lock());
        ToCodecParam(m_record.Param(), &param);
        m_session = m_pfnCreate(&param);
        // Taken from the same target size the session is created with, so the lending test in
        // Encode fits this session even if the record changes later.
        m_lendable = H263CodecOutputCapacity(param.target_width, param.target_height);
    }
    m_framesIn = 0;
    m_unitsOut = 0;
    if (!m_session) return E_FAIL;
    try {
        m_pfnSetParam(m_session, H263_PARAM_MOTION_COMPLEXITY, &m_record.Param().h263.motion_complexity);
    } catch (...) {
        return E_FAIL;
    }
    return S_OK;
}

INT CH263Encoder::Report(int64_t start, int64_t stop, int32_t bytes) {
    ENCODED_FRAME_DESC desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.rtStart = start;
    desc.rtStop = stop;
    // CallEncode resets pbOut, so Report must run before the next call. The pointer is read back
    // from the frame record because it may be the library's memory and not the lent buffer.
    desc.pbData = m_frame.pbOut;
    desc.cbData = bytes;
    ++m_unitsOut;
    return m_output.Deliver(&desc);
}

// Null planes ask the library for a picture it still holds; Flush calls it that way.
bool CH263Encoder::CallEncode(uint8_t* planes, uint8_t* out, int32_t* bytes) {
    m_frame.pbYUV = planes;
    m_frame.pbOut = out;
    // A library that writes nothing must not leave the last picture's length behind.
    m_frame.length = 0;
    m_frame.cleared = 0;
    try {
        *bytes = m_pfnEncode(m_session, &m_frame);
    } catch (...) {
        return false;
    }
    return true;
}

HRESULT CH263Encoder::Encode(SAMPLE_PARAM* sample) {
    if (!sample) return E_POINTER;
    if (!sample->pbYUV) return S_OK;
    if (!m_session || !m_pfnEncode) return E_FAIL;
    // The frame record carries no buffer size: a buffer that may be too small for a picture
    // is not lent, and the picture comes back in the library's memory instead.
    const bool lendable = sample->pbOut && sample->cbOut >= 0 && static_cast<size_t>(sample->cbOut) >= m_lendable;
    int32_t bytes = 0;
    if (!CallEncode(sample->pbYUV, lendable ? sample->pbOut : nullptr, &bytes)) return 1;
    if (bytes < 0) return E_FAIL;
    ++m_framesIn;
    // A length of 0 is no error: the picture has been counted as input but yields no unit yet, and
    // that difference is what Flush later works through.
    if (m_frame.length == 0) return S_OK;
    return Report(sample->rtStart, sample->rtStop, m_frame.length);
}

HRESULT CH263Encoder::Flush(DWORD) {
    if (m_session && m_pfnEncode && m_framesIn > m_unitsOut) {
        // Fixed before the loop because the loop moves both counters. With 10 pictures in and 8
        // units out it makes two calls; a live difference would not shrink on a call that returns
        // no unit, and the loop might not end.
        const LONG held = m_framesIn - m_unitsOut;
        for (LONG i = 0; i < held; ++i) {
            // Every lent buffer has gone out with its own picture: a held one comes back in
            // the library's memory.
            int32_t bytes = 0;
            if (!CallEncode(nullptr, nullptr, &bytes) || bytes < 0) return E_FAIL;
            ++m_framesIn;
            // No sample belongs to this call, so both times go out as -1.
            if (m_frame.length != 0) Report(-1, -1, bytes);
        }
    }
    const HRESULT deleted = DeleteSession();
    m_framesIn = 0;
    m_unitsOut = 0;
    return deleted == S_OK ? S_OK : 1;
}

HRESULT CH263Encoder::Close() { return DeleteSession(); }

HRESULT CH263Encoder::Reset() {
    const HRESULT hr = DeleteSession();
    m_framesIn = 0;
    m_unitsOut = 0;
    return hr;
}

HRESULT CH263Encoder::ValidParameter(ENCODER_PARAM* param) {
    if (!param) return E_POINTER;
    // Clamps in the caller's own record: a bit rate of 20000 becomes 10000 and a key frame
    // interval of 1 becomes 5.
    param->target_bit_rate = std::clamp(param->target_bit_rate, 100, 10000);
    H263_ENCODER_PART& h = param->h263;
    h.quality_rank = std::clamp(h.quality_rank, 0, 2);
    h.bitrate_mode = std::clamp(h.bitrate_mode, 0, 3);
    h.rate_control = std::clamp(h.rate_control, 0, 1);
    h.key_frame_interval = std::clamp(h.key_frame_interval, 5, 100);
    return S_OK;
}

HRESULT CH263Encoder::SetParameter(ENCODER_PARAM* param) {
    if (!param) return E_POINTER;
    // Runs before the copy, so the stored record holds the clamped values and the caller can read
    // them back from its own.
    ValidParameter(param);
    return m_record.CopyIn(param);
}
