#include "imaging/BicubicScaler.h"

#include <cmath>
#include <cstring>

#include "AlignedAlloc.h"
#include "imaging/ImageBuf.h"
#include "imaging/SimdUtil.h"

using namespace imgsimd;

namespace {

constexpr double kA = -0.75;

BYTE* AllocBuffer(size_t size) { return size > 0xFFFFFFFFu ? nullptr : (BYTE*)AlignedAlloc64((UINT)size); }

void FreeBuffer(BYTE*& p) {
    if (p != nullptr) AlignedFree64(p);
    p = nullptr;
}

inline BYTE Clamp14(int32_t sum) {
    const int32_t v = (sum + 8192) >> 14;
    return (BYTE)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Where each group of four columns keeps its weights, and where the column starts follow.
inline const int16_t* GroupWeights(const BYTE* filters, INT group) { return (const int16_t*)(filters + 32 * group); }
inline const INT* ColumnStarts(const BYTE* filters, INT usedW) {
    return (const INT*)(filters + 32 * ((usedW + 3) / 4));
}

}  // namespace

void BicubicBuildKernelTable(void* table, double a, bool wide) {
    for (int i = 0; i < 256; ++i) {
        const double t = i / 256.0;
        const double v[4] = {
            ((a * t - ((2 * a) * t) * t) + ((a * t) * t) * t),
            ((1 - t * ((a + 3) * t)) + (((2 + a) * t) * t) * t),
            ((((3 + 2 * a) * t) * t - a * t) - (((2 + a) * t) * t) * t),
            ((a * t) * t - ((a * t) * t) * t),
        };
        int32_t w[4], sum = 0;
        for (int k = 0; k < 4; ++k) sum += w[k] = (int32_t)std::floor(16384.0 * v[k] + 0.5);
        const int32_t d = (16384 - sum) / 4;
        for (int k = 0; k < 4; ++k) {
            w[k] += d;
            if (wide)
                ((int32_t*)table)[4 * i + k] = w[k];
            else
                ((int16_t*)table)[8 * i + k] = ((int16_t*)table)[8 * i + 4 + k] = (int16_t)w[k];
        }
    }
}

const BicubicKernelTables* BicubicGetKernelTables() {
    static const BicubicKernelTables* const tables = [] {
        static BicubicKernelTables t;
        BicubicBuildKernelTable(t.a, kA, false);
        BicubicBuildKernelTable(t.b, kA, true);
        return &t;
    }();
    return tables;
}

CBicubicScaler::CBicubicScaler()
    : m_dwYStep(0), m_dwXStep(0), m_pColumnFilters(nullptr), m_pIntermediate(nullptr), m_iUsedWidth(0),
      m_iUsedHeight(0), m_iLayout(0), m_srcW(0), m_srcH(0), m_dstW(0), m_dstH(0), m_intermediateSize(0) {}

CBicubicScaler::~CBicubicScaler() { Uninit(); }

void CBicubicScaler::Uninit() {
    FreeBuffer(m_pColumnFilters);
    FreeBuffer(m_pIntermediate);
    m_srcW = m_srcH = m_dstW = m_dstH = 0;
}

INT CBicubicScaler::Init(INT srcW, INT srcH, INT dstW, INT dstH) {
    Uninit();
    // Two source rows are kept for the taps around the first and last centres.
    if (srcW <= 0 || srcH <= 2 || dstW <= 0 || dstH <= 0) return IMG_BADARG;
    const int64_t h = srcH - 2;
    const int64_t wide = (int64_t)srcW * dstH, tall = h * dstW;
    INT layout = 0;
    int64_t usedW = dstW, usedH = dstH;
    if (wide > tall) {
        layout = 1;
        usedH = (h * dstW / srcW) & ~(int64_t)3;
    } else if (wide < tall) {
        layout = 2;
        usedW = ((int64_t)srcW * dstH / h) & ~(int64_t)3;
    }
    if (usedW <= 0 || usedH <= 0) return IMG_BADARG;
    const double xStep = std::trunc(srcW * 1048576.0 / (double)usedW);
    const double yStep = std::trunc(1048576.0 * (double)h / (double)usedH);
    if (xStep > 4294967295.0 || yStep > 4294967295.0) return IMG_BADARG;

    m_iLayout = layout;
    m_iUsedWidth = (INT)usedW;
    m_iUsedHeight = (INT)usedH;
    m_dwXStep = (DWORD)xStep;
    m_dwYStep = (DWORD)yStep;
    m_pColumnFilters = AllocBuffer(16 * (size_t)usedW + 32);
    // The intermediate holds every source row filtered to the used width.
    m_intermediateSize = ((size_t)usedW + 2) * ((size_t)srcH + 2) + 16;
    m_pIntermediate = AllocBuffer(m_intermediateSize);
    if (m_pColumnFilters == nullptr || m_pIntermediate == nullptr) {
        Uninit();
        return IMG_FAILED;
    }
    BuildColumnFilters(BicubicGetKernelTables(), m_iUsedWidth);
    m_srcW = srcW;
    m_srcH = srcH;
    m_dstW = dstW;
    m_dstH = dstH;
    return IMG_OK;
}

void CBicubicScaler::BuildColumnFilters(const BicubicKernelTables* table, INT usedWidth) {
    INT* starts = (INT*)ColumnStarts(m_pColumnFilters, usedWidth);
    uint64_t pos = 0;
    for (INT j = 0; j < ((usedWidth + 3) & ~3); ++j, pos += m_dwXStep) {
        const int16_t* w = table->a[(pos & 0xFFFFF) >> 12];
        int16_t* g = (int16_t*)GroupWeights(m_pColumnFilters, j / 4);
        g[2 * (j % 4)] = w[0];
        g[2 * (j % 4) + 1] = w[1];
        g[8 + 2 * (j % 4)] = w[2];
        g[8 + 2 * (j % 4) + 1] = w[3];
        if (j < usedWidth) starts[j] = (INT)(pos >> 20);
    }
}

void CBicubicScaler::HorizontalPass(BYTE* out, const BYTE* in, INT width, INT outPitch, INT rows, INT inPitch,
                                    INT srcWidth) const {
    const INT* starts = ColumnStarts(m_pColumnFilters, m_iUsedWidth);
    // Columns whose four taps lie inside the row go four at a time; the rest clamp their taps.
    INT simd = 0;
    while (simd < width && starts[simd] + 3 < srcWidth) ++simd;
    simd &= ~3;
    const __m128i z = _mm_setzero_si128(), round = _mm_set1_epi32(8192);
    for (INT r = 0; r < rows; ++r) {
        const BYTE* row = in + (ptrdiff_t)r * inPitch;
        BYTE* o = out + (ptrdiff_t)r * outPitch;
        INT j = 0;
        for (; j < simd; j += 4) {
            int32_t taps[4];
            for (int q = 0; q < 4; ++q) memcpy(&taps[q], row + starts[j + q], 4);
            const __m128i v = _mm_setr_epi32(taps[0], taps[1], taps[2], taps[3]);
            // words: (t0 t1) pairs and (t2 t3) pairs of the four columns
            const __m128i lo = _mm_shuffle_epi32(_mm_unpacklo_epi8(v, z), _MM_SHUFFLE(3, 1, 2, 0));
            const __m128i hi = _mm_shuffle_epi32(_mm_unpackhi_epi8(v, z), _MM_SHUFFLE(3, 1, 2, 0));
            const int16_t* g = GroupWeights(m_pColumnFilters, j / 4);
            const __m128i sum = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi64(lo, hi), Load128(g)),
                                              _mm_madd_epi16(_mm_unpackhi_epi64(lo, hi), Load128(g + 8)));
            const __m128i px = _mm_srai_epi32(_mm_add_epi32(sum, round), 14);
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(px, px), z);
            const int32_t four = _mm_cvtsi128_si32(bytes);
            memcpy(o + j, &four, 4);
        }
        for (; j < width; ++j) {
            const int16_t* g = GroupWeights(m_pColumnFilters, j / 4);
            const INT k = starts[j], q = 2 * (j % 4);
            const int16_t w[4] = {g[q], g[q + 1], g[8 + q], g[8 + q + 1]};
            int32_t sum = 0;
            for (int t = 0; t < 4; ++t) sum += row[k + t < srcWidth ? k + t : srcWidth - 1] * w[t];
            o[j] = Clamp14(sum);
        }
    }
}

