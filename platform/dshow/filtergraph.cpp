/*
 * Holds a set of filters, connects their pins directly, moves them together between stopped,
 * paused and running, and passes their events to the application. Run goes through Pause when the
 * graph is stopped, and Pause calls PrepareRun, which hands out the clock and resets completion.
 * State changes reach the filters in DownstreamFirst order. Filters report back through Notify,
 * which merges the renderers' EC_COMPLETE events into one and wakes GetEvent and
 * WaitForCompletion. Control calls take m_csGraph and events take m_evLock; no filter is called
 * while m_evLock is held.
 */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include <win32/format.h>

#include "amalloc.h"
#include "graph.h"

namespace {

// ---- filter enumerator --------------------------------------------------------------------------

class CEnumFilters final : public KvRefCounted<CEnumFilters, IEnumFilters> {
public:
    explicit CEnumFilters(std::vector<IBaseFilter*> filters, size_t position = 0)
        : m_filters(std::move(filters)), m_position(position) {
        // The enumerator works on its own copy of the list and holds each filter in it, so filters
        // added to or removed from the graph later do not disturb it.
        for (IBaseFilter* f : m_filters) f->AddRef();
    }
    ~CEnumFilters() {
        for (IBaseFilter* f : m_filters) f->Release();
    }
    HRESULT Next(ULONG c, IBaseFilter** pp, ULONG* pcFetched) override {
        CheckPointer(pp, E_POINTER);
        if (!pcFetched && c > 1) return E_INVALIDARG;
        ULONG fetched = 0;
        // With three filters, Next(2) gives two and S_OK; a second Next(2) gives the last one and
        // S_FALSE.
        while (fetched < c && m_position < m_filters.size()) {
            pp[fetched] = m_filters[m_position++];
            pp[fetched]->AddRef();
            ++fetched;
        }
        if (pcFetched) *pcFetched = fetched;
        return fetched == c ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG c) override {
        // m_position never passes the size, so this unsigned difference cannot wrap, while
        // m_position + c could. With three filters at position 2, Skip(2) moves to 3 and returns
        // S_FALSE.
        if (m_filters.size() - m_position < c) {
            m_position = m_filters.size();
            return S_FALSE;
        }
        m_position += c;
        return S_OK;
    }
    HRESULT Reset() override {
        m_position = 0;
        return S_OK;
    }
    // The copy starts at the current position, and its constructor adds its own references to the
    // filters.
    HRESULT Clone(IEnumFilters** pp) override {
        CheckPointer(pp, E_POINTER);
        *pp = new (std::nothrow) CEnumFilters(m_filters, m_position);
        return *pp ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::vector<IBaseFilter*> m_filters;
    size_t m_position;
};

// ---- helpers over pins --------------------------------------------------------------------------

std::vector<IPin*> PinsOf(IBaseFilter* filter) {
    // Each pin in the result carries the reference Next gave it, which the caller drops with
    // ReleaseAll. A filter whose enumeration fails yields an empty list.
    std::vector<IPin*> pins;
    IEnumPins* e = nullptr;
    if (FAILED(filter->EnumPins(&e)) || !e) return pins;
    IPin* pin = nullptr;
    ULONG fetched = 0;
    while (e->Next(1, &pin, &fetched) == S_OK && fetched == 1) pins.push_back(pin);
    e->Release();
    return pins;
}

void ReleaseAll(std::vector<IPin*>& pins) {
    for (IPin* p : pins) p->Release();
    pins.clear();
}

PIN_DIRECTION DirectionOf(IPin* pin) {
    // A pin whose query fails without setting dir counts as an input.
    PIN_DIRECTION dir = PINDIR_INPUT;
    pin->QueryDirection(&dir);
    return dir;
}

// The result is not a held reference. It is null on failure, and InGraph then answers false,
// because AddFilter refuses null filters.
IBaseFilter* OwnerOf(IPin* pin) {
    PIN_INFO info = {};
    if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
    if (info.pFilter) info.pFilter->Release();  // the graph holds the filter
    return info.pFilter;
}

// ---- the graph ------------------------------------------------------------------------------------

class CFilterGraph : public CUnknown,
                     public IGraphBuilder,
                     public IMediaControl,
                     public IMediaEventEx,
                     public IMediaEventSink,
                     public IMediaFilter {
public:
    CFilterGraph() : CUnknown(NAME("Filter graph"), nullptr) {
        // Manual reset: the handle stays set for all waiters until GetEvent empties the queue or
        // SetNotifyFlags clears it.
        m_hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~CFilterGraph() override {
        // All filters are stopped before any is removed, so none still streams into a neighbour
        // that is being taken apart. The graph's clock reference goes last, after RemoveAt has
        // taken the clock from each filter.
        StopFilters();
        {
            CAutoLock lock(&m_csGraph);
            while (!m_filters.empty()) RemoveAt(m_filters.size() - 1);
        }
        if (m_pClock) m_pClock->Release();
        if (m_hEvent) CloseHandle(m_hEvent);
    }

    // IUnknown: every interface is answered by the graph itself.
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IGraphBuilder || riid == IID_IFilterGraph)
            return GetInterface(static_cast<IGraphBuilder*>(this), ppv);
        // IDispatch is a base of both IMediaControl and IMediaEventEx, so one path must be picked.
        // Always taking this one gives callers the same pointer for the same interface.
        if (riid == IID_IMediaControl || riid == IID_IDispatch)
            return GetInterface(static_cast<IMediaControl*>(this), ppv);
        if (riid == IID_IMediaEventEx || riid == IID_IMediaEvent)
            return GetInterface(static_cast<IMediaEventEx*>(this), ppv);
        if (riid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
        if (riid == IID_IMediaFilter || riid == IID_IPersist)
            return GetInterface(static_cast<IMediaFilter*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    // ---- IFilterGraph ----
    HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override {
        CheckPointer(pFilter, E_POINTER);
        CAutoLock lock(&m_csGraph);
        for (const Entry& e : m_filters)
            if (e.filter == pFilter) return E_INVALIDARG;
        std::wstring name = pName ? pName : L"Filter";
        HRESULT result = S_OK;
        // A filter added without a name is always numbered: the first becomes "Filter 0001" and
        // the result is S_OK. A given name is changed only when taken: a second "Source" becomes
        // "Source 0001" and the caller gets VFW_S_DUPLICATE_NAME.
        if (FindByName(name) || !pName) {
            std::wstring base = name;
            for (int n = 1; n < 10000; ++n) {
                name = base + KvFormat(L" %04d", n);
                if (!FindByName(name)) break;
            }
            if (pName) result = VFW_S_DUPLICATE_NAME;
        }
        // Joining comes before the filter is referenced and listed, so a refusal leaves nothing to
        // undo.
        HRESULT hr = pFilter->JoinFilterGraph(static_cast<IGraphBuilder*>(this), name.c_str());
        if (FAILED(hr)) return hr;
        pFilter->AddRef();
        m_filters.push_back({pFilter, name});
        // In a stopped graph with no chosen clock this can wait, since PrepareRun hands the clock
        // to all filters.
        if (m_state != State_Stopped || m_clockChosen) pFilter->SetSyncSource(m_pClock);
        return result;
    }

    HRESULT RemoveFilter(IBaseFilter* pFilter) override {
        CheckPointer(pFilter, E_POINTER);
        CAutoLock lock(&m_csGraph);
        for (size_t i = 0; i < m_filters.size(); ++i)
            if (m_filters[i].filter == pFilter) {
                RemoveAt(i);
                return S_OK;
            }
        return VFW_E_NOT_FOUND;
    }

    HRESULT EnumFilters(IEnumFilters** ppEnum) override {
        CheckPointer(ppEnum, E_POINTER);
        CAutoLock lock(&m_csGraph);
        // The plain pointers are enough here: the enumerator adds its references while m_csGraph
        // still keeps the filters in the list.
        std::vector<IBaseFilter*> filters;
        for (const Entry& e : m_filters) filters.push_back(e.filter);
        *ppEnum = new (std::nothrow) CEnumFilters(std::move(filters));
        return *ppEnum ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override {
        CheckPointer(ppFilter, E_POINTER);
        CheckPointer(pName, E_POINTER);
        CAutoLock lock(&m_csGraph);
        *ppFilter = FindByName(pName);
        // FindByName adds no reference; the one for the caller is added below, still under the
        // lock, so the filter cannot be removed in between.
        if (!*ppFilter) return VFW_E_NOT_FOUND;
        (*ppFilter)->AddRef();
        return S_OK;
    }

    HRESULT ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override {
        CheckPointer(ppinOut, E_POINTER);
        CheckPointer(ppinIn, E_POINTER);
        CAutoLock lock(&m_csGraph);
        if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
        if (DirectionOf(ppinOut) != PINDIR_OUTPUT || DirectionOf(ppinIn) != PINDIR_INPUT)
            return VFW_E_INVALID_DIRECTION;
        if (!InGraph(OwnerOf(ppinOut)) || !InGraph(OwnerOf(ppinIn))) return VFW_E_NOT_IN_GRAPH;
        // The output pin leads the connection. A null pmt leaves the media type to the pins.
        return ppinOut->Connect(ppinIn, pmt);
    }

    HRESULT Reconnect(IPin* ppin) override {
        CheckPointer(ppin, E_POINTER);
        CAutoLock lock(&m_csGraph);
        if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
        // ConnectedTo gives a reference to the peer. It must last until after Connect, because
        // disconnecting drops the references the pins hold on each other.
        IPin* peer = nullptr;
        if (FAILED(ppin->ConnectedTo(&peer)) || !peer) return VFW_E_NOT_CONNECTED;
        // Either end may be passed in; the roles are sorted out here because Connect must be
        // called on the output.
        IPin* out = DirectionOf(ppin) == PINDIR_OUTPUT ? ppin : peer;
        IPin* in = out == ppin ? peer : ppin;
        // Each end keeps its own connection, so both are broken before the new attempt. If Connect
        // then fails, the pins stay disconnected.
        out->Disconnect();
        in->Disconnect();
        HRESULT hr = out->Connect(in, nullptr);
        peer->Release();
        return hr;
    }

    HRESULT Disconnect(IPin* ppin) override {
        CheckPointer(ppin, E_POINTER);
        CAutoLock lock(&m_csGraph);
        // Only the given end is told; the caller has to disconnect the peer as well, as Reconnect
        // and RemoveAt do.
        return ppin->Disconnect();
    }

    HRESULT SetDefaultSyncSource() override {
        IReferenceClock* clock = nullptr;
        HRESULT hr = KvCreateSystemClock(&clock);
        if (FAILED(hr)) return hr;
        hr = SetSyncSource(clock);
        // SetSyncSource took its own reference if it succeeded, so the one from creation is
        // dropped in either case.
        clock->Release();
        return hr;
    }

    // ---- IGraphBuilder: connections are direct; there is no intelligent connect ----
    HRESULT Connect(IPin* ppinOut, IPin* ppinIn) override { return ConnectDirect(ppinOut, ppinIn, nullptr); }
    HRESULT Render(IPin*) override { return E_NOTIMPL; }
    HRESULT RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT SetLogFile(DWORD_PTR) override { return S_OK; }
    HRESULT Abort() override { return S_OK; }
    HRESULT ShouldOperationContinue() override { return S_OK; }

    // ---- IDispatch ----
    HRESULT GetTypeInfoCount(UINT* p) override {
        CheckPointer(p, E_POINTER);
        *p = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

    // ---- IMediaControl / IMediaFilter ----
    HRESULT Run() override {
        CAutoLock lock(&m_csGraph);
        if (m_state == State_Running) return S_OK;
        bool fromStopped = m_state == State_Stopped;
        HRESULT hrPause = S_OK;
        if (fromStopped) {
            // Filters are never run straight from stopped. The nested call locks m_csGraph again,
            // which works because CCritSec is re-entrant.
            hrPause = Pause();
            if (FAILED(hrPause)) return hrPause;
        }
        // In milliseconds: a first Run at clock 5000 sets m_tStart to 5010. A pause at 6000 stops
        // at stream time 990. Running again at 8000 adds 2000, giving 7010, so the stream goes on
        // at 990.
        REFERENCE_TIME now = ClockTime();
        // Stream time 0 is a little after now; a pause shifts it by the time spent paused.
        if (fromStopped || !m_bStarted)
            m_tStart = now + 10 * MILLISECONDS;
        else
            m_tStart += now - m_tPause;
        // PrepareRun clears this flag. A graph that was paused from stopped and then run therefore
        // takes a fresh start time, and does not use an m_tPause left from an earlier run.
        m_bStarted = true;
        // Downstream filters run first, so that a receiver is already running when the filter
        // feeding it starts.
        for (IBaseFilter* f : DownstreamFirst()) {
            HRESULT hr = f->Run(m_tStart);
            if (FAILED(hr)) {
                // Some filters may already be running, so the whole graph is taken back to
                // stopped.
                StopFilters();
                return hr;
            }
        }
        m_state = State_Running;
        return S_OK;
    }

    HRESULT Pause() override {
        CAutoLock lock(&m_csGraph);
        if (m_state == State_Paused) return S_OK;
        // Must come before any filter is paused: filters need the clock, and a streaming thread
        // may report completion as soon as it starts.
        if (m_state == State_Stopped) PrepareRun();
        HRESULT result = S_OK;
        for (IBaseFilter* f : DownstreamFirst()) {
            HRESULT hr = f->Pause();
            if (FAILED(hr)) {
                StopFilters();
                return hr;
            }
            // S_FALSE means that a filter has not finished the change. It is passed on, and the
            // caller can wait with GetState.
            if (hr == S_FALSE) result = S_FALSE;
        }
        // Noted only when leaving the running state, with m_state still holding the old value; a
        // graph coming from stopped has no running time to shift.
        if (m_state == State_Running) m_tPause = ClockTime();
        m_state = State_Paused;
        return result;
    }

    HRESULT Stop() override {
        CAutoLock lock(&m_csGraph);
        return StopFilters();
    }

    HRESULT GetState(LONG msTimeout, OAFilterState* pfs) override {
        FILTER_STATE fs;
        // A timeout of -1 turns into INFINITE in the cast to DWORD.
        HRESULT hr = GetState((DWORD)msTimeout, &fs);
        if (pfs) *pfs = fs;
        return pfs ? hr : E_POINTER;
    }

    HRESULT GetState(DWORD msTimeout, FILTER_STATE* State) override {
        CheckPointer(State, E_POINTER);
        CAutoLock lock(&m_csGraph);
        // The reported state is the graph's own; the filters only decide whether it is still
        // intermediate. The timeout applies to each filter in turn, with m_csGraph held
        // throughout.
        HRESULT result = S_OK;
        for (const Entry& e : m_filters) {
            FILTER_STATE fs;
            HRESULT hr = e.filter->GetState(msTimeout, &fs);
            if (hr == VFW_S_STATE_INTERMEDIATE) result = hr;
        }
        *State = m_state;
        return result;
    }

    HRESULT RenderFile(BSTR) override { return E_NOTIMPL; }
    HRESULT AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
    HRESULT get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT StopWhenReady() override { return E_NOTIMPL; }

    HRESULT GetClassID(CLSID* pClsID) override {
        CheckPointer(pClsID, E_POINTER);
        *pClsID = CLSID_FilterGraph;
        return S_OK;
    }
    // The given start time is ignored, because the graph works out its own from the clock.
    HRESULT Run(REFERENCE_TIME) override { return Run(); }
    HRESULT SetSyncSource(IReferenceClock* pClock) override {
        CAutoLock lock(&m_csGraph);
        if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
        // The new reference is added before the old one is released, so passing the current clock
        // again cannot destroy it.
        if (pClock) pClock->AddRef();
        if (m_pClock) m_pClock->Release();
        m_pClock = pClock;
        m_clockChosen = true;
        for (const Entry& e : m_filters) e.filter->SetSyncSource(m_pClock);
        return S_OK;
    }
    HRESULT GetSyncSource(IReferenceClock** pClock) override {
        CheckPointer(pClock, E_POINTER);
        CAutoLock lock(&m_csGraph);
        *pClock = m_pClock;
        if (m_pClock) m_pClock->AddRef();
        return S_OK;
    }

    // ---- IMediaEventSink: called on any thread; takes only the event lock ----
    HRESULT Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override {
        std::lock_guard<std::mutex> lock(m_evLock);
        if (EventCode == EC_COMPLETE && m_defaultComplete) {
            auto* filter = reinterpret_cast<IBaseFilter*>(EventParam2);
            // EventParam2 is compared by address with the renderers PrepareRun collected. An event
            // from another filter, or a second one from the same renderer, is dropped.
            if (!m_renderers.count(filter) || !m_completed.insert(filter).second) return S_OK;
            // With two renderers, the first report makes the sizes 1 and 2 and nothing is posted;
            // the second makes them equal and one EC_COMPLETE goes out.
            if (m_completed.size() == m_renderers.size()) Complete(EC_COMPLETE, S_OK, 0);
            return S_OK;
        }
        // An abort completes the graph at once, without waiting for the renderers.
        if (EventCode == EC_ERRORABORT || EventCode == EC_USERABORT) {
            Complete(EventCode, EventParam1, EventParam2);
            return S_OK;
        }
        Post(EventCode, EventParam1, EventParam2);
        return S_OK;
    }

    // ---- IMediaEvent / IMediaEventEx ----
    HRESULT GetEventHandle(OAEVENT* hEvent) override {
        // The handle remains the graph's, which closes it in its destructor.
        CheckPointer(hEvent, E_POINTER);
        *hEvent = reinterpret_cast<OAEVENT>(m_hEvent);
        return S_OK;
    }
    HRESULT GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) override {
        CheckPointer(lEventCode, E_POINTER);
        CheckPointer(lParam1, E_POINTER);
        CheckPointer(lParam2, E_POINTER);
        std::unique_lock<std::mutex> lock(m_evLock);
        // The wait gives up m_evLock while it sleeps, so Notify can add events. On a timeout the
        // outputs are zeroed and the result is E_ABORT.
        if (!WaitFor(lock, msTimeout, [&] { return !m_events.empty(); })) {
            *lEventCode = 0;
            *lParam1 = *lParam2 = 0;
            return E_ABORT;
        }
        Event ev = m_events.front();
        m_events.pop_front();
        // Reset under the same lock that Post sets it under, so the handle cannot end up clear
        // while an event is queued.
        if (m_events.empty()) ResetEvent(m_hEvent);
        *lEventCode = ev.code;
        *lParam1 = ev.p1;
        *lParam2 = ev.p2;
        return S_OK;
    }
    HRESULT WaitForCompletion(LONG msTimeout, LONG* pEvCode) override {
        CheckPointer(pEvCode, E_POINTER);
        *pEvCode = 0;
        std::unique_lock<std::mutex> lock(m_evLock);
        // A stopped graph has nothing to wait for, unless its last run completed: that result
        // stays readable until PrepareRun clears it. Reading it does not use it up, so repeated
        // calls give the same code.
        if (!m_bComplete && m_state == State_Stopped) return VFW_E_WRONG_STATE;
        if (!WaitFor(lock, msTimeout, [&] { return m_bComplete; })) return E_ABORT;
        *pEvCode = m_lCompletionCode;
        return S_OK;
    }
    HRESULT CancelDefaultHandling(LONG lEvCode) override {
        if (lEvCode != EC_COMPLETE) return S_OK;
        std::lock_guard<std::mutex> lock(m_evLock);
        // From now on each filter's EC_COMPLETE is posted as it comes. It no longer reaches
        // Complete, so WaitForCompletion does not see it.
        m_defaultComplete = false;
        return S_OK;
    }
    HRESULT RestoreDefaultHandling(LONG lEvCode) override {
        if (lEvCode != EC_COMPLETE) return S_OK;
        std::lock_guard<std::mutex> lock(m_evLock);
        m_defaultComplete = true;
        return S_OK;
    }
    HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
    HRESULT SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override {
        std::lock_guard<std::mutex> lock(m_evLock);
        m_notifyWindow = hwnd;
        m_notifyMessage = lMsg;
        m_notifyData = lInstanceData;
        return S_OK;
    }
    HRESULT SetNotifyFlags(LONG lNoNotifyFlags) override {
        std::lock_guard<std::mutex> lock(m_evLock);
        m_notifyFlags = lNoNotifyFlags;
        // Queued events are thrown away and Post drops later ones. Completion is still recorded,
        // so WaitForCompletion goes on working.
        if (m_notifyFlags & AM_MEDIAEVENT_NONOTIFY) {
            m_events.clear();
            ResetEvent(m_hEvent);
        }
        return S_OK;
    }
    HRESULT GetNotifyFlags(LONG* p) override {
        CheckPointer(p, E_POINTER);
        std::lock_guard<std::mutex> lock(m_evLock);
        *p = m_notifyFlags;
        return S_OK;
    }

private:
    struct Entry {
        IBaseFilter* filter;  // held
        std::wstring name;
    };
    struct Event {
        LONG code;
        LONG_PTR p1, p2;
    };

    // Returns a pointer without adding a reference; it stays valid only while m_csGraph is held.
    IBaseFilter* FindByName(const std::wstring& name) const {
        for (const Entry& e : m_filters)
            if (e.name == name) return e.filter;
        return nullptr;
    }

    bool InGraph(IBaseFilter* f) const {
        for (const Entry& e : m_filters)
            if (e.filter == f) return true;
        return false;
    }

    // Stops the filter if needed, breaks both ends of its connections, leaves the graph.
    void RemoveAt(size_t i) {
        IBaseFilter* f = m_filters[i].filter;
        if (m_state != State_Stopped) f->Stop();
        std::vector<IPin*> pins = PinsOf(f);
        for (IPin* pin : pins) {
            IPin* peer = nullptr;
            if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
                // The reference from ConnectedTo keeps the peer usable even though its own
                // Disconnect lets go of this pin.
                peer->Disconnect();
                peer->Release();
            }
            pin->Disconnect();
        }
        ReleaseAll(pins);
        // The application may still hold the filter after this. The filter keeps its graph as a
        // plain pointer, so that pointer must be cleared while the graph is still there.
        f->SetSyncSource(nullptr);
        f->JoinFilterGraph(nullptr, nullptr);
        m_filters.erase(m_filters.begin() + (ptrdiff_t)i);
        // Last of all, as this may destroy the filter. f was copied out of the entry, which the
        // erase has just removed.
        f->Release();
    }

    // Filters ordered so that each comes after every filter its output pins feed.
    std::vector<IBaseFilter*> DownstreamFirst() const {
        // Pairs each filter with the filters it feeds. Passes over this list then place a filter
        // once all those it feeds are placed. For a source, decoder and renderer added in that
        // order, the three passes place the renderer, the decoder and then the source.
        std::vector<std::pair<IBaseFilter*, std::vector<IBaseFilter*>>> below;
        for (const Entry& e : m_filters) {
            std::vector<IBaseFilter*> fed;
            std::vector<IPin*> pins = PinsOf(e.filter);
            for (IPin* pin : pins) {
                if (DirectionOf(pin) != PINDIR_OUTPUT) continue;
                IPin* peer = nullptr;
                if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
                    IBaseFilter* owner = OwnerOf(peer);
                    // A filter connected to itself, or to one outside the graph, would wait for
                    // something that can never be placed first, so such links are left out.
                    if (owner && owner != e.filter && InGraph(owner)) fed.push_back(owner);
                    peer->Release();
                }
            }
            ReleaseAll(pins);
            below.push_back({e.filter, fed});
        }
        std::vector<IBaseFilter*> order;
        std::set<IBaseFilter*> placed;
        while (order.size() < below.size()) {
            bool progress = false;
            for (auto& [filter, fed] : below) {
                if (placed.count(filter)) continue;
                if (std::all_of(fed.begin(), fed.end(), [&](IBaseFilter* f) { return placed.count(f) != 0; })) {
                    order.push_back(filter);
                    placed.insert(filter);
                    progress = true;
                }
            }
            // A pass that places nothing would repeat forever. Placing the rest here fills the
            // order and ends the loop.
            if (!progress) {
                // A cycle: the rest in the order they were added.
                for (auto& [filter, fed] : below)
                    if (placed.insert(filter).second) order.push_back(filter);
            }
        }
        return order;
    }

    // A renderer has at least one input pin and no output pin, so a filter without pins is not
    // one. PrepareRun uses this to decide whose EC_COMPLETE counts.
    static bool IsRenderer(IBaseFilter* f) {
        std::vector<IPin*> pins = PinsOf(f);
        bool hasInput = false, hasOutput = false;
        // The conditional picks which of the two flags is set to true.
        for (IPin* pin : pins) (DirectionOf(pin) == PINDIR_OUTPUT ? hasOutput : hasInput) = true;
        ReleaseAll(pins);
        return hasInput && !hasOutput;
    }

    // Leaving the stopped state: the clock reaches the filters and completion starts afresh.
    void PrepareRun() {
        // A system clock is made only if the application never called SetSyncSource; a null clock
        // it chose stays null.
        if (!m_clockChosen && !m_pClock) KvCreateSystemClock(&m_pClock);
        for (const Entry& e : m_filters) e.filter->SetSyncSource(m_pClock);
        // Filters are asked outside the event lock, which streaming threads take inside
        // their own locks.
        std::set<IBaseFilter*> renderers;
        for (const Entry& e : m_filters)
            if (IsRenderer(e.filter)) renderers.insert(e.filter);
        std::lock_guard<std::mutex> lock(m_evLock);
        m_renderers = std::move(renderers);
        // Only completion starts anew; events still queued from an earlier run stay for GetEvent.
        m_completed.clear();
        m_bComplete = false;
        m_lCompletionCode = 0;
        m_bStarted = false;
    }

    HRESULT StopFilters() {
        HRESULT result = S_OK;
        // A failure does not end the loop: each filter is told to stop, the first error is
        // returned, and the graph counts as stopped in any case.
        for (IBaseFilter* f : DownstreamFirst()) {
            HRESULT hr = f->Stop();
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
        // Taken only after the filters have stopped. A filter's Stop may wait for a streaming
        // thread that is itself inside Notify waiting for this lock, so holding it earlier could
        // deadlock.
        std::lock_guard<std::mutex> lock(m_evLock);
        m_state = State_Stopped;
        return result;
    }

    REFERENCE_TIME ClockTime() {
        // Without a clock the time is always 0, so a first start lands at 10 ms and a pause shifts
        // nothing.
        REFERENCE_TIME now = 0;
        if (m_pClock) m_pClock->GetTime(&now);
        return now;
    }

    // Under m_evLock.
    void Post(LONG code, LONG_PTR p1, LONG_PTR p2) {
        if (m_notifyFlags & AM_MEDIAEVENT_NONOTIFY) return;
        m_events.push_back({code, p1, p2});
        SetEvent(m_hEvent);
        m_evCond.notify_all();
    }
    // Called under m_evLock. The first code is kept until the next PrepareRun: after EC_USERABORT,
    // a later EC_COMPLETE is posted but WaitForCompletion still reports the abort.
    void Complete(LONG code, LONG_PTR p1, LONG_PTR p2) {
        if (!m_bComplete) {
            m_bComplete = true;
            m_lCompletionCode = code;
        }
        Post(code, p1, p2);
        // Needed as well as the one in Post, which returns early when notification is off and
        // would leave WaitForCompletion asleep.
        m_evCond.notify_all();
    }
    template <typename Pred>
    bool WaitFor(std::unique_lock<std::mutex>& lock, LONG msTimeout, Pred pred) {
        // A negative timeout waits without limit. The condition is tested before sleeping, so a
        // timeout of 0 just polls.
        if (msTimeout < 0) {
            m_evCond.wait(lock, pred);
            return true;
        }
        return m_evCond.wait_for(lock, std::chrono::milliseconds(msTimeout), pred);
    }

    // m_csGraph guards the filter list, the state, the clock and the times; it is taken by
    // the application's threads only (never by a streaming thread).
    CCritSec m_csGraph;
    std::vector<Entry> m_filters;
    // Written under m_csGraph in normal control calls; atomic because WaitForCompletion reads it
    // without that lock.
    std::atomic<FILTER_STATE> m_state{State_Stopped};
    IReferenceClock* m_pClock = nullptr;
    bool m_clockChosen = false;  // SetSyncSource was called (perhaps with null: no clock)
    bool m_bStarted = false;
    // Clock time at which stream time is 0, as passed to the filters' Run.
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_tPause = 0;

    // m_evLock guards the event queue and the completion state; taken by any thread
    // (filters' NotifyEvent from streaming threads, the application's waits).
    std::mutex m_evLock;
    std::condition_variable m_evCond;
    std::deque<Event> m_events;
    HANDLE m_hEvent = nullptr;  // set while the queue holds an event
    // Plain addresses used for comparison only; no reference is held and they are not called
    // through.
    std::set<IBaseFilter*> m_renderers;
    std::set<IBaseFilter*> m_completed;
    bool m_bComplete = false;
    LONG m_lCompletionCode = 0;
    bool m_defaultComplete = true;
    LONG m_notifyFlags = 0;
    OAHWND m_notifyWindow = 0;
    LONG m_notifyMessage = 0;
    LONG_PTR m_notifyData = 0;
};

}  // namespace

// A failed allocation arrives as null and becomes E_OUTOFMEMORY. On success the caller holds the
// graph's only reference, and releasing it stops and empties the graph.
HRESULT KvCreateFilterGraph(REFIID riid, void** ppv) {
    return KvQueryNewObject(new (std::nothrow) CFilterGraph(), riid, ppv);
}
