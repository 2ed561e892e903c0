/*
 * Supplies a DirectShow graph with video frames from a callback, a list in memory, a file or a
 * drawn pattern, as CPU memory or as Direct3D 9 NV12 surfaces. The filter's constructor opens any
 * input and checks the configuration, and its one output pin then reads that shared configuration.
 * Connecting settles the type, the device manager and the allocator, in that order, because
 * surfaces are made from the first two. On the streaming thread OnThreadCreate rewinds the state,
 * then FillBuffer picks the format, fills the sample through ReadFrame and stamps its times and
 * flags. S_FALSE from this chain means the normal end of the stream, so the code tests for S_OK
 * and not just for success.
 */
#include "raw_video_source.h"

#include <cstring>
#include <new>

#include <d3d9/memory_device.h>
#include <win32/format.h>

namespace {

// The file frames come from, and how it is read; none when frames come from memory or the pattern.
bool InputOf(const KvRawVideoSourceConfig& c, std::string* path, KvVideoInput::Kind* kind) {
    // ReadFrame picks its source in the same order, so a file is opened only when it will be read.
    // Among the file names, y4mFile wins over rawFile, and rawFile over inputFile.
    if (c.generator || !c.frames.empty()) return false;
    if (!c.y4mFile.empty()) *path = KvNarrow(c.y4mFile), *kind = KvVideoInput::Kind::Y4m;
    else if (!c.rawFile.empty()) *path = KvNarrow(c.rawFile), *kind = KvVideoInput::Kind::Raw;
    else if (!c.inputFile.empty()) *path = KvNarrow(c.inputFile), *kind = KvVideoInput::Kind::Either;
    else return false;
    return true;
}

// A decoder's sample: no memory of its own; its surface is reached through IMFGetService.
class CSurfaceSample : public CMediaSample, public IMFGetService {
public:
    // Takes over the caller's reference on the surface.
    CSurfaceSample(CBaseAllocator* allocator, HRESULT* phr, IDirect3DSurface9* surface)
        : CMediaSample(NAME("Surface media sample"), allocator, phr, nullptr, 0), m_pSurface(surface) {}
    ~CSurfaceSample() override { m_pSurface->Release(); }
    // Only IMFGetService is added here; other interfaces, IMediaSample among them, come from
    // CMediaSample.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IMFGetService) {
            *ppv = static_cast<IMFGetService*>(this);
            AddRef();
            return S_OK;
        }
        return CMediaSample::QueryInterface(riid, ppv);
    }
    // Both bases declare AddRef and Release. Forwarding them to CMediaSample keeps a single count,
    // whichever interface the caller holds.
    ULONG AddRef() override { return CMediaSample::AddRef(); }
    ULONG Release() override { return CMediaSample::Release(); }
    // Answers for MR_BUFFER_SERVICE alone. The surface's own QueryInterface adds the reference the
    // caller receives, so the surface can outlive the sample.
    HRESULT GetService(REFGUID service, REFIID riid, LPVOID* object) override {
        CheckPointer(object, E_POINTER);
        *object = nullptr;
        if (service != MR_BUFFER_SERVICE) return E_NOINTERFACE;
        return m_pSurface->QueryInterface(riid, object);
    }
    // The allocator's free list runs through the samples.
    void LinkTo(CMediaSample* next) { m_pNext = next; }

private:
    // One reference, owned from construction until the destructor.
    IDirect3DSurface9* m_pSurface;
};

