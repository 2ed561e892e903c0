/*
 * Resizes packed 4:2:2 pictures by working out each destination column's source byte offsets and
 * 8-bit fraction once, in a plan, and then walking the rows with it. WithPlan rejects bad
 * arguments and gets the plan, ForEachRow finds the two source rows and the vertical fraction, and
 * a row function writes the pixels. ImgResizeYUY2 picks the form by processor flags, so the same
 * input can give different bytes on different processors. The eight-pixel form uses no plan and
 * steps its own 16.16 positions.
 */
#include "imaging/Yuy2Resize.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "colorconv/cpu_features.h"

namespace {

// One entry per destination pixel: its Y offset, the chroma offset of its own pair (U for an
// even, V for an odd destination pixel), the V offset of its pair, and fx.
struct Yuy2Column {
    INT y, chroma, v;
    BYTE fx;
};

// base has to stay first: ReleaseYuy2 gets its address and frees that as the whole block. The
// three tables lie behind the struct in the same block, so none is freed by itself.
struct Yuy2Plan {
    ImgCachedPlan base;
    INT xStep, yStep;
    Yuy2Column* cols;
    INT* yOffsets;    // the SSE2 row's tables
    BYTE* weights2;
};

void ReleaseYuy2(ImgCachedPlan* p) { free(p); }

// (size - 1) * 256 / destination size, computed wide so no size overflows.
INT Step8(INT src, INT dst) { return (INT)(((int64_t)src * 256 - 256) / dst); }

Yuy2Plan* BuildYuy2(const ImgPlanKey& key) {
    const size_t w = (size_t)key.dstW;
    const size_t colsAt = (sizeof(Yuy2Plan) + 15) & ~(size_t)15;
    const size_t offsAt = colsAt + w * sizeof(Yuy2Column);
    const size_t weightsAt = offsAt + w * sizeof(INT);
    BYTE* block = (BYTE*)malloc(weightsAt + 2 * w);
    if (block == nullptr) return nullptr;
    Yuy2Plan* p = new (block) Yuy2Plan{};
    p->base.key = key;
    p->base.release = ReleaseYuy2;
    p->cols = (Yuy2Column*)(block + colsAt);
    p->yOffsets = (INT*)(block + offsAt);
    p->weights2 = block + weightsAt;
    p->xStep = Step8(key.srcW, key.dstW);
    p->yStep = Step8(key.srcH, key.dstH);
    int64_t x = 0;
    // Width 4 to 8 gives a step of 96, or 0.375 pixel. Pixel 3 then sits at 288: ix 1, fx 32, luma
    // byte 2, chroma byte 3 as an odd pixel of pair 0, weights 223 and 32.
    for (size_t k = 0; k < w; ++k, x += p->xStep) {
        const INT ix = (INT)(x >> 8);
        const BYTE fx = (BYTE)(x & 0xFF);
        const INT pair = 4 * (ix >> 1);
        p->cols[k] = {2 * ix, pair + ((k & 1) ? 3 : 1), pair + 3, fx};
        p->yOffsets[k] = 2 * ix;
        // Taken from 255 because 256 would not fit a byte and would wrap to 0 at fx 0.
        p->weights2[2 * k] = (BYTE)(255 - fx);
        p->weights2[2 * k + 1] = fx;
    }
    return p;
}

// With w in 0..255, b never fully replaces a, and equal inputs come back unchanged. The fraction
// is dropped: 10 and 20 at w 64 give 3200 >> 8 = 12.
inline unsigned L(unsigned a, unsigned b, unsigned w) { return (a * (256 - w) + b * w) >> 8; }

// Rows of one call: next is the row below only where its weight is not 0, and a partner pixel
// is read only where its weight is not 0, so a one-row or one-pixel source is never read past.
template <class Row>
void ForEachRow(const Yuy2Plan* p, BYTE* dst, INT dH, INT dPitch, const BYTE* src, INT sPitch, Row row) {
    int64_t y = 0;
    for (INT r = 0; r < dH; ++r, y += p->yStep) {
        // The step rounds down, so with several source rows y stays below (rows - 1) * 256 and the
        // row below exists; with one row the step is 0 and fy stays 0.
        const BYTE* R = src + (ptrdiff_t)(y >> 8) * sPitch;
        const BYTE fy = (BYTE)(y & 0xFF);
        row(dst + (ptrdiff_t)r * dPitch, R, fy == 0 ? R : R + sPitch, fy);
    }
}

inline unsigned Partner(const BYTE* row, INT o, BYTE fx) { return fx == 0 ? row[o] : row[o + 2]; }

void PortableRow(const Yuy2Plan* p, BYTE* out, const BYTE* R, const BYTE* N, BYTE fy, INT dW) {
    for (INT k = 0; k + 1 < dW; k += 2) {
        for (int h = 0; h < 2; ++h) {
            const Yuy2Column& c = p->cols[k + h];
            const unsigned T = L(R[c.y], Partner(R, c.y, c.fx), c.fx);
            const unsigned B = L(N[c.y], Partner(N, c.y, c.fx), c.fx);
            out[2 * (k + h)] = (BYTE)L(T, B, fy);
        }
        // U and V follow their own pixel's position and can come from different pairs: 8 to 4
        // wide, pixels 2 and 3 sit in source pixels 3 and 5, so U is byte 5 and V byte 11.
        out[2 * k + 1] = R[p->cols[k].chroma];
        out[2 * k + 3] = R[p->cols[k + 1].chroma];
    }
}

void Sse2Row(BYTE* out, const BYTE* R, const BYTE* N, INT dW, const INT* offs, const BYTE* w2, BYTE fy) {
    for (INT k = 0; k + 1 < dW; k += 2) {
        for (int h = 0; h < 2; ++h) {
            const INT o = offs[k + h];
            const unsigned fx = w2[2 * (k + h) + 1];
            const unsigned v0 = L(R[o], N[o], fy);
            const unsigned v1 = fx == 0 ? 0 : L(R[o + 2], N[o + 2], fy);
            // The weights add up to 255, so 200 in all four samples gives 51000 >> 8 = 199.
            out[2 * (k + h)] = (BYTE)((w2[2 * (k + h)] * v0 + fx * v1) >> 8);
        }
        // Both chroma bytes from the pair of the first pixel.
        const INT pair = 4 * ((offs[k] >> 1) >> 1);
        // In the 8 to 4 case pixel 3 gets its V from byte 7, where the portable row takes byte 11.
        out[2 * k + 1] = R[pair + 1];
        out[2 * k + 3] = R[pair + 3];
    }
}

template <class Body>
void WithPlan(INT dW, INT dH, const BYTE* dst, const BYTE* src, INT sW, INT sH, ImgResampleCache* cache, Body body) {
    if (dst == nullptr || src == nullptr || dW <= 0 || dH <= 0 || sW <= 0 || sH <= 0) return;
    // The key holds sizes but no pitches or addresses, since the plan stores only steps and
    // offsets within a row; it fits other buffers of the same sizes.
    const ImgPlanKey key = {kImgPlanYUY2, dW, dH, sW, sH, 0, 0, 0.0, 0.0, 0.0, 0.0};
    ImgPlanHold<Yuy2Plan> hold(cache, key, BuildYuy2);
    if (hold.get() != nullptr) body(hold.get());
}

}  // namespace

