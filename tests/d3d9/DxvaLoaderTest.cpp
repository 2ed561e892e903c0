// The filter's loader of the fast-copy library, against fake libraries registered in process.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <win32/window.h>

#include "filter/DxvaCheckLibrary.h"

namespace {

// What the fake library was asked, in order, and what it answers.
struct FakeState {
    std::vector<std::string> calls;
    // Holds the argument create_engine received, so a test can check that the loader passed the
    // desktop window.
    HWND window = nullptr;
    // Made-up addresses that the fakes only return and compare. Each differs from the others, so a
    // pointer passed to the wrong function shows up as a "(wrong)" entry in calls.
    void* engine = reinterpret_cast<void*>(0x1000);
    void* context = reinterpret_cast<void*>(0x2000);
    void* fastCopyContext = reinterpret_cast<void*>(0x3000);
    // Stays -1 until delete_engine runs, which tells "not called" apart from "called with the
    // library already closed", a count of 0.
    int openWhenEngineDeleted = -1;
};
// The exports are plain function pointers, and some of them take no argument that could carry test
// state, so the fakes and the tests share this one object.
FakeState g_fake;

void* FakeCreateEngine(HWND window) {
    g_fake.calls.push_back("create_engine");
    g_fake.window = window;
    return g_fake.engine;
}
HANDLE FakeGetDevice(void*) { return reinterpret_cast<HANDLE>(0x4000); }
IDirect3DDeviceManager9* FakeGetDeviceManage(void*) { return reinterpret_cast<IDirect3DDeviceManager9*>(0x5000); }
void FakeDeleteEngine(void* engine) {
    g_fake.calls.push_back(engine == g_fake.engine ? "delete_engine" : "delete_engine(wrong)");
    // The count is taken during the call, because afterwards the library is closed as well and the
    // order of the two steps could no longer be told.
    g_fake.openWhenEngineDeleted = KvModuleOpenCount(KV_DXVA_LIBRARY_NAME);
}
// The loader tests call neither this nor FakeCopySurface. They give the required names an address,
// since a missing one makes the load fail.
HRESULT FakeCreateSurface(void*, UINT, UINT, D3DFORMAT, IDirect3DSurface9**) { return E_NOTIMPL; }
HRESULT FakeCopySurface(void*, IDirect3DSurface9*, IDirect3DSurface9*) { return E_NOTIMPL; }
void* FakeGetContext(void* engine) {
    g_fake.calls.push_back(engine == g_fake.engine ? "get_context" : "get_context(wrong)");
    return g_fake.context;
}
void FakeFreeContext(void* context) {
    g_fake.calls.push_back(context == g_fake.context ? "free_context" : "free_context(wrong)");
}
void* FakeFastCopyInit(IDirect3DDeviceManager9*) {
    g_fake.calls.push_back("fastcopy_init");
    // A test makes the initialisation fail by setting fastCopyContext to null before the call.
    return g_fake.fastCopyContext;
}
void FakeFastCopyUninit(void* context) {
    g_fake.calls.push_back(context == g_fake.fastCopyContext ? "fastcopy_uninit" : "fastcopy_uninit(wrong)");
}
BOOL FakeFastCopySupport(D3DFORMAT) { return TRUE; }
HRESULT FakeFastCopyBlt(IDirect3DSurface9*, uint8_t*, int, int, void* context) {
    g_fake.calls.push_back(context == g_fake.fastCopyContext ? "fastcopy_blt" : "fastcopy_blt(wrong)");
    return S_OK;
}

// Builds a new map for each caller, so a test can erase names from its copy without changing what
// the next test registers.
std::map<std::string, void*> AllExports() {
    return {
        {"create_engine", reinterpret_cast<void*>(&FakeCreateEngine)},
        {"get_device", reinterpret_cast<void*>(&FakeGetDevice)},
        {"get_device_manage", reinterpret_cast<void*>(&FakeGetDeviceManage)},
        {"delete_engine", reinterpret_cast<void*>(&FakeDeleteEngine)},
        {"create_surface", reinterpret_cast<void*>(&FakeCreateSurface)},
        {"copy_surface", reinterpret_cast<void*>(&FakeCopySurface)},
        {"get_context", reinterpret_cast<void*>(&FakeGetContext)},
        {"free_context", reinterpret_cast<void*>(&FakeFreeContext)},
        {"fastcopy_init", reinterpret_cast<void*>(&FakeFastCopyInit)},
        {"fastcopy_uninit", reinterpret_cast<void*>(&FakeFastCopyUninit)},
        {"fastcopy_support", reinterpret_cast<void*>(&FakeFastCopySupport)},
        {"fastcopy_blt", reinterpret_cast<void*>(&FakeFastCopyBlt)},
    };
}

// True only if the module handle, the export pointers and the three objects made through them are
// all null. One pointer left behind would lead into a library that may no longer be loaded.
bool EverythingCleared(const DxvaCheckLibrary& lib) {
    return !lib.m_hDxvaModule && !lib.create_engine && !lib.get_device && !lib.get_device_manage &&
           !lib.delete_engine && !lib.create_surface && !lib.copy_surface && !lib.get_context && !lib.free_context &&
           !lib.fastcopy_init && !lib.fastcopy_uninit && !lib.fastcopy_support && !lib.fastcopy_blt &&
           !lib.m_pDxvaEngine && !lib.m_pDxvaContext && !lib.m_pFastCopyContext;
}

// Resets the recorded calls before each test and checks after it that no open library is left. A
// test changes the answers in g_fake in its own body, since SetUp overwrites the whole object.
class DxvaLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { g_fake = FakeState(); }
    void TearDown() override {
        // Many tests have already unloaded, or failed to load, by this point, so Unload has to
        // cope with an object that holds nothing. It comes before the unregistering so that the
        // open count below can be 0.
        lib.Unload();
        KvUnregisterFakeModule(KV_DXVA_LIBRARY_NAME);
        EXPECT_EQ(KvModuleOpenCount(KV_DXVA_LIBRARY_NAME), 0);
    }
    void Register(std::map<std::string, void*> exports) { KvRegisterFakeModule(KV_DXVA_LIBRARY_NAME, exports); }
    DxvaCheckLibrary lib;
    // An exact fit for a 64x48 I420 picture: 3072 luma bytes and two chroma planes of 768, 4608 in
    // all.
    std::vector<BYTE> frame = std::vector<BYTE>(64 * 48 * 3 / 2);
    IDirect3DSurface9* surface = reinterpret_cast<IDirect3DSurface9*>(0x6000);  // only passed on
};

