// Media samples and allocators. A sample goes back to its allocator's free list when its last
// reference is released; every sample handed out holds a reference on its allocator, so an
// allocator outlives the samples it lent. Decommit wakes every GetBuffer that waits.
#pragma once

#include <condition_variable>
#include <mutex>

#include "combase.h"
#include "mtype.h"

class CBaseAllocator;

class CMediaSample : public IMediaSample2 {
public:
    CMediaSample(LPCTSTR pName, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer = nullptr, LONG length = 0);
    virtual ~CMediaSample();
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    // IUnknown; derived samples (surface samples) add interfaces in QueryInterface.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT SetPointer(BYTE* ptr, LONG cBytes);
    HRESULT GetPointer(BYTE** ppBuffer) override;
    LONG GetSize() override;
    HRESULT GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    HRESULT SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    HRESULT IsSyncPoint() override;
    HRESULT SetSyncPoint(BOOL bIsSyncPoint) override;
    HRESULT IsPreroll() override;
    HRESULT SetPreroll(BOOL bIsPreroll) override;
    LONG GetActualDataLength() override;
    HRESULT SetActualDataLength(LONG length) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    HRESULT SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    HRESULT IsDiscontinuity() override;
    HRESULT SetDiscontinuity(BOOL bDiscontinuity) override;
    HRESULT GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    HRESULT SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    // The first cbProperties bytes of AM_SAMPLE2_PROPERTIES; a field is read or written only
    // when it lies wholly inside them.
    HRESULT GetProperties(DWORD cbProperties, BYTE* pbProperties) override;
    HRESULT SetProperties(DWORD cbProperties, const BYTE* pbProperties) override;

protected:
    friend class CBaseAllocator;
    friend class CMemAllocator;
    // Sample flags: the AM_SAMPLE_* bits, plus one for a valid media time.
    enum : DWORD { Sample_MediaTimeValid = 0x20 };
    // Back to the state of a fresh buffer (the allocator calls it when the sample returns).
    void ResetProperties();

    DWORD m_dwFlags = 0;
    DWORD m_dwTypeSpecificFlags = 0;
    LPBYTE m_pBuffer;
    LONG m_lActual;
    LONG m_cbBuffer;
    CBaseAllocator* m_pAllocator;
    CMediaSample* m_pNext = nullptr;
    REFERENCE_TIME m_Start = 0;
    REFERENCE_TIME m_End = 0;
    LONGLONG m_MediaStart = 0;
    LONGLONG m_MediaEnd = 0;
    AM_MEDIA_TYPE* m_pMediaType = nullptr;
    DWORD m_dwStreamId = AM_STREAM_MEDIA;

public:
    std::atomic<LONG> m_cRef{0};
};

class CBaseAllocator : public CUnknown, public IMemAllocator {
public:
    CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CBaseAllocator() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                      DWORD dwFlags) override;
    HRESULT ReleaseBuffer(IMediaSample* pBuffer) override;

    // Samples handed out and not yet returned (tests, diagnostics).
    LONG OutstandingBuffers();

protected:
    // Makes the samples (called by Commit when there are none) and frees them (called once
    // all samples are back after Decommit).
    virtual HRESULT Alloc();
    virtual void Free() = 0;

    // m_Lock guards the properties, the free list, the commit state and the counts; it is a
    // plain mutex taken by the streaming threads (GetBuffer, ReleaseBuffer) and the control
    // thread (Commit, Decommit, SetProperties). No other lock is taken while it is held.
    std::mutex m_Lock;
    std::condition_variable m_evFree;  // a sample came back, or the allocator was decommitted
    CMediaSample* m_pFreeList = nullptr;
    LONG m_lFree = 0;
    LONG m_lAllocated = 0;  // samples that exist
    LONG m_lCount = 0;      // cBuffers
    LONG m_lSize = 0;       // cbBuffer
    LONG m_lAlignment = 1;
    LONG m_lPrefix = 0;
    BOOL m_bChanged = FALSE;  // properties changed since the samples were made
    BOOL m_bCommitted = FALSE;
    BOOL m_bDecommitInProgress = FALSE;
};

// Buffers in one block of process memory.
class CMemAllocator : public CBaseAllocator {
public:
    CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CMemAllocator() override;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;

protected:
    HRESULT Alloc() override;
    void Free() override;
    void ReallyFree();
    LPBYTE m_pBuffer = nullptr;
    size_t m_cbBufferAlign = 1;  // alignment the block was allocated with
};

// A sample's properties read through its getters, as IMediaSample2 gives them: the times with
// AM_SAMPLE_TIMEVALID and AM_SAMPLE_STOPVALID, sync point, preroll, discontinuity, the lengths
// and the buffer. The media type is left out: a copy of it is the caller's to own.
AM_SAMPLE2_PROPERTIES KvReadSampleProps(IMediaSample* sample);
// Stamps a sample through its setters with the times and flags of props: both times, the start
// only or none, as the time flags say; sync point, preroll and discontinuity each set or
// cleared; and the media times of mediaFrom (none when it has none, or is null).
void KvStampSample(IMediaSample* to, const AM_SAMPLE2_PROPERTIES& props, IMediaSample* mediaFrom);

// Gives `to` the times of `from` as far as it has them: both, the start only, or none. Returns
// what from's GetTime answered, and its times in *start and *stop when those are not null.
HRESULT KvCopySampleTimes(IMediaSample* from, IMediaSample* to, REFERENCE_TIME* start = nullptr,
                          REFERENCE_TIME* stop = nullptr);