void ImgResizeYUY2Portable(BYTE* dst, INT dstWidth, INT dstHeight, INT dstPitch, const BYTE* src, INT srcWidth,
                           INT srcHeight, INT srcPitch, ImgResampleCache* cache) {
    WithPlan(dstWidth, dstHeight, dst, src, srcWidth, srcHeight, cache, [&](const Yuy2Plan* p) {
        ForEachRow(p, dst, dstHeight, dstPitch, src, srcPitch, [&](BYTE* out, const BYTE* R, const BYTE* N, BYTE fy) {
            PortableRow(p, out, R, N, fy, dstWidth);
        });
    });
}

// The pair-per-step MMX form computes the portable bytes.
void ImgResizeYUY2Mmx(BYTE* dst, INT dstWidth, INT dstHeight, INT dstPitch, const BYTE* src, INT srcWidth,
                      INT srcHeight, INT srcPitch, ImgResampleCache* cache) {
    ImgResizeYUY2Portable(dst, dstWidth, dstHeight, dstPitch, src, srcWidth, srcHeight, srcPitch, cache);
}

void ImgResizeYUY2Sse2(BYTE* dst, INT dstWidth, INT dstHeight, INT dstPitch, const BYTE* src, INT srcWidth,
                       INT srcHeight, INT srcPitch, ImgResampleCache* cache) {
    WithPlan(dstWidth, dstHeight, dst, src, srcWidth, srcHeight, cache, [&](const Yuy2Plan* p) {
        ForEachRow(p, dst, dstHeight, dstPitch, src, srcPitch, [&](BYTE* out, const BYTE* R, const BYTE* N, BYTE fy) {
            Sse2Row(out, R, N, dstWidth, p->yOffsets, p->weights2, fy);
        });
    });
}

void ImgResizeYUY2RowSse2(BYTE* dstRow, const BYTE* srcRow, INT dstWidth, INT srcPitch, const INT* columnOffsets,
                          const BYTE* columnWeights, BYTE fy) {
    if (dstRow == nullptr || srcRow == nullptr || columnOffsets == nullptr || columnWeights == nullptr) return;
    Sse2Row(dstRow, srcRow, fy == 0 ? srcRow : srcRow + srcPitch, dstWidth, columnOffsets, columnWeights, fy);
}

