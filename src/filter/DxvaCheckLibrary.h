// The DXVA fast-copy library "KVDXVACheck.dll": the signatures of its twelve exports and the
// loader the filter embeds. The library owns a Direct3D device with its device manager and
// copies video surfaces into system memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include <d3d9/dxva2.h>
#include <win32/module.h>

// Handles of the library are opaque to the filter.
typedef void* (*PFN_DXVA_CREATE_ENGINE)(HWND window);
typedef HANDLE (*PFN_DXVA_GET_DEVICE)(void* engine);
typedef IDirect3DDeviceManager9* (*PFN_DXVA_GET_DEVICE_MANAGE)(void* engine);
typedef void (*PFN_DXVA_DELETE_ENGINE)(void* engine);
// A surface on the engine's device (width, height, format); one reference for the caller.
typedef HRESULT (*PFN_DXVA_CREATE_SURFACE)(void* engine, UINT width, UINT height, D3DFORMAT format,
                                           IDirect3DSurface9** surface);
// Copies the picture of src into dst; both must have the same format and size.
typedef HRESULT (*PFN_DXVA_COPY_SURFACE)(void* engine, IDirect3DSurface9* dst, IDirect3DSurface9* src);
typedef void* (*PFN_DXVA_GET_CONTEXT)(void* engine);
typedef void (*PFN_DXVA_FREE_CONTEXT)(void* context);
typedef void* (*PFN_DXVA_FASTCOPY_INIT)(IDirect3DDeviceManager9* manager);
typedef void (*PFN_DXVA_FASTCOPY_UNINIT)(void* fastCopyContext);
// TRUE when fastcopy_blt copies surfaces of this format.
typedef BOOL (*PFN_DXVA_FASTCOPY_SUPPORT)(D3DFORMAT format);
// Writes three planes into dst: Y of width x height bytes, then U, then V of width x height / 4
// bytes each (rows of width / 2 samples); never more than width x height x 3 / 2 bytes.
typedef HRESULT (*PFN_DXVA_FASTCOPY_BLT)(IDirect3DSurface9* surface, uint8_t* dst, int width, int height,
                                         void* fastCopyContext);

#define KV_DXVA_LIBRARY_NAME L"KVDXVACheck.dll"

// The loaded library, its entry points and the handles it gave. Fields are null when the
// library is absent or unusable; the owner serialises every call (the filter's codec lock).
struct DxvaCheckLibrary {
    HMODULE m_hDxvaModule = nullptr;
    // In the order the library is searched for them; the first eight are required.
    PFN_DXVA_CREATE_ENGINE create_engine = nullptr;
    PFN_DXVA_GET_DEVICE get_device = nullptr;
    PFN_DXVA_GET_DEVICE_MANAGE get_device_manage = nullptr;
    PFN_DXVA_DELETE_ENGINE delete_engine = nullptr;
    PFN_DXVA_CREATE_SURFACE create_surface = nullptr;
    PFN_DXVA_COPY_SURFACE copy_surface = nullptr;
    PFN_DXVA_GET_CONTEXT get_context = nullptr;
    PFN_DXVA_FREE_CONTEXT free_context = nullptr;
    PFN_DXVA_FASTCOPY_INIT fastcopy_init = nullptr;
    PFN_DXVA_FASTCOPY_UNINIT fastcopy_uninit = nullptr;
    PFN_DXVA_FASTCOPY_SUPPORT fastcopy_support = nullptr;
    PFN_DXVA_FASTCOPY_BLT fastcopy_blt = nullptr;

    void* m_pDxvaEngine = nullptr;
    void* m_pDxvaContext = nullptr;
    void* m_pFastCopyContext = nullptr;

    DxvaCheckLibrary() = default;
    DxvaCheckLibrary(const DxvaCheckLibrary&) = delete;
    DxvaCheckLibrary& operator=(const DxvaCheckLibrary&) = delete;
    ~DxvaCheckLibrary() { Unload(); }

    // Loads the library from the folder of the module this code is linked into (no other
    // folder is searched), looks up the exports and creates the engine (on the desktop window)
    // and its context. Without a required export or an engine everything is unloaded and
    // cleared again. Returns whether the library is now loaded; a second call keeps what is there.
    bool LoadDXVACheckLibrary();
    // Frees the context, the fast-copy context and the engine, then unloads; clears every field.
    void Unload();

    bool IsLoaded() const { return m_hDxvaModule != nullptr; }
    // The engine's device manager (no reference added) or null without an engine.
    IDirect3DDeviceManager9* GetDeviceManager() const;
    // The engine's device handle or null without an engine.
    HANDLE GetDevice() const;
    // Fast copy needs both fastcopy_init and fastcopy_blt; the library may lack either.
    bool CanFastCopy() const { return fastcopy_init != nullptr && fastcopy_blt != nullptr; }
    // Copies the surface into dst as three planes (see PFN_DXVA_FASTCOPY_BLT). Creates the
    // fast-copy context on `manager` first when there is none yet. E_NOTIMPL when fast copy is
    // not usable, E_INVALIDARG when dst cannot hold width x height x 3 / 2 bytes.
    HRESULT FastCopy(IDirect3DDeviceManager9* manager, IDirect3DSurface9* surface, uint8_t* dst, size_t dstSize,
                     int width, int height);
};

// Bytes of the three planes that fastcopy_blt writes for a picture (0 for a size below 1 x 1).
size_t DxvaFastCopySize(int width, int height);
