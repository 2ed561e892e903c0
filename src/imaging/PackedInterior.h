// The packed resampler's interior on vectors of any width: the kernels of ImgPackedInterior
// (WideKernels.h) as templates over an instruction-set policy Isa, which names its vector V and
// says how its instruction set moves pixels:
//   LoadPairs(row, off)    V::kBytes / 8 eight-byte reads at row + off[0], row + off[1], ...,
//                          in order: the S and S+ of those columns;
//   Split<SB>(v, a, b)     a = the S of every read as four 16-bit lanes, b = its S+ (a 24-bit
//                          pixel's fourth lane is left undefined);
//   kWindows               whether it also has the windowed reads (byte shuffles):
//   LoadWindows(row, off)  V::kBytes / 16 sixteen-byte reads at row + off[0], row + off[2], ...,
//                          one per 16-byte lane, each holding S and S+ of two columns;
//   Shuffle8(v, mask)      the byte shuffle of each lane;
//   Widen(p)               V::kBytes / 8 four-byte pixels from p as 16-bit lanes, laid out as
//                          Split lays out its reads;
//   Order(v)               the pack of two such halves, put in pixel order;
//   Store3(d, v)           V::kBytes / 4 four-byte pixels stored as their first three bytes.
// Every blend is (a * (256 - w) + b * w) >> 8 in 16-bit lanes, which stays below 65536 and so
// is L(a, b, w) exactly; the columns left after the last whole vector take the per-pixel form.
//
// Templates only: a file that compiles them for a wider instruction set names its own
// KV_SIMD_NS first, and includes the library's other headers before its target pragma. No
// lambdas: the compiler does not carry a file's target instruction set into them.
#pragma once

#include <emmintrin.h>

#include <cstring>

#include "imaging/PackedPixel.h"
#include "imaging/WideKernels.h"
#include "simd/simd_ns.h"
#include "simd/simd_util.h"

