// Object and threading base classes: reference counting with aggregation, the live-object
// count, critical sections, events, the worker thread with its command protocol, and the
// class-factory table of a module.
#pragma once

#include <atomic>
#include <string>

#include <win32/sync.h>

#include "interfaces.h"

// ---- objects ----------------------------------------------------------------------------------

struct INonDelegatingUnknown {
    virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG NonDelegatingAddRef() = 0;
    virtual ULONG NonDelegatingRelease() = 0;
};
typedef INonDelegatingUnknown* PNDUNKNOWN;

// Counts every live base-class object, so that a module can answer DllCanUnloadNow. The count
// is process-wide: a module is kept while any object of any module lives, which never
// unloads code that is in use.
class CBaseObject {
public:
    explicit CBaseObject(LPCTSTR pName);
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;
    ~CBaseObject();
    static LONG ObjectsActive() { return m_cObjects.load(); }

private:
    static std::atomic<LONG> m_cObjects;
    LPCTSTR m_pName;
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr = nullptr);
    virtual ~CUnknown();

    // The owner: the outer unknown when aggregated, else this object's own non-delegating face.
    LPUNKNOWN GetOwner() const { return m_pUnknown; }
    // This object's non-delegating IUnknown (what an aggregating owner holds).
    LPUNKNOWN GetInner() { return &m_inner; }

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;

protected:
    std::atomic<LONG> m_cRef;

private:
    // IUnknown whose calls go to the non-delegating methods; stands for the object itself when
    // it is not aggregated.
    struct Inner : public IUnknown {
        CUnknown* m_pOwner;
        explicit Inner(CUnknown* owner) : m_pOwner(owner) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_pOwner->NonDelegatingQueryInterface(riid, ppv); }
        ULONG AddRef() override { return m_pOwner->NonDelegatingAddRef(); }
        ULONG Release() override { return m_pOwner->NonDelegatingRelease(); }
    } m_inner;
    LPUNKNOWN m_pUnknown;
};

// Hands out an interface with one reference added.
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);
// Answers riid from a newly made object (null: E_OUTOFMEMORY); the object is deleted when it
// has no such interface.
HRESULT KvQueryNewObject(CUnknown* pObject, REFIID riid, void** ppv);

// Reference counting and QueryInterface for the small objects that are not CUnknowns
// (enumerators): Derived answers IUnknown and Iface.
template <typename Derived, typename Iface>
class KvRefCounted : public Iface {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == KvIidOf<Iface>::value) {
            *ppv = static_cast<Iface*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return (ULONG)++m_cRef; }
    ULONG Release() override {
        LONG ref = --m_cRef;
        if (ref == 0) delete static_cast<Derived*>(this);
        return (ULONG)ref;
    }

protected:
    ~KvRefCounted() = default;
    std::atomic<LONG> m_cRef{1};
};

#define DECLARE_IUNKNOWN                                                                                     \
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); } \
    ULONG AddRef() override { return GetOwner()->AddRef(); }                                                  \
    ULONG Release() override { return GetOwner()->Release(); }

#ifndef CheckPointer
#define CheckPointer(p, ret) \
    do {                     \
        if ((p) == nullptr) return (ret); \
    } while (0)
#endif

// ---- locks and events -------------------------------------------------------------------------

// Re-entrant: the owning thread may lock again.
class CCritSec {
public:
    CCritSec() { InitializeCriticalSection(&m_CritSec); }
    ~CCritSec() { DeleteCriticalSection(&m_CritSec); }
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;
    void Lock() { EnterCriticalSection(&m_CritSec); }
    void Unlock() { LeaveCriticalSection(&m_CritSec); }
    // Lockable, for std::unique_lock / std::condition_variable_any.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    CRITICAL_SECTION m_CritSec;
};