// Hands out surface samples of one size, made on the device of the downstream pin's manager
// when it offered one. The sizes asked through SetProperties are kept (the pin checks them)
// but no sample memory is allocated.
class CSurfaceAllocator : public CMemAllocator {
public:
    CSurfaceAllocator(HRESULT* phr, UINT width, UINT height, bool alignHeight16, IDirect3DDeviceManager9* manager)
        : CMemAllocator(NAME("Surface allocator"), nullptr, phr), m_width(width), m_height(height) {
        m_options.alignHeight16 = alignHeight16;
        HANDLE handle = nullptr;
        // LockDevice hands back a referenced device. The lock and the handle are needed only to
        // obtain it, so both are given up at once while the device reference stays. Without a
        // manager, or if a step fails, m_pDevice stays null and is passed on that way to
        // KvCreateSurface9.
        if (manager && SUCCEEDED(manager->OpenDeviceHandle(&handle))) {
            if (SUCCEEDED(manager->LockDevice(handle, &m_pDevice, TRUE))) manager->UnlockDevice(handle, FALSE);
            manager->CloseDeviceHandle(handle);
        }
    }
    ~CSurfaceAllocator() override {
        // The samples, and with them their surfaces, go before the device they were made on.
        Decommit();
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            ReallyFree();
        }
        if (m_pDevice) m_pDevice->Release();
    }

protected:
    // Builds m_lCount samples, each around a new surface, and puts them on the free list. It is
    // all or nothing: when one surface or sample fails, those already made are freed.
    HRESULT Alloc() override {
        HRESULT hr = CBaseAllocator::Alloc();
        if (FAILED(hr)) return hr;
        // Samples still out after a decommit come back to the free list: make none twice.
        if (m_lAllocated > 0 && !m_bChanged) return S_OK;
        ReallyFree();
        for (LONG i = 0; i < m_lCount; ++i) {
            IDirect3DSurface9* surface = nullptr;
            hr = KvCreateSurface9(m_pDevice, m_width, m_height, D3DFMT_NV12, &m_options, &surface);
            if (FAILED(hr)) {
                ReallyFree();
                return hr;
            }
            HRESULT shr = S_OK;
            auto* sample = new (std::nothrow) CSurfaceSample(this, &shr, surface);
            if (!sample) {
                // No sample took over this surface, so it is released by hand. Surfaces of earlier
                // samples go with ReallyFree.
                surface->Release();
                ReallyFree();
                return E_OUTOFMEMORY;
            }
            // Each sample is put at the head, so the last one made is handed out first. The counts
            // move with every sample and match the list if a later one fails.
            sample->LinkTo(m_pFreeList);
            m_pFreeList = sample;
            ++m_lFree;
            ++m_lAllocated;
        }
        // Cleared only once the whole set exists, so a change of properties is still pending at
        // the next call if this one failed.
        m_bChanged = FALSE;
        return S_OK;
    }

private:
    UINT m_width, m_height;
    KvSurfaceOptions m_options;
    IDirect3DDevice9* m_pDevice = nullptr;  // held
};

}  // namespace

// Wraps a surface in a sample that belongs to no allocator. Returns null for a null surface or
// when memory runs out.
IMediaSample* KvNewSurfaceSample(IDirect3DSurface9* surface) {
    if (!surface) return nullptr;
    HRESULT hr = S_OK;
    // The sample takes over one reference, so one is added for it and the caller's own is
    // untouched. If the sample can't be made, the added one is given back.
    surface->AddRef();
    auto* sample = new (std::nothrow) CSurfaceSample(nullptr, &hr, surface);
    if (!sample) {
        surface->Release();
        return nullptr;
    }
    sample->AddRef();
    return sample;
}

// ---- CRawVideoSource --------------------------------------------------------------------------

