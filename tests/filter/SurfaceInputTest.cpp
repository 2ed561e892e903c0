// DXVA2 surfaces on the frame road: copied to memory by a lock, fast-copied for the Intel
// engine types, or handed to the engine (the surfaces from the raw-video source in surface mode);
// surfaces taller than the picture give the frames memory gives; a surface smaller than the
// input format is not read.
#include <algorithm>
#include <vector>

#include <d3d9/memory_device.h>

#include "RoadSupport.h"

using roadtest::FakeEngines;

namespace {

constexpr DWORD kIntelVendor = 0x8086;
constexpr DWORD kNvidiaVendor = 0x10DE;
constexpr int kWidth = 128, kHeight = 96;
constexpr BYTE kU = 50, kV = 200;

ULONG RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

BYTE LumaAt(int r, int c) { return static_cast<BYTE>(r * 7 + c); }

// The NV12 picture of a frame: a luma ramp; one chroma value throughout, or with `varied`
// chroma that differs from row to row and frame to frame.
std::vector<BYTE> Nv12Frame(int w, int h, int index, bool varied) {
    std::vector<BYTE> frame(static_cast<size_t>(w) * h * 3 / 2);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) frame[static_cast<size_t>(r * w + c)] = static_cast<BYTE>(LumaAt(r, c) + index);
    BYTE* uv = frame.data() + static_cast<size_t>(w) * h;
    for (int r = 0; r < h / 2; ++r)
        for (int c = 0; c < w / 2; ++c) {
            uv[r * w + 2 * c] = varied ? static_cast<BYTE>(kU + r + 3 * index) : kU;
            uv[r * w + 2 * c + 1] = varied ? static_cast<BYTE>(kV - 2 * r - c) : kV;
        }
    return frame;
}

// A source of these NV12 frames, in memory or on surfaces (of the picture's height, or rounded
// up to 16 rows as decoders allocate them), whose samples the test hands to the filter itself.
CRawVideoSource* NewSource(int w, int h, std::vector<std::vector<BYTE>> frames, bool surfaces,
                           bool alignedHeight = false) {
    KvRawVideoSourceConfig config;
    config.format = roadtest::Format(KvColorSpace::NV12, w, h);
    config.frameCount = 0;
    config.surfaces = surfaces;
    config.alignedHeight = alignedHeight;
    config.frames = std::move(frames);
    return kvtest::NewSource(config);
}

CRawVideoSource* NewSurfaceSource(int w, int h) { return NewSource(w, h, {Nv12Frame(w, h, 0, false)}, true); }

// A sample of the source's own allocator with frame `index` written into it.
IMediaSample* NewSurfaceSample(CRawVideoSource* source, int index = 0) {
    IMediaSample* sample = nullptr;
    IMemAllocator* allocator = source->Stream()->Allocator();
    EXPECT_NE(allocator, nullptr);
    if (allocator == nullptr || allocator->GetBuffer(&sample, nullptr, nullptr, 0) != S_OK) return nullptr;
    EXPECT_EQ(source->Stream()->FillFrame(index, source->Config().format, sample), S_OK);
    return sample;
}

// Where two pictures first differ (their size when they do not), so that a failure names a byte.
size_t FirstDifference(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
    if (a.size() != b.size()) return 0;
    return static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
}

struct Case {
    const char* name;
    DWORD vendor;
    UINT type;
    bool gpuPreset;         // the record asks for the GPU library
    bool deviceManager;     // the application set the fast-copy library's device manager
    bool managerLeftAfter;  // the record's manager is cleared once the run has started
    INT mode;
    bool handed;            // the engine gets the surface itself
};

const Case kCases[] = {
    {"locked and converted", kNvidiaVendor, ENCODE_H264, false, false, false, INPUT_DXVA_SURFACE, false},
    {"handed to the GPU library", kNvidiaVendor, ENCODE_H264, true, false, false, INPUT_SURFACE_TO_CODEC, true},
    {"Intel with the record's manager", kIntelVendor, ENCODE_INTELH264, false, true, false, INPUT_DXVA_SURFACE, true},
    {"Intel fast copy", kIntelVendor, ENCODE_INTELH264, false, true, true, INPUT_DXVA_SURFACE, false},
    {"Intel without a device manager", kIntelVendor, ENCODE_INTELH264, false, false, false, INPUT_DXVA_SURFACE, false},
};

