/*
 * Implements the base of the COM objects and of the worker threads. A CUnknown counts its own
 * references through the non-delegating methods, while the delegating ones go to its owner, which
 * is the object itself or an aggregating outer. Each CBaseObject adds itself to the process-wide
 * m_cObjects and takes itself off on destruction. CAMThread pairs two events: CallWorker sets one
 * and blocks on the other until the worker calls Reply.
 */
#include "combase.h"

std::atomic<LONG> CBaseObject::m_cObjects{0};

CBaseObject::CBaseObject(LPCTSTR pName) : m_pName(pName) { ++m_cObjects; }

CBaseObject::~CBaseObject() { --m_cObjects; }

// The count starts at zero, so the creator must add a reference before any Release;
// KvQueryNewObject does so.
CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT*)
    : CBaseObject(pName), m_cRef(0), m_inner(this), m_pUnknown(pUnk ? pUnk : &m_inner) {}

CUnknown::~CUnknown() = default;

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IUnknown) return GetInterface(&m_inner, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return (ULONG)++m_cRef; }

ULONG CUnknown::NonDelegatingRelease() {
    LONG ref = --m_cRef;
    if (ref == 0) {
        // A destructor that hands out and drops references must not delete twice.
        m_cRef = 1;
        delete this;
        return 0;
    }
    // Zero is returned only after deletion, so a count below 1 is reported as 1.
    return (ULONG)(ref < 1 ? 1 : ref);
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    *ppv = pUnk;
    pUnk->AddRef();
    return NOERROR;
}

HRESULT KvQueryNewObject(CUnknown* pObject, REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    *ppv = nullptr;
    if (!pObject) return E_OUTOFMEMORY;
    // This temporary reference takes a new object from 0 to 1. A successful query makes it 2 and
    // the release leaves the caller's 1; after a failed query the release reaches 0 and deletes
    // the object.
    pObject->NonDelegatingAddRef();
    HRESULT hr = pObject->NonDelegatingQueryInterface(riid, ppv);
    pObject->NonDelegatingRelease();
    return hr;
}

CAMEvent::CAMEvent(BOOL fManualReset, HRESULT* phr) {
    m_hEvent = CreateEventW(nullptr, fManualReset, FALSE, nullptr);
    if (!m_hEvent && phr) *phr = E_OUTOFMEMORY;
}

CAMEvent::~CAMEvent() {
    if (m_hEvent) CloseHandle(m_hEvent);
}

// The request event stays set until the worker replies, so that a request seen by
// CheckRequest is read again by the next GetRequest.
CAMThread::CAMThread(HRESULT* phr) : m_EventSend(TRUE, phr), m_EventComplete(FALSE, phr) {}

CAMThread::~CAMThread() { Close(); }

DWORD CAMThread::InitialThreadProc(LPVOID pv) { return static_cast<CAMThread*>(pv)->ThreadProc(); }

BOOL CAMThread::Create() {
    CAutoLock lock(&m_AccessLock);
    if (ThreadExists()) return FALSE;
    m_hThread = CreateThread(nullptr, 0, &CAMThread::InitialThreadProc, this, 0, nullptr);
    return m_hThread != nullptr;
}

DWORD CAMThread::CallWorker(DWORD dwParam) {
    CAutoLock lock(&m_AccessLock);
    if (!ThreadExists()) return (DWORD)E_FAIL;
    m_dwParam = dwParam;
    m_EventSend.Set();
    m_EventComplete.Wait();
    return m_dwReturnVal;
}

void CAMThread::Close() {
    HANDLE thread = m_hThread;
    if (thread) {
        // The worker must have been told to end before this, or the wait never returns.
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        m_hThread = nullptr;
    }
}

DWORD CAMThread::GetRequest() {
    m_EventSend.Wait();
    return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* pParam) {
    if (!m_EventSend.Check()) return FALSE;
    if (pParam) *pParam = m_dwParam;
    return TRUE;
}

void CAMThread::Reply(DWORD dw) {
    m_dwReturnVal = dw;
    // Cleared before the caller is woken: in the other order this could erase the next request.
    m_EventSend.Reset();
    m_EventComplete.Set();
}

std::wstring KvFilterRegistrationKey(REFCLSID clsid) {
    return L"CLSID\\" + KvGuidToString(CLSID_LegacyAmFilterCategory) + L"\\Instance\\" + KvGuidToString(clsid);
}