CRawVideoSource::CRawVideoSource(LPUNKNOWN pUnk, HRESULT* phr, const KvRawVideoSourceConfig& config)
    : CSource(NAME("Raw video source"), pUnk, CLSID_KvRawVideoSource, phr), m_config(config) {
    // Keeps the first reason and lets construction go on, so several checks may fail but Error()
    // tells the earliest. The caller learns of the refusal from phr.
    auto refuse = [&](const std::string& why) {
        if (m_error.empty()) m_error = why;
        if (phr) *phr = E_INVALIDARG;
    };
    std::string path, why;
    KvVideoInput::Kind kind;
    // Open gets the config's format by address and may fill it from the input, so the size checks
    // below have to come after it.
    if (InputOf(m_config, &path, &kind)) {
        m_input = std::make_unique<KvVideoInput>();
        if (!m_input->Open(path, kind, &m_config.format, &why)) refuse(why);
        // A Y4M stream's field order reaches every frame, unless the config sets flags itself.
        if (m_input->IsY4m() && m_config.typeSpecificFlags == 0) m_config.typeSpecificFlags = m_input->SampleFlags();
    }
    // KvFrameBytes gives 0 for a size it does not take. Formats of later type changes are checked
    // too, so a bad one is refused here and not in the middle of a stream.
    auto checkSize = [&](const KvVideoFormat& f) {
        if (!KvFrameBytes(f))
            refuse("the frame size " + std::to_string(f.width) + "x" + std::to_string(f.height) +
                   " is not taken (each side 1 to " + std::to_string(kKvMaxFrameSide) + ")");
    };
    checkSize(m_config.format);
    for (auto& [frame, format] : m_config.typeChanges) checkSize(format);
    // Surfaces are made once at the connection's size and in NV12.
    if (m_config.surfaces && (m_config.format.space != KvColorSpace::NV12 || !m_config.typeChanges.empty()))
        refuse("surfaces carry NV12 frames only, without format changes");
    // The pin copies m_config.format as it is built, so it is made after the input has had its say
    // on the format.
    m_pStream = new (std::nothrow) CRawVideoStream(phr, this);
    if (!m_pStream && phr) *phr = E_OUTOFMEMORY;
}

CRawVideoSource::~CRawVideoSource() = default;  // CSource deletes the pin

CUnknown* CRawVideoSource::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    // This way of creation has no place for a configuration, so the defaults apply. The object is
    // returned even if its constructor put a failure in phr, so the caller must look at both.
    auto* p = new (std::nothrow) CRawVideoSource(pUnk, phr, KvRawVideoSourceConfig{});
    if (!p && phr) *phr = E_OUTOFMEMORY;
    return p;
}

int CRawVideoSource::FramesDelivered() const { return m_pStream ? m_pStream->FramesDelivered() : 0; }

std::string CRawVideoSource::Error() const {
    // The streaming thread may set the text while another thread asks for it, so a copy is
    // returned under the lock.
    std::lock_guard<std::mutex> lock(m_errorLock);
    return m_error;
}

// Replaces the text, unlike the constructor's refusals, which keep the first. An empty text clears
// the error.
void CRawVideoSource::SetError(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_errorLock);
    m_error = text;
}

// ---- CRawVideoStream --------------------------------------------------------------------------

CRawVideoStream::CRawVideoStream(HRESULT* phr, CRawVideoSource* pParent)
    : CSourceStream(NAME("Raw video stream"), phr, pParent, L"Out"), m_pSource(pParent),
      m_current(pParent->m_config.format), m_connected(pParent->m_config.format) {}

CRawVideoStream::~CRawVideoStream() {
    if (m_pManager) m_pManager->Release();
}

// ---- IMediaSeeking: read-only, in media time ----------------------------------------------------

namespace {
constexpr DWORD kSeekingCaps = AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
bool IsMediaTime(const GUID* format) { return format && *format == TIME_FORMAT_MEDIA_TIME; }
}  // namespace

HRESULT CRawVideoStream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CRawVideoStream::GetCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    *pCapabilities = kSeekingCaps;
    return S_OK;
}

// Cuts the request down to what is supported: S_OK if nothing was lost, S_FALSE if something is
// left, E_FAIL if nothing is. Asking for CanGetDuration and CanSeekAbsolute leaves CanGetDuration
// and returns S_FALSE.
HRESULT CRawVideoStream::CheckCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    DWORD asked = *pCapabilities;
    *pCapabilities &= kSeekingCaps;
    if (*pCapabilities == asked) return S_OK;
    return *pCapabilities ? S_FALSE : E_FAIL;
}

HRESULT CRawVideoStream::IsFormatSupported(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    return IsMediaTime(pFormat) ? S_OK : S_FALSE;
}