TEST_F(DxvaLoaderTest, FullLibraryGivesEngineAndContextAndTearsDownInOrder) {
    Register(AllExports());
    ASSERT_TRUE(lib.LoadDXVACheckLibrary());
    EXPECT_TRUE(lib.IsLoaded());
    EXPECT_EQ(lib.m_pDxvaEngine, g_fake.engine);
    EXPECT_EQ(lib.m_pDxvaContext, g_fake.context);
    EXPECT_EQ(g_fake.window, GetDesktopWindow());
    // The fake ignores its argument, so calling it with null gives the same address that the
    // loader's call returned.
    EXPECT_EQ(lib.GetDeviceManager(), FakeGetDeviceManage(nullptr));
    EXPECT_EQ(lib.GetDevice(), FakeGetDevice(nullptr));
    EXPECT_EQ(KvModuleOpenCount(KV_DXVA_LIBRARY_NAME), 1);
    // The repeated load returns true without opening the module again. The single create_engine in
    // the list below shows that it makes no second engine either.
    EXPECT_TRUE(lib.LoadDXVACheckLibrary());  // a second load keeps the first
    EXPECT_EQ(KvModuleOpenCount(KV_DXVA_LIBRARY_NAME), 1);

    ASSERT_TRUE(lib.CanFastCopy());
    EXPECT_EQ(lib.FastCopy(nullptr, surface, frame.data(), frame.size(), 64, 48), S_OK);
    EXPECT_EQ(lib.FastCopy(nullptr, surface, frame.data(), frame.size(), 64, 48), S_OK);  // context kept

    lib.Unload();
    // The fast-copy context is made on the first copy, not at load time, so fastcopy_init follows
    // get_context and appears once for two blits. On unload both contexts go before the engine.
    const std::vector<std::string> expected = {"create_engine", "get_context",  "fastcopy_init",
                                               "fastcopy_blt",  "fastcopy_blt", "free_context",
                                               "fastcopy_uninit", "delete_engine"};
    EXPECT_EQ(g_fake.calls, expected);
    EXPECT_EQ(g_fake.openWhenEngineDeleted, 1);  // the engine goes before the library
    EXPECT_TRUE(EverythingCleared(lib));
    EXPECT_EQ(lib.GetDeviceManager(), nullptr);
}

