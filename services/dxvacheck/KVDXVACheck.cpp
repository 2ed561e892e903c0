// The DXVA fast-copy library: an engine owns a memory device and its device manager; contexts
// hold device handles on it; the fast copy reads NV12 surfaces into I420 memory.
//
// Every handle the library gives out is remembered until it is freed, so that a stale or
// foreign pointer handed back is refused instead of being used.
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <type_traits>

#include <d3d9/memory_device.h>

#include "FastCopy.h"
#include "filter/DxvaCheckLibrary.h"

namespace {

// Holds one reference on the device and one on the manager, both dropped in delete_engine. The
// window is only stored.
struct DxvaEngine {
    HWND window;
    IDirect3DDevice9* device;
    IDirect3DDeviceManager9* manager;
};

// A device handle on a manager, kept open for the holder's lifetime. The engine context and
// the fast-copy context are both this; `engine` is null for a fast-copy context.
struct DeviceContext {
    DxvaEngine* engine;
    IDirect3DDeviceManager9* manager;
    HANDLE deviceHandle;
};

std::mutex g_mutex;  // guards the three sets; callers may be on any thread
std::set<DxvaEngine*> g_engines;
std::set<DeviceContext*> g_contexts;
std::set<DeviceContext*> g_fastCopyContexts;

// Looks the address up without reading through it, so a stale or foreign pointer can be asked
// about.
bool IsEngine(void* engine) {
    std::lock_guard lock(g_mutex);
    return g_engines.count(static_cast<DxvaEngine*>(engine)) != 0;
}

// Returns null when the handle or the memory cannot be had. The manager's reference is taken last,
// so a failure before it has only the handle to undo.
DeviceContext* OpenContext(DxvaEngine* engine, IDirect3DDeviceManager9* manager) {
    HANDLE handle = nullptr;
    if (FAILED(manager->OpenDeviceHandle(&handle))) return nullptr;
    DeviceContext* context = new (std::nothrow) DeviceContext{engine, manager, handle};
    if (!context) {
        manager->CloseDeviceHandle(handle);
        return nullptr;
    }
    // The context keeps the manager alive by itself, even after the engine or the caller has
    // released it.
    manager->AddRef();
    return context;
}

// The caller must have taken the context out of its set first. The handle is closed before the
// release, which may end the manager.
void CloseContext(DeviceContext* context) {
    context->manager->CloseDeviceHandle(context->deviceHandle);
    context->manager->Release();
    delete context;
}

// Keeps a new context (may be null) in its set until it is freed.
void* Remember(std::set<DeviceContext*>& set, DeviceContext* context) {
    // A failed OpenContext passes straight through as null, so the sets never hold a null entry.
    if (!context) return nullptr;
    std::lock_guard lock(g_mutex);
    set.insert(context);
    return context;
}

// Removes the context from the set it was registered in; false when it is not there.
bool TakeContext(std::set<DeviceContext*>& set, void* context) {
    std::lock_guard lock(g_mutex);
    // The check and the removal are one step under the lock: when two threads free the same
    // context, one gets true and closes it, the other gets false.
    return set.erase(static_cast<DeviceContext*>(context)) != 0;
}

// Locks the context's device, opening a new handle when the device was reset meanwhile.
HRESULT LockContextDevice(DeviceContext* context, IDirect3DDevice9** device) {
    // TRUE makes the call wait while another holder has the device locked.
    HRESULT hr = context->manager->LockDevice(context->deviceHandle, device, TRUE);
    // A handle opened before the manager's ResetDevice stays invalid, so it is replaced and the
    // lock tried once more. The new handle stays in the context for later calls and for
    // CloseContext.
    if (hr == DXVA2_E_NEW_VIDEO_DEVICE) {
        context->manager->CloseDeviceHandle(context->deviceHandle);
        context->deviceHandle = nullptr;
        hr = context->manager->OpenDeviceHandle(&context->deviceHandle);
        if (SUCCEEDED(hr)) hr = context->manager->LockDevice(context->deviceHandle, device, TRUE);
    }
    return hr;
}

// Holds a surface's lock for a scope.
class SurfaceLock {
public:
    // A constructor cannot return the failure, so it is kept: check Result() before using Bits()
    // or Pitch(). The destructor unlocks only what was locked.
    SurfaceLock(IDirect3DSurface9* surface, DWORD flags) : m_surface(surface) {
        m_hr = surface->LockRect(&m_rect, nullptr, flags);
    }
    ~SurfaceLock() {
        if (SUCCEEDED(m_hr)) m_surface->UnlockRect();
    }
    // A copy would unlock the same surface a second time.
    SurfaceLock(const SurfaceLock&) = delete;
    SurfaceLock& operator=(const SurfaceLock&) = delete;
    HRESULT Result() const { return m_hr; }
    BYTE* Bits() const { return static_cast<BYTE*>(m_rect.pBits); }
    INT Pitch() const { return m_rect.Pitch; }

private:
    IDirect3DSurface9* m_surface;
    D3DLOCKED_RECT m_rect{};
    HRESULT m_hr;
};

}  // namespace

