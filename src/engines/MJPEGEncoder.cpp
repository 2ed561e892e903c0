/*
 * Codes each frame in one synchronous library call and passes the result to the output callback
 * before Encode returns, so no thread is needed. The constructor loads the library, binds its
 * exports and fills the default record. Open translates that record into codec parameters and
 * creates the session Encode needs. Close, Reset and Flush all delete the session, so frames are
 * accepted again only after another Open.
 */
#include "engines/MJPEGEncoder.h"

#include <cstring>

#include <KVCodecTypes.h>

int32_t MJpegQualityOfRank(int32_t rank) {
    switch (rank) {
        case 0: return 99;
        case 1: return 50;
        case 2: return 5;
        default: return 75;
    }
}

CMJPEGEncoder::CMJPEGEncoder(const CodecObjectArgs& args) {
    if (!m_library.Load(kMJpegLibrary)) {
        if (args.result) *args.result = E_FAIL;
        return;
    }
    bool found = m_library.Bind(m_pfnCreate, "MJPEG_CreateEncoderSession");
    // Bind stands before the && so that it still runs after an earlier export was missed.
    found = m_library.Bind(m_pfnEncode, "MJPEG_Encode") && found;
    found = m_library.Bind(m_pfnDelete, "MJPEG_DeleteEncoderSession") && found;
    // Without every export the object stands without a library; Open then reports 1.
    if (!found) m_library.Free();
    m_record.Clear();
    m_record.Param().video_format_type = ENCODE_MJPEG;
    GetDefaultParameter(&m_record.Param());
    // GetDefaultParameter writes neither the type nor the size, so both are set here around it.
    m_record.Param().size = ENCODER_PARAM_SIZE_MJPEG;
}

CMJPEGEncoder::~CMJPEGEncoder() { DeleteSession(); }

HRESULT CMJPEGEncoder::GetDefaultParameter(ENCODER_PARAM* param) {
    if (!param) return E_POINTER;
    CRecordLock hold(m_record.Lock());
    param->width = 144;
    param->height = 176;
    param->target_bit_rate = 5000;
    param->frame_rate = 30.0;
    param->mjpeg.rate_control = 1;
    param->mjpeg.bitrate_mode = 0;
    param->mjpeg.quality_rank = 0;
    param->mjpeg.codec_word = 0;
    return S_OK;
}

void CMJPEGEncoder::ToCodecParam(const ENCODER_PARAM& r, MJPEG_CODEC_PARAM* p) {
    std::memset(p, 0, sizeof(*p));
    p->target_width = r.target_width;
    p->target_height = r.target_height;
    // Bytes in a source row at 12 bits per pixel, rounded up to a multiple of 4: width 150 gives
    // 1800 bits, 57 words of 32 bits, 228 bytes. The 64-bit product cannot overflow for a large
    // width.
    p->source_pitch = static_cast<int32_t>(((int64_t{r.width} * 12 + 31) / 32) * 4);
    p->quality = MJpegQualityOfRank(r.mjpeg.quality_rank);
    p->bit_rate = r.target_bit_rate;
    p->frame_rate = WholeFrameRate(r.target_frame_rate);
    p->rate_control = r.mjpeg.rate_control;
}

HRESULT CMJPEGEncoder::DeleteSession() {
    if (!m_session) return S_OK;
    const HRESULT hr = GuardedLibraryCall(m_pfnDelete, &m_session);
    // The handle is kept when the library refuses, so a later call can try again; Open fails
    // rather than create a second session beside it.
    if (hr == S_OK) m_session = nullptr;
    return hr;
}

HRESULT CMJPEGEncoder::Open(DWORD) {
    if (m_session && DeleteSession() != S_OK) return E_FAIL;
    m_session = nullptr;
    if (!m_library.IsLoaded()) return 1;
    MJPEG_CODEC_PARAM param;
    {
        // The lock covers only the translation and is not held during the library call.
        CRecordLock hold(m_record.Lock());
        ToCodecParam(m_record.Param(), &param);
    }
    void* session = nullptr;
    if (GuardedLibraryCall(m_pfnCreate, MJPEG_SESSION_KIND, &param, nullptr, &session) != 0 || !session) return E_FAIL;
    m_session = session;
    return S_OK;
}

HRESULT CMJPEGEncoder::Encode(SAMPLE_PARAM* sample) {
    if (!sample) return E_POINTER;
    // The frame that ends the stream carries no picture: a JPEG stream holds none back.
    if (!sample->pbYUV) return S_OK;
    if (!m_session) return E_FAIL;
    int32_t size = sample->cbOut;
    int32_t length = 0;
    const HRESULT hr = GuardedLibraryCall(m_pfnEncode, m_session, sample->pbYUV, &size, sample->pbOut, &length);
    // Both fields are written before the result is tested, so a failed call changes the sample
    // too. From here cbOut holds the coded length instead of the value passed in.
    sample->dwCodecWord = static_cast<uint32_t>(size);
    sample->cbOut = length;
    if (hr < 0) return E_FAIL;
    // A successful call with no output reaches no callback and still returns S_OK.
    if (length != 0) {
        ENCODED_FRAME_DESC desc;
        std::memset(&desc, 0, sizeof(desc));
        desc.rtStart = sample->rtStart;
        desc.rtStop = sample->rtStop;
        desc.pbData = sample->pbOut;
        desc.cbData = length;
        m_output.Deliver(&desc);
    }
    return S_OK;
}

HRESULT CMJPEGEncoder::Close() { return DeleteSession(); }

HRESULT CMJPEGEncoder::Reset() {
    DeleteSession();
    return S_OK;
}

HRESULT CMJPEGEncoder::Flush(DWORD) {
    DeleteSession();
    return S_OK;
}
