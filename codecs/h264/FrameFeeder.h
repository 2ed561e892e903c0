// Frames go into the encoder on a thread of the session's own. The streaming thread copies
// each picture into a frame from a pool and returns at once, so that it reads, converts and
// scales the next frame while the encoder takes this one in: the encoder's intake waits
// whenever all of its frame threads are busy, and that wait no longer holds the frame road.
// A few frames may wait between the two; with more, the streaming thread waits for room.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <EncoderCore.h>

#include "PicturePool.h"

struct AVFrame;

namespace kvh264 {

class FrameFeeder {
public:
    explicit FrameFeeder(kvcore::EncoderSession* encoder);  // starts the thread
    ~FrameFeeder();                                          // stops and joins it
    FrameFeeder(const FrameFeeder&) = delete;
    FrameFeeder& operator=(const FrameFeeder&) = delete;

    // Streaming thread: a frame of the pool with 4:2:0 planes of the encoder's size, to be
    // filled and handed to Push (or freed); null when there is no memory.
    AVFrame* NewFrame();
    // Streaming thread: queues the filled frame, which the feeder takes over, with the buffer
    // lent with it; waits while the queue is full. 0, or a negative AVERROR when the encoder
    // refused an earlier frame (each refusal is reported once) or the feeder was stopped.
    int Push(AVFrame* frame, const kvcore::LentBuffer& out);
    // Streaming thread: the end of the stream; the encoder drains after the frames before it.
    int PushEnd();
    // Any thread: drops the frames not yet fed and returns once nothing is being fed; nothing
    // is fed after it.
    void Stop();

private:
    struct Item {
        AVFrame* frame;  // null: the end of the stream
        kvcore::LentBuffer out;
    };
    static constexpr size_t kDepth = 3;  // frames the streaming thread may run ahead

    void Run();
    int Queue(Item item);

    kvcore::EncoderSession* m_encoder;
    PicturePool* m_pool = nullptr;
    int m_lumaStride = 0;
    int m_chromaStride = 0;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Item> m_queue;
    bool m_feeding = false;  // the thread has an item out of the queue
    bool m_stopped = false;
    int m_error = 0;  // the first refusal not yet reported
    std::thread m_thread;
};

}  // namespace kvh264
