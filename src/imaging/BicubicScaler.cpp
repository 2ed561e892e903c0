/*
 * Scales planar 4:2:0 pictures with 14-bit integer weights, eight columns at a time across and
 * sixteen down. Init must succeed first: it fixes the geometry, allocates both buffers and turns
 * the 16-bit phase table into weights and a start for each column. ScalePlanar420 then takes luma
 * and both chroma planes through ScalePlane, which filters each source row into the intermediate
 * buffer and blends those rows downwards with the 32-bit table. The chroma planes reuse luma's
 * steps and column filters, because halving source and destination alike leaves their ratio
 * unchanged.
 */
#include "imaging/BicubicScaler.h"

#include <cmath>
#include <cstring>
#include <xmmintrin.h>

#include "imaging/ImageBuf.h"
#include "imaging/SimdUtil.h"
#include "module/AlignedAlloc.h"

using namespace imgsimd;

namespace {

constexpr double kA = -0.75;

// AlignedAlloc64 takes a 32-bit size, so a larger request is refused here instead of being cut
// down by the cast to a buffer that is too small.
BYTE* AllocBuffer(size_t size) { return size > 0xFFFFFFFFu ? nullptr : (BYTE*)AlignedAlloc64((UINT)size); }

void FreeBuffer(BYTE*& p) {
    if (p != nullptr) AlignedFree64(p);
    p = nullptr;
}

// Adding 8192, half of 16384, rounds to nearest. The outer weights are negative, so a sum can
// leave the byte range: 4186112 is 255.5, rounds to 256 and is stored as 255.
inline BYTE Clamp14(int32_t sum) {
    const int32_t v = (sum + 8192) >> 14;
    return (BYTE)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The column filters: the four 16-bit weights of every column (rounded up to a multiple of 8
// columns), then the first source column of every column.
inline const int16_t* ColumnWeights(const BYTE* filters, INT) { return (const int16_t*)filters; }
// Weights take 8 bytes a column for the rounded-up count, so the starts of 100 columns begin at 8
// * 104 = 832. Writer and reader must pass the same used width or they disagree on this offset.
inline const INT* ColumnStarts(const BYTE* filters, INT usedW) { return (const INT*)(filters + 8 * ((usedW + 7) & ~7)); }

}  // namespace

void BicubicBuildKernelTable(void* table, double a, bool wide) {
    for (int i = 0; i < 256; ++i) {
        const double t = i / 256.0;
        // With a = -0.75 and t = 0.5 the four values are -0.09375, 0.59375, 0.59375 and -0.09375,
        // stored as -1536, 9728, 9728 and -1536. At t = 0 only the second is non-zero, 16384,
        // which still fits 16 bits.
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
    // Both tables are filled before the pointer is initialised, and the static storage keeps them
    // valid for every scaler in the process.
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

// The null intermediate pointer is what makes ScalePlanar420 refuse to run afterwards. Layout,
// used size and steps keep their last values.
void CBicubicScaler::Uninit() {
    FreeBuffer(m_pColumnFilters);
    FreeBuffer(m_pIntermediate);
    m_srcW = m_srcH = m_dstW = m_dstH = 0;
}

// The old buffers go before the arguments are checked, so a failed call leaves the scaler unusable
// even if it worked before.
INT CBicubicScaler::Init(INT srcW, INT srcH, INT dstW, INT dstH) {
    Uninit();
    // Two source rows are kept for the taps around the first and last centres.
    if (srcW <= 0 || srcH <= 2 || dstW <= 0 || dstH <= 0) return IMG_BADARG;
    const int64_t h = srcH - 2;
    // Cross products compare the two aspect ratios without dividing, and 64 bits hold them. For
    // 640 x 482 into 640 x 640, h is 480 and 409600 > 307200, so the picture takes the full width
    // and 480 rows.
    const int64_t wide = (int64_t)srcW * dstH, tall = h * dstW;
    INT layout = 0;
    int64_t usedW = dstW, usedH = dstH;
    if (wide > tall) {
        layout = 1;
        // Rounding down to a multiple of 4 keeps the halved chroma size whole and even. A result
        // below 4 becomes 0, which the check below rejects.
        usedH = (h * dstW / srcW) & ~(int64_t)3;
    } else if (wide < tall) {
        layout = 2;
        usedW = ((int64_t)srcW * dstH / h) & ~(int64_t)3;
    }
    if (usedW <= 0 || usedH <= 0) return IMG_BADARG;
    // Truncating the step keeps the last column's position inside the source: 640 into 480 gives
    // 1398101, slightly under 4/3 in 12.20 form.
    const double xStep = std::trunc(srcW * 1048576.0 / (double)usedW);
    const double yStep = std::trunc(1048576.0 * (double)h / (double)usedH);
    // A step must fit 32 bits, which limits the reduction to just under 4096 to 1.
    if (xStep > 4294967295.0 || yStep > 4294967295.0) return IMG_BADARG;

    m_iLayout = layout;
    m_iUsedWidth = (INT)usedW;
    m_iUsedHeight = (INT)usedH;
    m_dwXStep = (DWORD)xStep;
    m_dwYStep = (DWORD)yStep;
    // Each column needs 8 bytes of weights and 4 for its start; the 8 extra columns cover rounding
    // the weights up to a multiple of 8.
    m_pColumnFilters = AllocBuffer(12 * ((size_t)usedW + 8));
    // The intermediate holds every source row filtered to the used width.
    m_intermediateSize = ((size_t)usedW + 2) * ((size_t)srcH + 2) + 16;
    m_pIntermediate = AllocBuffer(m_intermediateSize);
    if (m_pColumnFilters == nullptr || m_pIntermediate == nullptr) {
        Uninit();
        return IMG_FAILED;
    }
    // Needs m_dwXStep and m_pColumnFilters, both set above. The sizes are recorded last, once
    // nothing more can fail.
    BuildColumnFilters(BicubicGetKernelTables(), m_iUsedWidth);
    m_srcW = srcW;
    m_srcH = srcH;
    m_dstW = dstW;
    m_dstH = dstH;
    return IMG_OK;
}

void CBicubicScaler::BuildColumnFilters(const BicubicKernelTables* table, INT usedWidth) {
    INT* starts = (INT*)ColumnStarts(m_pColumnFilters, usedWidth);
    int16_t* weights = (int16_t*)ColumnWeights(m_pColumnFilters, usedWidth);
    uint64_t pos = 0;
    // The top 12 bits of pos are the source column and the next 8 choose the phase. With a step of
    // 1398101, column 1 starts at source column 1 with phase 349525 >> 12 = 85. The padding
    // columns get weights but no start.
    for (INT j = 0; j < ((usedWidth + 7) & ~7); ++j, pos += m_dwXStep) {
        memcpy(weights + 4 * j, table->a[(pos & 0xFFFFF) >> 12], 8);
        if (j < usedWidth) starts[j] = (INT)(pos >> 20);
    }
}

namespace {

// Four taps of two neighbouring columns as eight words, madded with their weights: the sums
// (t0 w0 + t1 w1, t2 w2 + t3 w3) of both columns.
inline __m128i TwoColumns(const BYTE* row, INT k0, INT k1, __m128i weights) {
    int32_t a, b;
    // Copying exactly four bytes works at any alignment and reads nothing past the fourth tap,
    // which the bound in HorizontalPass relies on.
    memcpy(&a, row + k0, 4);
    memcpy(&b, row + k1, 4);
    const __m128i taps = _mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b));
    return _mm_madd_epi16(_mm_unpacklo_epi8(taps, _mm_setzero_si128()), weights);
}

// Four columns' rounded, shifted sums from the pair sums of columns (0, 1) and (2, 3).
inline __m128i FourSums(__m128i c01, __m128i c23) {
    const __m128 a = _mm_castsi128_ps(c01), b = _mm_castsi128_ps(c23);
    // The shuffles gather the first and the second pair sum of each column, so one addition
    // completes four columns. Rounding matches Clamp14, while clamping is left to the caller's
    // saturating packs.
    const __m128i sum = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                                      _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
    return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(8192)), 14);
}

}  // namespace

