/*
 * Routes the numbered commands and parameter ids of the transform interface to one codec object,
 * built by a factory looked up by codec type id. Construction uses one factory map and the start
 * command another; start replaces an existing object only when the type differs, and then opens
 * it. Parameters and frames go straight to that object, and without one a call either fails or
 * does nothing, depending on the entry point. Lifetime is by reference count, which begins at
 * zero.
 */
#include "engines/KVViEnc.h"

#include <new>

#include "engines/EngineHost.h"
#include "engines/LoadIniSettings.h"

CKVViEnc::CKVViEnc(DWORD codecType, HRESULT* result)
    : m_dwCodecType(codecType), m_VGAType(static_cast<WORD>(GetVGAType())) {
    HRESULT hr = CreateCodecObject(CodecObjectMap::Construct);
    if (result) *result = hr;
}

CKVViEnc::~CKVViEnc() { DestroyCodecObject(); }

// m_pEncoder is assigned only after the build has fully succeeded, so a failure leaves it as it
// was. Callers must come here with it null, or the former object would leak.
HRESULT CKVViEnc::CreateCodecObject(CodecObjectMap map) {
    CodecObjectFactory factory = FindCodecObjectFactory(map, m_dwCodecType);
    if (!factory) return E_FAIL;
    HRESULT hr = S_OK;
    // The codec object's constructor reports through hr, which starts as S_OK because a
    // constructor may write it only on failure, as the Motion JPEG one does. The address of
    // m_dwCaps lets it replace the word that QueryCaps tests.
    CodecObjectArgs args{m_dwCodecType, m_VGAType, &m_dwCaps, &hr};
    CVidEncoder* encoder = factory(args);
    if (!encoder) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete encoder;
        return hr;
    }
    m_pEncoder = encoder;
    return hr;
}

void CKVViEnc::DestroyCodecObject() {
    if (!m_pEncoder) return;
    CVidEncoder* encoder = m_pEncoder;
    m_pEncoder = nullptr;
    // Close comes before delete so that it runs while the derived object is still whole.
    encoder->Close();
    delete encoder;
}

HRESULT CKVViEnc::SetCodecType(DWORD codecType) {
    if (m_pEncoder && m_dwCodecType != codecType) DestroyCodecObject();
    m_dwCodecType = codecType;
    if (!m_pEncoder) {
        HRESULT hr = CreateCodecObject(CodecObjectMap::Start);
        if (!m_pEncoder) return FAILED(hr) ? hr : E_FAIL;
    }
    // A kept object is opened again too, so a repeated start also gets a new session. The result
    // is passed on unchanged, including the 1 some codec objects return, which FAILED does not
    // catch.
    return m_pEncoder->Open(m_VGAType);
}

HRESULT CKVViEnc::Control(DWORD cmd, DWORD a, DWORD b, DWORD) {
    // Ids outside the range are refused, while ids inside it without a case succeed and do
    // nothing.
    if (cmd < TRANSFORM_CMD_FIRST || cmd > TRANSFORM_CMD_LAST) return TRANSFORM_E_UNKNOWN;
    switch (cmd) {
        case TRANSFORM_CMD_START: return SetCodecType(a);
        case TRANSFORM_CMD_RESET:
            if (m_pEncoder) m_pEncoder->Reset();
            return S_OK;
        case TRANSFORM_CMD_FLUSH: return m_pEncoder ? m_pEncoder->Flush(b) : S_OK;
        default: return S_OK;
    }
}

HRESULT CKVViEnc::QueryCaps(DWORD flag, DWORD, DWORD, DWORD) {
    DWORD bit = KV_CAPS_CPU;
    if (flag == TRANSFORM_CAPS_GPU2)
        bit = KV_CAPS_GPU2;
    else if (flag == TRANSFORM_CAPS_GPU)
        bit = KV_CAPS_GPU;
    return (m_dwCaps & bit) ? S_OK : E_FAIL;
}

