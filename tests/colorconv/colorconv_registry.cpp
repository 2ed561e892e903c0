/*
 * Builds the table of test entries that describes the conversion functions: which cell and half
 * each one fills, its variants by processor feature, its buffer layouts and how far each variant
 * may differ from the portable one. Build() appends the entries group by group, partly from
 * hand-written lists and partly from macros that paste function names together, and Registry()
 * keeps the result for the life of the process. The set-up test walks the entries and works out
 * from them what each cell should hold for a given feature word. An empty variant slot means that
 * the choice falls back to an earlier variant, and cell -1 marks a function that is outside the
 * cell table.
 */
#include "colorconv_registry.h"

#include "colorconv/wide_kernels.h"

#include <deque>
#include <string>

namespace kvtest {

namespace {

// Each wrapper accepts one exact function-pointer type and stores it through the matching member,
// so a function with the wrong signature fails to compile here instead of reaching a test through
// the wrong member.
ColorConvFn TP(ColorConvToPlanarFn f) { return {.toPlanar = f}; }
ColorConvFn PK(ColorConvPackedFn f) { return {.packed = f}; }
ColorConvFn FP(ColorConvFromPlanarFn f) { return {.fromPlanar = f}; }
ColorConvFn PO(PlaneOpFn f) { return {.planeOp = f}; }
ColorConvFn MC(MemCopyFn f) { return {.memCopy = f}; }
ColorConvFn FK(ColorConvFromPlanarKeyFn f) { return {.fromPlanarKey = f}; }

// Byte offsets within a four-byte pixel pair, in the order first luma, U, second luma, V. VYUY is
// {1, 2, 3, 0}: V comes first in memory, then luma, U and luma.
constexpr YuvPos kYUY2{0, 1, 2, 3}, kYVYU{0, 3, 2, 1}, kUYVY{1, 0, 3, 2}, kVYUY{1, 2, 3, 0};

// Valid for columns 5 to 8 (RGB32, RGB24, RGB565, RGB555). A lower column would also come out as
// Packed2, so the caller deals with columns 0 to 4 before it calls this.
Layout RgbLayout(int column) {
    return column == 5 ? Layout::Packed4 : column == 6 ? Layout::Packed3 : Layout::Packed2;
}

// The order of the additions matters: several steps below go back to the entries just added
// through r.back() or an offset from r.size(), so nothing may be inserted between an addition and
// its follow-up.
std::vector<Entry> Build() {
    std::vector<Entry> r;
    auto add = [&](Entry e) { r.push_back(e); };

    // Helpers.
    add({"MemCopy", 0, false, Kind::MemCopy, Layout::Bytes, Layout::Bytes,
         {MC(MemCopy), MC(MemCopy_MMX), MC(MemCopy_SSE), MC(MemCopy_SSE2)}, {}, {}, {}, false, true});
    // The third slot is integer SSE. It is empty here, so a processor with MMX and SSE but no SSE2
    // is expected to keep CopyPlane_MMX.
    add({"CopyPlane", 1, false, Kind::PlaneOp, Layout::Raw, Layout::Raw,
         {PO(CopyPlane), PO(CopyPlane_MMX), {}, PO(CopyPlane_SSE2)}, {}, {}, {}, false, true});
    // Only the MMX slot has a tolerance. Halving before adding loses low bits: 3 and 1 give 1 + 0
    // = 1, while (3 + 1) / 2 is 2, so this variant can't be held to the portable bytes.
    add({"BlendPlane", 1, true, Kind::PlaneOp, Layout::Raw, Layout::Raw,
         {PO(BlendPlane), PO(BlendPlane_MMX), PO(BlendPlane_SSE), PO(BlendPlane_SSE2)}, {},
         {{}, {Model::MmxHalvingBlend, 8}, {}, {}}, {}, false, true});
    // Cell -1 makes the set-up test skip the entry, since it would otherwise use the number as an
    // index into the table.
    add({"InterpolateFieldPlane", -1, false, Kind::PlaneOp, Layout::Raw, Layout::Raw,
         {PO(InterpolateFieldPlane), {}, {}, PO(InterpolateFieldPlane_SSE2)}, {}, {}, {}});
    // Operations on whole plane sets have a different signature, so the ordinary variant slots
    // stay empty and the functions go in the array after them, again in the order portable, MMX,
    // SSE, SSE2. Code that walks the entries must check the kind before it reads the ordinary
    // slots.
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
    // Index of the first of the three entries just added (cells 21, 22 and 23). Indices stay
    // correct while the vector grows, as the new entries go behind these.
    const size_t singleBuffers = r.size() - 3;
    for (size_t i = 0; i < 3; ++i) {
        // Works on a copy, so the plain entry keeps its half; a reference into the vector would
        // dangle once push_back reallocates. Both halves of these cells name the same function.
        Entry e = r[singleBuffers + i];
        e.blendHalf = true;
        r.push_back(e);
    }

    // Names built here stay where they are while the registry lives.
    static std::deque<std::string> names;
    // Entries keep bare character pointers, so the text must never move. A deque leaves its
    // existing elements in place when it grows at the end, whereas a vector could relocate short
    // strings together with their characters.
    auto named = [&](std::string n) { return names.emplace_back(std::move(n)).c_str(); };

    // NV12 to RGB24 (cells 2 and 3).
    const Tol nv12Rgb{Model::Nv12Rgb, 8};
    add({"NV12ToRGB24", 2, false, Kind::Packed, Layout::Nv12In, Layout::Packed3, {PK(NV12ToRGB24), PK(NV12ToRGB24_MMX)},
         {}, {{}, nv12Rgb}, {}, false, true});
    add({"NV12FieldsToRGB24", 3, false, Kind::Packed, Layout::Nv12Fields, Layout::Packed3,
         {PK(NV12FieldsToRGB24), PK(NV12FieldsToRGB24_MMX)}, {}, {{}, nv12Rgb}, {}});

    // Three planes to buffers, packed 4:2:2 and RGB (cells 4-15), both halves.
    struct PlanarDst {
        const char* name;
        int cell;
        Layout dst;
        YuvPos pos;
        AlphaOf alpha;
        // Indexed by variant: portable, MMX, SSE, SSE2. The macros below must keep that order,
        // because the loop copies the slots across by number.
        ColorConvFn plain[4], blend[4];
    };
// Pastes the variant names, so KV_PLAIN(YV12) gives PlanarToYV12, PlanarToYV12_MMX, an empty SSE
// slot and PlanarToYV12_SSE2. The blend macro fills all four slots.
#define KV_PLAIN(D) {FP(PlanarTo##D), FP(PlanarTo##D##_MMX), {}, FP(PlanarTo##D##_SSE2)}
#define KV_BLENDS(D) {FP(PlanarTo##D##Blend), FP(PlanarTo##D##Blend_MMX), FP(PlanarTo##D##Blend_SSE), FP(PlanarTo##D##Blend_SSE2)}
    const PlanarDst planarDsts[] = {
        {"YV12", 4, Layout::Yuv420Buffer, {}, AlphaOf::Zero, KV_PLAIN(YV12), KV_BLENDS(YV12)},
        {"I420", 5, Layout::Yuv420Buffer, {}, AlphaOf::Zero, KV_PLAIN(I420), KV_BLENDS(I420)},
        {"YUY2", 6, Layout::Packed2, kYUY2, AlphaOf::Zero, KV_PLAIN(YUY2), KV_BLENDS(YUY2)},
        {"YVYU", 7, Layout::Packed2, kYVYU, AlphaOf::Zero, KV_PLAIN(YVYU), KV_BLENDS(YVYU)},
        {"UYVY", 8, Layout::Packed2, kUYVY, AlphaOf::Zero, KV_PLAIN(UYVY), KV_BLENDS(UYVY)},
        {"VYUY", 9, Layout::Packed2, kVYUY, AlphaOf::Zero, KV_PLAIN(VYUY), KV_BLENDS(VYUY)},
        {"RGB32", 10, Layout::Packed4, {}, AlphaOf::Zero, KV_PLAIN(RGB32), KV_BLENDS(RGB32)},
        {"RGB24", 11, Layout::Packed3, {}, AlphaOf::Zero, KV_PLAIN(RGB24), KV_BLENDS(RGB24)},
        {"RGB565", 12, Layout::Packed2, {}, AlphaOf::Zero, KV_PLAIN(RGB565), KV_BLENDS(RGB565)},
        {"RGB555", 13, Layout::Packed2, {}, AlphaOf::Zero, KV_PLAIN(RGB555), KV_BLENDS(RGB555)},
        {"RGB32LumaAlpha", 14, Layout::Packed4, {}, AlphaOf::Luma, KV_PLAIN(RGB32LumaAlpha), KV_BLENDS(RGB32LumaAlpha)},
        {"NV12", 15, Layout::Nv12Out, {}, AlphaOf::Zero, KV_PLAIN(NV12), KV_BLENDS(NV12)},
    };
#undef KV_PLAIN
#undef KV_BLENDS
    for (const auto& d : planarDsts)
        for (const bool blend : {false, true}) {
            // One table row yields two entries for the same cell: YV12 becomes PlanarToYV12 in the
            // plain half of cell 4 and PlanarToYV12Blend in its blend half. The comparison with
            // RGB565 sets the flag that tells this 16-bit format from RGB555, as both share the
            // Packed2 layout.
            Entry e{named(std::string("PlanarTo") + d.name + (blend ? "Blend" : "")), d.cell, blend, Kind::FromPlanar,
                    Layout::Planes, d.dst, {}, {}, {}, {}, std::string(d.name) == "RGB565", !blend};
            for (int v = 0; v < 4; ++v) e.fn[v] = blend ? d.blend[v] : d.plain[v];
            // The buffer outputs move whole luma planes; the others work in pairs.
            e.pairs = d.dst != Layout::Yuv420Buffer && d.dst != Layout::Nv12Out;
            e.dstYuv = d.pos;
            // YV12 stores its V plane before its U plane; I420, in cell 5, has the same layout
            // with U first.
            e.vFirst = d.cell == 4;
            e.alpha = d.alpha;
            // To RGB, the vector steps use the 16-bit arithmetic: 16 pixels (SSE2) or 8 (SSE); the
            // SSE2 RGB24 members convert their first and last row pairs by the tables only.
            if (d.cell >= 10 && d.cell <= 14) {
                e.tol[kSse2] = {Model::PlanarRgb, 16, false, d.cell == 11};
                // The plain halves have no SSE variant, so only the blends need a tolerance in
                // this slot.
                if (blend) e.tol[kSse] = {Model::PlanarRgb, 8};
                e.tol[kMmx] = {Model::PlanarRgb, 8, blend};
            } else if (blend) {
                // The MMX blends halve before they add: the single buffers and NV12's luma
                // through the plane blend, the packed orders in 16-pixel steps. NV12's chroma
                // blend is exact, and its integer-SSE cell runs the MMX member.
                const bool packed = d.dst == Layout::Packed2;
                // Cells 6 to 9 are packed and take the 16-pixel model; cells 4, 5 and 15 take the
                // plane-blend model.
                e.tol[kMmx] = packed ? Tol{Model::PlanarPackedBlend, 16, true} : Tol{Model::MmxHalvingBlend};
                if (d.cell == 15) e.tol[kSse] = e.tol[kMmx];
            }
            add(e);
        }

    // The field pairs (cells 16, 17, 19, 20): the plain halves repeat cells 4 and 6.
    struct FieldCell {
        int cell;
        Layout dst;
        // There is no MMX member here on purpose: with MMX alone, cells 16, 17, 19 and 20 keep the
        // portable function in their plain halves, although cells 4 and 6 do use the MMX variants
        // of the same conversions.
        ColorConvFromPlanarFn plain, plainSse2;
        const char* field;
        ColorConvFn fn[4];
    };
    // KV_FIELD expands to two initialisers, the name as text and the four variant slots, so that
    // the two can't drift apart.
    const FieldCell fieldCells[] = {
#define KV_FIELD(name) #name, {FP(name), {}, {}, FP(name##_SSE2)}
        {16, Layout::Yuv420Buffer, PlanarToYV12, PlanarToYV12_SSE2, KV_FIELD(PlanarToYV12FieldBottom)},
        {17, Layout::Packed2, PlanarToYUY2, PlanarToYUY2_SSE2, KV_FIELD(PlanarToYUY2FieldBottom)},
        {19, Layout::Yuv420Buffer, PlanarToYV12, PlanarToYV12_SSE2, KV_FIELD(PlanarToYV12FieldTop)},
        {20, Layout::Packed2, PlanarToYUY2, PlanarToYUY2_SSE2, KV_FIELD(PlanarToYUY2FieldTop)},
#undef KV_FIELD
    };
    for (const auto& f : fieldCells) {
        const bool packed = f.dst == Layout::Packed2;
        add({packed ? "PlanarToYUY2" : "PlanarToYV12", f.cell, false, Kind::FromPlanar, Layout::Planes, f.dst,
             {FP(f.plain), {}, {}, FP(f.plainSse2)}, {}, {}, {}});
        // r.back() is the entry added just above, so these lines must directly follow that call.
        r.back().pairs = packed;
        r.back().vFirst = true;
        Entry e{f.field, f.cell, true, Kind::FromPlanar, Layout::Planes, f.dst, {}, {}, {}, {}};
        for (int v = 0; v < 4; ++v) e.fn[v] = f.fn[v];
        e.pairs = packed;
        e.allRows = true;
        e.vFirst = true;
        e.dstYuv = kYUY2;
        add(e);
    }

    // The luma-keyed B,G,R,A (cell 18).
    add({"PlanarToRGB32LumaKey", 18, false, Kind::FromPlanarKey, Layout::Planes, Layout::Packed4,
         {FK(PlanarToRGB32LumaKey), FK(PlanarToRGB32LumaKey_MMX)}, {}, {{}, {Model::PlanarRgb, 8}}, {}});
    // Just the portable function exists for this half, so cell 18 is expected to hold it for every
    // feature word, even where its plain half moves on to MMX.
    add({"PlanarToRGB32LumaKeyBlend", 18, true, Kind::FromPlanarKey, Layout::Planes, Layout::Packed4,
         {FK(PlanarToRGB32LumaKeyBlend)}, {}, {}, {}});
    // Reaches back to the last two entries, the keyed blend (i = 0) and the keyed plain conversion
    // (i = 1), and gives both the same settings.
    for (int i = 0; i < 2; ++i) {
        r[r.size() - 1 - i].pairs = true;
        r[r.size() - 1 - i].alpha = AlphaOf::Key;
    }

    // Packed and RGB source rows, cells 24-95.
    struct SourceRow {
        const char* name;
        int base;
        Layout src;
        YuvPos pos;
        bool rgbKernels;  // its to-RGB variants are kernels of their own
        // First index is the destination column, second is portable, MMX, SSE2. There is no SSE
        // slot here, unlike in the blend array, so the loop below inserts an empty one.
        ColorConvFn fn[9][3];
        ColorConvFn blend[9][4];  // the blend halves: portable, MMX, SSE, SSE2
    };
// BLEND is the name of another macro, applied to S after expansion, so each row chooses whether it
// has blend halves. The nine lines must follow the order of columns[] below, because a line's
// position also gives its cell offset.
#define KV_ROW(S, base, layout, pos, kernels, BLEND)                                                  \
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
        },                                                                                     \
        BLEND(S)                                                                               \
    }
// Leaves all blend slots null, which the loop below takes as the sign that the row has no blend
// halves.
#define KV_NO_BLEND(S) {}
// K is the wrapper to apply, TP for the planar column and PK for the packed ones.
#define KV_BLEND1(K, name) {K(name), K(name##_MMX), K(name##_SSE), K(name##_SSE2)}
#define KV_BLEND(S)                                                                            \
    {                                                                                          \
        KV_BLEND1(TP, S##ToPlanarBlend), KV_BLEND1(PK, S##ToYUY2Blend), KV_BLEND1(PK, S##ToYVYUBlend), \
            KV_BLEND1(PK, S##ToUYVYBlend), KV_BLEND1(PK, S##ToVYUYBlend), KV_BLEND1(PK, S##ToRGB32Blend), \
            KV_BLEND1(PK, S##ToRGB24Blend), KV_BLEND1(PK, S##ToRGB565Blend), KV_BLEND1(PK, S##ToRGB555Blend), \
    }
    static const SourceRow rows[] = {
        KV_ROW(YUY2, kRowYUY2, Layout::Packed2, kYUY2, true, KV_BLEND),
        KV_ROW(YVYU, kRowYVYU, Layout::Packed2, kYVYU, false, KV_NO_BLEND),
        KV_ROW(UYVY, kRowUYVY, Layout::Packed2, kUYVY, true, KV_BLEND),
        KV_ROW(VYUY, kRowVYUY, Layout::Packed2, kVYUY, false, KV_NO_BLEND),
        KV_ROW(RGB32, kRowRGB32, Layout::Packed4, {}, false, KV_NO_BLEND),
        KV_ROW(RGB24, kRowRGB24, Layout::Packed3, {}, false, KV_NO_BLEND),
        KV_ROW(RGB565, kRowRGB565, Layout::Packed2, {}, false, KV_NO_BLEND),
        KV_ROW(RGB555, kRowRGB555, Layout::Packed2, {}, false, KV_NO_BLEND),
    };
#undef KV_ROW
#undef KV_BLEND
#undef KV_BLEND1
#undef KV_NO_BLEND
    static const char* columns[] = {"Planar", "YUY2", "YVYU", "UYVY", "VYUY", "RGB32", "RGB24", "RGB565", "RGB555"};
    // Holds just columns 0 to 4; the RGB columns have no byte positions and must not index it.
    static const YuvPos columnPos[] = {{}, kYUY2, kYVYU, kUYVY, kVYUY};
    for (const auto& row : rows)
        for (int c = 0; c < 9; ++c) {
            // The cell is the row base plus the column: UYVY starts at 42, so UYVYToYUY2 is cell
            // 43 and UYVYToRGB555 cell 50. The empty third slot turns the row's three variants
            // into the entry's four.
            Entry e{named(std::string(row.name) + "To" + columns[c]), row.base + c, false,
                    c == 0 ? Kind::ToPlanar : Kind::Packed, row.src,
                    c == 0 ? Layout::Planes : c <= 4 ? Layout::Packed2 : RgbLayout(c),
                    {row.fn[c][0], row.fn[c][1], {}, row.fn[c][2]}, {}, {}, row.pos, c == 7, c == 0};
            // RGB to RGB converts every pixel, and a same-format copy every byte of 2 * width.
            const bool yuvSource = row.pos.u != row.pos.v;  // the RGB rows have no byte positions
            // Column 0 is named Planar and matches no row name, so this holds just for same-format
            // copies such as YUY2ToYUY2.
            const bool sameOrder = std::string(row.name) == columns[c];
            // For example, YUY2ToRGB24 and RGB32ToYUY2 work in pairs, since one side shares chroma
            // between two pixels; RGB32ToRGB24 and YUY2ToYUY2 do not.
            e.pairs = (yuvSource || c <= 4) && !sameOrder;
            if (c >= 1 && c <= 4) e.dstYuv = columnPos[c];
            // True for YUY2 and UYVY sources; the YVYU and VYUY rows keep the default tolerance
            // for their RGB variants.
            if (c >= 5 && row.rgbKernels) {
                e.tol[kMmx] = {Model::SimdRgb, 8};
                e.tol[kSse2] = {Model::SimdRgb, 16};
            }
            // Stores a copy, so e can now be turned into the blend entry without changing the
            // plain one.
            r.push_back(e);
            // Tests the packed member for column 0 too, although that function was stored through
            // toPlanar; this relies on the members sharing their storage.
            if (!row.blend[c][0].packed) continue;
            // The blend half: the [1 2 1] blend of the source rows, then the same conversion.
            e.name = named(std::string(e.name) + "Blend");
            e.blendHalf = true;
            e.large = c == 0;
            // The tolerances must be cleared along with the functions: e still carries the plain
            // half's RGB models, which would otherwise apply to the blend variants.
            for (int v = 0; v < 4; ++v) {
                e.fn[v] = row.blend[c][v];
                e.tol[v] = {};
            }
            // The integer-SSE and SSE2 blends are exact (rounding byte average); to RGB their vector
            // steps use the 16-bit arithmetic. The MMX blends halve before they add, in 8-pixel
            // steps (16 for the reorders; the same-order cells are the MMX plane blend).
            if (c >= 5) {
                e.tol[kSse] = {Model::PackedBlend, 8};
                e.tol[kSse2] = {Model::PackedBlend, 16};
            }
            // YUY2ToYUY2Blend gets the plane-blend model, YUY2ToUYVYBlend the packed model with
            // 16-pixel steps, and YUY2ToPlanarBlend and YUY2ToRGB24Blend the packed model with 8.
            e.tol[kMmx] = sameOrder ? Tol{Model::MmxHalvingBlend} : Tol{Model::PackedBlend, c >= 1 && c <= 4 ? 16 : 8, true};
            r.push_back(e);
        }

    // The kernels behind the SSE2 conversions from RGB to three planes: each must give the
    // portable bytes (not in the table; the cells run the widest the processor has).
    const struct {
        const char* name;
        ColorConvToPlanarFn portable, kernel;
        Layout src;
        Needs needs;
    } rgbKernels[] = {
        {"Rgb32ToPlanarSse2", RGB32ToPlanar, kvcc::Rgb32ToPlanarSse2, Layout::Packed4, Needs::Nothing},
        {"Rgb24ToPlanarSse2", RGB24ToPlanar, kvcc::Rgb24ToPlanarSse2, Layout::Packed3, Needs::Nothing},
        {"Rgb565ToPlanarSse2", RGB565ToPlanar, kvcc::Rgb565ToPlanarSse2, Layout::Packed2, Needs::Nothing},
        {"Rgb555ToPlanarSse2", RGB555ToPlanar, kvcc::Rgb555ToPlanarSse2, Layout::Packed2, Needs::Nothing},
        {"Rgb32ToPlanarSsse3", RGB32ToPlanar, kvcc::Rgb32ToPlanarSsse3, Layout::Packed4, Needs::Ssse3},
        {"Rgb24ToPlanarSsse3", RGB24ToPlanar, kvcc::Rgb24ToPlanarSsse3, Layout::Packed3, Needs::Ssse3},
        {"Rgb32ToPlanarAvx2", RGB32ToPlanar, kvcc::Rgb32ToPlanarAvx2, Layout::Packed4, Needs::Avx2},
        {"Rgb24ToPlanarAvx2", RGB24ToPlanar, kvcc::Rgb24ToPlanarAvx2, Layout::Packed3, Needs::Avx2},
        {"Rgb565ToPlanarAvx2", RGB565ToPlanar, kvcc::Rgb565ToPlanarAvx2, Layout::Packed2, Needs::Avx2},
        {"Rgb555ToPlanarAvx2", RGB555ToPlanar, kvcc::Rgb555ToPlanarAvx2, Layout::Packed2, Needs::Avx2},
    };
    for (const auto& k : rgbKernels) {
        // The kernel takes the SSE2 slot and the portable function the first, so the entry has the
        // same shape as a table entry. The tolerances are left empty because the bytes must match.
        Entry e{k.name, -1, false, Kind::ToPlanar, k.src, Layout::Planes, {TP(k.portable), {}, {}, TP(k.kernel)}, {},
                {}, {}, false, true};
        e.pairs = true;
        // Kernels are listed whatever the processor supports. Whoever runs an entry has to check
        // this first, as an AVX2 kernel on a processor without AVX2 stops with an illegal
        // instruction.
        e.needs = k.needs;
        r.push_back(e);
    }
    // ... and behind the other SSE2 cells with wider kernels: each in the slot of the SSE2
    // variant, with the SSE2 cell's model (so a wider kernel gives the SSE2 cell's bytes).
    const struct {
        const char* name;
        Kind kind;
        Layout src, dst;
        ColorConvFn portable, kernel;
        Tol tol;
        // Byte order of the packed source; left empty for planes and for RGB destinations.
        YuvPos pos;
        bool blend;
        Needs needs;
    } wideKernels[] = {
        {"Yuy2ToPlanarSse2", Kind::ToPlanar, Layout::Packed2, Layout::Planes, TP(YUY2ToPlanar), TP(kvcc::Yuy2ToPlanarSse2), {}, kYUY2, false, Needs::Nothing},
        {"UyvyToPlanarSse2", Kind::ToPlanar, Layout::Packed2, Layout::Planes, TP(UYVYToPlanar), TP(kvcc::UyvyToPlanarSse2), {}, kUYVY, false, Needs::Nothing},
        {"Yuy2ToPlanarBlendSse2", Kind::ToPlanar, Layout::Packed2, Layout::Planes, TP(YUY2ToPlanarBlend), TP(kvcc::Yuy2ToPlanarBlendSse2), {}, kYUY2, true, Needs::Nothing},
        {"UyvyToPlanarBlendSse2", Kind::ToPlanar, Layout::Packed2, Layout::Planes, TP(UYVYToPlanarBlend), TP(kvcc::UyvyToPlanarBlendSse2), {}, kUYVY, true, Needs::Nothing},
        {"BlendPlaneSse2", Kind::PlaneOp, Layout::Raw, Layout::Raw, PO(BlendPlane), PO(kvcc::BlendPlaneSse2), {}, {}, true, Needs::Nothing},
        {"PlanarToRgb32Sse2", Kind::FromPlanar, Layout::Planes, Layout::Packed4, FP(PlanarToRGB32), FP(kvcc::PlanarToRgb32Sse2), {Model::PlanarRgb, 16}, {}, false, Needs::Nothing},
        {"PlanarToRgb24Sse2", Kind::FromPlanar, Layout::Planes, Layout::Packed3, FP(PlanarToRGB24), FP(kvcc::PlanarToRgb24Sse2), {Model::PlanarRgb, 16, false, true}, {}, false, Needs::Nothing},
        {"Yuy2ToPlanarAvx2", Kind::ToPlanar, Layout::Packed2, Layout::Planes, TP(YUY2ToPlanar), TP(kvcc::Yuy2ToPlanarAvx2), {}, kYUY2, false, Needs::Avx2},
        {"UyvyToPlanarAvx2", Kind::ToPlanar, Layout::Packed2, Layout::Planes, TP(UYVYToPlanar), TP(kvcc::UyvyToPlanarAvx2), {}, kUYVY, false, Needs::Avx2},
        {"Yuy2ToPlanarBlendAvx2", Kind::ToPlanar, Layout::Packed2, Layout::Planes, TP(YUY2ToPlanarBlend), TP(kvcc::Yuy2ToPlanarBlendAvx2), {}, kYUY2, true, Needs::Avx2},
        {"UyvyToPlanarBlendAvx2", Kind::ToPlanar, Layout::Packed2, Layout::Planes, TP(UYVYToPlanarBlend), TP(kvcc::UyvyToPlanarBlendAvx2), {}, kUYVY, true, Needs::Avx2},
        {"BlendPlaneAvx2", Kind::PlaneOp, Layout::Raw, Layout::Raw, PO(BlendPlane), PO(kvcc::BlendPlaneAvx2), {}, {}, true, Needs::Avx2},
        {"PlanarToRgb32Avx2", Kind::FromPlanar, Layout::Planes, Layout::Packed4, FP(PlanarToRGB32), FP(kvcc::PlanarToRgb32Avx2), {Model::PlanarRgb, 16}, {}, false, Needs::Avx2},
        {"PlanarToRgb24Avx2", Kind::FromPlanar, Layout::Planes, Layout::Packed3, FP(PlanarToRGB24), FP(kvcc::PlanarToRgb24Avx2), {Model::PlanarRgb, 16, false, true}, {}, false, Needs::Avx2},
    };
    for (const auto& k : wideKernels) {
        Entry e{k.name, -1, k.blend, k.kind, k.src, k.dst, {k.portable, {}, {}, k.kernel}, {}, {}, k.pos, false, true};
        // Set after construction because the model belongs in the SSE2 slot, where the kernel
        // sits; the other slots keep the default.
        e.tol[kSse2] = k.tol;
        // Plane operations work on raw bytes, with no chroma shared between two pixels; the
        // conversions in this list all have it.
        e.pairs = k.kind != Kind::PlaneOp;
        e.needs = k.needs;
        r.push_back(e);
    }
    return r;
}

}  // namespace

// Built on the first call and shared by later ones, so references to entries stay valid during the
// tests. The name store inside Build() is complete before this vector is, so at exit the vector is
// destroyed first and its name pointers never outlive their text.
const std::vector<Entry>& Registry() {
    static const std::vector<Entry> r = Build();
    return r;
}

}  // namespace kvtest
