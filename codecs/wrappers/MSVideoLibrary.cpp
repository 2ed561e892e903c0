// KVMSVideoEnc: the system's media-foundation H.264 encoder behind its wrapper's export set. A
// session is made empty and takes its record (the H.264 layout of ENCODER_PARAM) and its
// callback later, as often as it is given them; the encoder is libx264.
#include <memory>
#include <mutex>
#include <string>

#include <SessionRegistry.h>
#include <win32/system.h>

#include "WrapperExports.h"
#include "WrapperOptions.h"
#include "WrapperSession.h"

namespace {

constexpr const char* kName = "KVMSVideoEnc";

struct MsSession {
    std::mutex lock;  // guards running: export calls may come from several threads
    std::unique_ptr<kvwrap::WrapperSession> running;
};

kvcore::SessionRegistry<MsSession> g_sessions;

// The system encoder ships with Windows 7 (NT 6.1) and later.
bool SystemHasTheEncoder() {
    const KvMachineProfile& machine = KvGetMachineProfile();
    return machine.versionMajor > 6 || (machine.versionMajor == 6 && machine.versionMinor >= 1);
}

}  // namespace

KV_EXPORT void* msmft_encoder_create(uint32_t kind) {
    if (kind != MSMFT_KIND_H264 || !SystemHasTheEncoder()) return nullptr;
    return g_sessions.Add(std::make_shared<MsSession>());
}

KV_EXPORT int32_t msmft_encoder_set_parameters(void* handle, ENCODER_PARAM* param, ENCODER_CALLBACK* callback) {
    std::shared_ptr<MsSession> session = g_sessions.Find(handle);
    if (!session || !param || !callback || EncodeFormatOf(param->video_format_type) != ENCODE_H264)
        return kvwrap::kFailed;
    alignas(8) H264_CODEC_PARAM block;  // the packed block holds 8-byte fields
    kvwrap::H264BlockOfRecord(*param, &block);
    kvcore::EncoderSettings settings;
    std::string why;
    if (!kvwrap::H264Settings(block, kvwrap::FrameRateOf(param->target_frame_rate), &settings, &why)) {
        std::fprintf(stderr, "%s: %s\n", kName, why.c_str());
        return kvwrap::kFailed;
    }
    std::lock_guard<std::mutex> hold(session->lock);
    // A session given new parameters while it runs finishes its stream first.
    if (session->running) session->running->End();
    session->running = kvwrap::WrapperSession::Open(settings, *callback, kName);
    return session->running ? kvwrap::kOk : kvwrap::kFailed;
}

// Units are called back from the session's own thread; nobody needs to ask for them.
KV_EXPORT int32_t msmft_encoder_deliver(void*) { return kvwrap::kFailed; }

KV_EXPORT int32_t msmft_encoder_encode(void* handle, SAMPLE_PARAM* frame) {
    std::shared_ptr<MsSession> session = g_sessions.Find(handle);
    if (!session || !frame) return kvwrap::RefuseFrame(frame);
    std::lock_guard<std::mutex> hold(session->lock);
    if (!session->running) return kvwrap::RefuseFrame(frame);
    return session->running->Encode(*frame);
}

KV_EXPORT int32_t msmft_encoder_end(void* handle) {
    std::shared_ptr<MsSession> session = g_sessions.Find(handle);
    if (!session) return kvwrap::kFailed;
    std::lock_guard<std::mutex> hold(session->lock);
    return session->running ? session->running->End() : kvwrap::kOk;
}

KV_EXPORT int32_t msmft_encoder_delete(void* handle) {
    std::shared_ptr<MsSession> session = g_sessions.Remove(handle);
    if (!session) return kvwrap::kFailed;
    std::lock_guard<std::mutex> hold(session->lock);
    session->running.reset();  // returns once its thread has ended
    return kvwrap::kOk;
}