void CBicubicScaler::VerticalPass(BYTE* out, const BYTE* in, INT width, INT outPitch, INT rows, INT inPitch,
                                  INT inRows) const {
    const BicubicKernelTables* t = BicubicGetKernelTables();
    const __m128i z = _mm_setzero_si128(), round = _mm_set1_epi32(8192);
    uint32_t a = 0;
    INT k = 0;
    for (INT y = 0; y < rows; ++y) {
        const int32_t* w = t->b[a >> 12];
        const BYTE* tap[4];
        for (int q = 0; q < 4; ++q) tap[q] = in + (ptrdiff_t)(k + q < inRows ? k + q : inRows - 1) * inPitch;
        BYTE* o = out + (ptrdiff_t)y * outPitch;
        const __m128i w01 = _mm_set1_epi32((int)((uint32_t)(uint16_t)w[0] | (uint32_t)w[1] << 16));
        const __m128i w23 = _mm_set1_epi32((int)((uint32_t)(uint16_t)w[2] | (uint32_t)w[3] << 16));
        INT x = 0;
        for (; x + 16 <= width; x += 16) {
            const __m128i r0 = Load128(tap[0] + x), r1 = Load128(tap[1] + x), r2 = Load128(tap[2] + x),
                          r3 = Load128(tap[3] + x);
            __m128i words[4];
            for (int h = 0; h < 2; ++h) {
                const __m128i a0 = h ? _mm_unpackhi_epi8(r0, z) : _mm_unpacklo_epi8(r0, z);
                const __m128i a1 = h ? _mm_unpackhi_epi8(r1, z) : _mm_unpacklo_epi8(r1, z);
                const __m128i a2 = h ? _mm_unpackhi_epi8(r2, z) : _mm_unpacklo_epi8(r2, z);
                const __m128i a3 = h ? _mm_unpackhi_epi8(r3, z) : _mm_unpacklo_epi8(r3, z);
                const __m128i s0 = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a0, a1), w01),
                                                 _mm_madd_epi16(_mm_unpacklo_epi16(a2, a3), w23));
                const __m128i s1 = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a0, a1), w01),
                                                 _mm_madd_epi16(_mm_unpackhi_epi16(a2, a3), w23));
                words[h] = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(s0, round), 14),
                                           _mm_srai_epi32(_mm_add_epi32(s1, round), 14));
            }
            Store128(o + x, _mm_packus_epi16(words[0], words[1]));
        }
        for (; x < width; ++x)
            o[x] = Clamp14(tap[0][x] * w[0] + tap[1][x] * w[1] + tap[2][x] * w[2] + tap[3][x] * w[3]);
        // The window stops moving at the row before last; the phase goes on.
        a += m_dwYStep;
        if (y < rows - 2) k += (INT)(a >> 20);
        a &= 0xFFFFF;
    }
}

