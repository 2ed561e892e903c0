// The frame road: a frame from "Video In" through conversion, the sub-picture blend and
// scaling to the engine, and each encoded unit from the engine's output callback to
// "Video Out"; the start of an encoding run on its first frame, end of stream and stop.
//
// Output samples are lent to the engine with their frames (m_OutSampleList), so that an
// engine that writes into the frame's output buffer delivers without a copy. The queue is
// bounded by the downstream allocator's pool less a reserve: an engine that holds many
// frames (look-ahead, B-frames, hardware latency) gets the frames beyond the bound without a
// buffer and reports their units from its own memory, which are copied into new samples. So
// the frame road and the callback always find a free sample, and no lent sample is released
// while the engine may still write into it: the queue is emptied only once the engine's
// flush or reset has returned.
#include <atomic>
#include <climits>

#include <dshow/frametime.h>
#include <win32/debug.h>
#include <win32/format.h>

#include "filter/EncodeFilterShared.h"
#include "filter/EncoderInputPin.h"
#include "filter/EncoderOutputPin.h"
#include "filter/PlanarFrame.h"
#include "imaging/FramePreprocessor.h"
#include "module/KVLog.h"
#include "ui/FilterStatus.h"

namespace {

// Samples of the downstream pool never lent: one for the frame being received, one for a
// unit being copied on an engine thread, one held downstream.
constexpr INT kUnlentSamples = 3;

constexpr DWORD kVideoFlagField1 = 0x1;
constexpr DWORD kVideoFlagField1First = 0x4;
constexpr DWORD kVideoFlagWeave = 0x8;
constexpr DWORD kVideoFlagFieldMask = 0x3;
constexpr DWORD kVideoFlagLowBits = 0xF;

// The start of the frame received last, by any filter; it serves only the log.
std::atomic<REFERENCE_TIME> g_rtLastReceivedStart{0};
// Frames RetimeFrame has passed since the input count was last cleared.
std::atomic<INT> g_nRetimedFrames{0};

unsigned LowWord(const void* pointer) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer)); }

// What a stream that is stopping or has ended answers: the downstream allocator is
// decommitted, a peer has stopped, or has had its end of stream.
bool StreamOver(HRESULT hr) {
    return hr == VFW_E_NOT_COMMITTED || hr == VFW_E_WRONG_STATE || hr == VFW_E_SAMPLE_REJECTED_EOS;
}

// de_interlace from the type-specific flags of the first frame, for the automatic setting.
INT FieldOrderOf(DWORD flags) {
    if (flags & kVideoFlagWeave) return 0;
    if (flags & kVideoFlagField1First) return 1;
    if ((flags & kVideoFlagFieldMask) == kVideoFlagField1) return 2;
    if ((flags & kVideoFlagFieldMask) != 0) return 1;
    if (flags == 0) return 1;
    return (flags & kVideoFlagLowBits) ? 1 : 0;
}

// Replaces an aligned work buffer by one of `bytes` bytes; false when it cannot be had.
bool ReplaceBuffer(BYTE** buffer, size_t* size, size_t bytes) {
    AlignedFree64(*buffer);
    *buffer = nullptr;
    *size = 0;
    if (bytes == 0 || bytes > UINT_MAX) return false;
    *buffer = static_cast<BYTE*>(AlignedAlloc64(static_cast<UINT>(bytes)));
    if (*buffer == nullptr) return false;
    *size = bytes;
    return true;
}

struct Planes {
    BYTE* y = nullptr;
    INT width = 0;
    INT height = 0;
};

// The unit is a key frame by the engine's picture type, for the formats whose engines report
// one (H.264 and MPEG-4, on every engine); -1 for the other formats, which keep the input's flag.
int KeyFrameOf(INT encoderType, const ENCODED_FRAME_DESC* unit) {
    switch (EncodeFormatOf(static_cast<uint32_t>(encoderType))) {
        case ENCODE_H264: return unit->nFrameType == ENCODED_FRAME_SYNC_H264 ? 1 : 0;
        case ENCODE_MPEG4: return unit->nFrameType == ENCODED_FRAME_SYNC_MPEG4 ? 1 : 0;
        default: return -1;
    }
}

// A unit marked ENCODED_FRAME_MOVE_TIMES moves its sample to the unit's start, keeping the duration.
HRESULT MoveTimes(IMediaSample* sample, const ENCODED_FRAME_DESC* unit) {
    if (unit->rtStop != ENCODED_FRAME_MOVE_TIMES) return S_OK;
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT hr = sample->GetTime(&start, &stop);
    // A sample of a stream without times has none to move; the unit still goes out.
    if (hr == VFW_E_SAMPLE_TIME_NOT_SET) return S_OK;
    if (FAILED(hr)) return hr;
    if (unit->rtStart == start) return S_OK;
    REFERENCE_TIME newStop = TimeSum(stop, static_cast<__int128>(unit->rtStart) - start);
    REFERENCE_TIME newStart = unit->rtStart;
    // A sample with a start time only keeps it so.
    return sample->SetTime(&newStart, hr == VFW_S_NO_STOP_TIME ? nullptr : &newStop);
}

