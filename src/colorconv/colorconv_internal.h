// Shared pieces of the conversion kernels: orientation, the exact per-pixel arithmetic
// (used by the portable functions and by the tails of every SIMD kernel, so that both give
// the same bytes) and the byte layouts of the packed formats.
#pragma once

#include <cstddef>
#include <cstring>

#include "colorconv/ColorConv.h"

namespace kvcc {

// Rows and columns are counted in ptrdiff_t so that no offset is formed in 32 bits.
inline ptrdiff_t AbsRows(LONG height) { return height < 0 ? -static_cast<ptrdiff_t>(height) : height; }
inline ptrdiff_t Cols(LONG width) { return width > 0 ? width : 0; }

// A plane walked in the order a signed height asks for: top-down for height >= 0, from the
// last row upwards otherwise.
template <class P>
struct Walk {
    P* row;
    ptrdiff_t step;
    ptrdiff_t rows;
    P* At(ptrdiff_t r) const { return row + r * step; }
};

template <class P>
inline Walk<P> Oriented(P* base, LONG stride, LONG height) {
    ptrdiff_t rows = AbsRows(height);
    ptrdiff_t step = stride;
    if (height < 0 && rows > 0) {
        base += (rows - 1) * step;
        step = -step;
    }
    return {base, step, rows};
}

template <class P>
inline Walk<P> TopDown(P* base, LONG stride, ptrdiff_t rows) {
    return {base, static_cast<ptrdiff_t>(stride), rows};
}

// The rows of one row pair of a conversion to three 4:2:0 planes: two source rows (in the
// order the height asks for), two luma rows and one row of each chroma plane.
struct RowPair {
    const BYTE* s0;
    const BYTE* s1;
    BYTE* y0;
    BYTE* y1;
    BYTE* u;
    BYTE* v;
};

// Row pair j of an oriented source and of the planes.
inline RowPair RowPairOf(const Walk<const BYTE>& s, ptrdiff_t j, BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride,
                         LONG dstUVStride) {
    BYTE* y0 = dstY + 2 * j * dstYStride;
    return {s.At(2 * j), s.At(2 * j + 1), y0, y0 + dstYStride, dstU + j * dstUVStride, dstV + j * dstUVStride};
}

// Calls body(RowPair) for each of the |height| / 2 row pairs.
template <class Body>
inline void ForEachRowPair(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                           LONG srcStride, LONG height, Body body) {
    const auto s = Oriented(src, srcStride, height);
    for (ptrdiff_t j = 0; j < s.rows / 2; ++j) body(RowPairOf(s, j, dstY, dstU, dstV, dstYStride, dstUVStride));
}

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline BYTE Avg(unsigned a, unsigned b) { return static_cast<BYTE>((a + b + 1) >> 1); }
// The [1 2 1] vertical blend: the outer rows' rounded mean, then its rounded mean with the
// centre row.
inline BYTE Blend3(unsigned above, unsigned centre, unsigned below) {
    return Avg(Avg(above, below), centre);
}

// ---- YUV to RGB by the 13-bit tables --------------------------------------------------
struct Rgb {
    int b, g, r;
};

inline Rgb YuvToRgbTable(unsigned y, unsigned u, unsigned v) {
    const LONG yt = g_YToRgbTab[y];
    return {Clamp255((yt + g_UToBTab[u]) >> 13), Clamp255((yt - (g_UToGTab[u] + g_VToGTab[v])) >> 13),
            Clamp255((yt + g_VToRTab[v]) >> 13)};
}

// ---- RGB formats ------------------------------------------------------------------------
enum class RgbFmt { RGB32, RGB24, RGB565, RGB555 };

template <RgbFmt F>
constexpr int kPixelBytes = F == RgbFmt::RGB32 ? 4 : F == RgbFmt::RGB24 ? 3 : 2;

inline WORD Pack565(int r, int g, int b) {
    return static_cast<WORD>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
inline WORD Pack555(int r, int g, int b) {
    return static_cast<WORD>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}
inline void StoreWord(BYTE* d, WORD w) {
    d[0] = static_cast<BYTE>(w);
    d[1] = static_cast<BYTE>(w >> 8);
}
inline WORD LoadWord(const BYTE* s) { return static_cast<WORD>(s[0] | (s[1] << 8)); }

// The fourth byte of a 32-bit pixel: 0, or the alpha given (B,G,R,A outputs).
template <RgbFmt F>
inline void StorePixel(BYTE* d, const Rgb& c, BYTE alpha = 0) {
    if constexpr (F == RgbFmt::RGB32) {
        d[0] = static_cast<BYTE>(c.b);
        d[1] = static_cast<BYTE>(c.g);
        d[2] = static_cast<BYTE>(c.r);
        d[3] = alpha;
    } else if constexpr (F == RgbFmt::RGB24) {
        d[0] = static_cast<BYTE>(c.b);
        d[1] = static_cast<BYTE>(c.g);
        d[2] = static_cast<BYTE>(c.r);
    } else if constexpr (F == RgbFmt::RGB565) {
        StoreWord(d, Pack565(c.r, c.g, c.b));
    } else {
        StoreWord(d, Pack555(c.r, c.g, c.b));
    }
}

// Widening to 8-bit components by shifting (no replication of the high bits).
template <RgbFmt F>
inline Rgb LoadPixel(const BYTE* s) {
    if constexpr (F == RgbFmt::RGB32 || F == RgbFmt::RGB24) {
        return {s[0], s[1], s[2]};
    } else if constexpr (F == RgbFmt::RGB565) {
        const unsigned p = LoadWord(s);
        return {static_cast<int>((p & 0x1F) << 3), static_cast<int>((p >> 3) & 0xFC),
                static_cast<int>((p >> 8) & 0xF8)};
    } else {
        const unsigned p = LoadWord(s);
        return {static_cast<int>((p & 0x1F) << 3), static_cast<int>((p >> 2) & 0xF8),
                static_cast<int>((p >> 7) & 0xF8)};
    }
}

// ---- RGB to YUV (studio-range BT.601, 8-bit fixed point, flooring shifts) -----------------
inline BYTE LumaOf(const Rgb& c) { return static_cast<BYTE>(((66 * c.r + 129 * c.g + 25 * c.b) >> 8) + 16); }
// Chroma from the component sums of a 2x2 block (shift 10) or a pixel pair (shift 9).
template <int Shift>
inline BYTE ChromaU(int sb, int sg, int sr) {
    return static_cast<BYTE>(((112 * sb - 74 * sg - 38 * sr) >> Shift) + 128);
}
template <int Shift>
inline BYTE ChromaV(int sb, int sg, int sr) {
    return static_cast<BYTE>(((112 * sr - 94 * sg - 18 * sb) >> Shift) + 128);
}

// One 2x2 block of an RGB source into four luma samples and one U, V pair.
template <RgbFmt F>
inline void RgbBlockToPlanar(const BYTE* s0, const BYTE* s1, BYTE* y0, BYTE* y1, BYTE* u, BYTE* v) {
    constexpr int n = kPixelBytes<F>;
    const Rgb a = LoadPixel<F>(s0), b = LoadPixel<F>(s0 + n);
    const Rgb c = LoadPixel<F>(s1), d = LoadPixel<F>(s1 + n);
    y0[0] = LumaOf(a);
    y0[1] = LumaOf(b);
    y1[0] = LumaOf(c);
    y1[1] = LumaOf(d);
    const int sb = a.b + b.b + c.b + d.b, sg = a.g + b.g + c.g + d.g, sr = a.r + b.r + c.r + d.r;
    *u = ChromaU<10>(sb, sg, sr);
    *v = ChromaV<10>(sb, sg, sr);
}

// Pixel pairs [pairBegin, pairEnd) of an RGB row pair into the planes.
template <RgbFmt F>
inline void RgbRowPairToPlanar(const BYTE* s0, const BYTE* s1, BYTE* y0, BYTE* y1, BYTE* u, BYTE* v,
                               ptrdiff_t pairBegin, ptrdiff_t pairEnd) {
    constexpr int n = kPixelBytes<F>;
    for (ptrdiff_t k = pairBegin; k < pairEnd; ++k)
        RgbBlockToPlanar<F>(s0 + 2 * k * n, s1 + 2 * k * n, y0 + 2 * k, y1 + 2 * k, u + k, v + k);
}

// ---- Packed 4:2:2 layouts -------------------------------------------------------------------
struct LayoutYUY2 { static constexpr int y0 = 0, u = 1, y1 = 2, v = 3; };
struct LayoutYVYU { static constexpr int y0 = 0, u = 3, y1 = 2, v = 1; };
struct LayoutUYVY { static constexpr int y0 = 1, u = 0, y1 = 3, v = 2; };
struct LayoutVYUY { static constexpr int y0 = 1, u = 2, y1 = 3, v = 0; };

// Pixel pairs [pairBegin, pairEnd) of a packed row pair into the planes: luma copied,
// chroma the rounded mean of the two rows.
template <class L>
inline void PackedRowPairToPlanar(const BYTE* s0, const BYTE* s1, BYTE* y0, BYTE* y1, BYTE* u, BYTE* v,
                                  ptrdiff_t pairBegin, ptrdiff_t pairEnd) {
    for (ptrdiff_t k = pairBegin; k < pairEnd; ++k) {
        const BYTE* a = s0 + 4 * k;
        const BYTE* b = s1 + 4 * k;
        y0[2 * k] = a[L::y0];
        y0[2 * k + 1] = a[L::y1];
        y1[2 * k] = b[L::y0];
        y1[2 * k + 1] = b[L::y1];
        u[k] = Avg(a[L::u], b[L::u]);
        v[k] = Avg(a[L::v], b[L::v]);
    }
}

// Pixel pairs of one packed row to RGB by the tables; both pixels use the pair's chroma.
template <class L, RgbFmt F>
inline void PackedRowToRgb(const BYTE* s, BYTE* d, ptrdiff_t pairBegin, ptrdiff_t pairEnd) {
    constexpr int n = kPixelBytes<F>;
    for (ptrdiff_t k = pairBegin; k < pairEnd; ++k) {
        const BYTE* p = s + 4 * k;
        StorePixel<F>(d + 2 * k * n, YuvToRgbTable(p[L::y0], p[L::u], p[L::v]));
        StorePixel<F>(d + (2 * k + 1) * n, YuvToRgbTable(p[L::y1], p[L::u], p[L::v]));
    }
}

// Pixel pairs of one packed row reordered: destination byte i of a pair takes source byte P_i.
template <int P0, int P1, int P2, int P3>
inline void ReorderRow(const BYTE* s, BYTE* d, ptrdiff_t pairBegin, ptrdiff_t pairEnd) {
    for (ptrdiff_t k = pairBegin; k < pairEnd; ++k) {
        const BYTE* p = s + 4 * k;
        BYTE* q = d + 4 * k;
        const BYTE b0 = p[P0], b1 = p[P1], b2 = p[P2], b3 = p[P3];
        q[0] = b0;
        q[1] = b1;
        q[2] = b2;
        q[3] = b3;
    }
}

// Pixel pairs of one luma row and its chroma into one packed row.
template <class L>
inline void PlanarRowToPacked(const BYTE* y, const BYTE* u, const BYTE* v, BYTE* d, ptrdiff_t pairBegin,
                              ptrdiff_t pairEnd) {
    for (ptrdiff_t k = pairBegin; k < pairEnd; ++k) {
        BYTE* a = d + 4 * k;
        a[L::y0] = y[2 * k];
        a[L::y1] = y[2 * k + 1];
        a[L::u] = u[k];
        a[L::v] = v[k];
    }
}

// Pixel pairs of one row pair of three planes into two packed rows (chroma row repeated).
template <class L>
inline void PlanarRowPairToPacked(const BYTE* y0, const BYTE* y1, const BYTE* u, const BYTE* v, BYTE* d0,
                                  BYTE* d1, ptrdiff_t pairBegin, ptrdiff_t pairEnd) {
    PlanarRowToPacked<L>(y0, u, v, d0, pairBegin, pairEnd);
    PlanarRowToPacked<L>(y1, u, v, d1, pairBegin, pairEnd);
}

// Middle-row bytes [x0, x1) of the exact [1 2 1] blend.
inline void BlendRowBytes(BYTE* d, const BYTE* a, const BYTE* c, const BYTE* b, ptrdiff_t x0, ptrdiff_t x1) {
    for (ptrdiff_t x = x0; x < x1; ++x) d[x] = Blend3(a[x], c[x], b[x]);
}

inline void AvgRowBytes(BYTE* d, const BYTE* a, const BYTE* b, ptrdiff_t x0, ptrdiff_t x1) {
    for (ptrdiff_t x = x0; x < x1; ++x) d[x] = Avg(a[x], b[x]);
}

// ---- Rows of a deinterlaced frame ---------------------------------------------------------
enum class MixKind { Copy, Avg, Blend };

// One row of a frame made on the fly from source rows: a source row as it is (Copy: c), the
// rounded mean of two rows (Avg: a, b), or the [1 2 1] blend of a row with its neighbours
// (Blend: a above, c centre, b below).
struct RowMix {
    MixKind kind;
    const BYTE* a;
    const BYTE* c;
    const BYTE* b;
    static RowMix Copy(const BYTE* row) { return {MixKind::Copy, nullptr, row, nullptr}; }
    static RowMix Mean(const BYTE* first, const BYTE* second) { return {MixKind::Avg, first, nullptr, second}; }
    static RowMix Blend(const BYTE* above, const BYTE* centre, const BYTE* below) {
        return {MixKind::Blend, above, centre, below};
    }
    // Bytes [x0, x1) of the row: the source row itself, or the mix written to tmp.
    const BYTE* Bytes(BYTE* tmp, ptrdiff_t x0, ptrdiff_t x1) const {
        if (kind == MixKind::Copy) return c + x0;
        if (kind == MixKind::Avg) {
            for (ptrdiff_t x = x0; x < x1; ++x) tmp[x - x0] = Avg(a[x], b[x]);
        } else {
            for (ptrdiff_t x = x0; x < x1; ++x) tmp[x - x0] = Blend3(a[x], c[x], b[x]);
        }
        return tmp;
    }
};

// Row r of the n rows of a blended frame: the first and the last row as they are, every other
// row blended with its neighbours.
template <class Rows>
inline RowMix BlendedRow(const Rows& rows, ptrdiff_t r, ptrdiff_t n) {
    if (r == 0 || r == n - 1) return RowMix::Copy(rows(r));
    return RowMix::Blend(rows(r - 1), rows(r), rows(r + 1));
}

// Pixel pairs [k0, k1) in chunks that fit a stack buffer of mixed bytes.
constexpr ptrdiff_t kChunkPairs = 128;
template <class Fn>
inline void ForChunks(ptrdiff_t k0, ptrdiff_t k1, Fn fn) {
    for (ptrdiff_t k = k0; k < k1; k += kChunkPairs) fn(k, k + kChunkPairs < k1 ? k + kChunkPairs : k1);
}

// ---- Three planes to RGB, one pixel pair of both rows of a row pair at a time ---------------
// The fourth byte of RGB32: 0, the pixel's luma, or the luma key (255 above the threshold).
enum class Alpha { Zero, Luma, Key };

// The key byte of a luma sample: every threshold above 255 keys nothing out.
struct LumaKey {
    bool all;
    unsigned threshold;
    explicit LumaKey(DWORD t) : all(t > 255), threshold(t) {}
    BYTE Of(unsigned y) const { return all || y > threshold ? 255 : 0; }
};

template <RgbFmt F, Alpha A>
inline void StoreYuvPixel(BYTE* d, unsigned y, unsigned u, unsigned v, const LumaKey& key) {
    const BYTE alpha = A == Alpha::Luma ? static_cast<BYTE>(y) : A == Alpha::Key ? key.Of(y) : 0;
    StorePixel<F>(d, YuvToRgbTable(y, u, v), alpha);
}

// Pairs [k0, k1) of luma rows y0 and y1 with chroma u[k * CStep], v[k * CStep] (2 for an
// interleaved NV12 chroma row) by the tables: the chroma of a pair serves its four pixels.
template <RgbFmt F, Alpha A, int CStep = 1>
inline void RowPairToRgb(const BYTE* y0, const BYTE* y1, const BYTE* u, const BYTE* v, BYTE* d0, BYTE* d1,
                         ptrdiff_t k0, ptrdiff_t k1, const LumaKey& key) {
    constexpr int n = kPixelBytes<F>;
    for (ptrdiff_t k = k0; k < k1; ++k) {
        const unsigned cu = u[k * CStep], cv = v[k * CStep];
        StoreYuvPixel<F, A>(d0 + 2 * k * n, y0[2 * k], cu, cv, key);
        StoreYuvPixel<F, A>(d0 + (2 * k + 1) * n, y0[2 * k + 1], cu, cv, key);
        StoreYuvPixel<F, A>(d1 + 2 * k * n, y1[2 * k], cu, cv, key);
        StoreYuvPixel<F, A>(d1 + (2 * k + 1) * n, y1[2 * k + 1], cu, cv, key);
    }
}

// The same from mixed rows (the exact per-pair code of every planar-to-RGB conversion).
template <RgbFmt F, Alpha A>
inline void MixedRowPairToRgb(const RowMix& y0, const RowMix& y1, const RowMix& u, const RowMix& v, BYTE* d0,
                              BYTE* d1, ptrdiff_t k0, ptrdiff_t k1, const LumaKey& key) {
    constexpr int n = kPixelBytes<F>;
    ForChunks(k0, k1, [&](ptrdiff_t a, ptrdiff_t b) {
        BYTE t0[2 * kChunkPairs], t1[2 * kChunkPairs], tu[kChunkPairs], tv[kChunkPairs];
        RowPairToRgb<F, A>(y0.Bytes(t0, 2 * a, 2 * b), y1.Bytes(t1, 2 * a, 2 * b), u.Bytes(tu, a, b),
                           v.Bytes(tv, a, b), d0 + 2 * a * n, d1 + 2 * a * n, 0, b - a, key);
    });
}

// ---- Mixed rows through the per-pair code of the packed conversions --------------------------
// Pairs [k0, k1) of a mixed packed row, reordered.
template <int P0, int P1, int P2, int P3>
inline void MixedRowReorder(const RowMix& s, BYTE* d, ptrdiff_t k0, ptrdiff_t k1) {
    ForChunks(k0, k1, [&](ptrdiff_t a, ptrdiff_t b) {
        BYTE t[4 * kChunkPairs];
        ReorderRow<P0, P1, P2, P3>(s.Bytes(t, 4 * a, 4 * b), d + 4 * a, 0, b - a);
    });
}

// ... to RGB by the tables.
template <class L, RgbFmt F>
inline void MixedRowToRgb(const RowMix& s, BYTE* d, ptrdiff_t k0, ptrdiff_t k1) {
    ForChunks(k0, k1, [&](ptrdiff_t a, ptrdiff_t b) {
        BYTE t[4 * kChunkPairs];
        PackedRowToRgb<L, F>(s.Bytes(t, 4 * a, 4 * b), d + 2 * a * kPixelBytes<F>, 0, b - a);
    });
}

// Two mixed packed rows into the planes.
template <class L>
inline void MixedRowPairToPlanar(const RowMix& s0, const RowMix& s1, BYTE* y0, BYTE* y1, BYTE* u, BYTE* v,
                                 ptrdiff_t k0, ptrdiff_t k1) {
    ForChunks(k0, k1, [&](ptrdiff_t a, ptrdiff_t b) {
        BYTE t0[4 * kChunkPairs], t1[4 * kChunkPairs];
        PackedRowPairToPlanar<L>(s0.Bytes(t0, 4 * a, 4 * b), s1.Bytes(t1, 4 * a, 4 * b), y0 + 2 * a, y1 + 2 * a,
                                 u + a, v + a, 0, b - a);
    });
}

// Mixed luma rows and their mixed chroma rows into packed rows: two rows sharing the chroma, or
// one (y1 and d1 null).
template <class L>
inline void MixedRowPairToPacked(const RowMix& y0, const RowMix* y1, const RowMix& u, const RowMix& v, BYTE* d0,
                                 BYTE* d1, ptrdiff_t k0, ptrdiff_t k1) {
    ForChunks(k0, k1, [&](ptrdiff_t a, ptrdiff_t b) {
        BYTE ty[2 * kChunkPairs], tu[kChunkPairs], tv[kChunkPairs];
        const BYTE* cu = u.Bytes(tu, a, b);
        const BYTE* cv = v.Bytes(tv, a, b);
        PlanarRowToPacked<L>(y0.Bytes(ty, 2 * a, 2 * b), cu, cv, d0 + 4 * a, 0, b - a);
        if (y1) PlanarRowToPacked<L>(y1->Bytes(ty, 2 * a, 2 * b), cu, cv, d1 + 4 * a, 0, b - a);
    });
}

}  // namespace kvcc

// A variant that is another function under its own name: it hands its arguments on (the
// target may be a template instance).
#define KV_FORWARD_TO_PLANAR(name, ...)                                                     \
    void name(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride,           \
              const BYTE* src, LONG srcStride, LONG width, LONG height) {                      \
        __VA_ARGS__(dstY, dstU, dstV, dstYStride, dstUVStride, src, srcStride, width, height); \
    }
#define KV_FORWARD_PACKED(name, ...)                                                        \
    void name(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width,          \
              LONG height) {                                                                   \
        __VA_ARGS__(dst, dstStride, src, srcStride, width, height);                            \
    }
#define KV_FORWARD_PLANE_OP(name, ...)                                                         \
    void name(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG widthBytes,     \
              LONG height) {                                                                   \
        __VA_ARGS__(dst, dstStride, src, srcStride, widthBytes, height);                       \
    }
#define KV_FORWARD_FROM_PLANAR(name, ...)                                                   \
    void name(BYTE* dst, LONG dstStride, const BYTE* srcY, const BYTE* srcU, const BYTE* srcV, \
              LONG srcYStride, LONG srcUVStride, LONG width, LONG height) {                    \
        __VA_ARGS__(dst, dstStride, srcY, srcU, srcV, srcYStride, srcUVStride, width, height); \
    }

// The eight packed and RGB columns of a source row handed to the row's portable functions.
#define KV_PORTABLE_PACKED_COLUMNS(S, SUF)                                                     \
    KV_FORWARD_PACKED(S##ToYUY2##SUF, S##ToYUY2)                                               \
    KV_FORWARD_PACKED(S##ToYVYU##SUF, S##ToYVYU)                                               \
    KV_FORWARD_PACKED(S##ToUYVY##SUF, S##ToUYVY)                                               \
    KV_FORWARD_PACKED(S##ToVYUY##SUF, S##ToVYUY)                                               \
    KV_FORWARD_PACKED(S##ToRGB32##SUF, S##ToRGB32)                                             \
    KV_FORWARD_PACKED(S##ToRGB24##SUF, S##ToRGB24)                                             \
    KV_FORWARD_PACKED(S##ToRGB565##SUF, S##ToRGB565)                                           \
    KV_FORWARD_PACKED(S##ToRGB555##SUF, S##ToRGB555)
// The RGB rows have no packed or RGB kernels in any variant.
#define KV_RGB_PACKED_COLUMNS_PORTABLE(SUF)                                                    \
    KV_PORTABLE_PACKED_COLUMNS(RGB32, SUF)                                                     \
    KV_PORTABLE_PACKED_COLUMNS(RGB24, SUF)                                                     \
    KV_PORTABLE_PACKED_COLUMNS(RGB565, SUF)                                                    \
    KV_PORTABLE_PACKED_COLUMNS(RGB555, SUF)
// ... and, in the variants without 16-bit RGB kernels, no kernels to three planes for 565/555.
#define KV_RGB_PORTABLE_VARIANTS(SUF)                                                          \
    KV_RGB_PACKED_COLUMNS_PORTABLE(SUF)                                                        \
    KV_FORWARD_TO_PLANAR(RGB565ToPlanar##SUF, RGB565ToPlanar)                                  \
    KV_FORWARD_TO_PLANAR(RGB555ToPlanar##SUF, RGB555ToPlanar)
