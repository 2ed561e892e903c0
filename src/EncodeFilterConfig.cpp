// Engine configuration at the start of an encoding run: the installation's settings file is
// applied to the stored record through the engine, the result is set again, and the record
// is written to the log.
#include "EncodeFilterShared.h"
#include "KVLog.h"
#include "ParamDump.h"

HRESULT CEncodeFilter::ConfigureCodec() {
    HRESULT r = S_OK;
    if (m_pEncoder == nullptr) r = CreateEncoder(m_pEncoderParam ? static_cast<INT>(m_pEncoderParam->video_format_type) : m_iEncoderType);
    if (m_pEncoder && m_pEncoderParam) {
        const UINT before = m_pEncoderParam->video_format_type;
        r = m_pEncoder->GetParam(TRANSFORM_PARAM_INI, 1, m_pEncoderParam, 0, nullptr);
        if (m_pEncoderParam->video_format_type == before) {
            r = m_pEncoder->GetParam(TRANSFORM_PARAM_INI, 1, m_pEncoderParam, 0, nullptr);
            if (r == S_OK) SetParam(reinterpret_cast<PARAM_HEADER*>(m_pEncoderParam));
        } else {
            // The file names another codec type: the old type's row takes exactly that type
            // from now on, and the file is applied to a fresh record that the switch builds.
            // Until that record is set, the stored one stays as SetParam left it.
            const UINT named = m_pEncoderParam->video_format_type;
            m_pEncoderParam->video_format_type = before;
            ENCODE_MODE_PARAM exact{PARAM_ID_ENCODE_MODE, sizeof(ENCODE_MODE_PARAM), ENCODING_MODE_EXACT,
                                    static_cast<int32_t>(before)};
            SetParam(reinterpret_cast<PARAM_HEADER*>(&exact));
            // Room for the largest record: the reader writes the new format's fields, which may
            // lie beyond a record of the old type's size.
            auto* fresh = static_cast<ENCODER_PARAM*>(AlignedAlloc64(static_cast<UINT>(kStoredRecordCapacity)));
            if (fresh == nullptr) {
                r = E_OUTOFMEMORY;
            } else {
                fresh->id = PARAM_ID_ENCODER;
                fresh->size = EncoderParamSizeOf(before);
                fresh->video_format_type = before;
                CreateEncoder(static_cast<INT>(before));
                // Only a record of the same format carries its fields over to the new type.
                if (EncodeFormatOf(named) == EncodeFormatOf(before)) {
                    std::memcpy(fresh, m_pEncoderParam, ClampedRecordSize(m_pEncoderParam->size));
                    fresh->video_format_type = before;
                }
                r = m_pEncoder->GetParam(TRANSFORM_PARAM_INI, 1, fresh, 0, nullptr);
                // The record handed on has the size of the type it now names.
                const UINT newSize = EncoderParamSizeOf(fresh->video_format_type);
                if (newSize != 0) fresh->size = newSize;
                if (r == S_OK) SetParam(reinterpret_cast<PARAM_HEADER*>(fresh));
                AlignedFree64(fresh);
            }
        }
    }
    DumpParameters();
    return r;
}

void CEncodeFilter::DumpParameters() { DumpEncoderParam(m_pEncoderParam); }
