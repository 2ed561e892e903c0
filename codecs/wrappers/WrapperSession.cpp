/*
 * Runs one encoder between two threads: the caller's thread puts pictures in through Encode, and
 * the session's own thread takes finished units out in Deliver and passes them to the callback.
 * Open builds everything before it starts that thread. Pictures are copied or scaled into the
 * encoder's own frame, with surfaces going through a staging frame when scaling is needed. End
 * drains the encoder and waits for the remaining units, while Stop resets it and waits only for
 * the thread. Both join the delivery thread, so neither may be called from the callback.
 */
#include "WrapperSession.h"

#include <cstdio>

#include <KVH264Codec.h>
#include <SurfaceFrame.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace kvwrap {
namespace {

constexpr int32_t kFailed = -1;

// All three pointers must be null; a frame that lacks only some planes is not an end mark and is
// refused by Encode unless it is a surface.
bool IsEndOfStream(const SAMPLE_PARAM& frame) { return !frame.pbYUV && !frame.pbU && !frame.pbV; }

// The picture types as the H.264 road reads them (MPEG-2 units carry the same numbers, which
// nothing reads).
int32_t FrameTypeOf(kvcore::PictureKind kind) {
    switch (kind) {
        case kvcore::PictureKind::Key: return H264_UNIT_TYPE_IDR;
        case kvcore::PictureKind::B: return H264_UNIT_TYPE_B;
        // Every kind other than Key and B is reported as P.
        default: return H264_UNIT_TYPE_P;
    }
}

}  // namespace

