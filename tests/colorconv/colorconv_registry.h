// Every function of the library with its variants, as the dispatch table numbers them:
// which cell and half holds it, its argument kind, the layouts it reads and writes, and how
// each variant's bytes relate to the portable function's. The harness and the set-up tests
// both walk this list.
#pragma once

#include <vector>

#include "colorconv/ColorConv.h"

namespace kvtest {

enum class Kind { MemCopy, PlaneOp, PlanesOp, Packed, ToPlanar, FromPlanar };
enum class Layout { Bytes, Raw, Packed2, Packed3, Packed4, Planes, Yuv420Buffer, Nv12In, Nv12Out };
// Exact: the portable bytes. SimdRgb: pixels of whole vector steps follow the 16-bit YUV-to-
// RGB arithmetic (within -2..+1 of the tables), the rest the tables. MmxHalvingBlend: the
// blended bytes of whole 8-byte blocks follow the byte-halving rule.
enum class Model { Exact, SimdRgb, MmxHalvingBlend };

struct Tol {
    Model model = Model::Exact;
    int vectorPixels = 0;
};

struct YuvPos {
    int y0 = 0, u = 0, y1 = 0, v = 0;
};

enum Variant { kPortable = 0, kMmx = 1, kSse = 2, kSse2 = 3 };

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
};

const std::vector<Entry>& Registry();

}  // namespace kvtest
