// One harness over every conversion and helper: each variant against the portable
// function over a table of sizes, tight and padded strides, both signs of the height, with
// exact-size buffers (so that the sanitizer sees any access past a buffer) and two
// destination fill patterns (so that the bytes a function writes are known exactly).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "colorconv/ColorConv.h"
#include "colorconv/wide_kernels.h"
#include "colorconv_registry.h"

using namespace kvtest;

namespace {

using Buffers = std::vector<std::vector<BYTE>>;

// One plane of a side: rows rows of rowBytes bytes, stride apart (negative: each row lies below
// the one before in memory), row 0 at offset bytes from its buffer's origin.
struct PlaneSpec {
    size_t buffer;
    ptrdiff_t offset, rows, rowBytes, stride;
};

// The buffers of a source or destination: sizes just large enough for the bytes the layout
// names, and the origin (the pointer the function gets) of each.
struct Side {
    std::vector<PlaneSpec> planes;
    std::vector<size_t> sizes;
    std::vector<ptrdiff_t> origins;
    ptrdiff_t stride(size_t i) const { return planes[i].stride; }
    BYTE* Base(Buffers& b, size_t buffer) const { return b[buffer].data() + origins[buffer]; }
    const BYTE* Row(const Buffers& b, size_t plane, ptrdiff_t r) const {
        const PlaneSpec& p = planes[plane];
        return b[p.buffer].data() + origins[p.buffer] + p.offset + r * p.stride;
    }
    BYTE* Row(Buffers& b, size_t plane, ptrdiff_t r) const {
        return const_cast<BYTE*>(Row(static_cast<const Buffers&>(b), plane, r));
    }
    // Whether byte index of buffer lies in a row of a plane (rows never overlap).
    bool Allowed(size_t buffer, size_t index) const {
        const ptrdiff_t rel = ptrdiff_t(index) - origins[buffer];
        for (const auto& p : planes) {
            if (p.buffer != buffer || p.rows == 0) continue;
            ptrdiff_t r;  // the one row whose start could lie at or before rel
            if (p.stride > 0) {
                if (rel < p.offset) continue;
                r = (rel - p.offset) / p.stride;
            } else {
                const ptrdiff_t above = p.offset - rel, s = -p.stride;
                r = above <= 0 ? 0 : (above + s - 1) / s;
            }
            if (r >= p.rows) continue;
            const ptrdiff_t start = p.offset + r * p.stride;
            if (rel >= start && rel < start + p.rowBytes) return true;
        }
        return false;
    }
    void Finish(size_t buffers) {
        sizes.assign(buffers, 0);
        origins.assign(buffers, 0);
        for (size_t b = 0; b < buffers; ++b) {
            ptrdiff_t lo = 0, hi = 0;
            bool any = false;
            for (const auto& p : planes) {
                if (p.buffer != b || p.rows == 0) continue;
                const ptrdiff_t last = p.offset + (p.rows - 1) * p.stride;
                const ptrdiff_t pl = std::min(p.offset, last), ph = std::max(p.offset, last) + p.rowBytes;
                lo = any ? std::min(lo, pl) : pl;
                hi = any ? std::max(hi, ph) : ph;
                any = true;
            }
            if (any) {
                origins[b] = -lo;
                sizes[b] = size_t(hi - lo);
            }
        }
    }
};

ptrdiff_t Rows(LONG h) { return h < 0 ? -static_cast<ptrdiff_t>(h) : h; }

// sign -1 negates every stride: the rows of each plane run downwards in memory from the
// pointer the function gets.
Side MakeSide(Layout layout, LONG w, LONG h, ptrdiff_t pad, int sign = 1) {
    Side s;
    const ptrdiff_t H = Rows(h), cw = w / 2, ch = H / 2;
    auto single = [&](std::vector<PlaneSpec> planes) {
        s.planes = std::move(planes);
        s.Finish(1);
    };
    switch (layout) {
    case Layout::Bytes: single({{0, 0, 1, w, w}}); break;
    case Layout::Raw: single({{0, 0, H, w, sign * (w + pad)}}); break;
    case Layout::Packed2: single({{0, 0, H, 2 * w, sign * (2 * w + pad)}}); break;
    case Layout::Packed3: single({{0, 0, H, 3 * w, sign * (3 * w + pad)}}); break;
    case Layout::Packed4: single({{0, 0, H, 4 * w, sign * (4 * w + pad)}}); break;
    case Layout::Planes: {
        const ptrdiff_t ys = sign * (w + pad), cs = sign * (cw + pad);
        s.planes = {{0, 0, H, w, ys}, {1, 0, ch, cw, cs}, {2, 0, ch, cw, cs}};
        s.Finish(3);
        break;
    }
    case Layout::Yuv420Buffer: {
        const ptrdiff_t S = sign * (w + pad), P = H * S;
        single({{0, 0, H, w, S}, {0, P, ch, cw, S / 2}, {0, P + P / 4, ch, cw, S / 2}});
        break;
    }
    case Layout::Nv12In: {
        const ptrdiff_t S = sign * (w + pad);
        single({{0, 0, H, w, S}, {0, H * S, ch, 2 * cw, S}});
        break;
    }
    case Layout::Nv12Out: {
        const ptrdiff_t S = sign * (w + pad);
        single({{0, 0, H, w, S}, {0, ((H + 15) & ~ptrdiff_t(15)) * S, ch, 2 * cw, S}});
        break;
    }
    case Layout::Nv12Fields: {
        // Each field: luma in the first half of the frame height rounded up to 32 rows, chroma
        // after all of it, field 1's behind field 0's allotment (its luma rows rounded up to 32,
        // halved). A field's row pairs come in fours of frame rows.
        const ptrdiff_t S = sign * (w + pad), A = (H + 31) & ~ptrdiff_t(31), F = A / 2, C = (F + 31) & ~ptrdiff_t(31);
        const ptrdiff_t q = H / 4;
        single({{0, 0, 2 * q, w, S}, {0, F * S, 2 * q, w, S}, {0, A * S, q, 2 * cw, S}, {0, (A + C / 2) * S, q, 2 * cw, S}});
        break;
    }
    }
    return s;
}

Buffers Allocate(const Side& s, BYTE fill) {
    Buffers b;
    for (size_t n : s.sizes) b.emplace_back(n, fill);
    return b;
}

constexpr DWORD kKeyThreshold = 100;

bool Has(Needs n) {
    switch (n) {
    case Needs::Nothing: return true;
    case Needs::Ssse3: return __builtin_cpu_supports("ssse3");
    case Needs::Avx2: return __builtin_cpu_supports("avx2");
    }
    return false;
}

void Call(const Entry& e, ColorConvFn fn, Buffers& dst, const Side& ds, Buffers& src, const Side& ss, LONG w, LONG h) {
    auto st = [](const Side& s, size_t i) { return static_cast<LONG>(s.stride(i)); };
    BYTE* d = ds.Base(dst, 0);
    BYTE* sp = ss.Base(src, 0);
    switch (e.kind) {
    case Kind::MemCopy: fn.memCopy(d, sp, static_cast<DWORD>(w)); break;
    case Kind::PlaneOp: fn.planeOp(d, st(ds, 0), sp, st(ss, 0), w, h); break;
    case Kind::Packed: fn.packed(d, st(ds, 0), sp, st(ss, 0), w, h); break;
    case Kind::ToPlanar:
        fn.toPlanar(d, ds.Base(dst, 1), ds.Base(dst, 2), st(ds, 0), st(ds, 1), sp, st(ss, 0), w, h);
        break;
    case Kind::FromPlanar:
        fn.fromPlanar(d, st(ds, 0), sp, ss.Base(src, 1), ss.Base(src, 2), st(ss, 0), st(ss, 1), w, h);
        break;
    case Kind::FromPlanarKey:
        fn.fromPlanarKey(d, st(ds, 0), sp, ss.Base(src, 1), ss.Base(src, 2), st(ss, 0), st(ss, 1), w, h, kKeyThreshold);
        break;
    case Kind::PlanesOp: break;  // see RunVariant
    }
}

void CallPlanes(PlanesOpFn fn, Buffers& dst, const Side& ds, Buffers& src, const Side& ss, LONG w, LONG h) {
    fn(ds.Base(dst, 0), ds.Base(dst, 1), ds.Base(dst, 2), static_cast<LONG>(ds.stride(0)),
       static_cast<LONG>(ds.stride(1)), ss.Base(src, 0), ss.Base(src, 1), ss.Base(src, 2),
       static_cast<LONG>(ss.stride(0)), static_cast<LONG>(ss.stride(1)), w, h);
}

void RunVariant(const Entry& e, int variant, Buffers& dst, const Side& ds, Buffers& src, const Side& ss, LONG w, LONG h) {
    if (e.kind == Kind::PlanesOp)
        CallPlanes(e.planesOp[variant], dst, ds, src, ss, w, h);
    else
        Call(e, e.fn[variant], dst, ds, src, ss, w, h);
}

// ---- models of the variants that are not bit-exact --------------------------------------
int Clamp(int v) { return std::clamp(v, 0, 255); }

struct Rgb3 {
    int b, g, r;
};

// The 16-bit SIMD YUV-to-RGB arithmetic, written out in plain integers.
Rgb3 SimdRgb(int y, int u, int v) {
    const int yt = (y - 16) * 74, u1 = u - 128, v1 = v - 128;
    return {Clamp((yt + 129 * u1) >> 6), Clamp((yt - (25 * u1 + 52 * v1)) >> 6), Clamp((yt + 102 * v1) >> 6)};
}

void PutRgb(BYTE* d, Layout fmt, Rgb3 c, bool is565, BYTE alpha = 0) {
    if (fmt == Layout::Packed4) {
        d[0] = BYTE(c.b), d[1] = BYTE(c.g), d[2] = BYTE(c.r), d[3] = alpha;
    } else if (fmt == Layout::Packed3) {
        d[0] = BYTE(c.b), d[1] = BYTE(c.g), d[2] = BYTE(c.r);
    } else {
        const int word = is565 ? ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)
                               : ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
        d[0] = BYTE(word), d[1] = BYTE(word >> 8);
    }
}

