/*
 * Implements the base objects of a DirectShow filter: the filter itself, its pins, the enumerators
 * over pins and media types, and the output and input pins that move samples. Connecting starts on
 * one pin, which negotiates a media type, has the peer accept it through ReceiveConnection, then
 * completes; an output pin settles the shared allocator in that last step. The filter's Pause, Run
 * and Stop drive its connected pins, and an output pin's Active commits the allocator that
 * GetDeliveryBuffer draws from. State changes and connection changes take the lock passed in at
 * construction, while delivery calls run without it.
 */
#include "amfilter.h"

#include <cwchar>
#include <new>

namespace {

// Returns null both for a null name and for a failed allocation, so a caller that cares must test
// the source pointer too, as the CBasePin constructor does. The caller owns the array and frees it
// with delete[].
WCHAR* CopyName(LPCWSTR name) {
    if (!name) return nullptr;
    size_t n = std::wcslen(name);
    // The extra element holds the terminator, which the copy of n + 1 characters brings along.
    auto* copy = new (std::nothrow) WCHAR[n + 1];
    if (copy) std::wmemcpy(copy, name, n + 1);
    return copy;
}

// Truncates to fit and terminates the result; a null source gives an empty string. With cap 128
// and a 200-character source, 127 characters are copied and dst[127] becomes the terminator. The
// cap must be at least 1, since cap - 1 would wrap at zero.
void CopyBounded(WCHAR* dst, size_t cap, LPCWSTR src) {
    size_t n = src ? std::wcslen(src) : 0;
    if (n >= cap) n = cap - 1;
    if (n) std::wmemcpy(dst, src, n);
    dst[n] = 0;
}

}  // namespace

// ---- CBaseFilter ------------------------------------------------------------------------------

CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk), m_clsid(clsid), m_pLock(pLock) {}

CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr)
    : CUnknown(pName, pUnk, phr), m_clsid(clsid), m_pLock(pLock) {}

// Only the name and the clock are owned here. The graph and its event sink are held without a
// reference, so there is nothing to release for them.
CBaseFilter::~CBaseFilter() {
    delete[] m_pName;
    if (m_pClock) m_pClock->Release();
}

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Stream time is the clock reading less the start time given to Run: a clock at 1000 with a start
// of 400 gives 600. rtStream is left untouched on failure.
HRESULT CBaseFilter::StreamTime(CRefTime& rtStream) {
    if (!m_pClock) return VFW_E_NO_CLOCK;
    REFERENCE_TIME now = 0;
    HRESULT hr = m_pClock->GetTime(&now);
    if (FAILED(hr)) return hr;
    rtStream = now - m_tStart.m_time;
    return S_OK;
}

// Enumerators compare this number with the one they saved, so a change in the pin set has to
// change m_PinVersion for them to notice.
LONG CBaseFilter::GetPinVersion() { return m_PinVersion; }

LPAMOVIESETUP_FILTER CBaseFilter::GetSetupData() { return nullptr; }

HRESULT CBaseFilter::GetClassID(CLSID* pClsID) {
    CheckPointer(pClsID, E_POINTER);
    *pClsID = m_clsid;
    return S_OK;
}

// Stopping does not give up halfway: each connected pin is told, the first failure is kept as the
// result, and the state becomes stopped even when a pin reported an error.
HRESULT CBaseFilter::Stop() {
    CAutoLock lock(m_pLock);
    HRESULT hrResult = S_OK;
    if (m_State != State_Stopped) {
        int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Inactive();
                // Later failures do not replace the first one.
                if (FAILED(hr) && SUCCEEDED(hrResult)) hrResult = hr;
            }
        }
    }
    m_State = State_Stopped;
    return hrResult;
}

