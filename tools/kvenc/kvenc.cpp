// kvenc: encodes a video file, or the built-in moving pattern, through a filter graph:
// raw-video source -> "Korvane Video Encoder" (created from the registry) -> file writer.
// The codec and its parameters are chosen through IEncodeFilter.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <com/com.h>
#include <dshow/graph.h>
#include <dshow/streams.h>
#include <dshow/testfilters/raw_video_source.h>
#include <dshow/testfilters/sample_sink.h>
#include <dshow/uuids.h>
#include <win32/format.h>

#include "IEncodeFilter.h"
#include "KVCodecTypes.h"
#include "KVEncoderGuids.h"

namespace {

struct Options {
    std::string input;           // .y4m or raw file; empty: the pattern
    KvVideoFormat format;        // of a raw input or the pattern
    int frames = -1;             // -1: the whole input (300 for the pattern)
    int codec = ENCODE_ANY_ENGINE | ENCODE_H264;
    int width = 0, height = 0;   // output size; 0: the input's
    int bitRate = 0;             // kbit/s; 0: the codec's default
    double frameRate = 0.0;      // input frame rate; 0: the input's (25 for raw and pattern)
    int gop = 0;                 // key-frame interval; 0: the codec's default
    int bframes = -1;
    int preset = -1;             // H.264 video_quality_level; -1: default
    int threads = 0;
    int resizeMode = -1;         // 0 letterbox, 1 crop, 2 stretch
    std::string output = "kvenc-out.h264";
    bool quiet = false;
    bool surfaces = false;       // the source delivers DXVA2 surfaces (NV12 only)
};

struct CodecName {
    const char* name;
    int id;
};
constexpr CodecName kCodecNames[] = {
    {"h264", ENCODE_ANY_ENGINE | ENCODE_H264}, {"avc", ENCODE_ANY_ENGINE | ENCODE_H264},
    {"mpeg1", ENCODE_MPEG1},  {"vcd", ENCODE_VCD},       {"mpeg2", ENCODE_MPEG2},
    {"svcd", ENCODE_SVCD},    {"dvd", ENCODE_DVD},       {"mpeg4", ENCODE_MPEG4},
    {"vc1", ENCODE_VC1},      {"mjpeg", ENCODE_MJPEG},   {"h263", ENCODE_H263},
};

struct FormatName {
    const char* name;
    KvColorSpace space;
};
constexpr FormatName kFormatNames[] = {
    {"nv12", KvColorSpace::NV12},   {"i420", KvColorSpace::I420},   {"yv12", KvColorSpace::YV12},
    {"yuy2", KvColorSpace::YUY2},   {"yvyu", KvColorSpace::YVYU},   {"uyvy", KvColorSpace::UYVY},
    {"rgb32", KvColorSpace::RGB32}, {"rgb24", KvColorSpace::RGB24}, {"rgb565", KvColorSpace::RGB565},
    {"rgb555", KvColorSpace::RGB555},
};

void Usage() {
    std::printf(
        "usage: kvenc [options] [input.y4m | input.raw]\n"
        "  without an input the built-in moving pattern is encoded (300 frames, 1280x720, I420)\n"
        "  -f FORMAT      raw input or pattern format: nv12 i420 yv12 yuy2 yvyu uyvy rgb32 rgb24 rgb565 rgb555\n"
        "  -S WxH         raw input or pattern size (default 1280x720)\n"
        "  -c CODEC       h264 mpeg1 vcd mpeg2 svcd dvd mpeg4 vc1 mjpeg h263, or a codec type id (0x25)\n"
        "  -s WxH         output size (default: the input's)\n"
        "  -b KBPS        bit rate in kbit/s\n"
        "  -r FPS         input frame rate (raw input and pattern; default 25)\n"
        "  -n FRAMES      number of frames to encode\n"
        "  -g N           key-frame interval\n"
        "  -B N           B-frames between reference frames (H.264)\n"
        "  -p N           H.264 quality level (0 fastest ... 6 best)\n"
        "  -t N           encoder threads\n"
        "  -m MODE        resize mode: letterbox, crop or stretch\n"
        "  -o FILE        output file (default kvenc-out.h264)\n"
        "  -d             the source delivers DXVA2 surfaces, as a decoder does (NV12 raw input or pattern only)\n"
        "  -q             no progress lines\n");
}

bool ParseSize(const char* text, int* w, int* h) { return std::sscanf(text, "%dx%d", w, h) == 2 && *w > 0 && *h > 0; }

bool ParseCodec(const std::string& text, int* id) {
    for (const CodecName& c : kCodecNames)
        if (text == c.name) return (*id = c.id), true;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 0);
    if (end == text.c_str() || *end != '\0' || value < 0 || value > 0xFFFF) return false;
    *id = static_cast<int>(value);
    return true;
}