TEST_F(DxvaLoaderTest, MissingRequiredExportUnloadsAndClearsEverything) {
    // Leaves out one required name per round. The same lib object serves all the rounds, so a
    // failed load must also leave it fit for another attempt.
    for (const char* name : {"create_engine", "get_device", "get_device_manage", "delete_engine", "create_surface",
                             "copy_surface", "get_context", "free_context"}) {
        g_fake = FakeState();
        std::map<std::string, void*> exports = AllExports();
        exports.erase(name);
        Register(exports);
        EXPECT_FALSE(lib.LoadDXVACheckLibrary()) << name;
        EXPECT_TRUE(EverythingCleared(lib)) << name;
        EXPECT_EQ(KvModuleOpenCount(KV_DXVA_LIBRARY_NAME), 0) << name;
        // An empty list means that the loader looks up all the required names before it calls any
        // of them. Otherwise an engine could exist with no export to delete it.
        EXPECT_TRUE(g_fake.calls.empty()) << name;  // no engine was made
        EXPECT_FALSE(lib.CanFastCopy());
    }
}

TEST_F(DxvaLoaderTest, NoEngineUnloadsWithoutFurtherCalls) {
    Register(AllExports());
    g_fake.engine = nullptr;
    EXPECT_FALSE(lib.LoadDXVACheckLibrary());
    EXPECT_TRUE(EverythingCleared(lib));
    EXPECT_EQ(KvModuleOpenCount(KV_DXVA_LIBRARY_NAME), 0);
    // With a null engine the loader asks for no context and does not call delete_engine; it only
    // closes the module.
    EXPECT_EQ(g_fake.calls, std::vector<std::string>{"create_engine"});
}

TEST_F(DxvaLoaderTest, OptionalExportsMayBeMissing) {
    std::map<std::string, void*> exports = AllExports();
    for (const char* name : {"fastcopy_init", "fastcopy_uninit", "fastcopy_support", "fastcopy_blt"})
        exports.erase(name);
    Register(exports);
    ASSERT_TRUE(lib.LoadDXVACheckLibrary());
    EXPECT_FALSE(lib.CanFastCopy());
    lib.Unload();
    // No fast-copy context was ever made, so the teardown is just the context and then the engine.
    EXPECT_EQ(g_fake.calls, (std::vector<std::string>{"create_engine", "get_context", "free_context", "delete_engine"}));
}

// Having only one of the two exports counts as having neither. With blt missing, FastCopy must
// return before calling the init that is present, so the list ends at get_context in both rounds.
TEST_F(DxvaLoaderTest, FastCopyNeedsBothInitAndBlt) {
    for (const char* missing : {"fastcopy_blt", "fastcopy_init"}) {
        g_fake = FakeState();
        std::map<std::string, void*> exports = AllExports();
        exports.erase(missing);
        Register(exports);
        ASSERT_TRUE(lib.LoadDXVACheckLibrary()) << missing;
        EXPECT_FALSE(lib.CanFastCopy()) << missing;
        EXPECT_EQ(lib.FastCopy(nullptr, surface, frame.data(), frame.size(), 64, 48), E_NOTIMPL);
        EXPECT_EQ(g_fake.calls, (std::vector<std::string>{"create_engine", "get_context"})) << missing;
        // Needed before the next round: a load on an object that is already loaded keeps the first
        // library and would not look at the new set of exports.
        lib.Unload();
    }
}

