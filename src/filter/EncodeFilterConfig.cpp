// Engine configuration at the start of an encoding run: the installation's settings file is
// applied to the stored record through the engine, the result is set again, and the record
// is written to the log.
#include <cerrno>
#include <cwchar>
#include <cwctype>

#include <win32/format.h>
#include <win32/registry.h>

#include "filter/EncodeFilterShared.h"
#include "filter/ParamDump.h"
#include "module/KVLog.h"

HRESULT CEncodeFilter::ConfigureCodec() {
    HRESULT r = CreateEngineForRecord();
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

namespace {

// Decimal or 0x hexadecimal (as it is written back), the whole text, within 32 bits.
bool ParseDword(const std::wstring& text, DWORD* value) {
    const bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
    const wchar_t* digits = text.c_str() + (hex ? 2 : 0);
    if (!(hex ? std::iswxdigit(*digits) : std::iswdigit(*digits))) return false;  // no sign, no blank
    wchar_t* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::wcstoull(digits, &end, hex ? 16 : 10);
    if (errno != 0 || *end != L'\0' || parsed > 0xFFFFFFFFull) return false;
    *value = static_cast<DWORD>(parsed);
    return true;
}

}  // namespace

HRESULT RegReadOrCreateDword(const std::wstring& key, const std::wstring& name, DWORD defaultValue, DWORD* value) {
    std::wstring stored;
    if (KvRegGetValue(key, name, &stored) && ParseDword(stored, value)) return S_OK;
    *value = defaultValue;
    return KvRegSetValue(key, name, KvFormat(L"0x%08X", defaultValue)) ? S_FALSE : E_FAIL;
}

// Not called by any operation: the installation's codec type, first written from the record's.
void CEncodeFilter::ApplyWexmarksOverride() {
    if (m_pEncoderParam == nullptr) return;
    DWORD type = m_pEncoderParam->video_format_type;
    RegReadOrCreateDword(kCodecTypeOverrideKey, kCodecTypeOverrideValue, type, &type);
    m_pEncoderParam->video_format_type = type;
}
