// The shared sub-picture: written by the "SubPic In" pin, read by every road that lays the
// overlay over a video frame (the frame road and the private graph's source).
#pragma once

#include <dshow/combase.h>
#include <win32/types.h>

#include "imaging/FramePreprocessor.h"

// The kept picture as three 4:2:0 planes: Y of nPicWidth x nPicHeight bytes, then U and V of a
// quarter of that each. pbPicture is null when there is no picture (readers blend nothing).
struct SUBPIC_BUFFER {
    BYTE* pbPicture;  // AlignedAlloc64 block of cbPicture bytes
    UINT cbPicture;   // the size the next allocation of pbPicture gets
    INT nPicWidth;
    INT nPicHeight;
};

// Blends the kept picture over the top-left corner of a planar 4:2:0 frame (frameW x frameH),
// holding `lock` (the lock that guards the record, CEncodeFilter::m_csSubPic) for the whole
// blend so that the pin can neither free nor resize the picture underneath. Returns whether a
// picture was blended.
inline bool BlendSubPicture(SUBPIC_BUFFER* record, CCritSec* lock, CFramePreprocessor* preprocessor, BYTE* frame,
                            INT frameW, INT frameH) {
    if (record == nullptr || lock == nullptr || preprocessor == nullptr || frame == nullptr) return false;
    CAutoLock guard(lock);
    if (record->pbPicture == nullptr || record->nPicWidth <= 0 || record->nPicHeight <= 0) return false;
    return preprocessor->BlendOverlay(frame, record->pbPicture, record->nPicWidth, record->nPicHeight, frameW,
                                      frameH) == IMG_OK;
}
