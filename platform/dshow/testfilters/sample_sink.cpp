#include "sample_sink.h"

#include <chrono>
#include <cstdio>
#include <new>

#include <win32/format.h>

namespace {

class CSinkInputPin : public CRendererInputPin {
public:
    CSinkInputPin(CSampleSink* sink, HRESULT* phr) : CRendererInputPin(sink, phr, L"In"), m_pSink(sink) {}

    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override {
        CheckPointer(pmt, E_POINTER);
        const auto& proposals = m_pSink->Config().proposals;
        if (iPosition < 0) return E_INVALIDARG;
        if ((size_t)iPosition >= proposals.size()) return VFW_S_NO_MORE_ITEMS;
        return pmt->Set(proposals[(size_t)iPosition]);
    }
    HRESULT GetAllocator(IMemAllocator** ppAllocator) override {
        CheckPointer(ppAllocator, E_POINTER);
        if (!m_pSink->Config().ownAllocator) {
            *ppAllocator = nullptr;
            return VFW_E_NO_ALLOCATOR;
        }
        return CRendererInputPin::GetAllocator(ppAllocator);
    }
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override {
        CheckPointer(pProps, E_POINTER);
        if (m_pSink->Config().requirements.cBuffers <= 0) return E_NOTIMPL;
        *pProps = m_pSink->Config().requirements;
        return S_OK;
    }

private:
    CSampleSink* m_pSink;
};

}  // namespace

CSampleSink::CSampleSink(LPUNKNOWN pUnk, HRESULT* phr, const KvSampleSinkConfig& config)
    : CBaseRenderer(CLSID_KvSampleSink, NAME("Sample sink"), pUnk, phr), m_config(config) {}

CSampleSink::~CSampleSink() {
    if (m_file) std::fclose(m_file);
}

CUnknown* CSampleSink::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* p = new (std::nothrow) CSampleSink(pUnk, phr, KvSampleSinkConfig{});
    if (!p && phr) *phr = E_OUTOFMEMORY;
    return p;
}

CBasePin* CSampleSink::GetPin(int n) {
    CAutoLock lock(&m_InterfaceLock);
    if (n != 0) return nullptr;
    if (!m_pInputPin) {
        HRESULT hr = S_OK;
        m_pInputPin = new (std::nothrow) CSinkInputPin(this, &hr);
        if (m_pInputPin && FAILED(hr)) {
            delete m_pInputPin;
            m_pInputPin = nullptr;
        }
    }
    return m_pInputPin;
}

HRESULT CSampleSink::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    return m_config.accept ? m_config.accept(pmt) : S_OK;
}

HRESULT CSampleSink::ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) {
    return m_config.useClock ? S_FALSE : S_OK;
}

HRESULT CSampleSink::Receive(IMediaSample* pSample) {
    int index = m_received++;
    if (m_config.failReceiveFrom >= 0 && index >= m_config.failReceiveFrom) return m_config.failResult;
    return CBaseRenderer::Receive(pSample);
}

HRESULT CSampleSink::DoRenderSample(IMediaSample* pSample) {
    KvRecordedSample r;
    r.actualLength = pSample->GetActualDataLength();
    r.size = pSample->GetSize();
    r.timeResult = pSample->GetTime(&r.start, &r.stop);
    r.mediaTimeResult = pSample->GetMediaTime(&r.mediaStart, &r.mediaStop);
    r.syncPoint = pSample->IsSyncPoint() == S_OK;
    r.preroll = pSample->IsPreroll() == S_OK;
    r.discontinuity = pSample->IsDiscontinuity() == S_OK;
    const AM_SAMPLE2_PROPERTIES* props = m_pInputPin->SampleProps();
    r.typeSpecificFlags = props->dwTypeSpecificFlags;
    if ((props->dwSampleFlags & AM_SAMPLE_TYPECHANGED) && props->pMediaType) {
        r.typeChanged = true;
        r.type.Set(*props->pMediaType);
    }
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    LONG length = r.actualLength < r.size ? r.actualLength : r.size;
    if (data && length > 0) {
        if (m_config.recordBytes) r.bytes.assign(data, data + length);
        if (m_file) std::fwrite(data, 1, (size_t)length, m_file);
    }
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_samples.push_back(std::move(r));
    m_recorded.notify_all();
    return S_OK;
}

HRESULT CSampleSink::EndOfStream() {
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        ++m_eos;
        m_recorded.notify_all();
    }
    if (m_file) std::fflush(m_file);
    return CBaseRenderer::EndOfStream();
}

HRESULT CSampleSink::OnStartStreaming() {
    m_received = 0;
    if (!m_config.outputFile.empty() && !m_file) {
        m_file = std::fopen(KvNarrow(m_config.outputFile).c_str(), "wb");
        if (!m_file) return E_FAIL;
    }
    return S_OK;
}

HRESULT CSampleSink::OnStopStreaming() {
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    return S_OK;
}

std::vector<KvRecordedSample> CSampleSink::Samples() {
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_samples;
}

size_t CSampleSink::SampleCount() {
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_samples.size();
}

int CSampleSink::EndOfStreamCount() {
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_eos;
}

bool CSampleSink::WaitForSamples(size_t n, DWORD ms) {
    std::unique_lock<std::mutex> lock(m_recordLock);
    return m_recorded.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_samples.size() >= n || m_eos > 0; });
}

void CSampleSink::Clear() {
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_samples.clear();
    m_eos = 0;
}
