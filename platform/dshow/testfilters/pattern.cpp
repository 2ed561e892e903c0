// The moving test pattern, rendered by rows from small tables rather than pixel by pixel, so
// that a run of the built-in pattern measures the encoder and not the pattern.
//
// Luma is a diagonal ramp, 16 + (x + y + 3i) % 220: every row is the same 220-periodic ramp
// shifted by (y + 3i), so it is copied from one table. Chroma U depends on the column band
// x / 8 alone and V on the row band y / 8 alone, so a chroma row is one table row (U) or one
// value (V). The RGB formats take BT.601 limited range of those values; with V constant along
// a row and U constant along eight pixels, the conversion is done eight pixels at a time in
// 16-bit lanes, each product 298 * (Y - 16) split into 256 * (Y - 16) + 42 * (Y - 16) so that
// every intermediate fits, with the same rounding as the per-pixel formula.
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "video_formats.h"

namespace {

constexpr int kLumaPeriod = 220;

BYTE Clamp(int v) { return (BYTE)(v < 0 ? 0 : v > 255 ? 255 : v); }

// BT.601, limited range.
void YuvToRgb(BYTE y, BYTE u, BYTE v, BYTE* r, BYTE* g, BYTE* b) {
    int c = 298 * (y - 16), d = u - 128, e = v - 128;
    *r = Clamp((c + 409 * e + 128) >> 8);
    *g = Clamp((c - 100 * d - 208 * e + 128) >> 8);
    *b = Clamp((c + 516 * d + 128) >> 8);
}

BYTE PatternU(int x, int index) { return (BYTE)(16 + ((x / 8 * 16 + 5 * index) % 225)); }
BYTE PatternV(int y, int index) { return (BYTE)(16 + ((y / 8 * 16 + 7 * index) % 225)); }
int LumaShift(int y, int index) { return (int)(((long long)y + 3LL * index) % kLumaPeriod); }

// floor(k * d / 256) and the remainder, so that floor((256 q + r + t) / 256) = q + floor((r + t) / 256).
struct Split {
    short q, r;
};
Split SplitProduct(int k, int d) {
    const int p = k * d;
    const int q = (p >= 0) ? p / 256 : -((-p + 255) / 256);
    return {(short)q, (short)(p - 256 * q)};
}

// The tables of one frame: the luma ramp (also as 16-bit Y - 16 and 42 (Y - 16)), the U row,
// and the per-column halves of the chroma products.
struct FrameTables {
    int width;
    std::vector<BYTE> ramp;          // 16 + k % 220, k < width + 220
    std::vector<short> luma, luma42;  // Y - 16 and 42 (Y - 16) of the ramp
    std::vector<BYTE> u;             // U at each column
    std::vector<short> bq, br, gq, gr;  // 516 d and -100 d split, d = U - 128, per column

