// A module as the loader and object creation see one: a value to read back, a loader call made
// from inside it (so it searches this module's own folder), and one creatable class.
#include <atomic>

#include <com/com.h>
#include <win32/module.h>

#include "TestModuleIds.h"

namespace {

// Live Answer objects and server locks; DllCanUnloadNow agrees to an unload only when both are
// zero.
std::atomic<int> g_objects{0};
std::atomic<int> g_locks{0};

class Answer final : public IKvTestAnswer {
public:
    Answer() { ++g_objects; }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IKvTestAnswer) {
            *ppv = static_cast<IKvTestAnswer*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // The count is kept in a local because m_refs is gone after delete this.
        ULONG left = --m_refs;
        if (left == 0) {
            --g_objects;
            delete this;
        }
        return left;
    }
    int Value() override { return 42; }

private:
    // Starts at 1: the creator holds the first reference and must release it.
    std::atomic<ULONG> m_refs{1};
};

// Lives as a static for the module's lifetime, so its reference counts are fixed numbers and
// QueryInterface has no need to call AddRef.
class Factory : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        Answer* answer = new Answer;
        HRESULT hr = answer->QueryInterface(riid, ppv);
        // Drops the creator's reference. After a successful query the count goes from 2 to 1 and
        // the caller owns the object; after a failed one it goes from 1 to 0 and the object is
        // deleted.
        answer->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        lock ? ++g_locks : --g_locks;
        return S_OK;
    }
};

Factory g_factory;

}  // namespace

extern "C" int KvTestModuleValue() { return 7; }

extern "C" HMODULE KvTestModuleLoad(const wchar_t* name) { return LoadLibraryW(name); }

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (clsid != CLSID_KvTestAnswer) return CLASS_E_CLASSNOTAVAILABLE;
    // The factory answers for IUnknown and IClassFactory; any other interface gives E_NOINTERFACE
    // and a null result.
    return g_factory.QueryInterface(riid, ppv);
}

extern "C" HRESULT DllCanUnloadNow() { return (g_objects == 0 && g_locks == 0) ? S_OK : S_FALSE; }
