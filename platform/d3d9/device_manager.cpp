// The memory device, the device manager that shares it between components, and the video
// acceleration service that creates surfaces on it.
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>

#include "memory_device.h"
#include "ref_count.h"

namespace {

// A device with no state beyond its reference count. The manager and the video service below treat
// it purely as a shared, counted identity to create surfaces against.
class MemoryDevice final : public IDirect3DDevice9, public kv_d3d9::RefCounted<MemoryDevice> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return kv_d3d9::AnswerQuery<IDirect3DDevice9>(this, riid, ppv, {IID_IUnknown, IID_IDirect3DDevice9});
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(); }

    // Memory never gets lost.
    HRESULT TestCooperativeLevel() override { return D3D_OK; }
    // Fixed answer in bytes: 256 shifted left by 20 is 268,435,456. It does not fall as surfaces
    // are created.
    UINT GetAvailableTextureMem() override { return 256u << 20; }
    HRESULT EvictManagedResources() override { return D3D_OK; }
};

// Keeps its own reference to the device it was made for, so it stays usable after the manager
// moves to another device. It then goes on creating surfaces on the old one.
class VideoService final : public IDirectXVideoDecoderService, public kv_d3d9::RefCounted<VideoService> {
public:
    explicit VideoService(IDirect3DDevice9* device) : m_device(device) { m_device->AddRef(); }
    ~VideoService() { m_device->Release(); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // One pointer can answer all three ids because the decoder service derives from the
        // acceleration service, which derives from IUnknown.
        return kv_d3d9::AnswerQuery<IDirectXVideoDecoderService>(
            this, riid, ppv, {IID_IUnknown, IID_IDirectXVideoAccelerationService, IID_IDirectXVideoDecoderService});
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(); }

    // All or nothing: either backBuffers + 1 surfaces are handed out, or those already made are
    // released again and their slots set to null.
    HRESULT CreateSurface(UINT width, UINT height, UINT backBuffers, D3DFORMAT format, D3DPOOL pool, DWORD usage,
                          DWORD dxvaType, IDirect3DSurface9** surfaces, HANDLE* sharedHandle) override {
        if (!surfaces) return E_POINTER;
        // Shared surfaces cross processes, which memory surfaces cannot.
        if (sharedHandle || backBuffers >= kMaxSurfaces || dxvaType > DXVA2_VideoSoftwareRenderTarget)
            return E_INVALIDARG;
        KvSurfaceOptions options;
        options.pool = pool;
        // Software targets keep the caller's usage bits; the decoder and processor kinds always
        // gain the render-target bit. With usage 0, dxvaType 2 gives 0 and dxvaType 0 gives 1.
        options.usage = usage | (dxvaType == DXVA2_VideoSoftwareRenderTarget ? 0 : D3DUSAGE_RENDERTARGET);
        // The bound is inclusive: backBuffers 0 makes one surface, 3 makes four. The array must
        // have room for that many.
        for (UINT i = 0; i <= backBuffers; ++i) {
            const HRESULT hr = KvCreateSurface9(m_device, width, height, format, &options, &surfaces[i]);
            if (FAILED(hr)) {
                // Slots 0 to i - 1 hold finished surfaces; the failed slot i is not released here.
                for (UINT j = 0; j < i; ++j) KvSafeRelease(surfaces[j]);
                return hr;
            }
        }
        return S_OK;
    }

    // An empty list counts as success, and the null array leaves the caller nothing to free.
    HRESULT GetDecoderDeviceGuids(UINT* count, GUID** guids) override {
        if (!count || !guids) return E_POINTER;
        *count = 0;
        *guids = nullptr;
        return S_OK;
    }
    HRESULT GetDecoderRenderTargets(REFGUID, UINT* count, D3DFORMAT** formats) override {
        if (!count || !formats) return E_POINTER;
        *count = 0;
        *formats = nullptr;
        return E_INVALIDARG;  // no decoder device exists to ask about
    }
    HRESULT GetDecoderConfigurations(REFGUID, const DXVA2_VideoDesc*, void*, UINT* count,
                                     DXVA2_ConfigPictureDecode** configs) override {
        if (!count || !configs) return E_POINTER;
        *count = 0;
        *configs = nullptr;
        return E_INVALIDARG;
    }
    HRESULT CreateVideoDecoder(REFGUID, const DXVA2_VideoDesc*, const DXVA2_ConfigPictureDecode*, IDirect3DSurface9**,
                               UINT, IDirectXVideoDecoder** decoder) override {
        if (!decoder) return E_POINTER;
        *decoder = nullptr;
        return E_INVALIDARG;
    }

private:
    // Exclusive limit on backBuffers: 63 is the largest accepted value, giving 64 surfaces in one
    // call.
    static constexpr UINT kMaxSurfaces = 64;
    IDirect3DDevice9* const m_device;
};

