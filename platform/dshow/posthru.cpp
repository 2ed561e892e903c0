/*
 * Forwards seeking and position calls from a filter to the pin its input pin is connected to. Each
 * forwarded call looks up the peer afresh through GetPeerInterface, makes the call on the
 * interface it gets and releases it, so no peer pointer is kept between calls and a new connection
 * takes effect with the next call. The one piece of state is the input pin pointer, which m_Lock
 * guards and SetPin can replace. CreatePosPassThru builds the object for aggregation and hands out
 * its inner IUnknown.
 */
#include "posthru.h"

#include <new>

// A null pin is reported through phr but does not stop construction, so the creator has to check
// the result.
CPosPassThru::CPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
    : CUnknown(pName, pUnk, phr), m_pPin(pPin) {
    if (!pPin && phr) *phr = E_POINTER;
}

CPosPassThru::~CPosPassThru() = default;

HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    // IMediaPosition derives from IDispatch, so one interface pointer answers both requests.
    if (riid == IID_IMediaPosition || riid == IID_IDispatch)
        return GetInterface(static_cast<IMediaPosition*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// No reference is taken on the pin, and null is accepted: forwarded calls then return E_NOTIMPL.
HRESULT CPosPassThru::SetPin(IPin* pPin) {
    CAutoLock lock(&m_Lock);
    m_pPin = pPin;
    return S_OK;
}

HRESULT CPosPassThru::GetPeerInterface(REFIID riid, void** ppv) {
    *ppv = nullptr;
    IPin* pin;
    {
        // The lock covers only the read of the pointer. It is dropped before calling the pin and
        // its peer, so foreign code never runs under m_Lock.
        CAutoLock lock(&m_Lock);
        pin = m_pPin;
    }
    if (!pin) return E_NOTIMPL;
    IPin* peer = nullptr;
    // An unconnected input pin has no peer to ask, which callers see as seeking not being
    // implemented.
    if (FAILED(pin->ConnectedTo(&peer)) || !peer) return E_NOTIMPL;
    HRESULT hr = peer->QueryInterface(riid, ppv);
    // The interface obtained above carries its own reference, so the pin reference from
    // ConnectedTo can go now.
    peer->Release();
    // Whatever the peer's reason for refusing the interface, callers get the same E_NOTIMPL.
    return (FAILED(hr) || !*ppv) ? E_NOTIMPL : S_OK;
}

HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** ppMS) {
    return GetPeerInterface(IID_IMediaSeeking, reinterpret_cast<void**>(ppMS));
}

HRESULT CPosPassThru::GetPeerPosition(IMediaPosition** ppMP) {
    return GetPeerInterface(IID_IMediaPosition, reinterpret_cast<void**>(ppMP));
}

// One forwarding body for every method: ask the peer, call, release.
#define KV_FORWARD_SEEKING(call)                  \
    IMediaSeeking* ms = nullptr;                  \
    HRESULT hr = GetPeerSeeking(&ms);             \
    if (FAILED(hr)) return hr;                    \
    hr = ms->call;                                \
    ms->Release();                                \
    return hr;

// The expansion declares locals and returns, so it must be the entire body of a method. The peer
// interface is released after the call whether or not the call succeeded.
#define KV_FORWARD_POSITION(call)                 \
    IMediaPosition* mp = nullptr;                 \
    HRESULT hr = GetPeerPosition(&mp);            \
    if (FAILED(hr)) return hr;                    \
    hr = mp->call;                                \
    mp->Release();                                \
    return hr;