HRESULT CRawVideoStream::QueryPreferredFormat(GUID* pFormat) { return GetTimeFormat(pFormat); }

HRESULT CRawVideoStream::GetTimeFormat(GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT CRawVideoStream::IsUsingTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    return IsMediaTime(pFormat) ? S_OK : S_FALSE;
}

HRESULT CRawVideoStream::SetTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    return IsMediaTime(pFormat) ? S_OK : E_INVALIDARG;
}

// A frameCount of 0 or more wins over the length of the frame list; a negative one sets no limit.
// 25 listed frames at 400000 units of 100 ns give 10000000, one second.
HRESULT CRawVideoStream::GetDuration(LONGLONG* pDuration) {
    CheckPointer(pDuration, E_POINTER);
    const KvRawVideoSourceConfig& c = m_pSource->m_config;
    int frames = c.frameCount;
    if (frames < 0 && !c.generator && !c.frames.empty()) frames = (int)c.frames.size();
    if (frames < 0) return E_NOTIMPL;  // the length is known only once the input ends
    *pDuration = (LONGLONG)frames * c.format.avgTimePerFrame;
    return S_OK;
}

HRESULT CRawVideoStream::GetStopPosition(LONGLONG* pStop) { return GetDuration(pStop); }

// m_frame is the index of the next frame to fill, so the position starts at 0 whatever startTime
// is.
HRESULT CRawVideoStream::GetCurrentPosition(LONGLONG* pCurrent) {
    CheckPointer(pCurrent, E_POINTER);
    *pCurrent = (LONGLONG)m_frame.load() * m_pSource->m_config.format.avgTimePerFrame;
    return S_OK;
}

HRESULT CRawVideoStream::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                           const GUID* pSourceFormat) {
    CheckPointer(pTarget, E_POINTER);
    // A null format means the current one, which is the only one.
    if ((pTargetFormat && !IsMediaTime(pTargetFormat)) || (pSourceFormat && !IsMediaTime(pSourceFormat)))
        return E_INVALIDARG;
    *pTarget = Source;
    return S_OK;
}

