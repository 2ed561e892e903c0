/*
 * Drives the H.264 encoder through a library session made in the constructor, so the caller learns
 * at once whether one can be had. SetParameter just stores into the record; Open hands the session
 * a copy of it with the callback, after making a session if there is none.
 */
#include "engines/MSVideoEncoder.h"

CMSVideoEncoder::CMSVideoEncoder(const CodecObjectArgs& args) : m_dwCodecType(args.codecType) {
    if (args.result) *args.result = E_FAIL;
    if (!m_library.Load(kMSVideoLibrary)) return;
    bool found = m_library.Bind(m_pfnCreate, "msmft_encoder_create");
    // Bind stands left of && so that each export is looked up even after an earlier one was
    // missing.
    found = m_library.Bind(m_pfnDelete, "msmft_encoder_delete") && found;
    found = m_library.Bind(m_pfnSetParameters, "msmft_encoder_set_parameters") && found;
    found = m_library.Bind(m_pfnDeliver, "msmft_encoder_deliver") && found;
    found = m_library.Bind(m_pfnEncode, "msmft_encoder_encode") && found;
    found = m_library.Bind(m_pfnEnd, "msmft_encoder_end") && found;
    if (!found) {
        m_library.Free();
        return;
    }
    m_session = m_pfnCreate(MSMFT_KIND_H264);
    if (m_session && args.result) *args.result = S_OK;
    m_record.Clear();
    GetDefaultParameter(&m_record.Param());
    m_record.Param().size = ENCODER_PARAM_SIZE_H264;
}

HRESULT CMSVideoEncoder::GetDefaultParameter(ENCODER_PARAM* param) {
    if (!param) return E_POINTER;
    CRecordLock hold(m_record.Lock());
    WriteWrapperH264Defaults(param);
    param->aspect_ratio_x = param->aspect_ratio_y = 0;
    param->target_aspect_x = param->target_aspect_y = 0;
    param->h264.level = 41;
    return S_OK;
}

HRESULT CMSVideoEncoder::Open(DWORD) {
    m_framesIn = 0;
    if (!m_session) m_session = m_pfnCreate ? m_pfnCreate(MSMFT_KIND_H264) : nullptr;
    ENCODER_CALLBACK callback = CallbackRecord();
    ENCODER_PARAM record;
    {
        // The lock covers just the copy: the library reads a local record that later changes
        // cannot touch, and no lock is held during its call.
        CRecordLock hold(m_record.Lock());
        record = m_record.Param();
    }
    return GuardedLibraryCall(m_pfnSetParameters, m_session, &record, &callback);
}

HRESULT CMSVideoEncoder::ValidParameter(ENCODER_PARAM* param) {
    CRecordLock hold(m_record.Lock());
    (void)param;
    return S_OK;
}

HRESULT CMSVideoEncoder::Reset() {
    // Encoding is ended while the session still exists; the result is that of the deletion alone.
    EncodeEnd();
    return DeleteSession();
}
