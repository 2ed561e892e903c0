// The export set of the Motion JPEG codec library, on libavcodec's mjpeg. Synchronous: every
// encode call codes the picture it was given into the buffer it was given.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <KVMJpegCodec.h>
#include <SessionRegistry.h>

#include "MJpegOptions.h"

extern "C" {
#include <libavutil/frame.h>
}

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kFailed = -1;

kvcore::SessionRegistry<kvcore::EncoderSession> g_sessions;

// Copies one plane through a 256-entry lookup, row by row, since the encoder's frame may have
// padded rows. The casts to ptrdiff_t keep the row offsets from overflowing an int.
void MapRows(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int width, int rows,
             const std::array<uint8_t, 256>& map) {
    for (int r = 0; r < rows; ++r) {
        const uint8_t* in = src + static_cast<ptrdiff_t>(r) * srcStride;
        uint8_t* out = dst + static_cast<ptrdiff_t>(r) * dstStride;
        for (int x = 0; x < width; ++x) out[x] = map[in[x]];
    }
}

}  // namespace

KV_EXPORT int32_t MJPEG_CreateEncoderSession(int32_t kind, MJPEG_CODEC_PARAM* param, void*, void** handle) {
    if (!handle) return kFailed;
    *handle = nullptr;
    if (kind != MJPEG_SESSION_KIND || !param) return kFailed;
    std::string why;
    if (kvmjpeg::ValidateCodecParam(*param, &why) != 0) {
        std::fprintf(stderr, "MJPEG_CreateEncoderSession: %s\n", why.c_str());
        return kFailed;
    }
    std::unique_ptr<kvcore::EncoderSession> encoder =
        kvcore::EncoderSession::OpenReporting(kvmjpeg::SettingsFor(*param), "MJPEG_CreateEncoderSession");
    if (!encoder) return kFailed;
    *handle = g_sessions.Add(std::shared_ptr<kvcore::EncoderSession>(std::move(encoder)));
    return 0;
}

KV_EXPORT int32_t MJPEG_Encode(void* handle, const uint8_t* y, int32_t* size, uint8_t* out, int32_t* length) {
    if (!size || !length) return kFailed;
    *length = 0;
    // The shared pointer keeps the session alive until this call ends, even if another thread
    // deletes the handle meanwhile.
    std::shared_ptr<kvcore::EncoderSession> session = g_sessions.Find(handle);
    if (!session) return kFailed;
    if (!y) return 0;  // no picture (the end of the stream): nothing to code
    if (!out || *size <= 0) return kFailed;
    const int w = session->Width(), h = session->Height();
    // The input is three planes packed without padding, luma first. At 640x480, u starts at byte
    // 307200 and v at 384000.
    const uint8_t* u = y + static_cast<size_t>(w) * h;
    const uint8_t* v = u + static_cast<size_t>(w / 2) * (h / 2);
    // Runs on the encoder's own frame, so the copy and the widening to full range are one pass:
    // luma 16 becomes 0 and 235 becomes 255, while chroma 128 stays.
    auto fill = [&](AVFrame* frame) {
        MapRows(frame->data[0], frame->linesize[0], y, w, w, h, kvmjpeg::FullRangeLuma());
        MapRows(frame->data[1], frame->linesize[1], u, w / 2, w / 2, h / 2, kvmjpeg::FullRangeChroma());
        MapRows(frame->data[2], frame->linesize[2], v, w / 2, w / 2, h / 2, kvmjpeg::FullRangeChroma());
        return true;
    };
    // The caller's buffer is lent for the coded picture, with *size as its capacity.
    if (session->EncodeFilled(fill, kvcore::LentBuffer{out, *size, 0, 0}) < 0) return kFailed;
    kvcore::EncodedUnit unit;
    if (!session->TakeUnit(&unit)) return kFailed;
    // A unit of length 0 still carries its coded length. The call fails with *length at 0, and the
    // caller can retry with a buffer of the size returned.
    if (unit.length == 0) {
        // The picture does not fit: the size it needs goes back instead.
        *size = static_cast<int32_t>(std::min<int64_t>(unit.codedLength, INT32_MAX));
        return kFailed;
    }
    *length = unit.length;
    return 0;
}

KV_EXPORT int32_t MJPEG_DeleteEncoderSession(void** handle) {
    if (!handle) return kFailed;
    // An unknown or already deleted handle fails here and is left as it was; success clears the
    // caller's copy.
    if (!g_sessions.Remove(*handle)) return kFailed;
    *handle = nullptr;
    return 0;
}