class CAutoLock {
public:
    explicit CAutoLock(CCritSec* plock) : m_pLock(plock) { m_pLock->Lock(); }
    ~CAutoLock() { m_pLock->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* m_pLock;
};

class CAMEvent {
public:
    explicit CAMEvent(BOOL fManualReset = FALSE, HRESULT* phr = nullptr);
    ~CAMEvent();
    CAMEvent(const CAMEvent&) = delete;
    CAMEvent& operator=(const CAMEvent&) = delete;
    operator HANDLE() const { return m_hEvent; }
    void Set() { SetEvent(m_hEvent); }
    void Reset() { ResetEvent(m_hEvent); }
    BOOL Wait(DWORD dwTimeout = INFINITE) { return WaitForSingleObject(m_hEvent, dwTimeout) == WAIT_OBJECT_0; }
    BOOL Check() { return Wait(0); }

protected:
    HANDLE m_hEvent;
};

// A worker thread driven by commands: the caller's CallWorker blocks until the worker Replies.
class CAMThread {
public:
    explicit CAMThread(HRESULT* phr = nullptr);
    virtual ~CAMThread();
    CAMThread(const CAMThread&) = delete;
    CAMThread& operator=(const CAMThread&) = delete;

    BOOL Create();
    DWORD CallWorker(DWORD dwParam);
    // Waits for the worker to end and closes its handle.
    void Close();
    BOOL ThreadExists() const { return m_hThread != nullptr; }

    // Worker side.
    DWORD GetRequest();
    BOOL CheckRequest(DWORD* pParam);
    void Reply(DWORD dw);
    HANDLE GetRequestHandle() const { return m_EventSend; }
    DWORD GetRequestParam() const { return m_dwParam; }

    virtual DWORD ThreadProc() = 0;

    CCritSec m_AccessLock;  // one caller of CallWorker at a time (control threads)
    CCritSec m_WorkerLock;  // free for the worker's own use

private:
    static DWORD InitialThreadProc(LPVOID pv);
    CAMEvent m_EventSend;
    CAMEvent m_EventComplete;
    DWORD m_dwParam = 0;
    DWORD m_dwReturnVal = 0;
    HANDLE m_hThread = nullptr;
};

// Reference time in 100 ns units.
class CRefTime {
public:
    REFERENCE_TIME m_time = 0;
    CRefTime() = default;
    CRefTime(REFERENCE_TIME t) : m_time(t) {}
    operator REFERENCE_TIME() const { return m_time; }
    CRefTime& operator=(REFERENCE_TIME t) { m_time = t; return *this; }
    CRefTime& operator+=(REFERENCE_TIME t) { m_time += t; return *this; }
    CRefTime& operator-=(REFERENCE_TIME t) { m_time -= t; return *this; }
    LONG Millisecs() const { return (LONG)(m_time / MILLISECONDS); }
    REFERENCE_TIME GetUnits() const { return m_time; }
};

// ---- module: class factories and registration ------------------------------------------------

typedef CUnknown* (*LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT* phr);
typedef void (*LPFNInitRoutine)(BOOL bLoading, const CLSID* rclsid);

class CFactoryTemplate {
public:
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    BOOL IsClassID(REFCLSID rclsid) const { return IsEqualCLSID(*m_ClsID, rclsid); }
    CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const { return m_lpfnNew(pUnk, phr); }
};

// Each COM module defines its own table; the module objects (kv_dshow_module) bind to the
// module's own definition, never to another loaded module's.
#define KV_MODULE_LOCAL __attribute__((visibility("hidden")))
extern CFactoryTemplate g_Templates[] KV_MODULE_LOCAL;
extern int g_cTemplates KV_MODULE_LOCAL;

// The module's instance handle, set by DllEntryPoint.
extern HINSTANCE g_hInst KV_MODULE_LOCAL;

BOOL DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv) KV_MODULE_LOCAL;
HRESULT AMovieDllRegisterServer2(BOOL bRegister) KV_MODULE_LOCAL;
extern "C" HRESULT DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv);
extern "C" HRESULT DllCanUnloadNow();

// Registry-file keys written by AMovieDllRegisterServer2 (see dllsetup.cpp for the layout).
std::wstring KvFilterRegistrationKey(REFCLSID clsid);
