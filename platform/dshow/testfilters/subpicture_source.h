// Test source of sub-pictures: a raw-video source whose frames are sub-pictures of a given
// format and size; RequestSize changes the size from the next frame on (the frame carries the
// new media type). Buffers are sized for the largest size it may be asked for.
#pragma once

#include "raw_video_source.h"

// {4B1E8E51-6D3A-4C57-9F0B-2A64C1D0E702}
constexpr CLSID CLSID_KvSubPictureSource = {0x4B1E8E51, 0x6D3A, 0x4C57, {0x9F, 0x0B, 0x2A, 0x64, 0xC1, 0xD0, 0xE7, 0x02}};

struct KvSubPictureSourceConfig {
    KvRawVideoSourceConfig stream;  // format, count, times...; the pattern unless frames are given
    int maxWidth = 1920;
    int maxHeight = 1080;
};

class CSubPictureSource : public CRawVideoSource {
public:
    CSubPictureSource(LPUNKNOWN pUnk, HRESULT* phr, const KvSubPictureSourceConfig& config);
    // From the next frame on, sub-pictures of this size (no larger than the maximum).
    HRESULT RequestSize(int width, int height);
};
