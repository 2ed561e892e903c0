#include "imaging/AlphaBlend.h"

#include <xmmintrin.h>

#include "colorconv/cpu_features.h"
#include "imaging/SimdUtil.h"

using namespace imgsimd;

namespace {

inline BYTE Blend(unsigned d, unsigned s, unsigned a) { return (BYTE)((d * (256 - a) + s * a) >> 8); }

struct BlendArea {
    INT dl, dt, sl, st, w, h;
};

bool RowsHold(const IMAGE_BUF* img, INT bytesPerPixel) {
    return img->nWidth >= 0 && img->nHeight >= 0 && img->nPitch >= 0 &&
           (int64_t)img->nPitch >= (int64_t)img->nWidth * bytesPerPixel;
}

// The checks every kernel makes before it writes: pointers, then rectangles against their
// images, then the alpha image against the source rectangle it is read over.
HRESULT CheckArea(const IMAGE_BUF* dst, const IMAGE_BUF* src, const IMAGE_BUF* alpha, bool usesAlpha,
                  const RECT* dstRect, const RECT* srcRect, INT bytesPerPixel, BlendArea* area) {
    if (dst == nullptr || src == nullptr || dst->pbData == nullptr || src->pbData == nullptr) return E_POINTER;
    if (usesAlpha && (alpha == nullptr || alpha->pbData == nullptr)) return E_POINTER;
    if (dstRect == nullptr || srcRect == nullptr) return E_POINTER;
    const RECT& d = *dstRect;
    const RECT& s = *srcRect;
    if (!RowsHold(dst, bytesPerPixel) || !RowsHold(src, bytesPerPixel)) return E_INVALIDARG;
    if (d.left < 0 || d.top < 0 || s.left < 0 || s.top < 0) return E_INVALIDARG;
    if ((DWORD)d.right > (DWORD)dst->nWidth || (DWORD)d.bottom > (DWORD)dst->nHeight ||
        (DWORD)s.right > (DWORD)src->nWidth || (DWORD)s.bottom > (DWORD)src->nHeight)
        return E_INVALIDARG;
    if (d.right < d.left || d.bottom < d.top || s.right < s.left || s.bottom < s.top) return E_INVALIDARG;
    if (d.right - d.left != s.right - s.left || d.bottom - d.top != s.bottom - s.top) return E_INVALIDARG;
    // The alpha image is read at source coordinates; it must reach as far as the source
    // rectangle does.
    if (usesAlpha && (!RowsHold(alpha, 1) || s.right > alpha->nWidth || s.bottom > alpha->nHeight))
        return E_INVALIDARG;
    *area = {d.left, d.top, s.left, s.top, d.right - d.left, d.bottom - d.top};
    return S_OK;
}

// --- packed rows: portable ---------------------------------------------------------------

void RowRGB32_C(BYTE* d, const BYTE* s, const BYTE*, INT n) {
    for (INT x = 0; x < n; ++x, d += 4, s += 4) {
        const unsigned a = s[3];
        for (int c = 0; c < 3; ++c) d[c] = Blend(d[c], s[c], a);
    }
}

void RowRGB32Alpha_C(BYTE* d, const BYTE* s, const BYTE* a, INT n) {
    for (INT x = 0; x < n; ++x, d += 4, s += 4)
        for (int c = 0; c < 3; ++c) d[c] = Blend(d[c], s[c], a[x]);
}

void RowRGB24Alpha_C(BYTE* d, const BYTE* s, const BYTE* a, INT n) {
    for (INT x = 0; x < n; ++x, d += 3, s += 3)
        for (int c = 0; c < 3; ++c) d[c] = Blend(d[c], s[c], a[x]);
}

void RowYUY2Alpha_C(BYTE* d, const BYTE* s, const BYTE* a, INT n) {
    for (INT x = 0; x < n; ++x, d += 2, s += 2) {
        d[0] = Blend(d[0], s[0], a[x]);
        d[1] = Blend(d[1], s[1], a[x]);
    }
}

// --- packed rows: SSE2 (a zero alpha lane leaves a destination byte exactly as it was) ------

void RowRGB32_SSE2(BYTE* d, const BYTE* s, const BYTE*, INT n) {
    INT x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128i sv = Load128(s + 4 * x);
        const __m128i a = _mm_srli_epi32(sv, 24);
        const __m128i a3 = _mm_or_si128(a, _mm_or_si128(_mm_slli_epi32(a, 8), _mm_slli_epi32(a, 16)));
        Store128(d + 4 * x, BlendBytes(Load128(d + 4 * x), sv, a3));
    }
    RowRGB32_C(d + 4 * x, s + 4 * x, nullptr, n - x);
}

