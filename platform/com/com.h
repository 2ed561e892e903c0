// The component object model of the stand-in platform: IUnknown, class factories, a
// per-thread initialisation count and object creation over a class registry. Interfaces
// declare their methods in slot order and have no virtual destructor. No apartments, no
// marshalling: every object is in process.
#pragma once

#include <string>

#include <win32/types.h>

#define STDMETHODCALLTYPE
#define STDMETHOD(method) virtual HRESULT method
#define STDMETHOD_(type, method) virtual type method
#define STDMETHODIMP HRESULT
#define STDMETHODIMP_(type) type
#define PURE = 0
#define DECLARE_INTERFACE(name) struct name
#define DECLARE_INTERFACE_(name, base) struct name : public base

// IIDs are attached to interface types so that IID_PPV_ARGS and __uuidof-style look-ups work.
template <typename T>
struct KvIidOf;
#define KV_DECLARE_IID(Interface, iid)                    \
    template <>                                           \
    struct KvIidOf<Interface> {                           \
        static constexpr const GUID& value = iid;          \
    };

constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};
typedef IUnknown* LPUNKNOWN;
KV_DECLARE_IID(IUnknown, IID_IUnknown)

struct IClassFactory : public IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};
KV_DECLARE_IID(IClassFactory, IID_IClassFactory)

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_ALL = 0x17;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_MULTITHREADED = 0x0;

// Per-thread count: the first call on a thread returns S_OK, later ones S_FALSE; a call that asks
// for the other concurrency model than the thread's returns RPC_E_CHANGED_MODE and is not counted.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coinit);
void CoUninitialize();
// The calling thread's initialisation count (tests).
int KvCoInitCount();

// Looks the class up among the in-process registrations first, then in the registry file
// (HKCR-style key "CLSID\{...}\InprocServer32", default value = module path, which must be a
// module-folder file name); loads the module and asks its DllGetClassObject.
// The registered module must lie in the module folder of the module the call is compiled into,
// named by the address of that module's copy of the wrapper (as LoadLibraryW does).
HRESULT KvCoCreateInstanceFor(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* ppv,
                              const void* caller);
HRESULT KvCoGetClassObjectFor(REFCLSID clsid, DWORD context, REFIID riid, LPVOID* ppv, const void* caller);
static inline HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* ppv) {
    return KvCoCreateInstanceFor(clsid, outer, context, riid, ppv, reinterpret_cast<const void*>(&CoCreateInstance));
}
static inline HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID riid, LPVOID* ppv) {
    return KvCoGetClassObjectFor(clsid, context, riid, ppv, reinterpret_cast<const void*>(&CoGetClassObject));
}
// Frees modules loaded by CoCreateInstance whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

LPVOID CoTaskMemAlloc(SIZE_T size);
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size);
void CoTaskMemFree(LPVOID block);

// In-process class registrations (tests, built-in components): the factory is used for
// every CoCreateInstance of the class until it is revoked. The registration holds a reference.
HRESULT KvRegisterClassObject(REFCLSID clsid, IClassFactory* factory);
HRESULT KvRevokeClassObject(REFCLSID clsid);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case, as the registry spells class ids.
std::wstring KvGuidToString(REFGUID guid);
bool KvGuidFromString(const std::wstring& text, GUID* guid);
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size);

template <typename T>
inline T* KvSafeRelease(T*& p) {
    if (p) p->Release();
    p = nullptr;
    return nullptr;
}
