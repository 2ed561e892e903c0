// Decoded pictures against the test source's moving pattern: the YUV each source pixel
// stands for (the pattern's own values for the YUV formats; for the RGB formats the BT.601
// limited-range conversion of the RGB the source wrote), and the PSNR of a decoded I420 frame
// against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <dshow/testfilters/video_formats.h>

namespace kvtest {

double Psnr(double sse, size_t count);

struct PatternReference {
    KvVideoFormat format;
    int index = 0;
    std::vector<BYTE> frame;  // the source frame, RGB formats only
    PatternReference(const KvVideoFormat& f, int i);
    void At(int x, int y, BYTE* py, BYTE* pu, BYTE* pv) const;
};

// PSNR of the luma and chroma of a decoded w x h I420 frame against source frame ref.index.
double PatternPsnr(const uint8_t* frame, int w, int h, const PatternReference& ref);

}  // namespace kvtest
