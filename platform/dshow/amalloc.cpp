/*
 * Lends media samples from a free list and takes them back when their last reference goes.
 * SetProperties fixes the buffer count and sizes, Commit has Alloc provide the samples, GetBuffer
 * pops one or waits, and the sample's own Release clears it and hands it to ReleaseBuffer, which
 * pushes it onto the list again. Decommit stops the lending at once; samples still out finish the
 * shutdown as they return. Properties can change only while decommitted and with no sample out.
 * The free functions at the end carry times and flags between samples through the IMediaSample
 * interface alone.
 */
#include "amalloc.h"

#include <cstring>
#include <new>

namespace {

// The flags a caller may pass to CMediaSample::SetProperties. The private Sample_MediaTimeValid
// bit is not among them, so only SetMediaTime can switch it on.
constexpr DWORD kSampleFlagsSettable = AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_PREROLL | AM_SAMPLE_DATADISCONTINUITY |
                                       AM_SAMPLE_TYPECHANGED | AM_SAMPLE_TIMEVALID | AM_SAMPLE_TIMEDISCONTINUITY |
                                       AM_SAMPLE_FLUSH_ON_PAUSE | AM_SAMPLE_STOPVALID | AM_SAMPLE_ENDOFSTREAM;

template <typename Field>
bool Covers(DWORD cb, size_t offset) {
    // The field must end within the cb bytes. With cb at 12, dwSampleFlags (offset 8, 4 bytes) is
    // covered, but lActual (offset 12) would need 16.
    return cb >= offset + sizeof(Field);
}

#define KV_COVERS(cb, field) Covers<decltype(AM_SAMPLE2_PROPERTIES::field)>(cb, offsetof(AM_SAMPLE2_PROPERTIES, field))

}  // namespace

// ---- CMediaSample -----------------------------------------------------------------------------

CMediaSample::CMediaSample(LPCTSTR, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer, LONG length)
    : m_pBuffer(pBuffer), m_lActual(length), m_cbBuffer(length), m_pAllocator(pAllocator) {
    if (length < 0 && phr) *phr = VFW_E_BUFFER_OVERFLOW;
}

CMediaSample::~CMediaSample() {
    if (m_pMediaType) DeleteMediaType(m_pMediaType);
}

HRESULT CMediaSample::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSample || riid == IID_IMediaSample2 || riid == IID_IUnknown) {
        *ppv = static_cast<IMediaSample2*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() { return (ULONG)++m_cRef; }

ULONG CMediaSample::Release() {
    // The result is kept in a local because the sample may be deleted, or already lent to another
    // thread, by the time this returns.
    LONG ref = --m_cRef;
    if (ref == 0) {
        // Must come before ReleaseBuffer: once the sample is on the free list, another thread can
        // take it, and a late reset would wipe the new user's settings.
        ResetProperties();
        // A sample without an allocator deletes itself. Its count starts at 0, so the creator must
        // call AddRef before any Release.
        if (m_pAllocator)
            m_pAllocator->ReleaseBuffer(this);
        else
            delete this;
    }
    return (ULONG)ref;
}

// Clearing the flags is what invalidates the stream and media times; the stored values stay
// behind. The data length is not reset here but in GetBuffer.
void CMediaSample::ResetProperties() {
    if (m_pMediaType) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = nullptr;
    }
    m_dwFlags = 0;
    m_dwTypeSpecificFlags = 0;
    m_dwStreamId = AM_STREAM_MEDIA;
}

// The sample does not take ownership of ptr: no code in this class frees the buffer.
HRESULT CMediaSample::SetPointer(BYTE* ptr, LONG cBytes) {
    if (cBytes < 0) return VFW_E_BUFFER_OVERFLOW;
    m_pBuffer = ptr;
    m_cbBuffer = cBytes;
    m_lActual = cBytes;
    return S_OK;
}

HRESULT CMediaSample::GetPointer(BYTE** ppBuffer) {
    CheckPointer(ppBuffer, E_POINTER);
    *ppBuffer = m_pBuffer;
    return S_OK;
}

LONG CMediaSample::GetSize() { return m_cbBuffer; }