// Pins are activated only when leaving the stopped state; going from running to paused just
// changes m_State. A pin that fails to activate ends the call before m_State changes.
HRESULT CBaseFilter::Pause() {
    CAutoLock lock(m_pLock);
    if (m_State == State_Stopped) {
        int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Active();
                if (FAILED(hr)) return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

// Goes through Pause when stopped, so pins are active before their Run is called. Pause takes the
// same lock again, which works because a critical section can be re-entered by the thread that
// holds it.
HRESULT CBaseFilter::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(m_pLock);
    // Set before the pins are started, so StreamTime already uses the new start while they run
    // their own Run code. It is also updated when the filter is already running, although the pins
    // are not called again then.
    m_tStart = tStart;
    if (m_State == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    if (m_State != State_Running) {
        int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Run(tStart);
                if (FAILED(hr)) return hr;
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* State) {
    CheckPointer(State, E_POINTER);
    *State = m_State;
    return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
    CAutoLock lock(m_pLock);
    // The new clock is referenced before the old one is released, so setting the same clock again
    // cannot drop its last reference in between. Null removes the clock.
    if (pClock) pClock->AddRef();
    if (m_pClock) m_pClock->Release();
    m_pClock = pClock;
    return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
    CheckPointer(pClock, E_POINTER);
    CAutoLock lock(m_pLock);
    *pClock = m_pClock;
    // The caller receives its own reference. Without a clock the result is S_OK with a null
    // pointer.
    if (m_pClock) m_pClock->AddRef();
    return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** ppEnum) {
    // The second argument is the enumerator to copy from; null starts at the first pin. The new
    // enumerator begins with no references of its own here, unlike the filter, which it references
    // in its constructor.
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = new (std::nothrow) CEnumPins(this, nullptr);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

// A pin's identifier is its name, the same string that CBasePin::QueryId returns, so the two calls
// round-trip for named pins. Pins without a name are passed over, and among equal names the lowest
// index wins.
HRESULT CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    CheckPointer(ppPin, E_POINTER);
    CheckPointer(Id, E_POINTER);
    CAutoLock lock(m_pLock);
    int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
        CBasePin* pin = GetPin(i);
        if (pin && pin->Name() && std::wcscmp(pin->Name(), Id) == 0) {
            *ppPin = pin;
            // This reference lands on the owning filter, because pins forward their counting to
            // it.
            pin->AddRef();
            return S_OK;
        }
    }
    *ppPin = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
    CheckPointer(pInfo, E_POINTER);
    CopyBounded(pInfo->achName, MAX_FILTER_NAME, m_pName);
    pInfo->pGraph = m_pGraph;
    // The caller must release pGraph when it is not null.
    if (m_pGraph) m_pGraph->AddRef();
    return S_OK;
}

// Called with a graph on joining and with null on leaving. The graph pointer is stored without a
// reference, so leaving must clear it, and the sink is reset first so that no sink of an earlier
// graph remains if the new one has none.
HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    CAutoLock lock(m_pLock);
    m_pGraph = pGraph;
    m_pSink = nullptr;
    if (pGraph) {
        IMediaEventSink* sink = nullptr;
        if (SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink) {
            m_pSink = sink;
            sink->Release();  // the graph outlives its membership
        }
    }
    delete[] m_pName;
    m_pName = CopyName(pName);
    return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

// Returns E_NOTIMPL when the filter has no event sink, that is, outside a graph or in a graph that
// offers none.
HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    IMediaEventSink* sink = m_pSink;
    if (!sink) return E_NOTIMPL;
    // For EC_COMPLETE the caller's second parameter is replaced by this filter's IBaseFilter
    // pointer, which tells the receiver which filter finished.
    if (EventCode == EC_COMPLETE) EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    return sink->Notify(EventCode, EventParam1, EventParam2);
}

HRESULT CBaseFilter::ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE*) {
    if (!m_pGraph) return E_NOINTERFACE;
    return m_pGraph->Reconnect(pPin);
}

// ---- CBasePin ---------------------------------------------------------------------------------

CBasePin::CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
                   PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr), m_dir(dir), m_pLock(pLock), m_pFilter(pFilter) {
    m_pName = CopyName(pName);
    // A null m_pName is an error only when a name was given, because CopyName also returns null
    // for a null name.
    if (pName && !m_pName && phr) *phr = E_OUTOFMEMORY;
}

