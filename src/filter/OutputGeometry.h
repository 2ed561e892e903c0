// Output geometry of an encoder record: source and target size, frame rates, display aspect,
// crop, whether the filter must scale or letterbox the frames itself, and the rectangles it
// scales between. Also the two format rules applied before a record reaches an engine: the
// MPEG-2 family's three signalable aspect ratios and the H.264 level and bit-rate limits.
#pragma once

#include <cstdint>

#include <win32/types.h>

#include "KVEncoderParam.h"

// Shrinks rect to a wanted shape and centres it in its old place. The shape is that of a
// picture of display aspect ax1:ay1 in a frame of rect's pixels whose display aspect is ax2:ay2
// (terms of 0 fall back to pixel sizes; with all of them 0 the shape is other's size, applied
// only when flag is not 0). Shapes that reduce to a zero term, or whose products would not fit
// 64 bits, leave rect as it is.
void ComputeAspectRect(int flag, RECT* rect, const RECT* other, int32_t ax1, int32_t ay1, int32_t ax2, int32_t ay2);

// Euclid with the larger value first; a zero second value gives the first (so 0 for (0, 0)).
int32_t GreatestCommonDivisor(int32_t a, int32_t b);

// Raises the H.264 level to what the frame size, macroblock rate and bit rate need, and caps the
// bit rate at the limit of the size class.
void AdjustH264Level(ENCODER_PARAM* record);

// The format rules: MPEG-2 family records get 4:3, 16:9 or 1:1 (E_FAIL when the target aspect
// has a zero term), H.264 records AdjustH264Level; 0 otherwise.
HRESULT NormalizeEncoderParam(ENCODER_PARAM* record);

// What the filter knows of its input (all from the input type) and its pre-processing setting.
struct OUTPUT_GEOMETRY_INPUT {
    int32_t srcWidth;   // m_iSrcWidth, 0 before an input type
    int32_t srcHeight;  // m_iSrcHeight
    int32_t aspectX;    // m_iAspectX
    int32_t aspectY;    // m_iAspectY
    double frameRate;   // m_dFrameRate
    int32_t resizeMode; // m_VppParam.resize_mode: 0 letterbox, 1 crop, other stretch
};

struct OUTPUT_GEOMETRY {
    int32_t outWidth;   // m_iOutWidth
    int32_t outHeight;  // m_iOutHeight
    BOOL needResize;    // m_bNeedResize
    // Valid when needResize: the rectangles for CFramePreprocessor::Init(&outputRect, &sourceRect, resizeMode).
    RECT outputRect;
    RECT sourceRect;
};

// The Intel engine types, which scale by themselves and so never need the filter's scaling.
bool IsSelfScalingEncoderType(uint32_t codecType);

// Whether a record's geometry lies in the range the filter works with, pictures of at most
// maxSide pixels a side: sizes (width, height, target size) of 0, taken from elsewhere, or 1 to
// maxSide; crop coordinates at most maxSide from the origin; display-aspect terms of 0 (none)
// or positive, the source's at most maxSide and the target's at most what
// ComputeOutputGeometry derives itself from such a record, so that a completed record passes
// again.
bool EncoderGeometryInRange(const ENCODER_PARAM& record, int32_t maxSide);

// Completes the record's geometry and computes the filter's results. The filter member is
//   OUTPUT_GEOMETRY g; ::ComputeOutputGeometry(record, {m_iSrcWidth, ...}, &g);
//   m_iOutWidth = g.outWidth; m_iOutHeight = g.outHeight; m_bNeedResize = g.needResize;
//   if (g.needResize) m_pPreprocessor->Init(&g.outputRect, &g.sourceRect, m_VppParam.resize_mode);
// Always returns 0.
int ComputeOutputGeometry(ENCODER_PARAM* record, const OUTPUT_GEOMETRY_INPUT& input, OUTPUT_GEOMETRY* geometry);