// Output sample with the input's flags and times; the descriptor takes the times the query gave.
void MarkOutputSample(const CEncodeFilter& filter, IMediaSample* input, IMediaSample* output, SAMPLE_PARAM* frame) {
    const AM_SAMPLE2_PROPERTIES props = KvReadSampleProps(input);
    KvStampSample(output, props, input);
    const bool discontinuity = (props.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0;
    frame->bDiscontinuity = (discontinuity && filter.m_bDiscontinuity) ? 1 : 0;
    frame->rtStart = props.tStart;
    frame->rtStop = props.tStop;
}

// Marks the output sample, lends it with the frame (or, with the queue at its bound, gives it
// back and sends the frame without a buffer) and hands the frame to the engine.
HRESULT QueueAndProcess(CEncodeFilter& filter, IMediaSample* input, IMediaSample* output, SAMPLE_PARAM* frame) {
    MarkOutputSample(filter, input, output, frame);
    bool lent = false;
    {
        CAutoLock lock(&filter.m_csOutSampleList);
        if (static_cast<INT>(filter.m_OutSampleList.size()) < filter.m_iBufferCount - kUnlentSamples) {
            filter.m_OutSampleList.push_back(output);
            lent = true;
        }
    }
    if (!lent) {
        output->Release();
        frame->pbOut = nullptr;
        frame->cbOut = 0;
    }
    return filter.m_pEncoder->Process(frame);
}

// Gives back every sample still lent. Only once the engine can no longer write into them.
void ReleaseQueuedSamples(CEncodeFilter& filter) {
    CAutoLock lock(&filter.m_csOutSampleList);
    for (IMediaSample* sample : filter.m_OutSampleList) sample->Release();
    filter.m_OutSampleList.clear();
}

// Fills the buffer fields of the descriptor from the output sample; its failure otherwise.
HRESULT AttachOutputBuffer(IMediaSample* output, SAMPLE_PARAM* frame) {
    BYTE* out = nullptr;
    const HRESULT hr = output->GetPointer(&out);
    if (FAILED(hr) || out == nullptr) return FAILED(hr) ? hr : E_FAIL;
    frame->pbOut = out;
    frame->cbOut = output->GetSize();
    return S_OK;
}

// Blends the sub-picture over the planes and scales them when the output geometry differs;
// false when the frame cannot be made (it is then dropped).
bool PrepareFrame(CEncodeFilter& filter, Planes* planes, bool scale) {
    BlendSubPicture(filter.m_pSubPicBuffer, &filter.m_csSubPic, filter.m_pFramePreprocessor, planes->y, planes->width,
                    planes->height);
    if (!scale || !filter.m_bNeedResize || filter.m_bScaleIsCopy || filter.m_pFramePreprocessor == nullptr ||
        filter.m_pEncoderParam == nullptr)
        return true;
    const INT tw = filter.m_pEncoderParam->target_width;
    const INT th = filter.m_pEncoderParam->target_height;
    const size_t need = PlanarBytes(tw, th);
    if (need == 0 || filter.m_pResizeBuffer == nullptr || filter.m_cbResizeBuffer < need) return false;
    const INT result =
        filter.m_pFramePreprocessor->Scale(filter.m_pResizeBuffer, planes->y, planes->width, planes->height, tw, th);
    if (result != IMG_OK) {
        KVLOG_Print(5, L"CFramePreprocessor::Scale failed %d", result);
        return false;
    }
    *planes = {filter.m_pResizeBuffer, tw, th};
    return true;
}

void SetPlanes(SAMPLE_PARAM* frame, const Planes& planes) {
    const PlanarFrame at = PlanesAt(planes.y, planes.width, planes.height);
    frame->pbYUV = at.y;
    frame->pbU = at.u;
    frame->pbV = at.v;
}

void SetExtra(const CEncodeFilter& filter, SAMPLE_PARAM* frame) {
    frame->pExtra = filter.m_pEncodeHint;
    frame->cbExtra = filter.m_pEncodeHint ? filter.m_cbEncodeHint : 0;
}

// Converts w x h pixels of a locked or system-memory frame into the conversion buffer.
bool ConvertIntoBuffer(CEncodeFilter& filter, const BYTE* source, LONG stride) {
    const INT w = filter.m_iSrcWidth;
    const INT h = filter.m_iSrcHeight;
    if (filter.m_pConvBuffer == nullptr || filter.m_pfnToPlanar == nullptr || filter.m_cbConvBuffer < PlanarBytes(w, h))
        return false;
    ConvertToPlanar(filter.m_pfnToPlanar, filter.m_pConvBuffer, w, h, source, stride, filter.m_iOrientation);
    return true;
}

// The rows a conversion of a locked surface is given. A 4:2:0 surface keeps its chroma behind
// all of its own rows (GetDesc's Height), which decoders round up to whole macroblock rows (1088
// for 1080 lines), and a conversion finds a single-buffer source's chroma right behind the rows
// it is given: such a surface is converted at its own height.
INT SurfaceRows(const CEncodeFilter& filter, const D3DSURFACE_DESC& desc) {
    const bool planar = desc.Format == D3DFMT_NV12 || desc.Format == D3DFMT_YV12;
    return planar && filter.m_iOrientation == 1 ? static_cast<INT>(desc.Height) : filter.m_iSrcHeight;
}

// True when a locked surface holds every byte the conversion reads of `rows` rows of the input
// format: a surface from upstream may be smaller than the format said, or of another layout.
bool SurfaceHoldsFrame(const CEncodeFilter& filter, const D3DSURFACE_DESC& desc, const D3DLOCKED_RECT& locked,
                       INT rows) {
    if (locked.pBits == nullptr || locked.Pitch < filter.m_iStride) return false;
    if (filter.m_iSrcWidth <= 0 || filter.m_iSrcHeight <= 0 || desc.Width < static_cast<UINT>(filter.m_iSrcWidth) ||
        desc.Height < static_cast<UINT>(filter.m_iSrcHeight))
        return false;
    const bool planar = desc.Format == D3DFMT_NV12 || desc.Format == D3DFMT_YV12;
    const size_t surfaceRows = static_cast<size_t>(desc.Height) + (planar ? desc.Height / 2 : 0);
    const size_t need = SourceFrameBytes(filter.m_iColorSpace, locked.Pitch, filter.m_iSrcWidth, rows);
    return need != 0 && need <= surfaceRows * static_cast<size_t>(locked.Pitch);
}

// Converts a locked surface into the conversion buffer as the picture's planes. A surface taller
// than the picture is converted at its own height into planes of that height (the buffer grows
// for it once when it must), and their chroma then moves up behind the picture's luma.
bool ConvertSurfaceIntoBuffer(CEncodeFilter& filter, IDirect3DSurface9* surface, const D3DLOCKED_RECT& locked) {
    D3DSURFACE_DESC desc = {};
    if (FAILED(surface->GetDesc(&desc))) return false;
    const INT rows = SurfaceRows(filter, desc);
    if (!SurfaceHoldsFrame(filter, desc, locked, rows)) return false;
    const BYTE* bits = static_cast<const BYTE*>(locked.pBits);
    if (rows == filter.m_iSrcHeight) return ConvertIntoBuffer(filter, bits, locked.Pitch);

    const INT w = filter.m_iSrcWidth;
    const size_t staged = PlanarBytes(w, rows);
    if (staged == 0 || filter.m_pConvBuffer == nullptr || filter.m_pfnToPlanar == nullptr) return false;
    if (filter.m_cbConvBuffer < staged && !ReplaceBuffer(&filter.m_pConvBuffer, &filter.m_cbConvBuffer, staged))
        return false;
    // Only a top-down surface is converted at its own height.
    ConvertToPlanar(filter.m_pfnToPlanar, filter.m_pConvBuffer, w, rows, bits, locked.Pitch, 1);
    const PlanarFrame staging = PlanesAt(filter.m_pConvBuffer, w, rows);
    const PlanarFrame picture = PlanesAt(filter.m_pConvBuffer, w, filter.m_iSrcHeight);
    const size_t chroma = static_cast<size_t>(w) * static_cast<size_t>(filter.m_iSrcHeight) / 4;
    std::memmove(picture.u, staging.u, chroma);
    std::memmove(picture.v, staging.v, chroma);
    return true;
}

// How an encoding run ends: at the end of the stream every unit goes out (the engine drains,
// then flushes); at a stop what the engine still holds is dropped (it resets).
enum class RunEnd { Drain, Reset };

// Ends the engine's encoding run; the samples it no longer writes into go back. The engine's
// answer: a run it could not end keeps its samples lent.
HRESULT EndEngineRun(CEncodeFilter& filter, RunEnd how) {
    HRESULT ended = S_OK;
    if (LoadFlag(filter.m_bStartRecieve) == 0) {
        if (how == RunEnd::Drain && filter.m_pEncoder) {
            SAMPLE_PARAM empty = {};
            filter.m_pEncoder->Process(&empty);
        }
        ended = filter.StopReceive(how == RunEnd::Reset ? 1 : 0);
    }
    if (ended >= 0) ReleaseQueuedSamples(filter);
    return ended;
}

// Ends the encoding run for good at the end of the stream.
void DrainAndFlush(CEncodeFilter& filter) {
    const HRESULT flushed = EndEngineRun(filter, RunEnd::Drain);
    if (flushed < 0) filter.StreamError(flushed, L"the engine did not finish its stream");
}

// Ends a run on the private codec graph: the graph is taken down from its source, so the vendor
// filter delivers what it holds first, and the run ends even where no graph was built.
HRESULT EndGraphRun(CEncodeFilter& filter) {
    HRESULT hr = S_OK;
    if (filter.m_pGraph) {
        KVLOG_Print(5, L"DeleteSimpleCodecGraph start");
        hr = filter.DeleteSimpleCodecGraph();
        KVLOG_Print(5, L"DeleteSimpleCodecGraph Success");
    }
    MarkRunEnded(filter);
    return hr;
}

}  // namespace

