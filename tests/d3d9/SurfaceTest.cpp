// The memory-backed Direct3D stand-in: surfaces, the device manager and its video service.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <d3d9/memory_device.h>

namespace {

// The reference count an object has now (AddRef then Release, which reports it).
ULONG RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

TEST(SurfacePitch, IsRowLengthRoundedUpTo64Plus64) {
    // Worked rows: 65 NV12 bytes round up to 128 and give 192; 100 pixels of X8R8G8B8 are 400
    // bytes, which round up to 448 and give 512. A zero width, an unsupported format or a width
    // above the limit gives pitch 0.
    struct Case {
        D3DFORMAT format;
        UINT width;
        INT pitch;
    } cases[] = {
        {D3DFMT_NV12, 1, 128},      {D3DFMT_NV12, 64, 128},   {D3DFMT_NV12, 65, 192},
        {D3DFMT_NV12, 1920, 1984},  {D3DFMT_YV12, 352, 448},  {D3DFMT_YUY2, 3, 128},
        {D3DFMT_X8R8G8B8, 100, 512}, {D3DFMT_NV12, 0, 0},     {D3DFMT_R5G6B5, 64, 0},
        {D3DFMT_NV12, KV_SURFACE_MAX_DIMENSION + 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(KvSurfacePitch(c.format, c.width), c.pitch) << c.width;
}

TEST(SurfacePlanes, ChromaFollowsAllLumaRows) {
    KvSurfacePlane planes[3];
    // For an odd width of 35 the chroma row holds 18 pairs, so it is 36 bytes long, one more than
    // the luma row.
    ASSERT_EQ(KvSurfacePlanes(D3DFMT_NV12, 35, 32, 128, planes), 2u);
    EXPECT_EQ(planes[1].offset, 128u * 32);
    EXPECT_EQ(planes[1].rows, 16u);
    EXPECT_EQ(planes[1].rowBytes, 36u);
    // Each YV12 chroma plane has half the luma pitch, 64, and 17 rows round up to 9. The second
    // one therefore starts 64 * 9 bytes after the first.
    ASSERT_EQ(KvSurfacePlanes(D3DFMT_YV12, 35, 17, 128, planes), 3u);
    EXPECT_EQ(planes[1].pitch, 64);
    EXPECT_EQ(planes[2].offset, 128u * 17 + 64u * 9);
    EXPECT_EQ(KvSurfaceSize(D3DFMT_YV12, 35, 17, 128), 128u * 17 + 2 * 64u * 9);
    // A pitch shorter than the row is refused.
    EXPECT_EQ(KvSurfacePlanes(D3DFMT_NV12, 200, 16, 128, planes), 0u);
}

// Gives each test its own device and checks at the end that nothing still refers to it, so a test
// must release whatever it obtained beyond the surface member.
class MemorySurfaceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(KvCreateDirect3DDevice9(&device), S_OK); }
    void TearDown() override {
        // A surface holds a reference to its device, so it has to go first or the device's count
        // below could not reach 0.
        KvSafeRelease(surface);
        EXPECT_EQ(device->Release(), 0u);
    }
    IDirect3DDevice9* device = nullptr;
    IDirect3DSurface9* surface = nullptr;
};

TEST_F(MemorySurfaceTest, DescribesItselfAndAlignsHeightOnRequest) {
    ASSERT_EQ(KvCreateSurface9(device, 35, 17, D3DFMT_NV12, nullptr, &surface), S_OK);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(surface->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Format, D3DFMT_NV12);
    EXPECT_EQ(desc.Type, D3DRTYPE_SURFACE);
    EXPECT_EQ(desc.Width, 35u);
    EXPECT_EQ(desc.Height, 17u);
    EXPECT_EQ(surface->GetType(), D3DRTYPE_SURFACE);

    IDirect3DSurface9* aligned = nullptr;
    KvSurfaceOptions options;
    options.alignHeight16 = true;
    ASSERT_EQ(KvCreateSurface9(device, 1920, 1080, D3DFMT_NV12, &options, &aligned), S_OK);
    ASSERT_EQ(aligned->GetDesc(&desc), D3D_OK);
    // 1080 is not a multiple of 16; the next one is 68 * 16 = 1088. The description reports the
    // stored height, not the requested one.
    EXPECT_EQ(desc.Height, 1088u);
    aligned->Release();

    IDirect3DSurface9* refused = nullptr;
    EXPECT_EQ(KvCreateSurface9(device, 16, 16, D3DFMT_R5G6B5, nullptr, &refused), D3DERR_INVALIDCALL);
    EXPECT_EQ(KvCreateSurface9(device, 16, 0, D3DFMT_NV12, nullptr, &refused), D3DERR_INVALIDCALL);
    // A refused creation leaves no surface behind in the output pointer.
    EXPECT_EQ(refused, nullptr);
}

TEST_F(MemorySurfaceTest, LocksOnceAndExposesTheWholeZeroedMemory) {
    ASSERT_EQ(KvCreateSurface9(device, 35, 17, D3DFMT_NV12, nullptr, &surface), S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_NOSYSLOCK), D3D_OK);
    EXPECT_EQ(locked.Pitch, KvSurfacePitch(D3DFMT_NV12, 35));
    EXPECT_GT(locked.Pitch, 35);
    D3DLOCKED_RECT again{};
    // A second lock fails while the first is held, and so does an unlock without a lock further
    // down.
    EXPECT_EQ(surface->LockRect(&again, nullptr, 0), D3DERR_INVALIDCALL);
    // Every byte of the layout is there (the sanitizer build sees an overrun) and starts at zero.
    BYTE* bits = static_cast<BYTE*>(locked.pBits);
    const size_t size = KvSurfaceSize(D3DFMT_NV12, 35, 17, locked.Pitch);
    size_t nonZero = 0;
    // Counting first gives a single failure for the whole memory instead of one for each byte.
    for (size_t i = 0; i < size; ++i) nonZero += bits[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    bits[size - 1] = 0xAB;
    EXPECT_EQ(surface->UnlockRect(), D3D_OK);
    EXPECT_EQ(surface->UnlockRect(), D3DERR_INVALIDCALL);

    // The memory survives between locks.
    ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<BYTE*>(locked.pBits)[size - 1], 0xAB);
    EXPECT_EQ(surface->UnlockRect(), D3D_OK);
}