// Drops the peer reference if a connection is still recorded. BreakConnect is not called here, so
// derived pins release what they hold in their own destructors.
CBasePin::~CBasePin() {
    if (m_Connected) {
        m_Connected->Release();
        m_Connected = nullptr;
    }
    delete[] m_pName;
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
    if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
    // IUnknown is answered through the IPin base instead of being left to CUnknown, so repeated
    // queries for it yield the same pointer.
    if (riid == IID_IUnknown) return GetInterface(static_cast<IPin*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A pin has no lifetime of its own: its references are counted on the filter, so an outstanding
// pin pointer keeps the whole filter alive. m_pFilter must therefore be valid whenever a pin is
// referenced.
ULONG CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }

ULONG CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

LONG CBasePin::GetMediaTypeVersion() { return m_TypeVersion; }

HRESULT CBasePin::Active() { return S_OK; }

HRESULT CBasePin::Inactive() {
    // Clearing the error on deactivation lets the next run accept samples again.
    m_bRunTimeError = FALSE;
    return S_OK;
}

HRESULT CBasePin::Run(REFERENCE_TIME) { return S_OK; }

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    return m_mt.Set(*pmt);
}

// Two pins can connect only when their directions differ. CBaseOutputPin extends this check to
// obtain the peer's transport interface.
HRESULT CBasePin::CheckConnect(IPin* pPin) {
    PIN_DIRECTION dir;
    HRESULT hr = pPin->QueryDirection(&dir);
    if (FAILED(hr)) return hr;
    if (dir == m_dir) return VFW_E_INVALID_DIRECTION;
    return S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }

HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }

// With no types offered here, an enumerator over this pin ends at once, because it stops at the
// first answer other than S_OK.
HRESULT CBasePin::GetMediaType(int, CMediaType*) { return E_UNEXPECTED; }

// Starts a connection from this side. A null pmt leaves the type fully open; a given one may be
// complete or partial, which AgreeMediaType tells apart. The filter must be stopped unless the pin
// allows reconnecting while active.
HRESULT CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pReceivePin, E_POINTER);
    CAutoLock lock(m_pLock);
    if (m_Connected) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
    CMediaType partial;
    if (pmt) {
        HRESULT hr = partial.Set(*pmt);
        if (FAILED(hr)) return hr;
    }
    HRESULT hr = AgreeMediaType(pReceivePin, pmt ? &partial : nullptr);
    if (FAILED(hr)) return hr;
    return S_OK;
}

// Tries one concrete type from start to finish. A failure undoes the steps taken, so TryMediaTypes
// can call this again with the next candidate from an unconnected state.
HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(pmt);
    // Exactly S_OK is required: S_FALSE passes SUCCEEDED but means the type is refused.
    if (hr == S_OK) {
        // The peer is recorded before the type is set and the peer is called, so overrides that
        // run during those steps can already see m_Connected.
        m_Connected = pReceivePin;
        m_Connected->AddRef();
        hr = SetMediaType(pmt);
        if (SUCCEEDED(hr)) {
            hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
            if (SUCCEEDED(hr)) {
                hr = CompleteConnect(pReceivePin);
                if (SUCCEEDED(hr)) return S_OK;
                // The peer has already recorded the connection in ReceiveConnection, so it must be
                // told to drop it when completion fails on this side.
                pReceivePin->Disconnect();
            }
        }
    } else if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) {
        // S_FALSE, E_FAIL and E_INVALIDARG are folded into one refusal code; more specific errors
        // pass through unchanged.
        hr = VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (m_Connected) {
        m_Connected->Release();
        m_Connected = nullptr;
    }
    // Releases what CheckConnect or CompleteConnect acquired in a derived pin, such as the output
    // pin's input interface and allocator.
    BreakConnect();
    return hr;
}

