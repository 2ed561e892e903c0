// Memory surfaces: a block of zero-filled memory with the plane layout of memory_device.h,
// handed out by LockRect one lock at a time.
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "memory_device.h"
#include "ref_count.h"

namespace {

// Bytes of one luma (or packed) pixel row, in a size that cannot overflow for the widths allowed.
size_t PackedRowBytes(D3DFORMAT format, UINT width) {
    switch (format) {
    case D3DFMT_NV12:
    case D3DFMT_YV12:
        return width;
    case D3DFMT_YUY2:
    case D3DFMT_UYVY:
        // Two pixels share one 4-byte group here, so an odd width still takes a whole group: width
        // 5 gives 3 groups, 12 bytes.
        return (static_cast<size_t>(width) + 1) / 2 * 4;
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8:
        return static_cast<size_t>(width) * 4;
    default:
        // Zero marks an unsupported format; KvSurfacePitch and KvSurfacePlanes both test for it.
        return 0;
    }
}

// Memory from the aligned operator new[] must go back through the delete that takes the same
// alignment, so the 64 here and the 64 in the MemorySurface constructor have to change together.
struct AlignedFree {
    void operator()(BYTE* p) const { ::operator delete[](p, std::align_val_t(64)); }
};

// A new object starts with one reference, which KvCreateSurface9 passes straight to its caller.
// The description, pitch and memory block stay fixed for the object's life, so they are read
// without the mutex.
class MemorySurface final : public IDirect3DSurface9, public kv_d3d9::RefCounted<MemorySurface> {
public:
    MemorySurface(IDirect3DDevice9* device, const D3DSURFACE_DESC& desc, INT pitch, size_t size)
        : m_device(device), m_desc(desc), m_pitch(pitch),
          m_bits(static_cast<BYTE*>(::operator new[](size, std::align_val_t(64)))) {
        std::memset(m_bits.get(), 0, size);
        // The reference is taken only after the allocation in the initializer list has succeeded.
        // If that throws, the destructor does not run, and a reference taken earlier would never
        // be released.
        if (m_device) m_device->AddRef();
    }
    ~MemorySurface() {
        if (m_device) m_device->Release();
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return kv_d3d9::AnswerQuery<IDirect3DSurface9>(this, riid, ppv,
                                                       {IID_IUnknown, IID_IDirect3DResource9, IID_IDirect3DSurface9});
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(); }

