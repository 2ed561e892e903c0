// kvenc: encodes a video file, a stream on standard input or the built-in moving pattern
// through a filter graph: raw-video source (and a sub-picture source) -> "Korvane Video
// Encoder" (created from the registry) -> writer. The codec and its parameters are chosen
// through IEncodeFilter. Messages go to standard error, so that the stream can go to standard
// output; a run that did not write its stream whole fails with the reason.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <com/com.h>
#include <com/com_ptr.h>
#include <dshow/graph.h>
#include <dshow/streams.h>
#include <dshow/testfilters/raw_video_source.h>
#include <dshow/testfilters/sample_sink.h>
#include <dshow/testfilters/subpicture_source.h>
#include <dshow/uuids.h>
#include <ui/property_frame.h>
#include <ui/tui.h>
#include <win32/format.h>
#include <win32/module.h>

#include "IEncodeFilter.h"
#include "KVCodecTypes.h"
#include "KVEncoderGuids.h"
#include "options.h"

namespace {

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
    std::string line = std::string("kvenc: ") + format + "\n";
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, line.c_str(), args);
    va_end(args);
}

bool IsY4mName(const std::string& path) {
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".y4m") == 0;
}

// A file named .y4m must be a Y4M stream; any other input (standard input too) is one when it
// begins with the Y4M signature, and raw frames of the given format otherwise.
void SetInput(const std::string& path, KvRawVideoSourceConfig* c) {
    if (path.empty()) return;  // the pattern
    (IsY4mName(path) ? c->y4mFile : c->inputFile) = KvWiden(path);
}

std::string InputName(const std::string& path) {
    return path.empty() ? "pattern" : path == "-" ? "standard input" : path;
}

KvComPtr<IPin> FindPin(IBaseFilter* filter, PIN_DIRECTION direction, const wchar_t* name) {
    KvComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
    KvComPtr<IPin> pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_INFO info = {};
        if (FAILED(pin->QueryPinInfo(&info))) continue;
        KvComPtr<IBaseFilter> owner;
        owner.Attach(info.pFilter);  // the pin's owner comes with a reference, not kept
        if (info.dir == direction && (name == nullptr || std::wcscmp(info.achName, name) == 0)) return pin;
    }
    return nullptr;
}
// -g in the field each format keeps its key-picture interval in (the MPEG-1 and MPEG-2 parts
// hold their GOP length at different places).
void SetKeyInterval(ENCODER_PARAM* record, int32_t interval) {
    switch (EncodeFormatOf(record->video_format_type)) {
        case ENCODE_MPEG1: case ENCODE_VCD: record->mpeg1.frames_in_group = interval; break;
        case ENCODE_MPEG2: case ENCODE_SVCD: case ENCODE_DVD: record->mpeg2.frames_in_group = interval; break;
        case ENCODE_MPEG4: record->mpeg4.key_frame_interval = interval; break;
        case ENCODE_H263: record->h263.key_frame_interval = interval; break;
        default: break;
    }
}

// Chooses the codec and sets its record with the options applied; false when the filter
// refuses, having said why.
bool Configure(IEncodeFilter* encoder, const KvencOptions& o) {
    INT* types = nullptr;
    const INT count = encoder->GetSupportedEncoders(&types);
    if (count <= 0 || !types) {
        Say("no codec engine can be loaded");
        return false;
    }
    // The filter chooses the engine when asked to: then any engine of the format will do.
    const UINT codec = static_cast<UINT>(o.codec);
    const bool anyEngine = (codec & ENCODE_ANY_ENGINE) != 0;
    std::string offered;
    bool available = false;
    for (INT i = 0; i < count; ++i) {
        const UINT t = static_cast<UINT>(types[i]);
        available |= anyEngine ? EncodeFormatOf(t) == EncodeFormatOf(codec) : t == codec;
        char id[16];
        std::snprintf(id, sizeof(id), "%s0x%x", offered.empty() ? "" : " ", t);
        offered += id;
    }
    auto refused = [&](HRESULT hr) {
        if (!available)
            Say("codec type 0x%x is not available here (the module offers %s)", codec, offered.c_str());
        else
            Say("the codec does not take the parameters (0x%08X; KV_LOG_LEVEL=4 logs them)", static_cast<unsigned>(hr));
        return false;
    };
    if (o.resizeMode >= 0) {
        VPP_PARAM vpp = {PARAM_ID_VPP, sizeof(VPP_PARAM), -1, -1, -1, o.resizeMode};
        encoder->GetParam(reinterpret_cast<PARAM_HEADER*>(&vpp));
        vpp.resize_mode = o.resizeMode;
        encoder->SetParam(reinterpret_cast<PARAM_HEADER*>(&vpp));
    }
    ENCODE_MODE_PARAM mode = {PARAM_ID_ENCODE_MODE, sizeof(ENCODE_MODE_PARAM), anyEngine ? 0 : 3, o.codec};
    HRESULT hr = encoder->SetParam(reinterpret_cast<PARAM_HEADER*>(&mode));
    if (FAILED(hr) || hr < 0) return refused(hr);

    ENCODER_PARAM record = {};
    record.id = PARAM_ID_ENCODER;
    record.size = sizeof(ENCODER_PARAM);
    record.video_format_type = codec;
    hr = encoder->GetParam(reinterpret_cast<PARAM_HEADER*>(&record));
    if (hr != S_OK) return refused(hr);
    record.video_format_type = codec;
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
    } else if (o.gop > 0) {
        SetKeyInterval(&record, o.gop);
    }
    hr = encoder->SetParam(reinterpret_cast<PARAM_HEADER*>(&record));
    return hr == S_OK || refused(hr);
}