void CBicubicScaler::HorizontalPass(BYTE* out, const BYTE* in, INT width, INT outPitch, INT rows, INT inPitch,
                                    INT srcWidth) const {
    const INT* starts = ColumnStarts(m_pColumnFilters, m_iUsedWidth);
    const int16_t* weights = ColumnWeights(m_pColumnFilters, m_iUsedWidth);
    // Columns whose four taps lie inside the row go eight at a time; the rest clamp their taps.
    INT simd = 0;
    while (simd < width && starts[simd] + 3 < srcWidth) ++simd;
    // Starts never decrease, so the first column whose taps cross the edge ends the run. For 640
    // into 480 that run is 478 columns, cut to 472 here, and tail does the last 8.
    simd &= ~7;
    auto tail = [&](const BYTE* row, BYTE* o) {
        for (INT j = simd; j < width; ++j) {
            const INT k = starts[j];
            int32_t sum = 0;
            // Taps beyond the edge read the last pixel again, so the row is never read past
            // srcWidth.
            for (int t = 0; t < 4; ++t) sum += row[k + t < srcWidth ? k + t : srcWidth - 1] * weights[4 * j + t];
            o[j] = Clamp14(sum);
        }
    };
    INT r = 0;
    // Two rows per step share the column starts and weights.
    for (; r + 2 <= rows; r += 2) {
        const BYTE* row0 = in + (ptrdiff_t)r * inPitch;
        const BYTE* row1 = row0 + inPitch;
        BYTE* o0 = out + (ptrdiff_t)r * outPitch;
        BYTE* o1 = o0 + outPitch;
        for (INT j = 0; j < simd; j += 8) {
            const INT* k = starts + j;
            const int16_t* w = weights + 4 * j;
            const __m128i w01 = Load128(w), w23 = Load128(w + 8), w45 = Load128(w + 16), w67 = Load128(w + 24);
            const __m128i lo0 = FourSums(TwoColumns(row0, k[0], k[1], w01), TwoColumns(row0, k[2], k[3], w23));
            const __m128i hi0 = FourSums(TwoColumns(row0, k[4], k[5], w45), TwoColumns(row0, k[6], k[7], w67));
            const __m128i lo1 = FourSums(TwoColumns(row1, k[0], k[1], w01), TwoColumns(row1, k[2], k[3], w23));
            const __m128i hi1 = FourSums(TwoColumns(row1, k[4], k[5], w45), TwoColumns(row1, k[6], k[7], w67));
            // The saturating packs clamp to 0..255 and leave row 0 in the low eight bytes and row
            // 1 in the high eight.
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(lo0, hi0), _mm_packs_epi32(lo1, hi1));
            StoreLow64(o0 + j, bytes);
            StoreLow64(o1 + j, _mm_srli_si128(bytes, 8));
        }
        tail(row0, o0);
        tail(row1, o1);
    }
    for (; r < rows; ++r) {
        const BYTE* row = in + (ptrdiff_t)r * inPitch;
        BYTE* o = out + (ptrdiff_t)r * outPitch;
        for (INT j = 0; j < simd; j += 8) {
            const INT* k = starts + j;
            const int16_t* w = weights + 4 * j;
            const __m128i lo = FourSums(TwoColumns(row, k[0], k[1], Load128(w)), TwoColumns(row, k[2], k[3], Load128(w + 8)));
            const __m128i hi =
                FourSums(TwoColumns(row, k[4], k[5], Load128(w + 16)), TwoColumns(row, k[6], k[7], Load128(w + 24)));
            StoreLow64(o + j, _mm_packus_epi16(_mm_packs_epi32(lo, hi), _mm_setzero_si128()));
        }
        tail(row, o);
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
        // Near the bottom the missing rows are replaced by the last one. The first output row has
        // k = 0 and phase 0, so it copies input row 1.
        for (int q = 0; q < 4; ++q) tap[q] = in + (ptrdiff_t)(k + q < inRows ? k + q : inRows - 1) * inPitch;
        BYTE* o = out + (ptrdiff_t)y * outPitch;
        // Each 32-bit lane holds two weights, the first in the low word, as madd expects. The
        // 16-bit cast keeps a negative first weight from spilling into the second: -1536 and 9728
        // give 0x2600FA00.
        const __m128i w01 = _mm_set1_epi32((int)((uint32_t)(uint16_t)w[0] | (uint32_t)w[1] << 16));
        const __m128i w23 = _mm_set1_epi32((int)((uint32_t)(uint16_t)w[2] | (uint32_t)w[3] << 16));
        INT x = 0;
        for (; x + 16 <= width; x += 16) {
            const __m128i r0 = Load128(tap[0] + x), r1 = Load128(tap[1] + x), r2 = Load128(tap[2] + x),
                          r3 = Load128(tap[3] + x);
            // Rows interleaved byte by byte give the (row k, row k + 1) word pairs madd weighs.
            const __m128i p01[2] = {_mm_unpacklo_epi8(r0, r1), _mm_unpackhi_epi8(r0, r1)};
            const __m128i p23[2] = {_mm_unpacklo_epi8(r2, r3), _mm_unpackhi_epi8(r2, r3)};
            __m128i words[2];
            for (int h = 0; h < 2; ++h) {
                const __m128i s0 = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(p01[h], z), w01),
                                                 _mm_madd_epi16(_mm_unpacklo_epi8(p23[h], z), w23));
                const __m128i s1 = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(p01[h], z), w01),
                                                 _mm_madd_epi16(_mm_unpackhi_epi8(p23[h], z), w23));
                // Low halves are packed before high halves, which undoes the unpacking and puts
                // the columns back in order.
                words[h] = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(s0, round), 14),
                                           _mm_srai_epi32(_mm_add_epi32(s1, round), 14));
            }
            Store128(o + x, _mm_packus_epi16(words[0], words[1]));
        }
        for (; x < width; ++x)
            o[x] = Clamp14(tap[0][x] * w[0] + tap[1][x] * w[1] + tap[2][x] * w[2] + tap[3][x] * w[3]);
        // The window stops moving at the row before last; the phase goes on.
        a += m_dwYStep;
        // The whole part of a moves the window and the fraction stays as the next phase. With a
        // step of 1572864 (1.5), row 1 uses k = 1 and phase 128, and row 2 uses k = 3 and phase 0.
        if (y < rows - 2) k += (INT)(a >> 20);
        a &= 0xFFFFF;
    }
}

// The intermediate rows are packed at a pitch of width. Although const, this overwrites the
// scaler's one intermediate buffer, so calls on the same object must not overlap.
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
    // Both chroma planes are treated alike, so their order does not matter as long as source and
    // destination share it. A 640 x 480 image at pitch 640 has them at 307200 and 384000.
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
            // The lower bar takes whatever rows remain, so uneven halves still cover the plane.
            // With 640 rows and 480 used, chroma has 40 bar rows, 240 picture rows and 40 bar
            // rows.
            FillRows(out + (ptrdiff_t)(top + rows) * op, op, dstW >> s, all - top - rows, bar);
        } else if (m_iLayout == 2) {
            // The whole plane is filled first and the picture is then written over its middle, so
            // this order must stay.
            FillRows(out, op, dstW >> s, dstH >> s, bar);
            ScalePlane(out + (((dstW - uw) / 2) >> s), op, srcPlane[p], ip, sw, sh, uw >> s, uh >> s);
        } else {
            ScalePlane(out, op, srcPlane[p], ip, sw, sh, dstW >> s, dstH >> s);
        }
    }
    return IMG_OK;
}