// Components open a handle, lock the device through it, unlock and close. The lock belongs to a
// handle, not to a thread, and is recursive for that handle.
class DeviceManager final : public IDirect3DDeviceManager9, public kv_d3d9::RefCounted<DeviceManager> {
public:
    explicit DeviceManager(UINT token) : m_token(token) {}
    ~DeviceManager() {
        if (m_device) m_device->Release();
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return kv_d3d9::AnswerQuery<IDirect3DDeviceManager9>(this, riid, ppv, {IID_IUnknown, IID_IDirect3DDeviceManager9});
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(); }

    HRESULT ResetDevice(IDirect3DDevice9* device, UINT resetToken) override {
        if (!device) return E_POINTER;
        if (resetToken != m_token) return E_INVALIDARG;
        // The new reference is taken before the old one is dropped, so passing the device already
        // held cannot destroy it.
        device->AddRef();
        IDirect3DDevice9* old;
        {
            std::lock_guard lock(m_mutex);
            old = m_device;
            m_device = device;
            // Handles stay in the map but turn stale, so their holders get
            // DXVA2_E_NEW_VIDEO_DEVICE rather than E_HANDLE. The device lock is dropped too, and a
            // later UnlockDevice from its former owner gets E_INVALIDARG.
            for (auto& entry : m_handles) entry.second = true;
            m_lockOwner = 0;
            m_lockDepth = 0;
        }
        m_unlocked.notify_all();
        // Released after the mutex is free, so a final release does not run the device's
        // destructor under it.
        if (old) old->Release();
        return S_OK;
    }
    HRESULT OpenDeviceHandle(HANDLE* deviceHandle) override {
        if (!deviceHandle) return E_POINTER;
        std::lock_guard lock(m_mutex);
        if (!m_device) return DXVA2_E_NOT_INITIALIZED;
        const uintptr_t id = m_nextHandle++;
        m_handles[id] = false;
        *deviceHandle = reinterpret_cast<HANDLE>(id);
        return S_OK;
    }
    HRESULT CloseDeviceHandle(HANDLE deviceHandle) override {
        const uintptr_t id = reinterpret_cast<uintptr_t>(deviceHandle);
        {
            std::lock_guard lock(m_mutex);
            if (m_handles.erase(id) == 0) return E_HANDLE;
            // Closing the handle that holds the device lock gives the lock up at whatever depth it
            // had reached; otherwise waiters would block on an owner that no longer exists.
            if (m_lockOwner == id) {
                m_lockOwner = 0;
                m_lockDepth = 0;
            }
        }
        // Needed even when the lock was not held: a thread waiting in LockDevice on this same
        // handle must wake to find it gone.
        m_unlocked.notify_all();
        return S_OK;
    }
    HRESULT TestDevice(HANDLE deviceHandle) override {
        std::lock_guard lock(m_mutex);
        return CheckHandle(reinterpret_cast<uintptr_t>(deviceHandle));
    }
    HRESULT LockDevice(HANDLE deviceHandle, IDirect3DDevice9** device, BOOL block) override {
        if (!device) return E_POINTER;
        *device = nullptr;
        const uintptr_t id = reinterpret_cast<uintptr_t>(deviceHandle);
        std::unique_lock lock(m_mutex);
        for (;;) {
            // Checked again after each wake-up, since the handle may have been closed or made
            // stale during the wait, which releases the mutex.
            const HRESULT hr = CheckHandle(id);
            if (FAILED(hr)) return hr;
            if (m_lockOwner == 0 || m_lockOwner == id) break;
            if (!block) return DXVA2_E_VIDEO_DEVICE_LOCKED;
            m_unlocked.wait(lock);
        }
        m_lockOwner = id;
        ++m_lockDepth;
        // Not null here: a handle opens only once a device is set, and ResetDevice refuses null.
        m_device->AddRef();
        *device = m_device;
        return S_OK;
    }
    HRESULT UnlockDevice(HANDLE deviceHandle, BOOL /*saveState*/) override {
        const uintptr_t id = reinterpret_cast<uintptr_t>(deviceHandle);
        {
            std::lock_guard lock(m_mutex);
            if (m_handles.count(id) == 0) return E_HANDLE;
            if (m_lockOwner != id) return E_INVALIDARG;
            // Each LockDevice needs its own unlock: after two locks the first unlock takes the
            // depth from 2 to 1 and keeps ownership, the second frees the device.
            if (--m_lockDepth > 0) return S_OK;
            m_lockOwner = 0;
        }
        m_unlocked.notify_all();
        return S_OK;
    }
    HRESULT GetVideoService(HANDLE deviceHandle, REFIID riid, void** service) override {
        if (!service) return E_POINTER;
        *service = nullptr;
        IDirect3DDevice9* device;
        {
            std::lock_guard lock(m_mutex);
            const HRESULT hr = CheckHandle(reinterpret_cast<uintptr_t>(deviceHandle));
            if (FAILED(hr)) return hr;
            device = m_device;
            // This temporary reference keeps the device alive if a reset replaces it between
            // leaving the mutex and the service taking its own.
            device->AddRef();
        }
        VideoService* created = new (std::nothrow) VideoService(device);
        device->Release();
        if (!created) return E_OUTOFMEMORY;
        const HRESULT hr = created->QueryInterface(riid, service);
        // Drops the creation reference. If the query succeeded, the caller's reference remains; if
        // it was refused, the service goes away here.
        created->Release();
        return hr;
    }

private:
    // Under m_mutex.
    HRESULT CheckHandle(uintptr_t id) const {
        // An unknown or closed id gives E_HANDLE; a known one fails only if a reset came after it
        // was opened.
        const auto it = m_handles.find(id);
        if (it == m_handles.end()) return E_HANDLE;
        return it->second ? DXVA2_E_NEW_VIDEO_DEVICE : S_OK;
    }