TEST_F(DxvaLoaderTest, FastCopyChecksTheDestinationAndRetriesAFailedInit) {
    Register(AllExports());
    ASSERT_TRUE(lib.LoadDXVACheckLibrary());
    // One byte short, 4607 against the 4608 that 64x48 needs. This call and the next two are
    // refused before any fast-copy call, so they leave no entry in the list below.
    EXPECT_EQ(lib.FastCopy(nullptr, surface, frame.data(), frame.size() - 1, 64, 48), E_INVALIDARG);
    EXPECT_EQ(lib.FastCopy(nullptr, surface, frame.data(), frame.size(), 0, 48), E_INVALIDARG);
    EXPECT_EQ(lib.FastCopy(nullptr, nullptr, frame.data(), frame.size(), 64, 48), E_POINTER);
    // A null context gives E_FAIL and is not remembered, so the next copy calls fastcopy_init
    // again. That is why the list holds two inits but one blit.
    g_fake.fastCopyContext = nullptr;
    EXPECT_EQ(lib.FastCopy(nullptr, surface, frame.data(), frame.size(), 64, 48), E_FAIL);
    g_fake.fastCopyContext = reinterpret_cast<void*>(0x3000);
    EXPECT_EQ(lib.FastCopy(nullptr, surface, frame.data(), frame.size(), 64, 48), S_OK);
    EXPECT_EQ(g_fake.calls,
              (std::vector<std::string>{"create_engine", "get_context", "fastcopy_init", "fastcopy_init",
                                        "fastcopy_blt"}));
}

TEST(DxvaFastCopySize, IsThreePlanesOfTheContract) {
    EXPECT_EQ(DxvaFastCopySize(64, 48), 64u * 48 * 3 / 2);
    // Each chroma plane is a quarter of the luma size rounded down: 9 / 4 = 2, so 9 + 2 + 2 = 13
    // bytes.
    EXPECT_EQ(DxvaFastCopySize(3, 3), 9u + 2 * 2);
    EXPECT_EQ(DxvaFastCopySize(0, 10), 0u);
    // The total is 6442254337, which does not fit in 32 bits although the luma size alone,
    // 4294836225, does. The size must therefore be computed in a wider type.
    EXPECT_EQ(DxvaFastCopySize(65535, 65535), 65535ull * 65535 + 2 * (65535ull * 65535 / 4));
}

// Uses no fixture, so no fake is registered under the library's name and the load reaches the real
// file.
TEST(DxvaCheckLibraryFile, LoadsFromTheModuleFolder) {
    DxvaCheckLibrary lib;
    ASSERT_TRUE(lib.LoadDXVACheckLibrary());
    EXPECT_NE(lib.m_pDxvaEngine, nullptr);
    EXPECT_NE(lib.m_pDxvaContext, nullptr);
    EXPECT_TRUE(lib.CanFastCopy());
    IDirect3DDeviceManager9* manager = lib.GetDeviceManager();
    ASSERT_NE(manager, nullptr);
    HANDLE handle = nullptr;
    ASSERT_EQ(manager->OpenDeviceHandle(&handle), S_OK);
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(manager->LockDevice(handle, &device, FALSE), S_OK);
    // The device handed out directly and the one locked through the manager must be the same
    // object.
    EXPECT_EQ(static_cast<HANDLE>(device), lib.GetDevice());
    manager->UnlockDevice(handle, FALSE);
    // LockDevice added a reference for the caller. It is dropped, and the handle closed, while the
    // library that supplied the manager is still loaded.
    device->Release();
    manager->CloseDeviceHandle(handle);
    lib.Unload();
    EXPECT_EQ(KvModuleOpenCount(KV_DXVA_LIBRARY_NAME), 0);
}

}  // namespace
