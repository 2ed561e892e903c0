// MMX conversions from packed 4:2:2 sources: base MMX only (no byte average, no shuffle),
// every member clears the MMX state before it returns. The YVYU and VYUY rows take their
// portable functions.
#include "colorconv/packed_kernels.h"
#include "colorconv/mmx_only.h"

using namespace kvcc;

// The chroma of a row pair is the exact rounded mean of its rows.
KV_PACKED_KERNELS_PLANAR(YUY2, false, _MMX, IsaMmxExact, false)
KV_PACKED_KERNELS_PLANAR(UYVY, true, _MMX, IsaMmxExact, false)
KV_FORWARD_TO_PLANAR(YVYUToPlanar_MMX, YVYUToPlanar)
KV_FORWARD_TO_PLANAR(VYUYToPlanar_MMX, VYUYToPlanar)

#define KV_PACKED_COPY_MMX(name)                                                               \
    void name(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) { \
        CopyPlane_MMX(dst, dstStride, src, srcStride, width > 0 ? 2 * width : 0, height);      \
    }
KV_PACKED_COPY_MMX(YUY2ToYUY2_MMX)
KV_PACKED_COPY_MMX(UYVYToUYVY_MMX)

KV_PACKED_KERNELS_REORDERS(_MMX, IsaMmx, false)
KV_FORWARD_PACKED(UYVYToYUY2_MMX, YUY2ToUYVY_MMX)
KV_PACKED_KERNELS_RGB(YUY2, false, _MMX, IsaMmx, false)
KV_PACKED_KERNELS_RGB(UYVY, true, _MMX, IsaMmx, false)

KV_PORTABLE_PACKED_COLUMNS(YVYU, _MMX)
KV_PORTABLE_PACKED_COLUMNS(VYUY, _MMX)