    const UINT m_token;
    // Guards the device, the open handles (id -> made stale by a reset) and the device lock;
    // components call in from their own threads.
    std::mutex m_mutex;
    std::condition_variable m_unlocked;
    IDirect3DDevice9* m_device = nullptr;
    std::map<uintptr_t, bool> m_handles;
    // Starts at 1 because 0 in m_lockOwner means that nobody holds the lock. Ids count upward and
    // are not reused after a close.
    uintptr_t m_nextHandle = 1;
    uintptr_t m_lockOwner = 0;
    int m_lockDepth = 0;
};

// Atomic, so managers created at the same time on different threads still get different tokens,
// and one manager's token does not reset another.
std::atomic<UINT> g_nextResetToken{0x4B560001u};

}  // namespace

HRESULT DXVA2CreateDirect3DDeviceManager9(UINT* resetToken, IDirect3DDeviceManager9** manager) {
    if (!resetToken || !manager) return E_POINTER;
    *manager = nullptr;
    const UINT token = g_nextResetToken++;
    DeviceManager* created = new (std::nothrow) DeviceManager(token);
    if (!created) return E_OUTOFMEMORY;
    *resetToken = token;
    *manager = created;
    return S_OK;
}

HRESULT KvCreateDirect3DDevice9(IDirect3DDevice9** device) {
    if (!device) return E_POINTER;
    *device = new (std::nothrow) MemoryDevice();
    return *device ? S_OK : E_OUTOFMEMORY;
}

// Builds a manager that is ready for OpenDeviceHandle. Passing null for resetToken is allowed, but
// the caller then has no token for replacing the device later.
HRESULT KvCreateDeviceManager9(IDirect3DDeviceManager9** manager, UINT* resetToken) {
    if (!manager) return E_POINTER;
    *manager = nullptr;
    UINT token = 0;
    IDirect3DDeviceManager9* created = nullptr;
    HRESULT hr = DXVA2CreateDirect3DDeviceManager9(&token, &created);
    if (FAILED(hr)) return hr;
    IDirect3DDevice9* device = nullptr;
    hr = KvCreateDirect3DDevice9(&device);
    if (SUCCEEDED(hr)) {
        hr = created->ResetDevice(device, token);
        // The manager took its own reference in ResetDevice, so it becomes the sole owner of the
        // device.
        device->Release();
    }
    if (FAILED(hr)) {
        created->Release();
        return hr;
    }
    if (resetToken) *resetToken = token;
    *manager = created;
    return S_OK;
}

IDirect3DSurface9* KvSurfaceOf(IUnknown* object) {
    if (!object) return nullptr;
    IMFGetService* service = nullptr;
    if (FAILED(object->QueryInterface(IID_IMFGetService, reinterpret_cast<void**>(&service))) || !service)
        return nullptr;
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(service->GetService(MR_BUFFER_SERVICE, IID_IDirect3DSurface9, reinterpret_cast<void**>(&surface))))
        surface = nullptr;
    // The service interface is needed only for the question; the surface carries its own
    // reference, which passes to the caller.
    service->Release();
    return surface;
}