TEST_F(MemorySurfaceTest, LocksARectangleInsideTheSurfaceOnly) {
    ASSERT_EQ(KvCreateSurface9(device, 64, 32, D3DFMT_YUY2, nullptr, &surface), S_OK);
    D3DLOCKED_RECT whole{}, part{};
    ASSERT_EQ(surface->LockRect(&whole, nullptr, 0), D3D_OK);
    // Only the address in whole is used after this, to measure the distance to the rectangle; the
    // memory is not read through it.
    surface->UnlockRect();
    const RECT inside = {4, 3, 10, 8};
    ASSERT_EQ(surface->LockRect(&part, &inside, 0), D3D_OK);
    // YUY2 takes 2 bytes per pixel. A width of 64 gives a pitch of 192, so the rectangle at column
    // 4, row 3 starts 3 * 192 + 8 = 584 bytes in.
    EXPECT_EQ(static_cast<BYTE*>(part.pBits) - static_cast<BYTE*>(whole.pBits), 3 * whole.Pitch + 4 * 2);
    surface->UnlockRect();
    // In order: one column past the right edge, one row past the bottom, a negative left edge, and
    // an empty rectangle whose left equals its right.
    const RECT outside[] = {{0, 0, 65, 1}, {0, 31, 1, 33}, {-1, 0, 1, 1}, {5, 5, 5, 6}};
    for (const RECT& r : outside) EXPECT_EQ(surface->LockRect(&part, &r, 0), D3DERR_INVALIDCALL) << r.right;
}

TEST_F(MemorySurfaceTest, CountsReferencesAndHoldsItsDevice) {
    ASSERT_EQ(RefCount(device), 1u);
    ASSERT_EQ(KvCreateSurface9(device, 16, 16, D3DFMT_NV12, nullptr, &surface), S_OK);
    // The new surface has taken a reference, so the device outlives its surfaces even if the
    // caller lets go of it first.
    EXPECT_EQ(RefCount(device), 2u);
    EXPECT_EQ(surface->AddRef(), 2u);
    EXPECT_EQ(surface->Release(), 1u);

    IDirect3DDevice9* owner = nullptr;
    ASSERT_EQ(surface->GetDevice(&owner), D3D_OK);
    EXPECT_EQ(owner, device);
    // GetDevice adds a reference for the caller: the fixture's, the surface's and this one make 3.
    EXPECT_EQ(RefCount(device), 3u);
    owner->Release();

    IUnknown* unknown = nullptr;
    ASSERT_EQ(surface->QueryInterface(IID_IDirect3DResource9, reinterpret_cast<void**>(&unknown)), S_OK);
    // The resource interface belongs to the same object, so the query shows up in the surface's
    // own count.
    EXPECT_EQ(RefCount(surface), 2u);
    unknown->Release();
    EXPECT_EQ(surface->QueryInterface(IID_IDirect3DDeviceManager9, reinterpret_cast<void**>(&unknown)),
              E_NOINTERFACE);
    // The pointer still held the address from the first query, so this shows that a failed query
    // overwrites it with null.
    EXPECT_EQ(unknown, nullptr);

    EXPECT_EQ(surface->Release(), 0u);
    // The last reference is gone, so the pointer is cleared to keep TearDown from releasing the
    // surface again.
    surface = nullptr;
    EXPECT_EQ(RefCount(device), 1u);
}

