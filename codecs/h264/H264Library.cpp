// The export set of the H.264 codec libraries. One source, built once per library kind
// (KV_H264_LIBRARY_KIND): the processor library, the OpenCL library and the CUDA library
// differ only in which graphics processors they answer for; every kind encodes on the
// processor.
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <KVH264Codec.h>
#include <SurfaceFrame.h>
#include <module/KVLog.h>
#include <win32/system.h>

#include "FrameFeeder.h"
#include "H264Options.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#ifndef KV_H264_LIBRARY_KIND
#define KV_H264_LIBRARY_KIND 0
#endif

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum LibraryKind { kProcessor = 0, kOpenCL = 1, kCuda = 2 };
constexpr int kKind = KV_H264_LIBRARY_KIND;
constexpr uint32_t kVendorAmd = 1;
constexpr uint32_t kVendorNvidia = 2;

constexpr int32_t kOk = 0;
constexpr int32_t kFailed = -1;

struct H264Session {
    H264_CODEC_PARAM param;
    std::unique_ptr<kvcore::EncoderSession> encoder;
    std::unique_ptr<kvh264::FrameFeeder> feeder;  // declared after the encoder: goes first
    bool labelMain = false;  // the record asks for Main: sequence headers say so
};

// The library reports to the log server under its own name, as the filter module does.
__attribute__((constructor)) void LibraryAttach() { KVLOG_Init(); }
__attribute__((destructor)) void LibraryDetach() { KVLOG_UnInit(); }

// The encoder names its stream after the tools it uses, so a Main stream that happens to use
// none beyond Baseline's (CAVLC, no B or weighted pictures, progressive, and every all-intra
// stream) comes out labelled Constrained Baseline. Constrained Baseline is a subset of Main:
// the same stream labelled Main is a conforming Main stream, so the sequence parameter sets of
// the unit's leading headers get the profile the record asked for. Slices end the search.
void LabelMainProfile(uint8_t* data, int32_t length) {
    constexpr uint8_t kNalSps = 7, kNalSlice = 1, kNalIdrSlice = 5;
    for (int32_t i = 0; i + 4 < length; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        const uint8_t type = data[i + 3] & 0x1F;
        if (type == kNalSlice || type == kNalIdrSlice) return;
        // The byte after the NAL header is profile_idc; no start code can begin inside it.
        if (type == kNalSps && data[i + 4] == H264_PROFILE_BASELINE) data[i + 4] = H264_PROFILE_MAIN;
        i += 3;
    }
}

// Live sessions by handle: a handle that is not here (never made, or deleted) is refused,
// and a session stays alive while a call that found it still runs.
std::mutex g_sessionLock;
std::map<void*, std::shared_ptr<H264Session>> g_sessions;

std::shared_ptr<H264Session> FindSession(void* handle) {
    std::lock_guard<std::mutex> hold(g_sessionLock);
    auto it = g_sessions.find(handle);
    return it == g_sessions.end() ? nullptr : it->second;
}

// The frame's pixels, copied into a frame of the feeder's pool: the planes, or the surface,
// whose references are given back here whatever the outcome.
AVFrame* CopyFrame(H264Session& session, const H264_CODEC_FRAME& frame) {
    const bool surface = kvcore::IsSurfaceFrame(frame.pbYUV, frame.pbV);
    AVFrame* own = session.feeder->NewFrame();
    bool copied = false;
    if (own && surface) {
        copied = kvcore::CopySurfaceToFrame(frame.pbYUV, own);
    } else if (own && frame.pbU && frame.pbV) {
        const int w = own->width, h = own->height;
        av_image_copy_plane(own->data[0], own->linesize[0], frame.pbYUV, w, w, h);
        av_image_copy_plane(own->data[1], own->linesize[1], frame.pbU, w / 2, w / 2, h / 2);
        av_image_copy_plane(own->data[2], own->linesize[2], frame.pbV, w / 2, w / 2, h / 2);
        copied = true;
    }
    if (surface) kvcore::ReleaseSurfaceFrame(frame.pbYUV, frame.pbU);
    if (!copied) av_frame_free(&own);
    return own;
}

int32_t UnitTypeOf(kvcore::PictureKind kind) {
    switch (kind) {
        case kvcore::PictureKind::Key: return H264_UNIT_TYPE_IDR;
        case kvcore::PictureKind::B: return H264_UNIT_TYPE_B;
        default: return H264_UNIT_TYPE_P;
    }
}

}  // namespace

KV_EXPORT int32_t KV264_ValidParameter(H264_CODEC_PARAM* param) {
    if (!param) return KV264_PARAM_INVALID;
    return kvh264::ValidateCodecParam(*param, nullptr);
}

KV_EXPORT int32_t KV264_GetDefaultParameter(void) { return kOk; }

