/*
 * Plays an H.264 codec library from a script kept in one process-wide state. Install clears the
 * script and registers the entry points, Push adds steps, and the code under test then creates a
 * session, lends output buffers through Encode and collects units through Deliver. Deliver blocks
 * on a condition variable that Encode, Push, ReSet and Delete signal. The script, lent buffers and
 * end flags are shared by all sessions rather than kept for each one, so tests should drive one
 * session at a time.
 */
#include "ScriptedH264Library.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include <win32/module.h>

namespace scripted {
namespace {

// A caller's output buffer, borrowed from Encode until Deliver fills it; it must stay valid that
// long and is not freed here.
struct Lent {
    uint8_t* data;
    int32_t capacity;
};

struct State {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Step> script;
    std::deque<Lent> lent;
    std::set<void*> sessions;
    // Sessions with a Deliver waiting. The wait gives up the lock, which is how Delete can find a
    // session in here.
    std::set<void*> delivering;
    bool ended = false;
    // Set by ReSet and Delete and cleared by Create and Install. While it is set, every Deliver
    // returns KV264_DELIVER_END.
    bool reset = false;
    Options options;
    Counters counters;
    H264_CODEC_PARAM lastParam{};
    // Backs units in the library's own memory; its contents last until the next such unit
    // overwrites them.
    std::vector<uint8_t> own;
    // Install does not restart this, so a handle from an earlier test does not match a new
    // session.
    int nextSession = 1;
};

State& S() {
    static State state;
    return state;
}

int32_t Create(H264_CODEC_PARAM* param, void** session) {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    *session = nullptr;
    // A scripted failure leaves the handle null and touches neither the counters nor the last
    // parameters.
    if (s.options.createResult != 0) return s.options.createResult;
    s.lastParam = *param;
    *session = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + s.nextSession++));
    s.sessions.insert(*session);
    s.ended = false;
    s.reset = false;
    // Buffers lent to an earlier session are forgotten, but the script stays, so steps may be
    // pushed before Create.
    s.lent.clear();
    ++s.counters.creates;
    ++s.counters.liveSessions;
    return 0;
}

int32_t Delete(void* session) {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    // An unknown or already deleted handle gets -1 and is not counted.
    if (!s.sessions.erase(session)) return -1;
    if (s.delivering.count(session)) ++s.counters.deleteWhileDelivering;
    ++s.counters.deletes;
    --s.counters.liveSessions;
    s.reset = true;
    s.changed.notify_all();
    // The session is gone by now, even when a failure code is scripted.
    return s.options.deleteResult;
}

int32_t Encode(void* session, H264_CODEC_FRAME* frame) {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.sessions.count(session)) return -1;
    // A frame with all three plane pointers null marks the end of the stream and lends no buffer.
    if (!frame->pbYUV && !frame->pbU && !frame->pbV) {
        ++s.counters.emptyFrames;
        s.ended = true;
    } else {
        ++s.counters.encodes;
        s.lent.push_back(Lent{frame->pbOut, frame->cbOut});
    }
    frame->codecWord = 0x5A;
    s.changed.notify_all();
    return 0;
}

int32_t Deliver(void* session, H264_CODEC_UNIT* unit) {
    State& s = S();
    std::unique_lock<std::mutex> hold(s.lock);
    if (!s.sessions.count(session)) return KV264_DELIVER_END;
    s.delivering.insert(session);
    ++s.counters.delivers;
    // A bare result or an own-memory unit can go at once. A unit for a lent buffer waits until
    // Encode supplies one or the stream ends, and an empty script waits for a step or the end.
    auto ready = [&] {
        if (s.reset || !s.sessions.count(session)) return true;
        if (s.script.empty()) return s.ended;
        const Step& next = s.script.front();
        return next.result != KV264_DELIVER_UNIT || next.ownMemory || !s.lent.empty() || s.ended;
    };
    s.changed.wait(hold, ready);
    s.delivering.erase(session);
    // A reset wins over steps still in the script, which stay queued.
    if (s.reset || !s.sessions.count(session) || s.script.empty()) return KV264_DELIVER_END;
    Step step = s.script.front();
    s.script.pop_front();
    if (step.result != KV264_DELIVER_UNIT) return step.result;
    uint8_t* data = nullptr;
    // With no buffer left after the end of the stream, the unit falls back to the library's own
    // memory.
    if (step.ownMemory || s.lent.empty()) {
        s.own.assign(static_cast<size_t>(step.length), step.fill);
        data = s.own.data();
    } else {
        Lent lent = s.lent.front();
        s.lent.pop_front();
        data = lent.data;
        // The fill stops at the buffer's capacity, but the unit reports the full scripted length:
        // length 100 in a 64-byte buffer writes 64 bytes and reports 100.
        std::memset(data, step.fill, static_cast<size_t>(std::min(step.length, lent.capacity)));
    }
    unit->data = data;
    unit->length = step.length;
    unit->type = step.type;
    unit->codecWord = 0xC0DE;
    unit->rtStart = step.start;
    unit->rtStop = step.stop;
    return KV264_DELIVER_UNIT;
}

int32_t ReSet(void*) {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    ++s.counters.resets;
    s.reset = true;
    s.changed.notify_all();
    return 0;
}

int32_t UpdateBit(void*, int32_t) { return 0; }
int32_t GetDefault() { return 0; }
int32_t Valid(H264_CODEC_PARAM* param) { return param->codec.profile == 128 ? KV264_PARAM_INVALID : 0; }
int32_t QueryGpu(uint32_t) { return S().options.gpuAnswer; }

}  // namespace

// The lock is released before the module is registered. Exports switched off in the options are
// left out of the table, so callers see a library without them.
void Install(const std::wstring& name, const Options& options) {
    {
        State& s = S();
        std::lock_guard<std::mutex> hold(s.lock);
        s.script.clear();
        s.lent.clear();
        s.options = options;
        s.counters = Counters{};
        s.ended = false;
        s.reset = false;
    }
    std::map<std::string, void*> symbols = {
        {"KV264_Delete", reinterpret_cast<void*>(&Delete)},
        {"KV264_Deliver", reinterpret_cast<void*>(&Deliver)},
        {"KV264_Encode", reinterpret_cast<void*>(&Encode)},
        {"KV264_ReSet", reinterpret_cast<void*>(&ReSet)},
        {"KV264_GetDefaultParameter", reinterpret_cast<void*>(&GetDefault)},
        {"KV264_ValidParameter", reinterpret_cast<void*>(&Valid)},
    };
    if (options.withCreate) symbols["KV264_Create"] = reinterpret_cast<void*>(&Create);
    if (options.withUpdateBit) symbols["KV264_Dyn_UpdateBit"] = reinterpret_cast<void*>(&UpdateBit);
    if (options.withGpuQuery) symbols["KV264_QueryGPUSupport"] = reinterpret_cast<void*>(&QueryGpu);
    KvRegisterFakeModule(name, symbols);
}

void Uninstall(const std::wstring& name) { KvUnregisterFakeModule(name); }

void Push(const Step& step) {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    s.script.push_back(step);
    s.changed.notify_all();
}

Counters Count() {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.counters;
}

// Holds the parameters of the last successful Create; Install does not clear them.
H264_CODEC_PARAM LastCreateParam() {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.lastParam;
}

}  // namespace scripted
