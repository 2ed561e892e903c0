// Surface-to-memory copies of the fast-copy library. Each variant is a plain function so that
// tests can hold it against the portable one.
#pragma once

#include <cstddef>
#include <cstdint>

// Splits `pairs` interleaved U, V byte pairs into a U row and a V row.
void SplitUVRow(const uint8_t* uv, uint8_t* u, uint8_t* v, int pairs);
void SplitUVRow_SSE2(const uint8_t* uv, uint8_t* u, uint8_t* v, int pairs);

// Copies an NV12 picture (luma rows and chroma rows `pitch` bytes apart, chroma from srcUV)
// into one I420 buffer: Y of width x height bytes, U at dst + width x height and V after
// width x height / 4 more bytes, chroma rows width / 2 bytes apart. An odd last column or row
// of chroma is not copied; nothing past width x height x 3 / 2 bytes is written.
void NV12ToI420(const uint8_t* srcY, const uint8_t* srcUV, ptrdiff_t pitch, uint8_t* dst, int width, int height);
void NV12ToI420_SSE2(const uint8_t* srcY, const uint8_t* srcUV, ptrdiff_t pitch, uint8_t* dst, int width,
                     int height);
