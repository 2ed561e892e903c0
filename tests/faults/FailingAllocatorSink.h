// A sample sink whose input pin brings an allocator that hands out `buffers` buffers and then
// fails every later request with `failure`, as an allocator whose memory has run out does.
#pragma once

#include <atomic>

#include <dshow/testfilters/sample_sink.h>

namespace faults {

class CFailingAllocator : public CMemAllocator {
public:
    CFailingAllocator(HRESULT* phr, int buffers, HRESULT failure);
    HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                      DWORD dwFlags) override;
    int Refused() const { return m_refused.load(); }

private:
    std::atomic<int> m_left;
    std::atomic<int> m_refused{0};
    HRESULT m_failure;
};

class CFailingAllocatorSink : public CSampleSink {
public:
    CFailingAllocatorSink(HRESULT* phr, int buffers, HRESULT failure);
    ~CFailingAllocatorSink() override;
    CBasePin* GetPin(int n) override;
    int Refused() const { return m_pAllocator ? m_pAllocator->Refused() : 0; }

private:
    CFailingAllocator* m_pAllocator = nullptr;
};

}  // namespace faults
