// The transform object: owns the one codec object of an encoding engine and maps the
// interface's commands and parameter ids onto its slots. It holds no frames and no lock;
// the filter core serialises every call under its codec lock.
#pragma once

#include <atomic>

#include "engines/CodecObjectMap.h"
#include "engines/IKVTransformObject.h"
#include "engines/VidEncoder.h"

class CKVViEnc final : public IKVTransformObject {
public:
    // Builds the codec object of the construction map; *result is S_OK, E_FAIL (no codec
    // object for the id, or its construction failed) or E_OUTOFMEMORY.
    CKVViEnc(DWORD codecType, HRESULT* result);

    HRESULT Control(DWORD cmd, DWORD a, DWORD b, DWORD c) override;
    HRESULT QueryCaps(DWORD flag, DWORD, DWORD, DWORD) override;
    HRESULT SetParam(DWORD id, DWORD value, void* ptr, DWORD, DWORD) override;
    HRESULT GetParam(DWORD id, DWORD a, void* b, DWORD_PTR c, void* d) override;
    LONG AddRef() override;
    LONG Release() override;
    HRESULT QueryInterface(const GUID* iid, void** out) override;
    HRESULT GetInfo(INT* a, INT* b, INT* c, INT* d) override;
    HRESULT Process(SAMPLE_PARAM* frame) override;

    // Start command: switches the codec object when the type changed, then opens it.
    HRESULT SetCodecType(DWORD codecType);

    bool HasCodecObject() const { return m_pEncoder != nullptr; }
    DWORD CodecType() const { return m_dwCodecType; }
    DWORD Caps() const { return m_dwCaps; }

private:
    ~CKVViEnc();
    // Builds a codec object from the map into m_pEncoder; the construction result.
    HRESULT CreateCodecObject(CodecObjectMap map);
    // Closes and destroys the codec object, so that none of its threads outlives it.
    void DestroyCodecObject();

    CVidEncoder* m_pEncoder = nullptr;
    DWORD m_dwCodecType;
    std::atomic<LONG> m_cRef{0};
    WORD m_VGAType;
    DWORD m_dwCaps = KV_CAPS_INITIAL;
};