extern "C" {

void* create_engine(HWND window) {
    // The manager accepts a device only together with the token made at its creation.
    UINT token = 0;
    IDirect3DDeviceManager9* manager = nullptr;
    IDirect3DDevice9* device = nullptr;
    if (FAILED(DXVA2CreateDirect3DDeviceManager9(&token, &manager))) return nullptr;
    // The order matters: ResetDevice runs only once a device exists. Either failure gives up both
    // objects.
    if (FAILED(KvCreateDirect3DDevice9(&device)) || FAILED(manager->ResetDevice(device, token))) {
        KvSafeRelease(device);
        manager->Release();
        return nullptr;
    }
    // The references obtained above pass to the engine; until this succeeds they have to be
    // released here.
    DxvaEngine* engine = new (std::nothrow) DxvaEngine{window, device, manager};
    if (!engine) {
        device->Release();
        manager->Release();
        return nullptr;
    }
    std::lock_guard lock(g_mutex);
    g_engines.insert(engine);
    return engine;
}

// The handle is the device pointer itself, lent without a new reference: it is good while the
// engine lives, unless the caller adds its own.
HANDLE get_device(void* engine) {
    if (!IsEngine(engine)) return nullptr;
    return static_cast<DxvaEngine*>(engine)->device;
}

// Lent like the device, with no reference added.
IDirect3DDeviceManager9* get_device_manage(void* engine) {
    if (!IsEngine(engine)) return nullptr;
    return static_cast<DxvaEngine*>(engine)->manager;
}

// Also closes the engine contexts still open on it. Fast-copy contexts stay: they have no engine
// and hold their own reference on the manager.
void delete_engine(void* handle) {
    DxvaEngine* engine = static_cast<DxvaEngine*>(handle);
    std::set<DeviceContext*> orphans;
    {
        std::lock_guard lock(g_mutex);
        // An unknown or already deleted engine ends here, before anything is read through the
        // pointer.
        if (g_engines.erase(engine) == 0) return;
        for (auto it = g_contexts.begin(); it != g_contexts.end();) {
            if ((*it)->engine == engine) {
                orphans.insert(*it);
                // Taken out of the set here, so a later free_context on the same pointer does
                // nothing instead of closing it twice.
                it = g_contexts.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Done after the lock is released, so other threads do not wait on device calls.
    for (DeviceContext* context : orphans) CloseContext(context);
    engine->device->Release();
    engine->manager->Release();
    delete engine;
}

// The result pointer is cleared before the engine is checked, so a refused engine leaves null
// there.
HRESULT create_surface(void* engine, UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** surface) {
    if (!surface) return E_POINTER;
    *surface = nullptr;
    if (!IsEngine(engine)) return E_INVALIDARG;
    KvSurfaceOptions options;
    options.usage = D3DUSAGE_RENDERTARGET;
    return KvCreateSurface9(static_cast<DxvaEngine*>(engine)->device, width, height, format, &options, surface);
}

// Copies between surfaces of equal format and size; it neither scales nor converts.
HRESULT copy_surface(void* engine, IDirect3DSurface9* dst, IDirect3DSurface9* src) {
    if (!dst || !src) return E_POINTER;
    if (!IsEngine(engine)) return E_INVALIDARG;
    // Copying onto itself needs no work, and would lock one surface twice below.
    if (dst == src) return S_OK;
    D3DSURFACE_DESC from{}, to{};
    if (FAILED(src->GetDesc(&from)) || FAILED(dst->GetDesc(&to))) return E_FAIL;
    if (from.Format != to.Format || from.Width != to.Width || from.Height != to.Height) return E_INVALIDARG;

    // Both locks end with the function, on the error returns too, the destination's first.
    SurfaceLock in(src, D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK);
    if (FAILED(in.Result())) return in.Result();
    SurfaceLock out(dst, D3DLOCK_NOSYSLOCK);
    if (FAILED(out.Result())) return out.Result();
    KvSurfacePlane inPlanes[3], outPlanes[3];
    // The layout is worked out for each surface because their pitches may differ. Rows are then
    // copied one by one at rowBytes, which leaves the padding between them alone.
    const UINT count = KvSurfacePlanes(from.Format, from.Width, from.Height, in.Pitch(), inPlanes);
    if (count == 0 || KvSurfacePlanes(to.Format, to.Width, to.Height, out.Pitch(), outPlanes) != count)
        return E_INVALIDARG;
    for (UINT p = 0; p < count; ++p) {
        const BYTE* s = in.Bits() + inPlanes[p].offset;
        BYTE* d = out.Bits() + outPlanes[p].offset;
        for (UINT row = 0; row < inPlanes[p].rows; ++row)
            std::memcpy(d + static_cast<size_t>(row) * outPlanes[p].pitch,
                        s + static_cast<size_t>(row) * inPlanes[p].pitch, inPlanes[p].rowBytes);
    }
    return S_OK;
}

void* get_context(void* engine) {
    if (!IsEngine(engine)) return nullptr;
    DxvaEngine* owner = static_cast<DxvaEngine*>(engine);
    // The owner is recorded so that delete_engine can find this context.
    return Remember(g_contexts, OpenContext(owner, owner->manager));
}

void free_context(void* context) {
    // A fast-copy context is in the other set and is ignored here.
    if (TakeContext(g_contexts, context)) CloseContext(static_cast<DeviceContext*>(context));
}

// Works on a manager of the caller's. With a null engine, the context lives until fastcopy_uninit,
// whatever engine is deleted.
void* fastcopy_init(IDirect3DDeviceManager9* manager) {
    if (!manager) return nullptr;
    return Remember(g_fastCopyContexts, OpenContext(nullptr, manager));
}

void fastcopy_uninit(void* context) {
    if (TakeContext(g_fastCopyContexts, context)) CloseContext(static_cast<DeviceContext*>(context));
}

BOOL fastcopy_support(D3DFORMAT format) { return format == D3DFMT_NV12 ? TRUE : FALSE; }

// Copies the top left width x height of an NV12 surface. dst must have room for width x height x 3
// / 2 bytes.
HRESULT fastcopy_blt(IDirect3DSurface9* surface, uint8_t* dst, int width, int height, void* handle) {
    if (!surface || !dst) return E_POINTER;
    if (width <= 0 || height <= 0) return E_INVALIDARG;
    DeviceContext* context = static_cast<DeviceContext*>(handle);
    {
        // The handle is looked up before it is read through; an engine context from get_context is
        // refused as well.
        std::lock_guard lock(g_mutex);
        if (g_fastCopyContexts.count(context) == 0) return E_INVALIDARG;
    }
    D3DSURFACE_DESC desc{};
    if (FAILED(surface->GetDesc(&desc))) return E_FAIL;
    if (!fastcopy_support(desc.Format)) return D3DERR_INVALIDCALL;
    // The picture may be smaller than the surface, as with padded decoder surfaces. The casts are
    // sound because both values are above zero here.
    if (static_cast<UINT>(width) > desc.Width || static_cast<UINT>(height) > desc.Height) return E_INVALIDARG;

    IDirect3DDevice9* device = nullptr;
    HRESULT hr = LockContextDevice(context, &device);
    if (FAILED(hr)) return hr;
    {
        SurfaceLock bits(surface, D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK);
        hr = bits.Result();
        // Rows closer together than the picture is wide would overlap; this also refuses a
        // negative pitch.
        if (SUCCEEDED(hr) && bits.Pitch() < width) hr = E_INVALIDARG;
        if (SUCCEEDED(hr)) {
            // The chroma plane follows all of the surface's luma rows, not just the picture's.
            const ptrdiff_t pitch = bits.Pitch();
            // With pitch 2048, a 1920 x 1080 picture on a surface 1088 rows high has its chroma at
            // 2048 x 1088 = 2228224, not at 2048 x 1080 = 2211840.
            NV12ToI420_SSE2(bits.Bits(), bits.Bits() + pitch * desc.Height, pitch, dst, width, height);
        }
    }
    // The inner scope has already unlocked the surface, so the device is let go last. LockDevice
    // returned the device with a reference, which is released separately.
    context->manager->UnlockDevice(context->deviceHandle, FALSE);
    device->Release();
    return hr;
}

}  // extern "C"

// A signature that drifts from its function pointer type stops the build here, rather than failing
// in a call through that pointer.
static_assert(std::is_same_v<decltype(&create_engine), PFN_DXVA_CREATE_ENGINE>);
static_assert(std::is_same_v<decltype(&get_device), PFN_DXVA_GET_DEVICE>);
static_assert(std::is_same_v<decltype(&get_device_manage), PFN_DXVA_GET_DEVICE_MANAGE>);
static_assert(std::is_same_v<decltype(&delete_engine), PFN_DXVA_DELETE_ENGINE>);
static_assert(std::is_same_v<decltype(&create_surface), PFN_DXVA_CREATE_SURFACE>);
static_assert(std::is_same_v<decltype(&copy_surface), PFN_DXVA_COPY_SURFACE>);
static_assert(std::is_same_v<decltype(&get_context), PFN_DXVA_GET_CONTEXT>);
static_assert(std::is_same_v<decltype(&free_context), PFN_DXVA_FREE_CONTEXT>);
static_assert(std::is_same_v<decltype(&fastcopy_init), PFN_DXVA_FASTCOPY_INIT>);
static_assert(std::is_same_v<decltype(&fastcopy_uninit), PFN_DXVA_FASTCOPY_UNINIT>);
static_assert(std::is_same_v<decltype(&fastcopy_support), PFN_DXVA_FASTCOPY_SUPPORT>);
static_assert(std::is_same_v<decltype(&fastcopy_blt), PFN_DXVA_FASTCOPY_BLT>);
