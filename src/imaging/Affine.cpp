/*
 * Resamples 24- and 32-bit images through an affine map, and copies 32-bit pixels between two
 * quadrilaterals. The affine entry points build a matrix that takes target pixels to source
 * coordinates; ImgTransformAffine picks the pixel formats, Warp builds the source row table, and
 * Rows walks the target rows. For each row, Clip finds the columns that fall inside the source and
 * paints the faded edge pixels, then a bilinear kernel fills the span between. The kernels read
 * one row below the current one, so the row table must carry an extra entry after the last source
 * row. The quadrilateral warp is separate: it draws many nearest-pixel lines side by side.
 */
#include "imaging/Affine.h"

#include <cmath>
#include <cstring>
#include <new>

#include "imaging/PackedPixel.h"

using namespace imgpx;

namespace {

// trunc() toward zero of a coordinate, saturating far outside any image.
int64_t Trunc(double v) {
    // NaN fails the self-comparison and becomes 0. The two limits below keep the cast defined,
    // since converting a double beyond the int64_t range is undefined behaviour.
    if (!(v == v)) return 0;
    if (v >= 4.0e15) return (int64_t)4.0e15;
    if (v <= -4.0e15) return -(int64_t)4.0e15;
    return (int64_t)v;
}

// 1 means rising, 2 falling and 0 fixed. Steps within 0.001 of zero count as fixed, which keeps
// WalkAxis from creeping along an axis that hardly moves.
int SignCode(double v) { return v > 0.001 ? 1 : v < -0.001 ? 2 : 0; }

// The size must be at least 1; with 0 a non-negative index would come out as -1.
int64_t ClampIndex(int64_t v, INT size) { return v < 0 ? 0 : v >= size ? size - 1 : v; }

// --- span clipper ------------------------------------------------------------------------

struct AxisWalk {
    // Far pixels lie a full pixel or more outside the source and stay unpainted; band pixels lie
    // in the edge pixel's fade zone. Lead counts from column 0, trail from the row's end.
    INT leadFar = 0, leadBand = 0, trailFar = 0, trailBand = 0;
};

// Far and band counts of one moving axis at both ends of the row. A walk ends once it has
// counted past the row, which already decides that the row is not sampled.
AxisWalk WalkAxis(double q0, double q1, double step, INT size, bool isY, INT dW) {
    // Example with size 10, step 0.5, dW 24 and q0 -1.5: the lead has -1.5 and -1.0 as far and
    // -0.5 as band, so 2 and 1. From q1 = 10.5 backwards, 10.5 and 10.0 are far, 9.5 and 9.0 band;
    // dropping the virtual pixel leaves 1 and 2.
    const double S = (double)size;
    const bool up = step > 0;
    auto leadFar = [&](double q) { return up ? q <= -1 : q >= S; };
    // On a falling walk a coordinate of exactly size - 1 belongs to the band in x but to the
    // sampled span in y, hence the separate y limit with its small tolerance.
    auto leadBand = [&](double q) { return up ? q < 0 : isY ? q > S - 0.99999999999 : q >= S - 1; };
    auto trailFar = [&](double q) { return up ? q >= S : q <= -1; };
    auto trailBand = [&](double q) { return up ? q >= S - 1 : isY ? q < 0.0000000001 : q < 0; };
    // Bounds the loops for origins far outside the image. Even after the trailing count loses one,
    // a capped count is dW + 1, which Clip rejects as more than the row holds.
    const INT cap = dW + 2;
    AxisWalk w;
    double q = q0;
    while (w.leadFar < cap && leadFar(q)) ++w.leadFar, q += step;
    while (w.leadBand < cap && leadBand(q)) ++w.leadBand, q += step;
    // q1 is the coordinate at column dW, one past the last pixel, so this walk runs backwards from
    // there.
    q = q1;
    while (w.trailFar < cap && trailFar(q)) ++w.trailFar, q -= step;
    while (w.trailBand < cap && trailBand(q)) ++w.trailBand, q -= step;
    // The trailing walk started on the virtual pixel past the row.
    if (w.trailFar > 0)
        --w.trailFar;
    else if (w.trailBand > 0)
        --w.trailBand;
    return w;
}

// Paints band pixels [from, to) from one source pixel, faded by the band axis coordinate.
template <int SB, int DB>
void PaintBand(BYTE* row, INT from, INT to, const BYTE* const* table, INT sW, INT sH, double px, double py, double q,
               double step) {
    if (to <= from) return;
    // The sampled pixel lies inside the source whenever the span is not empty; where it is
    // empty the pixel is taken from the nearest one inside.
    const BYTE* p = table[ClampIndex(Trunc(py), sH)] + ClampIndex(Trunc(px), sW) * SB;
    // Only the weight changes along the band; the source pixel p stays the same, so the edge
    // colour fades out without any read outside the image.
    for (INT i = from; i < to; ++i, q += step) {
        // The weight falls with distance from the edge: q = -0.25 gives 0.75, and with size 10, q
        // = 9.25 gives 10 - 9.25 = 0.75 as well.
        const double w = q < 0 ? 1 + q : std::trunc(q) + 1 - q;
        BYTE* out = row + (ptrdiff_t)i * DB;
        // Three colour bytes are written; the fourth byte of a 32-bit target pixel keeps its old
        // value.
        for (int c = 0; c < 3; ++c) {
            // The added 0.5 rounds to nearest, unlike BilinearFloat, which cuts the fraction off.
            // The fade is towards 0, not towards what the target held before.
            const double v = std::trunc(p[c] * w + 0.0 + 0.5);
            out[c] = (BYTE)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
}

// The rules of every class: sx, sy are the sign codes of the x and y steps.
template <int SB, int DB>
INT Clip(double x0, double y0, double x1, double y1, double a, double d, INT sW, INT sH, INT dW,
         const BYTE* const* table, BYTE* row, INT* start, INT* trailing, int sx, int sy) {
    AxisWalk wx, wy;
    // A fixed axis has no band: the row is sampled only if both its ends lie within 0 to size - 1,
    // otherwise Clip returns 0 and the row stays untouched.
    auto fixedInside = [](double q0, double q1, INT size) {
        return q0 >= 0 && q0 <= size - 1.0 && q1 >= 0 && q1 <= size - 1.0;
    };
    if (sx != 0)
        wx = WalkAxis(x0, x1, a, sW, false, dW);
    else if (!fixedInside(x0, x1, sW))
        return 0;
    if (sy != 0)
        wy = WalkAxis(y0, y1, d, sH, true, dW);
    else if (!fixedInside(y0, y1, sH))
        return 0;
    const INT lx = wx.leadFar + wx.leadBand, ly = wy.leadFar + wy.leadBand;
    const INT tx = wx.trailFar + wx.trailBand, ty = wy.trailFar + wy.trailBand;
    // A column is sampled only when both axes are inside, so the longer lead and the longer trail
    // win.
    const INT s = lx > ly ? lx : ly, t = tx > ty ? tx : ty;
    const INT farLead = wx.leadFar > wy.leadFar ? wx.leadFar : wy.leadFar;
    const INT farTrail = wx.trailFar > wy.trailFar ? wx.trailFar : wy.trailFar;
    // The sum is widened because capped counts on a very wide row could overflow an INT. Equality
    // passes: the sampled span is then empty, yet the bands are still painted. start and trailing
    // are written only after this test.
    if ((int64_t)s + t > dW) return 0;
    *start = s;
    *trailing = t;
    // The axis that keeps the row outside for longer also drives the fade; on a tie it is x.
    const bool leadX = lx >= ly, trailX = tx >= ty;
    // Columns before farLead stay untouched, and those from farLead up to s take the colour of
    // column s, the first one inside. In the WalkAxis example that is column 2 alone, at weight
    // 0.5.
    PaintBand<SB, DB>(row, farLead, s, table, sW, sH, s * a + x0, s * d + y0,
                      (leadX ? x0 : y0) + farLead * (leadX ? a : d), leadX ? a : d);
    // The mirror case, coloured from column dW - t - 1, the last one inside. With dW 24, t 3 and
    // farTrail 1 it paints columns 21 and 22, at coordinates 9.0 and 9.5 and weights 1 and 0.5.
    PaintBand<SB, DB>(row, dW - t, dW - farTrail, table, sW, sH, (dW - t - 1) * a + x0, (dW - t - 1) * d + y0,
                      (trailX ? x0 : y0) + (dW - t) * (trailX ? a : d), trailX ? a : d);
    return 1;
}

// --- kernels ------------------------------------------------------------------------------

struct Taps {
    // The first digit is the column offset and the second the row offset, so p10 is the right
    // neighbour and p01 the one below.
    const BYTE *p00, *p10, *p01, *p11;
};

// The four taps around (ix, iy); a right-hand tap past the last column repeats it (its
// weight is 0 there, up to rounding).
template <int SB>
inline Taps TapsAt(const BYTE* const* table, int64_t ix, int64_t iy, INT sW, INT sH) {
    ix = ClampIndex(ix, sW);
    iy = ClampIndex(iy, sH);
    const int64_t right = ix + 1 < sW ? SB : 0;
    const BYTE* up = table[iy] + ix * SB;
    // For the last row, iy + 1 equals sH, so the table needs sH + 1 valid entries;
    // AffineSourceRows supplies the extra one.
    const BYTE* down = table[iy + 1] + ix * SB;
    return {up, up + right, down, down + right};
}

// Fixed-point kernel with 16 fraction bits, of which the top 8 serve as blend weight. A coordinate
// of 1.75 is 114688: the shift by 16 gives column 1, and (114688 >> 8) & 255 gives 192, or
// 192/256.
template <int SB, int DB>
void Bilinear16(BYTE* dst, int64_t X, int64_t Y, int64_t stepX, int64_t stepY, const BYTE* const* table,
                INT count, INT sW, INT sH) {
    for (INT k = 0; k < count; ++k, X += stepX, Y += stepY, dst += DB) {
        // The truncated steps drift slightly from the exact coordinates, so an index may slip over
        // the edge; it is clamped here and in TapsAt.
        const Taps t = TapsAt<SB>(table, X < 0 ? 0 : X >> 16, Y < 0 ? 0 : Y >> 16, sW, sH);
        const DWORD fx = (DWORD)(X >> 8) & 255, fy = (DWORD)(Y >> 8) & 255;
        // The multiplication copies the weight into all four bytes, one per channel; a weight of
        // at most 255 cannot carry into the next byte.
        const Px top = Lerp(Load<SB>(t.p00), Load<SB>(t.p10), fx * 0x01010101u);
        const Px bottom = Lerp(Load<SB>(t.p01), Load<SB>(t.p11), fx * 0x01010101u);
        Store<DB>(dst, Lerp(top, bottom, fy * 0x01010101u));
    }
}

// Same sampling in double precision, with the weights taken straight from the coordinates. It
// writes three bytes per pixel, so a fourth target byte is left alone.
template <int SB, int DB>
void BilinearFloat(BYTE* dst, double x, double y, double a, double d, const BYTE* const* table, INT count, INT sW,
                   INT sH) {
    for (INT k = 0; k < count; ++k, x += a, y += d, dst += DB) {
        const int64_t ix = Trunc(x), iy = Trunc(y);
        // Each weight is the distance to the opposite tap: x = 2.25 gives 0.75 for column 2 and
        // 0.25 for column 3.
        const double wx0 = (double)(ix + 1) - x, wx1 = 1 - wx0, wy0 = (double)(iy + 1) - y, wy1 = 1 - wy0;
        const Taps t = TapsAt<SB>(table, ix, iy, sW, sH);
        for (int c = 0; c < 3; ++c) {
            // The fraction is dropped, so halfway between 100 and 101 yields 100. The clamp is
            // needed because a coordinate just below 0 still truncates to index 0 and gives
            // weights slightly outside 0 to 1.
            const double v = std::trunc(wx0 * (wy0 * t.p00[c] + wy1 * t.p01[c]) + wx1 * (wy0 * t.p10[c] + wy1 * t.p11[c]));
            dst[c] = (BYTE)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
}

// --- row drivers ---------------------------------------------------------------------------

int64_t Step16(double step, int sign) { return sign == 1 ? Trunc(step * 65536) : sign == 2 ? -Trunc(-step * 65536) : 0; }

// Source x is a * column + b * row + c and source y is d * column + e * row + f, with g and h
// added to the column and row. Row starts advance in double; Float selects the kernel at compile
// time.
template <int SB, int DB, bool Float>
void Rows(BYTE* dst, INT dH, double a, double b, double c, double d, double e, double f, const BYTE* const* table,
          INT dW, INT sW, INT sH, INT dPitch, double g, double h, INT cls) {
    // The class packs the sign code of a in the high digit and that of d in the low one, as
    // AffineDirectionClass builds it.
    const int sx = cls >> 4, sy = cls & 15;
    // Step16 returns 0 for an axis classed as fixed, even if its step is tiny but not zero, so the
    // kernel agrees with Clip's view of the row.
    const int64_t stepX = Step16(a, sx), stepY = Step16(d, sy);
    double x0 = (b * h + a * g) + c, y0 = (e * h + d * g) + f;
    // These belong to column dW, one past the row, which is where WalkAxis expects its trailing
    // walk to start.
    double x1 = dW * a + x0, y1 = dW * d + y0;
    BYTE* row = dst;
    // The coordinates advance in the loop header, so a row skipped by continue still moves them
    // on.
    for (INT j = 0; j < dH; ++j, row += dPitch, x0 += b, x1 += b, y0 += e, y1 += e) {
        INT start = 0, t = 0;
        if (Float) {
            // With both steps near zero there are no bands, so start and t stay 0 and the row is
            // sampled whole or not at all.
            if (cls == kAffineZZ) {
                if (!(x0 >= 0 && x0 <= sW - 1.0 && x1 >= 0 && x1 <= sW - 1.0 && y0 >= 0 && y0 <= sH - 1.0 &&
                      y1 >= 0 && y1 <= sH - 1.0))
                    continue;
            } else if (!Clip<SB, DB>(x0, y0, x1, y1, a, d, sW, sH, dW, table, row, &start, &t, sx, sy)) {
                continue;
            }
            BilinearFloat<SB, DB>(row + (ptrdiff_t)start * DB, start * a + x0, start * d + y0, a, d, table,
                                  dW - start - t, sW, sH);
        } else {
            if (!Clip<SB, DB>(x0, y0, x1, y1, a, d, sW, sH, dW, table, row, &start, &t, sx, sy)) continue;
            // Fixed point is derived afresh from the double coordinates for each row, so step
            // truncation errors add up within a row but not down the image.
            Bilinear16<SB, DB>(row + (ptrdiff_t)start * DB, Trunc((start * a + x0) * 65536),
                               Trunc((start * d + y0) * 65536), stepX, stepY, table, dW - start - t, sW, sH);
        }
    }
}

// Accepts sign codes 0 to 2 in both digits; a class of 3, for instance, has a low digit of 3 and
// is refused.
bool KnownClass(INT cls) {
    const int sx = cls >> 4, sy = cls & 15;
    return cls >= 0 && sx <= 2 && sy <= 2;
}

template <int SB, int DB>
void Warp(BYTE* dst, INT dW, INT dH, INT dPitch, const BYTE* src, INT sW, INT sH, INT sPitch, INT bs, double a,
          double b, double c, double d, double e, double f, double g, double h) {
    if (dst == nullptr || src == nullptr || bs != SB || dW <= 0 || dH <= 0 || sW <= 0 || sH <= 0) return;
    const INT cls = AffineDirectionClass(a, d);
    // With a and d both near zero, a whole row would read almost one source point; this path draws
    // nothing then.
    if (cls == kAffineZZ) return;
    AffineSourceRows rows(src, sW, sH, sPitch, SB);
    // If the row table cannot be allocated the target stays as it was, and the caller gets no sign
    // of it.
    if (!rows.ok()) return;
    Rows<SB, DB, false>(dst, dH, a, b, c, d, e, f, rows.rows(), dW, sW, sH, dPitch, g, h, cls);
}

}  // namespace

// For a = 1 and d = -0.5 the result is 16 * 1 + 2 = 18. The steps b and e between rows play no
// part.
INT AffineDirectionClass(double a, double d) { return 16 * SignCode(a) + SignCode(d); }

// Builds sH + 1 row pointers: the real rows, then a private copy of the last row so that the
// kernels can read one row further down. The real rows still belong to the caller and must outlive
// this object.
AffineSourceRows::AffineSourceRows(const BYTE* src, INT sW, INT sH, INT pitch, INT bytesPerPixel) {
    if (src == nullptr || sW <= 0 || sH <= 0) return;
    const size_t rowBytes = (size_t)sW * (size_t)bytesPerPixel;
    m_rows = new (std::nothrow) const BYTE*[(size_t)sH + 1];
    // The spare bytes must hold at least the one extra pixel appended below.
    m_guard = new (std::nothrow) BYTE[rowBytes + 10];
    // One failed allocation releases the other, so the object never holds half a table.
    if (m_rows == nullptr || m_guard == nullptr) {
        delete[] m_rows;
        delete[] m_guard;
        m_rows = nullptr;
        m_guard = nullptr;
        return;
    }
    // The offset is computed in ptrdiff_t, so a negative pitch and large images both work.
    for (INT j = 0; j < sH; ++j) m_rows[j] = src + (ptrdiff_t)j * pitch;
    memcpy(m_guard, m_rows[sH - 1], rowBytes);
    // Repeats the last pixel: with two 4-byte pixels, bytes 4 to 7 are copied to 8 to 11.
    memcpy(m_guard + rowBytes, m_guard + rowBytes - bytesPerPixel, (size_t)bytesPerPixel);
    m_rows[sH] = m_guard;
}

AffineSourceRows::~AffineSourceRows() {
    delete[] m_guard;
    delete[] m_rows;
}

// Defines the row, span and kernel functions of one direction class. The kernel takes falling
// steps as positive amounts and negates them here, widening to 64 bits first so that the sign
// survives.
#define KV_AFFINE_CLASS_DEF(fam, sb, db, tag)                                                                    \
    void AffineRows##fam##_##tag(KV_AFFINE_ROWS_ARGS) {                                                          \
        Rows<sb, db, false>(dst, dH, a, b, c, d, e, f, table, dW, sW, sH, dPitch, g, h, kAffine##tag);            \
    }                                                                                                            \
    INT AffineSpan##fam##_##tag(KV_AFFINE_SPAN_ARGS) {                                                           \
        return Clip<sb, db>(x0, y0, x1, y1, a, d, sW, sH, dW, table, row, start, trailing, kAffine##tag >> 4,     \
                            kAffine##tag & 15);                                                                  \
    }                                                                                                            \
    void AffineBilinear##fam##_##tag##_MMX(KV_AFFINE_KERNEL_ARGS) {                                              \
        Bilinear16<sb, db>(dst, X, Y, (kAffine##tag >> 4) == 2 ? -(int64_t)stepX : stepX,                        \
                           (kAffine##tag & 15) == 2 ? -(int64_t)stepY : stepY, table, count, sW, sH);            \
    }
// Defines all functions of one pixel format pair. There is no fixed-point ZZ class; the float
// versions take the class at run time, handle ZZ themselves and do nothing for an unknown one.
#define KV_AFFINE_FAMILY_DEF(fam, sb, db)                                                                          \
    void AffineWarp##fam(KV_AFFINE_WARP_ARGS) {                                                                    \
        Warp<sb, db>(dst, dW, dH, dPitch, src, sW, sH, sPitch, srcBytesPerPixel, a, b, c, d, e, f, g, h);          \
    }                                                                                                              \
    void AffineNop##fam() {}                                                                                       \
    KV_AFFINE_CLASS_DEF(fam, sb, db, PP) KV_AFFINE_CLASS_DEF(fam, sb, db, PN) KV_AFFINE_CLASS_DEF(fam, sb, db, PZ) \
    KV_AFFINE_CLASS_DEF(fam, sb, db, NP) KV_AFFINE_CLASS_DEF(fam, sb, db, NN) KV_AFFINE_CLASS_DEF(fam, sb, db, NZ) \
    KV_AFFINE_CLASS_DEF(fam, sb, db, ZP) KV_AFFINE_CLASS_DEF(fam, sb, db, ZN)                                      \
    void AffineRowsFloat##fam(KV_AFFINE_ROWS_ARGS, INT cls) {                                                      \
        if (KnownClass(cls)) Rows<sb, db, true>(dst, dH, a, b, c, d, e, f, table, dW, sW, sH, dPitch, g, h, cls);  \
    }                                                                                                              \
    INT AffineSpanFloat##fam(KV_AFFINE_SPAN_ARGS, INT cls) {                                                       \
        if (!KnownClass(cls)) return 0; /* an unknown class samples nothing */                                     \
        if (cls == kAffineZZ) {                                                                                    \
            if (!(x0 >= 0 && x0 <= sW - 1.0 && x1 >= 0 && x1 <= sW - 1.0 && y0 >= 0 && y0 <= sH - 1.0 &&          \
                  y1 >= 0 && y1 <= sH - 1.0))                                                                      \
                return 0;                                                                                          \
            *start = *trailing = 0;                                                                                \
            return 1;                                                                                              \
        }                                                                                                          \
        return Clip<sb, db>(x0, y0, x1, y1, a, d, sW, sH, dW, table, row, start, trailing, cls >> 4, cls & 15);    \
    }                                                                                                              \
    void AffineBilinearFloat##fam(BYTE* dst, double x, double y, double a, double d, const BYTE* const* table,     \
                                  INT count, INT sW, INT sH) {                                                     \
        BilinearFloat<sb, db>(dst, x, y, a, d, table, count, sW, sH);                                              \
    }
// Source format first, then target: 32To24 reads 4-byte pixels and writes 3-byte ones.
KV_AFFINE_FAMILY_DEF(32To32, 4, 4)
KV_AFFINE_FAMILY_DEF(32To24, 4, 3)
KV_AFFINE_FAMILY_DEF(24To32, 3, 4)
KV_AFFINE_FAMILY_DEF(24To24, 3, 3)

void ImgTransformAffine(BYTE* dst, INT dW, INT dH, INT dPitch, INT dstBytesPerPixel, const BYTE* src, INT sW,
                        INT sH, INT sPitch, INT srcBytesPerPixel, double a, double b, double c, double d, double e,
                        double f, double g, double h) {
    // Sizes of 0 and 1 stop here. A negative size turns into a large DWORD and passes, but Warp's
    // own size test then returns.
    if ((DWORD)sW <= 1 || (DWORD)dW <= 1 || (DWORD)sH <= 1 || (DWORD)dH <= 1) return;
    if (srcBytesPerPixel == 4 && dstBytesPerPixel == 4)
        AffineWarp32To32(dst, dW, dH, dPitch, src, sW, sH, sPitch, 4, a, b, c, d, e, f, g, h);
    else if (srcBytesPerPixel == 4 && dstBytesPerPixel == 3)
        AffineWarp32To24(dst, dW, dH, dPitch, src, sW, sH, sPitch, 4, a, b, c, d, e, f, g, h);
    else if (srcBytesPerPixel == 3 && dstBytesPerPixel == 4)
        AffineWarp24To32(dst, dW, dH, dPitch, src, sW, sH, sPitch, 3, a, b, c, d, e, f, g, h);
    else if (srcBytesPerPixel == 3 && dstBytesPerPixel == 3)
        AffineWarp24To24(dst, dW, dH, dPitch, src, sW, sH, sPitch, 3, a, b, c, d, e, f, g, h);
}

// Row-major product l * r. out is written while l and r are still being read, so it must not be
// either of them.
void Mat3Mul(double* out, const double* l, const double* r) {
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) out[3 * i + k] = l[3 * i] * r[k] + l[3 * i + 1] * r[3 + k] + l[3 * i + 2] * r[6 + k];
}

// Thanks to the temporary, out may be a or b, but not c, which the last product still reads.
void Mat3Mul3(double* out, const double* a, const double* b, const double* c) {
    double t[9];
    Mat3Mul(t, a, b);
    Mat3Mul(out, t, c);
}

void Mat3Mul4(double* out, const double* a, const double* b, const double* c, const double* d) {
    double t[9], u[9];
    Mat3Mul(t, a, b);
    Mat3Mul(u, t, c);
    Mat3Mul(out, u, d);
}

// Maps target to source: centre the target on the origin, scale, rotate, then move to (tx, ty).
// Since target coordinates are scaled, a factor of 2 steps two source pixels per target pixel and
// shows the image at half size.
void ImgBuildTransformMatrix(BYTE* dst, INT dW, INT dH, INT dPitch, INT dstBytesPerPixel, const BYTE* src, INT sW,
                             INT sH, INT sPitch, INT srcBytesPerPixel, double radians, double scaleX, double scaleY,
                             double tx, double ty) {
    double c = std::cos(radians);
    const double s = std::sin(radians);
    // At 90 degrees cos returns a tiny residue instead of 0; snapping it keeps that residue out of
    // the steps.
    if (std::fabs(c) < (double)0.0001f) c = 0.0;
    // Points are row vectors, so translations sit in the third row and the products run left to
    // right in the order applied.
    const double t1[9] = {1, 0, 0, 0, 1, 0, -0.5 * (double)(DWORD)dW, -0.5 * (double)(DWORD)dH, 1};
    const double sc[9] = {scaleX, 0, 0, 0, scaleY, 0, 0, 0, 1};
    const double rot[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
    const double t2[9] = {1, 0, 0, 0, 1, 0, tx, ty, 1};
    double p1[9], p2[9], m[9];
    Mat3Mul(p1, t1, sc);
    Mat3Mul(p2, p1, rot);
    Mat3Mul(m, p2, t2);
    // Row vectors put the x coefficients in the first column, hence m[0], m[3], m[6]. For a
    // 640-wide target, a 320-wide source, no rotation, scale 1 and tx 160, c is -320 + 160 = -160,
    // so column 320 reads source x 160.
    ImgTransformAffine(dst, dW, dH, dPitch, dstBytesPerPixel, src, sW, sH, sPitch, srcBytesPerPixel, m[0], m[3], m[6],
                       m[1], m[4], m[7], 0, 0);
}

// Rotates about the centres at scale 1. At 90 degrees, a target pixel right of the centre reads a
// source pixel with a higher row index than the source's centre.
void ImgRotateAffine(BYTE* dst, INT dW, INT dH, INT dPitch, INT dstBytesPerPixel, const BYTE* src, INT sW, INT sH,
                     INT sPitch, INT srcBytesPerPixel, INT degrees) {
    const double radians = (double)degrees / 180.0 * 3.1415926535898;
    ImgBuildTransformMatrix(dst, dW, dH, dPitch, dstBytesPerPixel, src, sW, sH, sPitch, srcBytesPerPixel, radians, 1.0,
                            1.0, 0.5 * (double)(DWORD)sW, 0.5 * (double)(DWORD)sH);
}

// --- quadrilateral warp -------------------------------------------------------------------------

namespace {
// A count of steps that a loop can run: finite and within the reach of any image.
bool CountOk(double n) { return n == n && n < 1.0e8; }
}  // namespace

// Copies pixels along a source line onto a target line, nearest pixel and all four bytes, without
// blending. The target line's longer axis sets the step count, so its pixels have no gaps.
void ImgWarpLine32(BYTE* const* dstRows, INT dW, INT dH, double dx0, double dy0, double dx1, double dy1,
                   const BYTE* const* srcRows, INT sW, INT sH, double sx0, double sy0, double sx1, double sy1) {
    const double ax = std::fabs(dx1 - dx0), ay = std::fabs(dy1 - dy0);
    const double len = ax >= ay ? ax : ay;
    // Checked before the cast, which would be undefined for NaN or huge lengths.
    if (!CountOk(len + 0.5)) return;
    const int64_t m = (int64_t)(len + 0.5);
    // Target lines shorter than 1.5 pixels draw nothing, which also keeps a zero length out of the
    // divisions below.
    if (m <= 1) return;
    const double ddx = (dx1 - dx0) / len, ddy = (dy1 - dy0) / len, dsx = (sx1 - sx0) / len, dsy = (sy1 - sy0) / len;
    // The half pixel makes truncation round to nearest for non-negative coordinates: 2.6 becomes
    // 3.1 and lands on 3.
    double X = dx0 + 0.5, Y = dy0 + 0.5, U = sx0 + 0.5, V = sy0 + 0.5;
    // The end point is left out: a line from 0 to 10 takes ten steps, 0 to 9.
    for (int64_t k = 0; k < m; ++k, X += ddx, Y += ddy, U += dsx, V += dsy) {
        const int64_t x = Trunc(X), y = Trunc(Y), u = Trunc(U), v = Trunc(V);
        // Points outside either image are skipped one by one, so a line that leaves and re-enters
        // is still drawn.
        if (x < 0 || x >= dW || y < 0 || y >= dH || u < 0 || u >= sW || v < 0 || v >= sH) continue;
        memcpy(dstRows[y] + 4 * x, srcRows[v] + 4 * u, 4);
    }
}

// Sweeps a line across the target quadrilateral while a matching line sweeps the source one.
// Corners are x, y pairs in order round the shape: the line starts between corners 0 and 1 and
// moves towards corners 3 and 2.
void ImgWarpQuad32(const double* dq, const double* sq, BYTE* dst, INT dW, INT dH, INT dPitch, const BYTE* src,
                   INT sW, INT sH, INT sPitch) {
    if (dq == nullptr || sq == nullptr || dst == nullptr || src == nullptr || dH <= 0 || sH <= 0) return;
    // Twice the edge length gives lines at most about half a pixel apart along both edges, so
    // slanted lines leave no holes. Edges of 100 and 60 pixels give n = 200, with steps of 0.5 and
    // 0.3.
    const double A = 2 * std::sqrt((dq[7] - dq[1]) * (dq[7] - dq[1]) + (dq[6] - dq[0]) * (dq[6] - dq[0]));
    const double B = 2 * std::sqrt((dq[5] - dq[3]) * (dq[5] - dq[3]) + (dq[4] - dq[2]) * (dq[4] - dq[2]));
    const double n = A < B ? B : A;
    if (!CountOk(n + 0.5)) return;
    const int64_t N = (int64_t)(n + 0.5);
    // Also guards the divisions by n when both edges have zero length.
    if (N <= 1) return;
    BYTE** dRows = new (std::nothrow) BYTE*[(size_t)dH];
    const BYTE** sRows = new (std::nothrow) const BYTE*[(size_t)sH];
    if (dRows != nullptr && sRows != nullptr) {
        for (INT j = 0; j < dH; ++j) dRows[j] = dst + (ptrdiff_t)j * dPitch;
        for (INT j = 0; j < sH; ++j) sRows[j] = src + (ptrdiff_t)j * sPitch;
        double d[4] = {dq[0], dq[1], dq[2], dq[3]}, s[4] = {sq[0], sq[1], sq[2], sq[3]};
        // The first pair moves the line's start from corner 0 to corner 3, the second its end from
        // corner 1 to corner 2.
        const double dStep[4] = {(dq[6] - dq[0]) / n, (dq[7] - dq[1]) / n, (dq[4] - dq[2]) / n, (dq[5] - dq[3]) / n};
        const double sStep[4] = {(sq[6] - sq[0]) / n, (sq[7] - sq[1]) / n, (sq[4] - sq[2]) / n, (sq[5] - sq[3]) / n};
        for (int64_t k = 0; k < N; ++k) {
            ImgWarpLine32(dRows, dW, dH, d[0], d[1], d[2], d[3], sRows, sW, sH, s[0], s[1], s[2], s[3]);
            for (int q = 0; q < 4; ++q) d[q] += dStep[q], s[q] += sStep[q];
        }
    }
    // Reached after a failed allocation too; deleting a null pointer does nothing.
    delete[] dRows;
    delete[] sRows;
}