void ImgResizeYUY2(BYTE* dst, INT dstWidth, INT dstHeight, INT dstPitch, const BYTE* src, INT srcWidth,
                   INT srcHeight, INT srcPitch, ImgResampleCache* cache) {
    if (g_dwCpuFeatures & KV_CPU_SSE2)
        ImgResizeYUY2Sse2(dst, dstWidth, dstHeight, dstPitch, src, srcWidth, srcHeight, srcPitch, cache);
    else if (g_dwCpuFeatures & KV_CPU_MMX)
        ImgResizeYUY2Mmx(dst, dstWidth, dstHeight, dstPitch, src, srcWidth, srcHeight, srcPitch, cache);
    else
        ImgResizeYUY2Portable(dst, dstWidth, dstHeight, dstPitch, src, srcWidth, srcHeight, srcPitch, cache);
}

void ImgResizeYUY2MmxAlt(BYTE* dst, INT dstWidth, INT dstHeight, const BYTE* src, INT srcWidth, INT srcHeight,
                         INT srcPitch) {
    if (dstWidth <= 0) return;
    // A width of 5 gives rows of 8 bytes, with no room kept for the fifth column.
    ImgResizeYUY2Portable(dst, dstWidth, dstHeight, 4 * (dstWidth / 2), src, srcWidth, srcHeight, srcPitch);
}

void ImgResizeYUY2Block8(BYTE* dst, INT dstWidth, INT dstHeight, INT dstPitch, const BYTE* src, INT srcWidth,
                         INT srcHeight, INT srcPitch) {
    if (dst == nullptr || src == nullptr || dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return;
    // 16.16 positions held wide: (size << 16) would overflow 32 bits from 32768 on.
    const int64_t xStep = ((int64_t)srcWidth * 65536 - 65536) / dstWidth;
    const int64_t yStep = ((int64_t)srcHeight * 65536 - 65536) / dstHeight;
    int64_t y = 0;
    for (INT r = 0; r < dstHeight; ++r, y += yStep) {
        const BYTE* R = src + (ptrdiff_t)(y >> 16) * srcPitch;
        const unsigned fy = (unsigned)(y >> 8) & 0xFF;
        const BYTE* N = fy == 0 ? R : R + srcPitch;
        BYTE* out = dst + (ptrdiff_t)r * dstPitch;
        int64_t x = 0;
        for (INT k = 0; k < dstWidth / 8 * 8; ++k, x += xStep) {
            const INT ix = (INT)(x >> 16);
            const unsigned fx = (unsigned)(x >> 8) & 0xFF;
            // The weights are never negative and add up to 256: fx = fy = 128 gives 64 each, fx =
            // fy = 255 gives w00 0, w01 1, w10 1, w11 254.
            const unsigned w11 = (fx * fy) >> 8, w01 = fx - w11, w10 = fy - w11, w00 = 256 - fx - fy + w11;
            const INT o = 2 * ix;
            const unsigned r1 = fx == 0 ? 0 : R[o + 2], n1 = fx == 0 ? 0 : N[o + 2];
            // Each row's sum loses two bits before the two are added, so the result can be one
            // below a single shift by 8: samples of 1 with fy 1 give (63 + 0) >> 6 = 0.
            out[2 * k] = (BYTE)((((w00 * R[o] + w01 * r1) >> 2) + ((w10 * N[o] + w11 * n1) >> 2)) >> 6);
            const INT c = 4 * (ix >> 1) + ((k & 1) ? 3 : 1);
            out[2 * k + 1] = (BYTE)(((((256 - fy) * R[c]) >> 2) + ((fy * N[c]) >> 2)) >> 6);
        }
    }
}

INT ImgResizeYUY2Image(const BYTE* src, INT srcWidth, INT srcHeight, INT srcPitch, BYTE* dst, INT dstWidth,
                       INT dstHeight, INT dstPitch) {
    if (src == nullptr || dst == nullptr) return 0;
    // Equal sizes are copied here because the resize would still move pixels: 4 to 4 wide has a
    // step of 192, which puts pixel 1 at 0.75.
    if (srcWidth == dstWidth && srcHeight == dstHeight) {
        if (srcWidth > 0)
            for (INT r = 0; r < srcHeight; ++r)
                memcpy(dst + (ptrdiff_t)r * dstPitch, src + (ptrdiff_t)r * srcPitch, (size_t)srcWidth * 2);
        return 1;
    }
    ImgResizeYUY2(dst, dstWidth, dstHeight, dstPitch, src, srcWidth, srcHeight, srcPitch);
    return 1;
}
