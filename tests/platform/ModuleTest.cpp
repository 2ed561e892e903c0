/*
 * Checks the module loader: which folder a bare DLL name is looked up in, how opens are counted,
 * and how an address or handle leads back to a module. The tests load KvPlatformTestModule, or
 * copies of it put in a TempDir under names that exist in that folder alone. Open counts, the
 * default folder and fake registrations outlast a single call, so the tests that change them put
 * them back.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

#include <win32/module.h>
#include <win32/sync.h>

#include "TempDir.h"

namespace {

const std::string kModuleDir = KV_TEST_MODULE_DIR;
const wchar_t kModule[] = L"KvPlatformTestModule.dll";

typedef int (*ValueFn)();
typedef HMODULE (*LoadFn)(const wchar_t*);

// Gives 7 for the real module, 99 where FakeValue was registered, and -1 if the export isn't
// found.
int ModuleValue(HMODULE module) {
    auto fn = reinterpret_cast<ValueFn>(GetProcAddress(module, "KvTestModuleValue"));
    return fn ? fn() : -1;
}

void CopyModule(const TempDir& dir, const std::string& name) {
    std::filesystem::copy_file(kModuleDir + "/KvPlatformTestModule.so", dir.file(name));
}

// Serves as the export of a fake module, and its address also stands for code of the test program
// in folder and region queries.
int FakeValue() { return 99; }

TEST(Modules, DllNameOpensTheSharedObjectOfTheModuleFolder) {
    HMODULE first = LoadLibraryW(kModule);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(7, ModuleValue(first));
    HMODULE again = LoadLibraryW(L"kvplatformtestmodule.DLL");  // the platform's names ignore case
    EXPECT_EQ(first, again);
    // Both spellings reached one module with one handle, yet each load counts, so two FreeLibrary
    // calls are needed to reach zero.
    EXPECT_EQ(2, KvModuleOpenCount(kModule));
    EXPECT_EQ(nullptr, GetProcAddress(first, "NoSuchExport"));
    EXPECT_EQ(ERROR_PROC_NOT_FOUND, GetLastError());
    EXPECT_TRUE(FreeLibrary(again));
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(0, KvModuleOpenCount(kModule));
    // With the count at zero the handle is no longer open, so one more release fails.
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(nullptr, LoadLibraryW(L"KvNoSuchModule.dll"));
    EXPECT_EQ(ERROR_MOD_NOT_FOUND, GetLastError());
}

TEST(Modules, NamesWithAFolderPartAreRefused) {
    // Names a file that exists, so the refusal comes from the form of the name and not from a
    // failed search.
    const std::wstring absolute = KvWiden(kModuleDir) + L"/KvPlatformTestModule.so";
    const std::wstring names[] = {absolute, L"../bin/KvPlatformTestModule.dll", L"sub\\KvPlatformTestModule.dll",
                                  L"./KvPlatformTestModule.dll", L"..", L"", L"KvPlatformTestModule..dll"};
    for (const std::wstring& name : names) {
        EXPECT_EQ(nullptr, LoadLibraryW(name.c_str())) << KvNarrow(name);
        EXPECT_EQ(ERROR_INVALID_NAME, GetLastError());
    }
}

TEST(Modules, CurrentDirectoryIsNeverSearched) {
    TempDir dir;
    CopyModule(dir, "KvCwdOnly.so");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    HMODULE module = LoadLibraryW(L"KvCwdOnly.dll");
    // Put back before the check, so that a failure can't leave later tests in a folder that
    // TempDir is about to remove.
    std::filesystem::current_path(previous);
    EXPECT_EQ(nullptr, module);
}

TEST(Modules, ACallerInAModuleSearchesThatModulesFolder) {
    TempDir dir;
    CopyModule(dir, "Inner.so");
    CopyModule(dir, "Sibling.so");
    // Opened with dlopen by its full path, since LoadLibraryW refuses names with a folder part.
    void* inner = dlopen(dir.file("Inner.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, inner);
    // The load has to be called from code inside Inner.so, because the folder searched depends on
    // the caller.
    auto load = reinterpret_cast<LoadFn>(dlsym(inner, "KvTestModuleLoad"));
    ASSERT_NE(nullptr, load);
    EXPECT_EQ(dir.wfolder(), KvModuleFolderOf(reinterpret_cast<const void*>(load)));

    HMODULE sibling = load(L"Sibling.dll");
    EXPECT_NE(nullptr, sibling);
    EXPECT_EQ(nullptr, load(kModule));                  // only in the program's folder
    EXPECT_EQ(nullptr, LoadLibraryW(L"Sibling.dll"));   // only in the other module's folder
    if (sibling) FreeLibrary(sibling);
    dlclose(inner);
}

TEST(Modules, DefaultFolderOverridesTheProgramsFolder) {
    TempDir dir;
    CopyModule(dir, "Elsewhere.so");
    // Shows that the name can't be found before the override, so the later success is due to the
    // new folder.
    EXPECT_EQ(nullptr, LoadLibraryW(L"Elsewhere.dll"));
    KvSetDefaultModuleFolder(KvWiden(dir.path()));
    HMODULE module = LoadLibraryW(L"Elsewhere.dll");
    EXPECT_EQ(dir.wfolder(), KvModuleFolderOf(reinterpret_cast<const void*>(&FakeValue)));
    // Taken back before the assertion, which would otherwise leave the override in place for later
    // tests if the load failed.
    KvSetDefaultModuleFolder(L"");
    ASSERT_NE(nullptr, module);
    EXPECT_EQ(7, ModuleValue(module));
    FreeLibrary(module);
    EXPECT_EQ(KvWiden(kModuleDir) + L"/", KvModuleFolderOf(reinterpret_cast<const void*>(&FakeValue)));
}

TEST(Modules, FakeModulesShadowFilesAndCountOpens) {
    KvRegisterFakeModule(L"KVPlatformTestModule.dll", {{"KvTestModuleValue", reinterpret_cast<void*>(&FakeValue)}});
    HMODULE fake = LoadLibraryW(kModule);
    ASSERT_NE(nullptr, fake);
    EXPECT_EQ(99, ModuleValue(fake));
    // The real file exports this name but the fake's table doesn't, so a lookup in a fake doesn't
    // fall through to the file it shadows.
    EXPECT_EQ(nullptr, GetProcAddress(fake, "KvTestModuleLoad"));
    EXPECT_EQ(1, KvModuleOpenCount(kModule));
    EXPECT_TRUE(FreeLibrary(fake));
    EXPECT_EQ(0, KvModuleOpenCount(kModule));

    KvUnregisterFakeModule(kModule);
    HMODULE real = LoadLibraryW(kModule);
    ASSERT_NE(nullptr, real);
    EXPECT_EQ(7, ModuleValue(real));
    FreeLibrary(real);

    // An absent library made present.
    EXPECT_EQ(nullptr, LoadLibraryW(L"kvabsent.dll"));
    // An empty export table is enough for the name to load.
    KvRegisterFakeModule(L"kvabsent.dll", {});
    HMODULE present = LoadLibraryW(L"KVABSENT.DLL");
    EXPECT_NE(nullptr, present);
    FreeLibrary(present);
    KvUnregisterFakeModule(L"kvabsent.dll");
}

TEST(Modules, RegionQueryGivesAHandleThatNamesTheModule) {
    HMODULE module = LoadLibraryW(kModule);
    ASSERT_NE(nullptr, module);
    void* code = reinterpret_cast<void*>(GetProcAddress(module, "KvTestModuleValue"));
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_EQ(sizeof(info), VirtualQuery(code, &info, sizeof(info)));
    // The base of the region is the module handle itself, which is how code can find its own
    // module from one of its addresses.
    EXPECT_EQ(reinterpret_cast<void*>(module), info.AllocationBase);
    EXPECT_EQ(module, GetModuleHandleW(kModule));

    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(static_cast<HMODULE>(info.AllocationBase), path, MAX_PATH);
    // The path carries the .so name on disk, not the .dll name asked for, and the returned length
    // leaves out the terminator.
    EXPECT_EQ(KvWiden(std::filesystem::canonical(kModuleDir).string()) + L"/KvPlatformTestModule.so",
              std::wstring(path, length));
    wchar_t small[8];
    // A result equal to the buffer size reports a cut: seven characters and the terminator fill
    // the eight elements.
    EXPECT_EQ(8u, GetModuleFileNameW(module, small, 8));
    EXPECT_EQ(7u, std::wstring(small).size());
    FreeLibrary(module);

    // The program itself, and a library it links.
    ASSERT_EQ(sizeof(info), VirtualQuery(reinterpret_cast<void*>(&FakeValue), &info, sizeof(info)));
    length = GetModuleFileNameW(static_cast<HMODULE>(info.AllocationBase), path, MAX_PATH);
    EXPECT_EQ(std::filesystem::canonical("/proc/self/exe").wstring(), std::wstring(path, length));
    // A null handle means the program, so it gives the same length as the handle found through
    // FakeValue.
    EXPECT_EQ(length, GetModuleFileNameW(nullptr, path, MAX_PATH));
    HMODULE platform = GetModuleHandleW(L"libkv_platform.so");
    ASSERT_NE(nullptr, platform);
    // The function takes a std::wstring reference and has C++ linkage, so it is exported under its
    // mangled name; changing its signature changes this string.
    EXPECT_EQ(reinterpret_cast<FARPROC>(&KvModuleOpenCount), GetProcAddress(platform, "_Z17KvModuleOpenCountRKNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEE"));
    EXPECT_FALSE(FreeLibrary(platform));  // not opened by the loader
}

}  // namespace
