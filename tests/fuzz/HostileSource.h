// A source filter that delivers what a fuzz input scripts: one output pin proposing one media
// type (of any shape), then samples of any length, with or without a media type of their own,
// times, flags and type-specific flags, then the end of the stream. Before each sample it can
// run an action of the input's on the streaming thread (an application's change between frames).
//
// In a sanitizer build, the bytes of a sample's buffer past its length are poisoned, so that a
// read past a short sample is seen although the allocator's buffer is longer.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include <dshow/source.h>
#include <win32/sync.h>

struct HostileSample {
    std::vector<BYTE> bytes;  // the sample's data; its length is the sample's length
    bool carriesType = false;
    CMediaType type;
    int timeMode = 0;  // 0 none, 1 start only, 2 start and stop
    REFERENCE_TIME start = 0, stop = 0;
    bool mediaTimes = false;
    bool syncPoint = false, discontinuity = false, preroll = false;
    DWORD typeSpecificFlags = 0;
    int action = -1;  // passed to the script's action before the sample is filled; -1: none
};

struct HostileScript {
    CMediaType type;
    std::vector<HostileSample> samples;
    std::function<void(int action)> act;
};

class CHostileSource : public CSource {
public:
    CHostileSource(HRESULT* phr, HostileScript script);
    ~CHostileSource() override;

    // Signalled once the stream has ended (end of stream sent) or been given up (downstream
    // refused a sample, or the stream failed).
    HANDLE Finished() const { return m_finished; }
    // Whether the stream ended with its end-of-stream notice (not given up).
    bool Ended() const { return m_ended.load(); }
    IPin* OutputPin();

private:
    friend class CHostileStream;
    HostileScript m_script;
    HANDLE m_finished;
    std::atomic<bool> m_ended{false};
};

class CHostileStream : public CSourceStream {
public:
    CHostileStream(HRESULT* phr, CHostileSource* parent);

    HRESULT GetMediaType(CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT Deliver(IMediaSample* sample) override;
    HRESULT DeliverEndOfStream() override;
    HRESULT Notify(IBaseFilter*, Quality) override { return S_OK; }

private:
    CHostileSource* m_pSource;
    size_t m_next = 0;
};