void MarkRunEnded(CEncodeFilter& filter) {
    StoreFlag(filter.m_bStartRecieve, 1);
    filter.m_iInputNum = 0;
    g_nRetimedFrames = 0;
}

HRESULT CEncodeFilter::StreamError(HRESULT hr, const wchar_t* what) {
    if (SUCCEEDED(hr)) return hr;
    if (StreamOver(hr) || LoadFlag(m_bStartStatus) == 0) {
        KVLOG_Print(5, L"Encoder: %s as the stream stops, hr = 0x%08X", what, static_cast<unsigned>(hr));
        return S_OK;
    }
    HRESULT none = S_OK;
    const bool first = m_hrStreamError.compare_exchange_strong(none, hr);
    KVLOG_Print(1, L"Encoder: %s (0x%08X)%s", what, static_cast<unsigned>(hr), first ? L"; the stream ends" : L"");
    if (first) NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
}

HRESULT CEncodeFilter::StartStreaming() {
    m_hrStreamError = S_OK;
    m_iInputNum = 0;
    g_nRetimedFrames = 0;
    m_iDeliveryNum = 0;
    StoreFlag(m_bStartStatus, 1);
    KVLOG_Print(5, L"Encoder StartStreaming m_bStartStatus = %d", LoadFlag(m_bStartStatus));
    return S_OK;
}

