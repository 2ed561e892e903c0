/*
 * Turns each input frame into one seven-byte unit, written into the caller's output buffer, and
 * queues a record of it for another thread to collect. KV264_Encode fills the queue under the
 * session lock and signals; KV264_Deliver waits on the same condition and hands units out in
 * encode order until the queue is empty and the session has ended. An empty frame ends the session
 * but keeps the queued units, KV264_ReSet ends it and drops them, and nothing clears the end mark
 * again. Units point into the caller's buffers, which must therefore outlive their delivery.
 */
#include "FakeH264Codec.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <stdexcept>

namespace {

struct Session {
    FAKE_H264_PARAM param;
    std::mutex lock;
    std::condition_variable ready;
    std::deque<FAKE_H264_UNIT> units;
    bool ended = false;
    uint32_t frames = 0;
    int32_t kbps = 0;
};

std::atomic<int32_t> g_liveSessions{0};

}  // namespace

#define KV_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

KV_FAKE_EXPORT int32_t KV264_Create(const FAKE_H264_PARAM* param, void** session) {
    if (!param || !session) return -1;
    Session* s = new (std::nothrow) Session;
    if (!s) return -1;
    s->param = *param;
    s->kbps = param->bit_rate;
    *session = s;
    ++g_liveSessions;
    return 0;
}

KV_FAKE_EXPORT int32_t KV264_Delete(void* session) {
    if (!session) return -1;
    // The lock and condition die with the session, so no thread may still be waiting in
    // KV264_Deliver here.
    delete static_cast<Session*>(session);
    --g_liveSessions;
    return 0;
}

KV_FAKE_EXPORT int32_t KV264_Encode(void* session, FAKE_H264_FRAME* frame) {
    auto* s = static_cast<Session*>(session);
    if (!s || !frame) return -1;
    // Comes before any state changes: a throwing frame uses up no number and queues no unit.
    if (frame->rtStart == kFakeThrowStart) throw std::runtime_error("fake codec fault");
    std::lock_guard<std::mutex> hold(s->lock);
    if (!frame->pbYUV && !frame->pbOut) {
        s->ended = true;
        s->ready.notify_all();
        return 0;
    }
    if (!frame->pbYUV || !frame->pbOut || frame->cbOut < kFakeUnitLength) return -1;
    std::memcpy(frame->pbOut, kFakeUnitMarker, sizeof(kFakeUnitMarker));
    // One byte wraps, so frame 256 is marked 0 here while codecWord still says 256.
    frame->pbOut[sizeof(kFakeUnitMarker)] = static_cast<uint8_t>(s->frames);
    frame->pbOut[sizeof(kFakeUnitMarker) + 1] = frame->pbYUV[0];
    // An interval of 15 makes frames 0, 15 and 30 IDR; zero or a negative interval leaves only
    // frame 0.
    bool idr = s->param.idr_interval > 0 ? s->frames % static_cast<uint32_t>(s->param.idr_interval) == 0
                                         : s->frames == 0;
    FAKE_H264_UNIT unit{frame->pbOut, kFakeUnitLength, idr ? kFakeIdrType : kFakeOtherType, s->frames,
                        frame->rtStart, frame->rtStop};
    frame->codecWord = s->frames;
    ++s->frames;
    s->units.push_back(unit);
    s->ready.notify_all();
    return 0;
}

KV_FAKE_EXPORT int32_t KV264_Deliver(void* session, FAKE_H264_UNIT* unit) {
    auto* s = static_cast<Session*>(session);
    if (!s || !unit) return kFakeDeliverEnd;
    std::unique_lock<std::mutex> hold(s->lock);
    s->ready.wait(hold, [s] { return !s->units.empty() || s->ended; });
    // Waiting units win over the end mark, so what was encoded before an empty frame is still
    // delivered.
    if (s->units.empty()) return kFakeDeliverEnd;
    *unit = s->units.front();
    s->units.pop_front();
    return kFakeDeliverUnit;
}

KV_FAKE_EXPORT int32_t KV264_ReSet(void* session) {
    auto* s = static_cast<Session*>(session);
    if (!s) return -1;
    std::lock_guard<std::mutex> hold(s->lock);
    s->units.clear();
    s->ended = true;
    s->ready.notify_all();
    return 0;
}

KV_FAKE_EXPORT int32_t KV264_Dyn_UpdateBit(void* session, int32_t kbps) {
    auto* s = static_cast<Session*>(session);
    if (!s) return -1;
    std::lock_guard<std::mutex> hold(s->lock);
    s->kbps = kbps;
    return 0;
}

KV_FAKE_EXPORT int32_t KV264_GetDefaultParameter(FAKE_H264_PARAM* param) {
    if (param) *param = FAKE_H264_PARAM{176, 144, 3000, 15};
    return 0;
}

KV_FAKE_EXPORT int32_t KV264_ValidParameter(const FAKE_H264_PARAM* param) {
    return (!param || param->width <= 0 || param->height <= 0) ? 1 : 0;
}

KV_FAKE_EXPORT uint32_t KV264_QueryGPUSupport(uint32_t) { return 0; }

KV_FAKE_EXPORT int32_t FakeH264_LiveSessions() { return g_liveSessions.load(); }
