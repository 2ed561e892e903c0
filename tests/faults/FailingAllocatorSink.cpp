/*
 * Makes a connected upstream filter run out of output buffers after a set number of requests. The
 * sink creates and owns the allocator, GetPin builds the input pin on first use, and the pin
 * offers that allocator when the upstream side asks for one. Later GetBuffer calls then reach the
 * countdown.
 */
#include "FailingAllocatorSink.h"

#include <new>

namespace faults {
namespace {

class CFailingAllocatorPin : public CRendererInputPin {
public:
    CFailingAllocatorPin(CBaseRenderer* sink, HRESULT* phr, IMemAllocator* allocator)
        : CRendererInputPin(sink, phr, L"In"), m_pOffered(allocator) {}
    HRESULT GetAllocator(IMemAllocator** ppAllocator) override {
        CheckPointer(ppAllocator, E_POINTER);
        // The reference belongs to the caller, who releases it; the pin itself only borrows the
        // sink's allocator.
        m_pOffered->AddRef();
        *ppAllocator = m_pOffered;
        return S_OK;
    }

private:
    IMemAllocator* m_pOffered;
};

}  // namespace

CFailingAllocator::CFailingAllocator(HRESULT* phr, int buffers, HRESULT failure)
    : CMemAllocator(NAME("Failing allocator"), nullptr, phr), m_left(buffers), m_failure(failure) {}

HRESULT CFailingAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                                     DWORD dwFlags) {
    // fetch_sub returns the value before the decrement: with 8 buffers the first eight requests
    // see 8 down to 1 and pass, and the ninth sees 0 and fails. Requests are counted, not buffers
    // in use, so returning samples does not help.
    if (m_left.fetch_sub(1) <= 0) {
        ++m_refused;
        if (ppBuffer) *ppBuffer = nullptr;
        return m_failure;
    }
    return CMemAllocator::GetBuffer(ppBuffer, pStartTime, pEndTime, dwFlags);
}

CFailingAllocatorSink::CFailingAllocatorSink(HRESULT* phr, int buffers, HRESULT failure)
    : CSampleSink(nullptr, phr, KvSampleSinkConfig{}) {
    m_pAllocator = new (std::nothrow) CFailingAllocator(phr, buffers, failure);
    if (m_pAllocator)
        m_pAllocator->NonDelegatingAddRef();
    else if (phr)
        *phr = E_OUTOFMEMORY;
}

CFailingAllocatorSink::~CFailingAllocatorSink() {
    if (m_pAllocator) m_pAllocator->NonDelegatingRelease();
}

CBasePin* CFailingAllocatorSink::GetPin(int n) {
    if (n != 0 || m_pAllocator == nullptr) return nullptr;
    if (!m_pInputPin) {
        HRESULT hr = S_OK;
        m_pInputPin = new (std::nothrow) CFailingAllocatorPin(this, &hr, m_pAllocator);
        if (m_pInputPin && FAILED(hr)) {
            delete m_pInputPin;
            m_pInputPin = nullptr;
        }
    }
    return m_pInputPin;
}

}  // namespace faults