HRESULT CEncodeFilter::StopStreaming() {
    CAutoLock lock(&m_csReceive);
    StoreFlag(m_bStartStatus, 0);
    KVLOG_Print(5, L"Encoder StopStreaming");
    if (m_bUseSimpleCodecGraph) return EndGraphRun(*this);
    // Once the reset has returned the engine's threads have ended: the samples still lent go
    // back, including those no unit came back in.
    EndEngineRun(*this, RunEnd::Reset);
    KVLOG_Print(5, L"Encoder end StopStreaming m_bStartStatus = %d", LoadFlag(m_bStartStatus));
    return S_OK;
}

namespace {

// The steps of Receive, in the order a frame takes them. All run under the codec lock.

// Counts the frame and logs its times.
void CountReceivedFrame(CEncodeFilter& filter, IMediaSample* sample) {
    ++filter.m_iInputNum;
    REFERENCE_TIME start = 0, stop = 0;
    sample->GetTime(&start, &stop);
    const REFERENCE_TIME previous = g_rtLastReceivedStart.exchange(start);
    KVLOG_Print(5, L"Encoder Receive pStart = %I64d, pEnd = %I64d, Delta = %I64d,input_num = %d", start, stop,
                TimeDifference(start, previous), filter.m_iInputNum);
}

// The automatic de-interlace setting takes the field order of the run's first frame.
void TakeFieldOrder(CEncodeFilter& filter, IMediaSample* sample) {
    if (filter.m_VppParam.de_interlace != -1) return;
    IMediaSample2* sample2 = nullptr;
    if (FAILED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2))) || sample2 == nullptr)
        return;
    AM_SAMPLE2_PROPERTIES props = {};
    if (SUCCEEDED(sample2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)))) {
        KVLOG_Print(5, L"spProp.dwTypeSpecificFlags = %d", props.dwTypeSpecificFlags);
        filter.m_VppParam.de_interlace = FieldOrderOf(props.dwTypeSpecificFlags);
    }
    sample2->Release();
}

// A type the sample carries becomes the input's. The engine and the work buffers of a running
// encoding run have the old frame size: at a new size the run ends here and the frame starts a
// new one.
HRESULT TakeCarriedType(CEncodeFilter& filter, IMediaSample* sample) {
    CMediaType carried;
    HRESULT hr = CBaseInputPin::GetCarriedMediaType(sample, &carried);
    if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
    const INT oldWidth = filter.m_iSrcWidth, oldHeight = filter.m_iSrcHeight;
    filter.StoreEncodeHint(&carried);
    hr = filter.SetMediaType(PINDIR_INPUT, &carried);
    if (FAILED(hr)) return hr;
    if (oldWidth != filter.m_iSrcWidth || oldHeight != filter.m_iSrcHeight) DrainAndFlush(filter);
    return S_OK;
}

// Before the first frame of a run: the field order into the record where it is automatic, the
// record into the engine's configuration, and the run reported to the status monitor.
void ConfigureRun(CEncodeFilter& filter) {
    DWORD presetMode = 0;
    if (ENCODER_PARAM* record = filter.m_pEncoderParam) {
        const DWORD format = EncodeFormatOf(record->video_format_type);
        const INT topFirst = filter.m_VppParam.de_interlace == 2 ? 0 : 1;
        if (format == ENCODE_H264) {
            if (record->h264.top_field_first == -1) record->h264.top_field_first = topFirst;
            presetMode = record->h264.preset_mode;
        } else if (format == ENCODE_MPEG2) {
            if (record->mpeg2.topfirst == -1) record->mpeg2.topfirst = topFirst;
        }
    }
    KVLOG_Print(5, L"m_pEncoder = %x", LowWord(filter.m_pEncoder));
    if (filter.m_pEncoderParam) filter.SetParam(reinterpret_cast<PARAM_HEADER*>(filter.m_pEncoderParam));
    filter.ConfigureCodec();
    KVLOG_Print(5, L"m_iEncoderType = %d", filter.m_iEncoderType);
    const HRESULT gpu = filter.QuerySupportType(filter.m_iEncoderType, ENC_MODE_GPU);
    if (filter.m_pStatus)
        filter.m_pStatus->ReportEncoding(filter.m_iEncoderType, presetMode, gpu, filter.m_bUseSimpleCodecGraph);
}

