#include "engines/WrapperVidEncoder.h"

#include <cstring>

#include "engines/h264/H264VidEncoder.h"

void WriteWrapperH264Defaults(ENCODER_PARAM* param) {
    // Fields the wrappers' defaults do not write.
    H264_ENCODER_PART& h = param->h264;
    void* const context = h.pContext;
    const int32_t repeatHeaders = h.repeat_headers, aud = h.use_aud_unit, packing = h.frame_packing_type;
    const int32_t initQp = h.init_qp;
    const uint32_t gpuType = h.kv_GPUType;
    int32_t words[H264_CODEC_WORD_COUNT];
    std::memcpy(words, h.codec_words, sizeof(words));

    WriteOwnH264Defaults(param);
    h.pContext = context;
    h.repeat_headers = repeatHeaders;
    h.use_aud_unit = aud;
    h.frame_packing_type = packing;
    h.init_qp = initQp;
    h.kv_GPUType = gpuType;
    std::memcpy(h.codec_words, words, sizeof(words));

    param->frame_rate = 15.0;
    h.thread_count = 1;
    h.closed_gop = 1;
    h.pre_process = 1;
    h.rate_control_type = 1;
    h.qp_i = h.qp_p = h.qp_b = 20;
    h.cpu_usage_percent = 0;
}

CWrapperVidEncoder::~CWrapperVidEncoder() {
    // The transform object closes first; a session left open still ends before its library goes.
    DeleteSession();
}

ENCODER_CALLBACK CWrapperVidEncoder::CallbackRecord() const {
    ENCODER_CALLBACK callback;
    std::memset(&callback, 0, sizeof(callback));
    callback.pContext = m_pContext;
    callback.pfnCallback = m_pfnCallback;
    return callback;
}

HRESULT CWrapperVidEncoder::SetCallback(ENCODER_CALLBACK* callback) {
    if (!callback) return E_POINTER;
    m_pContext = callback->pContext;
    m_pfnCallback = callback->pfnCallback;
    return m_pfnCallback ? S_OK : E_FAIL;
}

HRESULT CWrapperVidEncoder::Encode(SAMPLE_PARAM* frame) {
    if (!frame) return E_POINTER;
    // Also without a session: the library refuses the frame and gives back the references of a
    // surface frame, which are always the library's to release.
    if (GuardedLibraryCall(m_pfnEncode, m_session, frame) != 0) return E_FAIL;
    ++m_framesIn;
    return S_OK;
}

HRESULT CWrapperVidEncoder::EncodeEnd() {
    SAMPLE_PARAM empty;
    std::memset(&empty, 0, sizeof(empty));
    return Encode(&empty);
}

HRESULT CWrapperVidEncoder::DeleteSession() {
    if (!m_session) return S_OK;
    const HRESULT hr = GuardedLibraryCall(m_pfnDelete, m_session);
    m_session = nullptr;
    return hr;
}

HRESULT CWrapperVidEncoder::Flush(DWORD) {
    EncodeEnd();
    const HRESULT ended = GuardedLibraryCall(m_pfnEnd, m_session);
    return m_session ? DeleteSession() : ended;
}