// Arguments go to the peer unchecked and its result comes back unchanged, so null handling and
// success codes such as S_FALSE are the peer's own.
HRESULT CPosPassThru::GetCapabilities(DWORD* p) { KV_FORWARD_SEEKING(GetCapabilities(p)) }
HRESULT CPosPassThru::CheckCapabilities(DWORD* p) { KV_FORWARD_SEEKING(CheckCapabilities(p)) }
HRESULT CPosPassThru::IsFormatSupported(const GUID* p) { KV_FORWARD_SEEKING(IsFormatSupported(p)) }
HRESULT CPosPassThru::QueryPreferredFormat(GUID* p) { KV_FORWARD_SEEKING(QueryPreferredFormat(p)) }
HRESULT CPosPassThru::GetTimeFormat(GUID* p) { KV_FORWARD_SEEKING(GetTimeFormat(p)) }
HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* p) { KV_FORWARD_SEEKING(IsUsingTimeFormat(p)) }
HRESULT CPosPassThru::SetTimeFormat(const GUID* p) { KV_FORWARD_SEEKING(SetTimeFormat(p)) }
HRESULT CPosPassThru::GetDuration(LONGLONG* p) { KV_FORWARD_SEEKING(GetDuration(p)) }
HRESULT CPosPassThru::GetStopPosition(LONGLONG* p) { KV_FORWARD_SEEKING(GetStopPosition(p)) }
HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* p) { KV_FORWARD_SEEKING(GetCurrentPosition(p)) }
HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG s, const GUID* sf) {
    KV_FORWARD_SEEKING(ConvertTimeFormat(t, tf, s, sf))
}
// The peer receives the caller's own pointers, so anything it writes back lands directly in the
// caller's variables.
HRESULT CPosPassThru::SetPositions(LONGLONG* c, DWORD cf, LONGLONG* s, DWORD sf) {
    KV_FORWARD_SEEKING(SetPositions(c, cf, s, sf))
}
HRESULT CPosPassThru::GetPositions(LONGLONG* c, LONGLONG* s) { KV_FORWARD_SEEKING(GetPositions(c, s)) }
HRESULT CPosPassThru::GetAvailable(LONGLONG* e, LONGLONG* l) { KV_FORWARD_SEEKING(GetAvailable(e, l)) }
HRESULT CPosPassThru::SetRate(double r) { KV_FORWARD_SEEKING(SetRate(r)) }
HRESULT CPosPassThru::GetRate(double* r) { KV_FORWARD_SEEKING(GetRate(r)) }
HRESULT CPosPassThru::GetPreroll(LONGLONG* p) { KV_FORWARD_SEEKING(GetPreroll(p)) }

// Zero type infos agrees with the E_NOTIMPL answers of the other IDispatch methods.
HRESULT CPosPassThru::GetTypeInfoCount(UINT* pctinfo) {
    CheckPointer(pctinfo, E_POINTER);
    *pctinfo = 0;
    return S_OK;
}

// From here on the calls need the peer's IMediaPosition, with times in REFTIME seconds. Nothing is
// converted to IMediaSeeking, so a peer offering only that interface yields E_NOTIMPL.
HRESULT CPosPassThru::get_Duration(REFTIME* p) { KV_FORWARD_POSITION(get_Duration(p)) }
HRESULT CPosPassThru::put_CurrentPosition(REFTIME t) { KV_FORWARD_POSITION(put_CurrentPosition(t)) }
HRESULT CPosPassThru::get_CurrentPosition(REFTIME* p) { KV_FORWARD_POSITION(get_CurrentPosition(p)) }
HRESULT CPosPassThru::get_StopTime(REFTIME* p) { KV_FORWARD_POSITION(get_StopTime(p)) }
HRESULT CPosPassThru::put_StopTime(REFTIME t) { KV_FORWARD_POSITION(put_StopTime(t)) }
HRESULT CPosPassThru::get_PrerollTime(REFTIME* p) { KV_FORWARD_POSITION(get_PrerollTime(p)) }
HRESULT CPosPassThru::put_PrerollTime(REFTIME t) { KV_FORWARD_POSITION(put_PrerollTime(t)) }
HRESULT CPosPassThru::put_Rate(double r) { KV_FORWARD_POSITION(put_Rate(r)) }
HRESULT CPosPassThru::get_Rate(double* r) { KV_FORWARD_POSITION(get_Rate(r)) }
HRESULT CPosPassThru::CanSeekForward(LONG* p) { KV_FORWARD_POSITION(CanSeekForward(p)) }
HRESULT CPosPassThru::CanSeekBackward(LONG* p) { KV_FORWARD_POSITION(CanSeekBackward(p)) }

// On success the caller owns one reference to the inner IUnknown; on any failure after the first
// check *ppPassThru is null.
HRESULT CreatePosPassThru(LPUNKNOWN pAgg, BOOL, IPin* pPin, IUnknown** ppPassThru) {
    CheckPointer(ppPassThru, E_POINTER);
    *ppPassThru = nullptr;
    CheckPointer(pPin, E_POINTER);
    HRESULT hr = S_OK;
    auto* passThru = new (std::nothrow) CPosPassThru(NAME("Seeking pass-through"), pAgg, &hr, pPin);
    if (!passThru) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        // No reference has been handed out yet, so the object is deleted directly rather than
        // released.
        delete passThru;
        return hr;
    }
    *ppPassThru = passThru->GetInner();
    (*ppPassThru)->AddRef();
    return S_OK;
}