    FrameTables(int w, int index, bool rgb) : width(w) {
        const size_t n = (size_t)w + kLumaPeriod + 32;
        ramp.resize(n);
        for (size_t k = 0; k < n; ++k) ramp[k] = (BYTE)(16 + k % kLumaPeriod);
        u.resize((size_t)w + 16);
        for (int x = 0; x < w + 16; ++x) u[(size_t)x] = PatternU(x, index);
        if (!rgb) return;
        luma.resize(n);
        luma42.resize(n);
        for (size_t k = 0; k < n; ++k) {
            luma[k] = (short)(ramp[k] - 16);
            luma42[k] = (short)(42 * luma[k]);
        }
        bq.resize((size_t)w + 16);
        br.resize(bq.size());
        gq.resize(bq.size());
        gr.resize(bq.size());
        for (size_t x = 0; x < bq.size(); ++x) {
            const int d = u[x] - 128;
            const Split b = SplitProduct(516, d), g = SplitProduct(-100, d);
            bq[x] = b.q;
            br[x] = (short)(b.r + 128);
            gq[x] = g.q;
            gr[x] = g.r;
        }
    }
};

void RenderPlanar(const KvVideoFormat& f, int index, BYTE* dst, const FrameTables& t) {
    const size_t w = (size_t)f.width, h = (size_t)f.height;
    const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    for (size_t y = 0; y < h; ++y) std::memcpy(dst + y * w, t.ramp.data() + LumaShift((int)y, index), w);
    BYTE* chroma = dst + w * h;
    // U of chroma column cx is the pattern's U at x = 2 cx.
    std::vector<BYTE> uRow(cw), pairs(2 * cw);
    for (size_t cx = 0; cx < cw; ++cx) uRow[cx] = t.u[2 * cx];
    for (size_t cy = 0; cy < ch; ++cy) {
        const BYTE v = PatternV((int)(2 * cy), index);
        if (f.space == KvColorSpace::NV12) {
            if (cy % 4 == 0) {  // V changes every fourth chroma row
                for (size_t cx = 0; cx < cw; ++cx) {
                    pairs[2 * cx] = uRow[cx];
                    pairs[2 * cx + 1] = v;
                }
            }
            std::memcpy(chroma + cy * 2 * cw, pairs.data(), 2 * cw);
        } else {
            BYTE* first = chroma + cy * cw;            // U for I420, V for YV12
            BYTE* second = chroma + cw * ch + cy * cw;
            const bool i420 = f.space == KvColorSpace::I420;
            if (i420) {
                std::memcpy(first, uRow.data(), cw);
                std::memset(second, v, cw);
            } else {
                std::memset(first, v, cw);
                std::memcpy(second, uRow.data(), cw);
            }
        }
    }
}

// Packed 4:2:2: luma from the ramp interleaved with a chroma row of the current eight-row band
// (the chroma of a pair is that of its first pixel, and the band of x & ~1 is that of x).
void RenderPacked(const KvVideoFormat& f, int index, BYTE* dst, const FrameTables& t) {
    const int w = f.width, h = f.height;
    const size_t stride = KvRowBytes(f.space, w);
    const bool lumaFirst = f.space != KvColorSpace::UYVY;
    const bool uFirst = f.space != KvColorSpace::YVYU;
    std::vector<BYTE> chroma((size_t)w + 16);
    int band = -1;
    for (int y = 0; y < h; ++y) {
        if (y / 8 != band) {
            band = y / 8;
            const BYTE v = PatternV(y, index);
            for (int x = 0; x < w; x += 2) {
                chroma[(size_t)x] = uFirst ? t.u[(size_t)x] : v;
                chroma[(size_t)x + 1] = uFirst ? v : t.u[(size_t)x];
            }
        }
        const BYTE* luma = t.ramp.data() + LumaShift(y, index);
        BYTE* line = dst + (size_t)y * stride;
        int x = 0;
        for (; x + 16 <= w; x += 16) {
            const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma.data() + x));
            const __m128i a = lumaFirst ? l : c, b = lumaFirst ? c : l;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 2 * x), _mm_unpacklo_epi8(a, b));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 2 * x + 16), _mm_unpackhi_epi8(a, b));
        }
        for (; x < w; ++x) {
            line[2 * x + (lumaFirst ? 0 : 1)] = luma[x];
            line[2 * x + (lumaFirst ? 1 : 0)] = chroma[(size_t)x];
        }
        // An odd width leaves the second luma and chroma of the last pair (and any row padding) zero.
        std::memset(line + 2 * (size_t)w, 0, stride - 2 * (size_t)w);
    }
}

inline __m128i Load(const short* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The conversion's constants of one V (one band of eight rows).
struct BandConstants {
    BYTE v;
    __m128i rq, rr, gq, gr;
    explicit BandConstants(BYTE value) : v(value) {
        const int e = v - 128;
        const Split rs = SplitProduct(409, e), gs = SplitProduct(-208, e);
        rq = _mm_set1_epi16(rs.q);
        rr = _mm_set1_epi16((short)(rs.r + 128));
        gq = _mm_set1_epi16(gs.q);
        gr = _mm_set1_epi16((short)(gs.r + 128));
    }
};

// Eight pixels of R, G and B (16-bit, unclamped): luma from ramp position `at`, chroma of
// column `column` (the U of a whole aligned group of eight).
struct Rgb8 {
    __m128i r, g, b;
};

inline Rgb8 RgbOf8(const FrameTables& t, const BandConstants& c, size_t at, size_t column) {
    const __m128i y = Load(t.luma.data() + at), y42 = Load(t.luma42.data() + at);
    Rgb8 p;
    p.r = _mm_add_epi16(_mm_add_epi16(y, c.rq), _mm_srai_epi16(_mm_add_epi16(y42, c.rr), 8));
    p.g = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(y, Load(t.gq.data() + column)), c.gq),
                        _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(y42, Load(t.gr.data() + column)), c.gr), 8));
    p.b = _mm_add_epi16(_mm_add_epi16(y, Load(t.bq.data() + column)),
                        _mm_srai_epi16(_mm_add_epi16(y42, Load(t.br.data() + column)), 8));
    return p;
}

// Sixteen pixels from two groups of eight, in each RGB layout.
struct Rgb32Pixels {
    static constexpr size_t kBytes = 4;
    static void Store(BYTE* out, const Rgb8& a, const Rgb8& b) {
        const __m128i bb = _mm_packus_epi16(a.b, b.b), gg = _mm_packus_epi16(a.g, b.g), rr = _mm_packus_epi16(a.r, b.r);
        const __m128i alpha = _mm_set1_epi8((char)0xFF);
        const __m128i bgLo = _mm_unpacklo_epi8(bb, gg), bgHi = _mm_unpackhi_epi8(bb, gg);
        const __m128i raLo = _mm_unpacklo_epi8(rr, alpha), raHi = _mm_unpackhi_epi8(rr, alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(bgLo, raLo));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(bgLo, raLo));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_unpacklo_epi16(bgHi, raHi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), _mm_unpackhi_epi16(bgHi, raHi));
    }
};

