#include "engines/PushSourceVideo.h"

#include <chrono>
#include <climits>
#include <cstring>
#include <new>

#include <dshow/frametime.h>

#include "module/AlignedAlloc.h"
#include "filter/EncoderInputPin.h"  // SourceFrameBytes
#include "imaging/FramePreprocessor.h"
#include "module/KVLog.h"

namespace {

constexpr LONG kMinBuffers = 6;
constexpr LONG kSemaphoreMax = 0x7FFFFFFF;
constexpr DWORD kDefaultBitRate = 4000000;
constexpr LONG kPelsPerMeterX = 2000;
constexpr LONG kPelsPerMeterY = 53031;

// Output format codes of SetOutputFormat.
enum : int { kFormatNV12 = 0, kFormatI420 = 1, kFormatYV12 = 2, kFormatYUY2 = 3, kFormatUYVY = 5 };

// Bytes of three 4:2:0 planes laid out as the conversions write them: the luma plane, then two
// planes of a quarter of it. 0 for a size that does not fit.
size_t PlanarFrameBytes(INT width, INT height) {
    if (width <= 0 || height <= 0) return 0;
    const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
    return luma + 2 * (luma / 4);
}

LONG Align16(LONG value) { return (value + 15) & ~15; }

unsigned LowWord(const void* pointer) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer)); }

std::atomic<DWORD> g_stopTimeout{30000};

}  // namespace

void KvSetPushStopTimeout(DWORD milliseconds) { g_stopTimeout = milliseconds; }

// ---- the pin ------------------------------------------------------------------------------------

CPushPinVideo::CPushPinVideo(HRESULT* phr, CPushSourceVideo* filter)
    : CSourceStream(NAME("Push source pin"), phr, filter, L"Out"), m_pSource(filter) {
    // The handles live as long as the pin, so that no thread ever waits on or releases a
    // handle another thread has closed; a start only empties them.
    m_hFrameReady = CreateSemaphoreW(nullptr, 0, kSemaphoreMax, nullptr);
    m_hFrameConsumed = CreateSemaphoreW(nullptr, 0, kSemaphoreMax, nullptr);
    if ((m_hFrameReady == nullptr || m_hFrameConsumed == nullptr) && phr) *phr = E_OUTOFMEMORY;
}

CPushPinVideo::~CPushPinVideo() {
    AlignedFree64(m_pWorkBuffer);
    if (m_hFrameReady) CloseHandle(m_hFrameReady);
    if (m_hFrameConsumed) CloseHandle(m_hFrameConsumed);
}

void CPushPinVideo::Drain(HANDLE semaphore) {
    if (semaphore == nullptr) return;
    while (WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0) {
    }
}