// Accepts only calls that move neither position, so a caller that passes "no positioning" for both
// does not fail.
HRESULT CRawVideoStream::SetPositions(LONGLONG*, DWORD dwCurrentFlags, LONGLONG*, DWORD dwStopFlags) {
    if ((dwCurrentFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_NoPositioning &&
        (dwStopFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_NoPositioning)
        return S_OK;
    return E_NOTIMPL;
}

// The current position is already written when an unknown length makes the stop position fail.
HRESULT CRawVideoStream::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    if (pCurrent) GetCurrentPosition(pCurrent);
    if (pStop) {
        HRESULT hr = GetStopPosition(pStop);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CRawVideoStream::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    if (pEarliest) *pEarliest = 0;
    return pLatest ? GetDuration(pLatest) : S_OK;
}

HRESULT CRawVideoStream::SetRate(double dRate) { return dRate == 1.0 ? S_OK : E_INVALIDARG; }

HRESULT CRawVideoStream::GetRate(double* pdRate) {
    CheckPointer(pdRate, E_POINTER);
    *pdRate = 1.0;
    return S_OK;
}

HRESULT CRawVideoStream::GetPreroll(LONGLONG* pllPreroll) {
    CheckPointer(pllPreroll, E_POINTER);
    *pllPreroll = 0;
    return S_OK;
}

// Type 0 is the configured format. Type 1, offered only with proposeVih2Too, is the same picture
// with the vih2 flag flipped. Past the end, VFW_S_NO_MORE_ITEMS is a success code that ends the
// enumeration.
HRESULT CRawVideoStream::GetMediaType(int iPosition, CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    if (iPosition < 0) return E_INVALIDARG;
    int count = m_pSource->m_config.proposeVih2Too ? 2 : 1;
    if (iPosition >= count) return VFW_S_NO_MORE_ITEMS;
    KvVideoFormat f = m_pSource->m_config.format;
    if (iPosition == 1) f.vih2 = !f.vih2;
    return KvBuildVideoType(f, pmt);
}

// The picture must match the configuration exactly, since nothing here converts frames. Row order
// counts only for RGB, and the vih2 flag only when a single form is offered. The frame duration is
// not compared.
HRESULT CRawVideoStream::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    KvVideoFormat f;
    if (!KvParseVideoType(pmt, &f)) return E_INVALIDARG;
    const KvVideoFormat& mine = m_pSource->m_config.format;
    if (f.space != mine.space || f.width != mine.width || f.height != mine.height ||
        (KvIsRgb(f.space) && f.bottomUp != mine.bottomUp))
        return E_INVALIDARG;
    if (!m_pSource->m_config.proposeVih2Too && f.vih2 != mine.vih2) return E_INVALIDARG;
    return S_OK;
}

HRESULT CRawVideoStream::SetMediaType(const CMediaType* pmt) {
    HRESULT hr = CSourceStream::SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    // The parsed type gives InitAllocator its surface size and is the format each run starts from.
    KvParseVideoType(pmt, &m_connected);
    return S_OK;
}

// Buffers are sized once at connection, so they must hold the largest format that typeChanges will
// switch to.
size_t CRawVideoStream::LargestFrameBytes() const {
    size_t largest = KvFrameBytes(m_pSource->m_config.format);
    for (auto& [frame, format] : m_pSource->m_config.typeChanges) largest = std::max(largest, KvFrameBytes(format));
    return largest;
}

HRESULT CRawVideoStream::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pRequest, E_POINTER);
    size_t bytes = LargestFrameBytes();
    if (!bytes) return E_INVALIDARG;
    // The request is only ever raised, so a peer that wants more or larger buffers keeps its
    // numbers.
    pRequest->cBuffers = std::max<LONG>(pRequest->cBuffers, m_pSource->m_config.buffers);
    pRequest->cbBuffer = std::max<LONG>(pRequest->cbBuffer, (LONG)bytes);
    ALLOCATOR_PROPERTIES actual = {};
    HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may succeed and still grant less than was asked, so the granted values decide.
    if (actual.cbBuffer < (LONG)bytes || actual.cBuffers < 1) return E_FAIL;
    return S_OK;
}

HRESULT CRawVideoStream::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    if (!m_pSource->m_config.surfaces) return CSourceStream::DecideAllocator(pPin, ppAlloc);
    CheckPointer(pPin, E_POINTER);
    CheckPointer(ppAlloc, E_POINTER);
    if (*ppAlloc) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }
    // The manager belongs to the previous connection; a new peer may offer another one or none.
    if (m_pManager) {
        m_pManager->Release();
        m_pManager = nullptr;
    }
    // The peer is asked before InitAllocator runs, because the allocator takes its device from
    // m_pManager. A peer without the service is no error: the manager just stays null.
    IMFGetService* service = nullptr;
    if (GetConnected() &&
        SUCCEEDED(GetConnected()->QueryInterface(IID_IMFGetService, reinterpret_cast<void**>(&service))) && service) {
        if (FAILED(service->GetService(MR_VIDEO_ACCELERATION_SERVICE, IID_IDirect3DDeviceManager9,
                                       reinterpret_cast<void**>(&m_pManager))))
            m_pManager = nullptr;
        service->Release();
    }
    // A decoder of surfaces never writes into the peer's memory: always our own allocator.
    ALLOCATOR_PROPERTIES prop = {};
    // The result is ignored because the requirements are optional. If none come, the zeroed values
    // remain, and the alignment is raised to 1.
    pPin->GetAllocatorRequirements(&prop);
    if (prop.cbAlign == 0) prop.cbAlign = 1;
    HRESULT hr = InitAllocator(ppAlloc);
    if (SUCCEEDED(hr)) hr = DecideBufferSize(*ppAlloc, &prop);
    if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
    // On failure the caller is left with a null pointer, not with an allocator the peer did not
    // accept.
    if (FAILED(hr) && *ppAlloc) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }
    return hr;
}

