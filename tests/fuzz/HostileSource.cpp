/*
 * Plays a HostileScript into a graph. The base class's streaming thread calls FillBuffer and then
 * Deliver for each sample, and DeliverEndOfStream once FillBuffer reports that the script is used
 * up. The two sample methods are a pair: FillBuffer poisons the unused end of the buffer, and
 * Deliver opens it again after downstream has returned. The pin reads the script from its parent
 * filter and reports the outcome there, through the event and the ended flag.
 */
#include "HostileSource.h"

#include <algorithm>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces the sanitizer through __has_feature, GCC through __SANITIZE_ADDRESS__, so both
// are asked.
#define KV_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KV_FUZZ_ASAN 1
#endif
#ifdef KV_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#define KV_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define KV_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
// Still evaluates its arguments, so variables used only for poisoning raise no unused warning.
#define KV_POISON(address, size) ((void)(address), (void)(size))
#define KV_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace {

// {7C1B5E2A-9D44-4F0E-8A61-3B2F0C9D4E17}
constexpr CLSID CLSID_KvHostileSource = {0x7C1B5E2A, 0x9D44, 0x4F0E, {0x8A, 0x61, 0x3B, 0x2F, 0x0C, 0x9D, 0x4E, 0x17}};

}  // namespace

CHostileSource::CHostileSource(HRESULT* phr, HostileScript script)
    : CSource(NAME("hostile source"), nullptr, CLSID_KvHostileSource, phr),
      m_script(std::move(script)),
      m_finished(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    // The base constructor of the stream adds it to the filter's pins, so the pointer need not be
    // kept.
    new CHostileStream(phr, this);  // the filter owns its pins
}

// The streaming thread sets this event, so the filter must be stopped before it is destroyed.
CHostileSource::~CHostileSource() { CloseHandle(m_finished); }

IPin* CHostileSource::OutputPin() { return GetPin(0); }

CHostileStream::CHostileStream(HRESULT* phr, CHostileSource* parent)
    : CSourceStream(NAME("hostile stream"), phr, parent, L"Out"), m_pSource(parent) {}

HRESULT CHostileStream::GetMediaType(CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    return pmt->Set(m_pSource->m_script.type);
}

HRESULT CHostileStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    // Starting at 1 keeps the request above zero for a script with no samples or only empty ones.
    size_t largest = 1;
    for (const HostileSample& s : m_pSource->m_script.samples) largest = std::max(largest, s.bytes.size());
    // One buffer: each sample is filled afresh, so its poisoned tail is always its own.
    request->cBuffers = 1;
    request->cbBuffer = static_cast<LONG>(largest);
    request->cbAlign = 1;
    request->cbPrefix = 0;
    ALLOCATOR_PROPERTIES actual = {};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // A smaller grant is refused, because FillBuffer would then have to cut the longest sample.
    return actual.cbBuffer >= static_cast<LONG>(largest) ? S_OK : E_FAIL;
}

HRESULT CHostileStream::FillBuffer(IMediaSample* sample) {
    const HostileScript& script = m_pSource->m_script;
    // S_FALSE tells the base class to end the stream.
    if (m_next >= script.samples.size()) return S_FALSE;
    const HostileSample& s = script.samples[m_next++];
    if (s.action >= 0 && script.act) script.act(s.action);

    BYTE* buffer = nullptr;
    HRESULT hr = sample->GetPointer(&buffer);
    if (FAILED(hr)) return hr;
    const LONG size = sample->GetSize();
    // The whole buffer is opened before the copy, then the part past the data closed: 10 bytes in
    // a buffer of 320 leave the range from 10 to 319 to be poisoned.
    KV_UNPOISON(buffer, size);
    const LONG length = std::min<LONG>(size, static_cast<LONG>(s.bytes.size()));
    if (length > 0) std::memcpy(buffer, s.bytes.data(), static_cast<size_t>(length));
    sample->SetActualDataLength(length);
    KV_POISON(buffer + length, size - length);

    if (s.carriesType) {
        CMediaType type(s.type);
        sample->SetMediaType(&type);
    }
    REFERENCE_TIME start = s.start, stop = s.stop;
    if (s.timeMode == 2)
        sample->SetTime(&start, &stop);
    else if (s.timeMode == 1)
        sample->SetTime(&start, nullptr);
    if (s.mediaTimes) {
        // m_next has already moved on, so the first sample gets media times 1 to 2.
        LONGLONG mediaStart = static_cast<LONGLONG>(m_next), mediaStop = mediaStart + 1;
        sample->SetMediaTime(&mediaStart, &mediaStop);
    }
    sample->SetSyncPoint(s.syncPoint);
    sample->SetDiscontinuity(s.discontinuity);
    sample->SetPreroll(s.preroll);
    if (s.typeSpecificFlags) {
        IMediaSample2* sample2 = nullptr;
        if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2))) && sample2) {
            AM_SAMPLE2_PROPERTIES props = {};
            sample2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props));
            props.dwTypeSpecificFlags = s.typeSpecificFlags;
            // Passing only the size up to dwSampleFlags limits the write to the fields before it,
            // so the flags, length and times set above are not written again.
            sample2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags), reinterpret_cast<BYTE*>(&props));
            sample2->Release();
        }
    }
    return S_OK;
}

HRESULT CHostileStream::Deliver(IMediaSample* sample) {
    const HRESULT hr = CSourceStream::Deliver(sample);
    // The buffer goes back whole: the allocator and the next fill may touch all of it.
    BYTE* buffer = nullptr;
    if (SUCCEEDED(sample->GetPointer(&buffer))) KV_UNPOISON(buffer, sample->GetSize());
    // S_FALSE from downstream counts as a refusal too; m_ended stays false here.
    if (hr != S_OK) SetEvent(m_pSource->m_finished);
    return hr;
}

HRESULT CHostileStream::DeliverEndOfStream() {
    const HRESULT hr = CSourceStream::DeliverEndOfStream();
    // Set before the event, so that a thread woken by Finished already sees it.
    m_pSource->m_ended = true;
    SetEvent(m_pSource->m_finished);
    return hr;
}
