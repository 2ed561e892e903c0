/*
 * Tests the packed-pixel resampler from its parts up: row kernels and axis tables with hand-worked
 * inputs, then the four 24/32-bit drivers, then the resize entry. The drivers are compared byte
 * for byte with ModelDriver, which picks one operation per output pixel from its row region and
 * column part. The model takes its offsets and weights from ImgBuildAxisTable, so an error there
 * could pass that comparison and is left to the AxisTable test. Each blend floors, so the order of
 * two blends can change a byte. Buffers filled with 0xEE reveal writes outside the intended
 * pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "imaging/PackedResample.h"
#include "imaging/PackedRows.h"
#include "imaging/Resize.h"

#include "ImagingTestUtil.h"

namespace {

using imgtest::FeatureWord;
using imgtest::Noise;

// A byte weight of 255 stops short when rising: 0 to 255 gives floor(254.004) = 254. When falling,
// -254.004 floors to -255, so 255 to 0 does arrive at 0. A bare cast would round towards zero and
// give 1 there.
int L(int a, int b, int w) { return a + (int)std::floor((b - a) * w / 256.0); }

TEST(PackedRows, BlendAndCornerValues) {
    EXPECT_EQ(L(255, 0, 255), 0);
    EXPECT_EQ(L(0, 255, 255), 254);
    const BYTE src[4] = {200, 2, 200, 2};
    const INT off = 0;
    const DWORD bg = 0;
    const DWORD all = 0xFFFFFFFFu;
    BYTE d33[3], d43[3];
    // Equal pixel sizes multiply the two weights and blend once; 4 to 3 bytes blends twice, with a
    // floor after each. Both reach 198 here, so this input alone does not tell the forms apart.
    ImgPackedRowCornerBlend<3, 3>(d33, src, &bg, &off, &all, 0, all, 1);
    ImgPackedRowCornerBlend<4, 3>(d43, src, &bg, &off, &all, 0, all, 1);
    EXPECT_EQ(d33[0], 198);  // weight (255 * 255) >> 8 = 254
    EXPECT_EQ(d43[0], 198);  // 199, then 198
    // This weight separates the forms. Joined: (129 * 255) >> 8 = 128, and 2 * 128 / 256 = 1. In
    // turn: 2 * 129 / 256 floors to 1, then 1 * 255 / 256 floors to 0.
    const DWORD w129 = 129 * 0x01010101u;
    ImgPackedRowCornerBlend<3, 3>(d33, src, &bg, &off, &w129, 0, all, 1);
    ImgPackedRowCornerBlend<4, 3>(d43, src, &bg, &off, &w129, 0, all, 1);
    EXPECT_EQ(d33[1], 1);  // source 2, weight 128
    EXPECT_EQ(d43[1], 0);
}

TEST(PackedRows, StoresExactlyThePixelsOfTheRun) {
    // Canary bytes after the run stay: a 24-bit pixel is three bytes, also the last one.
    std::vector<BYTE> src = Noise(64, 1), dst(40, 0xEE);
    const INT offs[4] = {0, 3, 6, 9};
    const DWORD w[4] = {0x80808080u, 0x40404040u, 0, 0xFFFFFFFFu};
    // Nearest must give the source bytes whatever the weights hold, which is why w has mixed
    // values.
    ImgPackedRowNearestExact<3, 3>(dst.data(), src.data(), nullptr, offs, w, 12, 0, 3);
    EXPECT_EQ(memcmp(dst.data(), src.data(), 9), 0);
    EXPECT_EQ(dst[9], 0xEE);
    // Four pixels now cover 12 bytes, so the canary to watch moves from byte 9 to byte 12. The
    // blended values are not compared here.
    ImgPackedRowBilinear<3, 3>(dst.data(), src.data(), nullptr, offs, w, 12, 0x80808080u, 4);
    EXPECT_EQ(dst[12], 0xEE);

    std::vector<BYTE> px32 = Noise(20, 2), out24(16, 0xEE);
    ImgRowRgb32ToRgb24(out24.data(), px32.data(), 5);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(memcmp(&out24[3 * k], &px32[4 * k], 3), 0);
    EXPECT_EQ(out24[15], 0xEE);
    // Seven pixels fill the 21 source bytes exactly, so at n = 7 a four-byte load of the last
    // pixel, at byte 18, would pass the end of the buffer.
    std::vector<BYTE> px24 = Noise(21, 3), out32(28, 0);
    for (INT n : {3, 7}) {
        ImgRowRgb24ToRgb32(out32.data(), px24.data(), n);
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(memcmp(&out32[4 * k], &px24[3 * k], 3), 0);
            EXPECT_EQ(out32[4 * k + 3], 0xFF);
        }
    }
    // The bytes are reversed and the last one is forced to 0xFF, so the first source byte, 0x11,
    // does not survive.
    BYTE word[4] = {0x11, 0x22, 0x33, 0x44};
    ImgRowReverse32((DWORD*)(void*)word, 1);
    EXPECT_EQ(word[0], 0x44);
    EXPECT_EQ(word[1], 0x33);
    EXPECT_EQ(word[2], 0x22);
    EXPECT_EQ(word[3], 0xFF);
}

TEST(PackedRows, TwoPixelFormsEqualTheOnePixelForms) {
    std::vector<BYTE> src = Noise(3 * 40 * 2, 4);
    std::vector<INT> offs(12);
    std::vector<DWORD> w(12);
    std::mt19937 rng(5);
    // Offsets stop at 3 * 29 = 87, so a pixel and its right neighbour end at byte 92, or 212 in
    // the row 120 bytes below, inside the 240 source bytes. Random words give the channels
    // different weights, which would expose a kernel that applies one byte to all of them.
    for (int k = 0; k < 12; ++k) {
        offs[k] = 3 * (int)(rng() % 30);
        w[k] = (DWORD)rng();
    }
    // Odd counts matter because a form that takes two pixels at a time must finish the last one
    // alone. Both buffers start equal and hold ten pixels, so a stray write past the run by one
    // form makes them differ.
    for (INT n = 0; n <= 9; ++n) {
        std::vector<BYTE> a(30, 1), b(30, 1);
        ImgPackedRowLerpX<3, 3>(a.data(), src.data(), nullptr, offs.data(), w.data(), 120, 0, n);
        ImgPackedRowLerpX2(b.data(), src.data(), nullptr, offs.data(), w.data(), 120, 0, n);
        EXPECT_EQ(a, b) << n;
        ImgPackedRowBilinear<3, 3>(a.data(), src.data(), nullptr, offs.data(), w.data(), 120, 0x5A3C1E77u, n);
        ImgPackedRowBilinear2(b.data(), src.data(), nullptr, offs.data(), w.data(), 120, 0x5A3C1E77u, n);
        EXPECT_EQ(a, b) << n;
    }
}

TEST(AxisTable, HandCases) {
    // Entries below first are leading, entries from last on are trailing, and those between are
    // interior.
    INT off[8], first, last;
    DWORD w[8];
    // Nearest, 2 -> 4: positions 0.25, 0.75, 1.25, 1.75; the last two count as trailing.
    ImgBuildAxisTable(0, 4, 2, 4, 0.0, 0.5, off, w, &first, &last);
    EXPECT_EQ(std::vector<INT>(off, off + 4), (std::vector<INT>{0, 0, 4, 4}));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 2);
    // Faded edges enlarging by 2: first weight 128 rising, last 127 falling.
    ImgBuildAxisTable(2, 8, 4, 4, 0.0, 0.5, off, w, &first, &last);
    // Centred positions run from 0.5 * 0.5 - 0.5 = -0.25 to 3.25, so entry 0 lies before the
    // source and entry 7 beyond its last column, 3, whose byte offset is 3 * 4 = 12. A weight is
    // repeated in the four bytes of its word, one for each channel.
    EXPECT_EQ(w[0], 128 * 0x01010101u);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(w[7], 127 * 0x01010101u);
    EXPECT_EQ(off[7], 12);
    EXPECT_EQ(last, 7);
    // Clamped edges, equal sizes: with 3-byte pixels position m - 2 is already trailing.
    ImgBuildAxisTable(1, 5, 5, 3, 0.0, 1.0, off, w, &first, &last);
    // Entry 3 is moved on to the last column, 4 * 3 = 12, at full weight. With 4-byte pixels
    // trailing starts one entry later, where the position itself reaches the last column.
    EXPECT_EQ(last, 3);
    EXPECT_EQ(off[3], 12);
    EXPECT_EQ(w[3], 0xFFFFFFFFu);
    ImgBuildAxisTable(1, 5, 5, 4, 0.0, 1.0, off, w, &first, &last);
    EXPECT_EQ(last, 4);
    // Box spans: left edge of each footprint, count in the low half.
    ImgBuildAxisTable(3, 3, 7, 1, 0.0, 7.0 / 3, off, w, &first, &last);
    // Footprint edges 0, 2.33, 4.67 and 7 truncate to 0, 2, 4 and 7, which leaves 2, 2 and 3
    // samples with no gap or overlap between spans.
    EXPECT_EQ(std::vector<DWORD>(w, w + 3), (std::vector<DWORD>{2, 2, 3}));
    EXPECT_EQ(last, 2);
    // Field pairs with an odd count: the last entry repeats the one above it, never garbage.
    for (DWORD& x : w) x = 0xDEADBEEF;
    for (INT& x : off) x = -77777;
    ImgBuildAxisTable(5, 5, 8, 10, 0.0, 1.0, off, w, &first, &last);
    EXPECT_EQ(off[0], 0);
    EXPECT_EQ(off[1], 10);
    // The second entry of a pair lies one source step of 10 bytes after the first.
    EXPECT_EQ(off[2] + 10, off[3]);
    EXPECT_EQ(off[4], off[3]);
    EXPECT_EQ(w[4], w[3]);
}

// --- the drivers against a per-pixel model of the region rules ---------------------------------

struct Px {
    // Channels are ints so that the negative differences in L do not wrap.
    int c[4];
};

// A 3-byte source gets 255 as its fourth channel. Blending two such pixels keeps 255, but fading
// one in from c0 lowers it, so a 24 to 32 result can have a fourth byte below 255.
Px LoadPx(const BYTE* p, int bpp) { return {{p[0], p[1], p[2], bpp == 4 ? p[3] : 0xFF}}; }
int Wb(DWORD w, int c) { return (int)((w >> (8 * c)) & 0xFF); }
Px Lx(const Px& a, const Px& b, DWORD w) {
    Px r;
    for (int c = 0; c < 4; ++c) r.c[c] = L(a.c[c], b.c[c], Wb(w, c));
    return r;
}

// Side and SideLate differ in order alone: Side fades both rows and then blends them, SideLate
// blends first and then fades. For values 1 and 3 with both weights 128, Side gets 0 and 1, then
// 0; SideLate gets 2, then 1.
enum Op { Nearest, LerpX, LerpY, Bilinear, Corner, Edge, Side, SideLate, Copy, CopyNext, Aligned };

struct Geometry {
    INT sw, sh, dw, dh;
};

// dst is taken by value and returned, so bytes the model does not write keep the caller's fill and
// can be compared too. sb and db are bytes per pixel, sp and dp are row pitches in bytes.
std::vector<BYTE> ModelDriver(int sb, int db, int mode, const Geometry& g, const std::vector<BYTE>& src, INT sp,
                              std::vector<BYTE> dst, INT dp) {
    const double xr = (double)g.sw / g.dw, yr = (double)g.sh / g.dh;
    std::vector<INT> co(g.dw), ro(g.dh);
    std::vector<DWORD> cw(g.dw), rw(g.dh);
    INT xf, xl, yf, yl;
    // Mode 5 pairs rows, not columns, so the column axis uses the table of mode 1. The row table
    // gets the pitch as its step, which makes ro hold byte offsets.
    ImgBuildAxisTable(mode == 5 ? 1 : mode, g.dw, g.sw, sb, 0.0, xr, co.data(), cw.data(), &xf, &xl);
    ImgBuildAxisTable(mode, g.dh, g.sh, sp, 0.0, yr, ro.data(), rw.data(), &yf, &yl);
    // A 3-byte destination treats its last column and last row as trailing whatever the table
    // says. The max keeps that limit from dropping xl below xf.
    if (db == 3) {
        xl = std::max(xf, std::min(xl, g.dw - 1));
        yl = std::min(yl, g.dh - 1);
    } else if (sb == 3) {
        xl = std::min(xl, g.dw - 1);
    }
    const Px c0 = {{0, 0, 0, 0}};
    const bool same = sb == 4 && db == 4;
    for (INT i = 0; i < g.dh; ++i) {
        const int region = i < yf ? 0 : i < yl ? 1 : 2;
        const DWORD wy = rw[i];
        for (INT k = 0; k < g.dw; ++k) {
            // Columns test trailing first while rows test leading first; this decides the case
            // where the two limits cross.
            const int part = k >= xl ? 2 : k < xf ? 0 : 1;
            Op op;
            if (mode == 0) {
                op = Nearest;
            } else if (same || mode == 2) {
                // The table is indexed by row region, then column part. 4 to 4 bytes fades its
                // edges in modes 1 and 5 as well, while the other pixel sizes use this table in
                // mode 2 alone.
                static const Op kSame[3][3] = {{Corner, Edge, Corner}, {Side, Bilinear, SideLate}, {Corner, Edge, Corner}};
                op = kSame[region][part];
                // Outside 4 to 4 the trailing column has rules of its own. Between 3 and 4 bytes
                // its corners are sampled plainly; from 3 to 3 that holds for the first and last
                // row, and other edge rows keep the faded Corner.
                if (!same && part == 2) {
                    if (region == 1) op = (sb == 3 && db == 3) ? SideLate : Side;
                    else if (!(sb == 3 && db == 3) || (region == 0 && i == 0) || (region == 2 && i == g.dh - 1)) op = Nearest;
                }
                if (same && region == 1) {
                    // With equal widths, weight 0 copies the whole row and weight 255 the whole
                    // next row, edge columns included, replacing the choice made above. Treating
                    // 255 as a full step matters, since a blend from 0 to 255 would stop at 254.
                    if (g.dw == g.sw) {
                        if (wy == 0) op = Copy;
                        else if (wy == 0xFFFFFFFFu) op = CopyNext;
                        else if (part == 1) op = Aligned;
                    } else if (part == 1 && wy == 0) {
                        op = LerpX;
                    } else if (part == 1 && wy == 0xFFFFFFFFu) {
                        op = CopyNext;  // LerpX on the next row
                    }
                }
            } else {
                static const Op kMixed[3][3] = {{Nearest, LerpX, Nearest}, {LerpY, Bilinear, LerpY}, {Nearest, LerpX, Nearest}};
                op = kMixed[region][part];
            }
            const BYTE* row = src.data() + ro[i];
            const DWORD wx = cw[k];
            const Px S = LoadPx(row + co[k], sb);
            // The source has no padding, so reading the right neighbour of the last pixel in the
            // last row would run past the vector.
            auto S1 = [&] { return LoadPx(row + co[k] + sb, sb); };  // only where an operation reads it
            auto down = [&](const BYTE* p) { return LoadPx(p + sp, sb); };
            Px r;
            switch (op) {
                case Nearest: r = S; break;
                case LerpX: r = Lx(S, S1(), wx); break;
                case LerpY: r = Lx(S, down(row + co[k]), wy); break;
                case Bilinear: r = Lx(Lx(S, S1(), wx), Lx(down(row + co[k]), down(row + co[k] + sb), wx), wy); break;
                case Corner:
                    if (sb == db) {
                        for (int c = 0; c < 4; ++c) r.c[c] = L(0, S.c[c], (Wb(wx, c) * Wb(wy, c)) >> 8);
                    } else {
                        r = Lx(c0, Lx(c0, S, wx), wy);
                    }
                    break;
                case Edge: r = Lx(c0, Lx(S, S1(), wx), wy); break;
                case Side: r = Lx(Lx(c0, S, wx), Lx(c0, down(row + co[k]), wx), wy); break;
                case SideLate: r = Lx(c0, Lx(S, down(row + co[k]), wy), wx); break;
                case Copy: r = LoadPx(row + 4 * k, 4); break;
                case CopyNext:
                    r = g.dw == g.sw ? LoadPx(row + sp + 4 * k, 4) : Lx(down(row + co[k]), down(row + co[k] + sb), wx);
                    break;
                case Aligned: r = Lx(LoadPx(row + 4 * k, 4), LoadPx(row + sp + 4 * k, 4), wy); break;
            }
            BYTE* out = dst.data() + (ptrdiff_t)i * dp + (ptrdiff_t)k * db;
            // A floored blend stays between its two ends, so the values fit a byte and the cast
            // loses nothing. A 24-bit destination drops channel 3.
            for (int c = 0; c < db; ++c) out[c] = (BYTE)r.c[c];
        }
    }
    return dst;
}

using Driver = void (*)(BYTE*, INT, INT, INT, INT, const BYTE*, INT, INT, INT, INT, INT, const DWORD*, double,
                        double, double, double, ImgResampleCache*);

// Every kernel set this processor runs. Besides small images, sizes whose middle columns take
// whole vector steps: shrinking by less than 2 and enlarging (two columns to one 16-byte
// read), shrinking by more (one read per column), and widths that leave a last, overlapping
// step and columns whose read would pass the row's end.
TEST(PackedResample, DriversMatchTheModel) {
    struct D {
        int sb, db;
        Driver fn;
    };
    const D drivers[] = {{4, 4, ImgResample32To32}, {4, 3, ImgResample32To24}, {3, 4, ImgResample24To32},
                         {3, 3, ImgResample24To24}};
    const Geometry sizes[] = {{19, 11, 13, 7},  {5, 4, 11, 9},   {8, 8, 8, 8},    {16, 9, 16, 5},
                              {7, 3, 9, 6},     {40, 30, 17, 13}, {3, 2, 2, 3},    {2, 2, 5, 5},
                              {61, 23, 41, 17}, {23, 9, 61, 20}, {97, 11, 29, 7}, {50, 6, 50, 9}};
    for (const imgtest::KernelSet& set : imgtest::KernelSets()) {
        const imgtest::UseKernels use(set.set);
        for (const D& d : drivers)
            for (const Geometry& g : sizes)
                for (int mode : {0, 1, 2, 5, 6}) {
                    if (mode == 6 && d.sb == d.db) continue;  // arrives as 3
                    // Exact-size source; the destination is an inner rectangle of a canary image.
                    const INT sp = g.sw * d.sb, dp = (g.dw + 3) * d.db;
                    const std::vector<BYTE> src = Noise((size_t)sp * g.sh, 7 + g.sw);
                    std::vector<BYTE> dst((size_t)dp * (g.dh + 2), 0xEE);
                    // The rectangle starts one row down and two pixels in, which leaves canaries
                    // on four sides: a row above and below, two pixels to the left and one to the
                    // right.
                    const size_t origin = (size_t)dp + 2 * d.db;
                    std::vector<BYTE> want(dst);
                    {
                        // The model addresses pixels from the start of its buffer, so it works on
                        // the tail of the image from origin on, and the result is put back into
                        // want.
                        std::vector<BYTE> sub(dst.begin() + origin, dst.end());
                        sub = ModelDriver(d.sb, d.db, mode, g, src, sp, sub, dp);
                        std::copy(sub.begin(), sub.end(), want.begin() + origin);
                    }
                    const DWORD bg = 0;
                    d.fn(dst.data() + origin, g.dw, g.dh, dp, d.db, src.data(), g.sw, g.sh, sp, d.sb, mode, &bg, 0.0,
                         (double)g.sw / g.dw, 0.0, (double)g.sh / g.dh, nullptr);
                    // Comparing whole images checks the pixels and the canaries around them in one
                    // step.
                    ASSERT_EQ(dst, want) << set.name << " " << d.sb << "->" << d.db << " mode " << mode << " "
                                         << g.sw << "x" << g.sh << "->" << g.dw << "x" << g.dh;
                }
    }
}

// The load-time pick is the widest set the processor has.
TEST(PackedResample, WidestKernelsPicked) {
    // This relies on KernelSets() listing its sets with the widest last.
    EXPECT_EQ(g_pImgWideKernels, imgtest::KernelSets().back().set);
}

TEST(PackedResample, EqualSizeResults) {
    const INT w = 6, h = 4;
    const std::vector<BYTE> src32 = Noise(w * h * 4, 9), src24 = Noise(w * h * 3, 10);
    const DWORD bg = 0;
    // 32 -> 32: every row but the last copied; the last darkened to 255/256, its last pixel 254/256.
    std::vector<BYTE> d32(w * h * 4);
    // At ratio 1 the rows lie at 0 to 3; the first three have weight 0 and are copied. Row 3 is
    // trailing with weight 255 and is blended from black: 200 becomes 199, and 198 in the last
    // column, where the joined weight is 254.
    ImgResample32To32(d32.data(), w, h, w * 4, 4, src32.data(), w, h, w * 4, 4, 1, &bg, 0, 1, 0, 1);
    EXPECT_EQ(memcmp(d32.data(), src32.data(), (h - 1) * w * 4), 0);
    for (int k = 0; k < w; ++k)
        for (int c = 0; c < 4; ++c) {
            const int v = src32[((h - 1) * w + k) * 4 + c];
            EXPECT_EQ(d32[((h - 1) * w + k) * 4 + c], k < w - 1 ? v * 255 / 256 : v * 254 / 256);
        }
    // 32 -> 24: the source without its fourth byte.
    std::vector<BYTE> d24(w * h * 3);
    // In mode 1 a 24-bit destination clamps its edges without fading, so the last row is not
    // darkened as it was above.
    ImgResample32To24(d24.data(), w, h, w * 3, 3, src32.data(), w, h, w * 4, 4, 1, &bg, 0, 1, 0, 1);
    for (int p = 0; p < w * h; ++p) EXPECT_EQ(memcmp(&d24[3 * p], &src32[4 * p], 3), 0);
    // 24 -> 24: column w - 2 takes source pixel w - 1.
    ImgResample24To24(d24.data(), w, h, w * 3, 3, src24.data(), w, h, w * 3, 3, 1, &bg, 0, 1, 0, 1);
    // With w = 6, columns 4 and 5 both show source pixel 5, because entry m - 2 of a 3-byte axis
    // is already trailing. Source pixel 4 does not appear.
    for (int y = 0; y < h; ++y)
        for (int k = 0; k < w; ++k)
            EXPECT_EQ(memcmp(&d24[(y * w + k) * 3], &src24[(y * w + (k >= w - 2 ? w - 1 : k)) * 3], 3), 0);
    // Box spans (3, 4) draw nothing.
    std::vector<BYTE> keep(d32);
    for (INT mode : {3, 4}) {
        ImgResample32To32(d32.data(), 3, 2, w * 4, 4, src32.data(), w, h, w * 4, 4, mode, &bg, 0, 2, 0, 2);
        EXPECT_EQ(d32, keep);
    }
}

TEST(PackedResample, SecondEntryEqualsTheFirstAndCacheKeepsTables) {
    const Geometry g = {37, 21, 23, 16};
    const std::vector<BYTE> src = Noise(g.sw * g.sh * 3, 11);
    std::vector<BYTE> a(g.dw * g.dh * 3, 1), b(a), c(a);
    ImgResampleCache cache;
    // The second entry takes the mode after the ratios and has no background argument. Each mode
    // then runs twice through one cache: three builds for six calls mean the second round reuses
    // the tables and that modes do not share them.
    for (int mode : {1, 2, 5}) {
        ImgResample24To24(a.data(), g.dw, g.dh, g.dw * 3, 3, src.data(), g.sw, g.sh, g.sw * 3, 3, mode, nullptr, 0,
                          37.0 / 23, 0, 21.0 / 16);
        ImgResample24To24Sse2(b.data(), g.dw, g.dh, g.dw * 3, 3, src.data(), g.sw, g.sh, g.sw * 3, 3, 0, 37.0 / 23, 0,
                              21.0 / 16, mode, nullptr);
        EXPECT_EQ(a, b) << mode;
        for (int round = 0; round < 2; ++round) {
            ImgResample24To24(c.data(), g.dw, g.dh, g.dw * 3, 3, src.data(), g.sw, g.sh, g.sw * 3, 3, mode, nullptr, 0,
                              37.0 / 23, 0, 21.0 / 16, &cache);
            EXPECT_EQ(a, c) << mode;
        }
    }
    EXPECT_EQ(cache.BuildCount(), 3u);
}

// Rectangles through the resize entry: inside, partly outside, empty, one pixel.
TEST(PackedResample, RectanglesThroughResizeRect) {
    struct Case {
        RECT dst, src;
        INT want;
    };
    // The destination is 8 by 6 and the source 10 by 7. A right edge of 9 passes 8, so that call
    // is refused as a whole, not clipped, while the zero-width rectangle succeeds and draws
    // nothing.
    const Case cases[] = {{{1, 1, 7, 5}, {0, 2, 9, 6}, IMG_OK},    {{0, 0, 8, 6}, {0, 0, 10, 7}, IMG_OK},
                          {{3, 2, 9, 5}, {0, 0, 4, 4}, IMG_BADARG}, {{2, 2, 2, 5}, {0, 0, 4, 4}, IMG_OK},
                          {{4, 3, 5, 4}, {6, 5, 7, 6}, IMG_OK},    {{0, 0, 8, 6}, {2, 1, 3, 2}, IMG_OK}};
    for (INT fmt : {IMGFMT_RGB24, IMGFMT_RGB32})
        for (const Case& c : cases)
            for (INT mode : {0, 1, 2}) {
                const INT bpp = fmt == IMGFMT_RGB24 ? 3 : 4;
                std::vector<BYTE> s = Noise(10 * 7 * bpp, 12), d(8 * 6 * bpp, 0xEE);
                IMAGE_BUF si{s.data(), bpp * 8, 10 * bpp, 10, 7, fmt, nullptr};
                IMAGE_BUF di{d.data(), bpp * 8, 8 * bpp, 8, 6, fmt, nullptr};
                ASSERT_EQ(ImgResizeRect(&di, &si, &mode, &c.dst, &c.src), c.want);
                for (int y = 0; y < 6; ++y)
                    for (int x = 0; x < 8; ++x) {
                        const bool inside = c.want == IMG_OK && x >= c.dst.left && x < c.dst.right &&
                                            y >= c.dst.top && y < c.dst.bottom;
                        // After a refused call the whole image counts as outside, including the
                        // part of the rectangle that would have fitted. The first byte of each
                        // pixel is checked.
                        if (!inside) {
                            ASSERT_EQ(d[(y * 8 + x) * bpp], 0xEE) << x << "," << y;
                        }
                    }
                // A one-pixel source rectangle fills the destination with that pixel.
                if (c.src.right - c.src.left == 1 && c.dst.right - c.dst.left > 1) {
                    // Mode 2 must match exactly as well; a faded edge would darken this corner
                    // pixel.
                    EXPECT_EQ(memcmp(&d[(c.dst.top * 8 + c.dst.left) * bpp], &s[(c.src.top * 10 + c.src.left) * bpp], 3),
                              0);
                }
            }
    // Records of one format whose bit counts differ reach the converting drivers.
    std::vector<BYTE> s = Noise(4 * 4 * 4, 13), d(4 * 4 * 3);
    // Both records name one format but hold 32 and 24 bits per pixel, so the driver has to be
    // chosen by the bit count. Null rectangles select the whole images.
    IMAGE_BUF si{s.data(), 32, 16, 4, 4, IMGFMT_RGB32, nullptr}, di{d.data(), 24, 12, 4, 4, IMGFMT_RGB32, nullptr};
    INT mode = 0;
    ASSERT_EQ(ImgResizeRect(&di, &si, &mode, nullptr, nullptr), IMG_OK);
    for (int p = 0; p < 16; ++p) EXPECT_EQ(memcmp(&d[3 * p], &s[4 * p], 3), 0);
}

}  // namespace