int BytesPerPixel(Layout fmt) { return fmt == Layout::Packed4 ? 4 : fmt == Layout::Packed3 ? 3 : 2; }

// The averages of a vector step: the rounded mean, or the MMX halving sum floor(a / 2) +
// floor(b / 2); the blend is the mean of the outer rows' mean and the centre.
int Mean(int a, int b, bool halving) { return halving ? (a >> 1) + (b >> 1) : (a + b + 1) >> 1; }
int Blend(int above, int centre, int below, bool halving) {
    return Mean(Mean(above, below, halving), centre, halving);
}

struct ModelIn {
    const Entry& e;
    const Tol& t;
    Buffers& exp;
    const Side& ds;
    const Buffers& src;
    const Side& ss;
    LONG w, h;
    ptrdiff_t H() const { return Rows(h); }
    // Row r in image order of a side walked bottom-up for a negative height.
    ptrdiff_t Flip(ptrdiff_t r) const { return h < 0 ? H() - 1 - r : r; }
    // Pixels of the whole vector steps of a row (steps of t.vectorPixels pixels, whole pairs).
    ptrdiff_t VectorPixels() const { return (w / 2) / (t.vectorPixels / 2) * t.vectorPixels; }
};

// Packed source, plain, to RGB.
void SimdRgbModel(const ModelIn& m) {
    const int bpp = BytesPerPixel(m.e.dst);
    for (ptrdiff_t r = 0; r < m.H(); ++r) {
        const BYTE* s = m.ss.Row(m.src, 0, m.Flip(r));
        BYTE* d = m.ds.Row(m.exp, 0, r);
        for (ptrdiff_t x = 0; x < m.VectorPixels(); ++x) {
            const BYTE* p = s + 4 * (x / 2);
            PutRgb(d + x * bpp, m.e.dst, SimdRgb(p[x % 2 ? m.e.srcYuv.y1 : m.e.srcYuv.y0], p[m.e.srcYuv.u], p[m.e.srcYuv.v]),
                   m.e.rgb565);
        }
    }
}

