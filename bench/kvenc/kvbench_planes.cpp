// The three 4:2:0 planes the filter hands its engine for a raw packed 4:2:2 file, made with the
// filter's own conversion: what its encoder's output is compared against.
// Usage: kvbench_planes yuy2|yvyu|uyvy WxH in.raw out.i420
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "colorconv/ColorConv.h"

namespace {

// colorSpace picks the row of g_ColorConvRows; bytesPerPixel sets the length of an input line.
struct Format {
    const char* name;
    int colorSpace;
    int bytesPerPixel;
};
constexpr Format kFormats[] = {{"yuy2", 3, 2}, {"yvyu", 4, 2}, {"uyvy", 5, 2}};

}  // namespace

int main(int argc, char** argv) {
    int width = 0, height = 0;
    const Format* format = nullptr;
    // The argc test sits in this loop, so with a wrong argument count format stays null and the
    // check below stops before argv[2] is read.
    for (const Format& f : kFormats)
        if (argc == 5 && std::strcmp(argv[1], f.name) == 0) format = &f;
    if (!format || std::sscanf(argv[2], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
        std::fprintf(stderr, "usage: kvbench_planes yuy2|yvyu|uyvy WxH in.raw out.i420\n");
        return 2;
    }
    InitColorConv();
    const ColorConvToPlanarFn convert = g_ColorConvRows[format->colorSpace][0].plain.toPlanar;
    // Input lines are padded to a multiple of 4 bytes: a width of 5 gives 10 bytes, rounded up to
    // 12.
    const LONG stride = (width * format->bytesPerPixel + 3) / 4 * 4;
    const size_t inBytes = static_cast<size_t>(stride) * height;
    const size_t luma = static_cast<size_t>(width) * height;
    // One output frame is Y, then U, then V: 1920x1080 gives 2073600 bytes of luma and 3110400 in
    // all.
    std::vector<BYTE> in(inBytes), out(luma + luma / 2);
    FILE* src = std::fopen(argv[3], "rb");
    FILE* dst = std::fopen(argv[4], "wb");
    if (!src || !dst) {
        std::fprintf(stderr, "kvbench_planes: cannot open %s or %s\n", argv[3], argv[4]);
        return 1;
    }
    int frames = 0;
    // A partial frame at the end of the input ends the loop and is not written.
    while (std::fread(in.data(), 1, inBytes, src) == inBytes) {
        convert(out.data(), out.data() + luma, out.data() + luma + luma / 4, width, width / 2, in.data(), stride, width,
                height);
        if (std::fwrite(out.data(), 1, out.size(), dst) != out.size()) return 1;
        ++frames;
    }
    std::fclose(src);
    std::fclose(dst);
    // An input without one whole frame counts as a failure.
    return frames > 0 ? 0 : 1;
}