// For surfaces, the media type must be set and the manager looked up before this call, as both go
// into the allocator.
HRESULT CRawVideoStream::InitAllocator(IMemAllocator** ppAlloc) {
    if (!m_pSource->m_config.surfaces) return CSourceStream::InitAllocator(ppAlloc);
    CheckPointer(ppAlloc, E_POINTER);
    HRESULT hr = S_OK;
    auto* allocator = new (std::nothrow) CSurfaceAllocator(&hr, (UINT)m_connected.width, (UINT)m_connected.height,
                                                           m_pSource->m_config.alignedHeight, m_pManager);
    if (!allocator) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete allocator;
        return hr;
    }
    // The query gives the caller its reference to the new allocator.
    return allocator->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(ppAlloc));
}

// May be called while streaming; the change takes effect at the next frame filled. Queued formats
// are not part of LargestFrameBytes, so one that needs more than the buffer holds makes FillFrame
// return VFW_E_BUFFER_OVERFLOW.
void CRawVideoStream::QueueFormatChange(const KvVideoFormat& format) {
    CAutoLock lock(&m_csPending);
    m_pending.push_back(format);
}

// Puts back all that a previous run changed: the frame index, the format, the first-frame event
// and the place in the input. If the input can't restart, the reason is stored and the start
// fails.
HRESULT CRawVideoStream::OnThreadCreate() {
    m_frame = 0;
    m_current = m_connected;
    m_firstFrameDone.Reset();
    KvVideoInput* input = m_pSource->m_input.get();
    std::string why;
    if (input && !input->Restart(&why)) {
        m_pSource->SetError(why);
        return E_FAIL;
    }
    m_pSource->SetError("");  // a start that failed before is behind us
    return S_OK;
}

HRESULT CRawVideoStream::OnThreadDestroy() {
    // A file is opened again at the next start; standard input stays where it is.
    m_firstFrameDone.Set();
    return S_OK;
}

HRESULT CRawVideoStream::DoBufferProcessingLoop() {
    const HRESULT hr = CSourceStream::DoBufferProcessingLoop();
    m_firstFrameDone.Set();  // nothing waiting for the first frame waits any longer
    return hr;
}

// Holds back the first frame until the startAfter handle is signalled; a null handle means no
// wait. The wait is cut into 20 ms steps so that a stop or exit command is noticed. The command is
// only looked at here, and the thread's own loop still has to answer it.
bool CRawVideoStream::WaitToStart() {
    const HANDLE gate = m_pSource->m_config.startAfter;
    if (!gate) return true;
    for (;;) {
        if (WaitForSingleObject(gate, 20) == WAIT_OBJECT_0) return true;
        Command com;
        if (CheckRequest(&com) && (com == CMD_STOP || com == CMD_EXIT)) return false;
    }
}

// Writes one frame of the given format into dst, which must have room for the given number of
// bytes. S_FALSE means the source has no more frames. The pattern never runs out, so only
// frameCount or a stop ends it.
HRESULT CRawVideoStream::ReadFrame(int index, const KvVideoFormat& format, BYTE* dst, size_t bytes) {
    const KvRawVideoSourceConfig& c = m_pSource->m_config;
    if (c.generator) {
        if (!c.generator(index, format, dst, bytes)) return S_FALSE;
    } else if (!c.frames.empty()) {
        if ((size_t)index >= c.frames.size()) return S_FALSE;
        const std::vector<BYTE>& frame = c.frames[(size_t)index];
        // A listed frame may differ in size from the format. 100 bytes in a frame of 150 leave the
        // last 50 zero, and a longer one is cut.
        std::memset(dst, 0, bytes);
        std::memcpy(dst, frame.data(), std::min(bytes, frame.size()));
    } else if (KvVideoInput* input = m_pSource->m_input.get()) {
        // The input delivers frames of its own size only, so a format change that alters the byte
        // count can't be served from a file.
        if (KvFrameBytes(input->Format()) != bytes) return E_INVALIDARG;
        std::string why;
        switch (input->Read(dst, &why)) {
            case KvVideoInput::Result::Frame: break;
            case KvVideoInput::Result::End: return S_FALSE;
            case KvVideoInput::Result::CutShort:
                // The frames before it were whole: the stream ends there.
                if (c.report) c.report(why + "; the frame is dropped");
                return S_FALSE;
            // Unlike a cut-short input, a read failure is an error: the text is kept for Error()
            // and the stream fails instead of ending normally.
            case KvVideoInput::Result::Failed:
                m_pSource->SetError(why);
                return E_FAIL;
        }
    } else {
        KvRenderPattern(format, index, dst);
    }
    return S_OK;
}

