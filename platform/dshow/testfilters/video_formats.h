// Uncompressed video formats of the test filters: the ten colour spaces, their media types
// (VIDEOINFOHEADER or VIDEOINFOHEADER2), frame sizes and a moving test pattern (BT.601
// limited range).
#pragma once

#include <cstddef>
#include <cstdint>

#include <dshow/mtype.h>

// Numbered as the encoder numbers its input colour spaces.
enum class KvColorSpace { NV12 = 0, I420, YV12, YUY2, YVYU, UYVY, RGB32, RGB24, RGB565, RGB555 };
constexpr int kKvColorSpaceCount = 10;

struct KvVideoFormat {
    KvColorSpace space = KvColorSpace::I420;
    int width = 320;
    int height = 240;
    bool bottomUp = true;  // RGB only: positive biHeight, last row first in memory
    bool vih2 = false;     // VIDEOINFOHEADER2 instead of VIDEOINFOHEADER
    REFERENCE_TIME avgTimePerFrame = 400000;
    DWORD pictAspectX = 4, pictAspectY = 3;  // VIDEOINFOHEADER2 only
    DWORD interlaceFlags = 0;                // VIDEOINFOHEADER2 only
};

const GUID& KvSubtypeOf(KvColorSpace space);
WORD KvBitCountOf(KvColorSpace space);
bool KvIsRgb(KvColorSpace space);
// Bytes of one row of a packed or RGB frame (rounded up to four), or the luma width of a planar one.
size_t KvRowBytes(KvColorSpace space, int width);
// Bytes of one frame; 0 when the size is not valid (non-positive, or too large for 32 bits).
size_t KvFrameBytes(const KvVideoFormat& format);
// The largest frame side the filters take.
constexpr int kKvMaxFrameSide = 16384;
// Bytes of one row as other tools write raw frames: tightly packed (packed 4:2:2 by whole
// pairs), the luma width for the planar formats.
size_t KvPackedRowBytes(KvColorSpace space, int width);
// Bytes of one tightly packed frame (0 when the size is not valid).
size_t KvPackedFrameBytes(const KvVideoFormat& format);

// Frame rates the sources take, in frames per second.
constexpr double kKvMinFrameRate = 0.01, kKvMaxFrameRate = 1000.0;
// The frame time (100 ns units, rounded down) of num / den frames per second; false when a
// part is 0 or the rate is outside kKvMinFrameRate to kKvMaxFrameRate.
bool KvFrameTimeOf(uint64_t num, uint64_t den, REFERENCE_TIME* frameTime);
HRESULT KvBuildVideoType(const KvVideoFormat& format, CMediaType* pmt);
// Reads a video type built as above (or by anyone with these subtypes and format types).
bool KvParseVideoType(const AM_MEDIA_TYPE* pmt, KvVideoFormat* format);
// Frame `index` of the moving pattern; writes KvFrameBytes(format) bytes.
void KvRenderPattern(const KvVideoFormat& format, int index, BYTE* dst);
// The pattern's value at a pixel (the YUV a reader of any colour space should find).
void KvPatternPixel(int x, int y, int index, BYTE* yOut, BYTE* uOut, BYTE* vOut);
// The RGB the pattern's RGB formats hold at a pixel (BT.601, limited range).
void KvPatternRgb(int x, int y, int index, BYTE* r, BYTE* g, BYTE* b);
