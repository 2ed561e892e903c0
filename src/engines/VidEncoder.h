// The codec object base: one subclass per codec format drives one codec library, keeps its
// own copy of the encoder record under a lock and reports units through the registered
// output callback. The helpers below carry what every subclass shares: the library and its
// export pointers, the record and its copy rules, the callback, the guarded library call.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <KVEncoderParam.h>
#include <KVEngineRecords.h>
#include <win32/module.h>
#include <win32/sync.h>
#include <win32/types.h>

// Slots in this order; the transform object calls nothing else. The transform object calls
// Close before it destroys a codec object, and Close (like Reset and Flush) returns only once
// no thread of the codec object or of its library runs any more, so that freeing the
// library in the destructor is safe.
class CVidEncoder {
public:
    virtual ~CVidEncoder();
    virtual HRESULT GetDefaultParameter(ENCODER_PARAM* param) = 0;
    virtual HRESULT Open(DWORD vgaType) = 0;
    virtual HRESULT Encode(SAMPLE_PARAM* frame) = 0;
    virtual HRESULT Close() = 0;
    // Adjusts the record in place; 1 means invalid.
    virtual HRESULT ValidParameter(ENCODER_PARAM* param) = 0;
    virtual HRESULT GetParameter(ENCODER_PARAM* param) = 0;
    virtual HRESULT SetParameter(ENCODER_PARAM* param) = 0;
    virtual HRESULT SetExtParam(VPP_PARAM* vpp) = 0;
    virtual HRESULT UpdateBitrate(INT kbps, DWORD unused) = 0;
    virtual HRESULT SetHeaderData(BYTE* data, DWORD length) = 0;
    virtual HRESULT SetCallback(ENCODER_CALLBACK* callback) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Flush(DWORD flag) = 0;
};

// Result of ValidParameter for a record the codec refuses.
constexpr HRESULT VALIDPARAM_INVALID = 1;

// Opens a codec library by file name ("KVH264EncPro.dll") from the folder of the module
// that holds the engines, and only from there. Null when it is not there or does not load.
HMODULE LoadCodecLibrary(LPCWSTR name);

// A loaded codec library and the export pointers bound to it. Every bound pointer is cleared
// when the library is freed, so a pointer that is set always points into a loaded library.
class CCodecLibrary {
public:
    CCodecLibrary() = default;
    CCodecLibrary(const CCodecLibrary&) = delete;
    CCodecLibrary& operator=(const CCodecLibrary&) = delete;
    ~CCodecLibrary() { Free(); }

    // Frees what was loaded before, then loads name. False when it does not load.
    bool Load(LPCWSTR name);
    // Takes the module of another (freed with this object from now on); the other's bound
    // pointers are cleared and it is left without a module.
    void TakeOver(CCodecLibrary& from);
    void Free();
    bool IsLoaded() const { return m_hModule != nullptr; }
    HMODULE Handle() const { return m_hModule; }

    // Looks name up and binds slot to it (null when the library does not export it).
    // Returns whether it was found; a missing required export is the caller's to act on (and
    // is logged).
    template <typename Fn>
    bool Bind(Fn& slot, LPCSTR name, bool required = true) {
        slot = nullptr;
        if (!m_hModule) return false;
        FARPROC proc = GetProcAddress(m_hModule, name);
        if (!proc) {
            if (required) LogMissingExport(name);
            return false;
        }
        slot = reinterpret_cast<Fn>(proc);
        m_bound.push_back(BoundSlot{&slot, [](void* p) { *static_cast<Fn*>(p) = nullptr; }});
        return true;
    }

private:
    struct BoundSlot {
        void* slot;
        void (*clear)(void*);
    };
    void ClearBound();
    void LogMissingExport(LPCSTR name) const;

    HMODULE m_hModule = nullptr;
    std::wstring m_name;  // as it was loaded
    std::vector<BoundSlot> m_bound;
};

// A call into a codec library: E_FAIL when the export is not bound, and E_FAIL when the
// library throws instead of returning.
template <typename Fn, typename... Args>
HRESULT GuardedLibraryCall(Fn fn, Args... args) {
    if (!fn) return E_FAIL;
    try {
        return static_cast<HRESULT>(fn(args...));
    } catch (...) {
        return E_FAIL;
    }
}