    HRESULT GetDevice(IDirect3DDevice9** device) override {
        if (!device || !m_device) return D3DERR_INVALIDCALL;
        m_device->AddRef();
        *device = m_device;
        return D3D_OK;
    }
    HRESULT SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) override {
        // Private data is kept as plain bytes, with no AddRef or Release on what it may point to,
        // so interface pointers are refused.
        if (flags & D3DSPD_IUNKNOWN) return D3DERR_INVALIDCALL;
        if (!data && size) return D3DERR_INVALIDCALL;
        std::lock_guard lock(m_mutex);
        const BYTE* bytes = static_cast<const BYTE*>(data);
        // A second call with the same GUID replaces the earlier bytes. A size of 0 leaves an empty
        // entry, which GetPrivateData still finds and reports as 0 bytes.
        FindPrivate(guid, true)->bytes.assign(bytes, bytes + size);
        return D3D_OK;
    }
    HRESULT GetPrivateData(REFGUID guid, void* data, DWORD* size) override {
        if (!size) return D3DERR_INVALIDCALL;
        std::lock_guard lock(m_mutex);
        const PrivateData* entry = FindPrivate(guid, false);
        if (!entry) return D3DERR_NOTFOUND;
        const DWORD stored = static_cast<DWORD>(entry->bytes.size());
        // A null buffer asks only for the size.
        if (!data) {
            *size = stored;
            return D3D_OK;
        }
        // Nothing is copied into a buffer that is too small. With 16 bytes stored and *size at 8,
        // the caller gets D3DERR_MOREDATA and 16 in *size, and can call again.
        if (*size < stored) {
            *size = stored;
            return D3DERR_MOREDATA;
        }
        if (stored) std::memcpy(data, entry->bytes.data(), stored);
        *size = stored;
        return D3D_OK;
    }
    HRESULT FreePrivateData(REFGUID guid) override {
        std::lock_guard lock(m_mutex);
        for (auto it = m_private.begin(); it != m_private.end(); ++it) {
            if (it->guid == guid) {
                m_private.erase(it);
                return D3D_OK;
            }
        }
        return D3DERR_NOTFOUND;
    }
    DWORD SetPriority(DWORD priority) override { return m_priority.exchange(priority); }
    DWORD GetPriority() override { return m_priority.load(); }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }

    HRESULT GetContainer(REFIID riid, void** container) override {
        if (!container) return D3DERR_INVALIDCALL;
        *container = nullptr;
        // A memory surface belongs to no texture or swap chain: its container is its device.
        if (!m_device) return E_NOINTERFACE;
        return m_device->QueryInterface(riid, container);
    }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override {
        if (!desc) return D3DERR_INVALIDCALL;
        *desc = m_desc;
        return D3D_OK;
    }
    // The rectangle is checked before the lock state is touched, so a refused rectangle leaves the
    // surface as it was. A null rectangle means the whole surface.
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD /*flags*/) override {
        if (!locked) return D3DERR_INVALIDCALL;
        size_t offset = 0;
        if (rect) {
            // The signs are tested before the casts to UINT: once left and top are known not to be
            // negative, the larger right and bottom cannot be either.
            if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
                static_cast<UINT>(rect->right) > m_desc.Width || static_cast<UINT>(rect->bottom) > m_desc.Height)
                return D3DERR_INVALIDCALL;
            const size_t left = PackedRowBytes(m_desc.Format, static_cast<UINT>(rect->left));
            // The offset lies in the first plane. For X8R8G8B8 at width 100 the pitch is 512, so
            // left 10, top 2 gives 2 * 512 + 40 = 1064. The plane offsets of KvSurfacePlanes count
            // from the start of the memory, so they fit pBits only when this offset is 0.
            offset = static_cast<size_t>(rect->top) * static_cast<size_t>(m_pitch) + left;
        }
        std::lock_guard lock(m_mutex);
        // A second lock fails at once and does not wait for the first to end. No owner is
        // recorded, so UnlockRect may come from another thread.
        if (m_locked) return D3DERR_INVALIDCALL;
        m_locked = true;
        locked->Pitch = m_pitch;
        locked->pBits = m_bits.get() + offset;
        return D3D_OK;
    }
    HRESULT UnlockRect() override {
        std::lock_guard lock(m_mutex);
        if (!m_locked) return D3DERR_INVALIDCALL;
        m_locked = false;
        return D3D_OK;
    }
    HRESULT GetDC(HDC* /*dc*/) override { return D3DERR_INVALIDCALL; }
    HRESULT ReleaseDC(HDC /*dc*/) override { return D3DERR_INVALIDCALL; }

private:
    struct PrivateData {
        GUID guid;
        std::vector<BYTE> bytes;
    };
    // The caller must hold m_mutex. The pointer leads into m_private and is good only until an
    // entry is added or erased. Entries are added nowhere else, which keeps each GUID unique.
    PrivateData* FindPrivate(REFGUID guid, bool create) {
        for (PrivateData& entry : m_private)
            if (entry.guid == guid) return &entry;
        if (!create) return nullptr;
        m_private.push_back({guid, {}});
        return &m_private.back();
    }

    // May be null; otherwise the surface holds one reference on it from constructor to destructor.
    IDirect3DDevice9* const m_device;
    const D3DSURFACE_DESC m_desc;
    const INT m_pitch;
    const std::unique_ptr<BYTE[], AlignedFree> m_bits;
    std::atomic<DWORD> m_priority{0};
    std::mutex m_mutex;  // the lock state and the private data; any thread may lock a surface
    bool m_locked = false;
    std::vector<PrivateData> m_private;
};

}  // namespace

