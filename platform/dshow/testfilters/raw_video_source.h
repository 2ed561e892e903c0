// Test source of uncompressed video: frames from memory (a vector or a callback), from a Y4M
// stream, from raw frames of a given format (a file, or standard input as "-"), or the
// built-in moving pattern; with times, sync
// points, discontinuities and carried media-type changes at chosen frames; a frame limit,
// then end of stream. One output pin "Out" (CSourceStream); sample filling is a virtual
// (FillFrame).
//
// Surface mode (NV12 only) stands for a decoder that renders into video surfaces: the pin
// asks the downstream pin for its device manager (IMFGetService, MR_VIDEO_ACCELERATION_SERVICE),
// always brings its own allocator, and each sample has no memory of its own: its surface is
// reached through IMFGetService::GetService(MR_BUFFER_SERVICE, IID_IDirect3DSurface9), and the
// frame is written into it through LockRect.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <d3d9/dxva2.h>
#include <dshow/source.h>

#include "video_formats.h"
#include "video_input.h"

// {4B1E8E51-6D3A-4C57-9F0B-2A64C1D0E701}
constexpr CLSID CLSID_KvRawVideoSource = {0x4B1E8E51, 0x6D3A, 0x4C57, {0x9F, 0x0B, 0x2A, 0x64, 0xC1, 0xD0, 0xE7, 0x01}};

struct KvRawVideoSourceConfig {
    KvVideoFormat format;            // of the frames (a Y4M file sets it from its header)
    int frameCount = 30;             // frames before end of stream; -1: until the input ends
    REFERENCE_TIME startTime = 0;    // start of frame 0; frame n starts n frame times later
    bool setTimes = true;            // false: samples carry no times
    bool setStopTime = true;         // false: start times only
    bool setMediaTimes = true;       // media times n, n+1
    bool allSyncPoints = true;       // else only the frames in syncPoints
    std::set<int> syncPoints;
    std::set<int> discontinuities;
    std::set<int> prerolls;
    std::map<int, KvVideoFormat> typeChanges;  // from frame n on, this format, carried by frame n
    DWORD typeSpecificFlags = 0;     // every sample's IMediaSample2 type-specific flags
    int buffers = 4;                 // allocator request
    bool proposeVih2Too = false;     // also propose the same format in the other header kind
    bool surfaces = false;           // samples are NV12 surfaces (no format changes in this mode)
    bool alignedHeight = false;      // surfaces: height rounded up to 16 rows, as decoders allocate
    // Frame sources, first match wins: generator, frames, y4mFile, rawFile, inputFile, else the
    // pattern. A file name "-" is standard input. Raw frames are tightly packed rows.
    std::function<bool(int index, const KvVideoFormat& format, BYTE* dst, size_t size)> generator;
    std::vector<std::vector<BYTE>> frames;
    std::wstring y4mFile;
    std::wstring rawFile;
    std::wstring inputFile;          // Y4M when it begins with the Y4M signature, else raw frames
    // Frame 0 waits until this event is set (or the source is stopped): another source's
    // first frame, for one.
    HANDLE startAfter = nullptr;
    // Warnings of the streaming thread (a last frame cut short); errors are kept for Error().
    std::function<void(const std::string& text)> report;
};

class CRawVideoStream;

class CRawVideoSource : public CSource {
public:
    // Reads the config (and a Y4M header). *phr is E_INVALIDARG for a bad format or file.
    CRawVideoSource(LPUNKNOWN pUnk, HRESULT* phr, const KvRawVideoSourceConfig& config);
    ~CRawVideoSource() override;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    CRawVideoStream* Stream() const { return m_pStream; }
    const KvRawVideoSourceConfig& Config() const { return m_config; }
    // Frames delivered so far (streaming thread's count).
    int FramesDelivered() const;
    // Why the source was refused, or why its stream ended in an error; empty when neither.
    std::string Error() const;
    // Whether the frames come from a Y4M stream (whose header gave the format).
    bool ReadsY4m() const { return m_input && m_input->IsY4m(); }

protected:
    friend class CRawVideoStream;
    void SetError(const std::string& text);
    KvRawVideoSourceConfig m_config;
    CRawVideoStream* m_pStream = nullptr;
    std::unique_ptr<KvVideoInput> m_input;  // a file or standard input, when frames come from one
    mutable std::mutex m_errorLock;
    std::string m_error;
};

