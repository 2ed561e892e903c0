// The raw-video source in surface mode: samples without memory whose NV12 surface, reached
// through IMFGetService, holds the frame; streamed like any other sample.
#include <gtest/gtest.h>

#include <vector>

#include <d3d9/memory_device.h>

#include "graph_fixture.h"

namespace {

// Builds a configuration that surface mode accepts: the format must be NV12 and there must be no
// type changes, or the source refuses it.
KvRawVideoSourceConfig SurfaceSource(int w, int h, int frames) {
    KvRawVideoSourceConfig c;
    c.format.space = KvColorSpace::NV12;
    c.format.width = w;
    c.format.height = h;
    c.frameCount = frames;
    c.surfaces = true;
    return c;
}

// The surface's picture, read with the documented layout (chroma after Height luma rows),
// as an NV12 frame in memory.
std::vector<BYTE> ReadNv12(IDirect3DSurface9* surface, int w, int h) {
    // The checks here are EXPECT because ASSERT cannot be used in a function that returns a value.
    D3DSURFACE_DESC desc = {};
    EXPECT_EQ(surface->GetDesc(&desc), S_OK);
    D3DLOCKED_RECT locked = {};
    EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), S_OK);
    const auto* bits = static_cast<const BYTE*>(locked.pBits);
    // Chroma is stored as U and V byte pairs, so an odd width rounds up: 33 pixels need 17 pairs,
    // 34 bytes, one more than the luma row.
    const size_t pitch = (size_t)locked.Pitch, chromaRow = 2 * (((size_t)w + 1) / 2);
    std::vector<BYTE> frame;
    // Rows are copied one at a time because the pitch may be larger than the picture width.
    for (int r = 0; r < h; ++r) frame.insert(frame.end(), bits + r * pitch, bits + r * pitch + w);
    // The offset uses the surface height, not the picture height: with 19 rows on a 32-row
    // surface, chroma begins at row 32.
    const BYTE* chroma = bits + (size_t)desc.Height * pitch;
    for (int r = 0; r < (h + 1) / 2; ++r) frame.insert(frame.end(), chroma + r * pitch, chroma + r * pitch + chromaRow);
    surface->UnlockRect();
    return frame;
}

// One case of the fill test. With alignedHeight the surface rows are rounded up to a multiple of
// 16, so 19 picture rows give a surfaceHeight of 32.
struct SurfaceCase {
    const char* name;
    int width, height;
    bool alignedHeight;
    bool givenFrames;  // else the pattern
    UINT surfaceHeight;
};

TEST(SurfaceSource, FramesAreWrittenIntoTheSamplesSurfaces) {
    const SurfaceCase cases[] = {
        {"pattern", 32, 16, false, false, 16},
        {"given frames, odd size, 16-row surfaces", 33, 19, true, true, 32},
    };
    for (const SurfaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        KvRawVideoSourceConfig config = SurfaceSource(c.width, c.height, 2);
        config.alignedHeight = c.alignedHeight;
        std::vector<BYTE> expected(KvFrameBytes(config.format));
        if (c.givenFrames) {
            // The values repeat every 251 bytes, which does not match the 33-byte rows, so a
            // shifted row shows.
            for (size_t i = 0; i < expected.size(); ++i) expected[i] = (BYTE)(i * 7 % 251);
            // Frame 0 is all zero and frame 1 holds the expected bytes, so writing the wrong index
            // fails the comparison.
            config.frames = {std::vector<BYTE>(expected.size(), 0), expected};
        } else {
            KvRenderPattern(config.format, 1, expected.data());
        }
        TestGraph g;
        ASSERT_EQ(g.Build(config, {}, false), S_OK);  // the sink offers an allocator of its own
        IMemAllocator* allocator = g.source->Stream()->Allocator();
        ASSERT_NE(allocator, nullptr);
        EXPECT_EQ(g.source->Stream()->DeviceManager(), nullptr);  // the sink offers none
        // Buffers can only be had from a committed allocator. The test commits it itself and does
        // not run the graph, so FillFrame is called from the test thread alone.
        ASSERT_EQ(allocator->Commit(), S_OK);
        IMediaSample* sample = nullptr;
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        EXPECT_EQ(sample->GetSize(), 0);
        IDirect3DSurface9* surface = KvSurfaceOf(sample);
        ASSERT_NE(surface, nullptr);
        D3DSURFACE_DESC desc = {};
        ASSERT_EQ(surface->GetDesc(&desc), S_OK);
        EXPECT_EQ(desc.Format, D3DFMT_NV12);
        EXPECT_EQ(desc.Width, (UINT)c.width);
        EXPECT_EQ(desc.Height, c.surfaceHeight);

        ASSERT_EQ(g.source->Stream()->FillFrame(1, config.format, sample), S_OK);
        EXPECT_EQ(sample->GetActualDataLength(), 0);
        EXPECT_EQ(ReadNv12(surface, c.width, c.height), expected);
        // Past the given frames there is nothing to write.
        if (c.givenFrames) {
            // Two frames were given, with indexes 0 and 1, so index 2 reports the end with S_FALSE
            // rather than an error.
            EXPECT_EQ(g.source->Stream()->FillFrame(2, config.format, sample), S_FALSE);
        }
        // The surface reference from KvSurfaceOf is owned here and released along with the sample
        // before the allocator is decommitted.
        surface->Release();
        sample->Release();
        allocator->Decommit();
    }
}

TEST(SurfaceSource, SurfaceSamplesStreamThroughTheGraph) {
    const LONG before = CBaseObject::ObjectsActive();
    {
        TestGraph g;
        ASSERT_EQ(g.Build(SurfaceSource(32, 16, 12), {}, true), S_OK);
        ASSERT_EQ(g.control->Run(), S_OK);
        LONG code = 0;
        ASSERT_EQ(g.events->WaitForCompletion(20000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        ASSERT_EQ(g.control->Stop(), S_OK);
        std::vector<KvRecordedSample> samples = g.sink->Samples();
        ASSERT_EQ(samples.size(), 12u);
        for (size_t i = 0; i < samples.size(); ++i) {
            // The zero size is seen by the sink behind the middle filter, so samples without
            // memory pass through it as well.
            EXPECT_EQ(samples[i].size, 0) << i;
            EXPECT_EQ(samples[i].actualLength, 0) << i;
            EXPECT_EQ(samples[i].start, (REFERENCE_TIME)i * 400000) << i;
        }
        // A second run recommits the same surfaces.
        g.sink->Clear();
        ASSERT_EQ(g.control->Run(), S_OK);
        ASSERT_EQ(g.events->WaitForCompletion(20000, &code), S_OK);
        ASSERT_EQ(g.control->Stop(), S_OK);
        EXPECT_EQ(g.sink->SampleCount(), 12u);
    }
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

TEST(SurfaceSource, OnlyNv12WithoutFormatChanges) {
    KvRawVideoSourceConfig i420 = SurfaceSource(32, 16, 1);
    i420.format.space = KvColorSpace::I420;
    KvRawVideoSourceConfig changing = SurfaceSource(32, 16, 1);
    // The change names the same format, and its index lies past the single frame, yet the mere
    // presence of an entry is refused.
    changing.typeChanges[1] = changing.format;
    for (const KvRawVideoSourceConfig& config : {i420, changing}) {
        HRESULT hr = S_OK;
        // A constructor cannot return a failure, so it reports through hr. The object still exists
        // and, never having been handed to a graph or a smart pointer, is deleted directly.
        auto* source = new CRawVideoSource(nullptr, &hr, config);
        EXPECT_EQ(hr, E_INVALIDARG);
        delete source;
    }
}

}  // namespace
