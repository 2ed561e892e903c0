// The source of the private codec graph: the filter pushes each frame into it from its own
// streaming thread, and the source's pin thread converts it to the planar 4:2:0 layout the
// vendor's encoder filter takes (YV12, or NV12 for the Intel H.264 type), scales it when the
// output size differs, and delivers it. A push returns once the pin thread has read the frame,
// so exactly one frame is in flight and the pusher's buffer stays valid while it is read.
#pragma once

#include <atomic>

#include <dshow/source.h>

#include "KVEncoderParam.h"
#include "colorconv/ColorConv.h"

class CFramePreprocessor;

// {EE1CFCA2-C76C-4A43-BDC9-0ABEC4C603F7}
constexpr CLSID CLSID_PushSourceVideo = {0xEE1CFCA2, 0xC76C, 0x4A43, {0xBD, 0xC9, 0x0A, 0xBE, 0xC4, 0xC6, 0x03, 0xF7}};
// {EE1CFCA2-C76C-4A43-BDC9-0ABEC4C603F8}
constexpr IID IID_IPushSourceVideo = {0xEE1CFCA2, 0xC76C, 0x4A43, {0xBD, 0xC9, 0x0A, 0xBE, 0xC4, 0xC6, 0x03, 0xF8}};

// SetParam ids.
enum : int {
    PUSH_PARAM_RECORD = 1,        // ENCODER_PARAM*: sizes, rate, aspect and codec type of the output
    PUSH_PARAM_INPUT = 2,         // PUSH_INPUT_PARAM*: the pushed frames' layout
    PUSH_PARAM_SURFACE = 3,       // INT*: frames come from Direct3D surfaces
    PUSH_PARAM_STATE = 4,         // INT*: PUSH_STATE_*
    PUSH_PARAM_PREPROCESSOR = 5,  // the CFramePreprocessor* itself, which scales
};
// PUSH_PARAM_STATE values.
enum : INT { PUSH_STATE_START = 1, PUSH_STATE_STOP = 2, PUSH_STATE_ABORT = 3 };
// The pin's run states.
enum : INT { PUSH_RUN_IDLE = 0, PUSH_RUN_RUNNING = 1, PUSH_RUN_STOPPING = 2, PUSH_RUN_ENDED = 3 };

struct PUSH_INPUT_PARAM {
    INT colorSpace;   // m_iColorSpace of the filter
    INT orientation;  // 1 top-down, -1 bottom-up
    INT stride;       // bytes per row
};

struct IPushSourceVideo : public IUnknown {
    // S_OK; VFW_E_TIMEOUT for a stop (PUSH_STATE_STOP) whose end of stream did not get through
    // the vendor filter in time (KvSetPushStopTimeout): the source has ended all the same.
    virtual HRESULT SetParam(int id, void* data) = 0;
    // Hands one frame to the pin thread and waits until it has been read. S_OK at once (the frame
    // dropped) unless the source runs; the frame's failure when it could not be made; an error
    // when no pin thread takes frames.
    virtual HRESULT PushSample(IMediaSample* sample, int reserved) = 0;
};
KV_DECLARE_IID(IPushSourceVideo, IID_IPushSourceVideo)

// How long a stop waits for the end of the stream to get through the vendor filter (which
// delivers what it holds first) before it gives up on it; 30 s unless set.
void KvSetPushStopTimeout(DWORD milliseconds);

class CPushSourceVideo;

// The pin "Out". Three threads meet here: the pusher (the encoder filter's streaming thread),
// the pin's worker thread (FillBuffer) and a control thread (the state changes of SetParam and
// the graph's stop). The frame goes across in m_pPushedSample: whoever takes it out (FillBuffer,
// or a stop that finds it untaken) releases m_hFrameConsumed exactly once, so the pusher always
// wakes and never waits on a frame nobody will read.
class CPushPinVideo : public CSourceStream {
public:
    CPushPinVideo(HRESULT* phr, CPushSourceVideo* filter);
    ~CPushPinVideo() override;

    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;
    HRESULT FillBuffer(IMediaSample* out) override;
    HRESULT Notify(IBaseFilter*, Quality) override { return S_OK; }
    // The worker may wait for a frame that will not come: the graph's stop wakes it first.
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT DoBufferProcessingLoop() override;

