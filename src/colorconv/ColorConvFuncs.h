// Every conversion and helper of the library, by name. Each variant is a function of its
// own (the table stores them; tests call them directly).
#pragma once

#include <win32/types.h>

#define KV_DECL_TO_PLANAR(name)                                                               \
    void name(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride,          \
              const BYTE* src, LONG srcStride, LONG width, LONG height);
#define KV_DECL_PACKED(name)                                                                  \
    void name(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height);
#define KV_DECL_FROM_PLANAR(name)                                                             \
    void name(BYTE* dst, LONG dstStride, const BYTE* srcY, const BYTE* srcU, const BYTE* srcV, \
              LONG srcYStride, LONG srcUVStride, LONG width, LONG height);
#define KV_DECL_PLANE_OP(name)                                                                \
    void name(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG widthBytes,    \
              LONG height);
#define KV_DECL_PLANES_OP(name)                                                               \
    void name(BYTE* dstY, BYTE* dstU, BYTE* dstV, LONG dstYStride, LONG dstUVStride,          \
              const BYTE* srcY, const BYTE* srcU, const BYTE* srcV, LONG srcYStride,          \
              LONG srcUVStride, LONG width, LONG height);
#define KV_DECL_MEM_COPY(name) void name(void* dst, const void* src, DWORD byteCount);
#define KV_DECL_FROM_PLANAR_KEY(name)                                                         \
    void name(BYTE* dst, LONG dstStride, const BYTE* srcY, const BYTE* srcU, const BYTE* srcV, \
              LONG srcYStride, LONG srcUVStride, LONG width, LONG height, DWORD threshold);