// The plane blend's 8-byte blocks: every plane the plane blend writes (the luma plane only of
// an NV12 output), each from its source plane read bottom-up for a negative height.
void MmxBlendPlaneModel(const ModelIn& m) {
    const size_t planes = m.e.dst == Layout::Nv12Out ? 1 : m.ds.planes.size();
    for (size_t i = 0; i < planes; ++i) {
        const size_t si = i == 0 || !m.e.vFirst ? i : 3 - i;  // YV12: V plane first
        const ptrdiff_t n = m.ds.planes[i].rows;
        const ptrdiff_t vec = m.ds.planes[i].rowBytes / 8 * 8;
        auto row = [&](ptrdiff_t r) { return m.ss.Row(m.src, si, m.h < 0 ? n - 1 - r : r); };
        for (ptrdiff_t r = 1; r + 1 < n; ++r)
            for (ptrdiff_t x = 0; x < vec; ++x)
                m.ds.Row(m.exp, i, r)[x] = BYTE(Blend(row(r - 1)[x], row(r)[x], row(r + 1)[x], true));
    }
}

// A blending YUY2 or UYVY source: its rows as the vector steps see them.
void PackedBlendModel(const ModelIn& m) {
    const ptrdiff_t n = m.e.kind == Kind::ToPlanar ? m.H() & ~ptrdiff_t(1) : m.H();
    const bool hv = m.t.halving;
    auto byteOf = [&](ptrdiff_t r, ptrdiff_t x) -> int {
        auto s = [&](ptrdiff_t i) { return m.ss.Row(m.src, 0, m.Flip(i))[x]; };
        return r == 0 || r == n - 1 ? s(r) : Blend(s(r - 1), s(r), s(r + 1), hv);
    };
    const YuvPos sp = m.e.srcYuv;
    if (m.e.kind == Kind::ToPlanar) {
        const ptrdiff_t vecPairs = m.VectorPixels() / 2;
        for (ptrdiff_t j = 0; j < n / 2; ++j)
            for (ptrdiff_t k = 0; k < vecPairs; ++k) {
                for (int i = 0; i < 2; ++i) {
                    BYTE* y = m.ds.Row(m.exp, 0, 2 * j + i);
                    y[2 * k] = BYTE(byteOf(2 * j + i, 4 * k + sp.y0));
                    y[2 * k + 1] = BYTE(byteOf(2 * j + i, 4 * k + sp.y1));
                }
                m.ds.Row(m.exp, 1, j)[k] = BYTE(Mean(byteOf(2 * j, 4 * k + sp.u), byteOf(2 * j + 1, 4 * k + sp.u), hv));
                m.ds.Row(m.exp, 2, j)[k] = BYTE(Mean(byteOf(2 * j, 4 * k + sp.v), byteOf(2 * j + 1, 4 * k + sp.v), hv));
            }
        return;
    }
    const bool rgb = m.e.dst != Layout::Packed2 || m.e.dstYuv.u == m.e.dstYuv.v;
    for (ptrdiff_t r = 0; r < n; ++r) {
        BYTE* d = m.ds.Row(m.exp, 0, r);
        for (ptrdiff_t x = 0; x < m.VectorPixels(); x += 2) {
            const ptrdiff_t p = 2 * x;  // the pair's first source byte
            const int y0 = byteOf(r, p + sp.y0), y1 = byteOf(r, p + sp.y1), u = byteOf(r, p + sp.u), v = byteOf(r, p + sp.v);
            if (rgb) {
                const int bpp = BytesPerPixel(m.e.dst);
                PutRgb(d + x * bpp, m.e.dst, SimdRgb(y0, u, v), m.e.rgb565);
                PutRgb(d + (x + 1) * bpp, m.e.dst, SimdRgb(y1, u, v), m.e.rgb565);
            } else {
                d[p + m.e.dstYuv.y0] = BYTE(y0), d[p + m.e.dstYuv.y1] = BYTE(y1);
                d[p + m.e.dstYuv.u] = BYTE(u), d[p + m.e.dstYuv.v] = BYTE(v);
            }
        }
    }
}

