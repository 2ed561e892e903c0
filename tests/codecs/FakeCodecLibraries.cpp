/*
 * Stands in for the H.263 and MPEG-4 encoder DLLs by registering local functions under the export
 * names of each library. Each codec keeps its state in one function-local static guarded by a
 * mutex, so exports called from different threads and the count readers see consistent values. The
 * H.263 side imitates an encoder that runs one picture behind its input, while the MPEG-4 side
 * plays back a list of scripted delivery results and then blocks until the stream is ended or
 * reset. An install call clears the counters, so it has to come before the calls a test wants to
 * count.
 */
#include "FakeCodecLibraries.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include <KVH263Codec.h>
#include <KVMpeg4Codec.h>
#include <win32/module.h>

namespace fakecodec {
namespace {

int32_t NeverCalled() { return -1; }

// Opaque handle that is compared but never dereferenced. The value fits in 32 bits, so it survives
// the narrowing to uint32_t in Mp4Create.
void* const kSession = reinterpret_cast<void*>(uintptr_t{0x51});

// ---- H.263 ----

struct H263State {
    std::mutex lock;
    H263Counters counters;
    bool holding = false;
    uint8_t held = 0;
    uint8_t own[kH263PictureBytes] = {};
};
H263State& H263() {
    static H263State state;
    return state;
}

// Drops a picture left over from an earlier session but keeps the counters, which add up across
// sessions until the next InstallH263.
void* H263Create(H263_CODEC_PARAM*) {
    std::lock_guard<std::mutex> hold(H263().lock);
    H263().holding = false;
    return kSession;
}
int32_t H263SetParam(void* session, uint32_t, void*) { return session == kSession ? 0 : -1; }
int32_t H263Encode(void* session, H263_CODEC_FRAME* frame) {
    H263State& s = H263();
    std::lock_guard<std::mutex> hold(s.lock);
    if (session != kSession) return -1;
    if (frame->pbYUV) ++s.counters.encodes;
    if (!frame->pbYUV) {
        ++s.counters.drains;
        if (frame->pbOut) ++s.counters.drainsWithBuffer;
    }
    // The held picture is read before the new one replaces it, which gives the one-call delay.
    // Inputs starting with 7 and 9, then two null inputs, return 0, a buffer of 7s, a buffer of
    // 9s, and 0.
    const bool had = s.holding;
    const uint8_t picture = s.held;
    s.holding = frame->pbYUV != nullptr;
    if (frame->pbYUV) s.held = frame->pbYUV[0];
    if (!had) return 0;
    // Without a caller buffer the output points into shared static storage, which the next such
    // call that has output overwrites.
    if (!frame->pbOut) frame->pbOut = s.own;
    std::memset(frame->pbOut, picture, kH263PictureBytes);
    frame->length = kH263PictureBytes;
    return kH263PictureBytes;
}
int32_t H263Delete(void* session) {
    std::lock_guard<std::mutex> hold(H263().lock);
    if (session != kSession) return -1;
    ++H263().counters.deletes;
    return 0;
}

// ---- MPEG-4 ----

struct Mp4State {
    std::mutex lock;
    std::condition_variable changed;
    Mp4Script script;
    Mp4Counters counters;
    std::deque<int32_t> results;
    bool ended = false;
    bool reset = false;
    bool delivering = false;
    uint8_t own[kMp4UnitBytes] = {};
};
Mp4State& Mp4() {
    static Mp4State state;
    return state;
}

int32_t Mp4Initialize() {
    std::lock_guard<std::mutex> hold(Mp4().lock);
    ++Mp4().counters.initializes;
    return 0;
}
int32_t Mp4Create(MP4_CODEC_PARAM* param) {
    Mp4State& s = Mp4();
    std::lock_guard<std::mutex> hold(s.lock);
    ++s.counters.creates;
    // Refilling from the script makes every new session replay the same results from the start.
    s.results.assign(s.script.deliverResults.begin(), s.script.deliverResults.end());
    s.ended = s.reset = false;
    param->session = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(kSession));
    return 0;
}
int32_t Mp4Encode(void* session, MP4_CODEC_FRAME* frame) {
    Mp4State& s = Mp4();
    std::lock_guard<std::mutex> hold(s.lock);
    if (session != kSession) return -1;
    if (frame->pbYUV) return 0;
    ++s.counters.endFrames;
    // A refused end of stream is still counted, but leaves ended unset, so a blocked Mp4Deliver
    // then needs Mp4Reset to wake it.
    if (s.script.refuseEndOfStream) return -1;
    s.ended = true;
    s.changed.notify_all();
    return 0;
}
int32_t Mp4Deliver(void* session, MP4_CODEC_UNIT* unit) {
    Mp4State& s = Mp4();
    std::unique_lock<std::mutex> hold(s.lock);
    if (session != kSession) return MP4_DELIVER_END;
    // Scripted results are handed out first, even after an end or reset.
    if (!s.results.empty()) {
        const int32_t result = s.results.front();
        s.results.pop_front();
        if (result == MP4_DELIVER_UNIT) {
            unit->data = s.own;
            unit->length = kMp4UnitBytes;
            unit->frameType = MP4_FRAME_TYPE_I;
        }
        return result;
    }
    s.delivering = true;
    // Waiting releases the mutex, so other exports can run meanwhile and Mp4Destroy can observe
    // delivering as true. The predicate also covers a flag set before the wait began.
    s.changed.wait(hold, [&] { return s.ended || s.reset; });
    s.delivering = false;
    return MP4_DELIVER_END;
}
int32_t Mp4Reset(void* session) {
    Mp4State& s = Mp4();
    std::lock_guard<std::mutex> hold(s.lock);
    if (session != kSession) return -1;
    ++s.counters.resets;
    s.reset = true;
    s.changed.notify_all();
    return 0;
}
int32_t Mp4Destroy(void* session) {
    Mp4State& s = Mp4();
    std::lock_guard<std::mutex> hold(s.lock);
    if (session != kSession) return -1;
    ++s.counters.destroys;
    if (s.delivering) ++s.counters.destroysWhileDelivering;
    return 0;
}

template <typename Fn>
void* Symbol(Fn* fn) {
    return reinterpret_cast<void*>(fn);
}

}  // namespace