bool ParseFormat(const std::string& text, KvColorSpace* space) {
    for (const FormatName& f : kFormatNames)
        if (text == f.name) return (*space = f.space), true;
    return false;
}

bool ParseResizeMode(const std::string& text, int* mode) {
    if (text == "letterbox") *mode = 0;
    else if (text == "crop") *mode = 1;
    else if (text == "stretch") *mode = 2;
    else return false;
    return true;
}

bool ParseOptions(int argc, char** argv, Options* o) {
    o->format.space = KvColorSpace::I420;
    o->format.width = 1280;
    o->format.height = 720;
    o->format.bottomUp = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char** out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        bool ok = true;
        if (arg == "-h" || arg == "--help") return Usage(), false;
        else if (arg == "-q") o->quiet = true;
        else if (arg == "-d") o->surfaces = true;
        else if (arg == "-f") ok = value(&v) && ParseFormat(v, &o->format.space);
        else if (arg == "-S") ok = value(&v) && ParseSize(v, &o->format.width, &o->format.height);
        else if (arg == "-c") ok = value(&v) && ParseCodec(v, &o->codec);
        else if (arg == "-s") ok = value(&v) && ParseSize(v, &o->width, &o->height);
        else if (arg == "-b") ok = value(&v) && (o->bitRate = std::atoi(v)) > 0;
        else if (arg == "-r") ok = value(&v) && (o->frameRate = std::atof(v)) > 0.0;
        else if (arg == "-n") ok = value(&v) && (o->frames = std::atoi(v)) > 0;
        else if (arg == "-g") ok = value(&v) && (o->gop = std::atoi(v)) > 0;
        else if (arg == "-B") ok = value(&v) && (o->bframes = std::atoi(v)) >= 0;
        else if (arg == "-p") ok = value(&v) && (o->preset = std::atoi(v)) >= 0;
        else if (arg == "-t") ok = value(&v) && (o->threads = std::atoi(v)) > 0;
        else if (arg == "-m") ok = value(&v) && ParseResizeMode(v, &o->resizeMode);
        else if (arg == "-o") ok = value(&v) && (o->output = v, true);
        else if (!arg.empty() && arg[0] == '-') ok = false;
        else o->input = arg;
        if (!ok) {
            std::fprintf(stderr, "kvenc: bad option %s\n", arg.c_str());
            Usage();
            return false;
        }
    }
    const bool y4m = o->input.size() > 4 && o->input.compare(o->input.size() - 4, 4, ".y4m") == 0;
    if (o->surfaces && (o->format.space != KvColorSpace::NV12 || y4m)) {
        std::fprintf(stderr, "kvenc: -d takes NV12 input only (-f nv12 with a raw input or the pattern)\n");
        return false;
    }
    if (o->frameRate > 0.0) o->format.avgTimePerFrame = static_cast<REFERENCE_TIME>(10000000.0 / o->frameRate + 0.5);
    if (o->input.empty() && o->frames < 0) o->frames = 300;
    return true;
}

IPin* FindPin(IBaseFilter* filter, PIN_DIRECTION direction, const wchar_t* name) {
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)) || pins == nullptr) return nullptr;
    IPin* found = nullptr;
    IPin* pin = nullptr;
    while (found == nullptr && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_INFO info = {};
        if (SUCCEEDED(pin->QueryPinInfo(&info))) {
            if (info.pFilter) info.pFilter->Release();
            if (info.dir == direction && (name == nullptr || std::wcscmp(info.achName, name) == 0)) {
                found = pin;
                continue;
            }
        }
        pin->Release();
    }
    pins->Release();
    return found;
}

