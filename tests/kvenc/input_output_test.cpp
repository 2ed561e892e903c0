// What the test filters kvenc is built on read and write: Y4M headers, raw and Y4M frames laid
// into the media type's layout, the pattern drawn by rows against its per-pixel definition, and
// a writer whose failures reach the graph as an error event.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <dshow/testfilters/video_input.h>
#include <win32/format.h>

#include "graph_fixture.h"

namespace {

// The process id keeps test processes running side by side apart. Within one process a repeated
// name gives the same path, which WriteFile then overwrites.
std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "kvenc-io-" + std::to_string(getpid()) + "-" + name;
}

// The unnamed stream is destroyed at the end of the statement, so the file is flushed and closed
// before the caller opens it.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Repeatable test data. i * 7 alone would repeat after 256 bytes; the i >> 5 term has added 8 more
// by then, so a row or frame read from the wrong offset is unlikely to match by accident.
std::string Bytes(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = (char)(i * 7 + seed * 13 + (i >> 5));
    return s;
}

// ---- Y4M headers ---------------------------------------------------------------------------

struct HeaderCase {
    const char* line;
    const char* error;  // a part of the refusal, or null when it is taken
    // The defaults describe a bare header: I420 at 25 frames a second, 400000 units of 100 ns,
    // with square progressive pixels. A case lists only what differs from that.
    KvColorSpace space = KvColorSpace::I420;
    REFERENCE_TIME frameTime = 400000;
    bool vih2 = false;
    DWORD aspectX = 0, aspectY = 0, interlace = 0, sampleFlags = 0;
};

