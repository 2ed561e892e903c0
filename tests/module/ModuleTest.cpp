// The module as a host sees it: loaded by name from the module folder, its classes served by
// DllGetClassObject, its registration written to the registry file and used by CoCreateInstance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <com/com.h>
#include <dshow/streams.h>
#include <win32/debug.h>
#include <win32/format.h>
#include <win32/module.h>
#include <win32/registry.h>

#include "KVEncoderGuids.h"

namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadFn = HRESULT (*)();
using RegisterFn = HRESULT (*)();

// Loads the module afresh for each test, with a registry file in a folder of its own and the debug
// output collected in m_debug. Tests may free the module themselves if they set m_module to null.
class ModuleTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's folder.
        m_dir = std::filesystem::temp_directory_path() / ("kvmodule-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        setenv("KV_REGISTRY", (m_dir / "registry.ini").c_str(), 1);
        // Installed before the load so that the text written on attach is caught. The hook holds
        // this fixture's address, so TearDown must remove it.
        KvSetDebugOutputHook([this](const std::wstring& text) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_debug.push_back(text);
        });
        m_module = LoadLibraryW(L"KVVEncoderPro.ax");
        ASSERT_NE(m_module, nullptr);
    }
    void TearDown() override {
        // The module goes first, while the hook and the registry setting that it may use on detach
        // are still in place.
        if (m_module) FreeLibrary(m_module);
        KvSetDebugOutputHook(nullptr);
        unsetenv("KV_REGISTRY");
        std::filesystem::remove_all(m_dir);
    }
    template <typename Fn>
    Fn Export(const char* name) {
        return reinterpret_cast<Fn>(GetProcAddress(m_module, name));
    }
    std::wstring Value(const std::wstring& key, const std::wstring& name) {
        std::wstring value;
        // The marker tells an absent value from one that is present but empty.
        return KvRegGetValue(key, name, &value) ? value : L"<missing>";
    }
    std::vector<std::wstring> Debug() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_debug;
    }

    std::filesystem::path m_dir;
    HMODULE m_module = nullptr;
    std::mutex m_lock;
    std::vector<std::wstring> m_debug;
};

TEST_F(ModuleTest, ServesItsTwoClassesAndRefusesOthers) {
    auto getClassObject = Export<GetClassObjectFn>("DllGetClassObject");
    auto canUnload = Export<CanUnloadFn>("DllCanUnloadNow");
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnload, nullptr);

    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject(CLSID_EncodeFilter, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    // The filter and its factory are still held here, so the module must refuse to be unloaded.
    EXPECT_EQ(canUnload(), S_FALSE);
    CLSID clsid = {};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_EncodeFilter);
    filter->Release();
    factory->Release();

    IClassFactory* pageFactory = nullptr;
    EXPECT_EQ(getClassObject(CLSID_EncodeProperty, IID_IClassFactory, reinterpret_cast<void**>(&pageFactory)), S_OK);
    if (pageFactory) pageFactory->Release();

    void* other = nullptr;
    // An interface id serves as a class id that the module does not know; the out pointer must
    // stay null on refusal.
    EXPECT_EQ(getClassObject(IID_IUnknown, IID_IClassFactory, &other), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(other, nullptr);
}

