/*
 * Implements a renderer filter with one input pin that passes its calls on to the filter. Samples
 * arrive in Receive on the upstream thread, which blocks there while paused or until the sample's
 * start time, and then draws. m_InterfaceLock covers state changes, m_RendererLock is held for a
 * whole Receive, and m_WaitLock guards the stream flags and m_nPauseCount used with m_evState.
 * Where they nest, they are taken in that order. State changes and flushes raise the count to wake
 * a blocked Receive, which then looks at the state again.
 */
#include "renbase.h"

#include <chrono>
#include <new>

// ---- CRendererInputPin --------------------------------------------------------------------------

CRendererInputPin::CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR Name)
    : CBaseInputPin(NAME("Renderer pin"), pRenderer, &pRenderer->m_InterfaceLock, phr, Name),
      m_pRenderer(pRenderer) {}

// The renderer goes first and can veto: if it fails, the base pin's part is not run.
HRESULT CRendererInputPin::BreakConnect() {
    HRESULT hr = m_pRenderer->BreakConnect();
    if (FAILED(hr)) return hr;
    return CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = m_pRenderer->CompleteConnect(pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

// Here the base pin goes first, so the renderer sees only types the base has accepted.
HRESULT CRendererInputPin::SetMediaType(const CMediaType* pmt) {
    HRESULT hr = CBaseInputPin::SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    return m_pRenderer->SetMediaType(pmt);
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* pmt) { return m_pRenderer->CheckMediaType(pmt); }

HRESULT CRendererInputPin::Active() { return m_pRenderer->Active(); }

HRESULT CRendererInputPin::Inactive() {
    // The allocator is decommitted first, so an upstream thread waiting for a buffer is freed.
    HRESULT hr = CBaseInputPin::Inactive();
    m_pRenderer->Inactive();
    return hr;
}

HRESULT CRendererInputPin::EndOfStream() {
    // Receive holds this lock while it waits and draws, so the end of stream cannot overtake a
    // sample still in progress.
    CAutoLock lock(&m_pRenderer->m_RendererLock);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return m_pRenderer->EndOfStream();
}

// m_RendererLock must not be taken here: a blocked Receive holds it and leaves only once this call
// has woken it.
HRESULT CRendererInputPin::BeginFlush() {
    CBaseInputPin::BeginFlush();
    return m_pRenderer->BeginFlush();
}

HRESULT CRendererInputPin::EndFlush() {
    // The renderer's EndFlush waits for m_RendererLock, so any Receive in progress has left before
    // the base pin ends its flush.
    HRESULT hr = m_pRenderer->EndFlush();
    if (FAILED(hr)) return hr;
    return CBaseInputPin::EndFlush();
}

// The renderer calls back to CBaseInputPin::Receive by its qualified name; a plain virtual call
// would end up here again and recurse.
HRESULT CRendererInputPin::Receive(IMediaSample* pSample) { return m_pRenderer->Receive(pSample); }

// ---- CBaseRenderer ------------------------------------------------------------------------------

CBaseRenderer::CBaseRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(pName, pUnk, &m_InterfaceLock, RenderClass, phr) {}

CBaseRenderer::~CBaseRenderer() { delete m_pInputPin; }

HRESULT CBaseRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// The pin is made on first demand, so even counting the pins may create it.
int CBaseRenderer::GetPinCount() {
    if (!m_pInputPin) GetPin(0);
    return m_pInputPin ? 1 : 0;
}

CBasePin* CBaseRenderer::GetPin(int n) {
    CAutoLock lock(&m_InterfaceLock);
    if (n != 0) return nullptr;
    if (!m_pInputPin) {
        HRESULT hr = S_OK;
        m_pInputPin = new (std::nothrow) CRendererInputPin(this, &hr, L"In");
        if (m_pInputPin && FAILED(hr)) {
            // A half-built pin is discarded and the pointer cleared, so the next call tries again.
            delete m_pInputPin;
            m_pInputPin = nullptr;
        }
    }
    return m_pInputPin;
}

HRESULT CBaseRenderer::FindPin(LPCWSTR Id, IPin** ppPin) {
    CheckPointer(ppPin, E_POINTER);
    CheckPointer(Id, E_POINTER);
    if (std::wcscmp(Id, L"In") == 0 && GetPin(0)) {
        *ppPin = GetPin(0);
        (*ppPin)->AddRef();
        return S_OK;
    }
    *ppPin = nullptr;
    return VFW_E_NOT_FOUND;
}

// The count lets a waiter tell a real change from a spurious wake-up: it remembers the value it
// saw and sleeps until it differs.
void CBaseRenderer::WakeWaiters() {
    std::lock_guard<std::mutex> lock(m_WaitLock);
    ++m_nPauseCount;
    m_evState.notify_all();
}

HRESULT CBaseRenderer::BreakConnect() { return NOERROR; }

HRESULT CBaseRenderer::Stop() {
    CAutoLock lock(&m_InterfaceLock);
    if (m_State == State_Stopped) return NOERROR;
    HRESULT hr = CBaseFilter::Stop();
    // Must come after the state change and before taking m_RendererLock. A Receive blocked in a
    // wait holds that lock; once woken it sees the stopped state and leaves, while without the
    // wake-up Stop would wait for it forever.
    WakeWaiters();
    {
        // Wait for a Receive or EndOfStream in progress to leave.
        CAutoLock rendering(&m_RendererLock);
        std::lock_guard<std::mutex> wait(m_WaitLock);
        m_bEOS = FALSE;
        m_bEOSDelivered = FALSE;
        m_bHaveSample = FALSE;
    }
    if (m_bStreaming) {
        m_bStreaming = FALSE;
        // Runs after the streaming thread has left Receive.
        OnStopStreaming();
    }
    return hr;
}

HRESULT CBaseRenderer::Pause() {
    CAutoLock lock(&m_InterfaceLock);
    FILTER_STATE old = m_State;
    // Only a start from stopped clears the flags; pausing from running keeps the sample and
    // end-of-stream state.
    if (old == State_Stopped) {
        std::lock_guard<std::mutex> wait(m_WaitLock);
        m_bEOS = FALSE;
        m_bEOSDelivered = FALSE;
        m_bHaveSample = FALSE;
    }
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr)) return hr;
    if (old == State_Stopped && !m_bStreaming) {
        m_bStreaming = TRUE;
        OnStartStreaming();
    }
    // A Receive waiting for its start time wakes here, finds the paused state and holds its sample
    // until the next change.
    WakeWaiters();
    return hr;
}

