// A scripted stand-in for an H.264 codec library, registered in process under a library's
// file name: each KV264_Deliver takes the next scripted step (a unit written into the next
// lent output buffer or into the library's own memory, or a bare result), and waits while the
// script is empty until the stream ends or the library is reset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <KVH264Codec.h>

namespace scripted {

struct Step {
    int32_t result = KV264_DELIVER_UNIT;  // what KV264_Deliver returns for this step
    int32_t length = 0;
    int32_t type = 0;
    int64_t start = 0;
    int64_t stop = 0;
    uint8_t fill = 0;         // every byte of the unit
    bool ownMemory = false;   // the unit lives in the library, not in a lent buffer
};

struct Options {
    bool withCreate = true;       // export KV264_Create
    bool withUpdateBit = true;    // export KV264_Dyn_UpdateBit
    bool withGpuQuery = true;     // export KV264_QueryGPUSupport
    int32_t gpuAnswer = 0;        // its answer
    int32_t createResult = 0;
    int32_t deleteResult = 0;
};

// Registers the stand-in under name (L"KVH264EncPro.dll" ...) and clears the shared script.
void Install(const std::wstring& name, const Options& options = Options());
void Uninstall(const std::wstring& name);

void Push(const Step& step);

struct Counters {
    int creates = 0;
    int deletes = 0;
    int encodes = 0;
    int emptyFrames = 0;
    int resets = 0;
    int delivers = 0;
    int liveSessions = 0;
    int deleteWhileDelivering = 0;  // a session deleted while a KV264_Deliver on it still ran
};
Counters Count();
H264_CODEC_PARAM LastCreateParam();

}  // namespace scripted
