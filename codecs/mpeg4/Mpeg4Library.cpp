// The export set of the MPEG-4 Part 2 codec library, on libavcodec's mpeg4. Frames go in on
// the streaming thread; the codec object's delivery thread takes the coded VOPs out, waiting
// in the deliver export until one is coded, the stream has ended or the session is reset.
#include <cstdio>
#include <memory>
#include <string>

#include <KVEngineRecords.h>
#include <KVMpeg4Codec.h>
#include <SessionRegistry.h>

#include "Mpeg4Options.h"

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kFailed = -1;

kvcore::SessionRegistry<kvcore::EncoderSession> g_sessions;

int32_t FrameTypeOf(kvcore::PictureKind kind) {
    switch (kind) {
        case kvcore::PictureKind::Key: return MP4_FRAME_TYPE_I;
        case kvcore::PictureKind::B: return MP4_FRAME_TYPE_B;
        default: return MP4_FRAME_TYPE_P;
    }
}

}  // namespace

KV_EXPORT int32_t KRV_MP4_ENC_initialize(void) { return 0; }

KV_EXPORT int32_t KRV_MP4_encoder_create(MP4_CODEC_PARAM* param) {
    if (!param) return kFailed;
    param->session = 0;
    std::string why;
    if (kvmpeg4::ValidateCodecParam(*param, &why) != 0) {
        std::fprintf(stderr, "KRV_MP4_encoder_create: %s\n", why.c_str());
        return kFailed;
    }
    std::unique_ptr<kvcore::EncoderSession> encoder =
        kvcore::EncoderSession::OpenReporting(kvmpeg4::SettingsFor(*param), "KRV_MP4_encoder_create");
    if (!encoder) return kFailed;
    void* handle = g_sessions.Add(std::shared_ptr<kvcore::EncoderSession>(std::move(encoder)));
    param->session = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
    return 0;
}

KV_EXPORT int32_t KRV_MP4_encoder_encode(void* handle, MP4_CODEC_FRAME* frame) {
    std::shared_ptr<kvcore::EncoderSession> session = g_sessions.Find(handle);
    if (!session || !frame) return kFailed;
    if (!frame->pbYUV) return session->Drain() < 0 ? kFailed : 0;
    kvcore::LentBuffer out{frame->pbOut, frame->pbOut ? frame->cbOut : 0, frame->rtStart, frame->rtStop};
    return session->EncodeContiguous(frame->pbYUV, out) < 0 ? kFailed : 0;
}

KV_EXPORT int32_t KRV_MP4_encoder_deliver(void* handle, MP4_CODEC_UNIT* unit) {
    std::shared_ptr<kvcore::EncoderSession> session = g_sessions.Find(handle);
    // Without a session there is nothing more to come: the caller's loop ends.
    if (!session || !unit) return MP4_DELIVER_END;
    kvcore::EncodedUnit encoded;
    if (session->NextUnit(&encoded) == kvcore::NextResult::End) return MP4_DELIVER_END;
    unit->reserved = 0;
    unit->data = encoded.data;
    unit->length = encoded.length;
    unit->frameType = FrameTypeOf(encoded.kind);
    unit->rtStart = encoded.start;
    unit->rtStop = encoded.reordered ? ENCODED_FRAME_MOVE_TIMES : encoded.stop;
    return MP4_DELIVER_UNIT;
}

KV_EXPORT int32_t KRV_MP4_encoder_reset(void* handle) {
    std::shared_ptr<kvcore::EncoderSession> session = g_sessions.Find(handle);
    if (!session) return kFailed;
    session->Reset();
    return 0;
}

KV_EXPORT int32_t KRV_MP4_encoder_distroy(void* handle) {
    std::shared_ptr<kvcore::EncoderSession> session = g_sessions.Remove(handle);
    if (!session) return kFailed;
    // A deliver call still waiting ends now; the encoder goes with the last reference.
    session->Reset();
    return 0;
}