TEST_F(MemorySurfaceTest, KeepsPrivateData) {
    ASSERT_EQ(KvCreateSurface9(device, 16, 16, D3DFMT_NV12, nullptr, &surface), S_OK);
    const GUID key = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    const int value = 0x12345678;
    ASSERT_EQ(surface->SetPrivateData(key, &value, sizeof value, 0), D3D_OK);
    int read = 0;
    // Too small on purpose for the 4-byte value. The failing call stores the needed size here,
    // which is why the second call succeeds with the same variable.
    DWORD size = 2;
    EXPECT_EQ(surface->GetPrivateData(key, &read, &size), D3DERR_MOREDATA);
    EXPECT_EQ(size, sizeof value);
    EXPECT_EQ(surface->GetPrivateData(key, &read, &size), D3D_OK);
    EXPECT_EQ(read, value);
    EXPECT_EQ(surface->FreePrivateData(key), D3D_OK);
    EXPECT_EQ(surface->GetPrivateData(key, &read, &size), D3DERR_NOTFOUND);
}

// Starts each test with a manager that already has a device, and checks at the end that the test's
// references to the manager are balanced.
class DeviceManagerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(KvCreateDeviceManager9(&manager, &token), S_OK); }
    void TearDown() override { EXPECT_EQ(manager->Release(), 0u); }
    IDirect3DDeviceManager9* manager = nullptr;
    UINT token = 0;
};

TEST_F(DeviceManagerTest, HandsOutTheDeviceToOneHandleAtATime) {
    HANDLE first = nullptr, second = nullptr;
    ASSERT_EQ(manager->OpenDeviceHandle(&first), S_OK);
    ASSERT_EQ(manager->OpenDeviceHandle(&second), S_OK);
    EXPECT_NE(first, second);
    EXPECT_EQ(manager->TestDevice(first), S_OK);

    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(manager->LockDevice(first, &device, FALSE), S_OK);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(RefCount(device), 2u);  // the manager's and ours
    IDirect3DDevice9* other = nullptr;
    EXPECT_EQ(manager->LockDevice(second, &other, FALSE), DXVA2_E_VIDEO_DEVICE_LOCKED);
    // Only the handle that holds the lock can release it; the failed attempt leaves the lock with
    // the first handle.
    EXPECT_EQ(manager->UnlockDevice(second, FALSE), E_INVALIDARG);

    // A blocking lock waits for the holder's unlock.
    std::atomic<bool> gotIt{false};
    // The waiter uses its own handle and releases both the lock and its device reference, so the
    // checks after the join find the manager unlocked.
    std::thread waiter([&] {
        IDirect3DDevice9* d = nullptr;
        if (manager->LockDevice(second, &d, TRUE) == S_OK) {
            gotIt = true;
            manager->UnlockDevice(second, FALSE);
            d->Release();
        }
    });
    // Cannot fail through timing: the first handle still holds the lock, so the flag is false
    // whether or not the thread has reached its call yet.
    EXPECT_FALSE(gotIt.load());
    EXPECT_EQ(manager->UnlockDevice(first, FALSE), S_OK);
    // Joining before the checks makes sure that the thread has set the flag and has finished with
    // the second handle, which is closed below.
    waiter.join();
    EXPECT_TRUE(gotIt.load());
    // Unlocking does not drop the reference that LockDevice gave, so it is released separately.
    device->Release();

    EXPECT_EQ(manager->CloseDeviceHandle(first), S_OK);
    EXPECT_EQ(manager->CloseDeviceHandle(first), E_HANDLE);
    EXPECT_EQ(manager->TestDevice(first), E_HANDLE);
    EXPECT_EQ(manager->CloseDeviceHandle(second), S_OK);
}

