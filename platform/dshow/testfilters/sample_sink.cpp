/*
 * Records what reaches the renderer and appends its bytes to a file or a borrowed descriptor.
 * Active resets the per-run state and opens the output; Receive numbers each sample and may refuse
 * it before the base class leads it to DoRenderSample, which writes first and records afterwards.
 * EndOfStream, Inactive and the destructor close an owned file. m_outputLock covers the descriptor
 * and m_recordLock the records and error text, and the two are never held together. A failure kept
 * in m_outputResult turns away later samples until the next Active.
 */
#include "sample_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include <win32/format.h>

namespace {

// Codes without a case become E_FAIL, so the exact reason then survives only in the strerror text
// that OutputFailed stores.
HRESULT HresultOfErrno(int e) {
    switch (e) {
        case EACCES:
        case EPERM:
        case EROFS: return E_ACCESSDENIED;
        case ENOSPC:
        case EDQUOT: return HRESULT_FROM_WIN32(112);  // the disk is full
        case ENOENT:
        case ENOTDIR: return HRESULT_FROM_WIN32(3);   // the path is not found
        case ENOMEM: return E_OUTOFMEMORY;
        default: return E_FAIL;
    }
}

// Every byte, or false with errno set.
bool WriteAll(int fd, const BYTE* data, size_t length) {
    while (length > 0) {
        // write may take only part of the data: if 4 of 10 bytes go out, the loop comes round
        // again with the remaining 6. A pipe makes this common.
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            // A signal arrived before anything was written, so the same range is simply tried
            // again.
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        length -= (size_t)n;
    }
    return true;
}

class CSinkInputPin : public CRendererInputPin {
public:
    CSinkInputPin(CSampleSink* sink, HRESULT* phr) : CRendererInputPin(sink, phr, L"In"), m_pSink(sink) {}

    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override {
        CheckPointer(pmt, E_POINTER);
        const auto& proposals = m_pSink->Config().proposals;
        if (iPosition < 0) return E_INVALIDARG;
        // With two proposals, positions 0 and 1 give types and 2 ends the enumeration. This is a
        // success code, so callers must not take SUCCEEDED to mean that pmt was filled.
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

CSampleSink::~CSampleSink() { CloseOutput(); }

CUnknown* CSampleSink::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    // The default config accepts any type, keeps every rendered sample in memory and has no
    // output.
    auto* p = new (std::nothrow) CSampleSink(pUnk, phr, KvSampleSinkConfig{});
    if (!p && phr) *phr = E_OUTOFMEMORY;
    return p;
}

CBasePin* CSampleSink::GetPin(int n) {
    // The pin is made on first request; the lock keeps two callers from each making one.
    CAutoLock lock(&m_InterfaceLock);
    if (n != 0) return nullptr;
    if (!m_pInputPin) {
        HRESULT hr = S_OK;
        m_pInputPin = new (std::nothrow) CSinkInputPin(this, &hr);
        if (m_pInputPin && FAILED(hr)) {
            // A pin whose constructor reported failure is dropped and the pointer cleared, so a
            // later call tries again.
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
    // For the base renderer S_OK means draw at once, while S_FALSE makes it schedule the sample on
    // the clock.
    return m_config.useClock ? S_FALSE : S_OK;
}

HRESULT CSampleSink::Receive(IMediaSample* pSample) {
    // Refused samples are counted too, so the index is the position in the offered stream:
    // failReceiveFrom = 3 lets 0, 1 and 2 through and refuses everything from 3 on.
    int index = m_received++;
    if (m_config.failReceiveFrom >= 0 && index >= m_config.failReceiveFrom) return m_config.failResult;
    return CBaseRenderer::Receive(pSample);
}

HRESULT CSampleSink::DoRenderSample(IMediaSample* pSample) {
    // After a failed write nothing more reaches the output, and the upstream filter hears why.
    const HRESULT failed = m_outputResult.load();
    if (FAILED(failed)) return failed;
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
        // Set copies the type with its format block, so the record stays valid after the sample is
        // released.
        r.type.Set(*props->pMediaType);
    }
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    // The length is bounded by the buffer: a sample claiming 500 bytes in a buffer of 400 yields
    // 400, while r.actualLength still shows the claimed 500.
    LONG length = r.actualLength < r.size ? r.actualLength : r.size;
    if (data && length > 0) {
        if (m_config.recordBytes && m_config.recordSamples) r.bytes.assign(data, data + length);
        const char* failed = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_outputLock);
            if (m_fd < 0 && !m_config.outputFile.empty()) {
                // Samples after a flush that followed the end of the stream go on the same file.
                m_fd = ::open(KvNarrow(m_config.outputFile).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                if (m_fd < 0)
                    failed = "cannot open";
                else
                    m_ownsFd = true;
            }
            if (!failed && m_fd >= 0) {
                if (WriteAll(m_fd, data, (size_t)length))
                    m_written += length;
                else
                    failed = "cannot write";
            }
        }
        // Called after the block so that m_outputLock is released before OutputFailed takes
        // m_recordLock and notifies the graph.
        if (failed) return OutputFailed(failed);
    }
    // Reached only when the output, if there is one, took the whole sample, so a sample whose
    // write failed is neither kept nor counted.
    std::lock_guard<std::mutex> lock(m_recordLock);
    if (m_config.recordSamples) m_samples.push_back(std::move(r));
    ++m_rendered;
    m_recorded.notify_all();
    return S_OK;
}

HRESULT CSampleSink::EndOfStream() {
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        ++m_eos;
        m_recorded.notify_all();
    }
    // The file is whole now: a failure to close it is the stream's failure, reported before
    // the completion the base sends.
    bool closed = true;
    {
        std::lock_guard<std::mutex> lock(m_outputLock);
        // Only an owned file is closed. A borrowed descriptor stays in m_fd, so samples after a
        // flush still reach it.
        if (m_ownsFd) closed = CloseOutputLocked();
    }
    // If a write has already failed, that first failure stands and no second abort is sent for the
    // close.
    if (!closed && SUCCEEDED(m_outputResult.load())) OutputFailed("cannot close");
    return CBaseRenderer::EndOfStream();
}

// Starts a new run. The records, m_rendered and m_eos are left alone and add up over several runs
// until Clear.
HRESULT CSampleSink::Active() {
    m_received = 0;
    m_written = 0;
    m_outputResult = S_OK;
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        m_outputError.clear();
    }
    bool opened = true;
    {
        std::lock_guard<std::mutex> lock(m_outputLock);
        // Also sets m_fd to -1, which is what DoRenderSample sees when no output is configured.
        CloseOutputLocked();
        if (!m_config.outputFile.empty()) {
            m_fd = ::open(KvNarrow(m_config.outputFile).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            opened = m_fd >= 0;
            m_ownsFd = opened;
        } else if (m_config.outputFd >= 0) {
            m_fd = m_config.outputFd;
            m_ownsFd = false;
        }
    }
    return opened ? S_OK : OutputFailed("cannot open");
}

HRESULT CSampleSink::Inactive() {
    CloseOutput();  // stopped before its end: the host asked for it, there is no one to tell
    return S_OK;
}

bool CSampleSink::CloseOutput() {
    std::lock_guard<std::mutex> lock(m_outputLock);
    return CloseOutputLocked();
}

bool CSampleSink::CloseOutputLocked() {
    bool ok = true;
    if (m_fd >= 0 && m_ownsFd) ok = ::close(m_fd) == 0;
    // Forgotten even when close fails: a second close of the same number could hit a descriptor
    // opened since.
    m_fd = -1;
    m_ownsFd = false;
    return ok;
}

std::string CSampleSink::OutputName() const {
    if (!m_config.outputFile.empty()) return KvNarrow(m_config.outputFile);
    if (!m_config.outputName.empty()) return m_config.outputName;
    return "descriptor " + std::to_string(m_config.outputFd);
}

// Must be called straight after the failing system call, because it takes the reason from errno
// and saves it before doing anything else. The first error text is kept, whereas m_outputResult
// takes the latest failure.
HRESULT CSampleSink::OutputFailed(const char* doing) {
    const int e = errno;
    const HRESULT hr = HresultOfErrno(e);
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        if (m_outputError.empty()) m_outputError = std::string(doing) + " " + OutputName() + ": " + std::strerror(e);
    }
    m_outputResult = hr;
    NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
}

std::string CSampleSink::OutputError() {
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_outputError;
}

// Returns a copy made under the lock, so the caller can walk it while streaming goes on.
std::vector<KvRecordedSample> CSampleSink::Samples() {
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_samples;
}

size_t CSampleSink::SampleCount() {
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_rendered;
}

int CSampleSink::EndOfStreamCount() {
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_eos;
}

bool CSampleSink::WaitForSamples(size_t n, DWORD ms) {
    std::unique_lock<std::mutex> lock(m_recordLock);
    // An end of stream also satisfies the wait: asking for 10 samples of a stream that ends after
    // 7 returns true, so check SampleCount too. As m_eos stays set until Clear, later waits return
    // at once.
    return m_recorded.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_rendered >= n || m_eos > 0; });
}

// m_received is not reset, so the failReceiveFrom index keeps counting across a Clear within one
// run.
void CSampleSink::Clear() {
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_samples.clear();
    m_rendered = 0;
    m_eos = 0;
}