void CBicubicScaler::ScalePlane(BYTE* out, INT outPitch, const BYTE* in, INT inPitch, INT srcW, INT srcH, INT width,
                                INT rows) const {
    HorizontalPass(m_pIntermediate, in, width, width, srcH, inPitch, srcW);
    VerticalPass(out, m_pIntermediate, width, outPitch, rows, width, srcH);
}

namespace {
void FillRows(BYTE* p, INT pitch, INT width, INT rows, BYTE v) {
    for (INT r = 0; r < rows; ++r) memset(p + (ptrdiff_t)r * pitch, v, (size_t)width);
}
}  // namespace

INT CBicubicScaler::ScalePlanar420(BYTE* dst, const BYTE* src, INT dstW, INT dstPitch, INT dstH, INT srcW,
                                   INT srcPitch, INT srcH) {
    if (m_pIntermediate == nullptr || dst == nullptr || src == nullptr) return IMG_BADARG;
    if (srcW != m_srcW || srcH != m_srcH || dstW != m_dstW || dstH != m_dstH || srcPitch < srcW || dstPitch < dstW)
        return IMG_BADARG;
    const ptrdiff_t srcLuma = (ptrdiff_t)srcH * srcPitch, dstLuma = (ptrdiff_t)dstH * dstPitch;
    const BYTE* srcPlane[3] = {src, src + srcLuma, src + srcLuma + srcLuma / 4};
    BYTE* dstPlane[3] = {dst, dst + dstLuma, dst + dstLuma + dstLuma / 4};
    const INT uw = m_iUsedWidth, uh = m_iUsedHeight;
    for (int p = 0; p < 3; ++p) {
        const int s = p == 0 ? 0 : 1;  // chroma halves every size
        const BYTE bar = p == 0 ? 0 : 128;
        const INT op = dstPitch >> s, ip = srcPitch >> s, sw = srcW >> s, sh = srcH >> s;
        BYTE* out = dstPlane[p];
        if (m_iLayout == 1) {
            // Bars above and below; the chroma picture starts on a whole chroma row.
            const INT top = ((dstH - uh) / 2) >> s, rows = uh >> s, all = dstH >> s;
            FillRows(out, op, dstW >> s, top, bar);
            ScalePlane(out + (ptrdiff_t)top * op, op, srcPlane[p], ip, sw, sh, uw >> s, rows);
            FillRows(out + (ptrdiff_t)(top + rows) * op, op, dstW >> s, all - top - rows, bar);
        } else if (m_iLayout == 2) {
            FillRows(out, op, dstW >> s, dstH >> s, bar);
            ScalePlane(out + (((dstW - uw) / 2) >> s), op, srcPlane[p], ip, sw, sh, uw >> s, uh >> s);
        } else {
            ScalePlane(out, op, srcPlane[p], ip, sw, sh, dstW >> s, dstH >> s);
        }
    }
    return IMG_OK;
}
