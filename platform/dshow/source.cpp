/*
 * Keeps a filter's list of output pins and runs one worker thread per connected pin to produce its
 * samples. Activation commits the buffers, starts the worker and sends it init and then pause; the
 * worker then fills and delivers samples until a stop, the end of the stream or an error.
 * Deactivation decommits, sends stop and exit, and joins the thread. The control thread holds the
 * filter lock while it waits for the worker's replies, so code running on the worker must not wait
 * for that lock.
 */
#include "source.h"

#include <cwchar>
#include <new>

// The base receives the lock's address before m_cStateLock is constructed, so it may store the
// pointer but not lock it yet.
CSource::CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* phr)
    : CBaseFilter(pName, lpunk, &m_cStateLock, clsid, phr) {}

CSource::CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid) : CBaseFilter(pName, lpunk, &m_cStateLock, clsid) {}

CSource::~CSource() {
    // Each pin removes itself from the list as it is deleted.
    while (m_iPins != 0) delete m_paStreams[m_iPins - 1];
    // Null by now: RemovePin frees the array when the last pin leaves.
    delete[] m_paStreams;
}

int CSource::GetPinCount() {
    CAutoLock lock(&m_cStateLock);
    return m_iPins;
}

CBasePin* CSource::GetPin(int n) {
    CAutoLock lock(&m_cStateLock);
    if (n >= 0 && n < m_iPins) return m_paStreams[n];
    return nullptr;
}