void RowRGB32Alpha_SSE2(BYTE* d, const BYTE* s, const BYTE* a, INT n) {
    const __m128i rgbMask = _mm_set1_epi32(0x00FFFFFF);
    INT x = 0;
    for (; x + 4 <= n; x += 4) {
        DWORD a4;
        memcpy(&a4, a + x, 4);
        __m128i av = _mm_cvtsi32_si128((int)a4);
        av = _mm_unpacklo_epi8(av, av);
        av = _mm_and_si128(_mm_unpacklo_epi16(av, av), rgbMask);
        Store128(d + 4 * x, BlendBytes(Load128(d + 4 * x), Load128(s + 4 * x), av));
    }
    RowRGB32Alpha_C(d + 4 * x, s + 4 * x, a + x, n - x);
}

void RowRGB24Alpha_SSE2(BYTE* d, const BYTE* s, const BYTE* a, INT n) {
    INT x = 0;
    for (; x + 8 <= n; x += 8) {
        BYTE spread[24];
        for (int i = 0; i < 8; ++i) spread[3 * i] = spread[3 * i + 1] = spread[3 * i + 2] = a[x + i];
        BYTE* dp = d + 3 * x;
        const BYTE* sp = s + 3 * x;
        Store128(dp, BlendBytes(Load128(dp), Load128(sp), Load128(spread)));
        StoreLow64(dp + 16, BlendBytes(LoadLow64(dp + 16), LoadLow64(sp + 16), LoadLow64(spread + 16)));
    }
    RowRGB24Alpha_C(d + 3 * x, s + 3 * x, a + x, n - x);
}

void RowYUY2Alpha_SSE2(BYTE* d, const BYTE* s, const BYTE* a, INT n) {
    INT x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m128i av = LoadLow64(a + x);
        Store128(d + 2 * x, BlendBytes(Load128(d + 2 * x), Load128(s + 2 * x), _mm_unpacklo_epi8(av, av)));
    }
    RowYUY2Alpha_C(d + 2 * x, s + 2 * x, a + x, n - x);
}

typedef void (*PackedRowFn)(BYTE* d, const BYTE* s, const BYTE* a, INT n);

HRESULT BlendPacked(IMAGE_BUF* dst, const IMAGE_BUF* src, const IMAGE_BUF* alpha, const RECT* dstRect,
                    const RECT* srcRect, bool usesAlpha, INT bytesPerPixel, PackedRowFn row) {
    BlendArea ar;
    const HRESULT hr = CheckArea(dst, src, alpha, usesAlpha, dstRect, srcRect, bytesPerPixel, &ar);
    if (hr != S_OK) return hr;
    for (INT y = 0; y < ar.h; ++y) {
        BYTE* d = dst->pbData + (ptrdiff_t)(ar.dt + y) * dst->nPitch + (ptrdiff_t)ar.dl * bytesPerPixel;
        const BYTE* s = src->pbData + (ptrdiff_t)(ar.st + y) * src->nPitch + (ptrdiff_t)ar.sl * bytesPerPixel;
        const BYTE* a = usesAlpha ? alpha->pbData + (ptrdiff_t)(ar.st + y) * alpha->nPitch + ar.sl : nullptr;
        row(d, s, a, ar.w);
    }
    return S_OK;
}

// --- planar -------------------------------------------------------------------------------

struct PlanarView {
    BYTE* luma;
    BYTE* second;
    BYTE* third;
    INT pitch, chromaPitch;
};

PlanarView ViewOf(const IMAGE_BUF* img, INT left, INT top) {
    PlanarView v;
    v.pitch = img->nPitch;
    v.chromaPitch = img->nPitch >> 1;
    const ptrdiff_t chromaAt = (ptrdiff_t)(top >> 1) * v.chromaPitch + (left >> 1);
    v.luma = img->pbData + (ptrdiff_t)top * v.pitch + left;
    v.second = img->pbData + ImgPlanarSecondPlane(img->nPitch, img->nHeight) + chromaAt;
    v.third = img->pbData + ImgPlanarThirdPlane(img->nPitch, img->nHeight) + chromaAt;
    return v;
}