HRESULT CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (!(m_dwFlags & AM_SAMPLE_TIMEVALID)) return VFW_E_SAMPLE_TIME_NOT_SET;
    CheckPointer(pTimeStart, E_POINTER);
    CheckPointer(pTimeEnd, E_POINTER);
    *pTimeStart = m_Start;
    if (m_dwFlags & AM_SAMPLE_STOPVALID) {
        *pTimeEnd = m_End;
        return S_OK;
    }
    *pTimeEnd = m_Start + 1;
    return VFW_S_NO_STOP_TIME;
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (!pTimeStart) {
        // A null start clears both flags, since a stop time has no meaning without a start.
        m_dwFlags &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
        return S_OK;
    }
    m_Start = *pTimeStart;
    m_dwFlags |= AM_SAMPLE_TIMEVALID;
    if (pTimeEnd) {
        m_End = *pTimeEnd;
        m_dwFlags |= AM_SAMPLE_STOPVALID;
    } else {
        m_dwFlags &= ~AM_SAMPLE_STOPVALID;
    }
    return S_OK;
}

HRESULT CMediaSample::IsSyncPoint() { return (m_dwFlags & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE; }

HRESULT CMediaSample::SetSyncPoint(BOOL b) {
    m_dwFlags = b ? (m_dwFlags | AM_SAMPLE_SPLICEPOINT) : (m_dwFlags & ~AM_SAMPLE_SPLICEPOINT);
    return S_OK;
}

HRESULT CMediaSample::IsPreroll() { return (m_dwFlags & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE; }

HRESULT CMediaSample::SetPreroll(BOOL b) {
    m_dwFlags = b ? (m_dwFlags | AM_SAMPLE_PREROLL) : (m_dwFlags & ~AM_SAMPLE_PREROLL);
    return S_OK;
}

LONG CMediaSample::GetActualDataLength() { return m_lActual; }

HRESULT CMediaSample::SetActualDataLength(LONG length) {
    // The limit is the buffer size, not the current length, so a shortened sample can be
    // lengthened again.
    if (length < 0 || length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    m_lActual = length;
    return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    CheckPointer(ppMediaType, E_POINTER);
    if (!(m_dwFlags & AM_SAMPLE_TYPECHANGED) || !m_pMediaType) {
        *ppMediaType = nullptr;
        return S_FALSE;
    }
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    if (m_pMediaType) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = nullptr;
    }
    if (!pMediaType) {
        m_dwFlags &= ~AM_SAMPLE_TYPECHANGED;
        return S_OK;
    }
    m_pMediaType = CreateMediaType(pMediaType);
    if (!m_pMediaType) {
        // The old type is already gone, so the flag must go with it; otherwise the sample would
        // announce a type change with no type behind it.
        m_dwFlags &= ~AM_SAMPLE_TYPECHANGED;
        return E_OUTOFMEMORY;
    }
    m_dwFlags |= AM_SAMPLE_TYPECHANGED;
    return S_OK;
}

HRESULT CMediaSample::IsDiscontinuity() { return (m_dwFlags & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE; }

HRESULT CMediaSample::SetDiscontinuity(BOOL b) {
    m_dwFlags = b ? (m_dwFlags | AM_SAMPLE_DATADISCONTINUITY) : (m_dwFlags & ~AM_SAMPLE_DATADISCONTINUITY);
    return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    CheckPointer(pTimeStart, E_POINTER);
    CheckPointer(pTimeEnd, E_POINTER);
    if (!(m_dwFlags & Sample_MediaTimeValid)) return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = m_MediaStart;
    *pTimeEnd = m_MediaEnd;
    return S_OK;
}

HRESULT CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (!pTimeStart) {
        m_dwFlags &= ~Sample_MediaTimeValid;
        return S_OK;
    }
    CheckPointer(pTimeEnd, E_POINTER);
    // Equal times pass, so an empty range is allowed.
    if (*pTimeEnd < *pTimeStart) return E_INVALIDARG;
    m_MediaStart = *pTimeStart;
    m_MediaEnd = *pTimeEnd;
    m_dwFlags |= Sample_MediaTimeValid;
    return S_OK;
}

HRESULT CMediaSample::GetProperties(DWORD cbProperties, BYTE* pbProperties) {
    if (cbProperties == 0) return S_OK;
    CheckPointer(pbProperties, E_POINTER);
    AM_SAMPLE2_PROPERTIES props = {};
    // A caller with a shorter record gets just its first bytes, and one with a longer record gets
    // the whole structure; cbData tells how many bytes were written.
    props.cbData = cbProperties < sizeof(props) ? cbProperties : (DWORD)sizeof(props);
    props.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
    // The media time bit is internal to this class and must not reach callers as a sample flag.
    props.dwSampleFlags = m_dwFlags & ~Sample_MediaTimeValid;
    props.lActual = m_lActual;
    props.tStart = m_Start;
    props.tStop = m_End;
    props.dwStreamId = m_dwStreamId;
    // This is the sample's own pointer, not a copy as GetMediaType gives. The caller must not free
    // it, and it dies when the type is replaced or the sample is reset.
    props.pMediaType = (m_dwFlags & AM_SAMPLE_TYPECHANGED) ? m_pMediaType : nullptr;
    props.pbBuffer = m_pBuffer;
    props.cbBuffer = m_cbBuffer;
    std::memcpy(pbProperties, &props, props.cbData);
    return S_OK;
}

HRESULT CMediaSample::SetProperties(DWORD cbProperties, const BYTE* pbProperties) {
    if (cbProperties == 0) return S_OK;
    CheckPointer(pbProperties, E_POINTER);
    if (cbProperties > sizeof(AM_SAMPLE2_PROPERTIES)) return E_INVALIDARG;
    AM_SAMPLE2_PROPERTIES props = {};
    // Fields beyond the given bytes stay zero here, and each later use tests coverage first so
    // that such a zero is not taken for a value.
    std::memcpy(&props, pbProperties, cbProperties);

    // Check everything before changing anything.
    if (KV_COVERS(cbProperties, dwSampleFlags)) {
        if (props.dwSampleFlags & ~kSampleFlagsSettable) return E_INVALIDARG;
        if ((props.dwSampleFlags & AM_SAMPLE_STOPVALID) && !(props.dwSampleFlags & AM_SAMPLE_TIMEVALID))
            return E_INVALIDARG;
    }
    if (KV_COVERS(cbProperties, lActual) && (props.lActual < 0 || props.lActual > m_cbBuffer)) return E_INVALIDARG;
    // The buffer and its size cannot be changed; zero in either means "as it is".
    if (KV_COVERS(cbProperties, pbBuffer) && props.pbBuffer && props.pbBuffer != m_pBuffer) return E_INVALIDARG;
    if (KV_COVERS(cbProperties, cbBuffer) && props.cbBuffer && props.cbBuffer != m_cbBuffer) return E_INVALIDARG;
    // The type can change only when the record holds both the pointer and the flag that says
    // whether it counts.
    bool setType = KV_COVERS(cbProperties, pMediaType) && KV_COVERS(cbProperties, dwSampleFlags);
    AM_MEDIA_TYPE* newType = nullptr;
    if (setType && (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) && props.pMediaType) {
        // Copied before any member is changed, so running out of memory leaves the sample
        // untouched.
        newType = CreateMediaType(props.pMediaType);
        if (!newType) return E_OUTOFMEMORY;
    }

    if (KV_COVERS(cbProperties, dwTypeSpecificFlags)) m_dwTypeSpecificFlags = props.dwTypeSpecificFlags;
    if (KV_COVERS(cbProperties, dwSampleFlags)) {
        // The type-changed bit follows the carried type; only a record that carries the type
        // can change it.
        DWORD keep = m_dwFlags & (Sample_MediaTimeValid | AM_SAMPLE_TYPECHANGED);
        // Keeps the old type-changed bit for now, whatever the record says. A record of 12 bytes
        // can thus set the sync point but cannot claim a type it does not carry.
        m_dwFlags = (props.dwSampleFlags & ~AM_SAMPLE_TYPECHANGED) | keep;
    }
    if (KV_COVERS(cbProperties, lActual)) m_lActual = props.lActual;
    if (KV_COVERS(cbProperties, tStart)) m_Start = props.tStart;
    if (KV_COVERS(cbProperties, tStop)) m_End = props.tStop;
    if (KV_COVERS(cbProperties, dwStreamId)) m_dwStreamId = props.dwStreamId;
    if (setType) {
        // The old type is freed only after the new copy exists, so a record that GetProperties
        // filled with this sample's own pointer can be passed back in.
        if (m_pMediaType) DeleteMediaType(m_pMediaType);
        m_pMediaType = newType;
        // A record that covers the type but has no flag or a null pointer removes the type.
        m_dwFlags = newType ? (m_dwFlags | AM_SAMPLE_TYPECHANGED) : (m_dwFlags & ~AM_SAMPLE_TYPECHANGED);
    }
    return S_OK;
}

// ---- CBaseAllocator ---------------------------------------------------------------------------

CBaseAllocator::CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr) : CUnknown(pName, pUnk, phr) {}

CBaseAllocator::~CBaseAllocator() = default;

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
    CheckPointer(pRequest, E_POINTER);
    CheckPointer(pActual, E_POINTER);
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
    // Samples lent before a Decommit may still be in use. Refusing here is what lets
    // CMemAllocator::Alloc drop the old block without checking for users.
    if (m_lAllocated != m_lFree) return VFW_E_BUFFERS_OUTSTANDING;
    if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) return E_INVALIDARG;
    LONG align = pRequest->cbAlign == 0 ? 1 : pRequest->cbAlign;
    // A power of two shares no bit with the number below it: 16 & 15 is 0, while 24 & 23 is 16 and
    // is refused. Zero has already become 1.
    if (align < 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
    m_lCount = pRequest->cBuffers;
    m_lSize = pRequest->cbBuffer;
    m_lAlignment = align;
    m_lPrefix = pRequest->cbPrefix;
    m_bChanged = TRUE;
    *pActual = {m_lCount, m_lSize, m_lAlignment, m_lPrefix};
    return S_OK;
}

HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
    CheckPointer(pProps, E_POINTER);
    std::lock_guard<std::mutex> lock(m_Lock);
    *pProps = {m_lCount, m_lSize, m_lAlignment, m_lPrefix};
    return S_OK;
}

HRESULT CBaseAllocator::Commit() {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_bCommitted) return S_OK;
    if (m_lSize <= 0 || m_lCount <= 0) return VFW_E_SIZENOTSET;
    // Cancels a pending shutdown, so that samples returning from the earlier commit no longer
    // trigger Free on an allocator in use again.
    m_bDecommitInProgress = FALSE;
    HRESULT hr = Alloc();
    if (FAILED(hr)) return hr;
    m_bCommitted = TRUE;
    return S_OK;
}

HRESULT CBaseAllocator::Decommit() {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_bCommitted) return S_OK;
    m_bCommitted = FALSE;
    // With samples still out, Free must wait; the ReleaseBuffer call that brings the last one home
    // runs it.
    if (m_lFree == m_lAllocated)
        Free();
    else
        m_bDecommitInProgress = TRUE;
    // Wakes all waiters, not one: each must see that the allocator is decommitted and leave
    // GetBuffer with VFW_E_NOT_COMMITTED.
    m_evFree.notify_all();
    return S_OK;
}

HRESULT CBaseAllocator::Alloc() {
    if (m_lCount <= 0 || m_lSize <= 0) return VFW_E_SIZENOTSET;
    return S_OK;
}