// One source row of cells 24-95: the conversion to three planes and the eight packed ones.
#define KV_DECL_SOURCE_ROW(S, SUF)                                                            \
    KV_DECL_TO_PLANAR(S##ToPlanar##SUF)                                                       \
    KV_DECL_PACKED(S##ToYUY2##SUF)                                                            \
    KV_DECL_PACKED(S##ToYVYU##SUF)                                                            \
    KV_DECL_PACKED(S##ToUYVY##SUF)                                                            \
    KV_DECL_PACKED(S##ToVYUY##SUF)                                                            \
    KV_DECL_PACKED(S##ToRGB32##SUF)                                                           \
    KV_DECL_PACKED(S##ToRGB24##SUF)                                                           \
    KV_DECL_PACKED(S##ToRGB565##SUF)                                                          \
    KV_DECL_PACKED(S##ToRGB555##SUF)

#define KV_DECL_SOURCE_ROW_ALL(S)                                                             \
    KV_DECL_SOURCE_ROW(S, )                                                                   \
    KV_DECL_SOURCE_ROW(S, _MMX)                                                               \
    KV_DECL_SOURCE_ROW(S, _SSE2)

// The blend halves of the YUY2 and UYVY rows: portable, MMX, integer SSE and SSE2.
#define KV_DECL_BLEND_ROW_ALL(S)                                                              \
    KV_DECL_SOURCE_ROW(S, Blend)                                                              \
    KV_DECL_SOURCE_ROW(S, Blend_MMX)                                                          \
    KV_DECL_SOURCE_ROW(S, Blend_SSE)                                                          \
    KV_DECL_SOURCE_ROW(S, Blend_SSE2)

// A planar-source conversion in every variant of the planar-source row.
#define KV_DECL_FROM_PLANAR_ALL(name)                                                         \
    KV_DECL_FROM_PLANAR(name)                                                                 \
    KV_DECL_FROM_PLANAR(name##_MMX)                                                           \
    KV_DECL_FROM_PLANAR(name##_SSE2)                                                          \
    KV_DECL_FROM_PLANAR(name##Blend)                                                          \
    KV_DECL_FROM_PLANAR(name##Blend_MMX)                                                      \
    KV_DECL_FROM_PLANAR(name##Blend_SSE)                                                      \
    KV_DECL_FROM_PLANAR(name##Blend_SSE2)

// Plane helpers.
KV_DECL_MEM_COPY(MemCopy)
KV_DECL_MEM_COPY(MemCopy_MMX)
KV_DECL_MEM_COPY(MemCopy_SSE)
KV_DECL_MEM_COPY(MemCopy_SSE2)
KV_DECL_PLANE_OP(CopyPlane)
KV_DECL_PLANE_OP(CopyPlane_MMX)
KV_DECL_PLANE_OP(CopyPlane_SSE2)
KV_DECL_PLANE_OP(BlendPlane)
KV_DECL_PLANE_OP(BlendPlane_MMX)
KV_DECL_PLANE_OP(BlendPlane_SSE)
KV_DECL_PLANE_OP(BlendPlane_SSE2)
KV_DECL_PLANE_OP(InterpolateFieldPlane)
KV_DECL_PLANE_OP(InterpolateFieldPlane_SSE2)
KV_DECL_PLANES_OP(CopyPlanes)
KV_DECL_PLANES_OP(CopyPlanes_MMX)
KV_DECL_PLANES_OP(CopyPlanes_SSE2)
KV_DECL_PLANES_OP(BlendPlanes)
KV_DECL_PLANES_OP(BlendPlanes_MMX)
KV_DECL_PLANES_OP(BlendPlanes_SSE)
KV_DECL_PLANES_OP(BlendPlanes_SSE2)
KV_DECL_PLANES_OP(InterpolateFieldPlanes)
KV_DECL_PLANES_OP(InterpolateFieldPlanes_SSE2)

// Single-buffer 4:2:0 inputs to three planes (portable on every processor).
KV_DECL_TO_PLANAR(NV12ToPlanar)
KV_DECL_TO_PLANAR(YV12ToPlanar)
KV_DECL_TO_PLANAR(I420ToPlanar)

// NV12 to 24-bit B,G,R: one frame, and a field-separated buffer woven into one frame.
KV_DECL_PACKED(NV12ToRGB24)
KV_DECL_PACKED(NV12ToRGB24_MMX)
KV_DECL_PACKED(NV12FieldsToRGB24)
KV_DECL_PACKED(NV12FieldsToRGB24_MMX)

// Three planes to single buffers, packed 4:2:2 and RGB, plain and blending (cells 4-15).
KV_DECL_FROM_PLANAR_ALL(PlanarToYV12)
KV_DECL_FROM_PLANAR_ALL(PlanarToI420)
KV_DECL_FROM_PLANAR_ALL(PlanarToYUY2)
KV_DECL_FROM_PLANAR_ALL(PlanarToYVYU)
KV_DECL_FROM_PLANAR_ALL(PlanarToUYVY)
KV_DECL_FROM_PLANAR_ALL(PlanarToVYUY)
KV_DECL_FROM_PLANAR_ALL(PlanarToRGB32)
KV_DECL_FROM_PLANAR_ALL(PlanarToRGB24)
KV_DECL_FROM_PLANAR_ALL(PlanarToRGB565)
KV_DECL_FROM_PLANAR_ALL(PlanarToRGB555)
KV_DECL_FROM_PLANAR_ALL(PlanarToRGB32LumaAlpha)
KV_DECL_FROM_PLANAR_ALL(PlanarToNV12)

// Field interpolation, top field kept (cells 19, 20) and bottom field kept (16, 17).
KV_DECL_FROM_PLANAR(PlanarToYV12FieldTop)
KV_DECL_FROM_PLANAR(PlanarToYV12FieldTop_SSE2)
KV_DECL_FROM_PLANAR(PlanarToYV12FieldBottom)
KV_DECL_FROM_PLANAR(PlanarToYV12FieldBottom_SSE2)
KV_DECL_FROM_PLANAR(PlanarToYUY2FieldTop)
KV_DECL_FROM_PLANAR(PlanarToYUY2FieldTop_SSE2)
KV_DECL_FROM_PLANAR(PlanarToYUY2FieldBottom)
KV_DECL_FROM_PLANAR(PlanarToYUY2FieldBottom_SSE2)

// B,G,R,A with the alpha keyed on the luma (cell 18).
KV_DECL_FROM_PLANAR_KEY(PlanarToRGB32LumaKey)
KV_DECL_FROM_PLANAR_KEY(PlanarToRGB32LumaKey_MMX)
KV_DECL_FROM_PLANAR_KEY(PlanarToRGB32LumaKeyBlend)

// Packed 4:2:2 and RGB sources: portable, MMX and SSE2 names of all 72 plain halves.
KV_DECL_SOURCE_ROW_ALL(YUY2)
KV_DECL_SOURCE_ROW_ALL(YVYU)
KV_DECL_SOURCE_ROW_ALL(UYVY)
KV_DECL_SOURCE_ROW_ALL(VYUY)
KV_DECL_SOURCE_ROW_ALL(RGB32)
KV_DECL_SOURCE_ROW_ALL(RGB24)
KV_DECL_SOURCE_ROW_ALL(RGB565)
KV_DECL_SOURCE_ROW_ALL(RGB555)

KV_DECL_BLEND_ROW_ALL(YUY2)
KV_DECL_BLEND_ROW_ALL(UYVY)
