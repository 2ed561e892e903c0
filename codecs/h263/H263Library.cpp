// The export set of the H.263 codec library, on libavcodec's h263 (standard picture sizes)
// and h263p (the others). Synchronous: every encode call returns the picture of the frame it
// was given, in that frame's output buffer.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include <KVH263Codec.h>
#include <SessionRegistry.h>

#include "H263Options.h"

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kFailed = -1;

struct H263Session {
    kvh263::H263Block block;
    std::unique_ptr<kvcore::EncoderSession> encoder;
    bool started = false;  // a frame went in: the settings are fixed from here on
};

kvcore::SessionRegistry<H263Session> g_sessions;

bool OpenEncoder(H263Session& session, const char* caller) {
    auto encoder = kvcore::EncoderSession::OpenReporting(kvh263::SettingsFor(session.block), caller);
    if (!encoder) return false;
    session.encoder = std::move(encoder);
    return true;
}

}  // namespace

KV_EXPORT void* H263_CreateEncoder(H263_CODEC_PARAM* param) {
    if (!param) return nullptr;
    std::string why;
    if (kvh263::ValidateCodecParam(*param, &why) != 0) {
        std::fprintf(stderr, "H263_CreateEncoder: %s\n", why.c_str());
        return nullptr;
    }
    auto session = std::make_shared<H263Session>();
    session->block = kvh263::H263Block{*param, kvh263::kDefaultMotionComplexity};
    if (!OpenEncoder(*session, "H263_CreateEncoder")) return nullptr;
    return g_sessions.Add(std::move(session));
}

KV_EXPORT int32_t H263_SetEncoderParam(void* handle, uint32_t id, void* value) {
    std::shared_ptr<H263Session> session = g_sessions.Find(handle);
    if (!session || !value || id != H263_PARAM_MOTION_COMPLEXITY) return kFailed;
    const int32_t complexity = *static_cast<const int32_t*>(value);
    if (complexity == session->block.motionComplexity) return 0;
    if (session->started) return kFailed;
    // No frame has gone in yet: the encoder opens again with the new search.
    const int32_t previous = session->block.motionComplexity;
    session->block.motionComplexity = complexity;
    if (OpenEncoder(*session, "H263_SetEncoderParam")) return 0;
    session->block.motionComplexity = previous;
    return kFailed;
}

KV_EXPORT int32_t H263_Encode(void* handle, H263_CODEC_FRAME* frame) {
    if (!frame) return kFailed;
    frame->length = 0;
    std::shared_ptr<H263Session> session = g_sessions.Find(handle);
    if (!session || !session->encoder) return kFailed;
    kvcore::EncoderSession& encoder = *session->encoder;
    if (frame->pbYUV) session->started = true;
    const size_t capacity = H263CodecOutputCapacity(encoder.Width(), encoder.Height());
    kvcore::LentBuffer out{frame->pbOut, frame->pbOut ? static_cast<int32_t>(capacity) : 0, 0, 0};
    kvcore::EncodedUnit unit;
    const int bytes = encoder.EncodeSynchronous(frame->pbYUV, out, &unit, "H263_Encode");
    if (bytes <= 0) return bytes < 0 ? kFailed : 0;
    frame->pbOut = unit.data;
    frame->length = unit.length;
    return unit.length;
}

KV_EXPORT int32_t H263_DeleteEncoder(void* handle) { return g_sessions.Remove(handle) ? 0 : kFailed; }