TEST(Y4mHeader, TakesThe8BitLayoutsAndRefusesTheRestNamingTheField) {
    // Frame times are cut, not rounded: 30000:1001 is 10010000000 / 30000 = 333666.67, stored as
    // 333666. F1000:1 and F1:100 are the accepted ends of the rate range. The interlaced cases
    // expect 4:3 since 64x48 with square pixels reduces to it.
    const HeaderCase cases[] = {
        {"YUV4MPEG2 W64 H48", nullptr},
        {"YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C420jpeg XYSCSS=420JPEG", nullptr},
        {"YUV4MPEG2 W64 H48 C420paldv", nullptr},
        {"YUV4MPEG2 W64 H48 C420mpeg2", nullptr},
        {"YUV4MPEG2 W64 H48 C420", nullptr},
        {"YUV4MPEG2 W64 H48 C422", nullptr, KvColorSpace::YUY2},
        {"YUV4MPEG2 W64 H48 F30000:1001", nullptr, KvColorSpace::I420, 333666},
        {"YUV4MPEG2 W64 H48 F1000:1", nullptr, KvColorSpace::I420, 10000},
        {"YUV4MPEG2 W64 H48 F1:100", nullptr, KvColorSpace::I420, 1000000000},
        // Pixel aspect 16:11 on 64x48: picture aspect 1024:528 = 64:33.
        {"YUV4MPEG2 W64 H48 A16:11", nullptr, KvColorSpace::I420, 400000, true, 64, 33},
        {"YUV4MPEG2 W64 H48 A0:0", nullptr},
        {"YUV4MPEG2 W64 H48 It", nullptr, KvColorSpace::I420, 400000, true, 4, 3,
         AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First, AM_VIDEO_FLAG_FIELD1FIRST},
        {"YUV4MPEG2 W64 H48 Ib", nullptr, KvColorSpace::I420, 400000, true, 4, 3, AMINTERLACE_IsInterlaced, 0},
        {"YUV4MPEG2 W64 H48 C444", "header field C444: 4:4:4 chroma is not taken (accepted: C420jpeg"},
        {"YUV4MPEG2 W64 H48 C444alpha", "header field C444alpha: 4:4:4 chroma (444alpha)"},
        {"YUV4MPEG2 W64 H48 C411", "header field C411: 4:1:1 chroma is not taken"},
        {"YUV4MPEG2 W64 H48 Cmono", "header field Cmono: monochrome is not taken"},
        {"YUV4MPEG2 W64 H48 C420p10", "header field C420p10: 10-bit samples are not taken"},
        {"YUV4MPEG2 W64 H48 C422p12", "header field C422p12: 12-bit samples are not taken"},
        {"YUV4MPEG2 W64 H48 Im", "header field Im: frames of mixed interlacing are not taken (accepted: Ip, It, Ib)"},
        {"YUV4MPEG2 W0 H0", "header field W0: the width must be 1 to 16384"},
        {"YUV4MPEG2 W99999 H99999", "header field W99999: the width must be 1 to 16384"},
        {"YUV4MPEG2 W64 H16385", "header field H16385: the height must be 1 to 16384"},
        {"YUV4MPEG2 W-4 H48", "header field W-4"},
        {"YUV4MPEG2 H48", "the header has no W field"},
        {"YUV4MPEG2 W64", "the header has no H field"},
        // Rates whose frame time leaves the 64-bit range, or none at all.
        {"YUV4MPEG2 W64 H48 F1:9223372036854775807", "header field F1:9223372036854775807: the frame rate must be 0.01 to 1000"},
        {"YUV4MPEG2 W64 H48 F1000000000000:1", "header field F1000000000000:1: the frame rate must be"},
        {"YUV4MPEG2 W64 H48 F99999999999999999999:1", "header field F99999999999999999999:1"},
        {"YUV4MPEG2 W64 H48 F0:1", "header field F0:1"},
        {"YUV4MPEG2 W64 H48 F25:0", "header field F25:0"},
        {"YUV4MPEG2 W64 H48 F25", "header field F25: the frame rate must be two whole numbers N:D"},
        {"YUV4MPEG2 W64 H48 A0:11", "header field A0:11: the pixel aspect must be"},
        {"YUV4MPEG2 W64 H48 A1:99999", "header field A1:99999"},
        {"YUV4MPEG3 W64 H48", "not a Y4M stream"},
        {"garbage", "not a Y4M stream"},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh header for each case keeps fields from an earlier line from satisfying the
        // checks.
        KvY4mHeader h;
        std::string why;
        const bool taken = KvParseY4mHeader(c.line, &h, &why);
        if (c.error) {
            EXPECT_FALSE(taken);
            // Only the listed part has to appear, so the rest of the message is free to change.
            EXPECT_NE(why.find(c.error), std::string::npos) << why;
            continue;
        }
        ASSERT_TRUE(taken) << why;
        EXPECT_EQ(h.format.space, c.space);
        EXPECT_EQ(h.format.width, 64);
        EXPECT_EQ(h.format.height, 48);
        EXPECT_FALSE(h.format.bottomUp);
        EXPECT_EQ(h.format.avgTimePerFrame, c.frameTime);
        EXPECT_EQ(h.format.vih2, c.vih2);
        // The aspect and interlace fields are compared only when the header calls for a
        // VIDEOINFOHEADER2 type; sampleFlags below is checked for each accepted line.
        if (c.vih2) {
            EXPECT_EQ(h.format.pictAspectX, c.aspectX);
            EXPECT_EQ(h.format.pictAspectY, c.aspectY);
            EXPECT_EQ(h.format.interlaceFlags, c.interlace);
        }
        EXPECT_EQ(h.sampleFlags, c.sampleFlags);
        // Two bytes a pixel for YUY2 make 6144 bytes, one and a half for I420 make 4608.
        EXPECT_EQ(h.frameBytes, c.space == KvColorSpace::YUY2 ? 64u * 48 * 2 : 64u * 48 * 3 / 2);
    }
}

// ---- Frames into the media type's layout -----------------------------------------------------

struct Read {
    std::vector<std::vector<BYTE>> frames;
    // The result that ended the reading, so it is never Frame once ReadAll returns.
    KvVideoInput::Result last = KvVideoInput::Result::Frame;
    std::string why;
};

