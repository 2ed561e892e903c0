// What the three wrapper libraries' export files share: the export attribute, the results, and
// the rule that a surface frame's references are given back even when no session takes it.
#pragma once

#include <cstdint>

#include <KVEngineRecords.h>
#include <SurfaceFrame.h>

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

namespace kvwrap {

constexpr int32_t kOk = 0;
constexpr int32_t kFailed = -1;

// A frame that no session takes: its surface references are still the library's to give back.
inline int32_t RefuseFrame(SAMPLE_PARAM* frame) {
    if (frame && kvcore::IsSurfaceFrame(frame->pbYUV, frame->pbV)) kvcore::ReleaseSurfaceFrame(frame->pbYUV, frame->pbU);
    return kFailed;
}

}  // namespace kvwrap
