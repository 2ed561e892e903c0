/*
 * Checks the file-backed registry and the COM creation that depends on it. The fixture points
 * KV_REGISTRY at a file in a TempDir, and the tests write a module name under the class's
 * InprocServer32 key. CoCreateInstance then reads that name, loads the module and asks it for the
 * object. The module stays open until CoFreeUnusedLibraries finds it unused, so tests release
 * their objects first and then check the open count.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <com/com.h>
#include <win32/format.h>
#include <win32/module.h>
#include <win32/registry.h>

#include "EnvOverride.h"
#include "TempDir.h"
#include "TestModuleIds.h"

namespace {

// The order of the members matters: registry takes its path from dir and serverKey extends
// classKey. Destruction runs backwards, so the override ends before the folder goes.
class Registry : public ::testing::Test {
protected:
    TempDir dir;
    EnvOverride registry{"KV_REGISTRY", dir.file("registry.ini")};
    const std::wstring classKey = L"CLSID\\" + KvGuidToString(CLSID_KvTestAnswer);
    const std::wstring serverKey = classKey + L"\\InprocServer32";
};

TEST_F(Registry, ValuesKeysAndSubtrees) {
    EXPECT_EQ(dir.wfile("registry.ini"), KvRegistryPath());
    std::wstring value;
    EXPECT_FALSE(KvRegGetValue(classKey, L"", &value));
    ASSERT_TRUE(KvRegSetValue(classKey, L"", L"Settings page "));  // the trailing blank is kept
    ASSERT_TRUE(KvRegSetValue(serverKey, L"", L"KvPlatformTestModule.so"));
    ASSERT_TRUE(KvRegSetValue(serverKey, L"ThreadingModel", L"Both"));
    ASSERT_TRUE(KvRegSetValue(L"CLSID\\Other", L"", L"x = \"y\""));

    ASSERT_TRUE(KvRegGetValue(classKey, L"", &value));
    EXPECT_EQ(L"Settings page ", value);
    ASSERT_TRUE(KvRegGetValue(L"clsid\\other", L"", &value));  // key paths ignore case
    EXPECT_EQ(L"x = \"y\"", value);
    ASSERT_TRUE(KvRegGetValue(serverKey, L"threadingmodel", &value));
    EXPECT_EQ(L"Both", value);

    // Lists direct children only: InprocServer32 lies one level deeper and isn't among the two.
    std::vector<std::wstring> children = KvRegSubKeys(L"CLSID");
    ASSERT_EQ(2u, children.size());
    EXPECT_EQ(KvGuidToString(CLSID_KvTestAnswer), children[0]);
    EXPECT_EQ(L"Other", children[1]);

    EXPECT_TRUE(KvRegDeleteKey(classKey));
    // The server key lay below the deleted key and went with it, while its neighbour Other stays.
    EXPECT_FALSE(KvRegGetValue(serverKey, L"", &value));
    EXPECT_TRUE(KvRegGetValue(L"CLSID\\Other", L"", &value));
    EXPECT_FALSE(KvRegDeleteKey(classKey));

    // A bracket in a key path, an equals sign in a value name and a line break in a value are
    // refused, though the equals sign and quotes in a value were stored intact above.
    EXPECT_FALSE(KvRegSetValue(L"CLSID\\[bad]", L"", L"v"));
    EXPECT_FALSE(KvRegSetValue(L"CLSID\\Other", L"a=b", L"v"));
    EXPECT_FALSE(KvRegSetValue(L"CLSID\\Other", L"", L"two\nlines"));
}

TEST_F(Registry, CreatesThroughTheRegisteredModuleAndFreesItWhenUnused) {
    ASSERT_TRUE(KvRegSetValue(serverKey, L"", L"KvPlatformTestModule.so"));
    IKvTestAnswer* answer = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_KvTestAnswer, nullptr, CLSCTX_INPROC_SERVER, IID_IKvTestAnswer,
                                     reinterpret_cast<void**>(&answer)));
    EXPECT_EQ(42, answer->Value());
    EXPECT_EQ(1, KvModuleOpenCount(L"KvPlatformTestModule.so"));

    IKvTestAnswer* second = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_KvTestAnswer, nullptr, CLSCTX_INPROC_SERVER, IID_IKvTestAnswer,
                                     reinterpret_cast<void**>(&second)));
    EXPECT_EQ(1, KvModuleOpenCount(L"KvPlatformTestModule.so"));  // kept once, however many objects
    second->Release();

    CoFreeUnusedLibraries();  // an object is still alive
    EXPECT_EQ(1, KvModuleOpenCount(L"KvPlatformTestModule.so"));
    answer->Release();
    // With the last object released, this sweep may close the module, and the count falls from 1
    // to 0.
    CoFreeUnusedLibraries();
    EXPECT_EQ(0, KvModuleOpenCount(L"KvPlatformTestModule.so"));

    // Asks for the factory after the module was closed, so it has to be loaded again from the
    // registered name.
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, CoGetClassObject(CLSID_KvTestAnswer, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                     reinterpret_cast<void**>(&factory)));
    factory->Release();
    CoFreeUnusedLibraries();
}

TEST_F(Registry, RegisteredPathMustNameAFileOfTheModuleFolder) {
    // Ends with a separator, so a file name can be appended directly.
    const std::wstring folder = KvModuleFolderOf(nullptr);
    struct Row {
        std::wstring path;
        HRESULT expected;
    };
    // A path pointing to another folder is denied whether or not the file exists there. The bare
    // name KvAbsentModule.so passes that check but has no file, so the class counts as not
    // registered.
    const Row rows[] = {
        {folder + L"KvPlatformTestModule.so", S_OK},
        {dir.wfile("KvPlatformTestModule.so"), E_ACCESSDENIED},
        {L"../bin/KvPlatformTestModule.so", E_ACCESSDENIED},
        {L"C:\\Filters\\KvPlatformTestModule.so", E_ACCESSDENIED},
        {L"KvAbsentModule.so", REGDB_E_CLASSNOTREG},
    };
    // The same module outside the folder is refused even though it would load.
    std::filesystem::copy_file(KvNarrow(folder) + "KvPlatformTestModule.so", dir.file("KvPlatformTestModule.so"));
    // Each row overwrites the same value. The module the first row loads isn't swept until after
    // the loop, so the later rows must be refused even while it is open.
    for (const Row& row : rows) {
        ASSERT_TRUE(KvRegSetValue(serverKey, L"", row.path));
        IUnknown* object = nullptr;
        EXPECT_EQ(row.expected, CoCreateInstance(CLSID_KvTestAnswer, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                                 reinterpret_cast<void**>(&object)))
            << KvNarrow(row.path);
        // Only the accepted row yields an object; keeping it would hold the module open past the
        // sweep below.
        if (object) object->Release();
    }
    CoFreeUnusedLibraries();
    EXPECT_EQ(0, KvModuleOpenCount(L"KvPlatformTestModule.so"));
}

}  // namespace
