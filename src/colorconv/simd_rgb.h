// The SIMD YUV-to-RGB step shared by the kernels, on 16-byte (16 pixels) or 8-byte (8 pixels)
// vectors: in signed 16-bit lanes Yt = (Y - 16) * 74, B = (Yt + 129 U') >> 6,
// G = (Yt - (25 U' + 52 V')) >> 6, R = (Yt + 102 V') >> 6 with saturating sums, flooring
// shifts and unsigned saturation to bytes, then stored in one of the four RGB layouts. Base
// MMX has every operation the 8-byte form uses.
#pragma once

#include "colorconv/colorconv_internal.h"
#include "simd/simd_ns.h"
#include "colorconv/simd_vec.h"

namespace kvcc {
inline namespace KV_SIMD_NS {

template <class V>
struct YuvCoefs {
    typename V::T c16, c128, cY, cUB, cUG, cVG, cVR;
    static YuvCoefs Make() {
        return {V::Set16(16), V::Set16(128), V::Set16(74), V::Set16(129), V::Set16(25), V::Set16(52), V::Set16(102)};
    }
};

// B, G, R and the fourth byte of RGB32 (zero, or an alpha) of V::kBytes pixels as bytes
// (pixel i in byte i), stored at d in layout F.
template <class V, RgbFmt F>
inline void StoreRgbBytes(BYTE* d, typename V::T b8, typename V::T g8, typename V::T r8, typename V::T a8) {
    using T = typename V::T;
    const T zero = V::Zero();
    if constexpr (F == RgbFmt::RGB32 || F == RgbFmt::RGB24) {
        const T bgLo = V::UnpackLo8(b8, g8), bgHi = V::UnpackHi8(b8, g8);
        const T raLo = V::UnpackLo8(r8, a8), raHi = V::UnpackHi8(r8, a8);
        const T p0 = V::UnpackLo16(bgLo, raLo), p1 = V::UnpackHi16(bgLo, raLo);
        const T p2 = V::UnpackLo16(bgHi, raHi), p3 = V::UnpackHi16(bgHi, raHi);
        if constexpr (F == RgbFmt::RGB32)
            V::StoreQuads(d, p0, p1, p2, p3);
        else
            V::StoreBgr(d, p0, p1, p2, p3);
    } else {
        constexpr bool is565 = F == RgbFmt::RGB565;
        const T rMask = V::Set16(0xF8), gMask = V::Set16(is565 ? 0xFC : 0xF8);
        T words[2];
        for (int h = 0; h < 2; ++h) {
            const T b = h ? V::UnpackHi8(b8, zero) : V::UnpackLo8(b8, zero);
            const T g = h ? V::UnpackHi8(g8, zero) : V::UnpackLo8(g8, zero);
            const T r = h ? V::UnpackHi8(r8, zero) : V::UnpackLo8(r8, zero);
            const T rr = is565 ? V::template Sll16<8>(V::And(r, rMask)) : V::template Sll16<7>(V::And(r, rMask));
            const T gg = is565 ? V::template Sll16<3>(V::And(g, gMask)) : V::template Sll16<2>(V::And(g, gMask));
            words[h] = V::Or(V::Or(rr, gg), V::template Srl16<3>(b));
        }
        V::StorePairs(d, words[0], words[1]);
    }
}

// The chroma terms of a step's pixel pairs: 129 U', 102 V' and 25 U' + 52 V'.
template <class V>
struct ChromaTerms {
    typename V::T bu, rv, guv;
};

// u and v: the pairs' chroma as 16-bit lanes holding 0..255.
template <class V>
inline ChromaTerms<V> TermsOf(typename V::T u, typename V::T v, const YuvCoefs<V>& k) {
    const typename V::T u1 = V::Sub16(u, k.c128), v1 = V::Sub16(v, k.c128);
    return {V::Mul16(u1, k.cUB), V::Mul16(v1, k.cVR), V::AddSat16(V::Mul16(u1, k.cUG), V::Mul16(v1, k.cVG))};
}

// y0: luma of the first half of the pixels, y1: the second half, as 16-bit lanes holding
// 0..255, with their pairs' chroma terms; a8: the fourth bytes of RGB32.
template <class V, RgbFmt F>
inline void StoreRgbOfTerms(BYTE* d, typename V::T y0, typename V::T y1, const ChromaTerms<V>& t, typename V::T a8,
                            const YuvCoefs<V>& k) {
    using T = typename V::T;
    T bs[2], gs[2], rs[2];
    for (int h = 0; h < 2; ++h) {
        const T yt = V::Mul16(V::Sub16(h ? y1 : y0, k.c16), k.cY);
        const T bud = h ? V::UnpackHi16(t.bu, t.bu) : V::UnpackLo16(t.bu, t.bu);
        const T rvd = h ? V::UnpackHi16(t.rv, t.rv) : V::UnpackLo16(t.rv, t.rv);
        const T guvd = h ? V::UnpackHi16(t.guv, t.guv) : V::UnpackLo16(t.guv, t.guv);
        bs[h] = V::template Sra16<6>(V::AddSat16(yt, bud));
        gs[h] = V::template Sra16<6>(V::SubSat16(yt, guvd));
        rs[h] = V::template Sra16<6>(V::AddSat16(yt, rvd));
    }
    StoreRgbBytes<V, F>(d, V::PackUs16(bs[0], bs[1]), V::PackUs16(gs[0], gs[1]), V::PackUs16(rs[0], rs[1]), a8);
}

template <class V, RgbFmt F>
inline void StoreYuvAsRgb(BYTE* d, typename V::T y0, typename V::T y1, typename V::T u, typename V::T v,
                          typename V::T a8, const YuvCoefs<V>& k) {
    StoreRgbOfTerms<V, F>(d, y0, y1, TermsOf<V>(u, v, k), a8, k);
}

}  // namespace KV_SIMD_NS
}  // namespace kvcc
