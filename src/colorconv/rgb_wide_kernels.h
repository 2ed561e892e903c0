// Kernels of the conversions from RGB sources to three planes, for any vector type W with the
// operations of V128 (plus byte shuffles and unsigned-by-signed multiply-adds for the 32- and
// 24-bit pixels), so that one kernel runs on 16-byte and on 32-byte vectors. The 32-byte
// vectors work lane by lane: their loads put pixels i and i + kBytes / 2 of a step in the two
// lanes of a register, which brings every pack out in pixel order. Every luma and chroma value
// is the portable integer arithmetic, exactly.
//
// Templates only: a file that compiles it for a wider instruction set instantiates it with a
// vector type of its own. No lambdas: the compiler does not carry a file's target instruction
// set into them.
#pragma once

#include "colorconv/colorconv_internal.h"
#include "simd/simd_ns.h"
#include "simd/simd_util.h"

namespace kvcc {
inline namespace KV_SIMD_NS {

// U and V of kBytes / 2 blocks from their sums before the shift (two vectors of 32-bit lanes
// each), as bytes: U in each lane's low half, V in its high half. Shifted, each lies in
// -112..111, so it packs to a signed byte without saturating and flipping the top bit adds 128.
template <class W, int Shift>
inline typename W::T ChromaBytesOf(typename W::T u0, typename W::T u1, typename W::T v0, typename W::T v1) {
    using T = typename W::T;
    const T us = W::PackS32(W::template Sra32<Shift>(u0), W::template Sra32<Shift>(u1));
    const T vs = W::PackS32(W::template Sra32<Shift>(v0), W::template Sra32<Shift>(v1));
    return W::Xor(W::PackS16(us, vs), W::Set8(static_cast<char>(0x80)));
}

// ... stored to u and v, the blocks in order in the lanes.
template <class W, int Shift>
inline void StoreChromaOf(BYTE* u, BYTE* v, typename W::T u0, typename W::T u1, typename W::T v0, typename W::T v1) {
    const typename W::T uv = W::JoinLowHalves(ChromaBytesOf<W, Shift>(u0, u1, v0, v1));
    W::StoreLowHalf(u, uv);
    W::StoreHighHalf(v, uv);
}

// Four signed byte coefficients as one 32-bit lane, first byte lowest.
constexpr int PixelBytes(int b, int g, int r, int g2) {
    return static_cast<int>(unsigned(b & 0xFF) | unsigned(g & 0xFF) << 8 | unsigned(r & 0xFF) << 16 |
                            unsigned(g2 & 0xFF) << 24);
}
// Two signed 16-bit coefficients as one 32-bit lane, first lowest.
constexpr int WordPair(int lo, int hi) { return static_cast<int>(unsigned(lo & 0xFFFF) | unsigned(hi & 0xFFFF) << 16); }

// ---- 32- and 24-bit pixels: 4 registers of kBytes / 4 pixels per row and step ---------------
// Each pixel is shuffled to B, G, R, G, so that one unsigned-by-signed multiply-add of byte pairs
// gives two partial sums per pixel with no pair above 2^15: 25 B + 70 G and 66 R + 59 G for the
// luma (129 G split in two). The chroma coefficients each sum to zero, so U and V depend only on
// B - G and R - G (another multiply-add of the same bytes): with the coefficients halved (so the
// block sums shift by 9 instead of 10), U = 56 (B - G) - 19 (R - G) and V = -9 (B - G) + 56 (R - G)
// summed over the block.

template <class W, RgbFmt F>
void BgrToPlanarW(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                  LONG srcStride, LONG width, LONG height) {
    using T = typename W::T;
    constexpr int n = kPixelBytes<F>;
    constexpr ptrdiff_t kStep = W::kBytes;  // pixels of a row per step
    const ptrdiff_t w = Cols(width), pairs = w / 2;
    const ptrdiff_t steps = pairs / (kStep / 2);
    const T bgrg = n == 4 ? W::Lanes(_mm_setr_epi8(0, 1, 2, 1, 4, 5, 6, 5, 8, 9, 10, 9, 12, 13, 14, 13))
                          : W::Lanes(_mm_setr_epi8(0, 1, 2, 1, 3, 4, 5, 4, 6, 7, 8, 7, 9, 10, 11, 10));
    // A group of four 3-byte pixels is loaded 16 bytes wide; the step's last group is loaded from
    // 4 bytes before it, so that no load reaches past the step, and shuffled from 4 bytes on.
    const T bgrgLast = W::LastLaneShifted(bgrg, _mm_setr_epi8(4, 5, 6, 5, 7, 8, 9, 8, 10, 11, 12, 11, 13, 14, 15, 14));
    const T coefY = W::Set32(PixelBytes(25, 70, 66, 59)), coefD = W::Set32(PixelBytes(1, -1, 1, -1));
    const T coefU = W::Set32(WordPair(56, -19)), coefV = W::Set32(WordPair(-9, 56));
    // 32-byte vectors of 4-byte pixels are loaded whole, 8 pixels in order; their lane-by-lane
    // packs then interleave groups of pixels, which the luma and chroma stores put back in order.
    constexpr bool whole = n == 4 && W::kBytes == 32;
    const auto s = Oriented(src, srcStride, height);
    for (ptrdiff_t j = 0; j < s.rows / 2; ++j) {
        const auto [s0, s1, y0, y1, u, v] = RowPairOf(s, j, dstY, dstU, dstV, dstYStride, dstUVStride);
        for (ptrdiff_t b = 0; b < steps; ++b) {
            // Two halves of two registers per row, so that few values are live at once: each
            // half's luma words per row and its blocks' U and V sums.
            T words[2][2], cu[2], cv[2];
            for (int h = 0; h < 2; ++h) {
                T luma[2][2], blocks[2];
                for (int i = 0; i < 2; ++i) {
                    const int reg = 2 * h + i;
                    T d = W::Zero();  // B - G and R - G of each pixel column, both rows
                    for (int r = 0; r < 2; ++r) {
                        const BYTE* p = (r ? s1 : s0) + kStep * n * b;
                        T x;
                        if constexpr (whole)
                            x = W::Shuffle8(W::Load(p + W::kBytes * reg), bgrg);
                        else if (n == 3 && reg == 3)
                            x = W::Shuffle8(W::LoadLastLaneShifted(p + 4 * n * reg, kStep / 2 * n), bgrgLast);
                        else
                            x = W::Shuffle8(W::LoadLanes(p + 4 * n * reg, kStep / 2 * n), bgrg);
                        luma[r][i] = W::MAddUbs(x, coefY);
                        d = W::Add16(d, W::MAddUbs(x, coefD));
                    }
                    // The two pixel columns of each block added, in every even 32-bit lane.
                    blocks[i] = W::Add16(d, W::template Srl64<32>(d));
                }
                // The two partial sums of a pixel add up below 2^16: a wrapping add, then a logical shift.
                for (int r = 0; r < 2; ++r) words[r][h] = W::template Srl16<8>(W::HAdd16(luma[r][0], luma[r][1]));
                const T sums = W::EvenDwords(blocks[0], blocks[1]);
                cu[h] = W::MAdd16(sums, coefU);
                cv[h] = W::MAdd16(sums, coefV);
            }
            for (int r = 0; r < 2; ++r) {
                const T bytes = W::Add8(W::PackUs16(words[r][0], words[r][1]), W::Set8(16));
                if constexpr (whole)
                    W::Store((r ? y1 : y0) + kStep * b, W::OrderDwords(bytes));  // groups of 4 from the two lanes
                else
                    W::Store((r ? y1 : y0) + kStep * b, bytes);
            }
            if constexpr (whole)  // pairs of blocks from the two lanes
                W::StoreWordsInterleaved(u + kStep / 2 * b, v + kStep / 2 * b, ChromaBytesOf<W, 9>(cu[0], cu[1], cv[0], cv[1]));
            else
                StoreChromaOf<W, 9>(u + kStep / 2 * b, v + kStep / 2 * b, cu[0], cu[1], cv[0], cv[1]);
        }
        RgbRowPairToPlanar<F>(s0, s1, y0, y1, u, v, steps * (kStep / 2), pairs);
    }
}

// ---- 16-bit pixels: 2 registers of kBytes / 2 pixels per row and step ----------------------
// Each pixel is a 16-bit lane, so the components come out with shifts and masks as 5- and 6-bit
// fields f; the widened component is f times 8 (or 4 for 565 green), and that factor is folded
// into the coefficients. Luma sums stay below 2^16, so they are formed with wrapping 16-bit
// multiplies and adds and shifted logically. Adjacent lanes are the two pixels of a block, so
// one multiply-add per component gives the horizontal half of the block sums.
template <RgbFmt F>
struct Fields16 {
    static constexpr bool k565 = F == RgbFmt::RGB565;
    static constexpr int gShift = 5, gMask = k565 ? 0x3F : 0x1F, rShift = k565 ? 11 : 10;
    static constexpr int bScale = 8, gScale = k565 ? 4 : 8, rScale = 8;
};

template <class W, RgbFmt F>
void Rgb16ToPlanarW(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride, const BYTE* src,
                    LONG srcStride, LONG width, LONG height) {
    using T = typename W::T;
    using L = Fields16<F>;
    constexpr ptrdiff_t kStep = W::kBytes;  // pixels of a row per step
    const ptrdiff_t pairs = Cols(width) / 2, steps = pairs / (kStep / 2);
    const T b5 = W::Set16(0x1F), gMask = W::Set16(L::gMask);
    const T yB = W::Set16(25 * L::bScale), yG = W::Set16(129 * L::gScale), yR = W::Set16(66 * L::rScale);
    const T uB = W::Set16(112 * L::bScale), uG = W::Set16(-74 * L::gScale), uR = W::Set16(-38 * L::rScale);
    const T vB = W::Set16(-18 * L::bScale), vG = W::Set16(-94 * L::gScale), vR = W::Set16(112 * L::rScale);
    const auto s = Oriented(src, srcStride, height);
    for (ptrdiff_t j = 0; j < s.rows / 2; ++j) {
        const auto [s0, s1, y0, y1, u, v] = RowPairOf(s, j, dstY, dstU, dstV, dstYStride, dstUVStride);
        for (ptrdiff_t b = 0; b < steps; ++b) {
            T luma[2][2], cu[2], cv[2];
            for (int h = 0; h < 2; ++h) {
                T f[2][3];  // B, G, R fields of both rows
                for (int r = 0; r < 2; ++r) {
                    const T p = W::LoadLanes((r ? s1 : s0) + 2 * kStep * b + 16 * h, kStep);
                    T red = W::template Srl16<L::rShift>(p);
                    if constexpr (!L::k565) red = W::And(red, b5);  // bit 15 is not part of the pixel
                    f[r][0] = W::And(p, b5);
                    f[r][1] = W::And(W::template Srl16<L::gShift>(p), gMask);
                    f[r][2] = red;
                    luma[r][h] = W::Add16(W::Add16(W::Mul16(f[r][0], yB), W::Mul16(f[r][1], yG)), W::Mul16(f[r][2], yR));
                }
                const T sb = W::Add16(f[0][0], f[1][0]), sg = W::Add16(f[0][1], f[1][1]), sr = W::Add16(f[0][2], f[1][2]);
                cu[h] = W::Add32(W::Add32(W::MAdd16(sb, uB), W::MAdd16(sg, uG)), W::MAdd16(sr, uR));
                cv[h] = W::Add32(W::Add32(W::MAdd16(sb, vB), W::MAdd16(sg, vG)), W::MAdd16(sr, vR));
            }
            for (int r = 0; r < 2; ++r) {
                const T words = W::PackUs16(W::template Srl16<8>(luma[r][0]), W::template Srl16<8>(luma[r][1]));
                W::Store((r ? y1 : y0) + kStep * b, W::Add8(words, W::Set8(16)));
            }
            StoreChromaOf<W, 10>(u + kStep / 2 * b, v + kStep / 2 * b, cu[0], cu[1], cv[0], cv[1]);
        }
        RgbRowPairToPlanar<F>(s0, s1, y0, y1, u, v, steps * (kStep / 2), pairs);
    }
}

}  // namespace KV_SIMD_NS
}  // namespace kvcc
