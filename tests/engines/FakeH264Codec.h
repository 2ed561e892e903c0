// A small stand-in H.264 codec library for the engine tests: it has the export set of the
// own H.264 library, and every frame comes back as one short made-up unit written into the
// frame's output buffer. The records here are this fake's own.
#pragma once

#include <cstdint>

struct FAKE_H264_PARAM {
    int32_t width;
    int32_t height;
    int32_t bit_rate;
    int32_t idr_interval;
};

struct FAKE_H264_FRAME {
    uint8_t* pbYUV;
    uint8_t* pbU;
    uint8_t* pbV;
    uint8_t* pbOut;
    int32_t cbOut;
    uint32_t codecWord;  // written by the library
    int64_t rtStart;
    int64_t rtStop;
    int32_t discontinuity;
};

struct FAKE_H264_UNIT {
    uint8_t* data;
    int32_t length;
    int32_t type;
    uint32_t codecWord;
    int64_t rtStart;
    int64_t rtStop;
};

// Units start with this marker, then the frame's number as one byte, then the first luma byte.
constexpr uint8_t kFakeUnitMarker[] = {0x00, 0x00, 0x00, 0x01, 0x09};
constexpr int32_t kFakeUnitLength = sizeof(kFakeUnitMarker) + 2;
constexpr int32_t kFakeIdrType = 2;
constexpr int32_t kFakeOtherType = 0;
// KV264_Deliver results.
constexpr int32_t kFakeDeliverUnit = 0;
constexpr int32_t kFakeDeliverEnd = 1;
// KV264_Encode answers this for a frame marked to make the library throw.
constexpr int64_t kFakeThrowStart = -77;

extern "C" {
typedef int32_t (*PFN_KV264_Create)(const FAKE_H264_PARAM* param, void** session);
typedef int32_t (*PFN_KV264_Delete)(void* session);
typedef int32_t (*PFN_KV264_Deliver)(void* session, FAKE_H264_UNIT* unit);
typedef int32_t (*PFN_KV264_Encode)(void* session, FAKE_H264_FRAME* frame);
typedef int32_t (*PFN_KV264_ReSet)(void* session);
typedef int32_t (*PFN_KV264_Dyn_UpdateBit)(void* session, int32_t kbps);
typedef int32_t (*PFN_KV264_GetDefaultParameter)(FAKE_H264_PARAM* param);
typedef int32_t (*PFN_KV264_ValidParameter)(const FAKE_H264_PARAM* param);
typedef uint32_t (*PFN_KV264_QueryGPUSupport)(uint32_t vgaType);
// Test hook: sessions created and not yet deleted.
typedef int32_t (*PFN_FakeH264_LiveSessions)();
}
