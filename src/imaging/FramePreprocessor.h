// The filter's one way into the image library: crops, letterboxes and scales planar 4:2:0
// frames to the output geometry, and lays the sub-picture over a frame with a constant alpha.
//
// Every frame is one buffer: a w x h luma plane (pitch w) followed by the two chroma planes
// at the library's planar layout. No lock of its own: callers serialise every call.
#pragma once

#include "imaging/ImageBuf.h"
#include "imaging/Resample.h"

class CFramePreprocessor {
public:
    // The mix of every sub-picture pixel: 100/256.
    static constexpr BYTE kOverlayAlpha = 100;

    CFramePreprocessor();
    ~CFramePreprocessor();
    CFramePreprocessor(const CFramePreprocessor&) = delete;
    CFramePreprocessor& operator=(const CFramePreprocessor&) = delete;

    // Keeps the output rectangle (output coordinates), the source rectangle (input
    // coordinates) and the layout (0 letterbox, 1 crop, other values stretch), and replaces
    // the work buffer by one the size of a planar picture of the source rectangle.
    // IMG_OK, IMG_BADARG for a rectangle of negative size, IMG_FAILED when the work buffer
    // cannot be allocated.
    INT Init(const RECT* dst, const RECT* src, INT layout);
    // Crops, letterboxes or stretches src (srcW x srcH) into dst (dstW x dstH). Allocates
    // nothing once a geometry has been scaled before. IMG_OK, or the result of the step that
    // failed (the output is then black for layout 0 and may be stale otherwise).
    INT Scale(BYTE* dst, const BYTE* src, INT srcW, INT srcH, INT dstW, INT dstH);
    // Blends the sub-picture (subW x subH) over the top-left corner of the frame, in place.
    // IMG_OK, or IMG_FAILED when nothing could be blended (a sub-picture larger than the
    // frame, or no memory for the alpha plane).
    INT BlendOverlay(BYTE* dst, const BYTE* sub, INT subW, INT subH, INT dstW, INT dstH);
    // Sets nBitCount and nPitch of a record from its width for the given format code; other
    // codes leave it unchanged.
    static void SetImageLayout(IMAGE_BUF* img, INT format);
    // Releases the alpha plane and the work buffer.
    void Uninit();

    // For tests and diagnostics.
    const IMAGE_BUF* AlphaImage() const { return m_pAlpha; }
    const BYTE* WorkBuffer() const { return m_pWork; }
    size_t WorkBufferSize() const { return m_workSize; }
    UINT TableBuilds() const { return m_tables.BuildCount(); }

private:
    IMAGE_BUF* m_pAlpha;  // constant alpha plane, sized to the current sub-picture
    BYTE* m_pWork;        // the cropped source picture
    RECT m_rcDst;
    RECT m_rcSrc;
    INT m_iResizeMode;  // interpolation handed to the resize: bilinear
    INT m_iLayout;
    size_t m_workSize;
    ImgResampleCache m_tables;  // resampler tables per geometry, kept between frames
};