// Walks one enumerator and stops at the first type that connects. When none does, the result is
// the last informative failure, or VFW_E_NO_ACCEPTABLE_TYPES if there was none.
HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
    HRESULT hr = pEnum->Reset();
    if (FAILED(hr)) return hr;
    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* candidate = nullptr;
        ULONG fetched = 0;
        hr = pEnum->Next(1, &candidate, &fetched);
        if (hr != S_OK || fetched != 1 || !candidate) {
            if (candidate) DeleteMediaType(candidate);
            return hrFailure;
        }
        // The candidate is copied and freed at once, so no path through the attempt below has to
        // release it.
        CMediaType mt(*candidate);
        DeleteMediaType(candidate);
        if (!pmt || mt.MatchesPartial(pmt)) {
            hr = AttemptConnection(pReceivePin, &mt);
            if (SUCCEEDED(hr)) return S_OK;
            // Remember a failure that says more than "not accepted".
            if (hr != VFW_E_TYPE_NOT_ACCEPTED && hr != E_FAIL && hr != E_INVALIDARG) hrFailure = hr;
        }
    }
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
    // A fully specified type gets a single attempt, with no enumeration of either side's types.
    if (pmt && !pmt->IsPartiallySpecified()) return AttemptConnection(pReceivePin, pmt);
    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int pass = 0; pass < 2; ++pass) {
        // Picks whose list goes first. With m_bTryMyTypesFirst false, pass 0 compares true with
        // false and uses the peer's types, and pass 1 compares false with false and uses this
        // pin's. With the flag set the order is reversed.
        bool mine = (pass == 0) == (m_bTryMyTypesFirst != FALSE);
        IEnumMediaTypes* types = nullptr;
        HRESULT hr = mine ? EnumMediaTypes(&types) : pReceivePin->EnumMediaTypes(&types);
        if (SUCCEEDED(hr) && types) {
            hr = TryMediaTypes(pReceivePin, pmt, types);
            types->Release();
            if (SUCCEEDED(hr)) return S_OK;
            if (hr != VFW_E_NO_ACCEPTABLE_TYPES) hrFailure = hr;
        }
    }
    return hrFailure;
}

// The receiving half of a connection, called from the peer's AttemptConnection. It repeats the
// direction and type checks for this pin, then records the peer, sets the type and completes. Each
// failure after CheckConnect was called runs BreakConnect and leaves the pin unconnected.
HRESULT CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pConnector, E_POINTER);
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(m_pLock);
    if (m_Connected) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType mt;
    hr = mt.Set(*pmt);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(&mt);
    if (hr != S_OK) {
        BreakConnect();
        return (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
    }
    m_Connected = pConnector;
    m_Connected->AddRef();
    hr = SetMediaType(&mt);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pConnector);
        if (SUCCEEDED(hr)) return S_OK;
    }
    m_Connected->Release();
    m_Connected = nullptr;
    BreakConnect();
    return hr;
}

// Returns S_FALSE when there was nothing to disconnect. If BreakConnect fails, the peer reference
// is kept and the pin stays connected. The caller is expected to hold the lock, as Disconnect
// does.
HRESULT CBasePin::DisconnectInternal() {
    if (!m_Connected) return S_FALSE;
    HRESULT hr = BreakConnect();
    if (FAILED(hr)) return hr;
    m_Connected->Release();
    m_Connected = nullptr;
    return S_OK;
}

HRESULT CBasePin::Disconnect() {
    CAutoLock lock(m_pLock);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    return DisconnectInternal();
}