// The record of the chosen codec with the options applied; SetParam's result.
HRESULT Configure(IEncodeFilter* encoder, const Options& o) {
    INT* types = nullptr;
    if (encoder->GetSupportedEncoders(&types) <= 0) {
        std::fprintf(stderr, "kvenc: no codec engine can be loaded\n");
        return E_FAIL;
    }
    if (o.resizeMode >= 0) {
        VPP_PARAM vpp = {PARAM_ID_VPP, sizeof(VPP_PARAM), -1, -1, -1, o.resizeMode};
        encoder->GetParam(reinterpret_cast<PARAM_HEADER*>(&vpp));
        vpp.resize_mode = o.resizeMode;
        encoder->SetParam(reinterpret_cast<PARAM_HEADER*>(&vpp));
    }
    ENCODE_MODE_PARAM mode = {PARAM_ID_ENCODE_MODE, sizeof(ENCODE_MODE_PARAM),
                              (o.codec & ENCODE_ANY_ENGINE) ? 0 : 3, o.codec};
    HRESULT hr = encoder->SetParam(reinterpret_cast<PARAM_HEADER*>(&mode));
    if (FAILED(hr) || hr < 0) return hr;

    ENCODER_PARAM record = {};
    record.id = PARAM_ID_ENCODER;
    record.size = sizeof(ENCODER_PARAM);
    record.video_format_type = static_cast<UINT>(o.codec);
    hr = encoder->GetParam(reinterpret_cast<PARAM_HEADER*>(&record));
    if (hr != S_OK) return hr;
    record.video_format_type = static_cast<UINT>(o.codec);
    if (o.width > 0) {
        record.target_width = o.width;
        record.target_height = o.height;
    }
    if (o.bitRate > 0) record.target_bit_rate = o.bitRate;
    if (EncodeFormatOf(record.video_format_type) == ENCODE_H264) {
        if (o.gop > 0) record.h264.idr_interval = o.gop;
        if (o.bframes >= 0) record.h264.successive_bframes = o.bframes;
        if (o.preset >= 0) record.h264.video_quality_level = o.preset;
        if (o.threads > 0) record.h264.thread_count = o.threads;
        if (o.bitRate > 0 && record.h264.max_bit_rate < o.bitRate) record.h264.max_bit_rate = o.bitRate;
    } else if (EncodeFormatOf(record.video_format_type) <= ENCODE_DVD && o.gop > 0) {
        record.mpeg2.frames_in_group = o.gop;
    }
    return encoder->SetParam(reinterpret_cast<PARAM_HEADER*>(&record));
}

