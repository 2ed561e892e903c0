/*
 * Provides the COM runtime calls on the C++ standard library: initialisation counting per thread,
 * class factories, object creation, task memory and GUID text. KvCoCreateInstanceFor gets its
 * factory through KvCoGetClassObjectFor, which looks in the process-wide table first and turns to
 * kv::GetRegisteredClassObject only for a class not found there. One mutex guards that table, and
 * factories are called and released outside it. Creation does not check the thread's
 * initialisation count.
 */
#include "com.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "com_internal.h"

namespace {

thread_local int t_coInitCount = 0;
thread_local DWORD t_coInitModel = 0;  // the model of the first call that counted

// Orders by raw bytes, not by numeric field value; the map only needs a consistent order.
struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

// The map owns one reference to each factory, taken on registration and released on replacement or
// revocation.
struct ClassRegistry {
    std::mutex lock;
    std::map<GUID, IClassFactory*, GuidLess> factories;
};

ClassRegistry& Classes() {
    static auto* registry = new ClassRegistry;  // registrations may be revoked from static destructors
    return *registry;
}

IClassFactory* InProcessFactory(REFCLSID clsid) {
    ClassRegistry& registry = Classes();
    std::lock_guard<std::mutex> guard(registry.lock);
    auto it = registry.factories.find(clsid);
    if (it == registry.factories.end()) return nullptr;
    // The reference is taken under the lock, or a revoke on another thread could destroy the
    // factory first. The caller must release it.
    it->second->AddRef();
    return it->second;
}

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

}  // namespace

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID, DWORD coinit) {
    // A thread keeps the model it was first initialised with; asking for the other one fails
    // and is not counted, so the caller must not balance it.
    const DWORD model = coinit & COINIT_APARTMENTTHREADED;
    if (t_coInitCount > 0 && model != t_coInitModel) return RPC_E_CHANGED_MODE;
    // With the count back at 0 the thread may pick the other model, so the stored one is simply
    // overwritten.
    t_coInitModel = model;
    return ++t_coInitCount == 1 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    // Surplus calls are ignored, so the count cannot go below 0.
    if (t_coInitCount > 0) --t_coInitCount;
}

int KvCoInitCount() { return t_coInitCount; }

HRESULT KvCoGetClassObjectFor(REFCLSID clsid, DWORD context, REFIID riid, LPVOID* ppv, const void* caller) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // One in-process bit in the context is enough to go on.
    if (!(context & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;
    if (IClassFactory* factory = InProcessFactory(clsid)) {
        HRESULT hr = factory->QueryInterface(riid, ppv);
        // Drops the lookup's reference whether or not the query succeeded; the caller keeps only
        // what QueryInterface returned.
        factory->Release();
        return hr;
    }
    return kv::GetRegisteredClassObject(clsid, riid, ppv, caller);
}

HRESULT KvCoCreateInstanceFor(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* ppv,
                              const void* caller) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = KvCoGetClassObjectFor(clsid, context, IID_IClassFactory, reinterpret_cast<void**>(&factory), caller);
    if (FAILED(hr)) return hr;
    if (!factory) return E_UNEXPECTED;
    hr = factory->CreateInstance(outer, riid, ppv);
    factory->Release();
    // A failing factory may have left something in the output; callers get null with every failure
    // from here.
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

// malloc(0) may return null, which would look like exhausted memory, so one byte is requested.
LPVOID CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }

// Size 0 shrinks the block to one byte instead of freeing it. On failure the result is null and
// the old block remains valid.
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size) { return std::realloc(block, size ? size : 1); }

void CoTaskMemFree(LPVOID block) { std::free(block); }

HRESULT KvRegisterClassObject(REFCLSID clsid, IClassFactory* factory) {
    if (!factory) return E_POINTER;
    // Taken before the old entry is released, so registering the same factory again cannot drop
    // its count to zero.
    factory->AddRef();
    IClassFactory* replaced = nullptr;
    {
        ClassRegistry& registry = Classes();
        std::lock_guard<std::mutex> guard(registry.lock);
        IClassFactory*& slot = registry.factories[clsid];
        replaced = slot;
        slot = factory;
    }
    if (replaced) replaced->Release();  // outside the lock: a factory may revoke others as it goes
    return S_OK;
}

HRESULT KvRevokeClassObject(REFCLSID clsid) {
    IClassFactory* factory = nullptr;
    {
        ClassRegistry& registry = Classes();
        std::lock_guard<std::mutex> guard(registry.lock);
        auto it = registry.factories.find(clsid);
        if (it == registry.factories.end()) return E_INVALIDARG;
        factory = it->second;
        registry.factories.erase(it);
    }
    // Also outside the lock, since a final release may re-enter this table and the mutex is not
    // recursive.
    factory->Release();
    return S_OK;
}

std::wstring KvGuidToString(REFGUID guid) {
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring text = L"{";
    auto hex = [&](uint32_t value, int count) {
        // Highest digit first, leading zeros kept: 0x00AB with count 4 uses shifts 12, 8, 4, 0 and
        // gives 00AB.
        for (int shift = (count - 1) * 4; shift >= 0; shift -= 4) text.push_back(digits[(value >> shift) & 0xF]);
    };
    hex(guid.Data1, 8);
    text.push_back(L'-');
    hex(guid.Data2, 4);
    text.push_back(L'-');
    hex(guid.Data3, 4);
    text.push_back(L'-');
    hex(guid.Data4[0], 2);
    hex(guid.Data4[1], 2);
    text.push_back(L'-');
    for (int i = 2; i < 8; ++i) hex(guid.Data4[i], 2);
    text.push_back(L'}');
    return text;
}

bool KvGuidFromString(const std::wstring& text, GUID* guid) {
    // Exactly the registry's spelling, braces included; hex digits in either case.
    static const char layout[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    if (!guid || text.size() != sizeof(layout) - 1) return false;
    uint8_t bytes[16];
    size_t nibble = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (layout[i] != 'X') {
            if (text[i] != static_cast<wchar_t>(layout[i])) return false;
            continue;
        }
        int value = HexValue(text[i]);
        if (value < 0) return false;
        // The high digit assigns the whole byte, so the array needs no clearing: 4F stores 0x40,
        // then ORs in 0x0F.
        if (nibble % 2 == 0)
            bytes[nibble / 2] = static_cast<uint8_t>(value << 4);
        else
            bytes[nibble / 2] |= static_cast<uint8_t>(value);
        ++nibble;
    }
    GUID result;
    // The first three fields are written most significant digit first; shifting gives the same
    // values on either byte order.
    result.Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    result.Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
    result.Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
    std::memcpy(result.Data4, bytes + 8, 8);
    *guid = result;
    return true;
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size) {
    std::wstring text = KvGuidToString(guid);
    // The size counts characters with the terminator: the 38-character text needs 39, and 38
    // returns 0 with the buffer untouched.
    if (!buffer || size < 0 || static_cast<size_t>(size) <= text.size()) return 0;
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size() + 1);
}