// Reads until something other than a whole frame comes back. format goes both ways: raw input
// needs the caller's values, while a Y4M header fills it in. A failed Open or Restart is reported
// as Failed with no frames.
Read ReadAll(const std::string& path, KvVideoInput::Kind kind, KvVideoFormat* format) {
    Read r;
    KvVideoInput input;
    if (!input.Open(path, kind, format, &r.why) || !input.Restart(&r.why)) {
        r.last = KvVideoInput::Result::Failed;
        return r;
    }
    for (;;) {
        // The size is taken after Open, when format is final. The 0xEE fill exposes bytes the
        // reader leaves unwritten, such as row padding.
        std::vector<BYTE> frame(KvFrameBytes(*format), 0xEE);
        r.last = input.Read(frame.data(), &r.why);
        if (r.last != KvVideoInput::Result::Frame) return r;
        r.frames.push_back(frame);
    }
}

TEST(VideoInput, TightRawRowsAreSpreadToTheStride) {
    // RGB24 of width 130: rows of 390 bytes in the file, 392 in memory.
    KvVideoFormat f;
    f.space = KvColorSpace::RGB24;
    f.width = 130;
    f.height = 3;
    f.bottomUp = false;
    const std::string file = Bytes(2 * 390 * 3, 1);
    const std::string path = TempPath("rgb130.raw");
    WriteFile(path, file);
    const Read r = ReadAll(path, KvVideoInput::Kind::Raw, &f);
    EXPECT_EQ(r.last, KvVideoInput::Result::End) << r.why;
    ASSERT_EQ(r.frames.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        for (size_t row = 0; row < 3; ++row) {
            // The file offset counts tight rows and the memory offset padded ones: row 2 of the
            // second frame starts at 5 * 390 = 1950 in the file but at 2 * 392 = 784 in its
            // buffer.
            const BYTE* got = r.frames[i].data() + row * 392;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(got), 390), file.substr((i * 3 + row) * 390, 390));
            // Padding has to be written as zero; 0xEE here would mean it was skipped.
            EXPECT_EQ(got[390], 0);
            EXPECT_EQ(got[391], 0);
        }
    std::remove(path.c_str());
}

TEST(VideoInput, Y4m422PlanesBecomeYuy2Rows) {
    const int w = 20, h = 2;  // a pair count that is not a multiple of the eight done at once
    // 4:2:2 takes two bytes a pixel: 40 of Y, then 20 of U and 20 of V, 80 in all.
    const std::string planes = Bytes((size_t)w * h * 2, 2);
    const std::string path = TempPath("c422.y4m");
    WriteFile(path, "YUV4MPEG2 W20 H2 F25:1 C422\nFRAME\n" + planes);
    KvVideoFormat f;
    const Read r = ReadAll(path, KvVideoInput::Kind::Y4m, &f);
    ASSERT_EQ(r.frames.size(), 1u) << r.why;
    EXPECT_EQ(f.space, KvColorSpace::YUY2);
    const BYTE* y = reinterpret_cast<const BYTE*>(planes.data());
    const BYTE* u = y + w * h;
    const BYTE* v = u + w / 2 * h;
    for (int row = 0; row < h; ++row)
        for (int p = 0; p < w / 2; ++p) {
            // Four bytes hold two pixels that share one U and one V, in the order Y U Y V.
            const BYTE* px = r.frames[0].data() + row * w * 2 + p * 4;
            EXPECT_EQ(px[0], y[row * w + 2 * p]);
            EXPECT_EQ(px[1], u[row * w / 2 + p]);
            EXPECT_EQ(px[2], y[row * w + 2 * p + 1]);
            EXPECT_EQ(px[3], v[row * w / 2 + p]);
        }
    std::remove(path.c_str());
}