// The encoding hint of an H.264 input (its preset, interlacing, field order and closed GOPs)
// goes into the record the run starts with.
void ApplyEncodeHint(CEncodeFilter& filter) {
    ENCODER_PARAM* record = filter.m_pEncoderParam;
    INT hintPreset = 0, interlace = 0, topFirst = 0, closedGop = 0;
    if (filter.m_iEncoderType != ENCODE_H264 || filter.m_cbEncodeHint == 0 || record == nullptr ||
        CEncodeFilter::ParseEncodeHint(filter.m_pEncodeHint, static_cast<size_t>(filter.m_cbEncodeHint), &hintPreset,
                                       &interlace, &topFirst, &closedGop) != 0)
        return;
    record->h264.preset_mode |= static_cast<DWORD>(hintPreset);
    record->h264.interlace = interlace;
    record->h264.top_field_first = topFirst;
    record->h264.closed_gop = closedGop;
    filter.SetParam(reinterpret_cast<PARAM_HEADER*>(record));
}

// Starts the encoding run with its first frame; S_OK, or why it cannot start. The resize buffer
// is the target picture's; without it frames that need scaling are dropped.
HRESULT StartRun(CEncodeFilter& filter, IMediaSample* sample) {
    ApplyEncodeHint(filter);
    KVLOG_Print(5, L"before  InitializeReceive m_bStartRecieve = %d ", LoadFlag(filter.m_bStartRecieve));
    const HRESULT hr = filter.InitializeReceive(sample);
    if (hr != S_OK) {
        OutputDebugStringW(L"InitializeReceive(pSample); error");
        KVLOG_Print(5, L"error leave receive hr  = %d", hr);
        return hr;
    }
    KVLOG_Print(5, L"after  InitializeReceive m_bStartRecieve = %d ", LoadFlag(filter.m_bStartRecieve));
    if (filter.m_pFramePreprocessor && filter.m_pEncoderParam) {
        const INT tw = filter.m_pEncoderParam->target_width, th = filter.m_pEncoderParam->target_height;
        if (!ReplaceBuffer(&filter.m_pResizeBuffer, &filter.m_cbResizeBuffer, PlanarBytes(tw, th)))
            KVLOG_Print(5, L"no resize buffer for %d x %d", tw, th);
    }
    return S_OK;
}

// Hands the frame and its output sample to the input path of the run's input mode, which owns
// the output sample from here on.
HRESULT EncodeFrame(CEncodeFilter& filter, IMediaSample* sample, IMediaSample* output) {
    KVLOG_Print(5, L"m_InputMode= %d ", filter.m_InputMode);
    switch (filter.m_InputMode) {
        case INPUT_SYSMEM:
        case INPUT_SYSMEM_INPLACE: return filter.ProcessSystemMemoryInput(sample, output);
        case INPUT_DXVA_SURFACE: return filter.ProcessSurfaceInput(sample, output);
        case INPUT_SURFACE_TO_CODEC: return filter.InputConvertStoS(sample, output);
        default: output->Release(); return E_FAIL;
    }
}

}  // namespace

HRESULT CEncodeFilter::Receive(IMediaSample* sample) {
    CAutoLock lock(&m_csReceive);
    KVLOG_Print(5, L"enter receive");
    if (LoadFlag(m_bStartStatus) == 0) {
        KVLOG_Print(5, L"Stop Receive");
        return S_OK;
    }
    CheckPointer(sample, E_POINTER);
    // Once work of this run is lost the stream does not go on: the upstream filter hears why.
    if (const HRESULT failed = m_hrStreamError.load(); FAILED(failed)) return failed;

    CountReceivedFrame(*this, sample);
    if (LoadFlag(m_bStartRecieve) == 1) TakeFieldOrder(*this, sample);
    if (const HRESULT hr = TakeCarriedType(*this, sample); FAILED(hr)) return hr;
    if (LoadFlag(m_bStartRecieve) == 1) ConfigureRun(*this);

    if (m_bUseSimpleCodecGraph == 1) {
        const HRESULT hr = ReceiveByCodecGraph(sample);
        KVLOG_Print(5, L"leave receive hr  = %d", hr);
        return StreamError(hr, KvFormat(L"frame %d did not reach the vendor encoder filter", m_iInputNum).c_str());
    }

    KVLOG_Print(5, L"before  InitializeOutputSample");
    IMediaSample* output = nullptr;
    HRESULT hr = InitializeOutputSample(sample, &output);
    if (FAILED(hr) || output == nullptr) {
        KVLOG_Print(5, L"error leave receive hr  = %d", hr);
        return StreamError(FAILED(hr) ? hr : E_FAIL,
                           KvFormat(L"frame %d has no output sample from the downstream allocator", m_iInputNum).c_str());
    }
    KVLOG_Print(5, L"after  InitializeOutputSample m_bStartRecieve = %d ", LoadFlag(m_bStartRecieve));

    if (LoadFlag(m_bStartRecieve) == 1) {
        hr = StartRun(*this, sample);
        if (hr != S_OK) {
            output->Release();
            return StreamError(hr, KvFormat(L"the encoding run for codec type %d cannot start", m_iEncoderType).c_str());
        }
    }
    if (m_pEncoder == nullptr) {
        KVLOG_Print(5, L"Receive m_pEncoder = %d", 0);
        output->Release();
        return S_OK;
    }
    hr = EncodeFrame(*this, sample, output);
    KVLOG_Print(5, L"leave receive hr  = %d", hr);
    return StreamError(hr, KvFormat(L"frame %d was not encoded", m_iInputNum).c_str());
}