HRESULT CBasePin::ConnectedTo(IPin** pPin) {
    CheckPointer(pPin, E_POINTER);
    CAutoLock lock(m_pLock);
    *pPin = m_Connected;
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    m_Connected->AddRef();
    return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(m_pLock);
    // An unconnected pin still fills the structure with defined values, zeroed apart from a fixed
    // sample size of 1, alongside the error.
    if (!m_Connected) {
        std::memset(pmt, 0, sizeof(*pmt));
        pmt->lSampleSize = 1;
        pmt->bFixedSizeSamples = TRUE;
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
    CheckPointer(pInfo, E_POINTER);
    pInfo->pFilter = m_pFilter;
    if (m_pFilter) m_pFilter->AddRef();
    CopyBounded(pInfo->achName, MAX_PIN_NAME, m_pName);
    pInfo->dir = m_dir;
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
    CheckPointer(pPinDir, E_POINTER);
    *pPinDir = m_dir;
    return S_OK;
}

// The string comes from CoTaskMemAlloc, so the caller frees it with CoTaskMemFree. A pin without a
// name yields an empty string rather than an error.
HRESULT CBasePin::QueryId(LPWSTR* Id) {
    CheckPointer(Id, E_POINTER);
    size_t n = m_pName ? std::wcslen(m_pName) : 0;
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc((n + 1) * sizeof(WCHAR)));
    if (!*Id) return E_OUTOFMEMORY;
    if (n) std::wmemcpy(*Id, m_pName, n);
    (*Id)[n] = 0;
    return S_OK;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pmt, E_POINTER);
    CMediaType mt;
    if (FAILED(mt.Set(*pmt))) return E_OUTOFMEMORY;
    HRESULT hr = CheckMediaType(&mt);
    // A failed check is reported as S_FALSE, so a refusal reads as "no" instead of as a failed
    // call.
    return FAILED(hr) ? S_FALSE : hr;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = new (std::nothrow) CEnumMediaTypes(this, nullptr);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT CBasePin::EndOfStream() { return S_OK; }

HRESULT CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

HRESULT CBasePin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

HRESULT CBasePin::SetSink(IQualityControl* piqc) {
    CAutoLock lock(m_pLock);
    // The sink is stored without a reference, so whoever sets it must keep it alive or reset it
    // with null.
    m_pQSink = piqc;
    return S_OK;
}

// ---- CEnumPins / CEnumMediaTypes ----------------------------------------------------------------