TEST(VideoInput, EndsCleanlyOrSaysWhereTheInputBreaks) {
    const std::string frame = Bytes(8 * 4 * 3 / 2, 3);
    struct Case {
        const char* name;
        std::string stream;
        KvVideoInput::Kind kind;
        size_t frames;
        // A stream that stops inside a frame or its header is CutShort; bytes that are no frame
        // header are Failed. FRAME followed by a space and parameters is taken, but FRAMES is not.
        KvVideoInput::Result last;
        const char* why;
    } cases[] = {
        {"whole", "YUV4MPEG2 W8 H4\nFRAME\n" + frame + "FRAME Ixyz\n" + frame, KvVideoInput::Kind::Y4m, 2,
         KvVideoInput::Result::End, ""},
        {"data cut", "YUV4MPEG2 W8 H4\nFRAME\n" + frame + "FRAME\n" + frame.substr(0, 5), KvVideoInput::Kind::Y4m, 1,
         KvVideoInput::Result::CutShort, "frame 2 of "},
        {"frame header cut", "YUV4MPEG2 W8 H4\nFRAME\n" + frame + "FRA", KvVideoInput::Kind::Y4m, 1,
         KvVideoInput::Result::CutShort, "its frame header has no end"},
        {"no frame header", "YUV4MPEG2 W8 H4\nFRAME\n" + frame + "FRAMES\n" + frame, KvVideoInput::Kind::Y4m, 1,
         KvVideoInput::Result::Failed, "frame 2 of "},
        {"raw cut", frame + frame + frame.substr(0, 7), KvVideoInput::Kind::Raw, 2, KvVideoInput::Result::CutShort,
         "frame 3 of "},
        {"either, Y4M", "YUV4MPEG2 W8 H4\nFRAME\n" + frame, KvVideoInput::Kind::Either, 1, KvVideoInput::Result::End, ""},
        {"either, raw", frame + frame, KvVideoInput::Kind::Either, 2, KvVideoInput::Result::End, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TempPath("stream");
        WriteFile(path, c.stream);
        // Raw data has no header, so width and height come from here. The Y4M streams in the table
        // state the same 8x4, which lets one check on the frame bytes serve both.
        KvVideoFormat f;
        f.width = 8;
        f.height = 4;
        const Read r = ReadAll(path, c.kind, &f);
        EXPECT_EQ(r.frames.size(), c.frames);
        for (const auto& got : r.frames) EXPECT_EQ(std::string(got.begin(), got.end()), frame);
        EXPECT_EQ(r.last, c.last);
        EXPECT_NE(r.why.find(c.why), std::string::npos) << r.why;
        std::remove(path.c_str());
    }
}

TEST(VideoInput, Y4mRateAspectAndFieldsReachTheMediaTypeAndTheSamples) {
    const std::string frame = Bytes(16 * 8 * 3 / 2, 4);
    const std::string path = TempPath("fields.y4m");
    WriteFile(path, "YUV4MPEG2 W16 H8 F30000:1001 A16:11 It C420mpeg2\nFRAME\n" + frame + "FRAME\n" + frame);
    KvRawVideoSourceConfig source = SmallSource(-1);
    source.y4mFile = KvWiden(path);
    TestGraph g;
    ASSERT_EQ(g.Build(source, {}, false), S_OK);
    const CMediaType& type = g.sink->InputPin()->CurrentMediaType();
    // These two assertions must pass before the cast: pbFormat is a VIDEOINFOHEADER2 only when the
    // format type says so and the block is long enough.
    ASSERT_EQ(type.formattype, FORMAT_VideoInfo2);
    ASSERT_GE(type.cbFormat, sizeof(VIDEOINFOHEADER2));
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
    EXPECT_EQ(vih->AvgTimePerFrame, 333666);
    // Pixel aspect 16:11 of 16x8: picture aspect 256:88 = 32:11.
    EXPECT_EQ(vih->dwPictAspectRatioX, 32u);
    EXPECT_EQ(vih->dwPictAspectRatioY, 11u);
    EXPECT_EQ(vih->dwInterlaceFlags, AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First);
    EXPECT_EQ(vih->bmiHeader.biWidth, 16);
    EXPECT_EQ(vih->bmiHeader.biHeight, 8);
    ASSERT_EQ(g.control->Run(), S_OK);
    LONG code = 0;
    // Waits at most five seconds, so a graph that never completes fails the test instead of
    // hanging it.
    ASSERT_EQ(g.events->WaitForCompletion(5000, &code), S_OK);
    g.control->Stop();
    const auto samples = g.sink->Samples();
    ASSERT_EQ(samples.size(), 2u);
    for (const KvRecordedSample& s : samples) {
        // The stream's It parameter has to reach each sample, not only the media type.
        EXPECT_EQ(s.typeSpecificFlags, AM_VIDEO_FLAG_FIELD1FIRST);
        EXPECT_EQ(std::string(s.bytes.begin(), s.bytes.end()), frame);
    }
    std::remove(path.c_str());
}

// ---- The pattern -------------------------------------------------------------------------------

// The picture as the pattern defines it, pixel by pixel.
std::vector<BYTE> PatternByPixel(const KvVideoFormat& f, int index) {
    // Row padding stays zero here while the tested buffer starts as 0xEE, so the renderer has to
    // clear it.
    std::vector<BYTE> out(KvFrameBytes(f), 0);
    const int w = f.width, h = f.height;
    BYTE Y, U, V, r, g, b;
    if (KvBitCountOf(f.space) == 12) {
        // Chroma sizes round up, so an odd last column or row keeps its own sample: 37x21 gives
        // planes of 19x11.
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) KvPatternPixel(x, y, index, &out[(size_t)y * w + x], &U, &V);
        BYTE* c = out.data() + (size_t)w * h;
        for (int cy = 0; cy < ch; ++cy)
            for (int cx = 0; cx < cw; ++cx) {
                // Each chroma sample is the value of the top left pixel of its 2x2 block, with no
                // averaging. Y is discarded here, as U and V are in the luma loop above.
                KvPatternPixel(2 * cx, 2 * cy, index, &Y, &U, &V);
                if (f.space == KvColorSpace::NV12) {
                    c[(size_t)cy * cw * 2 + cx * 2] = U;
                    c[(size_t)cy * cw * 2 + cx * 2 + 1] = V;
                } else {
                    // I420 stores the U plane before V; other spaces that reach this branch store
                    // V first.
                    const bool i420 = f.space == KvColorSpace::I420;
                    c[(size_t)cy * cw + cx] = i420 ? U : V;
                    c[(size_t)cw * ch + cy * cw + cx] = i420 ? V : U;
                }
            }
        return out;
    }
    const size_t stride = KvRowBytes(f.space, w);
    for (int y = 0; y < h; ++y) {
        // bottomUp turns only RGB pictures over; YUV rows run top down whatever the flag says.
        BYTE* line = out.data() + (size_t)(f.bottomUp && KvIsRgb(f.space) ? h - 1 - y : y) * stride;
        for (int x = 0; x < w; ++x) {
            KvPatternPixel(x, y, index, &Y, &U, &V);
            KvPatternRgb(x, y, index, &r, &g, &b);
            const BYTE chroma = (x & 1) ? V : U;  // of the pair's first pixel: the same column band
            switch (f.space) {
                case KvColorSpace::YUY2: line[2 * x] = Y, line[2 * x + 1] = chroma; break;
                case KvColorSpace::YVYU: line[2 * x] = Y, line[2 * x + 1] = (x & 1) ? U : V; break;
                case KvColorSpace::UYVY: line[2 * x + 1] = Y, line[2 * x] = chroma; break;
                case KvColorSpace::RGB32: line[4 * x] = b, line[4 * x + 1] = g, line[4 * x + 2] = r, line[4 * x + 3] = 255; break;
                case KvColorSpace::RGB24: line[3 * x] = b, line[3 * x + 1] = g, line[3 * x + 2] = r; break;
                default: {
                    // Colours lose their low bits before packing, and 565 gives green one more bit
                    // than the other layout. For r 255, g 128, b 64 the word is 0xFC08 or 0x7E08,
                    // stored low byte first.
                    const bool is565 = f.space == KvColorSpace::RGB565;
                    const WORD p = is565 ? (WORD)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3))
                                         : (WORD)(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
                    line[2 * x] = (BYTE)p, line[2 * x + 1] = (BYTE)(p >> 8);
                }
            }
        }
    }
    return out;
}