HRESULT CEncodeFilter::InitializeReceive(IMediaSample* sample) {
    CAutoLock lock(&m_csReceive);
    if (LoadFlag(m_bStartRecieve) == 0) return VFW_E_WRONG_STATE;
    const HRESULT created = CreateEngineForRecord();

    IDirect3DSurface9* surface = GetSurfaceFromSample(sample);
    const DWORD type = m_pEncoderParam ? m_pEncoderParam->video_format_type : 0;
    const DWORD preset = (m_pEncoderParam && EncodeFormatOf(type) == ENCODE_H264) ? m_pEncoderParam->h264.preset_mode : 0;
    if (surface) {
        KVLOG_Print(5, L"dxva surface!");
        surface->Release();
        m_InputMode = INPUT_DXVA_SURFACE;
        if (m_iColorSpace == COLORSPACE_NV12 &&
            (type == ENCODE_H264 || (type == ENCODE_NVIDIAH264 && !m_bNvidiaCudaOnly)) &&
            (preset & H264_PRESET_GPU_LIBRARY))
            m_InputMode = INPUT_SURFACE_TO_CODEC;
    } else {
        KVLOG_Print(5, L"nv12 input!");
        m_InputMode = m_iColorSpace == COLORSPACE_I420 ? INPUT_SYSMEM_INPLACE : INPUT_SYSMEM;
    }
    if (created != S_OK) return created;
    if (m_pEncoder == nullptr || m_pEncoderParam == nullptr) return E_FAIL;
    if (surface == nullptr) m_pEncoderParam->manager = nullptr;

    // The work buffer comes first: a run counts as started only once the engine has been
    // started, and then nothing else can fail.
    const size_t convBytes =
        static_cast<size_t>(m_iSrcWidth > 0 ? m_iSrcWidth : 0) * static_cast<size_t>(m_iSrcHeight > 0 ? m_iSrcHeight : 0) * 3;
    if (!ReplaceBuffer(&m_pConvBuffer, &m_cbConvBuffer, convBytes)) return E_FAIL;

    ENCODER_CALLBACK callback = {0, 0, this, &CEncodeFilter::OnEncodedFrame};
    HRESULT hr = ApplyRecordToEngine(m_pEncoderParam);
    if (EngineSucceeded(hr)) hr = m_pEncoder->SetParam(TRANSFORM_PARAM_CALLBACK, 0, &callback, 0, 0);
    if (EngineSucceeded(hr)) hr = m_pEncoder->Control(TRANSFORM_CMD_START, m_pEncoderParam->video_format_type, 0, 0);
    // Some engines answer a failed start with 1 (a session the MPEG-2 library did not make).
    if (!EngineSucceeded(hr)) return FAILED(hr) ? hr : E_FAIL;
    StoreFlag(m_bStartRecieve, 0);
    return S_OK;
}

HRESULT CEncodeFilter::ProcessSystemMemoryInput(IMediaSample* input, IMediaSample* output) {
    BYTE* source = nullptr;
    const HRESULT got = input->GetPointer(&source);
    if (source == nullptr) {
        OutputDebugStringW(L"Encoder Data pSampleParam.pbYUV = 0");
        output->Release();
        return FAILED(got) ? got : E_POINTER;
    }
    // A sample shorter than a whole frame of the input format is never read.
    const LONG length = input->GetActualDataLength();
    if (FAILED(got) || length < 0 || static_cast<size_t>(length) < m_cbInputFrame) {
        KVLOG_Print(5, L"input sample of %d bytes is shorter than a frame", length);
        output->Release();
        return FAILED(got) ? got : E_FAIL;
    }
    Planes planes{source, m_iSrcWidth, m_iSrcHeight};
    if (m_InputMode != INPUT_SYSMEM_INPLACE) {
        KVLOG_Print(5, L"m_iColorSpace = %d", m_iColorSpace);
        if (!ConvertIntoBuffer(*this, source, m_iStride)) {  // no conversion buffer, or none for this frame
            output->Release();
            return E_UNEXPECTED;
        }
        planes.y = m_pConvBuffer;
    } else if (static_cast<size_t>(length) < PlanarBytes(m_iSrcWidth, m_iSrcHeight)) {
        output->Release();
        return E_FAIL;
    }
    if (!PrepareFrame(*this, &planes, true)) {
        output->Release();
        return E_FAIL;
    }
    SAMPLE_PARAM frame = {};
    const HRESULT hr = AttachOutputBuffer(output, &frame);
    if (FAILED(hr)) {
        output->Release();
        return hr;
    }
    SetPlanes(&frame, planes);
    SetExtra(*this, &frame);
    KVLOG_Print(5, L"Encoder Data pSampleParam.pbYUV = %d", 1);
    return QueueAndProcess(*this, input, output, &frame);
}

