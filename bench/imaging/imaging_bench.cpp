// Image library throughput: the frame pre-processor's planar 4:2:0 bilinear scaling, the
// bicubic scaler and the packed-pixel resamplers, each beside libyuv's scalers where that is
// installed (box and bilinear filters), and the full-frame sub-picture overlay.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "colorconv/cpu_features.h"
#include "imaging/BicubicScaler.h"
#include "imaging/FramePreprocessor.h"
#include "imaging/PackedResample.h"

#ifdef KV_HAVE_LIBYUV
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>
#endif

namespace {

// Returns w * h * 3 / 2 bytes, one 4:2:0 picture, of noise fixed by the seed. Benchmarks that pass
// the same size and seed therefore read identical data, which keeps their figures comparable.
std::vector<BYTE> Frame(int w, int h, unsigned seed) {
    std::vector<BYTE> v((size_t)w * h * 3 / 2);
    std::mt19937 rng(seed);
    for (BYTE& b : v) b = (BYTE)rng();
    return v;
}

void SetFrameCounters(benchmark::State& state, int dw, int dh) {
    state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["Mpix/s"] =
        benchmark::Counter((double)state.iterations() * dw * dh / 1e6, benchmark::Counter::kIsRate);
}

void BM_PreprocessorScale(benchmark::State& state) {
    const int sw = (int)state.range(0), sh = (int)state.range(1), dw = (int)state.range(2), dh = (int)state.range(3);
    std::vector<BYTE> src = Frame(sw, sh, 1), dst((size_t)dw * dh * 3 / 2);
    CFramePreprocessor pre;
    const RECT out = {0, 0, dw, dh}, in = {0, 0, sw, sh};
    // Set-up stays ahead of the loop, so the figures cover Scale alone.
    pre.Init(&out, &in, 2);
    for (auto _ : state) {
        pre.Scale(dst.data(), src.data(), sw, sh, dw, dh);
        // Together these two make the compiler assume that the result is read, so it cannot drop
        // the writes or merge iterations.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    SetFrameCounters(state, dw, dh);
}

void BM_BicubicScale(benchmark::State& state) {
    const int sw = (int)state.range(0), sh = (int)state.range(1), dw = (int)state.range(2), dh = (int)state.range(3);
    std::vector<BYTE> src = Frame(sw, sh, 1), dst((size_t)dw * dh * 3 / 2);
    CBicubicScaler scaler;
    if (scaler.Init(sw, sh, dw, dh) != IMG_OK) {
        // SkipWithError just marks the run as failed and does not leave the function, hence the
        // return.
        state.SkipWithError("Init failed");
        return;
    }
    for (auto _ : state) {
        scaler.ScalePlanar420(dst.data(), src.data(), dw, dw, dh, sw, sw, sh);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    SetFrameCounters(state, dw, dh);
}

// range(4): bytes per pixel of source and destination (3 or 4), range(5): the mode.
void BM_PackedResample(benchmark::State& state) {
    const int sw = (int)state.range(0), sh = (int)state.range(1), dw = (int)state.range(2), dh = (int)state.range(3);
    const int bpp = (int)state.range(4), mode = (int)state.range(5);
    // Frame multiplies by 3 / 2, so two thirds of the height give exactly sw * sh * bpp bytes:
    // 1920 * 4 * 720 * 3 / 2 = 8294400, a 1080p frame of 4-byte pixels. The height must be
    // divisible by 3, or the buffer comes out short.
    const std::vector<BYTE> src = Frame(sw * bpp, sh * 2 / 3, 4);
    std::vector<BYTE> dst((size_t)dw * dh * bpp);
    // One cache serves all iterations, so what a call leaves in it is there for the next.
    ImgResampleCache cache;
    const DWORD background = 0;
    // Source pixels per destination pixel, as a fraction: 1920 / 1280 = 1.5.
    const double xr = (double)sw / dw, yr = (double)sh / dh;
    for (auto _ : state) {
        if (bpp == 4)
            ImgResample32To32(dst.data(), dw, dh, dw * 4, 4, src.data(), sw, sh, sw * 4, 4, mode, &background, 0, xr, 0,
                              yr, &cache);
        else
            ImgResample24To24(dst.data(), dw, dh, dw * 3, 3, src.data(), sw, sh, sw * 3, 3, mode, &background, 0, xr, 0,
                              yr, &cache);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    SetFrameCounters(state, dw, dh);
}

#ifdef KV_HAVE_LIBYUV
// range(4): the filter as libyuv numbers it: 0 none (the resampler's mode 0), 2 bilinear (mode
// 1), 3 box (mode 2).
void BM_LibyuvARGBScale(benchmark::State& state) {
    const int sw = (int)state.range(0), sh = (int)state.range(1), dw = (int)state.range(2), dh = (int)state.range(3);
    // Same size and seed as the 4-byte case of BM_PackedResample, so both scale the same bytes.
    const std::vector<BYTE> src = Frame(sw * 4, sh * 2 / 3, 4);
    std::vector<BYTE> dst((size_t)dw * dh * 4);
    const auto filter = (libyuv::FilterMode)state.range(4);
    for (auto _ : state) {
        libyuv::ARGBScale(src.data(), sw * 4, sw, sh, dst.data(), dw * 4, dw, dh, filter);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    SetFrameCounters(state, dw, dh);
}

// Takes the filter as a parameter and is wrapped twice below, because a registered benchmark
// function receives just the state. The planes lie back to back, with chroma a quarter of the
// luma, so even sizes are needed.
void LibyuvI420Scale(benchmark::State& state, libyuv::FilterMode filter) {
    const int sw = (int)state.range(0), sh = (int)state.range(1), dw = (int)state.range(2), dh = (int)state.range(3);
    std::vector<BYTE> src = Frame(sw, sh, 1), dst((size_t)dw * dh * 3 / 2);
    const BYTE* sy = src.data();
    const BYTE* su = sy + (size_t)sw * sh;
    const BYTE* sv = su + (size_t)sw * sh / 4;
    BYTE* dy = dst.data();
    BYTE* du = dy + (size_t)dw * dh;
    BYTE* dv = du + (size_t)dw * dh / 4;
    for (auto _ : state) {
        libyuv::I420Scale(sy, sw, su, sw / 2, sv, sw / 2, sw, sh, dy, dw, du, dw / 2, dv, dw / 2, dw, dh, filter);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    SetFrameCounters(state, dw, dh);
}

void BM_LibyuvI420ScaleBox(benchmark::State& state) { LibyuvI420Scale(state, libyuv::kFilterBox); }
void BM_LibyuvI420ScaleBilinear(benchmark::State& state) { LibyuvI420Scale(state, libyuv::kFilterBilinear); }
#endif

// Full-frame sub-picture over every frame; range(2) selects the SSE2 kernel.
void BM_BlendOverlay(benchmark::State& state) {
    const int w = (int)state.range(0), h = (int)state.range(1);
    // The feature word is global, so it is saved here and put back after the loop; otherwise the
    // benchmarks that follow would run with this one's choice. It is set before the pre-processor
    // is constructed.
    const DWORD saved = g_dwCpuFeatures;
    g_dwCpuFeatures = state.range(2) ? KV_CPU_SSE2 : 0;
    std::vector<BYTE> frame = Frame(w, h, 2);
    const std::vector<BYTE> sub = Frame(w, h, 3);
    CFramePreprocessor pre;
    for (auto _ : state) {
        // The frame is not restored between iterations: each blend works on the result of the one
        // before.
        pre.BlendOverlay(frame.data(), sub.data(), w, h, w, h);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    g_dwCpuFeatures = saved;
    SetFrameCounters(state, w, h);
}

// The names follow the order in which the benchmarks read state.range. The two sizes cover scaling
// down, 1080p to 720p, and up, 720x576 to 1080p.
void ScaleSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"sw", "sh", "dw", "dh"});
    b->Args({1920, 1080, 1280, 720});
    b->Args({720, 576, 1920, 1080});
    b->Unit(benchmark::kMicrosecond);
}

void DownSize(benchmark::internal::Benchmark* b) {
    b->ArgNames({"sw", "sh", "dw", "dh"});
    b->Args({1920, 1080, 1280, 720});
    b->Unit(benchmark::kMicrosecond);
}

void PackedSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"sw", "sh", "dw", "dh", "bpp", "mode"});
    // Two pixel sizes times three modes give six runs, starting with 4 bytes and mode 1.
    for (int bpp : {4, 3})
        for (int mode : {1, 2, 0}) b->Args({1920, 1080, 1280, 720, bpp, mode});
    b->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_PreprocessorScale)->Apply(ScaleSizes);
BENCHMARK(BM_BicubicScale)->Apply(DownSize);
BENCHMARK(BM_PackedResample)->Apply(PackedSizes);
#ifdef KV_HAVE_LIBYUV
// The bilinear reference gets the same two sizes as BM_PreprocessorScale, and the box filter the
// single reduction used for BM_BicubicScale, so the rows can be read side by side.
BENCHMARK(BM_LibyuvI420ScaleBilinear)->Apply(ScaleSizes);
BENCHMARK(BM_LibyuvI420ScaleBox)->Apply(DownSize);
BENCHMARK(BM_LibyuvARGBScale)
    ->ArgNames({"sw", "sh", "dw", "dh", "filter"})
    ->Args({1920, 1080, 1280, 720, libyuv::kFilterBilinear})
    ->Args({1920, 1080, 1280, 720, libyuv::kFilterBox})
    ->Args({1920, 1080, 1280, 720, libyuv::kFilterNone})
    ->Unit(benchmark::kMicrosecond);
#endif
// The last argument is read as range(2): 1 sets the SSE2 bit, 0 clears the whole feature word.
BENCHMARK(BM_BlendOverlay)
    ->ArgNames({"w", "h", "sse2"})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
