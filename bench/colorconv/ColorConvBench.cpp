// Prints, per input format and frame size, the time of our conversion to three planes (the
// cell the frame road takes on this processor), of the reference library's equivalent, and
// of a memcpy of the source bytes; then the same for conversions out of three planes (to
// RGB32 and RGB24) and for the blend-deinterlacing cells of YUY2 and of the I420 buffer,
// beside the reference library's conversion without deinterlacing.
#include <libyuv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "colorconv/ColorConv.h"

namespace {

using Clock = std::chrono::steady_clock;

// The first call of f goes untimed, so cold caches and first touches of memory stay out of the
// figures. Seven rounds follow, each timing ten calls and averaging them, and the smallest average
// wins, which drops rounds slowed by other load. f therefore runs 71 times and must do the same
// work on every call.
double BestMs(const std::function<void()>& f) {
    f();
    double best = 1e30;
    for (int round = 0; round < 7; ++round) {
        const int reps = 10;
        const auto t0 = Clock::now();
        for (int i = 0; i < reps; ++i) f();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / reps;
        best = std::min(best, ms);
    }
    return best;
}

struct Format {
    const char* name;
    int colorSpace;  // index into g_ColorConvRows
    // Counted over two pixels to stay a whole number per format: YUY2 has 4, RGB24 has 6. Rows
    // with planarSource set take their stride from the width instead.
    int bytesPer2Px;  // source bytes of two pixels in the first plane
    bool planarSource;
};

}  // namespace

