// Drives a transform object the way the filter's frame road does, for tests that bypass the
// filter: configure and start it, then hand it pattern frames, each with a buffer lent from a
// FrameRoad.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include <engines/IKVTransformObject.h>

#include "FrameRoad.h"
#include "StreamTools.h"

namespace kvtest {

// Sets the record, registers the road's callback and starts the engine on the record's type.
inline HRESULT StartEngine(IKVTransformObject* engine, FrameRoad& road, ENCODER_PARAM& record) {
    HRESULT hr = engine->SetParam(TRANSFORM_PARAM_ENCODER, record.size, &record, 0, 0);
    if (hr != S_OK) return hr;
    ENCODER_CALLBACK callback = road.Callback();
    engine->SetParam(TRANSFORM_PARAM_CALLBACK, 0, &callback, 0, 0);
    return engine->Control(TRANSFORM_CMD_START, record.video_format_type, 0, 0);
}

// Frames first..first+count-1 of the pattern at the record's target size, 25 frames/s, each
// lent a buffer of capacity bytes (the road's own when negative) while the road has one to lend;
// the pictures are appended to *sent. False when the engine refused a frame.
inline bool SendPatternFrames(IKVTransformObject* engine, FrameRoad& road, const ENCODER_PARAM& record, int first,
                              int count, std::vector<uint8_t>* sent, int32_t capacity = -1, int noise = 0) {
    const int w = record.target_width, h = record.target_height;
    bool taken = true;
    for (int i = first; i < first + count; ++i) {
        std::vector<uint8_t> picture = PatternFrame(w, h, i, noise);
        sent->insert(sent->end(), picture.begin(), picture.end());
        SAMPLE_PARAM frame{};
        frame.rtStart = static_cast<int64_t>(i) * 400000;
        frame.rtStop = frame.rtStart + 400000;
        frame.pbOut = road.Lend();
        frame.cbOut = frame.pbOut ? (capacity >= 0 ? capacity : road.Capacity()) : 0;
        frame.pbYUV = picture.data();
        frame.pbU = frame.pbYUV + w * h;
        frame.pbV = frame.pbU + (w / 2) * (h / 2);
        const HRESULT hr = engine->Process(&frame);
        EXPECT_EQ(hr, S_OK);
        taken = taken && hr == S_OK;
    }
    return taken;
}

}  // namespace kvtest
