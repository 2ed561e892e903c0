/*
 * Scores a decoded I420 picture against the pattern the source drew, as one PSNR over luma and
 * chroma together. PatternReference answers what one source frame should hold: for RGB formats it
 * renders the frame once when constructed, for other formats it computes each pixel on demand.
 * PatternPsnr asks it for the expected YUV of each pixel, sums the squared errors of the three
 * planes and lets Psnr turn the sum into decibels.
 */
#include "PatternCheck.h"

#include <cmath>

namespace kvtest {

double Psnr(double sse, size_t count) {
    // Identical pictures would divide by zero, so they get a fixed 99 dB.
    if (sse == 0.0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(count) / sse);
}

PatternReference::PatternReference(const KvVideoFormat& f, int i) : format(f), index(i) {
    if (KvIsRgb(f.space)) {
        frame.resize(KvFrameBytes(f));
        KvRenderPattern(f, i, frame.data());
    }
}

void PatternReference::At(int x, int y, BYTE* py, BYTE* pu, BYTE* pv) const {
    if (!KvIsRgb(format.space)) return KvPatternPixel(x, y, index, py, pu, pv);
    // Bottom-up frames store the last picture row first: with height 4, y = 0 reads stored row 3.
    const int row = format.bottomUp ? format.height - 1 - y : y;
    const BYTE* p = frame.data() + KvRowBytes(format.space, format.width) * row;
    double r, g, b;
    switch (format.space) {
        case KvColorSpace::RGB32: b = p[4 * x], g = p[4 * x + 1], r = p[4 * x + 2]; break;
        case KvColorSpace::RGB24: b = p[3 * x], g = p[3 * x + 1], r = p[3 * x + 2]; break;
        default: {
            // 16-bit pixels are little-endian, and their 5- and 6-bit fields are stretched to
            // 0..255, so a 565 green of 63 becomes 255.
            const unsigned w = p[2 * x] | (p[2 * x + 1] << 8);
            if (format.space == KvColorSpace::RGB565)
                r = (w >> 11) * 255.0 / 31, g = ((w >> 5) & 63) * 255.0 / 63, b = (w & 31) * 255.0 / 31;
            else
                r = ((w >> 10) & 31) * 255.0 / 31, g = ((w >> 5) & 31) * 255.0 / 31, b = (w & 31) * 255.0 / 31;
        }
    }
    // Rounds to the nearest byte. White gives luma 16 + 219 = 235; black gives 16, with both
    // chroma values at 128.
    auto clamp = [](double v) { return BYTE(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); };
    *py = clamp(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255);
    *pu = clamp(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255);
    *pv = clamp(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255);
}

double PatternPsnr(const uint8_t* frame, int w, int h, const PatternReference& ref) {
    double sse = 0.0;
    const uint8_t* u = frame + w * h;
    // The plane offsets and the 2x2 blocks below need even w and h.
    const uint8_t* v = u + (w / 2) * (h / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            BYTE py, pu, pv;
            ref.At(x, y, &py, &pu, &pv);
            const double d = double(frame[y * w + x]) - py;
            sse += d * d;
            if ((x & 1) == 0 && (y & 1) == 0) {
                // The chroma sample of a 2x2 block lies between the block's pixels: the average of its pixels.
                int su = 0, sv = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        ref.At(x + dx, y + dy, &py, &pu, &pv);
                        su += pu;
                        sv += pv;
                    }
                const double du = double(u[(y / 2) * (w / 2) + x / 2]) - su / 4.0;
                const double dv = double(v[(y / 2) * (w / 2) + x / 2]) - sv / 4.0;
                sse += du * du + dv * dv;
            }
        }
    // Half as many chroma as luma samples: a 4x2 picture averages over 12.
    return Psnr(sse, static_cast<size_t>(w) * h * 3 / 2);
}

}  // namespace kvtest