namespace imgk {
inline namespace KV_SIMD_NS {

template <class V>
inline typename V::T LerpLanes(typename V::T a, typename V::T b, typename V::T w) {
    const typename V::T inv = V::Sub16(V::Set16(256), w);
    return V::template Srl16<8>(V::Add16(V::Mul16(a, inv), V::Mul16(b, w)));
}

// The four byte weights of w as 16-bit lanes of every pixel.
template <class V>
inline typename V::T WordLanes(DWORD w) {
    return V::UnpackLo8(V::Set32((int)w), V::Zero());
}

// Four-byte pixels from a 24-bit source carry 0xFF in their fourth byte.
template <class V, int SB>
inline typename V::T WithFourth(typename V::T px) {
    if constexpr (SB == 3)
        return V::Or(px, V::Set32((int)0xFF000000u));
    else
        return px;
}

template <class Isa, int SB, int DB>
inline void PutPixels(BYTE* out, typename Isa::V::T px) {
    if constexpr (DB == 4)
        Isa::V::Store(out, WithFourth<typename Isa::V, SB>(px));
    else
        Isa::Store3(out, px);
}

// How a vector step reads a row it filters: eight bytes per column, or sixteen per two columns.
enum class Reads { Pairs, Windows };

// S and S+ of kBytes / 8 columns from k on, as 16-bit lanes.
template <class Isa, int SB, Reads R>
inline void ReadColumns(const ImgPackedColumns& c, const BYTE* row, INT k, typename Isa::V::T& a,
                        typename Isa::V::T& b) {
    using V = typename Isa::V;
    if constexpr (R == Reads::Pairs) {
        Isa::template Split<SB>(Isa::LoadPairs(row, c.offsets + k), a, b);
    } else {
        const typename V::T w = Isa::LoadWindows(row, c.offsets + k), mask = V::Load(c.windowMasks + 8 * k);
        a = Isa::Shuffle8(w, mask);
        b = Isa::Shuffle8(w, V::Add8(mask, V::Set8(SB)));  // S+ sits SB bytes after S
    }
}

// Columns k .. k + kBytes / 4 - 1 of one filtered row as 16-bit lanes (lo the first half, hi
// the second): filtered from the source row (and kept, or passed on only), or read back from
// the kept row. A step reads
// everything before it stores anything (Keep, PutPixels), so that the compiler reads the
// column tables once for both rows: a store through a byte pointer might reach them.
template <class Isa, int SB, ImgRowKind Kind, Reads R>
inline void RowLanes(const ImgPackedColumns& c, const BYTE* row, const BYTE* kept, INT k, typename Isa::V::T& lo,
                     typename Isa::V::T& hi) {
    using V = typename Isa::V;
    constexpr INT kHalf = V::kBytes / 8;
    if constexpr (Kind != ImgRowKind::Kept) {
        typename V::T a, b;
        ReadColumns<Isa, SB, R>(c, row, k, a, b);
        lo = LerpLanes<V>(a, b, V::Load((const BYTE*)(c.lanes + 4 * k)));
        ReadColumns<Isa, SB, R>(c, row, k + kHalf, a, b);
        hi = LerpLanes<V>(a, b, V::Load((const BYTE*)(c.lanes + 4 * (k + kHalf))));
    } else {
        lo = Isa::Widen(kept + 4 * k);
        hi = Isa::Widen(kept + 4 * (k + kHalf));
    }
}

// A step filtered to be kept into its kept row.
template <class Isa, int SB, ImgRowKind Kind>
inline void Keep(BYTE* kept, INT k, typename Isa::V::T lo, typename Isa::V::T hi) {
    using V = typename Isa::V;
    if constexpr (Kind == ImgRowKind::Filter) V::Store(kept + 4 * k, WithFourth<V, SB>(Isa::Order(V::PackUs16(lo, hi))));
}

// Column k of one filtered row, per pixel.
template <int SB, ImgRowKind Kind>
inline imgpx::Px RowPixel(const ImgPackedColumns& c, const BYTE* row, BYTE* kept, INT k) {
    if constexpr (Kind != ImgRowKind::Kept) {
        const BYTE* s = row + c.offsets[k];
        const imgpx::Px v = imgpx::Lerp(imgpx::Load<SB>(s), imgpx::Load<SB>(s + SB), c.weights[k]);
        if constexpr (Kind == ImgRowKind::Filter) imgpx::Store<4>(kept + 4 * k, v);
        return v;
    } else {
        return imgpx::Load<4>(kept + 4 * k);
    }
}

// Runs step(k) over the columns [from, n) in steps of kStep, the last step moved back to end at
// n (it repeats columns that a step before did, which writes the same bytes again); returns
// where the steps ended: n, or from when fewer than kStep columns lie before n.
template <INT kStep, class Step>
inline INT Steps(INT from, INT n, const Step& step) {
    if (n < kStep || from >= n) return from;
    for (INT k = from;; k += kStep) {
        if (k > n - kStep) k = n - kStep;
        step(k);
        if (k == n - kStep) return n;
    }
}

template <class Isa, int DB>
struct LerpStep {
    using V = typename Isa::V;
    BYTE* out;
    const BYTE *a, *b;
    typename V::T lanes;
    // Unpacking and packing work within the same lanes, so the pixels stay in order.
    void operator()(INT k) const {
        const typename V::T z = V::Zero(), va = V::Load(a + 4 * k), vb = V::Load(b + 4 * k);
        PutPixels<Isa, 4, DB>(out + DB * k,
                              V::PackUs16(LerpLanes<V>(V::UnpackLo8(va, z), V::UnpackLo8(vb, z), lanes),
                                          LerpLanes<V>(V::UnpackHi8(va, z), V::UnpackHi8(vb, z), lanes)));
    }
};

template <class Isa, int DB>
void LerpRows(BYTE* out, const BYTE* a, const BYTE* b, DWORD w, INT pixels) {
    using V = typename Isa::V;
    const LerpStep<Isa, DB> step = {out, a, b, WordLanes<V>(w)};
    for (INT k = Steps<V::kBytes / 4>(0, pixels, step); k < pixels; ++k)
        imgpx::Store<DB>(out + DB * k, imgpx::Lerp(imgpx::Load<4>(a + 4 * k), imgpx::Load<4>(b + 4 * k), w));
}

template <class Isa, int SB, int DB, ImgRowKind Top, ImgRowKind Bottom, Reads R>
struct BlendStep {
    using V = typename Isa::V;
    const ImgPackedColumns& c;
    const BYTE* top;
    BYTE* keptTop;
    const BYTE* bottom;
    BYTE* keptBottom;
    BYTE* out;
    typename V::T w;
    void operator()(INT k) const {
        typename V::T t0, t1, b0, b1;
        RowLanes<Isa, SB, Top, R>(c, top, keptTop, k, t0, t1);
        RowLanes<Isa, SB, Bottom, R>(c, bottom, keptBottom, k, b0, b1);
        Keep<Isa, SB, Top>(keptTop, k, t0, t1);
        Keep<Isa, SB, Bottom>(keptBottom, k, b0, b1);
        PutPixels<Isa, SB, DB>(out + DB * k, Isa::Order(V::PackUs16(LerpLanes<V>(t0, b0, w), LerpLanes<V>(t1, b1, w))));
    }
};

// The vector steps over the columns of a row it filters: windowed ones over the leading columns that
// allow them, then reads of pairs up to the last column whose read stays inside the row.
// Returns where they ended.
template <class Isa, INT kStep, class WindowStep, class PairStep>
inline INT FilterSteps(const ImgPackedColumns& c, const WindowStep& windowStep, const PairStep& pairStep) {
    INT k = 0;
    if constexpr (Isa::kWindows)
        for (const INT end = c.windowCount - c.windowCount % kStep; k < end; k += kStep) windowStep(k);
    return Steps<kStep>(k, c.vectorCount, pairStep);
}

template <class Isa, int SB, int DB, ImgRowKind Top, ImgRowKind Bottom>
void Blend(const ImgPackedColumns& c, const BYTE* top, BYTE* keptTop, const BYTE* bottom, BYTE* keptBottom, DWORD wy,
           BYTE* out) {
    if constexpr (Top == ImgRowKind::Kept && Bottom == ImgRowKind::Kept) {
        LerpRows<Isa, DB>(out, keptTop, keptBottom, wy, c.count);
    } else {
        using V = typename Isa::V;
        const typename V::T w = WordLanes<V>(wy);
        const BlendStep<Isa, SB, DB, Top, Bottom, Reads::Windows> windowStep = {
            c, top, keptTop, bottom, keptBottom, out, w};
        const BlendStep<Isa, SB, DB, Top, Bottom, Reads::Pairs> pairStep = {
            c, top, keptTop, bottom, keptBottom, out, w};
        for (INT k = FilterSteps<Isa, V::kBytes / 4>(c, windowStep, pairStep); k < c.count; ++k)
            imgpx::Store<DB>(out + DB * k, imgpx::Lerp(RowPixel<SB, Top>(c, top, keptTop, k),
                                                       RowPixel<SB, Bottom>(c, bottom, keptBottom, k), wy));
    }
}

template <class Isa, int SB, int DB, ImgRowKind Kind, Reads R>
struct FilterStep {
    using V = typename Isa::V;
    const ImgPackedColumns& c;
    const BYTE* row;
    BYTE* kept;
    BYTE* out;
    void operator()(INT k) const {
        typename V::T lo, hi;
        RowLanes<Isa, SB, Kind, R>(c, row, kept, k, lo, hi);
        Keep<Isa, SB, Kind>(kept, k, lo, hi);
        PutPixels<Isa, SB, DB>(out + DB * k, Isa::Order(V::PackUs16(lo, hi)));
    }
};

template <class Isa>
struct CompactStep {
    const BYTE* kept;
    BYTE* out;
    void operator()(INT k) const { Isa::Store3(out + 3 * k, Isa::V::Load(kept + 4 * k)); }
};

template <class Isa, int SB, int DB, ImgRowKind Kind>
void Single(const ImgPackedColumns& c, const BYTE* row, BYTE* kept, BYTE* out) {
    constexpr INT kStep = Isa::V::kBytes / 4;
    INT k;
    if constexpr (Kind != ImgRowKind::Kept) {
        k = FilterSteps<Isa, kStep>(c, FilterStep<Isa, SB, DB, Kind, Reads::Windows>{c, row, kept, out},
                                   FilterStep<Isa, SB, DB, Kind, Reads::Pairs>{c, row, kept, out});
    } else if constexpr (DB == 4) {
        memcpy(out, kept, (size_t)c.count * 4);
        return;
    } else {
        k = Steps<kStep>(0, c.count, CompactStep<Isa>{kept, out});
    }
    for (; k < c.count; ++k) imgpx::Store<DB>(out + DB * k, RowPixel<SB, Kind>(c, row, kept, k));
}

template <class Isa, int SB, int DB>
constexpr ImgPackedInterior InteriorOf() {
    constexpr ImgRowKind K = ImgRowKind::Kept, F = ImgRowKind::Filter, P = ImgRowKind::Pass;
    return {{{Blend<Isa, SB, DB, K, K>, Blend<Isa, SB, DB, K, F>, Blend<Isa, SB, DB, K, P>},
             {Blend<Isa, SB, DB, F, K>, Blend<Isa, SB, DB, F, F>, Blend<Isa, SB, DB, F, P>},
             {Blend<Isa, SB, DB, P, K>, Blend<Isa, SB, DB, P, F>, Blend<Isa, SB, DB, P, P>}},
            {Single<Isa, SB, DB, K>, Single<Isa, SB, DB, F>, Single<Isa, SB, DB, P>},
            LerpRows<Isa, DB>};
}

// The kernels of one instruction set, indexed as ImgWideKernels::packed.
template <class Isa>
constexpr ImgWideKernels KernelsOf() {
    return {{{InteriorOf<Isa, 3, 3>(), InteriorOf<Isa, 3, 4>()}, {InteriorOf<Isa, 4, 3>(), InteriorOf<Isa, 4, 4>()}}};
}

// Split by byte shuffles (SSSE3 and later), lane by lane.
template <class V, int SB>
inline void SplitByShuffle(typename V::T v, typename V::T& a, typename V::T& b) {
    constexpr char x = -1;
    if constexpr (SB == 4) {
        a = V::Shuffle8(v, V::Lanes(_mm_setr_epi8(0, x, 1, x, 2, x, 3, x, 8, x, 9, x, 10, x, 11, x)));
        b = V::Shuffle8(v, V::Lanes(_mm_setr_epi8(4, x, 5, x, 6, x, 7, x, 12, x, 13, x, 14, x, 15, x)));
    } else {
        a = V::Shuffle8(v, V::Lanes(_mm_setr_epi8(0, x, 1, x, 2, x, x, x, 8, x, 9, x, 10, x, x, x)));
        b = V::Shuffle8(v, V::Lanes(_mm_setr_epi8(3, x, 4, x, 5, x, x, x, 11, x, 12, x, 13, x, x, x)));
    }
}

// The first three bytes of every four-byte pixel of each lane, packed at the lane's start.
template <class V>
inline typename V::T CompactByShuffle(typename V::T px) {
    constexpr char x = -1;
    return V::Shuffle8(px, V::Lanes(_mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, x, x, x, x)));
}

// The reads and layouts of the 16-byte sets: two eight-byte reads per register, pixels in order.
struct Isa128 {
    using T = __m128i;
    static T LoadPairs(const BYTE* row, const INT* off) {
        return _mm_unpacklo_epi64(kvsimd::LoadLow64(row + off[0]), kvsimd::LoadLow64(row + off[1]));
    }
    static T Widen(const BYTE* p) { return _mm_unpacklo_epi8(kvsimd::LoadLow64(p), _mm_setzero_si128()); }
    static T Order(T v) { return v; }
    // Four pixels' three bytes each, packed at the start of c.
    static void StoreCompact(BYTE* d, T c) {
        kvsimd::StoreLow64(d, c);
        kvsimd::Store32(d + 8, _mm_srli_si128(c, 8));
    }
};

// The windowed reads and the shuffled splits of the sets with byte shuffles, on vector V.
template <class V>
struct ShuffleReads {
    static constexpr bool kWindows = true;
    static typename V::T Shuffle8(typename V::T v, typename V::T mask) { return V::Shuffle8(v, mask); }
    template <int SB>
    static void Split(typename V::T v, typename V::T& a, typename V::T& b) {
        SplitByShuffle<V, SB>(v, a, b);
    }
};

}  // namespace KV_SIMD_NS
}  // namespace imgk
