// The GPU vendor engines' side of the filter: configuring each vendor's encoder filter from the
// stored records, the probe that tells whether a vendor filter can be made, and the stored
// records themselves, which IEncodeFilter stores, loads and defaults on the vendor path.
#include <win32/system.h>

#include "engines/VendorConfig.h"
#include "engines/VendorRecords.h"
#include "filter/EncodeFilterShared.h"
#include "module/KVLog.h"

namespace {

// A codec type that does not map to ENCODE_H264, even an unknown one, lands in the MPEG-2 record,
// so there is no failure to check for. The result refers to the filter's own member: writing
// through it changes the filter.
ENCODER_PARAM& StoredRecordOf(CEncodeFilter& filter, uint32_t codecType) {
    return EncodeFormatOf(codecType) == ENCODE_H264 ? filter.m_HwParamH264 : filter.m_HwParamMpeg2;
}

// Creates a vendor filter and gives it back at once; the creation's result.
HRESULT CreateAndRelease(REFCLSID clsid) {
    IBaseFilter* filter = nullptr;
    const HRESULT hr =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    if (SUCCEEDED(hr) && filter) filter->Release();
    return hr;
}

}  // namespace

// The order matters: InitVideoEncoder gets the block first, FillAtiBlock then writes the record's
// settings over it, and only then is it handed to the vendor. The codec type picks both the stored
// record and the vendor's standard.
HRESULT CEncodeFilter::ConfigureATIEncoder(IUnknown* config) {
    CheckPointer(config, E_POINTER);
    // A plain cast, with no QueryInterface: the caller must pass a pointer it obtained as this
    // very interface. The Intel and Nvidia methods rely on the same.
    auto* ati = static_cast<IATIVideoEncoderConfig*>(config);
    const bool h264 = EncodeFormatOf(static_cast<uint32_t>(m_iEncoderType)) == ENCODE_H264;
    ENCODER_PARAM& record = h264 ? m_HwParamH264 : m_HwParamMpeg2;
    // The cap is written to the stored record itself, not to a copy: 8 slices become 4 here, and a
    // later LoadHardwareParam reports 4.
    if (h264 && record.h264.num_slices > 4) record.h264.num_slices = 4;
    // Zeroed, so that the words the vendor does not fill are never stack contents.
    ATI_ENCODER_BLOCK block = {};
    ATI_ENCODER_EXTRA_BLOCK extra = {};
    ati->InitVideoEncoder(AtiStandardOf(static_cast<uint32_t>(m_iEncoderType)), ATI_INTERFACE_VERSION, &block, &extra,
                          0);
    FillAtiBlock(record, h264, GetWindowsVersion(), &block);

    const HRESULT set = ati->SetVideoEncoderParameters(&block);
    KVLOG_Print(5, set != 0 ? L"[ATIH264] SetVideoEncoderParameters failed." : L"[ATIH264] SetVideoEncoderParameters success.");
    // Read back even after a refused set, into the same block, so the log lines below print from
    // what this call left there.
    const HRESULT got = ati->GetVideoEncoderParameters(&block);
    if (got == 0) {
        KVLOG_Print(5, L"[ATIH264] GetVideoEncoderParameters success.");
        KVLOG_Print(5, L"[ATIH264]     dwVideoAccelerationFlags=%d(0:off--1:on), dwVideoAccelerationMode=%d(2:MSAPI--8:VCE).",
                    block.words[ATI_WORD_ACCEL_FLAGS], block.words[ATI_WORD_ACCEL_MODE]);
    } else {
        KVLOG_Print(5, L"[ATIH264] GetVideoEncoderParameters failed.");
    }
    KVLOG_Print(5, L"Encoder dwCompressionStandard = %d", block.words[ATI_WORD_STANDARD]);
    // Parameters the vendor refused were never applied: that is the answer, whatever the read.
    return FAILED(set) ? set : got;
}

// Reads the vendor's current parameters, overlays the H.264 record and the source frame size, and
// writes the whole block back, so fields that FillIntelBlock leaves alone keep what the vendor
// reported.
HRESULT CEncodeFilter::ConfigureIntelEncoder(IUnknown* config) {
    CheckPointer(config, E_POINTER);
    auto* intel = static_cast<IIntelVideoEncoderConfig*>(config);
    INTEL_ENCODER_BLOCK block = {};
    intel->GetParameters(&block);
    FillIntelBlock(m_HwParamH264, m_iSrcWidth, m_iSrcHeight, &block);
    return intel->SetParameters(&block);
}

// Asks for support before each profile or parameter is set. An early return undoes nothing:
// settings made before it stay with the vendor's encoder.
HRESULT CEncodeFilter::ConfigureNvidiaEncoder(IUnknown* config) {
    CheckPointer(config, E_POINTER);
    auto* nvidia = static_cast<INvidiaVideoEncoderConfig*>(config);
    const ENCODER_PARAM& record = m_HwParamH264;
    HRESULT hr = nvidia->IsSupportedCodec(NVIDIA_CODEC_H264);
    if (FAILED(hr)) return hr;
    nvidia->SetCodecType(NVIDIA_CODEC_H264);
    const NvidiaProfile profile = NvidiaProfileOf(record.h264.profile);
    hr = nvidia->IsSupportedCodecProfile(NVIDIA_CODEC_H264, profile.profileClass);
    if (SUCCEEDED(hr)) hr = nvidia->SetParamValue(NVIDIA_PARAM_PROFILE, &profile.value);
    if (FAILED(hr)) return hr;
    for (const NvidiaStep& step : NvidiaParameterPlan(record)) {
        // The tolerated mark covers only a failed set. A parameter reported as unsupported ends
        // the configuration even when its step is tolerated.
        hr = nvidia->IsSupportedParam(step.id);
        if (FAILED(hr)) return hr;
        hr = nvidia->SetParamValue(step.id, step.value);
        if (FAILED(hr) && step.tolerated) {
            KVLOG_Print(5, L"faild to set aspect ratio parameters for Nvidia encoder");
            continue;
        }
        if (FAILED(hr)) return hr;
    }
    return hr;
}