CEnumPins::CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins) : m_pFilter(pFilter) {
    m_pFilter->AddRef();
    m_Version = m_pFilter->GetPinVersion();
    // A clone takes the source's position and version rather than the current version, so it
    // counts as out of date exactly when the source would.
    if (pEnumPins) {
        m_Position = pEnumPins->m_Position;
        m_Version = pEnumPins->m_Version;
    }
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

// Hands out up to cPins referenced pins and returns S_FALSE when fewer were available: asking for
// 3 with 2 left stores 2. The count pointer may be null only when at most one pin is asked for,
// since a short result could not be told otherwise.
HRESULT CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
    CheckPointer(ppPins, E_POINTER);
    if (pcFetched) *pcFetched = 0;
    else if (cPins > 1) return E_INVALIDARG;
    if (m_Version != m_pFilter->GetPinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG fetched = 0;
    int count = m_pFilter->GetPinCount();
    while (fetched < cPins && m_Position < count) {
        CBasePin* pin = m_pFilter->GetPin(m_Position++);
        // A null slot uses up an index but not a place in the output array.
        if (!pin) continue;
        ppPins[fetched] = pin;
        pin->AddRef();
        ++fetched;
    }
    if (pcFetched) *pcFetched = fetched;
    return fetched == cPins ? S_OK : S_FALSE;
}

// Moves only if enough pins remain. With 5 pins and position 3, skipping 3 returns S_FALSE and the
// position stays 3.
HRESULT CEnumPins::Skip(ULONG cPins) {
    if (m_Version != m_pFilter->GetPinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    int count = m_pFilter->GetPinCount();
    if ((ULONG)(count - m_Position) < cPins) return S_FALSE;
    m_Position += (int)cPins;
    return S_OK;
}

HRESULT CEnumPins::Reset() {
    // Taking the current version is what makes an out-of-date enumerator usable again.
    m_Version = m_pFilter->GetPinVersion();
    m_Position = 0;
    return S_OK;
}

HRESULT CEnumPins::Clone(IEnumPins** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    if (m_Version != m_pFilter->GetPinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    *ppEnum = new (std::nothrow) CEnumPins(m_pFilter, this);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnum) : m_pPin(pPin) {
    m_pPin->AddRef();
    m_Version = m_pPin->GetMediaTypeVersion();
    if (pEnum) {
        m_Position = pEnum->m_Position;
        m_Version = pEnum->m_Version;
    }
}

CEnumMediaTypes::~CEnumMediaTypes() { m_pPin->Release(); }

HRESULT CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) {
    CheckPointer(ppMediaTypes, E_POINTER);
    if (pcFetched) *pcFetched = 0;
    else if (cMediaTypes > 1) return E_INVALIDARG;
    if (m_Version != m_pPin->GetMediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG fetched = 0;
    while (fetched < cMediaTypes) {
        CMediaType mt;
        // The number of types is not known in advance; the list ends at the first index for which
        // the pin does not answer S_OK.
        if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) break;
        ++m_Position;
        // Each returned type is a separate allocation that the caller frees with DeleteMediaType,
        // as TryMediaTypes does.
        AM_MEDIA_TYPE* copy = CreateMediaType(&mt);
        if (!copy) break;
        ppMediaTypes[fetched++] = copy;
    }
    if (pcFetched) *pcFetched = fetched;
    return fetched == cMediaTypes ? S_OK : S_FALSE;
}

// Probes one index at a time because there is no count to compare with. Unlike CEnumPins::Skip, it
// keeps the progress made: with 2 types left, skipping 3 moves past both and returns S_FALSE.
HRESULT CEnumMediaTypes::Skip(ULONG cMediaTypes) {
    if (m_Version != m_pPin->GetMediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    while (cMediaTypes) {
        CMediaType mt;
        if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) return S_FALSE;
        ++m_Position;
        --cMediaTypes;
    }
    return S_OK;
}

HRESULT CEnumMediaTypes::Reset() {
    m_Position = 0;
    m_Version = m_pPin->GetMediaTypeVersion();
    return S_OK;
}

HRESULT CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    if (m_Version != m_pPin->GetMediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    *ppEnum = new (std::nothrow) CEnumMediaTypes(m_pPin, this);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

// ---- CBaseOutputPin ---------------------------------------------------------------------------

CBaseOutputPin::CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                               LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() {
    if (m_pAllocator) m_pAllocator->Release();
    if (m_pInputPin) m_pInputPin->Release();
}

// Commits the allocator so that buffers can be obtained. A connected output pin without one cannot
// be activated, which makes the filter's Pause fail.
HRESULT CBaseOutputPin::Active() {
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
    m_bRunTimeError = FALSE;
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    // Decommitting also makes a thread waiting in GetBuffer return, so a streaming thread is not
    // left blocked when the filter stops.
    return m_pAllocator->Decommit();
}

// Besides the direction, the peer must offer IMemInputPin. The interface is kept in m_pInputPin
// because CompleteConnect and Deliver use it; BreakConnect gives it back.
HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr)) return hr;
    IMemInputPin* input = nullptr;
    hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input));
    if (FAILED(hr) || !input) return VFW_E_NO_TRANSPORT;
    if (m_pInputPin) m_pInputPin->Release();
    m_pInputPin = input;
    return S_OK;
}

// Undoes CheckConnect and CompleteConnect. It tolerates either member being null, since an attempt
// can fail before the allocator or the interface was obtained.
HRESULT CBaseOutputPin::BreakConnect() {
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) { return DecideAllocator(m_pInputPin, &m_pAllocator); }