KV_EXPORT int32_t KV264_QueryGPUSupport(uint32_t vgaType) {
    if (kKind == kProcessor || !KvGetMachineProfile().gpuEncodeSupported) return 0;
    bool vendorServed = kKind == kOpenCL ? (vgaType == kVendorAmd || vgaType == kVendorNvidia) : vgaType == kVendorNvidia;
    return vendorServed ? static_cast<int32_t>(KV264_GPU_SUPPORTED) : 0;
}

KV_EXPORT int32_t KV264_Create(H264_CODEC_PARAM* param, void** handle) {
    if (!handle) return kFailed;
    *handle = nullptr;
    if (!param) return kFailed;
    std::string why;
    if (kvh264::ValidateCodecParam(*param, &why) != 0) {
        std::fprintf(stderr, "KV264_Create: %s\n", why.c_str());
        return kFailed;
    }
    if (param->target_width == 0 || param->target_height == 0) {
        std::fprintf(stderr, "KV264_Create: no picture size\n");
        return kFailed;
    }
    auto session = std::make_shared<H264Session>();
    session->param = *param;
    session->labelMain = param->codec.profile == H264_PROFILE_MAIN;
    const kvcore::EncoderSettings settings = kvh264::SettingsFor(*param);
    const std::string options = kvh264::DescribeSettings(settings);
    KVLOG_Print(5, L"KV264_Create: %S", options.c_str());
    session->encoder = kvcore::EncoderSession::Open(settings, &why);
    if (!session->encoder) {
        std::fprintf(stderr, "KV264_Create: %s\n", why.c_str());
        return kFailed;
    }
    session->feeder = std::make_unique<kvh264::FrameFeeder>(session->encoder.get());
    std::lock_guard<std::mutex> hold(g_sessionLock);
    *handle = session.get();
    g_sessions.emplace(session.get(), std::move(session));
    return kOk;
}

KV_EXPORT int32_t KV264_Encode(void* handle, H264_CODEC_FRAME* frame) {
    if (!frame) return kFailed;
    std::shared_ptr<H264Session> session = FindSession(handle);
    const bool surface = kvcore::IsSurfaceFrame(frame->pbYUV, frame->pbV);
    if (!session) {
        // The references of a surface frame are ours whatever happens.
        if (surface) kvcore::ReleaseSurfaceFrame(frame->pbYUV, frame->pbU);
        return kFailed;
    }
    frame->codecWord = 0;
    if (!frame->pbYUV && !frame->pbU && !frame->pbV) return session->feeder->PushEnd() < 0 ? kFailed : kOk;

    AVFrame* own = CopyFrame(*session, *frame);
    if (!own) return kFailed;
    const kvcore::LentBuffer out{frame->pbOut, frame->pbOut ? frame->cbOut : 0, frame->rtStart, frame->rtStop};
    return session->feeder->Push(own, out) < 0 ? kFailed : kOk;
}

KV_EXPORT int32_t KV264_Deliver(void* handle, H264_CODEC_UNIT* unit) {
    std::shared_ptr<H264Session> session = FindSession(handle);
    // Without a session there is nothing more to come: the caller's loop ends.
    if (!session || !unit) return KV264_DELIVER_END;
    kvcore::EncodedUnit encoded;
    if (session->encoder->NextUnit(&encoded) == kvcore::NextResult::End) return KV264_DELIVER_END;
    if (session->labelMain && encoded.data) LabelMainProfile(encoded.data, encoded.length);
    unit->data = encoded.data;
    unit->length = encoded.length;
    unit->type = UnitTypeOf(encoded.kind);
    unit->codecWord = 0;
    unit->rtStart = encoded.start;
    unit->rtStop = encoded.reordered ? ENCODED_FRAME_MOVE_TIMES : encoded.stop;
    return KV264_DELIVER_UNIT;
}

KV_EXPORT int32_t KV264_ReSet(void* handle) {
    std::shared_ptr<H264Session> session = FindSession(handle);
    if (!session) return kFailed;
    // Nothing is fed any more: no unit is written into a lent buffer once this returns.
    session->feeder->Stop();
    session->encoder->Reset();
    return kOk;
}

KV_EXPORT int32_t KV264_Delete(void* handle) {
    std::shared_ptr<H264Session> session;
    {
        std::lock_guard<std::mutex> hold(g_sessionLock);
        auto it = g_sessions.find(handle);
        if (it == g_sessions.end()) return kFailed;
        session = std::move(it->second);
        g_sessions.erase(it);
    }
    // A delivery call still waiting ends now; the encoder goes with the last reference.
    session->feeder->Stop();
    session->encoder->Reset();
    return kOk;
}

KV_EXPORT int32_t KV264_Dyn_UpdateBit(void* handle, int32_t kbps) {
    std::shared_ptr<H264Session> session = FindSession(handle);
    if (!session || kbps <= 0) return kFailed;
    kvh264::Rates rates = kvh264::RatesFor(session->param, kbps);
    session->encoder->RequestRates(rates.bitRate, rates.maxRate, rates.bufferSize);
    return kOk;
}
