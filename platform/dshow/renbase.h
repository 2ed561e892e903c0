// Renderer base: one input pin "In". Samples are rendered on the delivering thread; while the
// filter is paused a sample waits for Run; while running it waits for its start time on the
// reference clock unless ShouldDrawSampleNow says to draw at once. End of stream while
// running (or at the next Run) sends EC_COMPLETE to the graph.
#pragma once

#include <condition_variable>
#include <mutex>

#include "amfilter.h"

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
public:
    CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR Name);

    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT Receive(IMediaSample* pMediaSample) override;

    IMemAllocator* Allocator() const { return m_pAllocator; }

protected:
    CBaseRenderer* m_pRenderer;
};

class CBaseRenderer : public CBaseFilter {
public:
    CBaseRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CBaseRenderer() override;

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME StartTime) override;
    // Paused and connected: intermediate until a sample or end of stream has arrived.
    HRESULT GetState(DWORD dwMSecs, FILTER_STATE* State) override;
    HRESULT FindPin(LPCWSTR Id, IPin** ppPin) override;

    // What a renderer implements.
    virtual HRESULT CheckMediaType(const CMediaType*) = 0;
    virtual HRESULT DoRenderSample(IMediaSample* pMediaSample) = 0;

    virtual HRESULT SetMediaType(const CMediaType*) { return NOERROR; }
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin*) { return NOERROR; }
    virtual HRESULT Active() { return NOERROR; }
    virtual HRESULT Inactive() { return NOERROR; }
    virtual HRESULT OnStartStreaming() { return NOERROR; }
    virtual HRESULT OnStopStreaming() { return NOERROR; }
    virtual void OnReceiveFirstSample(IMediaSample*) {}
    // S_OK: draw now; S_FALSE: schedule on the clock; an error: drop the sample.
    virtual HRESULT ShouldDrawSampleNow(IMediaSample* pMediaSample, REFERENCE_TIME* ptrStart, REFERENCE_TIME* ptrEnd);
    // Checks and bookkeeping (base input-pin Receive, carried type), then waits and renders.
    virtual HRESULT Receive(IMediaSample* pSample);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT SendEndOfStream();

    BOOL IsEndOfStream() const { return m_bEOS; }
    BOOL IsStreaming() const { return m_bStreaming; }
    CRendererInputPin* InputPin() { return m_pInputPin; }

    CCritSec m_InterfaceLock;  // the filter lock: state changes and connections
    // Held by the streaming thread through Receive and EndOfStream; Stop takes it (after the
    // state has changed and waits are woken) so that no rendering runs after Stop returns.
    CCritSec m_RendererLock;

protected:
    friend class CRendererInputPin;
    void WakeWaiters();

    CRendererInputPin* m_pInputPin = nullptr;
    std::mutex m_WaitLock;               // guards the flags below and the waits
    std::condition_variable m_evState;   // state, flush or end of stream changed
    BOOL m_bEOS = FALSE;
    BOOL m_bEOSDelivered = FALSE;
    BOOL m_bHaveSample = FALSE;          // a sample arrived since the last stop or flush
    BOOL m_bFlushing = FALSE;
    BOOL m_bStreaming = FALSE;
    LONG m_nPauseCount = 0;              // bumped by each Pause/Run/Stop/flush, ends a wait
};