TEST(Pattern, RowsByTableGiveThePerPixelPicture) {
    // Odd sizes leave partial groups and partial bands; frame 71 wraps the luma ramp inside a band.
    const int sizes[][2] = {{37, 21}, {130, 9}, {64, 16}, {2, 2}};
    // Spaces are walked by number, so a new one is covered as soon as the count includes it.
    // PatternByPixel then needs its own case for it, because its default packs 16-bit RGB.
    for (int s = 0; s < kKvColorSpaceCount; ++s)
        for (const auto& size : sizes)
            for (bool bottomUp : {false, true})
                for (int index : {0, 71, 100003}) {
                    KvVideoFormat f;
                    f.space = static_cast<KvColorSpace>(s);
                    f.width = size[0];
                    f.height = size[1];
                    f.bottomUp = bottomUp;
                    std::vector<BYTE> got(KvFrameBytes(f), 0xEE);
                    KvRenderPattern(f, index, got.data());
                    ASSERT_EQ(got, PatternByPixel(f, index))
                        << "space " << s << " " << f.width << "x" << f.height << (bottomUp ? " bottom-up" : "") << " frame "
                        << index;
                }
}

// ---- The writer's failures ---------------------------------------------------------------------

TEST(SampleSink, AFailedWriteEndsTheRunWithAnErrorEventAndItsReason) {
    struct Case {
        const char* output;
        // A path that cannot be opened fails Run itself. /dev/full opens and refuses each write
        // with a no-space error, so Run succeeds and the failure arrives later, while samples
        // flow.
        bool runFails;
        const char* why;
    } cases[] = {
        {"/dev/full", false, "cannot write /dev/full: No space left on device"},
        {"/nonexistent-folder/out.bin", true, "cannot open /nonexistent-folder/out.bin: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        KvSampleSinkConfig sink;
        sink.outputFile = KvWiden(c.output);
        TestGraph g;
        ASSERT_EQ(g.Build(SmallSource(5), sink, false), S_OK);
        const HRESULT run = g.control->Run();
        EXPECT_EQ(FAILED(run), c.runFails);
        LONG code = 0;
        if (!c.runFails) {
            ASSERT_EQ(g.events->WaitForCompletion(5000, &code), S_OK);
        }
        g.control->Stop();
        LONG ev = 0, abort = 0;
        LONG_PTR p1 = 0, p2 = 0;
        HRESULT reported = S_OK;
        // Drains the queue without waiting. The abort event has to be there in both cases, and its
        // first parameter carries the HRESULT of the failure.
        while (g.events->GetEvent(&ev, &p1, &p2, 0) == S_OK)
            if (ev == EC_ERRORABORT) abort = ev, reported = (HRESULT)p1;
        EXPECT_EQ(abort, EC_ERRORABORT);
        EXPECT_TRUE(FAILED(reported));
        if (!c.runFails) {
            // code is still 0 when the wait was skipped, so it is checked only after one.
            EXPECT_EQ(code, EC_ERRORABORT);
        }
        EXPECT_EQ(g.sink->OutputError(), c.why);
        EXPECT_EQ(g.sink->BytesWritten(), 0);
    }
}

TEST(SampleSink, WritesToAnOpenDescriptorAndCountsTheBytes) {
    const std::string path = TempPath("fd.bin");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    KvSampleSinkConfig sink;
    // Nothing goes through f before the sink writes to its descriptor, so stdio has no buffered
    // bytes to mix in.
    sink.outputFd = fileno(f);
    sink.outputName = "the test's file";
    TestGraph g;
    ASSERT_EQ(g.Build(SmallSource(3), sink, false), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(g.events->WaitForCompletion(5000, &code), S_OK);
    // Stopping comes before the file is measured, so that no sample is still on its way to the
    // descriptor.
    g.control->Stop();
    EXPECT_EQ(code, EC_COMPLETE);
    // The output is expected to be bare frames with nothing before or between them, so the total
    // is exactly three times this size.
    const LONGLONG frame = (LONGLONG)KvFrameBytes(SmallSource(3).format);
    EXPECT_EQ(g.sink->BytesWritten(), 3 * frame);
    // The descriptor is the caller's: still open, and it holds every byte.
    EXPECT_EQ(std::fseek(f, 0, SEEK_END), 0);
    EXPECT_EQ(std::ftell(f), 3 * frame);
    std::fclose(f);
    std::remove(path.c_str());
}

}  // namespace
