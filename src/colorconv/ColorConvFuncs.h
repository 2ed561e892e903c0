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

// Three planes to single buffers and packed 4:2:2.
KV_DECL_FROM_PLANAR(PlanarToYV12)
KV_DECL_FROM_PLANAR(PlanarToYV12_SSE2)
KV_DECL_FROM_PLANAR(PlanarToI420)
KV_DECL_FROM_PLANAR(PlanarToI420_SSE2)
KV_DECL_FROM_PLANAR(PlanarToNV12)
KV_DECL_FROM_PLANAR(PlanarToNV12_SSE2)
KV_DECL_FROM_PLANAR(PlanarToYUY2)
KV_DECL_FROM_PLANAR(PlanarToYUY2_SSE2)
KV_DECL_FROM_PLANAR(PlanarToYVYU)
KV_DECL_FROM_PLANAR(PlanarToYVYU_SSE2)
KV_DECL_FROM_PLANAR(PlanarToUYVY)
KV_DECL_FROM_PLANAR(PlanarToUYVY_SSE2)
KV_DECL_FROM_PLANAR(PlanarToVYUY)
KV_DECL_FROM_PLANAR(PlanarToVYUY_SSE2)

// Packed 4:2:2 and RGB sources: portable, MMX and SSE2 names of all 72 plain halves.
KV_DECL_SOURCE_ROW_ALL(YUY2)
KV_DECL_SOURCE_ROW_ALL(YVYU)
KV_DECL_SOURCE_ROW_ALL(UYVY)
KV_DECL_SOURCE_ROW_ALL(VYUY)
KV_DECL_SOURCE_ROW_ALL(RGB32)
KV_DECL_SOURCE_ROW_ALL(RGB24)
KV_DECL_SOURCE_ROW_ALL(RGB565)
KV_DECL_SOURCE_ROW_ALL(RGB555)
