// KVNvidiaVideoEnc: NVIDIA's hardware H.264 encoder behind its wrapper's export set. A session
// is made with the short NVIDIA parameter block and the callback; the encoder is libx264.
#include <cstdio>
#include <memory>
#include <string>

#include <SessionRegistry.h>

#include "WrapperExports.h"
#include "WrapperOptions.h"
#include "WrapperSession.h"

namespace {

constexpr const char* kName = "KVNvidiaVideoEnc";

kvcore::SessionRegistry<kvwrap::WrapperSession> g_sessions;

}  // namespace

KV_EXPORT void* nvidia_encoder_create(NVIDIA_CODEC_PARAM* param, ENCODER_CALLBACK* callback) {
    if (!param || !callback || param->version != NVIDIA_CODEC_PARAM_VERSION) return nullptr;
    alignas(8) H264_CODEC_PARAM block;  // the packed block holds 8-byte fields
    kvwrap::H264BlockOfNvidia(*param, &block);
    kvcore::EncoderSettings settings;
    std::string why;
    if (!kvwrap::H264Settings(block, kvwrap::FrameRateOf(*param), &settings, &why)) {
        std::fprintf(stderr, "%s: %s\n", kName, why.c_str());
        return nullptr;
    }
    std::unique_ptr<kvwrap::WrapperSession> session = kvwrap::WrapperSession::Open(settings, *callback, kName);
    return session ? g_sessions.Add(std::move(session)) : nullptr;
}

KV_EXPORT int32_t nvidia_encoder_encode(void* handle, SAMPLE_PARAM* frame) {
    std::shared_ptr<kvwrap::WrapperSession> session = g_sessions.Find(handle);
    if (!session || !frame) return kvwrap::RefuseFrame(frame);
    return session->Encode(*frame);
}

KV_EXPORT int32_t nvidia_encoder_end(void* handle) {
    std::shared_ptr<kvwrap::WrapperSession> session = g_sessions.Find(handle);
    return session ? session->End() : kvwrap::kFailed;
}

KV_EXPORT int32_t nvidia_encoder_delete(void* handle) {
    std::shared_ptr<kvwrap::WrapperSession> session = g_sessions.Remove(handle);
    if (!session) return kvwrap::kFailed;
    session->Stop();  // no unit is called back once this returns
    return kvwrap::kOk;
}