// The COM objects of one run, released in reverse order of their making: the pins, then the
// graph's interfaces, then the filters.
struct Run {
    KvComPtr<CSampleSink> sink;
    KvComPtr<CSubPictureSource> subpic;
    KvComPtr<CRawVideoSource> source;
    KvComPtr<IGraphBuilder> graph;
    KvComPtr<IBaseFilter> filter;
    KvComPtr<IMediaControl> control;
    KvComPtr<IMediaEventEx> events;
    KvComPtr<IEncodeFilter> encoder;
    KvComPtr<IPin> sinkIn, videoOut, videoIn, sourceOut, subpicOut, subpicIn;

    ~Run() {
        if (control) control->Stop();
    }
};

bool Failed(HRESULT hr, const char* what) {
    if (SUCCEEDED(hr)) return false;
    Say("%s (0x%08X)", what, static_cast<unsigned>(hr));
    return true;
}

// Why the stream ended with an error: the writer's, the sources' or the event's own reason.
void SayWhyAborted(Run& r, LONG code) {
    for (const std::string& why : {r.sink->OutputError(), r.source->Error(), r.subpic ? r.subpic->Error() : ""})
        if (!why.empty()) return Say("%s", why.c_str());
    LONG ev = 0;
    LONG_PTR p1 = 0, p2 = 0;
    HRESULT reason = E_FAIL;
    while (r.events->GetEvent(&ev, &p1, &p2, 0) == S_OK)
        if (ev == code) reason = static_cast<HRESULT>(p1);
    Say("the stream ended with an error (event 0x%X, 0x%08X)", static_cast<unsigned>(code), static_cast<unsigned>(reason));
}

void Warn(const std::string& text) { Say("warning: %s", text.c_str()); }

// The sanitizer build keeps the codec libraries loaded to the end, as the tests do, so that
// the blocks their runtimes allocate when they load are still reachable when leaks are
// counted, and a leak report means a leak.
void KeepCodecLibrariesLoaded() {
#if defined(__SANITIZE_ADDRESS__)
    for (const wchar_t* name : {L"KVH264EncPro.dll", L"KVH264EncCL.dll", L"KVH264EncCuda.dll"}) LoadLibraryW(name);
#endif
}

// The filter's property page in a frame on the terminal: what a person applies there is what is
// encoded.
bool ShowSettings(IBaseFilter* filter) {
    if (!KvTerminalRenderer::TerminalAvailable()) {
        Say("--settings needs a terminal");
        return false;
    }
    KvComPtr<ISpecifyPropertyPages> pages;
    CAUUID list = {};
    HRESULT hr = KvQueryInterface(filter, &pages);
    if (SUCCEEDED(hr)) hr = pages->GetPages(&list);
    if (SUCCEEDED(hr)) {
        KvTerminalRenderer terminal;
        KvDialogRenderer* previous = KvSetDialogRenderer(&terminal);
        IUnknown* object = filter;
        hr = OleCreatePropertyFrame(nullptr, 0, 0, L"Korvane Video Encoder", 1, &object, list.cElems, list.pElems, 0,
                                    0, nullptr);
        KvSetDialogRenderer(previous);
        CoTaskMemFree(list.pElems);
    }
    return !Failed(hr, "the property page cannot be shown");
}