// The filter with fake engines streaming from the source, its record set as the case says and
// at the source's size without scaling; the run starts with the first sample the test hands it.
CEncodeFilter* StartStreaming(kvtest::EncoderGraph& g, CRawVideoSource* source, const Case& c) {
    CEncodeFilter* filter = roadtest::BuildGraph(g, roadtest::NewFakeFilter(), source);
    if (!roadtest::RunToEnd(g)) return nullptr;  // streaming, no run yet
    ENCODER_PARAM record;
    if (kvtest::ReadStoredRecord(filter, c.type, &record) != S_OK) return nullptr;
    record.target_aspect_x = record.aspect_ratio_x = source->Config().format.width;
    record.target_aspect_y = record.aspect_ratio_y = source->Config().format.height;
    record.h264.profile = 100;  // a profile every H.264 engine takes
    if (c.gpuPreset) record.h264.preset_mode |= H264_PRESET_GPU_LIBRARY;
    // On an Intel machine the filter starts with the fast-copy library's device manager.
    if (c.deviceManager && !filter->m_Dxva.IsLoaded()) return nullptr;
    Device_Param device = {PARAM_ID_DEVICE, sizeof(device),
                           c.deviceManager ? filter->m_Dxva.GetDeviceManager() : nullptr};
    if (filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&device)) != S_OK) return nullptr;
    if (filter->SetParam(reinterpret_cast<PARAM_HEADER*>(&record)) != S_OK) return nullptr;
    return filter;
}

TEST(SurfaceInput, EachModeGivesTheEngineTheSurfaceOrItsPlanes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        kvtest::MachineWithDisplay machine(c.vendor);
        FakeEngines engines;
        kvtest::EncoderGraph g;
        CRawVideoSource* source = NewSurfaceSource(kWidth, kHeight);
        CEncodeFilter* filter = StartStreaming(g, source, c);
        ASSERT_NE(filter, nullptr);

        IMediaSample* sample = NewSurfaceSample(source);
        ASSERT_NE(sample, nullptr);
        IDirect3DSurface9* surface = GetSurfaceFromSample(sample);
        ASSERT_NE(surface, nullptr);
        REFERENCE_TIME start = 0, stop = 400000;
        sample->SetTime(&start, &stop);
        const ULONG surfaceRefs = RefCount(surface);
        const ULONG sampleRefs = RefCount(static_cast<IMediaSample*>(sample));
        ASSERT_EQ(filter->Receive(sample), S_OK);
        if (c.managerLeftAfter) {
            filter->m_pEncoderParam->manager = nullptr;
            ASSERT_EQ(filter->Receive(sample), S_OK);
        }
        EXPECT_EQ(filter->m_InputMode, c.mode);
        EXPECT_EQ(filter->m_bNeedResize, 0);
        const int frames = c.managerLeftAfter ? 2 : 1;
        EXPECT_EQ(engines.log.frames, frames);
        if (c.handed) {
            EXPECT_EQ(engines.log.surfaceFrames, frames);
            EXPECT_EQ(engines.log.lastSurface, static_cast<void*>(surface));
            EXPECT_EQ(engines.log.lastSurfaceSample, static_cast<IMediaSample*>(sample));
        } else {
            EXPECT_EQ(engines.log.surfaceFrames, c.managerLeftAfter ? 1 : 0);
            std::vector<BYTE> row0(kFakePlaneBytes);
            for (size_t i = 0; i < row0.size(); ++i) row0[i] = LumaAt(0, static_cast<int>(i));
            EXPECT_EQ(engines.log.lastY, row0);
            EXPECT_EQ(engines.log.lastU, std::vector<BYTE>(kFakePlaneBytes, kU));
            EXPECT_EQ(engines.log.lastV, std::vector<BYTE>(kFakePlaneBytes, kV));
        }
        // Every reference the road took, and those the engine was handed, are given back.
        EXPECT_EQ(RefCount(surface), surfaceRefs);
        EXPECT_EQ(RefCount(static_cast<IMediaSample*>(sample)), sampleRefs);
        sample->Release();
        surface->Release();
        g.Stop();
        EXPECT_TRUE(filter->m_OutSampleList.empty());
    }
}