std::unique_ptr<WrapperSession> WrapperSession::Open(const kvcore::EncoderSettings& settings,
                                                     const ENCODER_CALLBACK& callback, const char* who,
                                                     SourceSize source) {
    if (!callback.pfnCallback) {
        std::fprintf(stderr, "%s: no output callback\n", who);
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot be used. From here on a failed step
    // can simply return null: the destructor copes with a session that has no encoder, scaler,
    // staging frame or thread yet.
    std::unique_ptr<WrapperSession> session(new WrapperSession());
    session->m_encoder = kvcore::EncoderSession::OpenReporting(settings, who);
    if (!session->m_encoder) return nullptr;
    session->m_context = callback.pContext;
    session->m_callback = callback.pfnCallback;
    // The default source size of 0 by 0 means no scaling, as does a source equal to the encoder
    // size. A 1920x1080 source for a 1280x720 encoder gets a scaler.
    const bool scales = source.width > 0 && source.height > 0 &&
                        (source.width != settings.width || source.height != settings.height);
    if (scales) {
        session->m_source = source;
        session->m_scaler = sws_getContext(source.width, source.height, AV_PIX_FMT_YUV420P, settings.width,
                                           settings.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        session->m_staging = av_frame_alloc();
        if (!session->m_scaler || !session->m_staging) {
            std::fprintf(stderr, "%s: no scaler from %dx%d to %dx%d\n", who, source.width, source.height,
                         settings.width, settings.height);
            return nullptr;
        }
        session->m_staging->format = AV_PIX_FMT_YUV420P;
        session->m_staging->width = source.width;
        session->m_staging->height = source.height;
        // Allocates by the format and size set just above, so those must come first.
        if (av_frame_get_buffer(session->m_staging, 0) < 0) return nullptr;
    }
    // Last, because Deliver reads the encoder and the callback without a lock. The thread holds a
    // plain pointer to the session, which stays valid because the destructor joins the thread.
    session->m_thread = std::thread(&WrapperSession::Deliver, session.get());
    return session;
}

WrapperSession::~WrapperSession() {
    // The thread has to be gone before the members it uses are destroyed; a std::thread destroyed
    // while still joinable would end the process.
    Stop();
    sws_freeContext(m_scaler);
    av_frame_free(&m_staging);
}

void WrapperSession::Stop() {
    // Comes before the join, which waits until the loop in Deliver gets something other than a
    // unit. A repeated call skips the join.
    if (m_encoder) m_encoder->Reset();
    if (m_thread.joinable()) m_thread.join();
}

void WrapperSession::Deliver() {
    kvcore::EncodedUnit unit;
    while (m_encoder->NextUnit(&unit) == kvcore::NextResult::Unit) {
        ENCODED_FRAME_DESC desc = {};
        desc.rtStart = unit.start;
        // A reordered unit carries a marker in place of its stop time.
        desc.rtStop = unit.reordered ? ENCODED_FRAME_MOVE_TIMES : unit.stop;
        desc.pbData = unit.data;
        desc.cbData = unit.length;
        desc.nFrameType = FrameTypeOf(unit.kind);
        // No lock of the session is held here: the callback may block in the filter's delivery.
        m_callback(m_context, &desc);
    }
}

int32_t WrapperSession::Encode(const SAMPLE_PARAM& frame) {
    // Tested first, since the plane check below would refuse a frame without planes. This only
    // starts the end of the stream; End is what waits for the last units.
    if (IsEndOfStream(frame)) return m_encoder->Drain() < 0 ? kFailed : 0;
    // Without an output buffer the length is forced to 0, whatever cbOut says.
    const kvcore::LentBuffer out{frame.pbOut, frame.pbOut ? frame.cbOut : 0, frame.rtStart, frame.rtStop};
    if (kvcore::IsSurfaceFrame(frame.pbYUV, frame.pbV)) {
        // The result is held back so that the surface is released after success and failure alike.
        const int err = EncodeSurface(frame.pbYUV, out);
        kvcore::ReleaseSurfaceFrame(frame.pbYUV, frame.pbU);
        return err < 0 ? kFailed : 0;
    }
    if (!frame.pbYUV || !frame.pbU || !frame.pbV) return kFailed;
    return EncodePlanes(frame, out) < 0 ? kFailed : 0;
}

int WrapperSession::EncodeSurface(void* surface, const kvcore::LentBuffer& out) {
    if (!m_scaler)
        return m_encoder->EncodeFilled([&](AVFrame* own) { return kvcore::CopySurfaceToFrame(surface, own); }, out);
    // The staging frame is reused for each surface, so it must be writable before the new pixels
    // overwrite the last ones.
    if (av_frame_make_writable(m_staging) < 0 || !kvcore::CopySurfaceToFrame(surface, m_staging)) return -1;
    return m_encoder->EncodeFilled(
        [&](AVFrame* own) {
            // sws_scale returns the number of rows written, so 0 or a negative value counts as
            // failure.
            return sws_scale(m_scaler, m_staging->data, m_staging->linesize, 0, m_source.height, own->data,
                             own->linesize) > 0;
        },
        out);
}

int WrapperSession::EncodePlanes(const SAMPLE_PARAM& frame, const kvcore::LentBuffer& out) {
    if (!m_scaler) {
        // Caller planes are taken as tightly packed 4:2:0: at width 1280 the luma rows are 1280
        // bytes apart and the chroma rows 640.
        const int width = m_encoder->Width();
        return m_encoder->EncodePlanes(kvcore::PlanarPicture{frame.pbYUV, frame.pbU, frame.pbV, width, width / 2}, out);
    }
    const uint8_t* const planes[4] = {frame.pbYUV, frame.pbU, frame.pbV, nullptr};
    // The same packing, but counted from the source width, because these planes have not been
    // scaled yet.
    const int strides[4] = {m_source.width, m_source.width / 2, m_source.width / 2, 0};
    return m_encoder->EncodeFilled(
        [&](AVFrame* own) {
            return sws_scale(m_scaler, planes, strides, 0, m_source.height, own->data, own->linesize) > 0;
        },
        out);
}

int32_t WrapperSession::End() {
    const int err = m_encoder->Drain();
    // Draining first lets Deliver run out of units, so this join returns after the last callback.
    // On a second call the thread is no longer joinable and the wait is skipped.
    if (m_thread.joinable()) m_thread.join();
    return err < 0 ? kFailed : 0;
}

void WrapperSession::RequestRates(int64_t bitRate, int64_t maxRate, int64_t bufferSize) {
    m_encoder->RequestRates(bitRate, maxRate, bufferSize);
}

}  // namespace kvwrap
