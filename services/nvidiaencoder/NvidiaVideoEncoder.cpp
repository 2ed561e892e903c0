// The NVIDIA encoder filter: H.264 on libavcodec, configured parameter by parameter. Made only
// on a machine with an NVIDIA display and its CUDA driver.
//
// The parameters, as this filter reads them: 15 profile (0xFF00 | profile_idc); 3 field mode
// (0 progressive, 1 top field first, 2 bottom field first); 4 distance between P pictures (B
// pictures + 1); 5 GOP length; 7 rate control (0 constant QP, 1 variable bit rate, 2 constant bit
// rate); 8 bit rate in bit/s; 10 to 12 the I, P and B quantisers; 14 deblocking. 1, 2 (aspect),
// 6, 13 (frame-rate code) and 19 are taken and kept: the picture's rate and aspect come with the
// media type.
#include <cstring>
#include <new>

#include <dshow/streams.h>
#include <win32/system.h>

#include "VendorEncoderFilter.h"
#include "engines/VendorEncoders.h"

namespace {

// HaveNvidiaGraphics compares this with the vendor id of each display adapter in the machine
// profile.
constexpr DWORD kNvidiaPciVendor = 0x10DE;
// Slot numbers follow the journal's count, where the first method after IUnknown is 3. Faults are
// matched by the same numbers, so a wrong one would also answer the wrong call.
constexpr int32_t kSlotCodec = 3, kSlotProfile = 4, kSlotSelect = 5, kSlotGet = 6, kSlotCheck = 7, kSlotSet = 8;
constexpr int32_t kHighestProfileClass = 3;
// Sizes m_values, which is indexed by parameter id. An id that ValueBytes accepts must lie in 0 to
// 19, so a parameter with a higher id needs this raised first.
constexpr int32_t kMaxParameter = 19;

// One state for the whole process: a fault set through one filter object also acts on the others
// of this class, and stays after that object is gone.
vendorfilter::ClassState g_class;

bool HaveNvidiaGraphics() {
    bool display = false;
    for (const KvDisplayAdapter& adapter : KvGetMachineProfile().displays)
        display = display || adapter.vendorId == kNvidiaPciVendor;
    // The driver library is looked for only when a matching display was found; both are required.
    return display && KvProbeLibraryPresent(L"nvcuda.dll");
}

// Bytes of a parameter's value; 0 for an id this filter does not know.
size_t ValueBytes(int32_t id) {
    // The sizes are multiples of 4, because the journal counts whole 32-bit words, and must not
    // exceed 16 bytes, the room in a row of m_values and in the buffer of SetParamValue.
    switch (id) {
        case NVIDIA_PARAM_RESERVED_PAIR: return 8;
        case NVIDIA_PARAM_ASPECT: return sizeof(NVIDIA_ASPECT_VALUE);
        case NVIDIA_PARAM_FIELD_MODE: case NVIDIA_PARAM_P_DISTANCE: case NVIDIA_PARAM_GOP_LENGTH:
        case NVIDIA_PARAM_RESERVED: case NVIDIA_PARAM_RATE_CONTROL: case NVIDIA_PARAM_BIT_RATE:
        case NVIDIA_PARAM_QP_I: case NVIDIA_PARAM_QP_P: case NVIDIA_PARAM_QP_B: case NVIDIA_PARAM_FRAME_RATE:
        case NVIDIA_PARAM_DEBLOCK: case NVIDIA_PARAM_PROFILE: case NVIDIA_PARAM_OUTPUT_MODE: return 4;
        default: return 0;
    }
}

class CNvidiaVideoEncoder final : public vendorfilter::CVendorEncoderFilter, public INvidiaVideoEncoderConfig {
public:
    CNvidiaVideoEncoder(LPUNKNOWN outer, HRESULT* phr)
        : CVendorEncoderFilter(L"NVIDIA Video Encoder", outer, CLSID_NvidiaVideoEncoder, &g_class, phr) {}

    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
        // Checked for each new object, before anything is allocated, so a refused creation does
        // not show in the instance counts.
        if (!HaveNvidiaGraphics()) {
            if (phr) *phr = E_FAIL;
            return nullptr;
        }
        return new (std::nothrow) CNvidiaVideoEncoder(outer, phr);
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_INvidiaVideoEncoderConfig)
            return GetInterface(static_cast<INvidiaVideoEncoderConfig*>(this), ppv);
        return CVendorEncoderFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT IsSupportedCodec(int32_t codec) override {
        return Answer(kSlotCodec, codec, {codec}, codec == NVIDIA_CODEC_H264 ? S_OK : E_NOTIMPL);
    }
    HRESULT IsSupportedCodecProfile(int32_t codec, int32_t profileClass) override {
        const bool known = codec == NVIDIA_CODEC_H264 && profileClass >= 1 && profileClass <= kHighestProfileClass;
        return Answer(kSlotProfile, codec, {codec, profileClass}, known ? S_OK : E_NOTIMPL);
    }
    HRESULT SetCodecType(int32_t codec) override {
        return Answer(kSlotSelect, codec, {codec}, codec == NVIDIA_CODEC_H264 ? S_OK : E_NOTIMPL);
    }
    HRESULT IsSupportedParam(int32_t id) override {
        return Answer(kSlotCheck, id, {id}, ValueBytes(id) != 0 ? S_OK : E_NOTIMPL);
    }