// The sub-picture source, when one is asked for: one picture, blended over every frame.
bool MakeSubPicture(Run& r, const KvencOptions& o) {
    if (o.subpic.empty()) return true;
    KvSubPictureSourceConfig config;
    config.stream.format = o.subpicFormat;
    config.stream.frameCount = 1;
    config.stream.buffers = 1;
    config.stream.report = Warn;
    SetInput(o.subpic, &config.stream);
    config.maxWidth = o.subpicFormat.width;
    config.maxHeight = o.subpicFormat.height;
    HRESULT hr = S_OK;
    r.subpic = KvComPtr<CSubPictureSource>(new CSubPictureSource(nullptr, &hr, config));
    if (SUCCEEDED(hr)) return true;
    Say("--subpic: %s", r.subpic->Error().c_str());
    return false;
}

bool MakeSource(Run& r, const KvencOptions& o) {
    KvRawVideoSourceConfig config;
    config.format = o.format;
    config.frameCount = o.frames;
    config.buffers = 4;
    config.surfaces = o.surfaces;
    config.report = Warn;
    // Every frame carries the sub-picture: the first waits until it is in.
    if (r.subpic) config.startAfter = r.subpic->Stream()->FirstFrameDone();
    SetInput(o.input, &config);
    HRESULT hr = S_OK;
    r.source = KvComPtr<CRawVideoSource>(new CRawVideoSource(nullptr, &hr, config));
    if (FAILED(hr)) {
        Say("%s%s", o.surfaces ? "-d: " : "", r.source->Error().c_str());
        return false;
    }
    if (r.source->ReadsY4m() && !o.rawOptions.empty()) {
        std::string given;
        for (const std::string& option : o.rawOptions) given += (given.empty() ? "" : ", ") + option;
        Warn("the Y4M header of " + InputName(o.input) + " gives its format: " + given + " ignored");
    }
    return true;
}

void MakeSink(Run& r, const KvencOptions& o) {
    KvSampleSinkConfig config;
    config.recordSamples = false;
    if (o.output == "-") {
        config.outputFd = STDOUT_FILENO;
        config.outputName = "standard output";
    } else {
        config.outputFile = KvWiden(o.output);
    }
    HRESULT hr = S_OK;
    r.sink = KvComPtr<CSampleSink>(new CSampleSink(nullptr, &hr, config));
}

// The graph and the encoder filter from the registry, with every filter of the run added.
bool MakeGraph(Run& r) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&r.graph));
    if (Failed(hr, "no filter graph")) return false;
    hr = CoCreateInstance(CLSID_EncodeFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          reinterpret_cast<void**>(&r.filter));
    if (Failed(hr, "Korvane Video Encoder cannot be created (is the module registered?)")) return false;
    hr = KvQueryInterface(r.filter, &r.encoder);
    if (Failed(hr, "the filter has no IEncodeFilter")) return false;
    KvQueryInterface(r.graph, &r.control);
    KvQueryInterface(r.graph, &r.events);
    if (!r.control || !r.events) return !Failed(E_NOINTERFACE, "the graph has no control");
    r.graph->AddFilter(r.source, L"source");
    r.graph->AddFilter(r.filter, L"Korvane Video Encoder");
    r.graph->AddFilter(r.sink, L"writer");
    if (r.subpic) r.graph->AddFilter(r.subpic, L"sub-picture");
    return true;
}

// The sources to the filter's inputs; the output waits until the codec is chosen.
bool ConnectInputs(Run& r) {
    r.sourceOut = FindPin(r.source, PINDIR_OUTPUT, nullptr);
    r.videoIn = FindPin(r.filter, PINDIR_INPUT, L"Video In");
    r.videoOut = FindPin(r.filter, PINDIR_OUTPUT, L"Video Out");
    r.sinkIn = FindPin(r.sink, PINDIR_INPUT, nullptr);
    if (!r.sourceOut || !r.videoIn || !r.videoOut || !r.sinkIn) return !Failed(E_FAIL, "a pin is missing");
    HRESULT hr = r.graph->ConnectDirect(r.sourceOut, r.videoIn, nullptr);
    if (Failed(hr, "the source does not connect to \"Video In\"")) return false;
    if (!r.subpic) return true;
    r.subpicOut = FindPin(r.subpic, PINDIR_OUTPUT, nullptr);
    r.subpicIn = FindPin(r.filter, PINDIR_INPUT, L"SubPic In");
    if (!r.subpicOut || !r.subpicIn) return !Failed(E_FAIL, "the sub-picture pin is missing");
    hr = r.graph->ConnectDirect(r.subpicOut, r.subpicIn, nullptr);
    return !Failed(hr, "the sub-picture does not connect to \"SubPic In\"");
}