// Three planes, as the vector steps of a planar-source conversion see them: luma of output row
// r, and chroma of row pair k (plain: the planes as they are; blending: the blend, its edge
// pairs' chroma the mean of two chroma rows).
struct PlanarView {
    const ModelIn& m;
    bool blend;
    ptrdiff_t K() const { return m.H() / 2; }
    int Luma(ptrdiff_t r, ptrdiff_t x) const {
        auto y = [&](ptrdiff_t i) { return m.ss.Row(m.src, 0, i)[x]; };
        if (!blend || r == 0 || r == 2 * K() - 1) return y(r);
        return Blend(y(r - 1), y(r), y(r + 1), m.t.halving);
    }
    int Chroma(size_t plane, ptrdiff_t k, ptrdiff_t i) const {
        auto c = [&](ptrdiff_t j) { return m.ss.Row(m.src, plane, j)[i]; };
        const bool hv = m.t.halving;
        if (!blend) return c(k);
        if (K() == 1) return c(0);
        if (k == 0) return Mean(c(0), c(1), hv);
        if (k == K() - 1) return Mean(c(K() - 2), c(K() - 1), hv);
        return Blend(c(k - 1), c(k), c(k + 1), hv);
    }
};

void PlanarRgbModel(const ModelIn& m) {
    const PlanarView p{m, m.e.blendHalf};
    const int bpp = BytesPerPixel(m.e.dst);
    const ptrdiff_t vec = m.w / m.t.vectorPixels * m.t.vectorPixels;
    for (ptrdiff_t k = 0; k < p.K(); ++k) {
        if (m.t.endPairsExact && (k == 0 || k == p.K() - 1)) continue;
        for (ptrdiff_t r = 2 * k; r < 2 * k + 2; ++r) {
            BYTE* d = m.ds.Row(m.exp, 0, m.Flip(r));
            for (ptrdiff_t x = 0; x < vec; ++x) {
                const int y = p.Luma(r, x);
                const BYTE alpha = m.e.alpha == AlphaOf::Luma  ? BYTE(y)
                                   : m.e.alpha == AlphaOf::Key ? BYTE(kKeyThreshold > 255 || DWORD(y) > kKeyThreshold ? 255 : 0)
                                                               : 0;
                PutRgb(d + x * bpp, m.e.dst, SimdRgb(y, p.Chroma(1, k, x / 2), p.Chroma(2, k, x / 2)), m.e.rgb565, alpha);
            }
        }
    }
}