// Follows one registration through its life: written, read back value by value, used to create a
// filter, then removed.
TEST_F(ModuleTest, RegistrationRecordsBothClassesAndTheFilterData) {
    ASSERT_EQ(Export<RegisterFn>("DllRegisterServer")(), S_OK);
    const std::wstring filterKey = L"CLSID\\" + KvGuidToString(CLSID_EncodeFilter);
    const std::wstring pageKey = L"CLSID\\" + KvGuidToString(CLSID_EncodeProperty);
    EXPECT_EQ(Value(filterKey, L""), L"Korvane Video Encoder");
    EXPECT_EQ(Value(pageKey, L""), L"Korvane Encoder Settings ");
    // Modules are found in the module folder, so the file name is the path.
    EXPECT_EQ(Value(filterKey + L"\\InprocServer32", L""), L"KVVEncoderPro.ax");

    const std::wstring mapper = KvFilterRegistrationKey(CLSID_EncodeFilter);
    EXPECT_EQ(Value(mapper, L"FriendlyName"), L"Korvane Video Encoder");
    EXPECT_EQ(Value(mapper, L"Merit"), L"0x00200000");
    EXPECT_EQ(Value(mapper, L"Pins"), L"2");
    EXPECT_EQ(Value(mapper + L"\\Pins\\0", L"Name"), L"Input");
    // Types are numbered from 0, so a count of 6 ends at Types\5 and the output's 9 at Types\8.
    EXPECT_EQ(Value(mapper + L"\\Pins\\0", L"Types"), L"6");
    EXPECT_EQ(Value(mapper + L"\\Pins\\1", L"Name"), L"Output");
    EXPECT_EQ(Value(mapper + L"\\Pins\\1", L"Direction"), L"Output");
    EXPECT_EQ(Value(mapper + L"\\Pins\\1", L"Types"), L"9");
    // The registered input list is the historical one: "YUYV" first, "YV12" twice.
    EXPECT_EQ(Value(mapper + L"\\Pins\\0\\Types\\0", L"Minor"), L"{56595559-0000-0010-8000-00AA00389B71}");
    // The first group spells the four characters from its low byte up: 59 56 31 32 is "YV12".
    EXPECT_EQ(Value(mapper + L"\\Pins\\0\\Types\\5", L"Minor"), L"{32315659-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(Value(mapper + L"\\Pins\\1\\Types\\0", L"Minor"), L"{6F29D2AD-E130-45AA-B42F-F623AD354A90}");
    EXPECT_EQ(Value(mapper + L"\\Pins\\1\\Types\\8", L"Minor"), L"{33363248-0000-0010-8000-00AA00389B71}");
    // The property page carries no filter data.
    EXPECT_EQ(Value(KvFilterRegistrationKey(CLSID_EncodeProperty), L"FriendlyName"), L"<missing>");

    // A host that knows only the class id finds the module through the registration.
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_EncodeFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&filter)),
              S_OK);
    filter->Release();
    // Called after the filter is released, so that COM can let go of a module it loaded for it.
    // The fixture's own handle keeps the module loaded for the unregistration below.
    CoFreeUnusedLibraries();

    // Must remove the keys of both classes and the filter data as well.
    ASSERT_EQ(Export<RegisterFn>("DllUnregisterServer")(), S_OK);
    EXPECT_EQ(Value(filterKey, L""), L"<missing>");
    EXPECT_EQ(Value(pageKey, L""), L"<missing>");
    EXPECT_EQ(Value(mapper, L"FriendlyName"), L"<missing>");
}

TEST_F(ModuleTest, AttachAndDetachAnnounceTheLogSession) {
    // SetUp loaded the module once already: this process saw the attach text then.
    FreeLibrary(m_module);
    // Cleared at once, so that TearDown does not free the same handle again if the reload fails.
    m_module = nullptr;
    {
        // The block ends the lock before the reload: the hook takes the same mutex on this thread
        // during attach and would wait for ever.
        std::lock_guard<std::mutex> guard(m_lock);
        m_debug.clear();
    }
    m_module = LoadLibraryW(L"KVVEncoderPro.ax");
    ASSERT_NE(m_module, nullptr);
    FreeLibrary(m_module);
    m_module = nullptr;
    std::vector<std::wstring> debug = Debug();
    // Exactly two texts show that the load really attached and the last FreeLibrary really
    // detached; a reference left elsewhere would keep the module in memory and the second text
    // would not come.
    ASSERT_EQ(debug.size(), 2u);
    EXPECT_EQ(debug[0], L"KVLOG_Init");
    EXPECT_EQ(debug[1], L"KVLOG_UnInit");
}

}  // namespace