HRESULT CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*, DWORD dwFlags) {
    CheckPointer(ppBuffer, E_POINTER);
    *ppBuffer = nullptr;
    CMediaSample* sample = nullptr;
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        for (;;) {
            // Tested again after each wait, and before the free list, so a decommitted allocator
            // lends nothing even if samples are on the list.
            if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
            if (m_pFreeList) break;
            if (dwFlags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
            m_evFree.wait(lock);
        }
        // The list works as a stack: the sample returned last is lent first.
        sample = m_pFreeList;
        m_pFreeList = sample->m_pNext;
        sample->m_pNext = nullptr;
        --m_lFree;
        // Set directly because the count fell to 0 when the sample came back; this one reference
        // belongs to the caller.
        sample->m_cRef = 1;
        sample->m_lActual = sample->m_cbBuffer;
    }
    // The sample keeps the allocator alive until it comes back.
    AddRef();
    *ppBuffer = sample;
    return S_OK;
}

HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
    CheckPointer(pBuffer, E_POINTER);
    // The cast is unchecked, so pBuffer must be a CMediaSample that came from this allocator.
    auto* sample = static_cast<CMediaSample*>(pBuffer);
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        sample->m_pNext = m_pFreeList;
        m_pFreeList = sample;
        ++m_lFree;
        m_evFree.notify_one();
        if (m_bDecommitInProgress && m_lFree == m_lAllocated) {
            m_bDecommitInProgress = FALSE;
            Free();
        }
    }
    // Gives up the reference taken in GetBuffer, and only after the lock is released: it may be
    // the last one, and the destructor of CMemAllocator takes m_Lock itself.
    Release();
    return S_OK;
}