// Pixel pairs [from, pairs) of one row pair, one pair at a time.
void PlanarPairs_C(BYTE* d0, BYTE* d1, BYTE* dc2, BYTE* dc3, const BYTE* s0, const BYTE* s1, const BYTE* sc2,
                   const BYTE* sc3, const BYTE* a0, const BYTE* a1, INT from, INT pairs) {
    for (INT i = from; i < pairs; ++i) {
        const INT x = 2 * i;
        d0[x] = Blend(d0[x], s0[x], a0[x]);
        d0[x + 1] = Blend(d0[x + 1], s0[x + 1], a0[x + 1]);
        d1[x] = Blend(d1[x], s1[x], a1[x]);
        d1[x + 1] = Blend(d1[x + 1], s1[x + 1], a1[x + 1]);
        dc2[i] = Blend(dc2[i], sc2[i], a0[x]);
        dc3[i] = Blend(dc3[i], sc3[i], a0[x]);
    }
}

// Eight chroma samples with the alphas of the even columns of the pair's upper row.
inline void BlendChroma8(BYTE* d, const BYTE* s, __m128i evenAlpha) {
    const __m128i z = _mm_setzero_si128();
    const __m128i r = BlendWords(_mm_unpacklo_epi8(LoadLow64(d), z), _mm_unpacklo_epi8(LoadLow64(s), z), evenAlpha);
    StoreLow64(d, _mm_packus_epi16(r, z));
}

// Sixteen pixels of both rows and eight chroma samples of each plane per step.
INT PlanarPairs_SSE2(BYTE* d0, BYTE* d1, BYTE* dc2, BYTE* dc3, const BYTE* s0, const BYTE* s1, const BYTE* sc2,
                     const BYTE* sc3, const BYTE* a0, const BYTE* a1, INT pairs) {
    const __m128i evenMask = _mm_set1_epi16(0x00FF);
    INT i = 0;
    for (; i + 8 <= pairs; i += 8) {
        const INT x = 2 * i;
        _mm_prefetch((const char*)(s0 + x + 64), _MM_HINT_NTA);
        _mm_prefetch((const char*)(s1 + x + 64), _MM_HINT_NTA);
        const __m128i top = Load128(a0 + x);
        Store128(d1 + x, BlendBytes(Load128(d1 + x), Load128(s1 + x), Load128(a1 + x)));
        const __m128i even = _mm_and_si128(top, evenMask);
        BlendChroma8(dc2 + i, sc2 + i, even);
        BlendChroma8(dc3 + i, sc3 + i, even);
        Store128(d0 + x, BlendBytes(Load128(d0 + x), Load128(s0 + x), top));
    }
    return i;
}

}  // namespace

HRESULT ImgBlendRGB32(IMAGE_BUF* dst, const IMAGE_BUF* src, const RECT* dstRect, const RECT* srcRect, INT useSse2) {
    return BlendPacked(dst, src, nullptr, dstRect, srcRect, false, 4, useSse2 ? RowRGB32_SSE2 : RowRGB32_C);
}

HRESULT ImgBlendRGB32Alpha(IMAGE_BUF* dst, const IMAGE_BUF* src, const IMAGE_BUF* alpha, const RECT* dstRect,
                           const RECT* srcRect, INT useSse2) {
    return BlendPacked(dst, src, alpha, dstRect, srcRect, true, 4, useSse2 ? RowRGB32Alpha_SSE2 : RowRGB32Alpha_C);
}

HRESULT ImgBlendRGB24Alpha(IMAGE_BUF* dst, const IMAGE_BUF* src, const IMAGE_BUF* alpha, const RECT* dstRect,
                           const RECT* srcRect, INT useSse2) {
    return BlendPacked(dst, src, alpha, dstRect, srcRect, true, 3, useSse2 ? RowRGB24Alpha_SSE2 : RowRGB24Alpha_C);
}

HRESULT ImgBlendYUY2Alpha(IMAGE_BUF* dst, const IMAGE_BUF* src, const IMAGE_BUF* alpha, const RECT* dstRect,
                          const RECT* srcRect, INT useSse2) {
    return BlendPacked(dst, src, alpha, dstRect, srcRect, true, 2, useSse2 ? RowYUY2Alpha_SSE2 : RowYUY2Alpha_C);
}