// Decoders allocate their surfaces to whole macroblock rows (1088 rows for 1080 lines), and the
// chroma follows all of a surface's rows. The roads that copy a surface into memory give the
// engine the very frames that memory input gives it, from the source's 16-row-aligned surfaces
// and from surfaces more than twice the picture's height.
TEST(SurfaceInput, SurfacesTallerThanThePictureGiveTheFramesMemoryGives) {
    constexpr int w = 128, h = 104;
    struct Input {
        const char* name;
        bool surfaces;
        UINT rows;  // of a surface the test makes; 0: the source's own samples
        UINT surfaceHeight;
    };
    const Input inputs[] = {{"memory", false, 0, 0}, {"aligned surfaces", true, 0, 112}, {"tall surfaces", true, 224, 224}};
    const std::vector<std::vector<BYTE>> frames = {Nv12Frame(w, h, 0, true), Nv12Frame(w, h, 1, true)};
    for (const Case& c : kCases) {
        if (c.handed) continue;  // the engine reads those surfaces itself
        SCOPED_TRACE(c.name);
        std::vector<std::vector<BYTE>> memory;
        for (const Input& input : inputs) {
            SCOPED_TRACE(input.name);
            kvtest::MachineWithDisplay machine(c.vendor);
            FakeEngines engines;
            kvtest::EncoderGraph g;
            CRawVideoSource* source = NewSource(w, h, frames, input.surfaces, true);
            CEncodeFilter* filter = StartStreaming(g, source, c);
            ASSERT_NE(filter, nullptr);
            std::vector<std::vector<BYTE>> seen;
            // The first frame starts the run (and goes to the engine as a surface when the
            // record still names the device manager).
            for (int i = -1; i < static_cast<int>(frames.size()); ++i) {
                IMediaSample* sample = nullptr;
                if (input.rows == 0) {
                    sample = NewSurfaceSample(source, i < 0 ? 0 : i);
                } else {
                    IDirect3DSurface9* made = nullptr;
                    ASSERT_EQ(KvCreateSurface9(nullptr, w, input.rows, D3DFMT_NV12, nullptr, &made), S_OK);
                    sample = KvNewSurfaceSample(made);
                    made->Release();
                    ASSERT_EQ(source->Stream()->FillFrame(i < 0 ? 0 : i, source->Config().format, sample), S_OK);
                }
                ASSERT_NE(sample, nullptr);
                if (IDirect3DSurface9* surface = GetSurfaceFromSample(sample)) {
                    D3DSURFACE_DESC desc = {};
                    EXPECT_EQ(surface->GetDesc(&desc), S_OK);
                    EXPECT_EQ(desc.Height, input.surfaceHeight);
                    surface->Release();
                }
                EXPECT_EQ(filter->Receive(sample), S_OK);
                sample->Release();
                if (i < 0 && c.managerLeftAfter) filter->m_pEncoderParam->manager = nullptr;
                if (i >= 0) seen.push_back(engines.log.lastPicture);
            }
            EXPECT_EQ(filter->m_InputMode, input.surfaces ? c.mode : INPUT_SYSMEM);
            EXPECT_EQ(engines.log.frames, static_cast<int>(frames.size()) + 1);
            g.Stop();
            if (!input.surfaces) {
                memory = seen;
                continue;
            }
            ASSERT_EQ(seen.size(), memory.size());
            for (size_t i = 0; i < frames.size(); ++i)
                EXPECT_EQ(FirstDifference(seen[i], memory[i]), memory[i].size()) << i;
        }
        // Memory input gives the planes of the frames as they are.
        ASSERT_EQ(memory.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            const BYTE* uv = frames[i].data() + w * h;
            std::vector<BYTE> planes(frames[i].begin(), frames[i].begin() + w * h);
            for (int k = 0; k < 2; ++k)
                for (int j = k; j < w * h / 2; j += 2) planes.push_back(uv[j]);
            EXPECT_EQ(FirstDifference(memory[i], planes), planes.size()) << i;
        }
    }
}

TEST(SurfaceInput, ASurfaceSmallerThanTheFormatIsNotRead) {
    kvtest::MachineWithDisplay machine(kNvidiaVendor);
    // The own H.264 engine only: the NVIDIA library would take the surface itself.
    FakeEngines engines({}, {ENCODE_H264});
    kvtest::EncoderGraph g;
    CEncodeFilter* filter =
        roadtest::BuildGraph(g, roadtest::NewFakeFilter(), roadtest::Format(KvColorSpace::NV12, kWidth, kHeight), 0);
    ASSERT_TRUE(roadtest::RunToEnd(g));
    for (auto [w, h] : {std::pair{kWidth / 2, kHeight}, std::pair{kWidth, kHeight / 2}}) {
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(KvCreateSurface9(nullptr, w, h, D3DFMT_NV12, nullptr, &surface), S_OK);
        // Smaller than any the source makes (it makes them at the connection's size).
        IMediaSample* sample = KvNewSurfaceSample(surface);
        ASSERT_NE(sample, nullptr);
        // The frame cannot be encoded: the stream ends with that failure.
        EXPECT_EQ(filter->Receive(sample), E_FAIL);
        EXPECT_EQ(filter->m_InputMode, INPUT_DXVA_SURFACE);
        sample->Release();
        surface->Release();
    }
    EXPECT_EQ(engines.log.frames, 0);
    g.Stop();
    EXPECT_TRUE(filter->m_OutSampleList.empty());
}

}  // namespace