HRESULT CBaseRenderer::Run(REFERENCE_TIME StartTime) {
    CAutoLock lock(&m_InterfaceLock);
    if (m_State == State_Running) return NOERROR;
    HRESULT hr = CBaseFilter::Run(StartTime);
    if (FAILED(hr)) return hr;
    if (!m_bStreaming) {
        m_bStreaming = TRUE;
        OnStartStreaming();
    }
    WakeWaiters();
    // Nothing will ever arrive at an unconnected renderer: it is complete at once. An end of
    // stream that arrived while paused is sent now.
    if (!m_pInputPin || !m_pInputPin->IsConnected()) {
        NotifyEvent(EC_COMPLETE, S_OK, 0);
    } else {
        bool send;
        {
            // The flags are read in their own scope because SendEndOfStream locks m_WaitLock
            // again, and std::mutex is not recursive.
            std::lock_guard<std::mutex> wait(m_WaitLock);
            send = m_bEOS && !m_bEOSDelivered;
        }
        if (send) SendEndOfStream();
    }
    return NOERROR;
}

HRESULT CBaseRenderer::GetState(DWORD dwMSecs, FILTER_STATE* State) {
    CheckPointer(State, E_POINTER);
    *State = m_State;
    // Only a connected, paused renderer can still be in transition; in the other cases the state
    // is final at once.
    if (m_State != State_Paused || !m_pInputPin || !m_pInputPin->IsConnected()) return S_OK;
    std::unique_lock<std::mutex> wait(m_WaitLock);
    // Pausing completes when a sample or the end of stream is in hand, or when a flush or state
    // change ends the wait. With dwMSecs 0 this is a plain poll that gives
    // VFW_S_STATE_INTERMEDIATE if nothing has arrived. INFINITE is replaced by 0x7FFFFFFF ms,
    // about 24.8 days.
    bool ready = m_evState.wait_for(wait, std::chrono::milliseconds(dwMSecs == INFINITE ? 0x7FFFFFFF : dwMSecs), [&] {
        return m_bHaveSample || m_bEOS || m_bFlushing || m_State != State_Paused;
    });
    return ready ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

// S_FALSE tells Receive to wait for the start time, S_OK to draw at once, and a failure code to
// drop the sample.
HRESULT CBaseRenderer::ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) { return S_FALSE; }