HRESULT CPushPinVideo::SetOutputFormat(int code) {
    CAutoLock lock(m_pSource->pStateLock());
    m_mtOut.ResetFormatBuffer();
    const GUID* subtype = nullptr;
    switch (code) {
        case kFormatNV12: subtype = &MEDIASUBTYPE_NV12; break;
        case kFormatI420: subtype = &MEDIASUBTYPE_I420; break;
        case kFormatYV12: subtype = &MEDIASUBTYPE_YV12; break;
        case kFormatYUY2: subtype = &MEDIASUBTYPE_YUY2; break;
        case kFormatUYVY: subtype = &MEDIASUBTYPE_UYVY; break;
        default: break;
    }
    if (subtype) {
        m_mtOut.SetType(&MEDIATYPE_Video);
        m_mtOut.SetSubtype(subtype);
        m_fBytesPerPixel = code <= kFormatYV12 ? 1.5f : 2.0f;
    }

    // The work buffer holds one source frame as three planes, whatever the output format.
    AlignedFree64(m_pWorkBuffer);
    m_pWorkBuffer = nullptr;
    m_cbWorkBuffer = 0;
    const size_t work = PlanarFrameBytes(m_iSrcWidth, m_iSrcHeight);
    if (work != 0 && work <= UINT_MAX) {
        m_pWorkBuffer = static_cast<BYTE*>(AlignedAlloc64(static_cast<UINT>(work)));
        if (m_pWorkBuffer == nullptr) return E_OUTOFMEMORY;
        m_cbWorkBuffer = work;
    }

    if (*m_mtOut.Type() != MEDIATYPE_Video) return S_OK;
    auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(m_mtOut.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
    if (vih == nullptr) return E_OUTOFMEMORY;
    std::memset(vih, 0, sizeof(*vih));
    m_mtOut.SetFormatType(&FORMAT_VideoInfo2);
    vih->rcSource = {0, 0, m_iDstWidth, m_iDstHeight};
    vih->dwBitRate = kDefaultBitRate;
    // An input without a frame rate gives no frame time, never a division by zero.
    vih->AvgTimePerFrame = KvFrameTimeOfRate(m_dFrameRate);
    vih->dwPictAspectRatioX = static_cast<DWORD>(m_iAspectX);
    vih->dwPictAspectRatioY = static_cast<DWORD>(m_iAspectY);
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = m_iDstWidth;
    vih->bmiHeader.biHeight = m_iDstHeight;
    vih->bmiHeader.biBitCount = static_cast<WORD>(m_fBytesPerPixel * 8);
    vih->bmiHeader.biXPelsPerMeter = kPelsPerMeterX;
    vih->bmiHeader.biYPelsPerMeter = kPelsPerMeterY;
    return S_OK;
}

void CPushPinVideo::SetRecord(const ENCODER_PARAM& record) {
    m_iSrcHeight = record.height;
    m_iSrcWidth = record.width;
    m_iDstHeight = record.target_height;
    m_iDstWidth = record.target_width;
    m_dFrameRate = record.target_frame_rate;
    m_iAspectX = record.target_aspect_x;
    m_iAspectY = record.target_aspect_y;
    m_iCodecType = record.video_format_type;
    m_bNeedScale = (record.height == record.target_height && record.width == record.target_width) ? 0 : 1;
    SetOutputFormat(record.video_format_type == ENCODE_INTELH264 ? kFormatNV12 : kFormatYV12);
}

void CPushPinVideo::SetInput(const PUSH_INPUT_PARAM& input) {
    m_iColorSpace = input.colorSpace;
    m_iOrientation = input.orientation;
    m_iSrcStride = input.stride;
    m_pfnConvert = (input.colorSpace >= 0 && input.colorSpace < kColorConvRowCount)
                       ? g_ColorConvRows[input.colorSpace][0].plain.toPlanar
                       : nullptr;
}

void CPushPinVideo::ReleaseUntakenFrame(HRESULT result) {
    if (m_pPushedSample.exchange(nullptr) == nullptr) return;
    m_hrFrame = result;
    ReleaseSemaphore(m_hFrameConsumed, 1, nullptr);
}

HRESULT CPushPinVideo::SetState(INT state) {
    HRESULT hr = S_OK;
    switch (state) {
        case PUSH_STATE_START:
            // Wake-ups left from the last run would hand the worker a frame that is not there.
            Drain(m_hFrameReady);
            m_nFillCount = 0;
            m_pSource->m_nPushCount = 0;
            m_iRunState = PUSH_RUN_RUNNING;
            break;
        case PUSH_STATE_STOP: {
            INT running = PUSH_RUN_RUNNING;
            if (!m_iRunState.compare_exchange_strong(running, PUSH_RUN_STOPPING)) break;
            // A frame the worker has taken is finished and delivered; one it has not is dropped.
            ReleaseUntakenFrame(VFW_E_WRONG_STATE);
            ReleaseSemaphore(m_hFrameReady, 1, nullptr);
            // The worker ends the stream (the vendor filter drains then) and acknowledges; a
            // worker that no longer runs cannot, and there is nothing left to wait for. A vendor
            // filter that never lets the end of stream through is given up on: the graph's stop
            // ends it.
            const DWORD timeout = g_stopTimeout.load();
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
            KVLOG_Print(5, L"Encoder push source m_pPin = %x", LowWord(this));
            while (m_iRunState.load() != PUSH_RUN_ENDED && m_bWorking.load()) {
                if (std::chrono::steady_clock::now() >= giveUp) {
                    KVLOG_Print(1, L"push source: the end of the stream did not get through in %u ms", timeout);
                    hr = VFW_E_TIMEOUT;
                    break;
                }
                Sleep(1);
            }
            m_iRunState = PUSH_RUN_ENDED;
            break;
        }
        case PUSH_STATE_ABORT:
            m_iRunState = PUSH_RUN_ENDED;
            ReleaseUntakenFrame(VFW_E_WRONG_STATE);
            ReleaseSemaphore(m_hFrameReady, 1, nullptr);
            break;
        default: break;
    }
    return hr;
}

HRESULT CPushPinVideo::Push(IMediaSample* sample) {
    if (m_iRunState.load() != PUSH_RUN_RUNNING) return S_OK;
    CheckPointer(sample, E_POINTER);
    // Without a worker nobody reads the frame: it is dropped, and the caller learns so.
    if (!m_bWorking.load()) return VFW_E_NOT_COMMITTED;
    ++m_pSource->m_nPushCount;
    m_pPushedSample.store(sample);
    ReleaseSemaphore(m_hFrameReady, 1, nullptr);
    // The worker may have ended just now, after looking for an untaken frame: take it back.
    IMediaSample* expected = sample;
    if (!m_bWorking.load() && m_pPushedSample.compare_exchange_strong(expected, nullptr)) return VFW_E_NOT_COMMITTED;
    WaitForSingleObject(m_hFrameConsumed, INFINITE);
    return m_hrFrame.load();
}

HRESULT CPushPinVideo::Active() {
    Drain(m_hFrameReady);
    m_bInterrupted = false;
    m_bWorking = true;
    const HRESULT hr = CSourceStream::Active();
    if (FAILED(hr) || !ThreadExists()) m_bWorking = false;
    return hr;
}

HRESULT CPushPinVideo::Inactive() {
    // The base stops the worker by a command it reads between buffers only; a worker waiting
    // for a frame is woken first and ends its stream without touching the run state.
    m_bInterrupted = true;
    ReleaseSemaphore(m_hFrameReady, 1, nullptr);
    return CSourceStream::Inactive();
}

HRESULT CPushPinVideo::DoBufferProcessingLoop() {
    m_bWorking = true;
    const HRESULT hr = CSourceStream::DoBufferProcessingLoop();
    m_bWorking = false;
    ReleaseUntakenFrame(VFW_E_NOT_COMMITTED);
    return hr;
}

HRESULT CPushPinVideo::GetMediaType(int position, CMediaType* type) {
    CheckPointer(type, E_POINTER);
    CAutoLock lock(m_pSource->pStateLock());
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    return type->Set(m_mtOut);
}

HRESULT CPushPinVideo::CheckMediaType(const CMediaType* type) {
    CheckPointer(type, E_POINTER);
    CAutoLock lock(m_pSource->pStateLock());
    return *type == m_mtOut ? S_OK : E_FAIL;
}

HRESULT CPushPinVideo::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
    CheckPointer(allocator, E_POINTER);
    CheckPointer(properties, E_POINTER);
    CAutoLock lock(m_pSource->pStateLock());
    if (properties->cBuffers < kMinBuffers) properties->cBuffers = kMinBuffers;
    const double bytes = static_cast<double>(Align16(m_iDstWidth)) * Align16(m_iDstHeight) * m_fBytesPerPixel;
    properties->cbBuffer = bytes > 0.0 && bytes < 2147483647.0 ? static_cast<LONG>(bytes) : 0;
    // FillBuffer checks each buffer it gets, so a smaller grant only drops frames.
    ALLOCATOR_PROPERTIES actual = {};
    const HRESULT hr = allocator->SetProperties(properties, &actual);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CPushPinVideo::EndStream() {
    if (IPin* peer = GetConnected()) peer->EndOfStream();
    m_iRunState = PUSH_RUN_ENDED;
    return S_FALSE;
}

HRESULT CPushPinVideo::FillBuffer(IMediaSample* out) {
    CheckPointer(out, E_POINTER);
    CAutoLock fill(&m_csFill);
    for (;;) {
        if (m_bInterrupted.load()) return S_FALSE;
        const INT state = m_iRunState.load();
        if (state == PUSH_RUN_STOPPING || state == PUSH_RUN_ENDED) return EndStream();
        WaitForSingleObject(m_hFrameReady, INFINITE);
        IMediaSample* pushed = m_pPushedSample.exchange(nullptr);
        // Woken without a frame: by a stop (seen at the top) or a wake-up from before.
        if (pushed == nullptr) continue;
        const HRESULT hr = FillFrom(pushed, out);
        m_hrFrame = hr;
        ReleaseSemaphore(m_hFrameConsumed, 1, nullptr);
        if (SUCCEEDED(hr)) {
            ++m_nFillCount;
            return S_OK;
        }
        KVLOG_Print(5, L"push source: frame dropped, hr = %x", static_cast<unsigned>(hr));
    }
}

HRESULT CPushPinVideo::Convert(const BYTE* source, BYTE* planes) const {
    if (m_pfnConvert == nullptr) return E_FAIL;
    const INT w = m_iSrcWidth, h = m_iSrcHeight;
    const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h);
    // The three planes in YV12 order: V right after the luma plane, then U.
    m_pfnConvert(planes, planes + luma + luma / 4, planes + luma, w, w / 2, source, m_iSrcStride, w,
                 m_iOrientation * h);
    return S_OK;
}

