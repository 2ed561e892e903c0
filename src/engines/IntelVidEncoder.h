// The Intel wrapper object (codec types 0x22 MPEG-2, 0x24 DVD, 0x25 H.264, 0x27 VC-1) over
// KVIntelVideoEnc.dll. It keeps one record per format and uses the one of its own codec type;
// the library's capability answer for that record decides whether the object can be built,
// and replaces the transform object's capability word. Every Open makes a new session.
#pragma once

#include "engines/WrapperVidEncoder.h"

constexpr const wchar_t* kIntelVideoLibrary = L"KVIntelVideoEnc.dll";

class CIntelVidEncoder : public CWrapperVidEncoder {
public:
    explicit CIntelVidEncoder(const CodecObjectArgs& args);

    HRESULT GetDefaultParameter(ENCODER_PARAM* param) override;
    HRESULT Open(DWORD vgaType) override;
    HRESULT ValidParameter(ENCODER_PARAM* param) override;
    HRESULT GetParameter(ENCODER_PARAM* param) override { return RecordInUse().CopyOut(param); }
    HRESULT SetParameter(ENCODER_PARAM* param) override { return RecordInUse().CopyIn(param); }
    HRESULT SetExtParam(VPP_PARAM* vpp) override;
    HRESULT UpdateBitrate(INT kbps, DWORD unused) override;
    HRESULT Reset() override;

    int32_t CapabilityAnswer() const { return m_capability; }
    const VPP_PARAM& Extension() const { return m_ext; }
    // The own record of a codec type's format (the H.264 record for types without one).
    CEncoderRecord& RecordOf(DWORD codecType);
    CEncoderRecord& RecordInUse() { return RecordOf(m_dwCodecType); }

private:
    DWORD m_dwCodecType;
    CEncoderRecord m_h264{ENCODER_PARAM_SIZE_H264};
    CEncoderRecord m_mpeg2{ENCODER_PARAM_SIZE_MPEG2};
    CEncoderRecord m_vc1{ENCODER_PARAM_SIZE_VC1};
    VPP_PARAM m_ext{};
    PFN_intel_encoder_create m_pfnCreate = nullptr;
    PFN_intel_encoder_delivery m_pfnDelivery = nullptr;
    PFN_intel_query_capability m_pfnQueryCapability = nullptr;
    PFN_intel_update_par m_pfnUpdatePar = nullptr;
    int32_t m_capability = INTEL_CAPS_UNUSABLE;
};
