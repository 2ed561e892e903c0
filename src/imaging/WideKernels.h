// The image library's inner loops on the widest vectors the processor has: SSE2 everywhere,
// SSSE3's byte shuffles, AVX2's 32-byte registers. Every set gives the same bytes. The entries
// keep their names and run the set g_pImgWideKernels points to: the SSE2 one until the pick at
// load time replaces it with the widest (once, before any caller runs).
#pragma once

#include <cstdint>

#include <win32/types.h>

// The middle columns of a packed-resampler plan: for column k the source pixel S sits
// offsets[k] bytes into a source row, S+ follows it, and weights[k] holds four byte weights
// (lanes[4k..4k+3] the same as 16-bit lanes).
struct ImgPackedColumns {
    const INT* offsets;
    const DWORD* weights;
    const uint16_t* lanes;
    INT count;
    // The leading columns whose 8-byte read from S stays inside the source row.
    INT vectorCount;
    // The leading columns (an even count) that go in pairs through one 16-byte read from the
    // first one's S, which holds S and S+ of both and stays inside the row; for each pair
    // windowMasks holds the 16 byte-shuffle indices that take the two S out of that read as
    // 16-bit lanes (0x80: a zero byte). Kernels without byte shuffles do not use them.
    INT windowCount;
    const BYTE* windowMasks;
};

// The columns of count offsets and weights in source rows of rowBytes bytes of SB-byte pixels,
// with their lanes (4 * count entries) and window masks (8 * count bytes) written to the
// storage given.
ImgPackedColumns ImgPackedColumnsOf(int srcBytesPerPixel, const INT* offsets, const DWORD* weights, INT count,
                                    INT rowBytes, uint16_t* lanes, BYTE* windowMasks);

// How a run reads one of its filtered source rows: back from its kept buffer (four bytes per
// pixel, written for an earlier destination row; the source row is not read), filtered from the
// source row and written to the kept buffer on the way (for a later destination row), or only
// filtered (the kept buffer is not touched and may be null).
enum class ImgRowKind { Kept, Filter, Pass };

// One destination run of the packed interior, out = L(T, B, wy) of two source rows filtered
// horizontally, T and B = L(S, S+, wx) per column and channel, each read as its kind says.
// A 24-bit source pixel's fourth channel is 0xFF, so is every such fourth byte written.
typedef void (*ImgPackedBlendFn)(const ImgPackedColumns& cols, const BYTE* top, BYTE* keptTop, const BYTE* bottom,
                                 BYTE* keptBottom, DWORD wy, BYTE* out);
// out = T alone.
typedef void (*ImgPackedSingleFn)(const ImgPackedColumns& cols, const BYTE* row, BYTE* kept, BYTE* out);
// out = L(a, b, w) over `pixels` four-byte pixels of two rows, byte c of a pixel weighted by
// byte c of w.
typedef void (*ImgPackedLerpFn)(BYTE* out, const BYTE* a, const BYTE* b, DWORD w, INT pixels);

struct ImgPackedInterior {
    ImgPackedBlendFn blend[3][3];  // [top kind][bottom kind]
    ImgPackedSingleFn single[3];  // [kind]
    ImgPackedLerpFn lerp;
};

struct ImgWideKernels {
    ImgPackedInterior packed[2][2];  // [source bytes per pixel == 4][destination bytes per pixel == 4]
};

extern const ImgWideKernels kImgKernelsSse2, kImgKernelsSsse3, kImgKernelsAvx2;
// The set the entries run.
extern const ImgWideKernels* g_pImgWideKernels;
// Installs the widest set the processor has (run once at load).
void ImgSelectWideKernels();

inline const ImgPackedInterior& ImgPackedKernels(int srcBytesPerPixel, int dstBytesPerPixel) {
    return g_pImgWideKernels->packed[srcBytesPerPixel == 4][dstBytesPerPixel == 4];
}
