// Test sink (a renderer): records every sample (bytes, times, flags, lengths, carried type)
// and/or writes the bytes to a file or an open descriptor; with or without an allocator of its
// own; can refuse media types, propose types, fail Receive from a given sample on, and signals
// EC_COMPLETE at end of stream. An output that cannot be opened fails the start; a write or the
// closing of the file at end of stream that fails is reported to the graph as EC_ERRORABORT
// (with the failure's HRESULT) in place of EC_COMPLETE, refuses every later sample, and
// OutputError() tells why.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <dshow/renbase.h>

// {4B1E8E51-6D3A-4C57-9F0B-2A64C1D0E703}
constexpr CLSID CLSID_KvSampleSink = {0x4B1E8E51, 0x6D3A, 0x4C57, {0x9F, 0x0B, 0x2A, 0x64, 0xC1, 0xD0, 0xE7, 0x03}};

struct KvRecordedSample {
    std::vector<BYTE> bytes;  // the actual data (empty unless recording bytes)
    LONG actualLength = 0;
    LONG size = 0;
    HRESULT timeResult = S_OK;  // of GetTime: S_OK, VFW_S_NO_STOP_TIME or VFW_E_SAMPLE_TIME_NOT_SET
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT mediaTimeResult = S_OK;
    LONGLONG mediaStart = 0, mediaStop = 0;
    bool syncPoint = false, preroll = false, discontinuity = false;
    DWORD typeSpecificFlags = 0;
    bool typeChanged = false;
    CMediaType type;  // the carried type when typeChanged
};

struct KvSampleSinkConfig {
    // Accepted types; null accepts any.
    std::function<HRESULT(const CMediaType*)> accept;
    // Types the sink proposes, in order (none by default).
    std::vector<CMediaType> proposals;
    bool ownAllocator = true;  // false: GetAllocator fails and the upstream brings its own
    ALLOCATOR_PROPERTIES requirements = {0, 0, 0, 0};  // answered by GetAllocatorRequirements when cBuffers > 0
    bool recordSamples = true;    // false: samples are counted, not kept (a long run's writer)
    bool recordBytes = true;
    std::wstring outputFile;      // when set, every sample's bytes are appended (the file is
                                  // made anew at each start and closed at end of stream)
    int outputFd = -1;            // else, when set, bytes go to this open descriptor, which the
                                  // sink neither opens nor closes
    std::string outputName;       // the descriptor's name in messages ("standard output")
    int failReceiveFrom = -1;     // samples from this index on are refused
    HRESULT failResult = E_FAIL;
    bool useClock = false;        // schedule samples on the reference clock (else render at once)
};

class CSampleSink : public CBaseRenderer {
public:
    CSampleSink(LPUNKNOWN pUnk, HRESULT* phr, const KvSampleSinkConfig& config);
    ~CSampleSink() override;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    CBasePin* GetPin(int n) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT DoRenderSample(IMediaSample* pSample) override;
    HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    std::vector<KvRecordedSample> Samples();
    // Samples rendered (also when they are not kept).
    size_t SampleCount();
    int EndOfStreamCount();
    // Waits until n samples have been rendered (or end of stream); false on time-out.
    bool WaitForSamples(size_t n, DWORD ms);
    void Clear();
    const KvSampleSinkConfig& Config() const { return m_config; }
    // Bytes written to the output since the start.
    LONGLONG BytesWritten() const { return m_written.load(); }
    // Why the output failed ("cannot write NAME: reason"); empty while it has not.
    std::string OutputError();

protected:
    KvSampleSinkConfig m_config;
    std::mutex m_recordLock;  // guards the records (streaming thread writes, tests read)
    std::condition_variable m_recorded;
    std::vector<KvRecordedSample> m_samples;
    size_t m_rendered = 0;  // samples rendered since the last Clear, kept or not
    int m_received = 0;  // samples offered to Receive (streaming thread)
    int m_eos = 0;

private:
    // Records the failure of `doing` the output, errno's reason, and reports it to the graph.
    HRESULT OutputFailed(const char* doing);
    std::string OutputName() const;
    bool CloseOutput();
    bool CloseOutputLocked();  // m_outputLock held

    // Guards m_fd and m_ownsFd: the streaming thread writes samples to the output and closes it
    // at the end of the stream while the control thread opens it on start and closes it on stop.
    std::mutex m_outputLock;
    int m_fd = -1;              // the output while streaming (owned when it is outputFile)
    bool m_ownsFd = false;
    std::atomic<HRESULT> m_outputResult{S_OK};  // the failure every later sample gets
    std::string m_outputError;      // under m_recordLock
    std::atomic<LONGLONG> m_written{0};
};