int main() {
    // Keep these two statements ahead of the conversions: the function tables are read further
    // down, after the call has returned.
    const DWORD word = InitColorConv();
    g_dwCpuFeatures = word;
    const Format formats[] = {
        {"YUY2", 3, 4, false},  {"UYVY", 5, 4, false},   {"YVYU", 4, 4, false},   {"RGB32", 6, 8, false},
        {"RGB24", 7, 6, false}, {"RGB565", 8, 4, false}, {"RGB555", 9, 4, false}, {"NV12", 0, 2, true},
        {"YV12", 2, 2, true},   {"I420", 1, 2, true},
    };
    std::printf("%-10s %-9s %10s %10s %8s %10s %8s\n", "format", "size", "ours ms", "libyuv ms", "ratio", "memcpy ms",
                "/memcpy");
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{720, 576}}) {
        // Both sizes are even in each direction, so a quarter of the luma is exact: 1920x1080
        // gives 2073600 luma bytes and 518400 for each chroma plane.
        const size_t luma = size_t(w) * h, chroma = luma / 4;
        std::vector<uint8_t> dy(luma), du(chroma), dv(chroma);
        for (const Format& f : formats) {
            // Packed rows are rounded up to a multiple of four bytes. RGB24 at 720 pixels gives
            // 720 * 6 / 2 = 2160, which is already one.
            const int stride = f.planarSource ? w : (w * f.bytesPer2Px / 2 + 3) & ~3;
            const size_t srcBytes = f.planarSource ? luma + 2 * chroma : size_t(stride) * h;
            std::vector<uint8_t> src(srcBytes), copy(srcBytes);
            // A multiplicative scramble of the index gives varied bytes that are the same on every
            // run, so timings of different runs compare.
            for (size_t i = 0; i < srcBytes; ++i) src[i] = uint8_t(i * 2654435761u >> 13);
            const ColorConvToPlanarFn ours = g_ColorConvRows[f.colorSpace][0].plain.toPlanar;
            // RGB frames are bottom-up, as the frame road passes them.
            const LONG height = (f.colorSpace >= 6) ? -h : h;
            const double tOurs = BestMs([&] { ours(dy.data(), du.data(), dv.data(), w, w / 2, src.data(), stride, w, height); });
            const uint8_t* s = src.data();
            uint8_t *y = dy.data(), *u = du.data(), *v = dv.data();
            // libyuv reads a negative height as a bottom-up source and flips it, so both sides
            // walk the RGB frames in the same direction.
            const int hh = (f.colorSpace >= 6) ? -h : h;
            std::function<void()> ref;
            switch (f.colorSpace) {
            // YVYU is timed through the YUY2 call: the two layouts differ just in which chroma
            // byte comes first, so the work is equal, and the pictures are not compared.
            case 3: case 4: ref = [&] { libyuv::YUY2ToI420(s, stride, y, w, u, w / 2, v, w / 2, w, h); }; break;
            case 5: ref = [&] { libyuv::UYVYToI420(s, stride, y, w, u, w / 2, v, w / 2, w, h); }; break;
            case 6: ref = [&] { libyuv::ARGBToI420(s, stride, y, w, u, w / 2, v, w / 2, w, hh); }; break;
            case 7: ref = [&] { libyuv::RGB24ToI420(s, stride, y, w, u, w / 2, v, w / 2, w, hh); }; break;
            case 8: ref = [&] { libyuv::RGB565ToI420(s, stride, y, w, u, w / 2, v, w / 2, w, hh); }; break;
            case 9: ref = [&] { libyuv::ARGB1555ToI420(s, stride, y, w, u, w / 2, v, w / 2, w, hh); }; break;
            // The interleaved chroma starts right after the luma and has stride w, being w / 2
            // pairs of two bytes.
            case 0: ref = [&] { libyuv::NV12ToI420(s, w, s + luma, w, y, w, u, w / 2, v, w / 2, w, h); }; break;
            default:
                // I420 and YV12 are already three planes, so the reference is a plane copy; which
                // chroma plane comes first does not change its cost.
                ref = [&] { libyuv::I420Copy(s, w, s + luma, w / 2, s + luma + chroma, w / 2, y, w, u, w / 2, v, w / 2, w, h); };
            }
            const double tRef = BestMs(ref);
            const double tCopy = BestMs([&] { std::memcpy(copy.data(), src.data(), srcBytes); });
            char size[16];
            std::snprintf(size, sizeof size, "%dx%d", w, h);
            // Both ratios divide our time by the other, so a value below 1 means ours is faster.
            std::printf("%-10s %-9s %10.3f %10.3f %8.2f %10.3f %8.2f\n", f.name, size, tOurs, tRef, tOurs / tRef, tCopy,
                        tOurs / tCopy);
        }
    }
    // Out of three planes, and the blend-deinterlacing cells: the live cell of this processor.
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{720, 576}}) {
        const size_t luma = size_t(w) * h, chroma = luma / 4;
        // out has four bytes per pixel for the largest result, RGB32; the planar results need 1.5
        // and fit in the same buffer.
        std::vector<uint8_t> py(luma), pu(chroma), pv(chroma), yuy2(luma * 2), out(luma * 4), copy(luma * 4);
        for (size_t i = 0; i < luma; ++i) py[i] = uint8_t(i * 2654435761u >> 13), yuy2[2 * i] = py[i], yuy2[2 * i + 1] = uint8_t(i);
        for (size_t i = 0; i < chroma; ++i) pu[i] = uint8_t(i * 40503u >> 7), pv[i] = uint8_t(i * 2246822519u >> 11);
        uint8_t *y = py.data(), *u = pu.data(), *v = pv.data(), *o = out.data();
        const uint8_t* s = yuy2.data();
        const ColorConvCell* cells = g_ColorConvFuncs;
        // The lambdas capture this pass's pointers and sizes by reference, so the rows must not
        // outlive the loop body.
        struct Row {
            const char* name;
            std::function<void()> ours, ref;
            size_t bytes;  // the source bytes, for the memcpy column
        };
        const Row rows[] = {
            {"I420>RGB32", [&] { cells[10].plain.fromPlanar(o, 4 * w, y, u, v, w, w / 2, w, h); },
             [&] { libyuv::I420ToARGB(y, w, u, w / 2, v, w / 2, o, 4 * w, w, h); }, luma + 2 * chroma},
            {"I420>RGB24", [&] { cells[11].plain.fromPlanar(o, 3 * w, y, u, v, w, w / 2, w, h); },
             [&] { libyuv::I420ToRGB24(y, w, u, w / 2, v, w / 2, o, 3 * w, w, h); }, luma + 2 * chroma},
            {"YUY2 blend", [&] { cells[kRowYUY2].blend.toPlanar(o, o + luma, o + luma + chroma, w, w / 2, s, 2 * w, w, h); },
             [&] { libyuv::YUY2ToI420(s, 2 * w, o, w, o + luma, w / 2, o + luma + chroma, w / 2, w, h); }, 2 * luma},
            {"I420 blend", [&] { cells[5].blend.fromPlanar(o, w, y, u, v, w, w / 2, w, h); },
             [&] { libyuv::I420Copy(y, w, u, w / 2, v, w / 2, o, w, o + luma, w / 2, o + luma + chroma, w / 2, w, h); },
             luma + 2 * chroma},
        };
        for (const Row& r : rows) {
            const double tOurs = BestMs(r.ours), tRef = BestMs(r.ref);
            // The bytes come from the YUY2 buffer for every row. It holds 2 * luma bytes, which
            // covers the planar rows' 1.5 * luma.
            const double tCopy = BestMs([&] { std::memcpy(copy.data(), s, r.bytes); });
            char size[16];
            std::snprintf(size, sizeof size, "%dx%d", w, h);
            std::printf("%-10s %-9s %10.3f %10.3f %8.2f %10.3f %8.2f\n", r.name, size, tOurs, tRef, tOurs / tRef, tCopy,
                        tOurs / tCopy);
        }
    }
    return 0;
}