TEST_F(DeviceManagerTest, ResetMakesOpenHandlesStaleAndReleasesTheOldDevice) {
    HANDLE handle = nullptr;
    ASSERT_EQ(manager->OpenDeviceHandle(&handle), S_OK);
    // Kept past the unlock so that the old device still exists after the reset and its count can
    // be read.
    IDirect3DDevice9* old = nullptr;
    ASSERT_EQ(manager->LockDevice(handle, &old, FALSE), S_OK);
    manager->UnlockDevice(handle, FALSE);

    IDirect3DDevice9* fresh = nullptr;
    ASSERT_EQ(KvCreateDirect3DDevice9(&fresh), S_OK);
    // The reset accepts only the token handed out when the manager was created; any other value
    // leaves the old device in place.
    EXPECT_EQ(manager->ResetDevice(fresh, token + 1), E_INVALIDARG);
    ASSERT_EQ(manager->ResetDevice(fresh, token), S_OK);
    EXPECT_EQ(RefCount(old), 1u);  // only ours is left
    EXPECT_EQ(RefCount(fresh), 2u);
    old->Release();

    IDirect3DDevice9* device = nullptr;
    // A stale handle is reported differently from a closed one, which gives E_HANDLE. It still has
    // to be closed, and a new one opened, to reach the new device.
    EXPECT_EQ(manager->TestDevice(handle), DXVA2_E_NEW_VIDEO_DEVICE);
    EXPECT_EQ(manager->LockDevice(handle, &device, FALSE), DXVA2_E_NEW_VIDEO_DEVICE);
    EXPECT_EQ(manager->CloseDeviceHandle(handle), S_OK);
    ASSERT_EQ(manager->OpenDeviceHandle(&handle), S_OK);
    ASSERT_EQ(manager->LockDevice(handle, &device, FALSE), S_OK);
    EXPECT_EQ(device, fresh);
    manager->UnlockDevice(handle, FALSE);
    device->Release();
    fresh->Release();
    manager->CloseDeviceHandle(handle);
}

// Makes its own manager and skips ResetDevice, since the fixture's manager already has a device.
TEST(DeviceManager, WithoutADeviceOpensNoHandle) {
    UINT token = 0;
    IDirect3DDeviceManager9* manager = nullptr;
    ASSERT_EQ(DXVA2CreateDirect3DDeviceManager9(&token, &manager), S_OK);
    HANDLE handle = nullptr;
    EXPECT_EQ(manager->OpenDeviceHandle(&handle), DXVA2_E_NOT_INITIALIZED);
    EXPECT_EQ(manager->Release(), 0u);
}

TEST_F(DeviceManagerTest, VideoServiceCreatesDecoderSurfacesOnTheDevice) {
    HANDLE handle = nullptr;
    ASSERT_EQ(manager->OpenDeviceHandle(&handle), S_OK);
    IDirectXVideoAccelerationService* service = nullptr;
    ASSERT_EQ(manager->GetVideoService(handle, IID_IDirectXVideoDecoderService, reinterpret_cast<void**>(&service)),
              S_OK);
    void* unsupported = nullptr;
    EXPECT_EQ(manager->GetVideoService(handle, IID_IDirectXVideoProcessorService, &unsupported), E_NOINTERFACE);

    // The third argument below counts the surfaces beyond the first, so passing 1 fills two
    // entries and the array must have room for both.
    IDirect3DSurface9* surfaces[2] = {};
    HANDLE shared = nullptr;
    // A shared handle is not supported: passing a place for one makes the call fail.
    EXPECT_EQ(service->CreateSurface(64, 48, 1, D3DFMT_NV12, D3DPOOL_DEFAULT, 0, DXVA2_VideoDecoderRenderTarget,
                                     surfaces, &shared),
              E_INVALIDARG);
    ASSERT_EQ(service->CreateSurface(64, 48, 1, D3DFMT_NV12, D3DPOOL_DEFAULT, 0, DXVA2_VideoDecoderRenderTarget,
                                     surfaces, nullptr),
              S_OK);
    // Locked only to learn which device the manager holds, so that the owner of each surface can
    // be compared with it.
    IDirect3DDevice9* locked = nullptr;
    ASSERT_EQ(manager->LockDevice(handle, &locked, FALSE), S_OK);
    for (IDirect3DSurface9* s : surfaces) {
        ASSERT_NE(s, nullptr);
        D3DSURFACE_DESC desc{};
        s->GetDesc(&desc);
        EXPECT_EQ(desc.Usage & D3DUSAGE_RENDERTARGET, D3DUSAGE_RENDERTARGET);
        IDirect3DDevice9* owner = nullptr;
        ASSERT_EQ(s->GetDevice(&owner), D3D_OK);
        EXPECT_EQ(owner, locked);
        owner->Release();
        // A count of 0 shows that the service keeps no reference to the surfaces it created; the
        // caller alone owns them.
        EXPECT_EQ(s->Release(), 0u);
    }
    manager->UnlockDevice(handle, FALSE);
    locked->Release();
    EXPECT_EQ(service->Release(), 0u);
    manager->CloseDeviceHandle(handle);
}

}  // namespace