HRESULT CSource::AddPin(CSourceStream* pStream) {
    CAutoLock lock(&m_cStateLock);
    // The array grows by exactly one slot, and a failed allocation leaves the old list intact.
    // With two pins, three slots are made and the new pin gets index 2.
    auto** streams = new (std::nothrow) CSourceStream*[m_iPins + 1];
    if (!streams) return E_OUTOFMEMORY;
    for (int i = 0; i < m_iPins; ++i) streams[i] = m_paStreams[i];
    streams[m_iPins] = pStream;
    delete[] m_paStreams;
    m_paStreams = streams;
    ++m_iPins;
    IncrementPinVersion();
    return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pStream) {
    CAutoLock lock(&m_cStateLock);
    for (int i = 0; i < m_iPins; ++i) {
        if (m_paStreams[i] == pStream) {
            // Closes the gap and keeps the order: removing index 1 of 4 moves 2 and 3 down to 1
            // and 2. The array keeps its size, so only m_iPins bounds the valid entries.
            for (int j = i + 1; j < m_iPins; ++j) m_paStreams[j - 1] = m_paStreams[j];
            --m_iPins;
            if (m_iPins == 0) {
                delete[] m_paStreams;
                m_paStreams = nullptr;
            }
            IncrementPinVersion();
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT CSource::FindPin(LPCWSTR Id, IPin** ppPin) { return CBaseFilter::FindPin(Id, ppPin); }

int CSource::FindPinNumber(IPin* iPin) {
    CAutoLock lock(&m_cStateLock);
    for (int i = 0; i < m_iPins; ++i)
        if (static_cast<IPin*>(m_paStreams[i]) == iPin) return i;
    return -1;
}

// ---- CSourceStream ------------------------------------------------------------------------------

CSourceStream::CSourceStream(LPCTSTR pObjectName, HRESULT* phr, CSource* ps, LPCWSTR pPinName)
    : CAMThread(phr), CBaseOutputPin(pObjectName, ps, ps->pStateLock(), phr, pPinName), m_pFilter(ps) {
    // The list stores a pin still under construction, so AddPin must not call into it. If adding
    // fails, the destructor's RemovePin finds nothing and returns S_FALSE.
    HRESULT hr = m_pFilter->AddPin(this);
    if (FAILED(hr) && phr) *phr = hr;
}

CSourceStream::~CSourceStream() { m_pFilter->RemovePin(this); }

HRESULT CSourceStream::QueryId(LPWSTR* Id) { return CBasePin::QueryId(Id); }

HRESULT CSourceStream::Active() {
    CAutoLock lock(m_pFilter->pStateLock());
    if (m_pFilter->IsActive()) return S_FALSE;
    if (!IsConnected()) return NOERROR;
    // Buffers must be committed before the worker starts asking for them.
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    if (!Create()) return E_FAIL;
    // Blocks until the worker answers with OnThreadCreate's result.
    hr = Init();
    if (FAILED(hr)) {
        // The worker has ended (OnThreadCreate failed): join it and give the buffers back, so
        // that the next activation starts afresh instead of finding a dead thread.
        Close();
        CBaseOutputPin::Inactive();
        return hr;
    }
    // Pause already starts delivery, so samples flow before the filter runs.
    return Pause();
}

HRESULT CSourceStream::Inactive() {
    CAutoLock lock(m_pFilter->pStateLock());
    if (!IsConnected()) return NOERROR;
    // Decommit first: a worker waiting for a buffer wakes and then sees the stop command.
    HRESULT hr = CBaseOutputPin::Inactive();
    if (FAILED(hr)) return hr;
    if (ThreadExists()) {
        hr = Stop();
        if (FAILED(hr)) return hr;
        hr = Exit();
        if (FAILED(hr)) return hr;
        Close();
    }
    return NOERROR;
}

DWORD CSourceStream::ThreadProc() {
    Command com;
    do {
        com = GetRequest();
        if (com != CMD_INIT) Reply((DWORD)E_UNEXPECTED);
    } while (com != CMD_INIT);

    HRESULT hr = OnThreadCreate();
    if (FAILED(hr)) {
        // Runs even though OnThreadCreate failed, so an override must cope with partial setup.
        OnThreadDestroy();
        Reply((DWORD)hr);
        return 1;
    }
    Reply(NOERROR);

    Command cmd;
    do {
        cmd = GetRequest();
        switch (cmd) {
            case CMD_EXIT:
                Reply(NOERROR);
                break;
            case CMD_RUN:
            case CMD_PAUSE:
                // Replying before the loop frees the control thread, which would otherwise wait
                // for the whole stream.
                Reply(NOERROR);
                DoBufferProcessingLoop();
                break;
            case CMD_STOP:
                // Answers a stop that ended the processing loop as well as one that arrives while
                // the worker is idle.
                Reply(NOERROR);
                break;
            default:
                Reply((DWORD)E_NOTIMPL);
                break;
        }
    } while (cmd != CMD_EXIT);

    OnThreadDestroy();
    return 0;
}

HRESULT CSourceStream::DoBufferProcessingLoop() {
    Command com;
    OnThreadStartPlay();
    do {
        // Commands are seen only between buffers, so a slow FillBuffer delays a stop by that long.
        while (!CheckRequest(&com)) {
            IMediaSample* pSample = nullptr;
            HRESULT hr = GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
            if (FAILED(hr) || !pSample) {
                // Decommitted: a command follows shortly.
                Sleep(1);
                continue;
            }
            hr = FillBuffer(pSample);
            if (hr == S_OK) {
                hr = Deliver(pSample);
                pSample->Release();
                // Downstream refused the sample: stop pushing (it will have reported why).
                if (hr != S_OK) return S_OK;
            } else if (hr == S_FALSE) {
                pSample->Release();
                DeliverEndOfStream();
                return S_OK;
            } else {
                pSample->Release();
                DeliverEndOfStream();
                m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
                return hr;
            }
        }
        if (com == CMD_RUN || com == CMD_PAUSE) {
            Reply(NOERROR);
        } else if (com != CMD_STOP) {
            Reply((DWORD)E_UNEXPECTED);
        }
    } while (com != CMD_STOP);
    // The stop is deliberately left unanswered: it stays pending, and ThreadProc's next GetRequest
    // picks it up and replies.
    return S_FALSE;
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* pMediaType) {
    CheckPointer(pMediaType, E_POINTER);
    CAutoLock lock(m_pFilter->pStateLock());
    CMediaType mt;
    // Uses the single-type overload, so a pin offering several types by position must override
    // this check too.
    HRESULT hr = GetMediaType(&mt);
    if (FAILED(hr)) return hr;
    return mt == *pMediaType ? NOERROR : E_FAIL;
}

HRESULT CSourceStream::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CheckPointer(pMediaType, E_POINTER);
    CAutoLock lock(m_pFilter->pStateLock());
    if (iPosition < 0) return E_INVALIDARG;
    // This is a success code, so callers must compare with S_OK rather than test SUCCEEDED.
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    return GetMediaType(pMediaType);
}

// A pin that overrides neither overload proposes no type and, through CheckMediaType, accepts
// none.
HRESULT CSourceStream::GetMediaType(CMediaType*) { return E_UNEXPECTED; }