HRESULT CPushPinVideo::FillFrom(IMediaSample* pushed, IMediaSample* out) {
    KvCopySampleTimes(pushed, out);
    BYTE* dst = nullptr;
    BYTE* src = nullptr;
    if (FAILED(out->GetPointer(&dst)) || dst == nullptr || FAILED(pushed->GetPointer(&src)) || src == nullptr)
        return E_POINTER;
    const INT w = m_iSrcWidth, h = m_iSrcHeight;
    const size_t frame = PlanarFrameBytes(w, h);
    const bool nv12Out = m_iCodecType == ENCODE_INTELH264;
    const bool scale = !nv12Out && m_bNeedScale;
    const size_t produced = scale ? PlanarFrameBytes(m_iDstWidth, m_iDstHeight) : frame;
    const LONG size = out->GetSize();
    if (frame == 0 || produced == 0 || size < 0 || static_cast<size_t>(size) < produced) return VFW_E_BUFFER_OVERFLOW;
    const bool copy = m_iColorSpace == (nv12Out ? 0 : 2);  // the pushed frame is already in the output layout
    const size_t reads = copy ? frame : SourceFrameBytes(m_iColorSpace, m_iSrcStride, w, h);
    const LONG length = pushed->GetActualDataLength();
    if (reads == 0 || length < 0 || static_cast<size_t>(length) < reads) return VFW_E_BUFFER_UNDERFLOW;
    const bool needsWork = nv12Out ? !copy : scale;
    if (needsWork && (m_pWorkBuffer == nullptr || m_cbWorkBuffer < frame)) return E_OUTOFMEMORY;

    HRESULT hr = S_OK;
    if (nv12Out) {
        if (copy) {
            std::memcpy(dst, src, frame);
        } else if (SUCCEEDED(hr = Convert(src, m_pWorkBuffer))) {
            const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h);
            std::memcpy(dst, m_pWorkBuffer, luma);
            const BYTE* u = m_pWorkBuffer + luma + luma / 4;
            const BYTE* v = m_pWorkBuffer + luma;
            BYTE* uv = dst + luma;
            const INT cw = w / 2;
            for (INT row = 0; row < h / 2; ++row)
                for (INT x = 0; x < cw; ++x) {
                    uv[static_cast<size_t>(row) * w + 2 * x] = u[static_cast<size_t>(row) * cw + x];
                    uv[static_cast<size_t>(row) * w + 2 * x + 1] = v[static_cast<size_t>(row) * cw + x];
                }
        }
    } else if (scale) {
        if (copy)
            std::memcpy(m_pWorkBuffer, src, frame);
        else
            hr = Convert(src, m_pWorkBuffer);
        // Without a pre-processor there is nothing to scale with: no frame rather than an
        // unwritten one.
        if (SUCCEEDED(hr) && (m_pPreprocessor == nullptr ||
                              m_pPreprocessor->Scale(dst, m_pWorkBuffer, w, h, m_iDstWidth, m_iDstHeight) != IMG_OK))
            hr = E_FAIL;
    } else if (copy) {
        std::memcpy(dst, src, frame);
    } else {
        hr = Convert(src, dst);
    }
    if (FAILED(hr)) return hr;
    // The vendor gets the length of the frame made here, not that of the pushed frame.
    return out->SetActualDataLength(static_cast<LONG>(produced));
}