HRESULT CEncodeFilter::ProbeHardwareEncoder(DWORD type) {
    // Reset first, so that no early return leaves a success from an earlier probe. No case sets
    // m_hrCpuCaps again, so it stays E_FAIL.
    m_hrGpuCaps = m_hrCpuCaps = m_hrGpuCaps2 = E_FAIL;
    switch (type) {
        case ENCODE_INTELH264: {
            const HRESULT hr = CreateAndRelease(CLSID_IntelVideoEncoder);
            if (FAILED(hr)) return hr;
            m_hrGpuCaps2 = S_OK;
            m_hrGpuCaps = S_OK;
            return hr;
        }
        case ENCODE_ATIH264: {
            if (m_VGAType != VGA_AMD) return E_FAIL;
            IBaseFilter* filter = nullptr;
            HRESULT hr = CoCreateInstance(CLSID_ATIVideoEncoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                          reinterpret_cast<void**>(&filter));
            KVLOG_Print(5, L"ATI create hr = %d!", hr);
            if (FAILED(hr)) return hr;
            IATIVideoEncoderConfig* config = nullptr;
            hr = filter->QueryInterface(IID_IATIVideoEncoderConfig, reinterpret_cast<void**>(&config));
            KVLOG_Print(5, L"ATI QueryInterface hr = %d!", hr);
            // Creation alone is not enough here: the encoder must also accept an H.264
            // initialisation, whose blocks are then thrown away.
            if (SUCCEEDED(hr)) {
                ATI_ENCODER_BLOCK scratch = {};
                ATI_ENCODER_EXTRA_BLOCK extra = {};
                try {
                    hr = config->InitVideoEncoder(ATI_STANDARD_H264, ATI_INTERFACE_VERSION, &scratch, &extra, 0);
                } catch (...) {
                    // Turning an exception into a result lets both Release calls below still run.
                    hr = E_FAIL;
                }
                if (SUCCEEDED(hr)) m_hrGpuCaps = S_OK;
                config->Release();
            }
            filter->Release();
            KVLOG_Print(5, L"ATI return hr = %d!", hr);
            return hr;
        }
        case ENCODE_NVIDIAH264: {
            if (m_VGAType != VGA_NVIDIA) return E_FAIL;
            const HRESULT hr = CreateAndRelease(CLSID_NvidiaVideoEncoder);
            if (FAILED(hr)) return hr;
            m_hrGpuCaps = S_OK;
            return hr;
        }
        default: return E_FAIL;
    }
}

HRESULT CEncodeFilter::StoreHardwareParam(ENCODER_PARAM* record) {
    CheckPointer(record, E_POINTER);
    // Compared before anything is stored: a private graph built for another codec type is taken
    // down first.
    if (static_cast<INT>(record->video_format_type) != m_iEncoderType && m_pGraph) DeleteSimpleCodecGraph();
    const uint32_t type = record->video_format_type;
    ENCODER_PARAM& stored = StoredRecordOf(*this, type);
    const UINT size = VendorRecordSizeOf(type);
    // The smaller size moves: a 100-byte record against a vendor size of 200 replaces the first
    // 100 bytes and leaves the rest as it was. The caller may also pass the stored record itself.
    if (record != &stored) std::memmove(&stored, record, record->size < size ? record->size : size);
    // The copy may have brought in the caller's size word, so the vendor's size is put back.
    stored.size = size;
    // The current record takes as many bytes as the caller's record has, never more than it holds.
    if (m_pEncoderParam == nullptr && !ReplaceStoredRecord(*this, record->size, type)) return E_OUTOFMEMORY;
    CopyIntoStored(m_pEncoderParam, record);
    return S_OK;
}

HRESULT CEncodeFilter::LoadHardwareParam(ENCODER_PARAM* record) {
    CheckPointer(record, E_POINTER);
    ENCODER_PARAM& stored = StoredRecordOf(*this, record->video_format_type);
    // Written before the copy, so the caller gets back the type it asked for.
    stored.video_format_type = record->video_format_type;
    // The caller must set its size word beforehand, as it bounds the copy: with 64 against a
    // stored 200, 64 bytes move and the word stays 64.
    CopyOutOfStored(record, &stored);
    return S_OK;
}

HRESULT CEncodeFilter::SetDefaultHardwareParam(ENCODER_PARAM* record) {
    CheckPointer(record, E_POINTER);
    const uint32_t type = record->video_format_type;
    SYSTEM_INFO info = {};
    GetSystemInfo(&info);
    // The defaults depend on the current frame size, frame rate and processor count. They go into
    // the vendor record, not m_pEncoderParam. When this gives false, the caller's record is left
    // untouched and the answer is still S_OK.
    if (!SetVendorRecordDefaults(&StoredRecordOf(*this, type), type, m_iSrcWidth, m_iSrcHeight, m_dFrameRate,
                                 info.dwNumberOfProcessors))
        return S_OK;
    return LoadHardwareParam(record);
}
