// The built-in pattern's frames per second at 1920x1080 in every format, beside the same
// pictures drawn pixel by pixel (the way the pattern used to be drawn) and beside a plain copy
// of a frame of that size, the least any renderer of a new frame into memory costs. Before
// timing, each format's frame is checked against the pixel-by-pixel picture.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dshow/testfilters/video_formats.h>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

const char* const kNames[kKvColorSpaceCount] = {"NV12",  "I420",  "YV12",   "YUY2",  "YVYU",
                                                "UYVY",  "RGB32", "RGB24",  "RGB565", "RGB555"};

KvVideoFormat Format(int space) {
    KvVideoFormat f;
    f.space = static_cast<KvColorSpace>(space);
    f.width = kWidth;
    f.height = kHeight;
    f.bottomUp = false;
    return f;
}

// Pixel by pixel from the pattern's values, each pixel's YUV (and RGB) computed anew.
void RenderByPixel(const KvVideoFormat& f, int index, BYTE* dst) {
    const int w = f.width, h = f.height;
    BYTE Y, U, V;
    if (!KvIsRgb(f.space) && KvBitCountOf(f.space) == 12) {
        const size_t cw = ((size_t)w + 1) / 2, ch = ((size_t)h + 1) / 2;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) KvPatternPixel(x, y, index, &dst[(size_t)y * w + x], &U, &V);
        BYTE* chroma = dst + (size_t)w * h;
        for (size_t cy = 0; cy < ch; ++cy)
            for (size_t cx = 0; cx < cw; ++cx) {
                KvPatternPixel((int)cx * 2, (int)cy * 2, index, &Y, &U, &V);
                if (f.space == KvColorSpace::NV12) {
                    chroma[cy * cw * 2 + cx * 2] = U;
                    chroma[cy * cw * 2 + cx * 2 + 1] = V;
                } else {
                    const bool i420 = f.space == KvColorSpace::I420;
                    chroma[cy * cw + cx] = i420 ? U : V;
                    chroma[cw * ch + cy * cw + cx] = i420 ? V : U;
                }
            }
        return;
    }
    const size_t stride = KvRowBytes(f.space, w);
    for (int y = 0; y < h; ++y) {
        BYTE* line = dst + (size_t)(f.bottomUp && KvIsRgb(f.space) ? h - 1 - y : y) * stride;
        std::memset(line, 0, stride);
        for (int x = 0; x < w; ++x) {
            // Packed 4:2:2 takes the chroma of the pair's first pixel.
            BYTE first, pu, pv, r, g, b;
            KvPatternPixel(x, y, index, &Y, &U, &V);
            KvPatternPixel(x & ~1, y, index, &first, &pu, &pv);
            KvPatternRgb(x, y, index, &r, &g, &b);
            switch (f.space) {
                case KvColorSpace::YUY2: line[2 * x] = Y, line[2 * x + 1] = (x & 1) ? pv : pu; break;
                case KvColorSpace::YVYU: line[2 * x] = Y, line[2 * x + 1] = (x & 1) ? pu : pv; break;
                case KvColorSpace::UYVY: line[2 * x + 1] = Y, line[2 * x] = (x & 1) ? pv : pu; break;
                case KvColorSpace::RGB32: line[4 * x] = b, line[4 * x + 1] = g, line[4 * x + 2] = r, line[4 * x + 3] = 0xFF; break;
                case KvColorSpace::RGB24: line[3 * x] = b, line[3 * x + 1] = g, line[3 * x + 2] = r; break;
                case KvColorSpace::RGB565: {
                    const WORD p = (WORD)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
                    line[2 * x] = (BYTE)p, line[2 * x + 1] = (BYTE)(p >> 8);
                    break;
                }
                default: {
                    const WORD p = (WORD)(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
                    line[2 * x] = (BYTE)p, line[2 * x + 1] = (BYTE)(p >> 8);
                    break;
                }
            }
        }
    }
}

void Counters(benchmark::State& state) {
    state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

// Four frame buffers in turn, as the source's allocator hands them out.
struct Buffers {
    std::vector<std::vector<BYTE>> frames;
    explicit Buffers(const KvVideoFormat& f) : frames(4, std::vector<BYTE>(KvFrameBytes(f), 1)) {}
    BYTE* Next(int64_t i) { return frames[(size_t)(i & 3)].data(); }
};

// Frame after frame of one renderer into four buffers in turn.
void RenderFrames(benchmark::State& state, void (*render)(const KvVideoFormat&, int, BYTE*)) {
    const KvVideoFormat f = Format((int)state.range(0));
    Buffers buffers(f);
    int64_t i = 0;
    for (auto _ : state) {
        render(f, (int)i, buffers.Next(i));
        benchmark::ClobberMemory();
        ++i;
    }
    Counters(state);
}

void BM_Pattern(benchmark::State& state) { RenderFrames(state, KvRenderPattern); }
void BM_PatternByPixel(benchmark::State& state) { RenderFrames(state, RenderByPixel); }

void BM_CopyFrame(benchmark::State& state) {
    const KvVideoFormat f = Format((int)state.range(0));
    Buffers buffers(f);
    const std::vector<BYTE> source(KvFrameBytes(f), 7);
    int64_t i = 0;
    for (auto _ : state) {
        std::memcpy(buffers.Next(i), source.data(), source.size());
        benchmark::ClobberMemory();
        ++i;
    }
    Counters(state);
}

// Side by side per format: the pattern, the pixel-by-pixel picture, a frame copy.
void RegisterEveryFormat() {
    for (int s = 0; s < kKvColorSpaceCount; ++s) {
        const std::string name = std::string("/") + kNames[s];
        benchmark::RegisterBenchmark(("Pattern" + name).c_str(), BM_Pattern)->Arg(s)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("ByPixel" + name).c_str(), BM_PatternByPixel)->Arg(s)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("CopyFrame" + name).c_str(), BM_CopyFrame)->Arg(s)->Unit(benchmark::kMicrosecond);
    }
}

bool SamePictures() {
    for (int s = 0; s < kKvColorSpaceCount; ++s) {
        const KvVideoFormat f = Format(s);
        std::vector<BYTE> fast(KvFrameBytes(f)), slow(KvFrameBytes(f));
        for (int i : {0, 77}) {
            KvRenderPattern(f, i, fast.data());
            RenderByPixel(f, i, slow.data());
            if (fast != slow) {
                std::fprintf(stderr, "bench_pattern: %s frame %d differs from the pixel-by-pixel picture\n", kNames[s], i);
                return false;
            }
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!SamePictures()) return 1;
    RegisterEveryFormat();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
