// The 4:2:0 layout of the filter's pictures: three tightly packed planes, Y then U then V, as
// the frame road hands them to the engines and the sub-picture record holds them, and the one
// conversion step into it that both input pins take.
#pragma once

#include <cstddef>

#include "colorconv/ColorConv.h"
#include "filter/EncodeFilter.h"

struct PlanarFrame {
    BYTE* y = nullptr;
    BYTE* u = nullptr;
    BYTE* v = nullptr;
};

// The planes of a width x rows picture that starts at `y`.
inline PlanarFrame PlanesAt(BYTE* y, INT width, INT rows) {
    const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(rows);
    return {y, y + luma, y + luma + luma / 4};
}

// Bytes of the planes of a width x height picture; 0 for a size no picture of the filter's has.
inline size_t PlanarBytes(INT width, INT height) {
    if (width <= 0 || height <= 0 || width > KV_MAX_PICTURE_DIMENSION || height > KV_MAX_PICTURE_DIMENSION) return 0;
    const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
    return luma + 2 * (luma / 4);
}

// Converts `rows` rows of `width` pixels of a source frame into the planes at `y`; the source
// is read bottom-up for an orientation of -1.
inline void ConvertToPlanar(ColorConvToPlanarFn convert, BYTE* y, INT width, INT rows, const BYTE* source,
                            LONG stride, INT orientation) {
    const PlanarFrame planes = PlanesAt(y, width, rows);
    convert(planes.y, planes.u, planes.v, width, width / 2, source, stride, width, rows * orientation);
}