// Four BGRX pixels squeezed to twelve BGR bytes in the low part of the register.
inline __m128i Bgr4(__m128i px) {
    const __m128i lo24 = _mm_set1_epi64x(0x0000000000FFFFFFLL), mid24 = _mm_set1_epi64x(0x0000FFFFFF000000LL);
    const __m128i lowLane = _mm_set_epi32(0, 0, -1, -1);
    const __m128i pairs = _mm_or_si128(_mm_and_si128(px, lo24), _mm_and_si128(_mm_srli_epi64(px, 8), mid24));
    return _mm_or_si128(_mm_and_si128(pairs, lowLane), _mm_srli_si128(_mm_andnot_si128(lowLane, pairs), 2));
}

// 48 bytes: the first three groups of four are stored whole (each store's last four bytes are
// overwritten by the next), the last one as eight and four bytes.
struct Rgb24Pixels {
    static constexpr size_t kBytes = 3;
    static void Store(BYTE* out, const Rgb8& a, const Rgb8& b) {
        const __m128i bb = _mm_packus_epi16(a.b, b.b), gg = _mm_packus_epi16(a.g, b.g), rr = _mm_packus_epi16(a.r, b.r);
        const __m128i zero = _mm_setzero_si128();
        const __m128i bgLo = _mm_unpacklo_epi8(bb, gg), bgHi = _mm_unpackhi_epi8(bb, gg);
        const __m128i rLo = _mm_unpacklo_epi8(rr, zero), rHi = _mm_unpackhi_epi8(rr, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Bgr4(_mm_unpacklo_epi16(bgLo, rLo)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), Bgr4(_mm_unpackhi_epi16(bgLo, rLo)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), Bgr4(_mm_unpacklo_epi16(bgHi, rHi)));
        const __m128i last = Bgr4(_mm_unpackhi_epi16(bgHi, rHi));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 36), last);
        const int tail = _mm_cvtsi128_si32(_mm_srli_si128(last, 8));
        std::memcpy(out + 44, &tail, 4);
    }
};

// 5-6-5 or 5-5-5 words, built from the clamped bytes: the high byte takes R's top five bits and
// G's top bits, the low byte the rest of G and B's top five.
template <bool k565>
struct Rgb16Pixels {
    static constexpr size_t kBytes = 2;
    static void Store(BYTE* out, const Rgb8& a, const Rgb8& b) {
        const __m128i bb = _mm_packus_epi16(a.b, b.b), gg = _mm_packus_epi16(a.g, b.g), rr = _mm_packus_epi16(a.r, b.r);
        __m128i hi, lo;
        const __m128i b5 = _mm_and_si128(_mm_srli_epi16(bb, 3), _mm_set1_epi8(0x1F));
        if (k565) {
            hi = _mm_or_si128(_mm_and_si128(rr, _mm_set1_epi8((char)0xF8)), _mm_and_si128(_mm_srli_epi16(gg, 5), _mm_set1_epi8(0x07)));
            lo = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(gg, 3), _mm_set1_epi8((char)0xE0)), b5);
        } else {
            hi = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(rr, 1), _mm_set1_epi8(0x7C)), _mm_and_si128(_mm_srli_epi16(gg, 6), _mm_set1_epi8(0x03)));
            lo = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(gg, 2), _mm_set1_epi8((char)0xE0)), b5);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(lo, hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(lo, hi));
    }
};

