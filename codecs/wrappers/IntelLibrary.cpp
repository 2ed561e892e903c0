// KVIntelVideoEnc: Intel's hardware encoders behind their wrapper's export set: H.264 (0x25)
// on libx264, MPEG-2 and DVD (0x22, 0x24) on mpeg2video. The frames come at the source size
// and the session scales them to the target size itself. VC-1 (0x27) has no encoder here: the
// capability query answers that it cannot, and no session is made for it.
#include <cstdio>
#include <memory>
#include <string>

#include <H264Options.h>
#include <SessionRegistry.h>
#include <win32/system.h>

#include "WrapperExports.h"
#include "WrapperOptions.h"
#include "WrapperSession.h"

namespace {

constexpr const char* kName = "KVIntelVideoEnc";
constexpr DWORD kIntelPciVendor = 0x8086;

struct IntelSession {
    std::unique_ptr<kvwrap::WrapperSession> session;
    bool h264 = false;
    // 8-aligned: the packed block holds the record part, whose doubles and pointers need it.
    alignas(8) H264_CODEC_PARAM block;  // of an H.264 session, for a new rate
};

kvcore::SessionRegistry<IntelSession> g_sessions;

bool MachineHasIntelGraphics() {
    for (const KvDisplayAdapter& display : KvGetMachineProfile().displays)
        if (display.vendorId == kIntelPciVendor) return true;
    return false;
}

bool SettingsOf(const ENCODER_PARAM& record, IntelSession* session, kvcore::EncoderSettings* settings, std::string* why) {
    switch (record.video_format_type) {
        case ENCODE_INTELH264:
            session->h264 = true;
            kvwrap::H264BlockOfRecord(record, &session->block);
            return kvwrap::H264Settings(session->block, kvwrap::FrameRateOf(record.target_frame_rate), settings, why);
        case ENCODE_INTELMPEG2:
        case ENCODE_INTELDVD: {
            MPEG_CODEC_PARAM block;
            kvwrap::MpegBlockOfRecord(record, &block);
            return kvwrap::MpegSettings(block, settings, why);
        }
        default:
            if (why) *why = "no encoder for this codec type";
            return false;
    }
}

}  // namespace

KV_EXPORT int32_t intel_query_capability(int32_t, ENCODER_PARAM* param) {
    if (!param || !MachineHasIntelGraphics()) return INTEL_CAPS_UNUSABLE;
    switch (EncodeFormatOf(param->video_format_type)) {
        case ENCODE_H264:
        case ENCODE_MPEG2:
        case ENCODE_DVD: return INTEL_CAPS_GPU;
        default: return INTEL_CAPS_UNUSABLE;  // VC-1 among them: no encoder on this platform
    }
}

KV_EXPORT void* intel_encoder_create(ENCODER_PARAM* param, ENCODER_CALLBACK* callback, VPP_PARAM*) {
    if (!param || !callback) return nullptr;
    auto session = std::make_shared<IntelSession>();
    kvcore::EncoderSettings settings;
    std::string why;
    if (!SettingsOf(*param, session.get(), &settings, &why)) {
        std::fprintf(stderr, "%s: %s\n", kName, why.c_str());
        return nullptr;
    }
    session->session = kvwrap::WrapperSession::Open(settings, *callback, kName, {param->width, param->height});
    return session->session ? g_sessions.Add(std::move(session)) : nullptr;
}

// Units are called back from the session's own thread; nobody needs to ask for them.
KV_EXPORT int32_t intel_encoder_delivery(void*) { return kvwrap::kFailed; }

KV_EXPORT int32_t intel_encoder_encode(void* handle, SAMPLE_PARAM* frame) {
    std::shared_ptr<IntelSession> session = g_sessions.Find(handle);
    if (!session || !frame) return kvwrap::RefuseFrame(frame);
    return session->session->Encode(*frame);
}

KV_EXPORT int32_t intel_encoder_end(void* handle) {
    std::shared_ptr<IntelSession> session = g_sessions.Find(handle);
    return session ? session->session->End() : kvwrap::kFailed;
}

KV_EXPORT int32_t intel_encoder_delete(void* handle) {
    std::shared_ptr<IntelSession> session = g_sessions.Remove(handle);
    if (!session) return kvwrap::kFailed;
    session->session->Stop();  // no unit is called back once this returns
    return kvwrap::kOk;
}

KV_EXPORT int32_t intel_update_par(void* handle, int32_t kbps) {
    std::shared_ptr<IntelSession> session = g_sessions.Find(handle);
    if (!session || kbps <= 0) return kvwrap::kFailed;
    // mpeg2video cannot take a new rate while it runs.
    if (!session->h264) return kvwrap::kFailed;
    const kvh264::Rates rates = kvh264::RatesFor(session->block, kbps);
    session->session->RequestRates(rates.bitRate, rates.maxRate, rates.bufferSize);
    return kvwrap::kOk;
}
