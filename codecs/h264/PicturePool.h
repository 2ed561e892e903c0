// The feeder's picture buffers, reused from frame to frame. A buffer comes back when the last
// reference to it goes, on whatever thread drops it, and is handed out again under a lock of
// this pool's own: so the encoder's last read of a picture is ordered, for every thread and for
// the thread checker alike, before the next copy into it (libavutil's pool takes its lock
// inside the library, where the checker does not follow it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

struct AVBufferRef;

namespace kvh264 {

class PicturePool {
public:
    // A pool of buffers of `bytes` each; null when there is no memory.
    static PicturePool* Create(size_t bytes);
    // A reference to a free buffer (or a new one); null when there is no memory.
    AVBufferRef* Get();
    // The owner is done with the pool: it goes when the last buffer lent comes back.
    void Close();

private:
    explicit PicturePool(size_t bytes) : m_bytes(bytes) {}
    ~PicturePool();
    static void Return(void* opaque, uint8_t* data);

    const size_t m_bytes;
    std::mutex m_lock;
    std::vector<uint8_t*> m_free;
    size_t m_lent = 0;
    bool m_closed = false;
};

}  // namespace kvh264
