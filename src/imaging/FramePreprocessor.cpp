/*
 * Fits planar 4:2:0 frames to the output geometry and mixes a sub-picture into them, wrapping raw
 * byte pointers in IMAGE_BUF records for the library calls. Init must succeed before Scale, which
 * reads the rectangles, layout and work buffer it stored; BlendOverlay needs none of these and
 * builds its alpha plane on first use. The object owns both buffers, and Uninit, which the
 * destructor also runs, frees them.
 */
#include "imaging/FramePreprocessor.h"

#include <cstring>
#include <limits>
#include <new>

#include "imaging/AlphaBlend.h"
#include "imaging/Resize.h"
#include "module/AlignedAlloc.h"

namespace {

// The record borrows data and owns nothing. Its pitch comes out equal to width, so the rows must
// be packed without padding.
IMAGE_BUF PlanarFrame(BYTE* data, INT width, INT height) {
    IMAGE_BUF img{};
    img.pbData = data;
    img.nWidth = width;
    img.nHeight = height;
    img.nFormat = IMGFMT_YV12;
    CFramePreprocessor::SetImageLayout(&img, IMGFMT_YV12);
    return img;
}

// The first failure of a sequence of steps is the one worth reporting.
void Keep(INT* result, INT step) {
    // Later steps still run after a failure; only their results are dropped.
    if (*result == IMG_OK) *result = step;
}

}  // namespace

CFramePreprocessor::CFramePreprocessor()
    : m_pAlpha(nullptr), m_pWork(nullptr), m_rcDst{}, m_rcSrc{}, m_iResizeMode(1), m_iLayout(0), m_workSize(0) {
    // A constructor has no result to return, so a failed allocation leaves null here and
    // BlendOverlay answers IMG_FAILED.
    m_pAlpha = new (std::nothrow) IMAGE_BUF{};
    if (m_pAlpha != nullptr) {
        m_pAlpha->nBitCount = 8;
        m_pAlpha->nFormat = IMGFMT_GRAY8;
    }
}

CFramePreprocessor::~CFramePreprocessor() { Uninit(); }

INT CFramePreprocessor::Init(const RECT* dst, const RECT* src, INT layout) {
    if (dst == nullptr || src == nullptr) return IMG_BADARG;
    m_rcDst = *dst;
    m_rcSrc = *src;
    m_iLayout = layout;
    // The old buffer goes before the new size is checked, so a failing Init leaves no buffer at
    // all rather than one sized for another rectangle.
    if (m_pWork != nullptr) {
        AlignedFree64(m_pWork);
        m_pWork = nullptr;
        m_workSize = 0;
    }
    const int64_t cw = (int64_t)src->right - src->left, ch = (int64_t)src->bottom - src->top;
    if (cw < 0 || ch < 0) return IMG_BADARG;
    // The luma area plus half of it for the chroma (the area times 1.5, truncated), in sizes
    // that cannot wrap: a rectangle whose picture does not fit an allocation gets no buffer.
    size_t area = 0, bytes = 0;
    // For 1280 x 720 the area is 921600 and bytes is 1382400. The UINT limit is needed because the
    // size is cast to UINT for the allocator.
    if (__builtin_mul_overflow((size_t)cw, (size_t)ch, &area) || __builtin_add_overflow(area, area / 2, &bytes) ||
        bytes > std::numeric_limits<UINT>::max())
        return IMG_FAILED;
    m_pWork = (BYTE*)AlignedAlloc64((UINT)bytes);
    if (m_pWork == nullptr) return IMG_FAILED;
    m_workSize = bytes;
    return IMG_OK;
}

INT CFramePreprocessor::Scale(BYTE* dst, const BYTE* src, INT srcW, INT srcH, INT dstW, INT dstH) {
    IMAGE_BUF in = PlanarFrame(const_cast<BYTE*>(src), srcW, srcH);
    IMAGE_BUF out = PlanarFrame(dst, dstW, dstH);
    // The differences are taken in 64 bits because right - left of two extreme INT values does not
    // fit an INT.
    const int64_t cropW = (int64_t)m_rcSrc.right - m_rcSrc.left, cropH = (int64_t)m_rcSrc.bottom - m_rcSrc.top;
    if (cropW > std::numeric_limits<INT>::max() || cropH > std::numeric_limits<INT>::max()) return IMG_BADARG;
    const INT cw = (INT)cropW, ch = (INT)cropH;
    INT result = IMG_OK;

    IMAGE_BUF* from = &in;
    const RECT* fromRect = &m_rcSrc;
    IMAGE_BUF work;
    // Only the sizes are compared. A rectangle as large as the frame skips the copy, and layout 0
    // then still hands m_rcSrc to the resize.
    if (cw != srcW || ch != srcH) {
        // A crop: copy the cropped part into the work picture first (equal sizes, no
        // resampling), then scale from there. The work buffer was sized for this rectangle.
        work = PlanarFrame(m_pWork, cw, ch);
        const RECT whole = {0, 0, cw, ch};
        Keep(&result, ImgFillColor(&work, 0));
        Keep(&result, ImgResizeRect(&work, &in, &m_iResizeMode, &whole, &m_rcSrc, &m_tables));
        from = &work;
        fromRect = nullptr;
    }

    switch (m_iLayout) {
        case 0:
            // Black goes down first because the resize targets m_rcDst alone; without it the bars
            // around the picture would keep old bytes.
            Keep(&result, ImgFillColor(&out, 0));
            Keep(&result, ImgResizeRect(&out, from, &m_iResizeMode, &m_rcDst, fromRect, &m_tables));
            break;
        case 1: Keep(&result, ImgResizeRect(&out, from, &m_iResizeMode, &m_rcDst, nullptr, &m_tables)); break;
        default: Keep(&result, ImgResizeRect(&out, from, &m_iResizeMode, nullptr, nullptr, &m_tables)); break;
    }
    return result;
}