void PlanarPackedBlendModel(const ModelIn& m) {
    const PlanarView p{m, true};
    const YuvPos dp = m.e.dstYuv;
    for (ptrdiff_t k = 0; k < p.K(); ++k)
        for (ptrdiff_t r = 2 * k; r < 2 * k + 2; ++r) {
            BYTE* d = m.ds.Row(m.exp, 0, m.Flip(r));
            for (ptrdiff_t i = 0; i < m.VectorPixels() / 2; ++i) {
                d[4 * i + dp.y0] = BYTE(p.Luma(r, 2 * i));
                d[4 * i + dp.y1] = BYTE(p.Luma(r, 2 * i + 1));
                d[4 * i + dp.u] = BYTE(p.Chroma(1, k, i));
                d[4 * i + dp.v] = BYTE(p.Chroma(2, k, i));
            }
        }
}

// NV12 (one frame, or two fields woven: field f's row pair k lands on rows 4k + f and 4k + f + 2).
void Nv12RgbModel(const ModelIn& m) {
    const bool fields = m.e.src == Layout::Nv12Fields;
    const ptrdiff_t vec = m.w / 8 * 8;
    auto pair = [&](size_t lumaPlane, size_t chromaPlane, ptrdiff_t k, ptrdiff_t row0, ptrdiff_t row1) {
        const BYTE* uv = m.ss.Row(m.src, chromaPlane, k);
        for (int i = 0; i < 2; ++i) {
            const BYTE* y = m.ss.Row(m.src, lumaPlane, 2 * k + i);
            BYTE* d = m.ds.Row(m.exp, 0, m.Flip(i ? row1 : row0));
            for (ptrdiff_t x = 0; x < vec; ++x)
                PutRgb(d + 3 * x, Layout::Packed3, SimdRgb(y[x], uv[x / 2 * 2], uv[x / 2 * 2 + 1]), false);
        }
    };
    if (!fields) {
        for (ptrdiff_t k = 0; k < m.H() / 2; ++k) pair(0, 1, k, 2 * k, 2 * k + 1);
        return;
    }
    for (size_t f = 0; f < 2; ++f)
        for (ptrdiff_t k = 0; k < m.H() / 4; ++k) pair(f, 2 + f, k, 4 * k + f, 4 * k + f + 2);
}

void ApplyModel(const ModelIn& m) {
    switch (m.t.model) {
    case Model::Exact: break;
    case Model::SimdRgb: SimdRgbModel(m); break;
    case Model::MmxHalvingBlend: MmxBlendPlaneModel(m); break;
    case Model::PlanarRgb: PlanarRgbModel(m); break;
    case Model::PackedBlend: PackedBlendModel(m); break;
    case Model::PlanarPackedBlend: PlanarPackedBlendModel(m); break;
    case Model::Nv12Rgb: Nv12RgbModel(m); break;
    }
}

