#include "colorconv_registry.h"

#include <string>

namespace kvtest {

namespace {

ColorConvFn TP(ColorConvToPlanarFn f) { return {.toPlanar = f}; }
ColorConvFn PK(ColorConvPackedFn f) { return {.packed = f}; }
ColorConvFn FP(ColorConvFromPlanarFn f) { return {.fromPlanar = f}; }
ColorConvFn PO(PlaneOpFn f) { return {.planeOp = f}; }
ColorConvFn MC(MemCopyFn f) { return {.memCopy = f}; }

constexpr YuvPos kYUY2{0, 1, 2, 3}, kYVYU{0, 3, 2, 1}, kUYVY{1, 0, 3, 2}, kVYUY{1, 2, 3, 0};

Layout RgbLayout(int column) {
    return column == 5 ? Layout::Packed4 : column == 6 ? Layout::Packed3 : Layout::Packed2;
}

std::vector<Entry> Build() {
    std::vector<Entry> r;
    auto add = [&](Entry e) { r.push_back(e); };

    // Helpers.
    add({"MemCopy", 0, false, Kind::MemCopy, Layout::Bytes, Layout::Bytes,
         {MC(MemCopy), MC(MemCopy_MMX), MC(MemCopy_SSE), MC(MemCopy_SSE2)}, {}, {}, {}, false, true});
    add({"CopyPlane", 1, false, Kind::PlaneOp, Layout::Raw, Layout::Raw,
         {PO(CopyPlane), PO(CopyPlane_MMX), {}, PO(CopyPlane_SSE2)}, {}, {}, {}, false, true});
    add({"BlendPlane", 1, true, Kind::PlaneOp, Layout::Raw, Layout::Raw,
         {PO(BlendPlane), PO(BlendPlane_MMX), PO(BlendPlane_SSE), PO(BlendPlane_SSE2)}, {},
         {{}, {Model::MmxHalvingBlend, 8}, {}, {}}, {}, false, true});
    add({"InterpolateFieldPlane", -1, false, Kind::PlaneOp, Layout::Raw, Layout::Raw,
         {PO(InterpolateFieldPlane), {}, {}, PO(InterpolateFieldPlane_SSE2)}, {}, {}, {}});
    add({"CopyPlanes", -1, false, Kind::PlanesOp, Layout::Planes, Layout::Planes, {},
         {CopyPlanes, CopyPlanes_MMX, nullptr, CopyPlanes_SSE2}, {}, {}});
    add({"BlendPlanes", -1, false, Kind::PlanesOp, Layout::Planes, Layout::Planes, {},
         {BlendPlanes, BlendPlanes_MMX, BlendPlanes_SSE, BlendPlanes_SSE2}, {{}, {Model::MmxHalvingBlend, 8}, {}, {}}, {}});
    add({"InterpolateFieldPlanes", -1, false, Kind::PlanesOp, Layout::Planes, Layout::Planes, {},
         {InterpolateFieldPlanes, nullptr, nullptr, InterpolateFieldPlanes_SSE2}, {}, {}});

    // Single-buffer inputs (portable on every processor).
    add({"NV12ToPlanar", 21, false, Kind::ToPlanar, Layout::Nv12In, Layout::Planes, {TP(NV12ToPlanar)}, {}, {}, {}, false, true});
    add({"YV12ToPlanar", 22, false, Kind::ToPlanar, Layout::Yuv420Buffer, Layout::Planes, {TP(YV12ToPlanar)}, {}, {}, {}, false, true});
    add({"I420ToPlanar", 23, false, Kind::ToPlanar, Layout::Yuv420Buffer, Layout::Planes, {TP(I420ToPlanar)}, {}, {}, {}, false, true});
    const size_t singleBuffers = r.size() - 3;
    for (size_t i = 0; i < 3; ++i) {
        Entry e = r[singleBuffers + i];
        e.blendHalf = true;
        r.push_back(e);
    }

    // Three planes to buffers and packed 4:2:2 (cells 4-9, 15 and the plain halves of 16, 17, 19, 20).
    struct FromPlanarRow {
        const char* name;
        std::vector<int> cells;
        Layout dst;
        ColorConvFromPlanarFn portable, sse2;
    };
    const FromPlanarRow fromPlanar[] = {
        {"PlanarToYV12", {4, 16, 19}, Layout::Yuv420Buffer, PlanarToYV12, PlanarToYV12_SSE2},
        {"PlanarToI420", {5}, Layout::Yuv420Buffer, PlanarToI420, PlanarToI420_SSE2},
        {"PlanarToYUY2", {6, 17, 20}, Layout::Packed2, PlanarToYUY2, PlanarToYUY2_SSE2},
        {"PlanarToYVYU", {7}, Layout::Packed2, PlanarToYVYU, PlanarToYVYU_SSE2},
        {"PlanarToUYVY", {8}, Layout::Packed2, PlanarToUYVY, PlanarToUYVY_SSE2},
        {"PlanarToVYUY", {9}, Layout::Packed2, PlanarToVYUY, PlanarToVYUY_SSE2},
        {"PlanarToNV12", {15}, Layout::Nv12Out, PlanarToNV12, PlanarToNV12_SSE2},
    };
    for (const auto& f : fromPlanar)
        for (size_t i = 0; i < f.cells.size(); ++i) {
            add({f.name, f.cells[i], false, Kind::FromPlanar, Layout::Planes, f.dst,
                 {FP(f.portable), {}, {}, FP(f.sse2)}, {}, {}, {}, false, i == 0});
            r.back().pairs = f.dst == Layout::Packed2;  // the buffer outputs copy whole luma planes
        }

    // Packed and RGB source rows, cells 24-95.
    struct SourceRow {
        const char* name;
        int base;
        Layout src;
        YuvPos pos;
        bool rgbKernels;  // its to-RGB variants are kernels of their own
        ColorConvFn fn[9][3];
    };
#define KV_ROW(S, base, layout, pos, kernels)                                                  \
    SourceRow {                                                                                \
        #S, base, layout, pos, kernels, {                                                      \
            {TP(S##ToPlanar), TP(S##ToPlanar_MMX), TP(S##ToPlanar_SSE2)},                      \
            {PK(S##ToYUY2), PK(S##ToYUY2_MMX), PK(S##ToYUY2_SSE2)},                            \
            {PK(S##ToYVYU), PK(S##ToYVYU_MMX), PK(S##ToYVYU_SSE2)},                            \
            {PK(S##ToUYVY), PK(S##ToUYVY_MMX), PK(S##ToUYVY_SSE2)},                            \
            {PK(S##ToVYUY), PK(S##ToVYUY_MMX), PK(S##ToVYUY_SSE2)},                            \
            {PK(S##ToRGB32), PK(S##ToRGB32_MMX), PK(S##ToRGB32_SSE2)},                         \
            {PK(S##ToRGB24), PK(S##ToRGB24_MMX), PK(S##ToRGB24_SSE2)},                         \
            {PK(S##ToRGB565), PK(S##ToRGB565_MMX), PK(S##ToRGB565_SSE2)},                      \
            {PK(S##ToRGB555), PK(S##ToRGB555_MMX), PK(S##ToRGB555_SSE2)},                      \
        }                                                                                      \
    }
    static const SourceRow rows[] = {
        KV_ROW(YUY2, kRowYUY2, Layout::Packed2, kYUY2, true),
        KV_ROW(YVYU, kRowYVYU, Layout::Packed2, kYVYU, false),
        KV_ROW(UYVY, kRowUYVY, Layout::Packed2, kUYVY, true),
        KV_ROW(VYUY, kRowVYUY, Layout::Packed2, kVYUY, false),
        KV_ROW(RGB32, kRowRGB32, Layout::Packed4, {}, false),
        KV_ROW(RGB24, kRowRGB24, Layout::Packed3, {}, false),
        KV_ROW(RGB565, kRowRGB565, Layout::Packed2, {}, false),
        KV_ROW(RGB555, kRowRGB555, Layout::Packed2, {}, false),
    };
#undef KV_ROW
    static const char* columns[] = {"Planar", "YUY2", "YVYU", "UYVY", "VYUY", "RGB32", "RGB24", "RGB565", "RGB555"};
    static std::vector<std::string> names;
    names.reserve(72);
    for (const auto& row : rows)
        for (int c = 0; c < 9; ++c) {
            names.push_back(std::string(row.name) + "To" + columns[c]);
            Entry e{names.back().c_str(), row.base + c, false, c == 0 ? Kind::ToPlanar : Kind::Packed, row.src,
                    c == 0 ? Layout::Planes : c <= 4 ? Layout::Packed2 : RgbLayout(c),
                    {row.fn[c][0], row.fn[c][1], {}, row.fn[c][2]}, {}, {}, row.pos, c == 7, c == 0};
            // RGB to RGB converts every pixel, and a same-format copy every byte of 2 * width.
            const bool yuvSource = row.pos.u != row.pos.v;  // the RGB rows have no byte positions
            e.pairs = (yuvSource || c <= 4) && std::string(row.name) != columns[c];
            if (c >= 5 && row.rgbKernels) {
                e.tol[kMmx] = {Model::SimdRgb, 8};
                e.tol[kSse2] = {Model::SimdRgb, 16};
            }
            r.push_back(e);
        }
    return r;
}

}  // namespace

const std::vector<Entry>& Registry() {
    static const std::vector<Entry> r = Build();
    return r;
}

}  // namespace kvtest