// Agrees on an allocator with the input pin. Each candidate must pass DecideBufferSize and then be
// accepted by NotifyAllocator; on success ppAlloc holds one reference, and on failure it is null.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    CheckPointer(pPin, E_POINTER);
    CheckPointer(ppAlloc, E_POINTER);
    if (*ppAlloc) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }
    ALLOCATOR_PROPERTIES prop = {};
    // The result is not checked: an input pin may have no requirements, as CBaseInputPin answers
    // E_NOTIMPL, and the zeroed structure then stands, with the alignment raised to 1 below.
    pPin->GetAllocatorRequirements(&prop);
    if (prop.cbAlign == 0) prop.cbAlign = 1;

    // The peer's allocator first, then one of our own.
    HRESULT hr = pPin->GetAllocator(ppAlloc);
    if (SUCCEEDED(hr) && *ppAlloc) {
        hr = DecideBufferSize(*ppAlloc, &prop);
        if (SUCCEEDED(hr)) {
            hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
            if (SUCCEEDED(hr)) return S_OK;
        }
    }
    // The peer's allocator was refused at some step, so its reference is dropped before
    // InitAllocator writes to the same pointer.
    if (*ppAlloc) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }
    hr = InitAllocator(ppAlloc);
    if (SUCCEEDED(hr)) {
        // A pin that answers success without making an allocator cannot stream.
        if (!*ppAlloc) return VFW_E_NO_ALLOCATOR;
        hr = DecideBufferSize(*ppAlloc, &prop);
        if (SUCCEEDED(hr)) {
            hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
            if (SUCCEEDED(hr)) return S_OK;
        }
    }
    if (*ppAlloc) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }
    return hr;
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
    IMemAllocator* allocator = m_pAllocator;
    if (!allocator) return E_NOINTERFACE;
    return allocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

// Passes the peer's answer straight back, so S_FALSE from a flushing input pin reaches the caller,
// who must not treat it as S_OK.
HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
    IMemInputPin* input = m_pInputPin;
    if (!input) return VFW_E_NOT_CONNECTED;
    return input->Receive(pSample);
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
    CheckPointer(ppAlloc, E_POINTER);
    HRESULT hr = S_OK;
    auto* allocator = new (std::nothrow) CMemAllocator(NAME("CMemAllocator"), nullptr, &hr);
    if (!allocator) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete allocator;
        return hr;
    }
    // A new allocator starts with no references; this query adds the one the caller receives. The
    // non-delegating form is called directly on the concrete object.
    return allocator->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(ppAlloc));
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
    IPin* peer = m_Connected;
    if (!peer) return VFW_E_NOT_CONNECTED;
    return peer->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    IPin* peer = m_Connected;
    if (!peer) return VFW_E_NOT_CONNECTED;
    return peer->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    IPin* peer = m_Connected;
    if (!peer) return VFW_E_NOT_CONNECTED;
    return peer->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    IPin* peer = m_Connected;
    if (!peer) return VFW_E_NOT_CONNECTED;
    return peer->NewSegment(tStart, tStop, dRate);
}

// ---- CBaseInputPin ----------------------------------------------------------------------------

CBaseInputPin::CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                             LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
    if (m_pAllocator) m_pAllocator->Release();
    if (m_pOwnedSampleType) DeleteMediaType(m_pOwnedSampleType);
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

// Ends flushing as well as the error state, so neither carries over to the next run.
HRESULT CBaseInputPin::Inactive() {
    m_bRunTimeError = FALSE;
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    m_bFlushing = FALSE;
    return m_pAllocator->Decommit();
}

HRESULT CBaseInputPin::BreakConnect() {
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

// Decides whether a sample may be taken. Only S_OK means yes. Flushing is tested before the
// run-time error, so with both set the answer is S_FALSE, not an error.
HRESULT CBaseInputPin::CheckStreaming() {
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (m_bFlushing) return S_FALSE;
    if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

// Creates the allocator on first request and keeps it, so repeated calls in one connection return
// the same object. The pin holds one reference and the caller gets another.
HRESULT CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    CheckPointer(ppAllocator, E_POINTER);
    CAutoLock lock(m_pLock);
    if (!m_pAllocator) {
        HRESULT hr = S_OK;
        auto* allocator = new (std::nothrow) CMemAllocator(NAME("CMemAllocator"), nullptr, &hr);
        if (!allocator) return E_OUTOFMEMORY;
        if (FAILED(hr)) {
            delete allocator;
            return hr;
        }
        allocator->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&m_pAllocator));
    }
    *ppAllocator = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    CheckPointer(pAllocator, E_POINTER);
    CAutoLock lock(m_pLock);
    // Referenced before the old one is released, because the peer often passes back the very
    // allocator that GetAllocator handed out.
    pAllocator->AddRef();
    if (m_pAllocator) m_pAllocator->Release();
    m_pAllocator = pAllocator;
    m_bReadOnly = bReadOnly;
    return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