HRESULT CKVViEnc::SetParam(DWORD id, DWORD value, void* ptr, DWORD, DWORD) {
    if (!m_pEncoder) return E_FAIL;
    switch (id) {
        case TRANSFORM_PARAM_ENCODER: {
            auto* param = static_cast<ENCODER_PARAM*>(ptr);
            if (!param) return E_POINTER;
            // Validation may correct the caller's record in place, as MPEG-4 does, and
            // SetParameter then stores the corrected values. Only VALIDPARAM_INVALID refuses the
            // record.
            if (m_pEncoder->ValidParameter(param) == VALIDPARAM_INVALID) return E_INVALIDARG;
            return m_pEncoder->SetParameter(param);
        }
        case TRANSFORM_PARAM_CODEC_TYPE: m_dwCodecType = value; return S_OK;
        case TRANSFORM_PARAM_HEADER_DATA: {
            auto* header = static_cast<TRANSFORM_HEADER_DATA*>(ptr);
            if (!header) return E_POINTER;
            // Null data is accepted only together with length 0.
            if (!header->data && header->length != 0) return E_INVALIDARG;
            return m_pEncoder->SetHeaderData(header->data, header->length);
        }
        case TRANSFORM_PARAM_CALLBACK:
            if (!ptr) return E_POINTER;
            return m_pEncoder->SetCallback(static_cast<ENCODER_CALLBACK*>(ptr));
        case TRANSFORM_PARAM_EXT:
            if (!ptr) return E_POINTER;
            return m_pEncoder->SetExtParam(static_cast<VPP_PARAM*>(ptr));
        case TRANSFORM_PARAM_BITRATE: return m_pEncoder->UpdateBitrate(static_cast<INT>(value), 0);
        default: return S_OK;
    }
}

HRESULT CKVViEnc::GetParam(DWORD id, DWORD a, void* b, DWORD_PTR, void* d) {
    if (!m_pEncoder) return E_FAIL;
    switch (id) {
        case TRANSFORM_PARAM_ENCODER:
            if (!d) return E_POINTER;
            return m_pEncoder->GetParameter(static_cast<ENCODER_PARAM*>(d));
        case TRANSFORM_PARAM_DEFAULT:
            if (!d) return E_POINTER;
            return m_pEncoder->GetDefaultParameter(static_cast<ENCODER_PARAM*>(d));
        case TRANSFORM_PARAM_INI:
            if (!b) return E_POINTER;
            // Here the record comes in b and the enable value in a, whereas the two ids above use
            // d.
            return LoadIniSettings(static_cast<INT>(a), static_cast<ENCODER_PARAM*>(b));
        default: return S_OK;
    }
}

LONG CKVViEnc::AddRef() { return ++m_cRef; }

LONG CKVViEnc::Release() {
    // The decision uses the value of this atomic decrement, so only one thread can see zero, and
    // no member is read after the delete.
    LONG count = --m_cRef;
    if (count == 0) {
        delete this;
        return 0;
    }
    return count;
}

HRESULT CKVViEnc::QueryInterface(const GUID* iid, void** out) {
    if (!out) return TRANSFORM_E_NULLOUT;
    if (iid && (*iid == IID_IKVTransformObject || *iid == IID_IKVBaseObject)) {
        *out = static_cast<IKVTransformObject*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return TRANSFORM_E_UNKNOWN;
}

HRESULT CKVViEnc::GetInfo(INT* a, INT* b, INT* c, INT* d) {
    if (!a || !b || !c || !d) return E_INVALIDARG;
    *a = 1;
    *b = 0;
    *c = 0;
    *d = 1;
    return S_OK;
}

HRESULT CKVViEnc::Process(SAMPLE_PARAM* frame) {
    // A frame that arrives without a codec object is dropped and reported as success, even a null
    // one.
    if (!m_pEncoder) return S_OK;
    if (!frame) return E_POINTER;
    return m_pEncoder->Encode(frame);
}

// On success the object is handed out with a count of zero, so the caller must take a reference
// before releasing one.
HRESULT CreateTransformObject(void** ppObject, int codecId) {
    if (!ppObject) return E_POINTER;
    *ppObject = nullptr;
    HRESULT hr = E_FAIL;
    CKVViEnc* object = new (std::nothrow) CKVViEnc(static_cast<DWORD>(codecId), &hr);
    if (!object) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        // Nobody else can reach the object: one reference taken and dropped destroys it.
        object->AddRef();
        object->Release();
        return hr;
    }
    *ppObject = static_cast<IKVTransformObject*>(object);
    return S_OK;
}