// ---- the filter ---------------------------------------------------------------------------------

CPushSourceVideo::CPushSourceVideo(LPUNKNOWN outer, HRESULT* phr)
    : CSource(NAME("Push source"), outer, CLSID_PushSourceVideo) {
    HRESULT hr = S_OK;
    m_pPin = new (std::nothrow) CPushPinVideo(&hr, this);
    if (m_pPin && FAILED(hr)) {
        delete m_pPin;
        m_pPin = nullptr;
    }
    if (phr) *phr = m_pPin ? S_OK : E_OUTOFMEMORY;
    if (m_pPin) SetOutputFormat(kFormatNV12);
}

CPushSourceVideo::~CPushSourceVideo() {
    // The pin removes itself from the base filter's list.
    delete m_pPin;
    m_pPin = nullptr;
}

CUnknown* CPushSourceVideo::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    HRESULT hr = S_OK;
    auto* source = new (std::nothrow) CPushSourceVideo(outer, &hr);
    if (source == nullptr) hr = E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete source;
        source = nullptr;
    }
    if (phr) *phr = hr;
    return source;
}

HRESULT CPushSourceVideo::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IPushSourceVideo) return GetInterface(static_cast<IPushSourceVideo*>(this), ppv);
    return CSource::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CPushSourceVideo::SetOutputFormat(int code) { return m_pPin ? m_pPin->SetOutputFormat(code) : E_UNEXPECTED; }

HRESULT CPushSourceVideo::SetParam(int id, void* data) {
    if (m_pPin == nullptr || (data == nullptr && id != PUSH_PARAM_PREPROCESSOR)) return S_OK;
    switch (id) {
        case PUSH_PARAM_RECORD: {
            const auto* record = static_cast<const ENCODER_PARAM*>(data);
            if (record->id == PARAM_ID_ENCODER) m_pPin->SetRecord(*record);
            break;
        }
        case PUSH_PARAM_INPUT: m_pPin->SetInput(*static_cast<const PUSH_INPUT_PARAM*>(data)); break;
        case PUSH_PARAM_SURFACE: m_pPin->m_bSurfaceInput = *static_cast<const INT*>(data); break;
        case PUSH_PARAM_STATE: return m_pPin->SetState(*static_cast<const INT*>(data));
        case PUSH_PARAM_PREPROCESSOR: m_pPin->m_pPreprocessor = static_cast<CFramePreprocessor*>(data); break;
        default: break;
    }
    return S_OK;
}

HRESULT CPushSourceVideo::PushSample(IMediaSample* sample, int) { return m_pPin ? m_pPin->Push(sample) : E_UNEXPECTED; }