    HRESULT SetOutputFormat(int code);
    void SetRecord(const ENCODER_PARAM& record);
    void SetInput(const PUSH_INPUT_PARAM& input);
    // VFW_E_TIMEOUT when a stop's end of stream did not get through in time, else S_OK.
    HRESULT SetState(INT state);
    HRESULT Push(IMediaSample* sample);

    // For tests and the log.
    INT RunState() const { return m_iRunState.load(); }
    UINT FillCount() const { return m_nFillCount.load(); }
    const CMediaType& OutputType() const { return m_mtOut; }
    double BytesPerPixel() const { return m_fBytesPerPixel; }

    CCritSec m_csFill;  // held by FillBuffer for its whole run
    std::atomic<IMediaSample*> m_pPushedSample{nullptr};  // not reference-counted: the pusher keeps it
    INT m_iSrcHeight = 240, m_iSrcWidth = 320;
    INT m_iDstHeight = 240, m_iDstWidth = 320;
    INT m_bNeedScale = 0;
    CFramePreprocessor* m_pPreprocessor = nullptr;  // not owned
    double m_dFrameRate = 0.0;
    INT m_iAspectX = 4, m_iAspectY = 3;
    float m_fBytesPerPixel = 1.5f;
    INT m_iColorSpace = 0, m_iOrientation = 1, m_iSrcStride = 0;
    UINT m_iCodecType = ENCODE_INTELH264;
    HANDLE m_hFrameReady = nullptr;     // released by a push (and by stops, to wake the worker)
    HANDLE m_hFrameConsumed = nullptr;  // released once per frame taken out of m_pPushedSample
    BYTE* m_pWorkBuffer = nullptr;      // AlignedAlloc64, m_cbWorkBuffer bytes
    size_t m_cbWorkBuffer = 0;
    std::atomic<INT> m_iRunState{PUSH_RUN_IDLE};
    std::atomic<UINT> m_nFillCount{0};
    INT m_bSurfaceInput = 0;
    ColorConvToPlanarFn m_pfnConvert = nullptr;
    CMediaType m_mtOut;

private:
    // Makes one output frame from the pushed frame; its failure drops the frame.
    HRESULT FillFrom(IMediaSample* pushed, IMediaSample* out);
    HRESULT Convert(const BYTE* source, BYTE* planes) const;
    // Takes an untaken frame out and wakes its pusher with `result`.
    void ReleaseUntakenFrame(HRESULT result);
    HRESULT EndStream();
    static void Drain(HANDLE semaphore);

    CPushSourceVideo* m_pSource;
    std::atomic<HRESULT> m_hrFrame{S_OK};   // what the last taken frame came to, for its pusher
    std::atomic<bool> m_bWorking{false};    // a worker loop runs, or is about to, and takes frames
    std::atomic<bool> m_bInterrupted{false};  // the graph stops: FillBuffer ends without a frame
};

class CPushSourceVideo : public CSource, public IPushSourceVideo {
public:
    // *phr: S_OK, or E_OUTOFMEMORY without a pin.
    CPushSourceVideo(LPUNKNOWN outer, HRESULT* phr);
    ~CPushSourceVideo() override;
    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT SetParam(int id, void* data) override;
    HRESULT PushSample(IMediaSample* sample, int reserved) override;
    HRESULT SetOutputFormat(int code);

    CPushPinVideo* Pin() const { return m_pPin; }
    UINT PushCount() const { return m_nPushCount.load(); }

private:
    friend class CPushPinVideo;
    CPushPinVideo* m_pPin = nullptr;
    std::atomic<UINT> m_nPushCount{0};
};
