// The runtime's own COM classes, registered in process as soon as kv_dshow loads so that
// CoCreateInstance finds the graph, the clock and the allocator without a registry entry.
#include "amalloc.h"
#include "graph.h"

namespace {

typedef HRESULT (*CreateFn)(REFIID, void**);

HRESULT CreateClockObject(REFIID riid, void** ppv) {
    IReferenceClock* clock = nullptr;
    HRESULT hr = KvCreateSystemClock(&clock);
    if (FAILED(hr)) return hr;
    hr = clock->QueryInterface(riid, ppv);
    clock->Release();
    return hr;
}

HRESULT CreateAllocatorObject(REFIID riid, void** ppv) {
    HRESULT hr = S_OK;
    CUnknown* allocator = CMemAllocator::CreateInstance(nullptr, &hr);
    if (allocator && FAILED(hr)) {
        delete allocator;
        return hr;
    }
    return KvQueryNewObject(allocator, riid, ppv);
}

class CRuntimeClassFactory : public IClassFactory {
public:
    explicit CRuntimeClassFactory(CreateFn create) : m_create(create) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Static objects: the count only tells the registry they are alive.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return m_create(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    CreateFn m_create;
};

// Made inside the load-time function: it may run before this file's static initialisers.
__attribute__((constructor)) void RegisterRuntimeClasses() {
    static CRuntimeClassFactory graphFactory(&KvCreateFilterGraph);
    static CRuntimeClassFactory clockFactory(&CreateClockObject);
    static CRuntimeClassFactory allocatorFactory(&CreateAllocatorObject);
    KvRegisterClassObject(CLSID_FilterGraph, &graphFactory);
    KvRegisterClassObject(CLSID_SystemClock, &clockFactory);
    KvRegisterClassObject(CLSID_MemoryAllocator, &allocatorFactory);
}

__attribute__((destructor)) void RevokeRuntimeClasses() {
    KvRevokeClassObject(CLSID_MemoryAllocator);
    KvRevokeClassObject(CLSID_SystemClock);
    KvRevokeClassObject(CLSID_FilterGraph);
}

}  // namespace
