/*
 * Drives one library for MPEG-2, H.264 and VC-1, with a separate parameter record for each of the
 * three formats. The constructor binds the exports, writes the defaults of its codec type and asks
 * the library for its capability, which later limits the deinterlace setting. Open passes a copy
 * of the record, the callback and the extension settings to the library, so these belong before
 * it. On a running session the bit rate goes through UpdateBitrate.
 */
#include "engines/IntelVidEncoder.h"

#include <algorithm>
#include <cstring>

#include <KVCodecTypes.h>

#include "engines/MPEG2VidEncoder.h"

namespace {

// A word with this value in a VPP_PARAM leaves the stored one alone, so a caller can change the
// resize mode by itself by setting the other three words to -1.
constexpr int32_t kUnchanged = -1;

// The Intel MPEG-2 defaults: the own MPEG-2 codec's, with GOPs of 15 pictures three apart, no
// field order and NTSC's frame rate; the target aspect stays as the record had it.
void WriteIntelMpeg2Defaults(ENCODER_PARAM* p) {
    // Saved across the call, so whatever the shared defaults write to the target aspect does not
    // last.
    const int32_t aspectX = p->target_aspect_x, aspectY = p->target_aspect_y;
    WriteOwnMpeg2Defaults(p);
    p->target_aspect_x = aspectX;
    p->target_aspect_y = aspectY;
    p->frame_rate = 29.97;
    p->mpeg2.frames_in_group = 15;
    p->mpeg2.frames_in_subgroup = 3;
    p->mpeg2.topfirst = -1;
}

// Fields not named here, such as size, video_format_type and target_bit_rate, keep what the record
// held before.
void WriteIntelVc1Defaults(ENCODER_PARAM* p) {
    p->width = 352;
    p->height = 288;
    p->target_width = p->target_height = 0;
    p->aspect_ratio_x = p->aspect_ratio_y = 0;
    p->target_aspect_x = p->target_aspect_y = 0;
    VC1_ENCODER_PART& v = p->vc1;
    v.word_296 = 0;
    v.profile = 2;
    v.word_304 = 2;
    v.key_frame_interval = 30;
    v.successive_bframes = 0;
    v.word_316 = 0;
    v.word_320 = v.word_324 = 1;
    v.loop_filter = 1;
    v.word_332 = 1;
    v.denoise = 1;
    v.word_340 = v.word_344 = 1;
    v.word_348 = 0;
    v.median_filter = 1;
    v.word_356 = v.word_360 = v.word_364 = 1;
    v.word_368 = 32;
    v.word_372 = v.word_376 = 1;
    v.word_380 = 20;
    v.field_mode = 0;
    v.word_388 = -1;
    v.word_392 = 3;
    v.word_396 = 2;
    v.word_400 = 3;
    v.word_404 = 3000;
    v.word_408 = 1;
    v.word_412 = 6000;
    std::memset(v.reserved, 0, sizeof(v.reserved));
}

// The defaults of a codec type's format into a record; false for a type without Intel defaults.
bool WriteIntelDefaults(DWORD codecType, ENCODER_PARAM* p) {
    switch (codecType) {
        case ENCODE_INTELMPEG2:
        case ENCODE_INTELDVD: WriteIntelMpeg2Defaults(p); return true;
        case ENCODE_INTELH264:
            // The shared H.264 defaults must come first, since the lines below replace some of
            // their values.
            WriteWrapperH264Defaults(p);
            p->aspect_ratio_x = p->aspect_ratio_y = 0;
            p->h264.level = 22;
            p->h264.init_qp = 0;
            return true;
        case ENCODE_INTELVC1: WriteIntelVc1Defaults(p); return true;
        default: return false;
    }
}

}  // namespace

CIntelVidEncoder::CIntelVidEncoder(const CodecObjectArgs& args) : m_dwCodecType(args.codecType) {
    // Failure is set in advance, so both early returns below report it; the last line of the
    // constructor replaces it once the capability is known.
    if (args.result) *args.result = E_FAIL;
    if (!m_library.Load(kIntelVideoLibrary)) return;
    bool found = m_library.Bind(m_pfnCreate, "intel_encoder_create");
    found = m_library.Bind(m_pfnDelete, "intel_encoder_delete") && found;
    found = m_library.Bind(m_pfnDelivery, "intel_encoder_delivery") && found;
    found = m_library.Bind(m_pfnEncode, "intel_encoder_encode") && found;
    found = m_library.Bind(m_pfnEnd, "intel_encoder_end") && found;
    found = m_library.Bind(m_pfnQueryCapability, "intel_query_capability") && found;
    found = m_library.Bind(m_pfnUpdatePar, "intel_update_par") && found;
    if (!found) {
        m_library.Free();
        return;
    }
    HRESULT result = S_OK;
    // The record needs its format type and defaults before the capability query, which is given
    // this same record.
    CEncoderRecord& own = RecordInUse();
    {
        CRecordLock hold(own.Lock());
        own.Param().video_format_type = m_dwCodecType;
        WriteIntelDefaults(m_dwCodecType, &own.Param());
    }
    m_capability = GuardedLibraryCall(m_pfnQueryCapability, 0, &own.Param());
    // Written before the check for an unusable result, so the caller gets the capability word even
    // when construction then fails.
    if (args.caps) *args.caps = static_cast<DWORD>(m_capability);
    if (m_capability == INTEL_CAPS_UNUSABLE) result = E_FAIL;
    m_ext.id = PARAM_ID_VPP;
    m_ext.size = sizeof(m_ext);
    if (args.result) *args.result = result;
}

