// Engine objects of the filter: creating one for a codec type, the one-time probe of what the
// machine can run, and turning a request into a concrete codec type id. The rules themselves
// live in EngineChoice.cpp; these members only bind them to the filter's state.
#include "filter/EncodeFilterShared.h"
#include "module/KVLog.h"

HRESULT CEncodeFilter::CreateEncoder(INT typeId) {
    if (m_pEncoder) return S_OK;
    if (m_pfnCreateEncoder == nullptr) return E_FAIL;
    void* object = nullptr;
    HRESULT hr = m_pfnCreateEncoder(&object, typeId);
    if (hr != S_OK || object == nullptr) {
        m_pEncoder = nullptr;
        return hr != S_OK ? hr : E_FAIL;
    }
    auto* engine = static_cast<IKVTransformObject*>(object);
    engine->AddRef();
    std::atomic_ref<IKVTransformObject*>(m_pEncoder).store(engine);
    m_hrGpuCaps = engine->QueryCaps(TRANSFORM_CAPS_GPU, 0, 0, 0);
    m_hrCpuCaps = engine->QueryCaps(0, 0, 0, 0);
    m_hrGpuCaps2 = engine->QueryCaps(TRANSFORM_CAPS_GPU2, 0, 0, 0);
    return S_OK;
}

HRESULT CEncodeFilter::CreateEngineForRecord() {
    return CreateEncoder(m_pEncoderParam ? static_cast<INT>(m_pEncoderParam->video_format_type) : m_iEncoderType);
}

HRESULT CEncodeFilter::ApplyRecordToEngine(ENCODER_PARAM* record) {
    HRESULT hr = m_pEncoder->SetParam(TRANSFORM_PARAM_ENCODER, record->size, record, 0, 0);
    if (EngineSucceeded(hr)) hr = m_pEncoder->SetParam(TRANSFORM_PARAM_EXT, 0, &m_VppParam, 0, 0);
    return hr;
}

void CEncodeFilter::DetectSupportedEncoders() {
    if (m_pSupportedTypes == nullptr) {
        m_pSupportedTypes = static_cast<INT*>(AlignedAlloc64(SUPPORTED_TYPES_BYTES));
        if (m_pSupportedTypes == nullptr) return;
    }
    // An engine made earlier (a GetParam before any probe) is kept aside, so that every
    // creation below really makes a fresh engine and the answer does not depend on it.
    IKVTransformObject* kept = m_pEncoder;
    const HRESULT keptCaps[3] = {m_hrGpuCaps, m_hrCpuCaps, m_hrGpuCaps2};
    m_pEncoder = nullptr;

    ENCODER_PROBE_HOST host;
    host.createAndRelease = [this](int32_t typeId, ENGINE_CAPS* caps) {
        const HRESULT hr = CreateEncoder(typeId);
        if (hr == S_OK) {
            if (caps) *caps = {m_hrGpuCaps, m_hrCpuCaps, m_hrGpuCaps2};
            ReleaseEngine(*this);
        }
        return hr;
    };
    host.probeHardwareEncoder = [this](int32_t typeId) {
        const HRESULT hr = ProbeHardwareEncoder(static_cast<DWORD>(typeId));
        ReleaseEngine(*this);
        return hr;
    };
    m_nSupportedTypes =
        ::DetectSupportedEncoders(host, m_VGAType, m_EncodingMode, m_pSupportedTypes, &m_bNvidiaCudaOnly);

    std::atomic_ref<IKVTransformObject*>(m_pEncoder).store(kept);
    m_hrGpuCaps = keptCaps[0];
    m_hrCpuCaps = keptCaps[1];
    m_hrGpuCaps2 = keptCaps[2];
}

bool CEncodeFilter::EnsureEnginesProbed() {
    if (m_nSupportedTypes == 0) GetSupportedEncoders(nullptr);
    return m_nSupportedTypes != 0;
}

INT CEncodeFilter::ResolveEncoderType(ENCODER_PARAM* record, INT typeId) {
    if (typeId == -1) {
        if (record == nullptr) return -1;
        typeId = static_cast<INT>(record->video_format_type);
    }
    if (!EnsureEnginesProbed()) return -1;
    return ::ResolveEncoderType(m_EncodingMode, m_VGAType, typeId);
}