// The NV12 frame, laid out as in memory (luma rows, then interleaved chroma rows), copied
// row by row into the planes of the sample's surface.
HRESULT CRawVideoStream::FillSurface(int index, const KvVideoFormat& format, IMediaSample* pSample) {
    const size_t bytes = KvFrameBytes(format);
    if (!bytes || format.space != KvColorSpace::NV12) return E_INVALIDARG;
    // This reference is released near the end, so from here on failures are carried in hr instead
    // of returning early.
    IDirect3DSurface9* surface = KvSurfaceOf(pSample);
    if (!surface) return E_FAIL;
    D3DSURFACE_DESC desc = {};
    HRESULT hr = surface->GetDesc(&desc);
    // The surface may be larger than the frame, for example when its height is aligned, but not
    // smaller.
    if (SUCCEEDED(hr) && (desc.Format != D3DFMT_NV12 || desc.Width < (UINT)format.width ||
                          desc.Height < (UINT)format.height))
        hr = VFW_E_BUFFER_OVERFLOW;
    if (SUCCEEDED(hr)) {
        // The frame is read into a buffer first because surface rows lie a pitch apart. It also
        // means the surface is not locked while a source is read or when the stream ends.
        m_frameBytes.resize(bytes);
        hr = ReadFrame(index, format, m_frameBytes.data(), bytes);
    }
    D3DLOCKED_RECT locked = {};
    if (hr == S_OK) hr = surface->LockRect(&locked, nullptr, 0);
    if (hr == S_OK) {
        KvSurfacePlane planes[3];
        const UINT count = KvSurfacePlanes(D3DFMT_NV12, desc.Width, desc.Height, locked.Pitch, planes);
        if (count == 2) {
            auto* bits = static_cast<BYTE*>(locked.pBits);
            const size_t w = (size_t)format.width, h = (size_t)format.height;
            // Odd sizes round up to whole chroma pairs. A 5x3 frame has 3 luma rows of 5 bytes and
            // 2 chroma rows of 6, so 15 + 12 = 27 bytes.
            const size_t chromaRow = 2 * ((w + 1) / 2);
            const size_t rows[2] = {h, (h + 1) / 2};
            const size_t rowBytes[2] = {w, chromaRow};
            const BYTE* src = m_frameBytes.data();
            for (int p = 0; p < 2; ++p) {
                const size_t n = std::min(rowBytes[p], planes[p].rowBytes);
                for (size_t r = 0; r < rows[p] && r < planes[p].rows; ++r)
                    std::memcpy(bits + planes[p].offset + r * (size_t)planes[p].pitch, src + r * rowBytes[p], n);
                // Steps over the whole plane in the frame, even if fewer rows or bytes were
                // copied, so that chroma is read from its true start.
                src += rows[p] * rowBytes[p];
            }
        } else {
            hr = E_FAIL;
        }
        surface->UnlockRect();
    }
    surface->Release();
    if (hr != S_OK) return hr;
    // The pixels are in the surface and the sample has no memory of its own, so its data length is
    // 0.
    return pSample->SetActualDataLength(0);
}

