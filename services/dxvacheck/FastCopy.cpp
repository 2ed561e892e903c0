/*
 * Repacks an NV12 picture, whose chroma bytes come in U, V pairs, into one I420 buffer with
 * separate planes. Both public converters run the same plane walk and differ in the row splitter
 * they pass to it. The SSE2 splitter hands its tail to the portable one, so their results are
 * equal for every row length.
 */
#include "FastCopy.h"

#include <emmintrin.h>

#include <cstring>

namespace {

// Goes through memcpy because a row may start at any address; an aligned load would fault there.
inline __m128i LoadU(const uint8_t* p) {
    __m128i v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void StoreU(uint8_t* p, __m128i v) { std::memcpy(p, &v, sizeof v); }

typedef void (*SplitRowFn)(const uint8_t* uv, uint8_t* u, uint8_t* v, int pairs);

void CopyNV12ToI420(const uint8_t* srcY, const uint8_t* srcUV, ptrdiff_t pitch, uint8_t* dst, int width, int height,
                    SplitRowFn split) {
    if (width <= 0 || height <= 0) return;
    const size_t w = static_cast<size_t>(width);
    const size_t luma = w * static_cast<size_t>(height);
    for (int y = 0; y < height; ++y) std::memcpy(dst + y * w, srcY + y * pitch, w);
    const int pairs = width / 2;
    uint8_t* u = dst + luma;
    // The plane offset and the rows agree for odd sizes too: 5 x 4 gives luma 20, V 5 bytes after
    // U, and U fills 2 rows of 2 bytes.
    uint8_t* v = u + luma / 4;
    for (int y = 0; y < height / 2; ++y) split(srcUV + y * pitch, u + y * static_cast<size_t>(pairs),
                                               v + y * static_cast<size_t>(pairs), pairs);
}

}  // namespace

void SplitUVRow(const uint8_t* uv, uint8_t* u, uint8_t* v, int pairs) {
    for (int i = 0; i < pairs; ++i) {
        u[i] = uv[2 * i];
        v[i] = uv[2 * i + 1];
    }
}

void SplitUVRow_SSE2(const uint8_t* uv, uint8_t* u, uint8_t* v, int pairs) {
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    int i = 0;
    for (; i + 16 <= pairs; i += 16) {
        const __m128i a = LoadU(uv + 2 * i);
        const __m128i b = LoadU(uv + 2 * i + 16);
        // The pack saturates signed words, so V must be masked off first: U 0x10 with V 0x90 reads
        // as 0x9010, a negative word that would pack to 0.
        StoreU(u + i, _mm_packus_epi16(_mm_and_si128(a, lowBytes), _mm_and_si128(b, lowBytes)));
        StoreU(v + i, _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
    }
    // Takes the last 0 to 15 pairs: of 40, the loop does 32 and this does 8.
    SplitUVRow(uv + 2 * i, u + i, v + i, pairs - i);
}

void NV12ToI420(const uint8_t* srcY, const uint8_t* srcUV, ptrdiff_t pitch, uint8_t* dst, int width, int height) {
    CopyNV12ToI420(srcY, srcUV, pitch, dst, width, height, SplitUVRow);
}

void NV12ToI420_SSE2(const uint8_t* srcY, const uint8_t* srcUV, ptrdiff_t pitch, uint8_t* dst, int width,
                     int height) {
    CopyNV12ToI420(srcY, srcUV, pitch, dst, width, height, SplitUVRow_SSE2);
}
