// Class-factory entry points of a COM module, compiled into each module (kv_dshow_module):
// they serve the module's own g_Templates.
#include <new>

#include "combase.h"

HINSTANCE g_hInst = nullptr;

namespace {

std::atomic<LONG> g_cServerLocks{0};

// Makes objects from one template. As a CBaseObject, a live factory also counts in ObjectsActive
// and so keeps DllCanUnloadNow at S_FALSE.
class CClassFactory final : public IClassFactory, public CBaseObject {
public:
    explicit CClassFactory(const CFactoryTemplate* pTemplate)
        : CBaseObject(NAME("Class factory")), m_pTemplate(pTemplate) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IClassFactory || riid == IID_IUnknown) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return (ULONG)++m_cRef; }
    ULONG Release() override {
        LONG ref = --m_cRef;
        if (ref == 0) delete this;
        return (ULONG)ref;
    }
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** pv) override {
        CheckPointer(pv, E_POINTER);
        *pv = nullptr;
        // An aggregating owner may only ask for the inner IUnknown.
        if (pUnkOuter && riid != IID_IUnknown) return E_NOINTERFACE;
        // Creation can fail in two ways: no object, where a success code left in hr becomes
        // E_OUTOFMEMORY, or an object together with a failed hr.
        HRESULT hr = S_OK;
        CUnknown* obj = m_pTemplate->CreateInstance(pUnkOuter, &hr);
        if (!obj) return FAILED(hr) ? hr : E_OUTOFMEMORY;
        if (FAILED(hr)) {
            // Deleted directly, because a new CUnknown starts at count 0 and there is no reference
            // to release.
            delete obj;
            return hr;
        }
        return KvQueryNewObject(obj, riid, pv);
    }
    // Locks are counted for the whole module and not per factory, so they outlast the factory they
    // were taken through.
    HRESULT LockServer(BOOL fLock) override {
        if (fLock)
            ++g_cServerLocks;
        else
            --g_cServerLocks;
        return S_OK;
    }

private:
    std::atomic<LONG> m_cRef{0};
    const CFactoryTemplate* m_pTemplate;
};

}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv) {
    CheckPointer(pv, E_POINTER);
    *pv = nullptr;
    // Tested before the table is searched, so a wrong interface gives E_NOINTERFACE even for an
    // unknown class.
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate* t = &g_Templates[i];
        // An entry without a creation function is passed over; if no other entry matches, the
        // class is reported as not available.
        if (t->IsClassID(rClsID) && t->m_lpfnNew) {
            auto* factory = new (std::nothrow) CClassFactory(t);
            if (!factory) return E_OUTOFMEMORY;
            // The factory's count starts at 0; this reference is the caller's.
            factory->AddRef();
            *pv = static_cast<IClassFactory*>(factory);
            return S_OK;
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT DllCanUnloadNow() {
    return (g_cServerLocks.load() == 0 && CBaseObject::ObjectsActive() == 0) ? S_OK : S_FALSE;
}

// Calls the templates' init routines with TRUE on attach and FALSE on detach. g_hInst is set
// first, so the routines can already use it. Other reasons do nothing.
BOOL DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID) {
    constexpr ULONG kProcessDetach = 0, kProcessAttach = 1;
    if (ulReason == kProcessAttach) {
        g_hInst = hInstance;
        for (int i = 0; i < g_cTemplates; ++i)
            if (g_Templates[i].m_lpfnInit) g_Templates[i].m_lpfnInit(TRUE, g_Templates[i].m_ClsID);
    } else if (ulReason == kProcessDetach) {
        for (int i = 0; i < g_cTemplates; ++i)
            if (g_Templates[i].m_lpfnInit) g_Templates[i].m_lpfnInit(FALSE, g_Templates[i].m_ClsID);
    }
    return TRUE;
}