HRESULT CEncodeFilter::ProcessSurfaceInput(IMediaSample* input, IMediaSample* output) {
    const DWORD type = m_pEncoderParam ? m_pEncoderParam->video_format_type : 0;
    const bool intel = type == ENCODE_INTELH264 || type == ENCODE_INTELMPEG2 || type == ENCODE_INTELDVD;
    IDirect3DSurface9* surface = GetSurfaceFromSample(input);
    if (surface == nullptr) {
        output->Release();
        return E_FAIL;
    }
    SAMPLE_PARAM frame = {};
    Planes planes{m_pConvBuffer, m_iSrcWidth, m_iSrcHeight};
    if (intel && m_Dxva.fastcopy_init && m_pDeviceManager && m_pEncoderParam->manager) {
        // The engine takes the surface itself; the surface reference and one on the input
        // sample go with the frame and are the engine's to give back.
        input->AddRef();
        frame.pbYUV = reinterpret_cast<BYTE*>(surface);
        frame.pbU = reinterpret_cast<BYTE*>(input);
        frame.pbV = nullptr;
        KVLOG_Print(5, L"encoder pSurface = %x,pInSample= %x", LowWord(surface), LowWord(input));
        HRESULT hr = AttachOutputBuffer(output, &frame);
        if (FAILED(hr)) {
            surface->Release();
            input->Release();
            output->Release();
            return hr;
        }
        SetExtra(*this, &frame);
        return QueueAndProcess(*this, input, output, &frame);
    }

    bool ready;
    if (intel && m_Dxva.fastcopy_init && m_pDeviceManager) {
        ready = m_pConvBuffer && SUCCEEDED(m_Dxva.FastCopy(m_pDeviceManager, surface, m_pConvBuffer, m_cbConvBuffer,
                                                            m_iSrcWidth, m_iSrcHeight));
        // The Intel engines scale by themselves.
        ready = ready && PrepareFrame(*this, &planes, false);
    } else {
        D3DLOCKED_RECT locked = {};
        if (SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_NOSYSLOCK))) {
            ready = ConvertSurfaceIntoBuffer(*this, surface, locked);
            surface->UnlockRect();
        } else {
            ready = false;
        }
        planes.y = m_pConvBuffer;  // grown for a surface much taller than the picture
        ready = ready && PrepareFrame(*this, &planes, true);
    }
    surface->Release();
    if (!ready) {
        output->Release();
        return E_FAIL;
    }
    HRESULT hr = AttachOutputBuffer(output, &frame);
    if (FAILED(hr)) {
        output->Release();
        return hr;
    }
    SetPlanes(&frame, planes);
    SetExtra(*this, &frame);
    return QueueAndProcess(*this, input, output, &frame);
}

HRESULT CEncodeFilter::InputConvertStoS(IMediaSample* input, IMediaSample* output) {
    input->AddRef();
    IDirect3DSurface9* surface = GetSurfaceFromSample(input);
    KVLOG_Print(5, L"enter InputConvertStoS ");
    KVLOG_Print(5, L"enter InputConvertStoS pSurface = %x ", LowWord(surface));
    KVLOG_Print(5, L"befor get pointer InputConvertStoS ");
    SAMPLE_PARAM frame = {};
    HRESULT hr = surface ? AttachOutputBuffer(output, &frame) : E_FAIL;
    KVLOG_Print(5, L"after get pointer InputConvertStoS hr = %d", hr);
    if (FAILED(hr)) {
        if (surface) surface->Release();
        input->Release();
        output->Release();
        return hr;
    }
    frame.pbYUV = reinterpret_cast<BYTE*>(surface);
    frame.pbU = reinterpret_cast<BYTE*>(input);
    frame.pbV = nullptr;
    SetExtra(*this, &frame);
    return QueueAndProcess(*this, input, output, &frame);
}

