// MMX NV12 to 24-bit B,G,R, one frame or two woven fields: 8 pixels of both rows of a row pair
// per step by the 16-bit arithmetic (the four U, V pairs split by masking and shifting), the
// pairs after the last step by the tables.
#include "colorconv/nv12_rgb.h"
#include "colorconv/simd_rgb.h"
#include "colorconv/mmx_only.h"

using namespace kvcc;

namespace {

void Nv12ToRgb24Mmx(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height, bool fields) {
    using V = V64;
    const ptrdiff_t pairs = Cols(width) / 2, steps = pairs / 4;
    const LumaKey none(0);
    const YuvCoefs<V> k = YuvCoefs<V>::Make();
    ForEachNv12FrameRowPair(dst, dstStride, src, srcStride, height, fields,
                            [&](const BYTE* y0, const BYTE* y1, const BYTE* uv, BYTE* d0, BYTE* d1) {
                                for (ptrdiff_t b = 0; b < steps; ++b) {
                                    const V::T c = V::Load(uv + 8 * b), zero = V::Zero();
                                    const ChromaTerms<V> t =
                                        TermsOf<V>(V::And(c, V::Set16(0x00FF)), V::Srl16<8>(c), k);
                                    for (int i = 0; i < 2; ++i) {
                                        const V::T y8 = V::Load((i ? y1 : y0) + 8 * b);
                                        StoreRgbOfTerms<V, RgbFmt::RGB24>((i ? d1 : d0) + 24 * b, V::UnpackLo8(y8, zero),
                                                                          V::UnpackHi8(y8, zero), t, zero, k);
                                    }
                                }
                                RowPairToRgb<RgbFmt::RGB24, Alpha::Zero, 2>(y0, y1, uv, uv + 1, d0, d1, 4 * steps, pairs,
                                                                           none);
                            });
    V::End();
}

}  // namespace

void NV12ToRGB24_MMX(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) {
    Nv12ToRgb24Mmx(dst, dstStride, src, srcStride, width, height, false);
}

void NV12FieldsToRGB24_MMX(BYTE* dst, LONG dstStride, const BYTE* src, LONG srcStride, LONG width, LONG height) {
    Nv12ToRgb24Mmx(dst, dstStride, src, srcStride, width, height, true);
}
