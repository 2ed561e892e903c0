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
#include "colorconv_registry.h"

using namespace kvtest;

namespace {

using Buffers = std::vector<std::vector<BYTE>>;

struct PlaneSpec {
    size_t buffer;
    ptrdiff_t offset, rows, rowBytes, stride;
};

struct Side {
    std::vector<PlaneSpec> planes;
    std::vector<size_t> sizes;
    ptrdiff_t stride(size_t i) const { return planes[i].stride; }
};

ptrdiff_t Rows(LONG h) { return h < 0 ? -static_cast<ptrdiff_t>(h) : h; }

Side MakeSide(Layout layout, LONG w, LONG h, ptrdiff_t pad) {
    Side s;
    const ptrdiff_t H = Rows(h), cw = w / 2, ch = H / 2;
    auto single = [&](std::vector<PlaneSpec> planes) {
        s.planes = std::move(planes);
        size_t end = 0;
        for (const auto& p : s.planes)
            if (p.rows > 0) end = std::max<size_t>(end, p.offset + (p.rows - 1) * p.stride + p.rowBytes);
        s.sizes = {end};
    };
    switch (layout) {
    case Layout::Bytes: single({{0, 0, 1, w, w}}); break;
    case Layout::Raw: single({{0, 0, H, w, w + pad}}); break;
    case Layout::Packed2: single({{0, 0, H, 2 * w, 2 * w + pad}}); break;
    case Layout::Packed3: single({{0, 0, H, 3 * w, 3 * w + pad}}); break;
    case Layout::Packed4: single({{0, 0, H, 4 * w, 4 * w + pad}}); break;
    case Layout::Planes: {
        const ptrdiff_t ys = w + pad, cs = cw + pad;
        s.planes = {{0, 0, H, w, ys}, {1, 0, ch, cw, cs}, {2, 0, ch, cw, cs}};
        for (const auto& p : s.planes) s.sizes.push_back(p.rows > 0 ? (p.rows - 1) * p.stride + p.rowBytes : 0);
        break;
    }
    case Layout::Yuv420Buffer: {
        const ptrdiff_t S = w + pad, P = H * S;
        single({{0, 0, H, w, S}, {0, P, ch, cw, S / 2}, {0, P + P / 4, ch, cw, S / 2}});
        break;
    }
    case Layout::Nv12In: {
        const ptrdiff_t S = w + pad;
        single({{0, 0, H, w, S}, {0, H * S, ch, 2 * cw, S}});
        break;
    }
    case Layout::Nv12Out: {
        const ptrdiff_t S = w + pad;
        single({{0, 0, H, w, S}, {0, ((H + 15) & ~ptrdiff_t(15)) * S, ch, 2 * cw, S}});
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

BYTE* P(Buffers& b, size_t i) { return b[i].data(); }

void Call(const Entry& e, ColorConvFn fn, Buffers& dst, const Side& ds, Buffers& src, const Side& ss, LONG w, LONG h) {
    auto st = [](const Side& s, size_t i) { return static_cast<LONG>(s.stride(i)); };
    switch (e.kind) {
    case Kind::MemCopy: fn.memCopy(P(dst, 0), P(src, 0), static_cast<DWORD>(w)); break;
    case Kind::PlaneOp: fn.planeOp(P(dst, 0), st(ds, 0), P(src, 0), st(ss, 0), w, h); break;
    case Kind::Packed: fn.packed(P(dst, 0), st(ds, 0), P(src, 0), st(ss, 0), w, h); break;
    case Kind::ToPlanar:
        fn.toPlanar(P(dst, 0), P(dst, 1), P(dst, 2), st(ds, 0), st(ds, 1), P(src, 0), st(ss, 0), w, h);
        break;
    case Kind::FromPlanar:
        fn.fromPlanar(P(dst, 0), st(ds, 0), P(src, 0), P(src, 1), P(src, 2), st(ss, 0), st(ss, 1), w, h);
        break;
    case Kind::PlanesOp: break;  // see RunVariant
    }
}

void CallPlanes(PlanesOpFn fn, Buffers& dst, const Side& ds, Buffers& src, const Side& ss, LONG w, LONG h) {
    fn(P(dst, 0), P(dst, 1), P(dst, 2), static_cast<LONG>(ds.stride(0)), static_cast<LONG>(ds.stride(1)), P(src, 0),
       P(src, 1), P(src, 2), static_cast<LONG>(ss.stride(0)), static_cast<LONG>(ss.stride(1)), w, h);
}

void RunVariant(const Entry& e, int variant, Buffers& dst, const Side& ds, Buffers& src, const Side& ss, LONG w, LONG h) {
    if (e.kind == Kind::PlanesOp)
        CallPlanes(e.planesOp[variant], dst, ds, src, ss, w, h);
    else
        Call(e, e.fn[variant], dst, ds, src, ss, w, h);
}

// ---- models of the variants that are not bit-exact --------------------------------------
int Clamp(int v) { return std::clamp(v, 0, 255); }

// The 16-bit SIMD YUV-to-RGB arithmetic, written out in plain integers.
void SimdRgb(int y, int u, int v, int& b, int& g, int& r) {
    const int yt = (y - 16) * 74, u1 = u - 128, v1 = v - 128;
    b = Clamp((yt + 129 * u1) >> 6);
    g = Clamp((yt - (25 * u1 + 52 * v1)) >> 6);
    r = Clamp((yt + 102 * v1) >> 6);
}

void PutRgb(BYTE* d, Layout fmt, int b, int g, int r, bool is565) {
    if (fmt == Layout::Packed4) {
        d[0] = BYTE(b), d[1] = BYTE(g), d[2] = BYTE(r), d[3] = 0;
    } else if (fmt == Layout::Packed3) {
        d[0] = BYTE(b), d[1] = BYTE(g), d[2] = BYTE(r);
    } else {
        const int word = is565 ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3) : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        d[0] = BYTE(word), d[1] = BYTE(word >> 8);
    }
}

// Replace the pixels a SIMD packed-to-RGB kernel converts in whole vector steps.
void ApplySimdRgbModel(const Entry& e, int variant, Buffers& expected, const Side& ds, const Buffers& src,
                       const Side& ss, LONG w, LONG h) {
    const int step = e.tol[variant].vectorPixels;
    const ptrdiff_t H = Rows(h);
    const ptrdiff_t vec = (w / 2) / (step / 2) * step;
    const int bpp = e.dst == Layout::Packed4 ? 4 : e.dst == Layout::Packed3 ? 3 : 2;
    for (ptrdiff_t r = 0; r < H; ++r) {
        const ptrdiff_t sr = h < 0 ? H - 1 - r : r;
        const BYTE* s = src[0].data() + sr * ss.stride(0);
        BYTE* d = expected[0].data() + r * ds.stride(0);
        for (ptrdiff_t x = 0; x < vec; ++x) {
            const BYTE* p = s + 4 * (x / 2);
            const int y = p[x % 2 ? e.srcYuv.y1 : e.srcYuv.y0];
            int b, g, rr;
            SimdRgb(y, p[e.srcYuv.u], p[e.srcYuv.v], b, g, rr);
            PutRgb(d + x * bpp, e.dst, b, g, rr, e.rgb565);
        }
    }
}

BYTE Half(BYTE x) { return BYTE(x >> 1); }

// The halving blend of the MMX plane blend over one plane's 8-byte blocks.
void ApplyMmxBlendPlane(BYTE* d, ptrdiff_t dstStride, const BYTE* s, ptrdiff_t srcStride, ptrdiff_t wb, LONG h) {
    const ptrdiff_t H = Rows(h);
    auto row = [&](ptrdiff_t r) { return s + (h < 0 ? H - 1 - r : r) * srcStride; };
    const ptrdiff_t vec = wb / 8 * 8;
    for (ptrdiff_t r = 1; r + 1 < H; ++r)
        for (ptrdiff_t x = 0; x < vec; ++x)
            d[r * dstStride + x] = BYTE(Half(BYTE(Half(row(r - 1)[x]) + Half(row(r + 1)[x]))) + Half(row(r)[x]));
}

void ApplyMmxBlendModel(const Entry& e, Buffers& expected, const Side& ds, const Buffers& src, const Side& ss, LONG w,
                        LONG h) {
    ApplyMmxBlendPlane(expected[0].data(), ds.stride(0), src[0].data(), ss.stride(0), w, h);
    if (e.kind == Kind::PlanesOp)
        for (size_t i = 1; i < 3; ++i)
            ApplyMmxBlendPlane(expected[i].data(), ds.stride(i), src[i].data(), ss.stride(i), w / 2, h / 2);
}

// ---- the harness -------------------------------------------------------------------------
struct Size {
    LONG w, h;
};

const Size kSizes[] = {{2, 2}, {1, 5}, {5, 1}, {2, 4}, {7, 5}, {6, 6}, {10, 4}, {19, 3}, {33, 7}, {34, 6},
                       {40, 2}, {64, 4}, {100, 5}, {130, 3}, {259, 9}, {1920, 1080}};

bool Allowed(const Side& s, size_t buffer, size_t offset) {
    for (const auto& p : s.planes) {
        if (p.buffer != buffer || p.rows == 0 || ptrdiff_t(offset) < p.offset) continue;
        const ptrdiff_t rel = ptrdiff_t(offset) - p.offset;
        if (rel / p.stride < p.rows && rel % p.stride < p.rowBytes) return true;
    }
    return false;
}

std::string Describe(const Entry& e, int variant, Size sz, LONG h, ptrdiff_t pad) {
    static const char* names[] = {"", "_MMX", "_SSE", "_SSE2"};
    return std::string(e.name) + names[variant] + " " + std::to_string(sz.w) + "x" + std::to_string(h) + " pad " +
           std::to_string(pad);
}

void CheckEntry(const Entry& e) {
    std::mt19937 rng(1234);
    for (const Size sz : kSizes) {
        if (sz.w * ptrdiff_t(sz.h) > 100000 && !e.large) continue;
        for (const ptrdiff_t pad : {ptrdiff_t(0), ptrdiff_t(5)}) {
            for (const LONG h : {sz.h, LONG(-sz.h)}) {
                if (e.kind == Kind::MemCopy && (h < 0 || pad)) continue;
                const LONG w = e.kind == Kind::MemCopy ? sz.w * sz.h : sz.w;
                const Side ss = MakeSide(e.src, w, h, pad);
                const Side ds = MakeSide(e.dst, w, h, pad);
                Buffers src = Allocate(ss, 0);
                for (auto& b : src)
                    for (auto& x : b) x = BYTE(rng());
                Buffers refA = Allocate(ds, 0xAA), refB = Allocate(ds, 0x55);
                RunVariant(e, 0, refA, ds, src, ss, w, h);
                RunVariant(e, 0, refB, ds, src, ss, w, h);
                // Every byte written lies inside the destination's rows.
                for (size_t i = 0; i < refA.size(); ++i)
                    for (size_t k = 0; k < refA[i].size(); ++k)
                        if ((refA[i][k] != 0xAA || refB[i][k] != 0x55) && !Allowed(ds, i, k)) {
                            ADD_FAILURE() << Describe(e, 0, sz, h, pad) << " writes outside its rows, buffer " << i
                                          << " byte " << k;
                            return;
                        }
                for (int v = 1; v < 4; ++v) {
                    const bool present = e.kind == Kind::PlanesOp ? e.planesOp[v] != nullptr : e.fn[v].packed != nullptr;
                    if (!present) continue;
                    Buffers expA = refA, expB = refB;
                    if (e.tol[v].model == Model::SimdRgb) {
                        ApplySimdRgbModel(e, v, expA, ds, src, ss, w, h);
                        ApplySimdRgbModel(e, v, expB, ds, src, ss, w, h);
                    } else if (e.tol[v].model == Model::MmxHalvingBlend) {
                        ApplyMmxBlendModel(e, expA, ds, src, ss, w, h);
                        ApplyMmxBlendModel(e, expB, ds, src, ss, w, h);
                    }
                    Buffers gotA = Allocate(ds, 0xAA), gotB = Allocate(ds, 0x55);
                    RunVariant(e, v, gotA, ds, src, ss, w, h);
                    RunVariant(e, v, gotB, ds, src, ss, w, h);
                    for (size_t i = 0; i < gotA.size(); ++i) {
                        const auto mA = std::mismatch(gotA[i].begin(), gotA[i].end(), expA[i].begin());
                        const auto mB = std::mismatch(gotB[i].begin(), gotB[i].end(), expB[i].begin());
                        if (mA.first != gotA[i].end() || mB.first != gotB[i].end()) {
                            const size_t at = mA.first != gotA[i].end() ? mA.first - gotA[i].begin() : mB.first - gotB[i].begin();
                            ADD_FAILURE() << Describe(e, v, sz, h, pad) << ": buffer " << i << " differs at byte " << at;
                            return;
                        }
                    }
                }
            }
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
            const LONG evenH = h > 0 && e.kind != Kind::Packed ? h - 1 : h;
            Buffers odd = Allocate(ds, 0xAA), even = Allocate(ds, 0xAA);
            RunVariant(e, kPortable, odd, ds, src, ss, sz.w, h);
            RunVariant(e, kPortable, even, ds, src, ss, sz.w - 1, evenH);
            EXPECT_EQ(odd, even) << Describe(e, kPortable, sz, h, 5);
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
TEST(ColorConvSse2, SixteenBitRgbKernelsMatchPortableForEveryWord) {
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
    } fns[] = {{"RGB565", RGB565ToPlanar, RGB565ToPlanar_SSE2}, {"RGB555", RGB555ToPlanar, RGB555ToPlanar_SSE2}};
    for (const auto& f : fns)
        for (const LONG height : {h, LONG(-h)}) {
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