void StorePixel(KvColorSpace space, BYTE* p, BYTE r, BYTE g, BYTE b) {
    switch (space) {
        case KvColorSpace::RGB32: p[0] = b, p[1] = g, p[2] = r, p[3] = 0xFF; break;
        case KvColorSpace::RGB24: p[0] = b, p[1] = g, p[2] = r; break;
        case KvColorSpace::RGB565: {
            const WORD w = (WORD)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
            p[0] = (BYTE)w, p[1] = (BYTE)(w >> 8);
            break;
        }
        default: {
            const WORD w = (WORD)(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
            p[0] = (BYTE)w, p[1] = (BYTE)(w >> 8);
            break;
        }
    }
}

// Row dy of a band from its strips: group k's eight pixels start at pixel dy of strip k.
template <size_t P>
void CopyBandRow(BYTE* line, const BYTE* strips, size_t groups, size_t dy) {
    auto from = [&](size_t k) { return strips + (k * 16 + dy) * P; };
    auto load = [](const BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    auto stream = [&](size_t at, __m128i v) { _mm_stream_si128(reinterpret_cast<__m128i*>(line + at), v); };
    size_t k = 0;
    // The frame is written whole for another filter to read: where the row is aligned its
    // stores need not pass through the cache (they are fenced at the end of the frame).
    if ((reinterpret_cast<uintptr_t>(line) & 15) == 0) {
        if constexpr (8 * P % 16 == 0) {
            for (; k < groups; ++k)
                for (size_t b = 0; b < 8 * P; b += 16) stream(8 * k * P + b, load(from(k) + b));
        } else if constexpr (P == 3) {
            // Two groups are 48 bytes: three whole stores, the middle one half from each.
            for (; k + 2 <= groups; k += 2) {
                const BYTE *a = from(k), *b = from(k + 1);
                stream(24 * k, load(a));
                stream(24 * k + 16, _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + 16)),
                                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b))));
                stream(24 * k + 32, load(b + 8));
            }
        }
    }
    for (; k < groups; ++k) std::memcpy(line + 8 * k * P, from(k), 8 * P);
}

// A band of eight rows shares V, and a group of eight columns shares U, so within a band the
// group's eight pixels of row dy are pixels dy .. dy + 7 of one sixteen-pixel strip whose luma
// is the ramp from the band's first row: each strip is converted once and its rows copied.
template <class Pixels>
void RenderRgb(const KvVideoFormat& f, int index, BYTE* dst, const FrameTables& t) {
    constexpr size_t P = Pixels::kBytes;
    const int w = f.width, h = f.height;
    const size_t stride = KvRowBytes(f.space, w);
    const size_t groups = (size_t)w / 8;
    std::vector<BYTE> strips(groups * 16 * P);
    for (int y0 = 0; y0 < h; y0 += 8) {
        const BandConstants c(PatternV(y0, index));
        const size_t s0 = (size_t)LumaShift(y0, index);
        for (size_t k = 0; k < groups; ++k) {
            const size_t at = s0 + 8 * k;
            Pixels::Store(strips.data() + k * 16 * P, RgbOf8(t, c, at, 8 * k), RgbOf8(t, c, at + 8, 8 * k));
        }
        for (int dy = 0; dy < 8 && y0 + dy < h; ++dy) {
            const int y = y0 + dy;
            BYTE* line = dst + (size_t)(f.bottomUp ? h - 1 - y : y) * stride;
            CopyBandRow<P>(line, strips.data(), groups, (size_t)dy);
            const size_t s = (size_t)LumaShift(y, index);
            for (size_t x = 8 * groups; x < (size_t)w; ++x) {
                BYTE r, g, b;
                YuvToRgb(t.ramp[s + x], t.u[x], c.v, &r, &g, &b);
                StorePixel(f.space, line + x * P, r, g, b);
            }
            std::memset(line + (size_t)w * P, 0, stride - (size_t)w * P);
        }
    }
    _mm_sfence();
}

}  // namespace

void KvPatternPixel(int x, int y, int index, BYTE* yOut, BYTE* uOut, BYTE* vOut) {
    // Diagonal luma ramp and colour bands, both moving with the frame index.
    *yOut = (BYTE)(16 + (x + LumaShift(y, index)) % kLumaPeriod);
    *uOut = PatternU(x, index);
    *vOut = PatternV(y, index);
}

void KvPatternRgb(int x, int y, int index, BYTE* r, BYTE* g, BYTE* b) {
    BYTE Y, U, V;
    KvPatternPixel(x, y, index, &Y, &U, &V);
    YuvToRgb(Y, U, V, r, g, b);
}

void KvRenderPattern(const KvVideoFormat& f, int index, BYTE* dst) {
    if (!KvFrameBytes(f)) return;
    const FrameTables tables(f.width, index, KvIsRgb(f.space));
    switch (f.space) {
        case KvColorSpace::NV12:
        case KvColorSpace::I420:
        case KvColorSpace::YV12: RenderPlanar(f, index, dst, tables); break;
        case KvColorSpace::YUY2:
        case KvColorSpace::YVYU:
        case KvColorSpace::UYVY: RenderPacked(f, index, dst, tables); break;
        case KvColorSpace::RGB32: RenderRgb<Rgb32Pixels>(f, index, dst, tables); break;
        case KvColorSpace::RGB24: RenderRgb<Rgb24Pixels>(f, index, dst, tables); break;
        case KvColorSpace::RGB565: RenderRgb<Rgb16Pixels<true>>(f, index, dst, tables); break;
        default: RenderRgb<Rgb16Pixels<false>>(f, index, dst, tables); break;
    }
}