HRESULT CBaseRenderer::Receive(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    CAutoLock rendering(&m_RendererLock);
    HRESULT hr = m_pInputPin->CBaseInputPin::Receive(pSample);
    // Success codes other than S_OK also end here, so such a sample is not drawn.
    if (hr != S_OK) return hr;
    AM_SAMPLE2_PROPERTIES* props = m_pInputPin->SampleProps();
    // A sample can carry a format change; it is applied before drawing, because this sample is
    // already in the new format.
    if (props->pMediaType) {
        CMediaType carried;
        if (FAILED(carried.Set(*props->pMediaType))) return E_OUTOFMEMORY;
        hr = m_pInputPin->SetMediaType(&carried);
        if (FAILED(hr)) return hr;
    }

    REFERENCE_TIME start = 0, end = 0;
    bool timed = SUCCEEDED(pSample->GetTime(&start, &end));
    bool first;
    {
        std::lock_guard<std::mutex> wait(m_WaitLock);
        if (m_bEOS) return VFW_E_SAMPLE_REJECTED_EOS;
        // Remembered before the flag is set, so OnReceiveFirstSample runs once per start or flush,
        // and only if that sample arrives while paused.
        first = !m_bHaveSample;
        m_bHaveSample = TRUE;
        m_evState.notify_all();
    }
    if (first && m_State == State_Paused) OnReceiveFirstSample(pSample);

    // Every wake-up returns to the top, so the stopped, flushing and paused checks are made again
    // before anything is drawn.
    for (;;) {
        std::unique_lock<std::mutex> wait(m_WaitLock);
        if (m_State == State_Stopped || m_bFlushing) return VFW_E_WRONG_STATE;
        if (m_State == State_Paused) {
            LONG seen = m_nPauseCount;
            m_evState.wait(wait, [&] { return m_nPauseCount != seen; });
            continue;
        }
        // Unlocked so that Stop, Pause and BeginFlush can change the flags while the derived class
        // decides.
        wait.unlock();
        hr = ShouldDrawSampleNow(pSample, &start, &end);
        if (FAILED(hr)) return S_OK;  // dropped
        if (hr == S_FALSE && timed) {
            CRefTime now;
            // A sample whose start time has been reached or passed skips the wait and is drawn
            // immediately.
            if (SUCCEEDED(StreamTime(now)) && now.m_time < start) {
                // Wait for the start time, or for a change of state.
                REFERENCE_TIME due = start - now.m_time;
                wait.lock();
                LONG seen = m_nPauseCount;
                // Reference time counts 100 ns units, so dividing by 10 gives microseconds: 333333
                // units become 33333 µs, about 33 ms. A timeout means the sample is due; a changed
                // count means starting over.
                m_evState.wait_for(wait, std::chrono::microseconds(due / 10), [&] { return m_nPauseCount != seen; });
                if (m_nPauseCount != seen) continue;
                wait.unlock();
            }
        }
        break;
    }
    // Still under m_RendererLock, so Stop and EndFlush wait until the drawing is done.
    return DoRenderSample(pSample);
}

HRESULT CBaseRenderer::EndOfStream() {
    {
        std::lock_guard<std::mutex> wait(m_WaitLock);
        if (m_State == State_Stopped || m_bFlushing) return S_OK;
        m_bEOS = TRUE;
        m_evState.notify_all();
    }
    // While paused the end of stream is only recorded; Run sends it later.
    if (m_State == State_Running) return SendEndOfStream();
    return S_OK;
}

HRESULT CBaseRenderer::SendEndOfStream() {
    {
        std::lock_guard<std::mutex> wait(m_WaitLock);
        // EndOfStream and Run can both get here for the same end of stream; testing and setting
        // the flag under one lock lets EC_COMPLETE go out once.
        if (m_bEOSDelivered) return S_OK;
        m_bEOSDelivered = TRUE;
    }
    NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

HRESULT CBaseRenderer::BeginFlush() {
    {
        std::lock_guard<std::mutex> wait(m_WaitLock);
        m_bFlushing = TRUE;
        m_bEOS = FALSE;
        // Cleared together with m_bEOS, so the stream after the flush can report its own end.
        m_bEOSDelivered = FALSE;
        // Done in place because WakeWaiters would lock m_WaitLock a second time.
        ++m_nPauseCount;
        m_evState.notify_all();
    }
    return S_OK;
}

HRESULT CBaseRenderer::EndFlush() {
    CAutoLock rendering(&m_RendererLock);
    std::lock_guard<std::mutex> wait(m_WaitLock);
    m_bFlushing = FALSE;
    // The next sample counts as the first again, so GetState on a paused renderer waits for it.
    m_bHaveSample = FALSE;
    return S_OK;
}