LONG CBaseAllocator::OutstandingBuffers() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_lAllocated - m_lFree;
}

// ---- CMemAllocator ----------------------------------------------------------------------------

CMemAllocator::CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr) : CBaseAllocator(pName, pUnk, phr) {}

CMemAllocator::~CMemAllocator() {
    // Decommit takes the lock itself, so it has to finish before the lock below is taken.
    // ReallyFree is then needed because Free keeps the memory.
    Decommit();
    std::lock_guard<std::mutex> lock(m_Lock);
    ReallyFree();
}

CUnknown* CMemAllocator::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* p = new (std::nothrow) CMemAllocator(NAME("CMemAllocator"), pUnk, phr);
    if (!p && phr) *phr = E_OUTOFMEMORY;
    return p;
}

HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
    HRESULT hr = CBaseAllocator::SetProperties(pRequest, pActual);
    if (FAILED(hr)) return hr;
    // Each buffer, with its prefix, starts on the alignment: the usable size is rounded up.
    std::lock_guard<std::mutex> lock(m_Lock);
    size_t span = (size_t)m_lSize + (size_t)m_lPrefix;
    size_t rem = span % (size_t)m_lAlignment;
    if (rem) {
        // With size 100, prefix 4 and alignment 16 the span is 104, 8 past a multiple, so the size
        // grows to 108 and the span to 112.
        size_t grown = (size_t)m_lSize + ((size_t)m_lAlignment - rem);
        if (grown > 0x7FFFFFFF) return E_OUTOFMEMORY;
        m_lSize = (LONG)grown;
    }
    pActual->cbBuffer = m_lSize;
    return S_OK;
}

HRESULT CMemAllocator::Alloc() {
    HRESULT hr = CBaseAllocator::Alloc();
    if (FAILED(hr)) return hr;
    // A repeated commit with unchanged properties reuses the block, even while samples from the
    // earlier commit are still out.
    if (m_pBuffer && !m_bChanged) return S_OK;
    // New properties: the old buffers are all back (SetProperties refuses otherwise).
    ReallyFree();
    size_t span = (size_t)m_lSize + (size_t)m_lPrefix;
    // Dividing first keeps the product on the next line from overflowing.
    if (span > SIZE_MAX / (size_t)m_lCount) return E_OUTOFMEMORY;
    size_t total = span * (size_t)m_lCount;
    m_pBuffer = static_cast<LPBYTE>(::operator new(total, std::align_val_t((size_t)m_lAlignment), std::nothrow));
    if (!m_pBuffer) return E_OUTOFMEMORY;
    // Remembered apart from m_lAlignment, which SetProperties may change before the block is
    // freed; the delete must name the alignment used here.
    m_cbBufferAlign = (size_t)m_lAlignment;
    for (LONG i = 0; i < m_lCount; ++i) {
        HRESULT shr = S_OK;
        auto* sample = new (std::nothrow)
            CMediaSample(NAME("Default memory media sample"), this, &shr, m_pBuffer + (size_t)i * span + m_lPrefix, m_lSize);
        if (!sample) {
            // Undoes the samples made so far and the block, leaving m_pBuffer null so that the
            // next Commit starts afresh.
            ReallyFree();
            return E_OUTOFMEMORY;
        }
        sample->m_pNext = m_pFreeList;
        m_pFreeList = sample;
        ++m_lFree;
        ++m_lAllocated;
    }
    m_bChanged = FALSE;
    return S_OK;
}