void InstallExports(const std::wstring& library, const std::vector<const char*>& names) {
    std::map<std::string, void*> symbols;
    // Every name gets the same non-null placeholder address, enough for symbol lookup; duplicate
    // names collapse into one entry.
    for (const char* name : names) symbols[name] = Symbol(&NeverCalled);
    KvRegisterFakeModule(library, symbols);
}

void Uninstall(const std::wstring& library) { KvUnregisterFakeModule(library); }

void InstallH263() {
    {
        // The inner scope releases the lock before the module is registered.
        std::lock_guard<std::mutex> hold(H263().lock);
        H263().counters = {};
        H263().holding = false;
    }
    KvRegisterFakeModule(L"KVH263EncPro.dll", {{"H263_CreateEncoder", Symbol(&H263Create)},
                                               {"H263_SetEncoderParam", Symbol(&H263SetParam)},
                                               {"H263_Encode", Symbol(&H263Encode)},
                                               {"H263_DeleteEncoder", Symbol(&H263Delete)}});
}

H263Counters H263Count() {
    std::lock_guard<std::mutex> hold(H263().lock);
    return H263().counters;
}

void InstallMpeg4(const Mp4Script& script) {
    {
        std::lock_guard<std::mutex> hold(Mp4().lock);
        // deliverResults takes effect at the next Mp4Create, whereas refuseEndOfStream is read on
        // each end-of-stream call.
        Mp4().script = script;
        Mp4().counters = {};
    }
    KvRegisterFakeModule(L"KVMpeg4EncPro.dll", {{"KRV_MP4_ENC_initialize", Symbol(&Mp4Initialize)},
                                                {"KRV_MP4_encoder_create", Symbol(&Mp4Create)},
                                                {"KRV_MP4_encoder_encode", Symbol(&Mp4Encode)},
                                                {"KRV_MP4_encoder_distroy", Symbol(&Mp4Destroy)},
                                                {"KRV_MP4_encoder_reset", Symbol(&Mp4Reset)},
                                                {"KRV_MP4_encoder_deliver", Symbol(&Mp4Deliver)}});
}

Mp4Counters Mpeg4Count() {
    std::lock_guard<std::mutex> hold(Mp4().lock);
    return Mp4().counters;
}

}  // namespace fakecodec
