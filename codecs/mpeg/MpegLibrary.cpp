// The export set of the MPEG-1 and MPEG-2 codec libraries. One source, built once per
// library (KV_MPEG_LIBRARY: 1 KVMpeg1EncPro, 2 KVMpeg2EncPro); each takes its own format's
// codec types. The libraries are synchronous: every encode call returns at most one coded
// picture, in the output buffer lent with the oldest frame whose picture has not come back.
#include <cstdio>
#include <memory>
#include <string>

#include <KVEngineRecords.h>
#include <KVMpegCodec.h>
#include <SessionRegistry.h>

#include "MpegOptions.h"

#ifndef KV_MPEG_LIBRARY
#define KV_MPEG_LIBRARY 2
#endif

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr kvmpeg::Library kLibrary = KV_MPEG_LIBRARY == 1 ? kvmpeg::Library::Mpeg1 : kvmpeg::Library::Mpeg2;
constexpr const char* kName = KV_MPEG_LIBRARY == 1 ? "KVMpeg1EncPro" : "KVMpeg2EncPro";
constexpr int32_t kFailed = -1;

struct MpegSession {
    std::unique_ptr<kvcore::EncoderSession> encoder;  // null until the parameters are taken
    size_t capacity = 0;                              // of every lent output buffer
};

kvcore::SessionRegistry<MpegSession> g_sessions;

}  // namespace

KV_EXPORT void* Createncoder_api(void) { return g_sessions.Add(std::make_shared<MpegSession>()); }

KV_EXPORT int32_t OmduSetEncoderParams_api(void* handle, MPEG_CODEC_PARAM* param) {
    std::shared_ptr<MpegSession> session = g_sessions.Find(handle);
    if (!session || !param) return kFailed;
    std::string why;
    if (kvmpeg::ValidateCodecParam(*param, kLibrary, &why) != 0) {
        std::fprintf(stderr, "%s: %s\n", kName, why.c_str());
        return kFailed;
    }
    auto encoder = kvcore::EncoderSession::OpenReporting(kvmpeg::SettingsFor(*param), kName);
    if (!encoder) return kFailed;
    session->encoder = std::move(encoder);
    session->capacity = MpegCodecOutputCapacity(param->target_width, param->target_height);
    return 0;
}

KV_EXPORT int32_t OmduEncodeVideoFrame_api(void* handle, MPEG_CODEC_FRAME* frame) {
    std::shared_ptr<MpegSession> session = g_sessions.Find(handle);
    if (!session || !session->encoder || !frame) return kFailed;
    // A frame without planes asks for the pictures still held: the stream ends here.
    kvcore::LentBuffer out{frame->pbOut, frame->pbOut ? static_cast<int32_t>(session->capacity) : 0, frame->rtStart,
                           frame->rtStop};
    kvcore::EncodedUnit unit;
    const int bytes = session->encoder->EncodeSynchronous(frame->pbYUV, out, &unit, kName);
    if (bytes <= 0) return bytes < 0 ? kFailed : 0;
    frame->pbOut = unit.data;
    frame->rtStart = unit.start;
    frame->rtStop = unit.reordered ? ENCODED_FRAME_MOVE_TIMES : unit.stop;
    return unit.length;
}

KV_EXPORT int32_t OmduFinishEncodeVideo_api(void* handle) {
    std::shared_ptr<MpegSession> session = g_sessions.Remove(handle);
    return session ? 0 : kFailed;
}