// An id without a line of its own gets the H.264 record, so there is a record to lock for unknown
// ids too.
CEncoderRecord& CIntelVidEncoder::RecordOf(DWORD codecType) {
    switch (codecType) {
        case ENCODE_INTELMPEG2:
        case ENCODE_INTELDVD: return m_mpeg2;
        case ENCODE_INTELVC1: return m_vc1;
        default: return m_h264;
    }
}

HRESULT CIntelVidEncoder::GetDefaultParameter(ENCODER_PARAM* param) {
    if (!param) return E_POINTER;
    // The type comes from the caller's record and not from m_dwCodecType, so one object can give
    // the defaults of each format. They are written to the stored record first and copied from
    // there, which means that asking for defaults also resets the settings kept for that format.
    const DWORD type = param->video_format_type;
    CEncoderRecord& own = RecordOf(type);
    CRecordLock hold(own.Lock());
    // For a type without Intel defaults the caller's record stays as it was, and the answer is
    // still S_OK.
    if (!WriteIntelDefaults(type, &own.Param())) return S_OK;
    if (param->size == 0) return S_OK;
    // The smaller size limits the copy: a caller that declares 100 bytes gets the first 100 of a
    // longer record. A size of 0 has already returned above, after the stored record was reset.
    const size_t length = std::min<size_t>(param->size, own.Size());
    std::memmove(param, &own.Param(), length);
    return S_OK;
}

HRESULT CIntelVidEncoder::SetExtParam(VPP_PARAM* vpp) {
    if (!vpp) return E_POINTER;
    auto take = [](int32_t value, int32_t* word) {
        if (value != kUnchanged) *word = value;
    };
    take(vpp->de_interlace, &m_ext.de_interlace);
    take(vpp->vpp_option1, &m_ext.vpp_option1);
    take(vpp->vpp_option2, &m_ext.vpp_option2);
    take(vpp->resize_mode, &m_ext.resize_mode);
    // Checked on each call, after the merge, so a deinterlace mode is kept only when the
    // capability equals INTEL_CAPS_GPU.
    if (m_capability != INTEL_CAPS_GPU) m_ext.de_interlace = 0;
    return S_OK;
}

HRESULT CIntelVidEncoder::Open(DWORD) {
    DeleteSession();
    m_framesIn = 0;
    // Copying under the lock lets the library create the session without it, so a slow create does
    // not hold up other users of the record.
    ENCODER_PARAM record;
    {
        CEncoderRecord& own = RecordInUse();
        CRecordLock hold(own.Lock());
        record = own.Param();
    }
    ENCODER_CALLBACK callback = CallbackRecord();
    try {
        m_session = m_pfnCreate ? m_pfnCreate(&record, &callback, &m_ext) : nullptr;
    } catch (...) {
        // A fault in the library is treated like a refusal: the session is null and Open returns
        // E_FAIL.
        m_session = nullptr;
    }
    return m_session ? S_OK : E_FAIL;
}

HRESULT CIntelVidEncoder::UpdateBitrate(INT kbps, DWORD) {
    if (!m_session) return -1;
    // A rate the library refuses is the caller's to know of.
    return GuardedLibraryCall(m_pfnUpdatePar, m_session, static_cast<int32_t>(kbps)) == 0 ? S_OK : E_FAIL;
}

// Changes nothing and does not read its argument, so null is accepted too; it only waits until the
// record's lock is free.
HRESULT CIntelVidEncoder::ValidParameter(ENCODER_PARAM*) {
    CRecordLock hold(RecordInUse().Lock());
    return S_OK;
}

HRESULT CIntelVidEncoder::Reset() {
    if (!m_session) return S_OK;
    // The session has to be ended while it still exists, hence before the delete. The result of
    // ending is dropped, and the caller gets that of DeleteSession.
    GuardedLibraryCall(m_pfnEnd, m_session);
    return DeleteSession();
}