// The pin answers IMediaSeeking in media time for reading: duration, positions and rate 1
// (so that a downstream seeking pass-through has something to ask); it does not seek.
class CRawVideoStream : public CSourceStream, public IMediaSeeking {
public:
    CRawVideoStream(HRESULT* phr, CRawVideoSource* pParent);
    ~CRawVideoStream() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMediaSeeking
    HRESULT GetCapabilities(DWORD* pCapabilities) override;
    HRESULT CheckCapabilities(DWORD* pCapabilities) override;
    HRESULT IsFormatSupported(const GUID* pFormat) override;
    HRESULT QueryPreferredFormat(GUID* pFormat) override;
    HRESULT GetTimeFormat(GUID* pFormat) override;
    HRESULT IsUsingTimeFormat(const GUID* pFormat) override;
    HRESULT SetTimeFormat(const GUID* pFormat) override;
    HRESULT GetDuration(LONGLONG* pDuration) override;
    HRESULT GetStopPosition(LONGLONG* pStop) override;
    HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
    HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                              const GUID* pSourceFormat) override;
    HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
    HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    HRESULT SetRate(double dRate) override;
    HRESULT GetRate(double* pdRate) override;
    HRESULT GetPreroll(LONGLONG* pllPreroll) override;

    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override;
    HRESULT InitAllocator(IMemAllocator** ppAlloc) override;
    HRESULT FillBuffer(IMediaSample* pSample) override;
    HRESULT OnThreadCreate() override;
    HRESULT OnThreadDestroy() override;
    HRESULT DoBufferProcessingLoop() override;
    HRESULT Notify(IBaseFilter*, Quality) override { return S_OK; }

    // Writes frame `index` of the current format into the sample (data and length); S_FALSE
    // when the input has no such frame. The hook for samples that carry other memory.
    virtual HRESULT FillFrame(int index, const KvVideoFormat& format, IMediaSample* pSample);
    // A format change for the next frame (used by the sub-picture source).
    void QueueFormatChange(const KvVideoFormat& format);

    int FramesDelivered() const { return m_frame.load(); }
    // Set once the first frame has been delivered, or the stream has ended without it; reset
    // at each start.
    HANDLE FirstFrameDone() const { return m_firstFrameDone; }
    const KvVideoFormat& CurrentFormat() const { return m_current; }
    // Surface mode: the device manager the downstream pin offered at connection (not held by
    // the caller); null when it offered none.
    IDirect3DDeviceManager9* DeviceManager() const { return m_pManager; }

protected:
    size_t LargestFrameBytes() const;
    // Frame `index` of the input into dst (bytes of the format); S_FALSE when there is none.
    HRESULT ReadFrame(int index, const KvVideoFormat& format, BYTE* dst, size_t bytes);
    HRESULT FillSurface(int index, const KvVideoFormat& format, IMediaSample* pSample);
    // Waits for the config's startAfter event; false when a stop came first.
    bool WaitToStart();
    CRawVideoSource* m_pSource;
    KvVideoFormat m_current;       // streaming thread
    KvVideoFormat m_connected;     // the connection's format (set while stopped)
    std::atomic<int> m_frame{0};
    CAMEvent m_firstFrameDone{TRUE};
    CCritSec m_csPending;          // guards m_pending (control thread and streaming thread)
    std::vector<KvVideoFormat> m_pending;
    IDirect3DDeviceManager9* m_pManager = nullptr;  // held; surface mode
    std::vector<BYTE> m_frameBytes;                 // surface mode: the frame before it is written
};

// A surface sample of no allocator (deleted on its last release) holding its own reference on
// the surface, for tests that hand a filter a surface the source would not make.
IMediaSample* KvNewSurfaceSample(IDirect3DSurface9* surface);