// Buffers are kept while decommitted, so that the next commit costs nothing.
void CMemAllocator::Free() {}

// The caller must hold m_Lock and all samples must be on the free list, because only those are
// deleted while the whole block goes.
void CMemAllocator::ReallyFree() {
    while (m_pFreeList) {
        CMediaSample* next = m_pFreeList->m_pNext;
        // Deleted directly, since Release would hand the sample back to the allocator.
        delete m_pFreeList;
        m_pFreeList = next;
    }
    m_lFree = 0;
    m_lAllocated = 0;
    if (m_pBuffer) {
        ::operator delete(m_pBuffer, std::align_val_t(m_cbBufferAlign));
        m_pBuffer = nullptr;
    }
}

namespace {

// Both times, the start only, or none, as the time flags have them.
void SetTimesByFlags(IMediaSample* to, DWORD flags, REFERENCE_TIME start, REFERENCE_TIME stop) {
    if (!(flags & AM_SAMPLE_TIMEVALID))
        to->SetTime(nullptr, nullptr);
    else
        to->SetTime(&start, (flags & AM_SAMPLE_STOPVALID) ? &stop : nullptr);
}

DWORD TimeFlagsOf(HRESULT timed) {
    if (FAILED(timed)) return 0;
    // Any success other than S_OK counts as a start without a stop.
    return timed == S_OK ? (AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID) : AM_SAMPLE_TIMEVALID;
}

}  // namespace

AM_SAMPLE2_PROPERTIES KvReadSampleProps(IMediaSample* sample) {
    AM_SAMPLE2_PROPERTIES props = {};
    props.cbData = sizeof(props);
    props.dwStreamId = AM_STREAM_MEDIA;
    // For a start alone, tStop holds whatever GetTime put there (start + 1 from CMediaSample), but
    // the stop flag is off, so KvStampSample will not pass it on.
    props.dwSampleFlags = TimeFlagsOf(sample->GetTime(&props.tStart, &props.tStop));
    if (sample->IsSyncPoint() == S_OK) props.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
    if (sample->IsPreroll() == S_OK) props.dwSampleFlags |= AM_SAMPLE_PREROLL;
    if (sample->IsDiscontinuity() == S_OK) props.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
    props.lActual = sample->GetActualDataLength();
    props.cbBuffer = sample->GetSize();
    sample->GetPointer(&props.pbBuffer);
    return props;
}

void KvStampSample(IMediaSample* to, const AM_SAMPLE2_PROPERTIES& props, IMediaSample* mediaFrom) {
    SetTimesByFlags(to, props.dwSampleFlags, props.tStart, props.tStop);
    to->SetSyncPoint((props.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0);
    to->SetPreroll((props.dwSampleFlags & AM_SAMPLE_PREROLL) != 0);
    to->SetDiscontinuity((props.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0);
    LONGLONG mediaStart = 0, mediaStop = 0;
    if (mediaFrom && mediaFrom->GetMediaTime(&mediaStart, &mediaStop) == S_OK)
        to->SetMediaTime(&mediaStart, &mediaStop);
    else
        to->SetMediaTime(nullptr, nullptr);
}

HRESULT KvCopySampleTimes(IMediaSample* from, IMediaSample* to, REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    REFERENCE_TIME s = 0, e = 0;
    const HRESULT timed = from->GetTime(&s, &e);
    SetTimesByFlags(to, TimeFlagsOf(timed), s, e);
    // The outputs are written even when GetTime fails; with a CMediaSample that has no time they
    // are 0, so callers need the returned result to tell.
    if (start) *start = s;
    if (stop) *stop = e;
    return timed;
}