INT KvSurfacePitch(D3DFORMAT format, UINT width) {
    if (width == 0 || width > KV_SURFACE_MAX_DIMENSION) return 0;
    const size_t row = PackedRowBytes(format, width);
    if (row == 0) return 0;
    // Rounds up to 64 and then adds 64: a row of 1920 bytes is already a multiple and gets 1984,
    // while 1921 becomes 1984 and gets 2048.
    return static_cast<INT>((row + 63) / 64 * 64 + 64);
}

// Callers must go by the returned count: planes[0] may already be filled in when a YV12 pitch is
// then refused with 0.
UINT KvSurfacePlanes(D3DFORMAT format, UINT width, UINT height, INT pitch, KvSurfacePlane planes[3]) {
    if (!planes || width == 0 || height == 0 || width > KV_SURFACE_MAX_DIMENSION ||
        height > KV_SURFACE_MAX_DIMENSION || pitch <= 0)
        return 0;
    const size_t row = PackedRowBytes(format, width);
    if (row == 0 || row > static_cast<size_t>(pitch)) return 0;
    const size_t luma = static_cast<size_t>(pitch) * height;
    // Both chroma sizes round up so that an odd last row or column keeps its samples: height 5 has
    // 3 chroma rows.
    const UINT chromaRows = (height + 1) / 2;
    const size_t chromaPairs = (static_cast<size_t>(width) + 1) / 2;
    planes[0] = {0, row, height, pitch};
    switch (format) {
    case D3DFMT_NV12:
        // At 1920 x 1088 and pitch 1984 the chroma starts at 1984 * 1088 = 2158592 and has 544
        // rows.
        planes[1] = {luma, chromaPairs * 2, chromaRows, pitch};
        return 2;
    case D3DFMT_YV12: {
        // Half-pitch chroma rows must still hold half a row of samples.
        if (pitch % 2 != 0 || chromaPairs > static_cast<size_t>(pitch / 2)) return 0;
        const INT half = pitch / 2;
        const size_t chroma = static_cast<size_t>(half) * chromaRows;
        planes[1] = {luma, chromaPairs, chromaRows, half};           // V
        planes[2] = {luma + chroma, chromaPairs, chromaRows, half};  // U
        return 3;
    }
    default:
        return 1;
    }
}

size_t KvSurfaceSize(D3DFORMAT format, UINT width, UINT height, INT pitch) {
    KvSurfacePlane planes[3];
    const UINT count = KvSurfacePlanes(format, width, height, pitch, planes);
    if (count == 0) return 0;
    const KvSurfacePlane& last = planes[count - 1];
    // Planes follow one another without gaps, so the end of the last one is the size of the whole.
    // Its last row counts with the full pitch, padding included.
    return last.offset + static_cast<size_t>(last.pitch) * last.rows;
}

HRESULT KvCreateSurface9(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                         const KvSurfaceOptions* options, IDirect3DSurface9** surface) {
    if (!surface) return E_POINTER;
    *surface = nullptr;
    const KvSurfaceOptions defaults;
    const KvSurfaceOptions& opt = options ? *options : defaults;
    if (height == 0 || height > KV_SURFACE_MAX_DIMENSION) return D3DERR_INVALIDCALL;
    // 1080 becomes 1088. The largest allowed height is itself a multiple of 16, so rounding cannot
    // carry a checked height past the limit.
    const UINT rows = opt.alignHeight16 ? (height + 15) / 16 * 16 : height;
    const INT pitch = KvSurfacePitch(format, width);
    const size_t size = pitch ? KvSurfaceSize(format, width, rows, pitch) : 0;
    if (size == 0) return D3DERR_INVALIDCALL;

    D3DSURFACE_DESC desc{};
    desc.Format = format;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = opt.usage;
    desc.Pool = opt.pool;
    desc.MultiSampleType = D3DMULTISAMPLE_NONE;
    desc.MultiSampleQuality = 0;
    desc.Width = width;
    // The description carries the rounded height, so LockRect accepts rectangles that reach into
    // the added rows.
    desc.Height = rows;
    try {
        *surface = new MemorySurface(device, desc, pitch, size);
    } catch (const std::bad_alloc&) {
        // The pixel block is allocated inside the constructor, so this covers both the object and
        // its memory; *surface is still null.
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