// kbit/s as the bit/s a library's block carries, held within its 32 bits.
int32_t BitsPerSecond(int32_t kbps);
// A frame rate truncated to whole frames per second, as the small libraries' blocks carry it
// (0 for a rate that is not a number, held within 32 bits).
int32_t WholeFrameRate(double fps);

// The common part of the defaults the MPEG-1, MPEG-2 and MPEG-4 objects write: the source size
// and the bit rate, and no target size, aspect terms (source and target) or frame rates.
void WriteCommonDefaults(ENCODER_PARAM* param, int32_t width, int32_t height, int32_t kbps);

// Scoped hold of a critical section.
class CRecordLock {
public:
    explicit CRecordLock(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
    ~CRecordLock() { LeaveCriticalSection(&m_cs); }
    CRecordLock(const CRecordLock&) = delete;
    CRecordLock& operator=(const CRecordLock&) = delete;

private:
    CRITICAL_SECTION& m_cs;
};

// How many bytes a copy between a caller's record and a record of ownSize bytes may move.
// The caller's size word bounds it; a size of 0 stands for the record size of the caller's
// own format. 0 when the caller's record has no known length.
size_t EncoderRecordCopyLength(const ENCODER_PARAM* caller, UINT ownSize);

// A codec object's own record (ownSize bytes of it are in use) and the lock that guards it.
class CEncoderRecord {
public:
    explicit CEncoderRecord(UINT ownSize);
    ~CEncoderRecord();
    CEncoderRecord(const CEncoderRecord&) = delete;
    CEncoderRecord& operator=(const CEncoderRecord&) = delete;

    ENCODER_PARAM& Param() { return m_param; }
    const ENCODER_PARAM& Param() const { return m_param; }
    UINT Size() const { return m_ownSize; }
    CRITICAL_SECTION& Lock() { return m_lock; }

    // Zeroes the record and writes its id and size.
    void Clear();
    // Under the lock: adopts the caller's video_format_type, then copies the own record out,
    // bounded by both records. A partial copy leaves the caller's size word as it was.
    HRESULT CopyOut(ENCODER_PARAM* caller);
    // Under the lock: copies the caller's record in, bounded by both records. The own id and
    // size words always stay those of the own record.
    HRESULT CopyIn(const ENCODER_PARAM* caller);

private:
    ENCODER_PARAM m_param;
    UINT m_ownSize;
    CRITICAL_SECTION m_lock;
};

// The registered output callback. Written by SetCallback before a session starts, read by
// delivery threads while it runs.
class CEncoderOutput {
public:
    // Stores both fields (also a null function); E_FAIL when the function is null.
    HRESULT Set(const ENCODER_CALLBACK* callback);
    // The same for the codec objects that report a null function with 1.
    HRESULT SetNullAsOne(const ENCODER_CALLBACK* callback) {
        const HRESULT hr = Set(callback);
        return hr == E_FAIL ? 1 : hr;
    }
    bool IsSet() const { return m_pfn.load(std::memory_order_acquire) != nullptr; }
    // Calls the callback with one unit; 0 when none is registered.
    int32_t Deliver(ENCODED_FRAME_DESC* unit) const;

private:
    std::atomic<ENCODER_OUTPUT_FN> m_pfn{nullptr};
    std::atomic<void*> m_context{nullptr};
};

// The delivery thread of an asynchronous codec object: runs fn(arg) until the library's
// deliver export reports the end of the stream.
class CDeliveryThread {
public:
    CDeliveryThread() = default;
    CDeliveryThread(const CDeliveryThread&) = delete;
    CDeliveryThread& operator=(const CDeliveryThread&) = delete;
    ~CDeliveryThread() { Join(); }

    bool Start(LPTHREAD_START_ROUTINE fn, LPVOID arg);
    bool Running() const { return m_thread != nullptr; }
    // Waits for the thread without time limit (the caller has made the library end it first).
    void Join();

private:
    HANDLE m_thread = nullptr;
};