    HRESULT GetParamValue(int32_t id, void* value) override {
        HRESULT hr = S_OK;
        // Faults come before the argument checks, so a fault can answer a call whose pointer is
        // null or whose id is unknown. A fault that throws leaves no record of the call.
        if (FaultFor(kSlotGet, id, &hr)) return Record(kSlotGet, {id}, nullptr, 0, hr);
        const size_t bytes = ValueBytes(id);
        if (value == nullptr) return Record(kSlotGet, {id}, nullptr, 0, E_POINTER);
        if (bytes == 0) return Record(kSlotGet, {id}, nullptr, 0, E_INVALIDARG);
        CAutoLock lock(&m_csFilter);
        // Hands back the bytes last set. A parameter that was not set yet reads as zeros, because
        // the defaults in m_settings are not copied into m_values.
        std::memcpy(value, m_values[id], bytes);
        return Record(kSlotGet, {id}, m_values[id], static_cast<uint32_t>(bytes / 4), S_OK);
    }

    HRESULT SetParamValue(int32_t id, const void* value) override {
        const size_t bytes = ValueBytes(id);
        uint32_t words[4] = {};
        // Copied before the fault check, so that the journal shows the value passed in even when a
        // fault answers the call. Nothing is stored in that case.
        if (value && bytes) std::memcpy(words, value, bytes);
        const uint32_t count = static_cast<uint32_t>(bytes / 4);
        HRESULT hr = S_OK;
        if (FaultFor(kSlotSet, id, &hr)) return Record(kSlotSet, {id}, words, count, hr);
        if (value == nullptr) return Record(kSlotSet, {id}, nullptr, 0, E_POINTER);
        if (bytes == 0) return Record(kSlotSet, {id}, nullptr, 0, E_INVALIDARG);
        // Holds the stored value and the stream settings together, since Apply writes m_settings,
        // which this lock guards.
        CAutoLock lock(&m_csFilter);
        std::memcpy(m_values[id], words, bytes);
        Apply(id, static_cast<int32_t>(words[0]));
        return Record(kSlotSet, {id}, words, count, S_OK);
    }

private:
    HRESULT Answer(int32_t slot, int32_t id, std::initializer_list<int32_t> args, HRESULT answer) {
        HRESULT hr = answer;
        // FaultFor writes hr only when a fault matches, so otherwise the answer given by the
        // caller stands and the return value is not needed.
        FaultFor(slot, id, &hr);
        return Record(slot, args, nullptr, 0, hr);
    }

    // Translates one parameter into stream settings; the caller holds m_csFilter. The encoder
    // reads them when it opens, so a change made while the filter runs takes effect at the next
    // start from stopped.
    void Apply(int32_t id, int32_t v) {
        vendorfilter::StreamSettings& s = m_settings;
        switch (id) {
            // Keeps the low byte: 0xFF64 gives 0x64, which is profile_idc 100.
            case NVIDIA_PARAM_PROFILE: s.profileIdc = v & 0xFF; break;
            case NVIDIA_PARAM_FIELD_MODE:
                // Mode 0 gives progressive, 1 gives interlaced with the top field first, and 2
                // gives interlaced with the bottom field first.
                s.interlaced = v != 0;
                s.topFieldFirst = v != 2;
                break;
            // A distance of 3 means two B pictures between P pictures. A distance of 1 or less,
            // negative values included, means none.
            case NVIDIA_PARAM_P_DISTANCE: s.bFrames = v > 1 ? v - 1 : 0; break;
            case NVIDIA_PARAM_GOP_LENGTH: s.gopLength = v; break;
            case NVIDIA_PARAM_RATE_CONTROL:
                // Variable bit rate is the case where both flags are false.
                s.constantQp = v == NVIDIA_RC_CONSTANT_QP;
                s.constantRate = v == NVIDIA_RC_CONSTANT;
                break;
            case NVIDIA_PARAM_BIT_RATE:
                // The cast keeps rates above 2147483647 positive, and bitRate is 64 bits wide, so
                // doubling 3000000000 gives 6000000000 without wrapping.
                s.bitRate = static_cast<uint32_t>(v);
                // A variable rate may reach twice the average.
                s.peakRate = 2 * s.bitRate;
                break;
            case NVIDIA_PARAM_QP_I: s.qpI = v; break;
            case NVIDIA_PARAM_QP_P: s.qpP = v; break;
            case NVIDIA_PARAM_QP_B: s.qpB = v; break;
            case NVIDIA_PARAM_DEBLOCK: s.deblock = v != 0; break;
            default: break;
        }
    }

    uint32_t m_values[kMaxParameter + 1][4] = {};
};

}  // namespace

// The DirectShow base classes find the class factory's table by this name and its length by
// g_cTemplates. The two null entries give no start-up routine and no filter set-up data.
CFactoryTemplate g_Templates[] = {
    {L"NVIDIA Video Encoder", &CLSID_NvidiaVideoEncoder, CNvidiaVideoEncoder::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

extern "C" HRESULT DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
extern "C" HRESULT DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
