/*
 * Lends fixed-size picture buffers as AVBufferRefs and takes them back through libavutil's free
 * callback. Get counts each loan and Return settles it; whichever of Close and the last Return
 * comes later deletes the pool. Get must not be called after Close, as the pool may be gone.
 */
#include "PicturePool.h"

#include <new>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/mem.h>
}

namespace kvh264 {

PicturePool* PicturePool::Create(size_t bytes) { return new (std::nothrow) PicturePool(bytes); }

PicturePool::~PicturePool() {
    for (uint8_t* data : m_free) av_free(data);
}

AVBufferRef* PicturePool::Get() {
    std::lock_guard<std::mutex> hold(m_lock);
    uint8_t* data = nullptr;
    if (!m_free.empty()) {
        data = m_free.back();
        m_free.pop_back();
    } else {
        data = static_cast<uint8_t*>(av_malloc(m_bytes));
        if (!data) return nullptr;
    }
    AVBufferRef* ref = av_buffer_create(data, m_bytes, &PicturePool::Return, this, 0);
    if (!ref) {
        // No reference exists to trigger Return, so the buffer goes back by hand.
        m_free.push_back(data);
        return nullptr;
    }
    ++m_lent;
    return ref;
}

void PicturePool::Return(void* opaque, uint8_t* data) {
    auto* pool = static_cast<PicturePool*>(opaque);
    bool last = false;
    {
        std::lock_guard<std::mutex> hold(pool->m_lock);
        --pool->m_lent;
        if (pool->m_closed) {
            av_free(data);
            last = pool->m_lent == 0;
        } else {
            pool->m_free.push_back(data);
        }
    }
    // Deleted after the lock is released, because the mutex is part of the pool.
    if (last) delete pool;
}

void PicturePool::Close() {
    bool last = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_closed = true;
        last = m_lent == 0;
    }
    if (last) delete this;
}

}  // namespace kvh264