// Checks that the sample may be accepted, gathers its properties in m_SampleProps and validates a
// type change it carries. It does not consume the data; S_OK tells a derived pin that it can go on
// to process the sample.
HRESULT CBaseInputPin::Receive(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;

    // The type copied from an earlier sample is freed here, so a pointer to it must not be kept
    // past the next Receive.
    if (m_pOwnedSampleType) {
        DeleteMediaType(m_pOwnedSampleType);
        m_pOwnedSampleType = nullptr;
    }
    IMediaSample2* sample2 = nullptr;
    if (SUCCEEDED(pSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2))) && sample2) {
        hr = sample2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE*>(&m_SampleProps));
        sample2->Release();
        if (FAILED(hr)) return hr;
    } else {
        // A sample without the properties interface: gather them through its getters.
        m_SampleProps = KvReadSampleProps(pSample);
        // GetMediaType hands over an allocation, which the pin holds in m_pOwnedSampleType until
        // the next sample or its destruction, so that pMediaType stays valid meanwhile.
        if (pSample->GetMediaType(&m_pOwnedSampleType) == S_OK && m_pOwnedSampleType) {
            m_SampleProps.pMediaType = m_pOwnedSampleType;
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
        }
    }

    if (!(m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) || !m_SampleProps.pMediaType) return S_OK;
    CMediaType carried;
    hr = GetCarriedMediaType(pSample, &carried);
    // S_FALSE means no type was attached after all, which counts as no change, so the sample is
    // accepted.
    if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
    hr = CheckMediaType(&carried);
    if (hr == S_OK) return S_OK;
    // A type the pin cannot take ends the stream with an error.
    m_bRunTimeError = TRUE;
    // The error flag is set first, so later samples are refused by CheckStreaming until Inactive
    // or EndFlush clears it.
    EndOfStream();
    m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
    return VFW_E_INVALIDMEDIATYPE;
}

// Copies the sample's attached type into pmt and frees the allocation the sample handed out.
// S_FALSE means the sample carries no type, and pmt is then unchanged.
HRESULT CBaseInputPin::GetCarriedMediaType(IMediaSample* pSample, CMediaType* pmt) {
    CheckPointer(pSample, E_POINTER);
    CheckPointer(pmt, E_POINTER);
    AM_MEDIA_TYPE* carried = nullptr;
    if (pSample->GetMediaType(&carried) != S_OK || carried == nullptr) return S_FALSE;
    const HRESULT hr = pmt->Set(*carried);
    DeleteMediaType(carried);
    return hr;
}

// Stops at the first sample whose result is not S_OK and does not count it. If the third of five
// returns S_FALSE, the count is 2 and the call returns S_FALSE. With zero samples it returns S_OK
// and a count of 0.
HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) {
    CheckPointer(pSamples, E_POINTER);
    HRESULT hr = S_OK;
    LONG done = 0;
    while (done < nSamples) {
        hr = Receive(pSamples[done]);
        if (hr != S_OK) break;
        ++done;
    }
    if (nSamplesProcessed) *nSamplesProcessed = done;
    return hr;
}

HRESULT CBaseInputPin::ReceiveCanBlock() { return S_OK; }

// From here on Receive answers S_FALSE, until EndFlush or Inactive clears the flag.
HRESULT CBaseInputPin::BeginFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing = TRUE;
    return S_OK;
}

HRESULT CBaseInputPin::EndFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing = FALSE;
    // A flush also ends the error state left by a rejected type change, so streaming can resume
    // without stopping the filter.
    m_bRunTimeError = FALSE;
    return S_OK;
}
