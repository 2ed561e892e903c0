// Every function of the library with its variants, as the dispatch table numbers them:
// which cell and half holds it, its argument kind, the layouts it reads and writes, and how
// each variant's bytes relate to the portable function's. The harness and the set-up tests
// both walk this list.
#pragma once

#include <vector>

#include "colorconv/ColorConv.h"

namespace kvtest {

enum class Kind { MemCopy, PlaneOp, PlanesOp, Packed, ToPlanar, FromPlanar, FromPlanarKey };
enum class Layout { Bytes, Raw, Packed2, Packed3, Packed4, Planes, Yuv420Buffer, Nv12In, Nv12Out, Nv12Fields };
// How a variant's bytes follow from the portable function's: the portable bytes everywhere
// except in the columns of its whole vector steps, which a scalar model of the variant's rules
// gives.
//   Exact: no vector columns differ.
//   SimdRgb: a packed source to RGB; vector pixels by the 16-bit YUV-to-RGB arithmetic.
//   MmxHalvingBlend: the plane blend's 8-byte blocks by the byte-halving rule (every plane of
//     the destination that the plane blend writes).
//   PlanarRgb: three planes to RGB, plain or blending: vector pixels by the 16-bit arithmetic
//     from the vector steps' luma and chroma (halving averages when halving is set, the edge
//     pairs' chroma the mean of two rows when blending).
//   PackedBlend: a blending YUY2 or UYVY source, its vector columns from the halving blend
//     (halving) and, to RGB, the 16-bit arithmetic.
//   PlanarPackedBlend: three planes to packed YUV with the halving blend in the vector columns.
//   Nv12Rgb: NV12 to RGB24, vector pixels by the 16-bit arithmetic.
enum class Model { Exact, SimdRgb, MmxHalvingBlend, PlanarRgb, PackedBlend, PlanarPackedBlend, Nv12Rgb };

struct Tol {
    Model model = Model::Exact;
    int vectorPixels = 0;
    bool halving = false;
    bool endPairsExact = false;  // the first and the last row pair have no vector steps
};

struct YuvPos {
    int y0 = 0, u = 0, y1 = 0, v = 0;
};

enum Variant { kPortable = 0, kMmx = 1, kSse = 2, kSse2 = 3 };
enum class AlphaOf { Zero, Luma, Key };
enum class Needs { Nothing, Ssse3, Avx2 };

struct Entry {
    const char* name;
    int cell;  // -1: not in the table
    bool blendHalf;
    Kind kind;
    Layout src, dst;
    ColorConvFn fn[4];
    PlanesOpFn planesOp[4];
    Tol tol[4];
    YuvPos srcYuv;
    bool rgb565 = false;
    bool large = false;  // also run at 1920x1080
    // Works in pixel pairs (and, with planes on one side, row pairs): an odd last column
    // (and row) is neither read nor written.
    bool pairs = false;
    // Writes every row, an odd last one included (the field interpolations).
    bool allRows = false;
    YuvPos dstYuv = {};        // byte positions of a packed YUV destination
    bool vFirst = false;       // YV12 buffer (V plane before U)
    AlphaOf alpha = AlphaOf::Zero;
    // The processor feature a kernel needs beyond SSE2.
    Needs needs = Needs::Nothing;
};

const std::vector<Entry>& Registry();

}  // namespace kvtest