// ---- the harness -------------------------------------------------------------------------
struct Size {
    LONG w, h;
};

const Size kSizes[] = {{2, 2}, {1, 5}, {5, 1}, {2, 4}, {7, 5}, {6, 6}, {10, 4}, {19, 3}, {33, 7}, {34, 6},
                       {40, 2}, {64, 4}, {100, 5}, {130, 3}, {259, 9}, {1920, 1080}};

std::string Describe(const Entry& e, int variant, Size sz, LONG h, ptrdiff_t pad, int sign) {
    static const char* names[] = {"", "_MMX", "_SSE", "_SSE2"};
    return std::string(e.name) + names[variant] + " " + std::to_string(sz.w) + "x" + std::to_string(h) + " pad " +
           std::to_string(pad) + (sign < 0 ? " negative strides" : "");
}

void CheckSize(const Entry& e, Size sz, LONG h, ptrdiff_t pad, int sign, std::mt19937& rng) {
    const LONG w = e.kind == Kind::MemCopy ? sz.w * sz.h : sz.w;
    const Side ss = MakeSide(e.src, w, h, pad, sign);
    const Side ds = MakeSide(e.dst, w, h, pad, sign);
    Buffers src = Allocate(ss, 0);
    for (auto& b : src)
        for (auto& x : b) x = BYTE(rng());
    Buffers refA = Allocate(ds, 0xAA), refB = Allocate(ds, 0x55);
    RunVariant(e, 0, refA, ds, src, ss, w, h);
    RunVariant(e, 0, refB, ds, src, ss, w, h);
    // Every byte written lies inside the destination's rows.
    for (size_t i = 0; i < refA.size(); ++i)
        for (size_t k = 0; k < refA[i].size(); ++k)
            if ((refA[i][k] != 0xAA || refB[i][k] != 0x55) && !ds.Allowed(i, k)) {
                ADD_FAILURE() << Describe(e, 0, sz, h, pad, sign) << " writes outside its rows, buffer " << i << " byte " << k;
                return;
            }
    for (int v = 1; v < 4; ++v) {
        const bool present = e.kind == Kind::PlanesOp ? e.planesOp[v] != nullptr : e.fn[v].packed != nullptr;
        if (!present || !Has(e.needs)) continue;
        Buffers expA = refA, expB = refB;
        ApplyModel({e, e.tol[v], expA, ds, src, ss, w, h});
        ApplyModel({e, e.tol[v], expB, ds, src, ss, w, h});
        Buffers gotA = Allocate(ds, 0xAA), gotB = Allocate(ds, 0x55);
        RunVariant(e, v, gotA, ds, src, ss, w, h);
        RunVariant(e, v, gotB, ds, src, ss, w, h);
        for (size_t i = 0; i < gotA.size(); ++i) {
            const auto mA = std::mismatch(gotA[i].begin(), gotA[i].end(), expA[i].begin());
            const auto mB = std::mismatch(gotB[i].begin(), gotB[i].end(), expB[i].begin());
            if (mA.first != gotA[i].end() || mB.first != gotB[i].end()) {
                const size_t at = mA.first != gotA[i].end() ? mA.first - gotA[i].begin() : mB.first - gotB[i].begin();
                ADD_FAILURE() << Describe(e, v, sz, h, pad, sign) << ": buffer " << i << " differs at byte " << at;
                return;
            }
        }
    }
}

void CheckEntry(const Entry& e) {
    std::mt19937 rng(1234);
    for (const Size sz : kSizes) {
        const bool large = sz.w * ptrdiff_t(sz.h) > 100000;
        if (large && !e.large) continue;
        for (const ptrdiff_t pad : {ptrdiff_t(0), ptrdiff_t(5)})
            for (const int sign : {1, -1})
                for (const LONG h : {sz.h, LONG(-sz.h)}) {
                    if (e.kind == Kind::MemCopy && (h < 0 || pad || sign < 0)) continue;
                    if (large && sign < 0) continue;
                    CheckSize(e, sz, h, pad, sign, rng);
                    if (::testing::Test::HasFailure()) return;
                }
    }
}

