// The ATI encoder filter: H.264 (standard 64) and MPEG-2 (16, and 18 for DVD) on libavcodec,
// configured through a parameter block of 32 words. Made only on a machine with an AMD display.
//
// The block, as this filter reads it: word 1 1 constant bit rate, 0 variable; 2 GOP length;
// 3 B pictures; 4 and 5 bit rate and peak in bit/s; 6 quality 0..100; 7 interlace; 9 bit 0 a
// closed GOP. Word 8 (aspect) is not used: the picture aspect comes with the media type; words
// 10 and 11 (acceleration) are kept as given. The initialisation call chooses the standard and
// fills the block with this filter's values for it.
#include <new>

#include <dshow/streams.h>
#include <win32/system.h>

#include "VendorEncoderFilter.h"
#include "engines/VendorEncoders.h"

namespace {

constexpr DWORD kAmdPciVendor = 0x1002;
constexpr int32_t kSlotSet = 3, kSlotGet = 4, kSlotInit = 5;
constexpr int kMaxBPictures = 16;

vendorfilter::ClassState g_class;

bool HaveAmdDisplay() {
    for (const KvDisplayAdapter& display : KvGetMachineProfile().displays)
        if (display.vendorId == kAmdPciVendor) return true;
    return false;
}

ATI_ENCODER_BLOCK DefaultBlock(uint32_t standard) {
    ATI_ENCODER_BLOCK block = {};
    uint32_t* w = block.words;
    w[ATI_WORD_STANDARD] = standard;
    w[ATI_WORD_CONSTANT_RATE] = 1;
    w[ATI_WORD_GOP_LENGTH] = 30;
    w[ATI_WORD_B_PICTURES] = standard == ATI_STANDARD_H264 ? 0 : 2;
    w[ATI_WORD_BIT_RATE] = 4000000;
    w[ATI_WORD_PEAK_BIT_RATE] = 6000000;
    w[ATI_WORD_QUALITY] = 50;
    w[ATI_WORD_INTERLACE] = 0;
    w[ATI_WORD_ASPECT] = 0xFFFFFFFFu;
    w[ATI_WORD_FLAGS] = 0;
    w[ATI_WORD_ACCEL_FLAGS] = 1;
    w[ATI_WORD_ACCEL_MODE] = ATI_ACCEL_MODE_VCE;
    return block;
}

class CAtiVideoEncoder final : public vendorfilter::CVendorEncoderFilter, public IATIVideoEncoderConfig {
public:
    CAtiVideoEncoder(LPUNKNOWN outer, HRESULT* phr)
        : CVendorEncoderFilter(L"ATI Video Encoder", outer, CLSID_ATIVideoEncoder, &g_class, phr),
          m_block(DefaultBlock(ATI_STANDARD_H264)) {}

    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
        // Without the vendor's graphics there is no encoder to make.
        if (!HaveAmdDisplay()) {
            if (phr) *phr = E_FAIL;
            return nullptr;
        }
        return new (std::nothrow) CAtiVideoEncoder(outer, phr);
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IATIVideoEncoderConfig) return GetInterface(static_cast<IATIVideoEncoderConfig*>(this), ppv);
        return CVendorEncoderFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT SetVideoEncoderParameters(ATI_ENCODER_BLOCK* block) override {
        HRESULT hr = S_OK;
        if (FaultFor(kSlotSet, VENDOR_ANY_ID, &hr)) return Record(kSlotSet, {}, block ? block->words : nullptr, ATI_BLOCK_WORDS, hr);
        if (block == nullptr) return Record(kSlotSet, {}, nullptr, 0, E_POINTER);
        const uint32_t* w = block->words;
        if (w[ATI_WORD_BIT_RATE] == 0 || w[ATI_WORD_BIT_RATE] > 0x7FFFFFFF || w[ATI_WORD_QUALITY] > 100 ||
            w[ATI_WORD_B_PICTURES] > kMaxBPictures)
            return Record(kSlotSet, {}, w, ATI_BLOCK_WORDS, E_INVALIDARG);
        CAutoLock lock(&m_csFilter);
        Apply(*block);
        return Record(kSlotSet, {}, w, ATI_BLOCK_WORDS, S_OK);
    }

    HRESULT GetVideoEncoderParameters(ATI_ENCODER_BLOCK* block) override {
        HRESULT hr = S_OK;
        if (FaultFor(kSlotGet, VENDOR_ANY_ID, &hr)) return Record(kSlotGet, {}, nullptr, 0, hr);
        if (block == nullptr) return Record(kSlotGet, {}, nullptr, 0, E_POINTER);
        CAutoLock lock(&m_csFilter);
        *block = m_block;
        return Record(kSlotGet, {}, block->words, ATI_BLOCK_WORDS, S_OK);
    }

    HRESULT InitVideoEncoder(uint32_t standard, uint32_t version, ATI_ENCODER_BLOCK* block,
                             ATI_ENCODER_EXTRA_BLOCK* extra, uint32_t flags) override {
        const std::initializer_list<int32_t> args = {static_cast<int32_t>(standard), static_cast<int32_t>(version),
                                                     static_cast<int32_t>(flags)};
        HRESULT hr = S_OK;
        if (FaultFor(kSlotInit, static_cast<int32_t>(standard), &hr)) return Record(kSlotInit, args, nullptr, 0, hr);
        if (block == nullptr) return Record(kSlotInit, args, nullptr, 0, E_POINTER);
        if (standard != ATI_STANDARD_H264 && standard != ATI_STANDARD_MPEG2 && standard != ATI_STANDARD_DVD)
            return Record(kSlotInit, args, nullptr, 0, E_INVALIDARG);
        CAutoLock lock(&m_csFilter);
        m_standard = standard;
        m_settings.codec = standard == ATI_STANDARD_H264 ? vendorfilter::StreamSettings::Codec::H264
                                                         : vendorfilter::StreamSettings::Codec::Mpeg2;
        Apply(DefaultBlock(standard));
        *block = m_block;
        if (extra) *extra = {};
        return Record(kSlotInit, args, block->words, ATI_BLOCK_WORDS, S_OK);
    }

private:
    // The block becomes the stream's settings; the standard stays the one initialised.
    void Apply(const ATI_ENCODER_BLOCK& block) {
        m_block = block;
        m_block.words[ATI_WORD_STANDARD] = m_standard;
        const uint32_t* w = block.words;
        vendorfilter::StreamSettings& s = m_settings;
        s.constantRate = w[ATI_WORD_CONSTANT_RATE] != 0;
        s.gopLength = static_cast<int>(w[ATI_WORD_GOP_LENGTH]);
        s.bFrames = static_cast<int>(w[ATI_WORD_B_PICTURES]);
        s.bitRate = w[ATI_WORD_BIT_RATE];
        s.peakRate = w[ATI_WORD_PEAK_BIT_RATE];
        s.quality = static_cast<int>(w[ATI_WORD_QUALITY]);
        s.interlaced = w[ATI_WORD_INTERLACE] != 0;
    }

    uint32_t m_standard = ATI_STANDARD_H264;
    ATI_ENCODER_BLOCK m_block;
};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {L"ATI Video Encoder", &CLSID_ATIVideoEncoder, CAtiVideoEncoder::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

extern "C" HRESULT DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
extern "C" HRESULT DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