int Encode(const Options& o) {
    KvRawVideoSourceConfig sourceConfig;
    sourceConfig.format = o.format;
    sourceConfig.frameCount = o.frames;
    sourceConfig.buffers = 4;
    sourceConfig.surfaces = o.surfaces;
    if (!o.input.empty()) {
        const bool y4m = o.input.size() > 4 && o.input.compare(o.input.size() - 4, 4, ".y4m") == 0;
        (y4m ? sourceConfig.y4mFile : sourceConfig.rawFile) = KvWiden(o.input);
    }
    KvSampleSinkConfig sinkConfig;
    sinkConfig.recordBytes = false;
    sinkConfig.outputFile = KvWiden(o.output);

    HRESULT hr = S_OK;
    auto* source = new CRawVideoSource(nullptr, &hr, sourceConfig);
    if (FAILED(hr)) {
        std::fprintf(stderr, "kvenc: cannot read the input %s\n", o.input.c_str());
        delete source;
        return 1;
    }
    auto* sink = new CSampleSink(nullptr, &hr, sinkConfig);
    IGraphBuilder* graph = nullptr;
    IBaseFilter* filter = nullptr;
    IEncodeFilter* encoder = nullptr;
    IMediaControl* control = nullptr;
    IMediaEventEx* events = nullptr;
    IPin *sourceOut = nullptr, *videoIn = nullptr, *videoOut = nullptr, *sinkIn = nullptr;
    int status = 1;
    source->NonDelegatingAddRef();
    sink->NonDelegatingAddRef();

    auto fail = [&](const char* what, HRESULT result) {
        std::fprintf(stderr, "kvenc: %s (0x%08X)\n", what, static_cast<unsigned>(result));
    };
    do {
        hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(&graph));
        if (FAILED(hr)) { fail("no filter graph", hr); break; }
        hr = CoCreateInstance(CLSID_EncodeFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&filter));
        if (FAILED(hr)) { fail("Korvane Video Encoder cannot be created (is the module registered?)", hr); break; }
        hr = filter->QueryInterface(IID_IEncodeFilter, reinterpret_cast<void**>(&encoder));
        if (FAILED(hr)) { fail("the filter has no IEncodeFilter", hr); break; }
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
        if (!control || !events) { fail("the graph has no control", E_NOINTERFACE); break; }
        graph->AddFilter(source, L"source");
        graph->AddFilter(filter, L"Korvane Video Encoder");
        graph->AddFilter(sink, L"writer");

        sourceOut = FindPin(source, PINDIR_OUTPUT, nullptr);
        videoIn = FindPin(filter, PINDIR_INPUT, L"Video In");
        videoOut = FindPin(filter, PINDIR_OUTPUT, L"Video Out");
        sinkIn = FindPin(sink, PINDIR_INPUT, nullptr);
        if (!sourceOut || !videoIn || !videoOut || !sinkIn) { fail("a pin is missing", E_FAIL); break; }
        hr = graph->ConnectDirect(sourceOut, videoIn, nullptr);
        if (FAILED(hr)) { fail("the source does not connect to \"Video In\"", hr); break; }
        hr = Configure(encoder, o);
        if (hr != S_OK) { fail("the codec does not take the parameters", hr); break; }
        hr = graph->ConnectDirect(videoOut, sinkIn, nullptr);
        if (FAILED(hr)) { fail("\"Video Out\" does not connect to the writer", hr); break; }

        ENCODER_TYPE_PARAM type = {PARAM_ID_ENCODER_TYPE, sizeof(ENCODER_TYPE_PARAM), -1};
        encoder->GetParam(reinterpret_cast<PARAM_HEADER*>(&type));
        const KvVideoFormat& in = source->Config().format;
        std::printf("kvenc: %s %dx%d%s -> codec type 0x%x -> %s\n", o.input.empty() ? "pattern" : o.input.c_str(),
                    in.width, in.height, o.surfaces ? " (surfaces)" : "", static_cast<unsigned>(type.video_format_type),
                    o.output.c_str());

        const auto started = std::chrono::steady_clock::now();
        hr = control->Run();
        if (FAILED(hr)) { fail("the graph does not run", hr); break; }
        LONG code = 0;
        auto lastReport = started;
        for (;;) {
            hr = events->WaitForCompletion(200, &code);
            if (hr == S_OK) break;
            const auto now = std::chrono::steady_clock::now();
            if (!o.quiet && now - lastReport >= std::chrono::seconds(1)) {
                lastReport = now;
                const double s = std::chrono::duration<double>(now - started).count();
                std::printf("  %d frames in, %zu units out, %.1f s\n", source->FramesDelivered(), sink->SampleCount(), s);
                std::fflush(stdout);
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        control->Stop();
        if (code != EC_COMPLETE) { fail("the stream ended with an error", code); break; }

        size_t bytes = 0;
        for (const KvRecordedSample& s : sink->Samples()) bytes += static_cast<size_t>(s.actualLength);
        const int framesIn = source->FramesDelivered();
        std::printf("kvenc: %d frames in, %zu units out, %zu bytes, %.2f s, %.1f frames/s\n", framesIn,
                    sink->SampleCount(), bytes, seconds, seconds > 0 ? framesIn / seconds : 0.0);
        status = framesIn > 0 && sink->SampleCount() > 0 ? 0 : 1;
    } while (false);

    for (IPin* pin : {sourceOut, videoIn, videoOut, sinkIn})
        if (pin) pin->Release();
    if (encoder) encoder->Release();
    if (events) events->Release();
    if (control) control->Release();
    if (filter) filter->Release();
    if (graph) graph->Release();
    source->NonDelegatingRelease();
    sink->NonDelegatingRelease();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) return 2;
    CoInitialize(nullptr);
    const int status = Encode(options);
    CoFreeUnusedLibraries();
    CoUninitialize();
    return status;
}
