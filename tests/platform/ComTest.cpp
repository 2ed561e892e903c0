/*
 * Checks the COM runtime calls: initialisation counts per thread, class objects registered in
 * process, GUID text and task memory. The creation test registers a CounterFactory under
 * CLSID_InProcess, and CoCreateInstance reaches the Counter inside it through CreateInstance and
 * QueryInterface. Both types count references but never free themselves, so a count can be read
 * after any call. Initialisation and registration outlive a single call, so the tests that change
 * them undo them before they end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <com/com.h>
#include <win32/format.h>

#include "TestModuleIds.h"

namespace {

constexpr CLSID CLSID_InProcess = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

// Release doesn't delete at zero, because the object is a member of CounterFactory and ends with
// it.
class Counter : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    std::atomic<ULONG> refs{1};
};

class CounterFactory : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    // Hands out the one member object instead of a new one, so a test can compare addresses;
    // QueryInterface adds the caller's reference.
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        ++created;
        return object.QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
    std::atomic<ULONG> refs{1};
    int created = 0;
    Counter object;
};

TEST(ComInit, CountsPerThread) {
    ASSERT_EQ(0, KvCoInitCount());
    EXPECT_EQ(S_OK, CoInitialize(nullptr));
    EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));  // not counted
    EXPECT_EQ(2, KvCoInitCount());
    // A new thread starts at zero although the first one holds two, so it may choose the other
    // threading model.
    std::thread([] {
        EXPECT_EQ(0, KvCoInitCount());
        EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitialize(nullptr));
        CoUninitialize();
    }).join();
    // S_OK and S_FALSE both counted, so two calls balance them; the refused mode needs none.
    CoUninitialize();
    CoUninitialize();
    CoUninitialize();  // one too many is ignored
    EXPECT_EQ(0, KvCoInitCount());
    // Once the count is back to zero the thread may choose again.
    EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    CoUninitialize();
}

TEST(ClassRegistry, InProcessRegistrationCreatesUntilRevoked) {
    CounterFactory factory;
    ASSERT_EQ(S_OK, KvRegisterClassObject(CLSID_InProcess, &factory));
    EXPECT_EQ(2u, factory.refs.load());  // the registration holds one

    IUnknown* object = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_InProcess, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                     reinterpret_cast<void**>(&object)));
    EXPECT_EQ(&factory.object, object);
    object->Release();
    EXPECT_EQ(2u, factory.refs.load());  // the factory reference taken for the call was dropped

    // Starts non-null, so the null found afterwards proves that the failed call cleared it.
    void* none = &factory;
    EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(CLSID_InProcess, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(CLASS_E_NOAGGREGATION,
              CoCreateInstance(CLSID_InProcess, &factory.object, CLSCTX_INPROC_SERVER, IID_IUnknown, &none));
    EXPECT_EQ(E_POINTER, CoCreateInstance(CLSID_InProcess, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr));

    EXPECT_EQ(S_OK, KvRevokeClassObject(CLSID_InProcess));
    EXPECT_EQ(1u, factory.refs.load());
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_InProcess, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &none));
    // The first revocation removed the entry, so a second has nothing to drop and reports it.
    EXPECT_EQ(E_INVALIDARG, KvRevokeClassObject(CLSID_InProcess));
}

TEST(Guids, StringFormAndParsing) {
    const std::wstring text = L"{5A0C1E2B-7D41-4F6A-9B13-2E6C8140D577}";
    EXPECT_EQ(text, KvGuidToString(CLSID_KvTestAnswer));
    GUID parsed{};
    ASSERT_TRUE(KvGuidFromString(L"{5a0c1e2b-7d41-4f6a-9b13-2e6c8140d577}", &parsed));
    EXPECT_EQ(CLSID_KvTestAnswer, parsed);
    // In turn: no braces, one digit short, a digit that isn't hexadecimal, and a plus where a dash
    // belongs.
    for (const wchar_t* bad : {L"5A0C1E2B-7D41-4F6A-9B13-2E6C8140D577", L"{5A0C1E2B-7D41-4F6A-9B13-2E6C8140D57}",
                               L"{5A0C1E2B-7D41-4F6A-9B13-2E6C8140D57G}", L"{5A0C1E2B+7D41-4F6A-9B13-2E6C8140D577}"})
        EXPECT_FALSE(KvGuidFromString(bad, &parsed)) << KvNarrow(bad);
    wchar_t buffer[39];
    // The text has 38 characters and the result counts the terminator too, so 39 elements just fit
    // and 38 give 0.
    EXPECT_EQ(39, StringFromGUID2(CLSID_KvTestAnswer, buffer, 39));
    EXPECT_EQ(text, std::wstring(buffer));
    EXPECT_EQ(0, StringFromGUID2(CLSID_KvTestAnswer, buffer, 38));
    // The first character lands in the lowest byte: Y is 0x59, U 0x55, Y 0x59 and 2 0x32, which
    // read from the top give 0x32595559.
    EXPECT_EQ(FourCCGuid(MAKEFOURCC('Y', 'U', 'Y', '2')).Data1, 0x32595559u);
}

TEST(TaskMemory, AllocReallocFree) {
    // A request for zero bytes still yields a block, which can be grown like any other.
    void* block = CoTaskMemAlloc(0);
    EXPECT_NE(nullptr, block);
    block = CoTaskMemRealloc(block, 64);
    ASSERT_NE(nullptr, block);
    CoTaskMemFree(block);
    CoTaskMemFree(nullptr);
}

}  // namespace
