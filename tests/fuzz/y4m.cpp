// kvenc's input reader on any file: a Y4M stream (its header line, frame lines and frames), or
// raw frames when the file does not begin with the signature and the reader was asked to tell.
// A header it takes must give a picture the filters take and a rate in the sources' range; a
// frame read is a whole frame; every refusal names its reason; going back to the first frame
// reads the same header again.
#include <cstdio>
#include <string>

#include <dshow/testfilters/video_input.h>

#include "FuzzInput.h"

namespace {

std::string g_path;

// Frames larger than this are not read (the header alone is checked): a 16384-line picture
// would cost the fuzzer its memory, not find more.
constexpr size_t kMaxReadFrame = size_t(1) << 22;
constexpr int kMaxFramesRead = 4;

bool SameFormat(const KvVideoFormat& a, const KvVideoFormat& b) {
    return a.space == b.space && a.width == b.width && a.height == b.height && a.vih2 == b.vih2 &&
           a.avgTimePerFrame == b.avgTimePerFrame && a.pictAspectX == b.pictAspectX && a.pictAspectY == b.pictAspectY &&
           a.interlaceFlags == b.interlaceFlags;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_path = FuzzScratchPath("input.y4m");
    return g_path.empty() ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const auto kind = in.Bit() ? KvVideoInput::Kind::Either : KvVideoInput::Kind::Y4m;
    FuzzWriteFile(g_path, in.Rest());

    KvVideoFormat format;  // what raw frames are taken as
    format.width = 16;
    format.height = 8;
    KvVideoInput input;
    std::string why;
    if (!input.Open(g_path, kind, &format, &why)) {
        KV_FUZZ_CHECK(!why.empty());
        return 0;
    }
    KV_FUZZ_CHECK(SameFormat(format, input.Format()));
    if (input.IsY4m()) {
        KV_FUZZ_CHECK(format.width >= 1 && format.width <= kKvMaxFrameSide);
        KV_FUZZ_CHECK(format.height >= 1 && format.height <= kKvMaxFrameSide);
        KV_FUZZ_CHECK(format.avgTimePerFrame >= REFERENCE_TIME(1e7 / kKvMaxFrameRate));
        KV_FUZZ_CHECK(format.avgTimePerFrame <= REFERENCE_TIME(1e7 / kKvMinFrameRate));
        KV_FUZZ_CHECK(format.pictAspectX > 0 && format.pictAspectY > 0);
    }
    const size_t frameBytes = KvFrameBytes(format);
    KV_FUZZ_CHECK(frameBytes > 0);
    if (frameBytes <= kMaxReadFrame) {
        std::vector<BYTE> frame(frameBytes);
        for (int i = 0; i < kMaxFramesRead; ++i) {
            const KvVideoInput::Result result = input.Read(frame.data(), &why);
            if (result == KvVideoInput::Result::Frame) continue;
            if (result != KvVideoInput::Result::End) KV_FUZZ_CHECK(!why.empty());
            break;
        }
    }
    KvVideoFormat before = input.Format();
    why.clear();
    KV_FUZZ_CHECK(input.Restart(&why));
    KV_FUZZ_CHECK(SameFormat(before, input.Format()));
    return 0;
}
