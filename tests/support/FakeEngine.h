// A scripted engine behind the transform-object interface: it records every call and reports
// one unit per frame, after a delay of some frames, from its own thread or inside Process,
// into the frame's lent output buffer (or its own memory when none was lent).
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engines/IKVTransformObject.h"

struct FakeEngineScript {
    int delay = 0;                 // frames held before a frame's unit is reported
    bool ownThread = false;        // report units from a thread of the engine's
    int keyEvery = 10;             // every n-th frame's unit is an IDR (frame type 2)
    int failStarts = 0;            // so many start commands fail first
    HRESULT createResult = S_OK;   // of the factory
    DWORD caps = KV_CAPS_CPU;      // QueryCaps answers (bit 0 CPU, 1 GPU, 2 GPU2)
    UINT iniType = 0;              // the settings file names this codec type (0: it names none)
    INT iniBitRate = 0;            // ... and this bit rate
    INT keyType = 2;               // picture type of a key unit (others report 0)
    int64_t moveBy = 0;            // not 0: units are marked to move their sample this far
    int nullDataAt = -1;           // this frame's unit is reported with its bytes missing
};

// Everything the engines of one test did, in call order.
struct FakeEngineLog {
    std::mutex lock;
    std::vector<std::string> calls;  // "set 1", "set 13", "set 11", "start 5", "process", "drain", "flush", "reset"
    int frames = 0;
    int lentFrames = 0;
    int units = 0;
    int created = 0;
    int alive = 0;
    // The settings-file requests: the codec type and the H.264 profile of each record handed in.
    std::vector<std::pair<UINT, INT>> iniRecords;
    // The last frame with planes: the first bytes of each plane; and of surface frames the
    // surface and the sample handed over (both released by the engine, as the real ones do).
    std::vector<BYTE> lastY, lastU, lastV;
    // ... and that frame whole: Y, U and V at the target size of the record the run started with.
    std::vector<BYTE> lastPicture;
    void* lastSurface = nullptr;
    void* lastSurfaceSample = nullptr;
    int surfaceFrames = 0;
    std::vector<int> discontinuities;  // bDiscontinuity of each frame with planes or a surface
    void Add(const std::string& call) {
        std::lock_guard<std::mutex> g(lock);
        calls.push_back(call);
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> g(lock);
        return calls;
    }
};

// The script and log the factory hands to the engines it makes.
extern FakeEngineScript g_fakeScript;
extern FakeEngineLog* g_fakeLog;
// The factory (PFN_CREATE_ENCODER) making fake engines; codec types in g_fakeTypes only (all when empty).
HRESULT CreateFakeEngine(void** object, int codecId);
extern std::vector<int> g_fakeTypes;
// QueryCaps answers by codec type, over the script's (types not named answer as the script says).
extern std::map<int, DWORD> g_fakeCaps;
// Bytes of each plane the engine keeps of a frame (all of a smaller plane).
constexpr size_t kFakePlaneBytes = 16;