INT CFramePreprocessor::BlendOverlay(BYTE* dst, const BYTE* sub, INT subW, INT subH, INT dstW, INT dstH) {
    if (m_pAlpha == nullptr || subW < 0 || subH < 0) return IMG_FAILED;
    IMAGE_BUF frame = PlanarFrame(dst, dstW, dstH);
    IMAGE_BUF picture = PlanarFrame(const_cast<BYTE*>(sub), subW, subH);
    // Work goes by 2 x 2 blocks: the blended area is the even part of the sub-picture.
    const RECT area = {0, 0, subW & ~1, subH & ~1};

    // The plane follows the sub-picture's size, so a later, larger picture never reads past it.
    if (m_pAlpha->pbData != nullptr && (m_pAlpha->nWidth != subW || m_pAlpha->nHeight != subH)) {
        AlignedFree64(m_pAlpha->pbData);
        m_pAlpha->pbData = nullptr;
    }
    if (m_pAlpha->pbData == nullptr) {
        // Rows are rounded up to whole 4-byte units: a width of 101 gives (808 + 31) / 32 = 26
        // units, a pitch of 104.
        const int64_t pitch = ((8 * (int64_t)subW + 31) / 32) * 4;
        const int64_t bytes = pitch * subH;
        if (bytes > (int64_t)std::numeric_limits<UINT>::max()) return IMG_FAILED;
        m_pAlpha->nBitCount = 8;
        // The size is recorded before the allocation. If that fails, pbData stays null, so the
        // next call tries again whatever its size.
        m_pAlpha->nWidth = subW;
        m_pAlpha->nHeight = subH;
        m_pAlpha->nPitch = (INT)pitch;
        m_pAlpha->pbData = (BYTE*)AlignedAlloc64((UINT)bytes);
        if (m_pAlpha->pbData == nullptr) return IMG_FAILED;
        memset(m_pAlpha->pbData, kOverlayAlpha, (size_t)bytes);
    }
    return ImgAlphaBlend(&frame, &picture, m_pAlpha, &area, &area);
}

// Packed rows are padded to 4 bytes, planar rows are not: RGB24 at width 5 needs 15 bytes and gets
// a pitch of 16. The width is widened first so that bits * w cannot overflow.
void CFramePreprocessor::SetImageLayout(IMAGE_BUF* img, INT format) {
    const int64_t w = img->nWidth;
    auto dwordPitch = [w](int64_t bits) { return (INT)(((bits * w + 31) / 32) * 4); };
    switch (format) {
        case IMGFMT_RGB24: img->nBitCount = 24; img->nPitch = dwordPitch(24); break;
        case IMGFMT_RGB32: img->nBitCount = 32; img->nPitch = dwordPitch(32); break;
        case IMGFMT_YV12:
        case IMGFMT_I420:
        case IMGFMT_PLANAR420: img->nBitCount = 12; img->nPitch = img->nWidth; break;
        case IMGFMT_YUY2:
        case IMGFMT_UYVY: img->nBitCount = 16; img->nPitch = dwordPitch(16); break;
        default: break;
    }
}

// Pointers are nulled after release, so a repeated call does nothing. Only the constructor makes
// the alpha record, so BlendOverlay fails from here on, while Init can still make a new work
// buffer.
void CFramePreprocessor::Uninit() {
    if (m_pAlpha != nullptr) {
        if (m_pAlpha->pbData != nullptr) AlignedFree64(m_pAlpha->pbData);
        delete m_pAlpha;
        m_pAlpha = nullptr;
    }
    if (m_pWork != nullptr) {
        AlignedFree64(m_pWork);
        m_pWork = nullptr;
        m_workSize = 0;
    }
}