HRESULT CRawVideoStream::FillFrame(int index, const KvVideoFormat& format, IMediaSample* pSample) {
    if (m_pSource->m_config.surfaces) return FillSurface(index, format, pSample);
    size_t bytes = KvFrameBytes(format);
    BYTE* dst = nullptr;
    HRESULT hr = pSample->GetPointer(&dst);
    if (FAILED(hr)) return hr;
    // The check comes before reading, so a frame too large for the buffer is never written and no
    // input frame is used up.
    if (!bytes || (size_t)pSample->GetSize() < bytes) return VFW_E_BUFFER_OVERFLOW;
    hr = ReadFrame(index, format, dst, bytes);
    if (hr != S_OK) return hr;
    return pSample->SetActualDataLength((LONG)bytes);
}

HRESULT CRawVideoStream::FillBuffer(IMediaSample* pSample) {
    const KvRawVideoSourceConfig& c = m_pSource->m_config;
    const int index = m_frame.load();
    if (index >= 1) m_firstFrameDone.Set();  // frame 0's delivery has returned
    // A negative count sets no limit. With 0 the stream ends at once, without waiting for the
    // start gate.
    if (c.frameCount >= 0 && index >= c.frameCount) return S_FALSE;
    if (index == 0 && !WaitToStart()) return S_FALSE;

    // A format change at this frame: the sample carries the new type.
    bool changed = false;
    auto change = c.typeChanges.find(index);
    if (change != c.typeChanges.end()) {
        m_current = change->second;
        changed = true;
    }
    {
        CAutoLock lock(&m_csPending);
        // A queued format wins over a typeChanges entry for the same frame. If several were queued
        // since the last frame, only the newest is used.
        if (!m_pending.empty()) {
            m_current = m_pending.back();
            m_pending.clear();
            changed = true;
        }
    }
    if (changed) {
        // Only this sample carries the type. Later frames go on in m_current without repeating it.
        CMediaType mt;
        HRESULT hr = KvBuildVideoType(m_current, &mt);
        if (FAILED(hr)) return hr;
        hr = pSample->SetMediaType(&mt);
        if (FAILED(hr)) return hr;
    }

    HRESULT hr = FillFrame(index, m_current, pSample);
    if (hr != S_OK) return hr;

    // Times come from the index and are not added up, so rounding does not build up between
    // frames. With startTime 0 and 400000 units a frame, frame 3 runs from 1200000 to 1600000.
    REFERENCE_TIME start = c.startTime + (REFERENCE_TIME)index * m_current.avgTimePerFrame;
    REFERENCE_TIME stop = start + m_current.avgTimePerFrame;
    if (c.setTimes) pSample->SetTime(&start, c.setStopTime ? &stop : nullptr);
    if (c.setMediaTimes) {
        // Media times count frames, not time: frame 3 spans 3 to 4.
        LONGLONG ms = index, me = index + 1;
        pSample->SetMediaTime(&ms, &me);
    }
    pSample->SetSyncPoint(c.allSyncPoints || c.syncPoints.count(index) ? TRUE : FALSE);
    pSample->SetDiscontinuity(c.discontinuities.count(index) ? TRUE : FALSE);
    pSample->SetPreroll(c.prerolls.count(index) ? TRUE : FALSE);
    if (c.typeSpecificFlags) {
        IMediaSample2* s2 = nullptr;
        if (SUCCEEDED(pSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&s2))) && s2) {
            AM_SAMPLE2_PROPERTIES props = {};
            s2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props));
            props.dwTypeSpecificFlags = c.typeSpecificFlags;
            // The size passed ends before dwSampleFlags, so only the leading fields are written
            // and the sync point, discontinuity and preroll flags set above stay as they are.
            s2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags), reinterpret_cast<BYTE*>(&props));
            s2->Release();
        }
    }
    // The index moves on only after the sample is complete. The next call sees it at 1 or more and
    // takes that as proof that frame 0 was delivered.
    m_frame = index + 1;
    return S_OK;
}
