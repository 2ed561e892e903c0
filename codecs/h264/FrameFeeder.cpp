/*
 * Decouples the caller from the encoder with a bounded queue and one worker thread. NewFrame lends
 * a pooled picture, Push queues it, and Run feeds items in order, with a null frame meaning drain.
 * One mutex guards the queue, the flags and the pending error, and one condition variable signals
 * every change to them. The encoder must outlive the feeder.
 */
#include "FrameFeeder.h"

#include <cstdio>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace kvh264 {
namespace {

constexpr int kRowAlign = 64;  // rows start where the encoder's vector loads like them
constexpr int kTailBytes = 64;  // room for a vector load past the last row

// Rounds up to a multiple of 64: 720 becomes 768, while 1920 stays as it is.
int AlignedRow(int bytes) { return (bytes + kRowAlign - 1) / kRowAlign * kRowAlign; }

}  // namespace

FrameFeeder::FrameFeeder(kvcore::EncoderSession* encoder) : m_encoder(encoder) {
    const int width = encoder->Width();
    const int height = encoder->Height();
    m_lumaStride = AlignedRow(width);
    m_chromaStride = AlignedRow((width + 1) / 2);
    // This sum must match the plane offsets NewFrame computes, or the last plane would run past
    // the buffer.
    const size_t bytes = static_cast<size_t>(m_lumaStride) * height +
                         2 * static_cast<size_t>(m_chromaStride) * ((height + 1) / 2) + kTailBytes;
    // Buffers come back to the pool when the last reference goes, on whatever thread, so a
    // picture the encoder still holds is never written; the pool itself goes with the last one.
    m_pool = PicturePool::Create(bytes);
    // Started last, once the members Run uses are set.
    m_thread = std::thread([this] { Run(); });
}

FrameFeeder::~FrameFeeder() {
    Stop();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopped = true;
    }
    m_changed.notify_all();
    // Joined before the pool closes, because the thread may still be releasing its last frame.
    if (m_thread.joinable()) m_thread.join();
    if (m_pool) m_pool->Close();
}

AVFrame* FrameFeeder::NewFrame() {
    if (!m_pool) return nullptr;
    AVFrame* frame = av_frame_alloc();
    if (!frame) return nullptr;
    // The frame owns this buffer reference, so av_frame_free also gives the buffer back.
    frame->buf[0] = m_pool->Get();
    if (!frame->buf[0]) {
        av_frame_free(&frame);
        return nullptr;
    }
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = m_encoder->Width();
    frame->height = m_encoder->Height();
    uint8_t* base = frame->buf[0]->data;
    frame->data[0] = base;
    frame->data[1] = base + static_cast<size_t>(m_lumaStride) * frame->height;
    frame->data[2] = frame->data[1] + static_cast<size_t>(m_chromaStride) * ((frame->height + 1) / 2);
    frame->linesize[0] = m_lumaStride;
    frame->linesize[1] = m_chromaStride;
    frame->linesize[2] = m_chromaStride;
    return frame;
}

int FrameFeeder::Push(AVFrame* frame, const kvcore::LentBuffer& out) {
    if (!frame) return AVERROR(EINVAL);
    return Queue(Item{frame, out});
}

int FrameFeeder::PushEnd() { return Queue(Item{nullptr, {}}); }

int FrameFeeder::Queue(Item item) {
    std::unique_lock<std::mutex> hold(m_lock);
    // The item being encoded has already left the queue, so three can wait while a fourth is in
    // the encoder.
    m_changed.wait(hold, [&] { return m_stopped || m_queue.size() < kDepth; });
    if (m_stopped) {
        av_frame_free(&item.frame);
        return AVERROR_EXIT;
    }
    m_queue.push_back(item);
    m_changed.notify_all();
    // A negative result here concerns an earlier item; this one is queued all the same, and the
    // caller must not free its frame.
    const int earlier = m_error;
    m_error = 0;
    return earlier;
}

void FrameFeeder::Stop() {
    std::unique_lock<std::mutex> hold(m_lock);
    m_stopped = true;
    for (Item& item : m_queue) av_frame_free(&item.frame);
    m_queue.clear();
    m_changed.notify_all();
    // Waits out an encode in progress. Calling this from the feeder thread itself would wait
    // forever.
    m_changed.wait(hold, [&] { return !m_feeding; });
}

void FrameFeeder::Run() {
    for (;;) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [&] { return m_stopped || !m_queue.empty(); });
        if (m_stopped) return;
        Item item = m_queue.front();
        m_queue.pop_front();
        // Set under the same lock as the pop, so Stop cannot find the queue empty and miss the
        // item in hand.
        m_feeding = true;
        m_changed.notify_all();
        // Encoding runs unlocked, so Push can go on queueing meanwhile.
        hold.unlock();

        const int err = item.frame ? m_encoder->EncodeFrame(item.frame, item.out) : m_encoder->Drain();
        if (err < 0) {
            char text[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(err, text, sizeof(text));
            std::fprintf(stderr, "KV264_Encode: the encoder refused a %s: %s\n", item.frame ? "frame" : "drain", text);
        }
        av_frame_free(&item.frame);

        hold.lock();
        m_feeding = false;
        // Keeps the first error until Queue hands it back; later ones in between are only printed.
        if (err < 0 && m_error == 0) m_error = err;
        m_changed.notify_all();
    }
}

}  // namespace kvh264