// An odd last column (and, with planes on one side, an odd last row) is neither read nor
// written, and the rows before it start where they would without it: on the buffers of the
// odd size, the portable function gives exactly what it gives one column (and row) short.
// A bottom-up walk starts at the last row, so negative heights check the column only.
void CheckOddEdgesDropped(const Entry& e) {
    if (!e.pairs) return;
    std::mt19937 rng(99);
    for (const Size sz : {Size{5, 5}, Size{7, 3}, Size{33, 7}}) {
        for (const LONG h : {sz.h, LONG(-sz.h)}) {
            const Side ss = MakeSide(e.src, sz.w, h, 5);
            const Side ds = MakeSide(e.dst, sz.w, h, 5);
            Buffers src = Allocate(ss, 0);
            for (auto& b : src)
                for (auto& x : b) x = BYTE(rng());
            const LONG evenH = h > 0 && e.kind != Kind::Packed && !e.allRows ? h - 1 : h;
            Buffers odd = Allocate(ds, 0xAA), even = Allocate(ds, 0xAA);
            RunVariant(e, kPortable, odd, ds, src, ss, sz.w, h);
            RunVariant(e, kPortable, even, ds, src, ss, sz.w - 1, evenH);
            EXPECT_EQ(odd, even) << Describe(e, kPortable, sz, h, 5, 1);
        }
    }
}

class AllVariants : public ::testing::TestWithParam<size_t> {};

TEST_P(AllVariants, MatchPortableWithinTheirModel) { CheckEntry(Registry()[GetParam()]); }
TEST_P(AllVariants, OddLastColumnAndRowDropped) { CheckOddEdgesDropped(Registry()[GetParam()]); }

INSTANTIATE_TEST_SUITE_P(ColorConv, AllVariants, ::testing::Range<size_t>(0, Registry().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return std::string(Registry()[info.param].name) + "_" + std::to_string(info.param); });

}  // namespace

// The 16-bit RGB kernels fold the widening shifts into their coefficients and sum luma in
// wrapping 16-bit lanes: every word, in both columns of a block, over its own complement
// and over itself, must still give the portable bytes.
TEST(ColorConvRgbKernels, SixteenBitKernelsMatchPortableForEveryWord) {
    constexpr LONG w = 65536, h = 4;
    std::vector<BYTE> src(size_t(w) * 2 * h);
    for (LONG x = 0; x < w; ++x) {
        const unsigned rows[h] = {unsigned(x), unsigned(x) ^ 0xFFFFu, unsigned(x + 1) & 0xFFFFu, unsigned(x + 1) & 0xFFFFu};
        for (LONG r = 0; r < h; ++r) {
            src[(size_t(r) * w + x) * 2] = BYTE(rows[r]);
            src[(size_t(r) * w + x) * 2 + 1] = BYTE(rows[r] >> 8);
        }
    }
    const struct {
        const char* name;
        ColorConvToPlanarFn portable, sse2;
        Needs needs;
    } fns[] = {{"RGB565 SSE2", RGB565ToPlanar, kvcc::Rgb565ToPlanarSse2, Needs::Nothing},
               {"RGB555 SSE2", RGB555ToPlanar, kvcc::Rgb555ToPlanarSse2, Needs::Nothing},
               {"RGB565 AVX2", RGB565ToPlanar, kvcc::Rgb565ToPlanarAvx2, Needs::Avx2},
               {"RGB555 AVX2", RGB555ToPlanar, kvcc::Rgb555ToPlanarAvx2, Needs::Avx2}};
    for (const auto& f : fns)
        for (const LONG height : {h, LONG(-h)}) {
            if (!Has(f.needs)) continue;
            std::vector<BYTE> planes[2][3];
            for (int i = 0; i < 2; ++i) {
                planes[i][0].assign(size_t(w) * h, 0);
                planes[i][1].assign(size_t(w / 2) * (h / 2), 0);
                planes[i][2].assign(size_t(w / 2) * (h / 2), 0);
                (i ? f.sse2 : f.portable)(planes[i][0].data(), planes[i][1].data(), planes[i][2].data(), w, w / 2,
                                          src.data(), 2 * w, w, height);
            }
            for (int p = 0; p < 3; ++p) EXPECT_EQ(planes[0][p], planes[1][p]) << f.name << " height " << height << " plane " << p;
        }
}
