// Classes found in the registry file: each names the module that serves it, which is loaded
// from the asking module's folder and kept until CoFreeUnusedLibraries finds it unused.
#include <mutex>
#include <vector>

#include <win32/format.h>
#include <win32/module.h>
#include <win32/registry.h>

#include "com_internal.h"

namespace {

typedef HRESULT (*GetClassObjectFn)(REFCLSID, REFIID, void**);
typedef HRESULT (*CanUnloadNowFn)();

struct ServerModules {
    std::mutex lock;
    std::vector<HMODULE> modules;  // one loader reference each
};

ServerModules& Servers() {
    static auto* servers = new ServerModules;
    return *servers;
}

// The registered path as a file name of the caller's module folder: a bare file name, or an
// absolute path inside that folder. Anything else is refused (empty).
std::wstring ServerFileName(const std::wstring& registered, const void* caller) {
    if (registered.find(L'\\') != std::wstring::npos) return std::wstring();
    const size_t slash = registered.rfind(L'/');
    if (slash == std::wstring::npos) return registered;
    if (registered[0] != L'/') return std::wstring();
    if (registered.substr(0, slash + 1) != KvModuleFolderOf(caller)) return std::wstring();
    return registered.substr(slash + 1);
}

HMODULE KeepServer(HMODULE module) {
    ServerModules& servers = Servers();
    std::lock_guard<std::mutex> guard(servers.lock);
    for (HMODULE kept : servers.modules) {
        if (kept == module) {
            FreeLibrary(module);  // already held once: a module is kept by one reference
            return module;
        }
    }
    servers.modules.push_back(module);
    return module;
}

}  // namespace

HRESULT kv::GetRegisteredClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv, const void* caller) {
    std::wstring registered;
    if (!KvRegGetValue(L"CLSID\\" + KvGuidToString(clsid) + L"\\InprocServer32", L"", &registered))
        return REGDB_E_CLASSNOTREG;
    const std::wstring fileName = ServerFileName(registered, caller);
    if (fileName.empty()) return E_ACCESSDENIED;
    // Loaded without any lock held: the module's constructors may create objects themselves.
    HMODULE module = KvLoadLibraryFor(fileName.c_str(), caller);
    if (!module) return REGDB_E_CLASSNOTREG;
    KeepServer(module);
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
    if (!getClassObject) return CLASS_E_CLASSNOTAVAILABLE;
    HRESULT hr = getClassObject(clsid, riid, ppv);
    if (FAILED(hr) && ppv) *ppv = nullptr;
    return hr;
}

void CoFreeUnusedLibraries() {
    std::vector<HMODULE> unused;
    {
        ServerModules& servers = Servers();
        std::lock_guard<std::mutex> guard(servers.lock);
        std::erase_if(servers.modules, [&](HMODULE module) {
            auto canUnload = reinterpret_cast<CanUnloadNowFn>(GetProcAddress(module, "DllCanUnloadNow"));
            if (!canUnload || canUnload() != S_OK) return false;
            unused.push_back(module);
            return true;
        });
    }
    for (HMODULE module : unused) FreeLibrary(module);  // destructors run outside the lock
}