bool ConnectOutput(Run& r) {
    const HRESULT hr = r.graph->ConnectDirect(r.videoOut, r.sinkIn, nullptr);
    return !Failed(hr, "\"Video Out\" does not connect to the writer");
}

// What is encoded into what, as the filter has settled it.
void SayPlan(Run& r, const KvencOptions& o) {
    const KvVideoFormat& in = r.source->Config().format;
    ENCODER_TYPE_PARAM type = {PARAM_ID_ENCODER_TYPE, sizeof(ENCODER_TYPE_PARAM), -1};
    r.encoder->GetParam(reinterpret_cast<PARAM_HEADER*>(&type));
    Say("%s %dx%d%s%s -> %s, codec type 0x%x -> %s", InputName(o.input).c_str(), in.width, in.height,
        o.surfaces ? " (surfaces)" : "", r.subpic ? " with a sub-picture" : "",
        KvencStreamName(static_cast<unsigned>(type.video_format_type)), static_cast<unsigned>(type.video_format_type),
        o.output == "-" ? "standard output" : o.output.c_str());
}

// Runs the graph until the stream ends, with a progress line a second unless quiet; false when
// it does not run or ends with an error, having said why. *seconds: how long it ran.
bool RunToEnd(Run& r, const KvencOptions& o, double* seconds) {
    const auto started = std::chrono::steady_clock::now();
    const HRESULT hr = r.control->Run();
    if (FAILED(hr)) {
        const std::string why = r.sink->OutputError().empty() ? r.source->Error() : r.sink->OutputError();
        if (!why.empty()) Say("%s", why.c_str());
        else Failed(hr, "the graph does not run");
        return false;
    }
    LONG code = 0;
    auto lastReport = started;
    while (r.events->WaitForCompletion(200, &code) != S_OK) {
        const auto now = std::chrono::steady_clock::now();
        if (!o.quiet && now - lastReport >= std::chrono::seconds(1)) {
            lastReport = now;
            const double s = std::chrono::duration<double>(now - started).count();
            std::fprintf(stderr, "  %d frames in, %zu units out, %.1f s\n", r.source->FramesDelivered(),
                         r.sink->SampleCount(), s);
        }
    }
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    r.control->Stop();
    if (code == EC_COMPLETE) return true;
    SayWhyAborted(r, code);
    return false;
}

// The closing line; false when nothing was encoded or nothing written.
bool SayResult(Run& r, const KvencOptions& o, double seconds) {
    const int framesIn = r.source->FramesDelivered();
    const long long bytes = r.sink->BytesWritten();
    if (framesIn == 0) {
        Say("%s has no frames: nothing was encoded", InputName(o.input).c_str());
        return false;
    }
    Say("%d frames in, %zu units out, %lld bytes written, %.2f s, %.1f frames/s", framesIn, r.sink->SampleCount(),
        bytes, seconds, seconds > 0 ? framesIn / seconds : 0.0);
    if (bytes == 0) {
        Say("the encoder gave no stream");
        return false;
    }
    return true;
}

int Encode(const KvencOptions& o) {
    Run r;
    if (!MakeSubPicture(r, o) || !MakeSource(r, o)) return 1;
    MakeSink(r, o);
    if (!MakeGraph(r) || !ConnectInputs(r) || !Configure(r.encoder, o)) return 1;
    if (o.settings && !ShowSettings(r.filter)) return 1;
    if (!ConnectOutput(r)) return 1;
    SayPlan(r, o);
    double seconds = 0;
    if (!RunToEnd(r, o, &seconds)) return 1;
    return SayResult(r, o, seconds) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away is a write failure with its reason, not a silent death.
    signal(SIGPIPE, SIG_IGN);
    KvencOptions options;
    std::string why;
    if (!KvencParseOptions(argc, argv, &options, &why)) {
        Say("%s", why.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(KvencUsage().c_str(), stdout);
        return 0;
    }
    if (options.surfaces && options.format.space != KvColorSpace::NV12) {
        Say("-d takes NV12 frames only (-f nv12 with a raw input or the pattern)");
        return 2;
    }
    KeepCodecLibrariesLoaded();
    CoInitialize(nullptr);
    const int status = Encode(options);
    CoFreeUnusedLibraries();
    CoUninitialize();
    return status;
}
