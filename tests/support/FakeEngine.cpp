/*
 * Plays an encoder that encodes nothing: it queues a note of an accepted frame and later reports a
 * 16-byte unit bearing the frame's index. The factory copies the global script into a new engine;
 * a start command opens a session, Process queues frames, and units leave in arrival order through
 * the callback, either within Process or from a worker thread. A null picture or a flush reports
 * what is held, while a reset, a restart or the last Release drops it. m_lock guards the queue and
 * the flags the worker waits on; the log has its own lock.
 */
#include "FakeEngine.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <com/com.h>

// Copied into an engine when it is made, so a later change reaches only engines made after it.
FakeEngineScript g_fakeScript;
// Engines keep this pointer, so the log must outlive them; null turns recording off.
FakeEngineLog* g_fakeLog = nullptr;
std::vector<int> g_fakeTypes;
// Looked up at each QueryCaps call, so unlike the script a change here also reaches engines
// already made.
std::map<int, DWORD> g_fakeCaps;

namespace {

struct HeldFrame {
    uint8_t* out = nullptr;
    int32_t capacity = 0;
    int64_t start = 0, stop = 0;
    int index = 0;
};

class CFakeEngine final : public IKVTransformObject {
public:
    CFakeEngine(int type, FakeEngineScript script, FakeEngineLog* log) : m_type(type), m_script(script), m_log(log) {
        if (m_log) ++m_log->alive, ++m_log->created;
    }
    HRESULT Control(DWORD cmd, DWORD a, DWORD b, DWORD) override {
        if (cmd == TRANSFORM_CMD_START) {
            Log("start " + std::to_string(a));
            // The count runs down in this engine's own copy of the script, so another engine
            // starts with the full number of failures. A failed start returns before Stop and
            // leaves a running session as it was.
            if (m_script.failStarts > 0) {
                --m_script.failStarts;
                return E_FAIL;
            }
            // Joins the worker of an earlier session first: assigning to a std::thread that is
            // still joinable would terminate the program.
            Stop(false);
            m_running = true;
            m_index = 0;
            if (m_script.ownThread) m_thread = std::thread([this] { Run(); });
            return S_OK;
        }
        if (cmd == TRANSFORM_CMD_FLUSH) {
            // The argument changes only the logged word; both forms report the held frames and end
            // the session.
            Log(b ? "flush" : "flush0");
            Stop(true);
            return S_OK;
        }
        if (cmd == TRANSFORM_CMD_RESET) {
            Log("reset");
            Stop(false);
            return S_OK;
        }
        return TRANSFORM_E_UNKNOWN;
    }
    HRESULT QueryCaps(DWORD flag, DWORD, DWORD, DWORD) override {
        // A flag other than the two GPU ones is answered from the CPU bit.
        const DWORD bit = flag == TRANSFORM_CAPS_GPU2 ? KV_CAPS_GPU2 : flag == TRANSFORM_CAPS_GPU ? KV_CAPS_GPU : KV_CAPS_CPU;
        const auto own = g_fakeCaps.find(m_type);
        return ((own != g_fakeCaps.end() ? own->second : m_script.caps) & bit) ? S_OK : E_FAIL;
    }
    HRESULT SetParam(DWORD id, DWORD, void* ptr, DWORD, DWORD) override {
        Log("set " + std::to_string(id));
        // The record's own size bounds the copy: a shorter record overwrites only the leading part
        // of m_record, a longer one is cut off.
        if (id == TRANSFORM_PARAM_ENCODER && ptr) std::memcpy(&m_record, ptr, std::min<size_t>(sizeof(m_record), static_cast<ENCODER_PARAM*>(ptr)->size));
        if (id == TRANSFORM_PARAM_CALLBACK && ptr) m_callback = *static_cast<ENCODER_CALLBACK*>(ptr);
        return S_OK;
    }
    HRESULT GetParam(DWORD id, DWORD, void* b, DWORD_PTR, void* d) override {
        if (id == TRANSFORM_PARAM_INI && b) {
            auto* ini = static_cast<ENCODER_PARAM*>(b);
            if (m_log) {
                std::lock_guard<std::mutex> g(m_log->lock);
                // Noted before the script overwrites the record, so the log shows what the caller
                // handed in.
                m_log->iniRecords.emplace_back(ini->video_format_type, ini->h264.profile);
            }
            if (m_script.iniType != 0) {
                ini->video_format_type = m_script.iniType;
                ini->target_bit_rate = m_script.iniBitRate;
                ini->target_aspect_x = 4;
                ini->target_aspect_y = 3;
            }
            return S_OK;
        }
        auto* record = static_cast<ENCODER_PARAM*>(d);
        if ((id == TRANSFORM_PARAM_ENCODER || id == TRANSFORM_PARAM_DEFAULT) && record) {
            // The copy below overwrites the size field, so the caller's value is saved here to
            // bound the copy and is put back afterwards.
            const UINT size = record->size;
            ENCODER_PARAM defaults = {};
            // A stored size of 0 means that no record has been set yet, and the defaults answer
            // instead.
            const ENCODER_PARAM& source = (id == TRANSFORM_PARAM_DEFAULT || m_record.size == 0) ? Defaults(&defaults) : m_record;
            std::memcpy(record, &source, std::min<size_t>(size, sizeof(ENCODER_PARAM)));
            record->size = size;
            record->video_format_type = static_cast<UINT>(m_type);
        }
        return S_OK;
    }
    LONG AddRef() override { return ++m_ref; }
    LONG Release() override {
        const LONG n = --m_ref;
        if (n == 0) {
            // The worker uses this object's members, so it has to be joined before the delete.
            Stop(false);
            if (m_log) --m_log->alive;
            delete this;
        }
        return n;
    }
    HRESULT QueryInterface(const GUID*, void**) override { return TRANSFORM_E_UNKNOWN; }
    HRESULT GetInfo(INT*, INT*, INT*, INT*) override { return S_OK; }
    HRESULT Process(SAMPLE_PARAM* frame) override {
        if (!m_running) return E_FAIL;
        // A frame without a picture asks for a drain. With a worker this returns at once and the
        // units follow from that thread; without one they are all reported before the return.
        if (frame->pbYUV == nullptr) {
            Log("drain");
            std::lock_guard<std::mutex> g(m_lock);
            m_draining = true;
            m_changed.notify_all();
            if (!m_script.ownThread) ReportLocked(0);
            return S_OK;
        }
        Log("process");
        if (m_log) {
            std::lock_guard<std::mutex> g(m_log->lock);
            ++m_log->frames;
            if (frame->pbOut) ++m_log->lentFrames;
            m_log->discontinuities.push_back(frame->bDiscontinuity);
            // A null pbV marks a surface frame: pbYUV and pbU then carry interface pointers
            // instead of pixels.
            if (frame->pbV == nullptr) {
                // A surface and its sample, each with a reference that is the engine's to give back.
                ++m_log->surfaceFrames;
                m_log->lastSurface = frame->pbYUV;
                m_log->lastSurfaceSample = frame->pbU;
                reinterpret_cast<IUnknown*>(frame->pbYUV)->Release();
                reinterpret_cast<IUnknown*>(frame->pbU)->Release();
            } else {
                // Sizes come from the record last set, and the planes are read as packed rows
                // without padding. A 6x2 picture has 12 luma bytes and 3 in each chroma plane, so
                // lastY gets 12 bytes, not 16. Without a record both sizes are 0 and nothing is
                // copied.
                const size_t w = static_cast<size_t>(std::max(m_record.target_width, 0));
                const size_t h = static_cast<size_t>(std::max(m_record.target_height, 0));
                const size_t chroma = (w / 2) * (h / 2);
                // The planes hold no more than the picture: a tiny one has fewer bytes than kept.
                m_log->lastY.assign(frame->pbYUV, frame->pbYUV + std::min(kFakePlaneBytes, w * h));
                m_log->lastU.assign(frame->pbU, frame->pbU + std::min(kFakePlaneBytes, chroma));
                m_log->lastV.assign(frame->pbV, frame->pbV + std::min(kFakePlaneBytes, chroma));
                std::vector<BYTE>& picture = m_log->lastPicture;
                picture.assign(frame->pbYUV, frame->pbYUV + w * h);
                picture.insert(picture.end(), frame->pbU, frame->pbU + chroma);
                picture.insert(picture.end(), frame->pbV, frame->pbV + chroma);
            }
        }
        // The log's lock is released by now. ReportLocked takes it while holding m_lock, so
        // nesting the two the other way round here could deadlock.
        std::lock_guard<std::mutex> g(m_lock);
        m_held.push_back({frame->pbOut, frame->cbOut, frame->rtStart, frame->rtStop, m_index++});
        m_changed.notify_all();
        // With a delay of 2, frames 0 and 1 stay queued and the arrival of frame 2 reports frame
        // 0.
        if (!m_script.ownThread) ReportLocked(m_script.delay);
        return S_OK;
    }

private:
    ~CFakeEngine() = default;
    const ENCODER_PARAM& Defaults(ENCODER_PARAM* p) const {
        p->id = PARAM_ID_ENCODER;
        p->size = sizeof(ENCODER_PARAM);
        p->target_bit_rate = 1000;
        p->aspect_ratio_x = 4;
        p->aspect_ratio_y = 3;
        p->h264.profile = 100;
        p->h264.level = 30;
        p->h264.top_field_first = -1;
        return *p;
    }
    void Log(const std::string& call) {
        if (m_log) m_log->Add(call);
    }
    // Reports the units of the frames held beyond `keep`; m_lock is held.
    void ReportLocked(size_t keep) {
        while (m_held.size() > keep) {
            // Copied and removed before the lock is dropped below, so frames queued during the
            // callback cannot disturb this one; the loop then checks the size afresh.
            HeldFrame f = m_held.front();
            m_held.pop_front();
            // A unit goes into the lent buffer only when it fits, as a real engine's does; else
            // into the engine's own, which the filter copies out (or refuses, if too large).
            static thread_local uint8_t own[64];
            const int32_t length = 16;
            uint8_t* data = (f.out && f.capacity >= length) ? f.out : own;
            std::memset(data, 0, length);
            std::memcpy(data, &f.index, sizeof(f.index));
            ENCODED_FRAME_DESC unit = {};
            // Times are the stream's to choose; an engine's sum of two of them wraps as its
            // 64-bit arithmetic does, and the filter must take whatever start comes back.
            unit.rtStart = static_cast<int64_t>(static_cast<uint64_t>(f.start) + static_cast<uint64_t>(m_script.moveBy));
            // When times are to be moved, the stop time gives way to a marker, and the start
            // carries the shifted time.
            unit.rtStop = m_script.moveBy != 0 ? ENCODED_FRAME_MOVE_TIMES : f.stop;
            // The length stays 16 even when the data pointer is withheld.
            unit.pbData = f.index == m_script.nullDataAt ? nullptr : data;
            unit.cbData = length;
            // With keyEvery at 10, frames 0, 10 and 20 are keys. Zero or less gives no keys and
            // keeps the remainder from dividing by zero.
            unit.nFrameType = (m_script.keyEvery > 0 && f.index % m_script.keyEvery == 0) ? m_script.keyType : 0;
            if (m_log) {
                std::lock_guard<std::mutex> g(m_log->lock);
                ++m_log->units;
            }
            // The callback delivers downstream and may wait for a sample: not under the lock.
            m_lock.unlock();
            if (m_callback.pfnCallback) m_callback.pfnCallback(m_callback.pContext, &unit);
            m_lock.lock();
        }
    }
    void Run() {
        std::unique_lock<std::mutex> g(m_lock);
        for (;;) {
            // The worker sleeps until more frames are held than the delay allows, or until a drain
            // or stop lifts that limit.
            m_changed.wait(g, [&] { return m_stop || m_draining || m_held.size() > static_cast<size_t>(m_script.delay); });
            if (m_stop) return;
            ReportLocked(m_draining ? 0 : static_cast<size_t>(m_script.delay));
            // A finished drain ends the thread; frames queued after it stay unreported, as only a
            // start command creates a new worker.
            if (m_draining && m_held.empty()) return;
        }
    }
    // Ends the session: the units still held are reported when draining, else dropped.
    void Stop(bool drain) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            // Makes the worker leave without emptying the queue, though one already inside
            // ReportLocked looks at this flag only once that loop is done.
            if (!drain) m_stop = true;
            m_draining = true;
            m_changed.notify_all();
            if (!m_script.ownThread && drain) ReportLocked(0);
        }
        // Joined without m_lock, which the worker needs to see the flags and to finish reporting.
        // The flags are cleared only after the join, or the worker could miss them and wait
        // forever.
        if (m_thread.joinable()) m_thread.join();
        std::lock_guard<std::mutex> g(m_lock);
        m_held.clear();
        m_stop = m_draining = false;
        m_running = false;
    }

    int m_type;
    FakeEngineScript m_script;
    FakeEngineLog* m_log;
    // Starts at 0, so the factory's caller must take the first reference itself; the Release that
    // matches it deletes the engine.
    std::atomic<LONG> m_ref{0};
    ENCODER_PARAM m_record = {};
    ENCODER_CALLBACK m_callback = {};
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<HeldFrame> m_held;
    bool m_running = false, m_draining = false, m_stop = false;
    int m_index = 0;
    std::thread m_thread;
};

}  // namespace

// A codec type outside a non-empty g_fakeTypes fails with E_FAIL before the scripted result is
// looked at. On failure the caller's pointer is left null.
HRESULT CreateFakeEngine(void** object, int codecId) {
    *object = nullptr;
    if (!g_fakeTypes.empty() && std::find(g_fakeTypes.begin(), g_fakeTypes.end(), codecId) == g_fakeTypes.end())
        return E_FAIL;
    if (g_fakeScript.createResult != S_OK) return g_fakeScript.createResult;
    *object = static_cast<IKVTransformObject*>(new CFakeEngine(codecId, g_fakeScript, g_fakeLog));
    return S_OK;
}
