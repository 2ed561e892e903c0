/*
 * Binds the fast-copy library at run time, holds the engine and contexts it hands out, and copies
 * video surfaces into system memory through them. Loading looks up the entry points by name, then
 * creates the engine, then its context; a failure after the module is loaded goes through Unload,
 * so the object ends up either with an engine or empty. The fast-copy context is made later, by
 * the first copy that needs it. No lock is taken here, so the caller must keep loads, copies and
 * unloads from overlapping.
 */
#include "filter/DxvaCheckLibrary.h"

#include <win32/window.h>

namespace {

template <typename Fn>
bool LookUp(HMODULE module, const char* name, Fn& field) {
    // GetProcAddress gives null for a name that is not exported, so the field itself records
    // whether the call is available; CanFastCopy and Unload test it.
    field = reinterpret_cast<Fn>(GetProcAddress(module, name));
    return field != nullptr;
}

}  // namespace

size_t DxvaFastCopySize(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Each chroma plane is a quarter of the luma, rounded down: 1920 x 1080 gives 2073600 + 2 x
    // 518400 = 3110400 bytes, 5 x 3 gives 15 + 2 x 3 = 21.
    return luma + 2 * (luma / 4);
}

bool DxvaCheckLibrary::LoadDXVACheckLibrary() {
    if (m_hDxvaModule) return true;
    // The platform loader searches only the folder of the calling module, which is the
    // filter's own folder; the library is never looked for on a search path.
    m_hDxvaModule = LoadLibraryW(KV_DXVA_LIBRARY_NAME);
    if (!m_hDxvaModule) return false;

    bool required = true;
    required &= LookUp(m_hDxvaModule, "create_engine", create_engine);
    required &= LookUp(m_hDxvaModule, "get_device", get_device);
    required &= LookUp(m_hDxvaModule, "get_device_manage", get_device_manage);
    required &= LookUp(m_hDxvaModule, "delete_engine", delete_engine);
    required &= LookUp(m_hDxvaModule, "create_surface", create_surface);
    required &= LookUp(m_hDxvaModule, "copy_surface", copy_surface);
    required &= LookUp(m_hDxvaModule, "get_context", get_context);
    required &= LookUp(m_hDxvaModule, "free_context", free_context);
    LookUp(m_hDxvaModule, "fastcopy_init", fastcopy_init);
    LookUp(m_hDxvaModule, "fastcopy_uninit", fastcopy_uninit);
    LookUp(m_hDxvaModule, "fastcopy_support", fastcopy_support);
    LookUp(m_hDxvaModule, "fastcopy_blt", fastcopy_blt);

    if (required) {
        m_pDxvaEngine = create_engine(GetDesktopWindow());
        // Only the engine decides success; a null context does not fail the load.
        if (m_pDxvaEngine) m_pDxvaContext = get_context(m_pDxvaEngine);
    }
    if (!m_pDxvaEngine) {
        Unload();
        return false;
    }
    return true;
}

void DxvaCheckLibrary::Unload() {
    // Contexts go before the engine, and FreeLibrary comes last because the freeing functions are
    // code inside the module. Each handle is tested along with its function, since a load that
    // failed half way also ends here.
    if (m_pDxvaContext && free_context) free_context(m_pDxvaContext);
    if (m_pFastCopyContext && fastcopy_uninit) fastcopy_uninit(m_pFastCopyContext);
    if (m_pDxvaEngine && delete_engine) delete_engine(m_pDxvaEngine);
    if (m_hDxvaModule) FreeLibrary(m_hDxvaModule);
    m_hDxvaModule = nullptr;
    create_engine = nullptr;
    get_device = nullptr;
    get_device_manage = nullptr;
    delete_engine = nullptr;
    create_surface = nullptr;
    copy_surface = nullptr;
    get_context = nullptr;
    free_context = nullptr;
    fastcopy_init = nullptr;
    fastcopy_uninit = nullptr;
    fastcopy_support = nullptr;
    fastcopy_blt = nullptr;
    m_pDxvaEngine = nullptr;
    m_pDxvaContext = nullptr;
    m_pFastCopyContext = nullptr;
}

IDirect3DDeviceManager9* DxvaCheckLibrary::GetDeviceManager() const {
    return m_pDxvaEngine ? get_device_manage(m_pDxvaEngine) : nullptr;
}

HANDLE DxvaCheckLibrary::GetDevice() const { return m_pDxvaEngine ? get_device(m_pDxvaEngine) : nullptr; }

HRESULT DxvaCheckLibrary::FastCopy(IDirect3DDeviceManager9* manager, IDirect3DSurface9* surface, uint8_t* dst,
                                   size_t dstSize, int width, int height) {
    if (!CanFastCopy()) return E_NOTIMPL;
    if (!surface || !dst) return E_POINTER;
    // fastcopy_blt is not told the size of dst, so the room must be checked before the call.
    const size_t needed = DxvaFastCopySize(width, height);
    if (needed == 0 || needed > dstSize) return E_INVALIDARG;
    if (!m_pFastCopyContext) m_pFastCopyContext = fastcopy_init(manager);
    if (!m_pFastCopyContext) return E_FAIL;
    return fastcopy_blt(surface, dst, width, height, m_pFastCopyContext);
}