INT CEncodeFilter::OnEncodedFrame(void* context, ENCODED_FRAME_DESC* unit) {
    auto* filter = static_cast<CEncodeFilter*>(context);
    if (filter == nullptr || unit == nullptr) return E_POINTER;
    if (LoadFlag(filter->m_bStartRecieve) == 1 || EngineOf(*filter) == nullptr) return 1;
    const int keyFrame = KeyFrameOf(filter->m_iEncoderType, unit);

    IMediaSample* sample = nullptr;
    HRESULT hr = S_OK;
    {
        CAutoLock lock(&filter->m_csOutSampleList);
        auto& queue = filter->m_OutSampleList;
        for (auto it = queue.begin(); unit->pbData && it != queue.end(); ++it) {
            BYTE* buffer = nullptr;
            if (SUCCEEDED((*it)->GetPointer(&buffer)) && buffer == unit->pbData) {
                sample = *it;
                queue.erase(it);
                break;
            }
        }
        if (sample) {
            // A length the buffer cannot hold is not passed on.
            const LONG length = (unit->cbData >= 0 && unit->cbData <= sample->GetSize()) ? unit->cbData : 0;
            sample->SetActualDataLength(length);
            hr = MoveTimes(sample, unit);
            if (keyFrame >= 0) sample->SetSyncPoint(keyFrame);
        }
    }

    if (sample == nullptr) {
        hr = filter->InitializeOutputSample(nullptr, &sample);
        if (FAILED(hr) || sample == nullptr) {  // no sample to be had: nothing delivered
            filter->StreamError(FAILED(hr) ? hr : E_FAIL,
                                KvFormat(L"a unit of %d bytes has no output sample", unit->cbData).c_str());
            return 0;
        }
        BYTE* buffer = nullptr;
        hr = sample->GetPointer(&buffer);
        if (SUCCEEDED(hr) && (unit->cbData < 0 || unit->cbData > sample->GetSize() || buffer == nullptr ||
                              (unit->cbData > 0 && unit->pbData == nullptr)))
            hr = E_FAIL;
        if (SUCCEEDED(hr)) {
            if (unit->cbData > 0) std::memcpy(buffer, unit->pbData, static_cast<size_t>(unit->cbData));
            sample->SetActualDataLength(unit->cbData);
            if (unit->rtStop == ENCODED_FRAME_MOVE_TIMES) {
                hr = MoveTimes(sample, unit);
            } else if (unit->rtStop != -1 && unit->rtStop >= unit->rtStart) {
                // A copied unit may belong to a frame long gone: it carries its own times, as far
                // as the stream has times at all (else they are what the frame's query left).
                REFERENCE_TIME start = 0, stop = 0;
                const HRESULT timed = sample->GetTime(&start, &stop);
                if (SUCCEEDED(timed)) {
                    start = unit->rtStart;
                    stop = unit->rtStop;
                    hr = sample->SetTime(&start, timed == VFW_S_NO_STOP_TIME ? nullptr : &stop);
                }
            }
            if (keyFrame >= 0) sample->SetSyncPoint(keyFrame);
        }
    }
    if (FAILED(hr)) {
        sample->Release();
        filter->StreamError(hr, KvFormat(L"a unit of %d bytes was not delivered", unit->cbData).c_str());
        return hr;
    }
    if (sample->GetActualDataLength() == 0) {
        sample->Release();
        return S_OK;
    }
    return filter->Deliver(sample);
}

HRESULT CEncodeFilter::EndOfStream() {
    KVLOG_Print(5, L"Encoder enter EndOfStream m_bStartStatus = %d", LoadFlag(m_bStartStatus));
    {
        CAutoLock lock(&m_csReceive);
        // The vendor filter's last frames, or the engine's, go out before the end of stream
        // goes downstream below.
        if (m_bUseSimpleCodecGraph)
            EndGraphRun(*this);
        else
            DrainAndFlush(*this);
    }
    HRESULT hr = S_OK;
    if (m_pOutPin) hr = m_pOutPin->DeliverEndOfStream();
    KVLOG_Print(5, L"Encoder EndOfStream m_bStartStatus = %d", LoadFlag(m_bStartStatus));
    return hr;
}

HRESULT CEncodeFilter::StopReceive(int reset) {
    CAutoLock lock(&m_csReceive);
    if (LoadFlag(m_bStartRecieve) == 1) return VFW_E_WRONG_STATE;
    if (m_pEncoder == nullptr) {
        // Nothing is left to stop: the engine went with a codec type change.
        MarkRunEnded(*this);
        return S_OK;
    }
    const HRESULT hr = reset ? m_pEncoder->Control(TRANSFORM_CMD_RESET, 0, 0, 0)
                             : m_pEncoder->Control(TRANSFORM_CMD_FLUSH, 0, 1, 0);
    if (hr >= 0) {
        MarkRunEnded(*this);
        KVLOG_Print(5, L"Encoder StopReceive");
    }
    return hr;
}

INT CEncodeFilter::RetimeFrame(IMediaSample* sample) {
    if (sample == nullptr || m_pEncoderParam == nullptr) return 0;
    const double rate = m_pEncoderParam->target_frame_rate;
    if (static_cast<INT>(m_pEncoderParam->frame_rate + 0.1) == static_cast<INT>(rate + 0.1) || !(rate > 0.0)) return 0;
    const REFERENCE_TIME duration = KvFrameTimeOfRate(rate);
    const REFERENCE_TIME expected = static_cast<REFERENCE_TIME>(g_nRetimedFrames.load()) * duration;
    REFERENCE_TIME start = 0, stop = 0;
    sample->GetTime(&start, &stop);
    if (start < expected) return 1;
    REFERENCE_TIME end = expected + duration, begin = expected;
    sample->SetTime(&begin, &end);
    ++g_nRetimedFrames;
    return 0;
}
