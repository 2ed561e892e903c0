/*
 * Carries the working parts the codec objects share: a library handle with its bound exports, a
 * locked parameter record, an output callback and a delivery thread. A library remembers the
 * address of each pointer it bound, so freeing or moving the module can null them. Record copies
 * in both directions follow one length rule and run under the record's lock. The callback reaches
 * delivery threads through two atomics, without that lock.
 */
#include "engines/VidEncoder.h"

#include "module/KVLog.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

CVidEncoder::~CVidEncoder() = default;

HMODULE LoadCodecLibrary(LPCWSTR name) {
    if (!name || !*name) return nullptr;
    // The platform loader looks in the folder of the calling module only, which is the
    // folder the engines' own module lives in: no search path is ever consulted.
    return LoadLibraryW(name);
}

bool CCodecLibrary::Load(LPCWSTR name) {
    Free();
    m_hModule = LoadCodecLibrary(name);
    m_name = name ? name : L"";
    if (m_hModule == nullptr) KVLOG_Print(2, L"codec library %s cannot be loaded", m_name.c_str());
    return m_hModule != nullptr;
}

void CCodecLibrary::LogMissingExport(LPCSTR name) const {
    KVLOG_Print(2, L"codec library %s has no export %S", m_name.c_str(), name);
}

void CCodecLibrary::TakeOver(CCodecLibrary& from) {
    // Without this test, Free would unload the very module that is being handed over.
    if (&from == this) return;
    Free();
    // The slots belong to the other object, so they are nulled rather than moved; the new owner
    // has to Bind its own.
    from.ClearBound();
    m_hModule = std::exchange(from.m_hModule, nullptr);
    m_name = std::move(from.m_name);
    from.m_name.clear();
}

void CCodecLibrary::Free() {
    ClearBound();
    if (m_hModule) {
        FreeLibrary(m_hModule);
        m_hModule = nullptr;
    }
}

void CCodecLibrary::ClearBound() {
    // Slots are held by address, so their storage must stay in place until this runs.
    for (const BoundSlot& bound : m_bound) bound.clear(bound.slot);
    m_bound.clear();
}

size_t EncoderRecordCopyLength(const ENCODER_PARAM* caller, UINT ownSize) {
    if (!caller) return 0;
    // A caller size of 1432 against an own size of 1504 allows 1432 bytes, and so does the
    // reverse.
    size_t callerSize = caller->size != 0 ? caller->size : EncoderParamSizeOf(caller->video_format_type);
    return std::min<size_t>(callerSize, ownSize);
}

CEncoderRecord::CEncoderRecord(UINT ownSize) : m_ownSize(std::min<UINT>(ownSize, sizeof(ENCODER_PARAM))) {
    InitializeCriticalSection(&m_lock);
    Clear();
}

CEncoderRecord::~CEncoderRecord() { DeleteCriticalSection(&m_lock); }

void CEncoderRecord::Clear() {
    std::memset(&m_param, 0, sizeof(m_param));
    m_param.id = PARAM_ID_ENCODER;
    m_param.size = m_ownSize;
}

HRESULT CEncoderRecord::CopyOut(ENCODER_PARAM* caller) {
    if (!caller) return E_POINTER;
    CRecordLock hold(m_lock);
    // Stored before the copy, which would otherwise replace the caller's format with the record's
    // previous one.
    m_param.video_format_type = caller->video_format_type;
    size_t length = EncoderRecordCopyLength(caller, m_ownSize);
    if (length == 0) return E_INVALIDARG;
    UINT callerSize = caller->size;
    std::memmove(caller, &m_param, length);
    // The copy has just overwritten the size word. A caller with 1432 bytes must not be told it
    // holds 1504.
    if (length < m_ownSize) caller->size = callerSize;
    return S_OK;
}

HRESULT CEncoderRecord::CopyIn(const ENCODER_PARAM* caller) {
    if (!caller) return E_POINTER;
    CRecordLock hold(m_lock);
    size_t length = EncoderRecordCopyLength(caller, m_ownSize);
    if (length == 0) return E_INVALIDARG;
    std::memmove(&m_param, caller, length);
    m_param.id = PARAM_ID_ENCODER;
    m_param.size = m_ownSize;
    return S_OK;
}

int32_t BitsPerSecond(int32_t kbps) {
    // The product is formed in 64 bits: 3000000 kbit/s gives 3000000000, which is held at
    // 2147483647.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{kbps} * 1000, INT32_MIN, INT32_MAX));
}

int32_t WholeFrameRate(double fps) {
    if (!std::isfinite(fps)) return 0;
    return static_cast<int32_t>(std::clamp(fps, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

void WriteCommonDefaults(ENCODER_PARAM* p, int32_t width, int32_t height, int32_t kbps) {
    p->width = width;
    p->height = height;
    p->target_bit_rate = kbps;
    p->target_width = p->target_height = 0;
    p->aspect_ratio_x = p->aspect_ratio_y = 0;
    p->target_aspect_x = p->target_aspect_y = 0;
    p->frame_rate = p->target_frame_rate = 0.0;
}

HRESULT CEncoderOutput::Set(const ENCODER_CALLBACK* callback) {
    if (!callback) return E_POINTER;
    // The context goes first and the function is released after it, so a Deliver that sees the new
    // function also sees its context.
    m_context.store(callback->pContext, std::memory_order_relaxed);
    m_pfn.store(callback->pfnCallback, std::memory_order_release);
    return callback->pfnCallback ? S_OK : E_FAIL;
}

int32_t CEncoderOutput::Deliver(ENCODED_FRAME_DESC* unit) const {
    ENCODER_OUTPUT_FN fn = m_pfn.load(std::memory_order_acquire);
    if (!fn) return 0;
    return fn(m_context.load(std::memory_order_relaxed), unit);
}

bool CDeliveryThread::Start(LPTHREAD_START_ROUTINE fn, LPVOID arg) {
    // Waits for an earlier thread to end, since overwriting its handle would lose it.
    Join();
    m_thread = CreateThread(nullptr, 0, fn, arg, 0, nullptr);
    return m_thread != nullptr;
}

void CDeliveryThread::Join() {
    if (!m_thread) return;
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
}