HRESULT ImgBlendPlanar420(IMAGE_BUF* dst, const IMAGE_BUF* src, const IMAGE_BUF* alpha, const RECT* dstRect,
                          const RECT* srcRect, INT useSse2) {
    BlendArea ar;
    const HRESULT hr = CheckArea(dst, src, alpha, true, dstRect, srcRect, 1, &ar);
    if (hr != S_OK) return hr;
    const PlanarView dv = ViewOf(dst, ar.dl, ar.dt);
    const PlanarView sv = ViewOf(src, ar.sl, ar.st);
    const INT pairs = ar.w >> 1;
    for (INT j = 0; j < (ar.h >> 1); ++j) {
        BYTE* d0 = dv.luma + (ptrdiff_t)(2 * j) * dv.pitch;
        BYTE* d1 = d0 + dv.pitch;
        const BYTE* s0 = sv.luma + (ptrdiff_t)(2 * j) * sv.pitch;
        const BYTE* s1 = s0 + sv.pitch;
        const BYTE* a0 = alpha->pbData + (ptrdiff_t)(ar.st + 2 * j) * alpha->nPitch + ar.sl;
        const BYTE* a1 = a0 + alpha->nPitch;
        BYTE* dc2 = dv.second + (ptrdiff_t)j * dv.chromaPitch;
        BYTE* dc3 = dv.third + (ptrdiff_t)j * dv.chromaPitch;
        const BYTE* sc2 = sv.second + (ptrdiff_t)j * sv.chromaPitch;
        const BYTE* sc3 = sv.third + (ptrdiff_t)j * sv.chromaPitch;
        const INT done = useSse2 ? PlanarPairs_SSE2(d0, d1, dc2, dc3, s0, s1, sc2, sc3, a0, a1, pairs) : 0;
        PlanarPairs_C(d0, d1, dc2, dc3, s0, s1, sc2, sc3, a0, a1, done, pairs);
    }
    return S_OK;
}

INT ImgAlphaBlend(IMAGE_BUF* dst, const IMAGE_BUF* src, const IMAGE_BUF* alpha, const RECT* dstRect,
                  const RECT* srcRect) {
    if (dst == nullptr || src == nullptr) return IMG_BADARG;
    if (dst->nFormat != src->nFormat || dst->pbData == nullptr || src->pbData == nullptr) return IMG_BADARG;
    const RECT dr = dstRect ? *dstRect : RECT{0, 0, dst->nWidth, dst->nHeight};
    const RECT sr = srcRect ? *srcRect : RECT{0, 0, src->nWidth, src->nHeight};
    const INT sse2 = (g_dwCpuFeatures & KV_CPU_SSE2) ? 1 : 0;
    const bool givenAlpha = alpha != nullptr && alpha->pbData != nullptr;
    const IMAGE_BUF* usable = givenAlpha ? alpha : src->pAlpha;
    if (usable != nullptr && usable->pbData == nullptr) usable = nullptr;

    HRESULT hr;
    switch (dst->nFormat) {
        case IMGFMT_RGB32:
            hr = givenAlpha ? ImgBlendRGB32Alpha(dst, src, alpha, &dr, &sr, sse2) : ImgBlendRGB32(dst, src, &dr, &sr, sse2);
            break;
        case IMGFMT_RGB24:
        case IMGFMT_YUY2:
        case IMGFMT_YV12:
        case IMGFMT_I420:
            if (usable == nullptr) return IMG_FAILED;
            if (dst->nFormat == IMGFMT_RGB24)
                hr = ImgBlendRGB24Alpha(dst, src, usable, &dr, &sr, sse2);
            else if (dst->nFormat == IMGFMT_YUY2)
                hr = ImgBlendYUY2Alpha(dst, src, usable, &dr, &sr, sse2);
            else
                hr = ImgBlendPlanar420(dst, src, usable, &dr, &sr, sse2);
            break;
        case IMGFMT_GRAY8:
        case IMGFMT_UYVY: return IMG_UNSUPPORTED;
        default: return IMG_BADARG;
    }
    return hr < 0 ? IMG_FAILED : IMG_OK;
}
