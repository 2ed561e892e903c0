// The sink of the private codec graph: a renderer on the vendor encoder filter's output that
// renders nothing. Each compressed sample is handed at once, on the vendor filter's streaming
// thread, to the one callback registered through IRenderSourceVideo.
#pragma once

#include <atomic>
#include <cstddef>

#include <dshow/renbase.h>

#include "KVEngineRecords.h"

// {EE1CFCA2-C76C-4A43-BDC9-0ABEC4C603F5}
constexpr CLSID CLSID_RenderSourceVideo = {0xEE1CFCA2, 0xC76C, 0x4A43, {0xBD, 0xC9, 0x0A, 0xBE, 0xC4, 0xC6, 0x03, 0xF5}};
// {EE1CFCA2-C76C-4A43-BDC9-0ABEC4C603F6}
constexpr IID IID_IRenderSourceVideo = {0xEE1CFCA2, 0xC76C, 0x4A43, {0xBD, 0xC9, 0x0A, 0xBE, 0xC4, 0xC6, 0x03, 0xF6}};

constexpr int RENDER_PARAM_CALLBACK = 11;

// The callback gets the media sample itself; its answer is not used.
typedef INT (*RENDER_SAMPLE_FN)(void* context, IMediaSample* sample);

// The record of RENDER_PARAM_CALLBACK: the layout of ENCODER_CALLBACK with a callback that
// takes a sample.
struct RENDER_CALLBACK {
    uint32_t reserved0;
    uint32_t reserved1;
    void* pContext;
    RENDER_SAMPLE_FN pfnCallback;
};
static_assert(sizeof(RENDER_CALLBACK) == sizeof(ENCODER_CALLBACK) &&
              offsetof(RENDER_CALLBACK, pContext) == offsetof(ENCODER_CALLBACK, pContext) &&
              offsetof(RENDER_CALLBACK, pfnCallback) == offsetof(ENCODER_CALLBACK, pfnCallback));

struct IRenderSourceVideo : public IUnknown {
    // Always S_OK; only RENDER_PARAM_CALLBACK does anything.
    virtual HRESULT SetParam(int id, void* data) = 0;
};
KV_DECLARE_IID(IRenderSourceVideo, IID_IRenderSourceVideo)

class CRenderSourceVideo : public CBaseRenderer, public IRenderSourceVideo {
public:
    CRenderSourceVideo(LPUNKNOWN outer, HRESULT* phr);
    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT SetParam(int id, void* data) override;

    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
    // Every sample goes to the callback at once, in arrival order: no scheduling, no waiting
    // for a state, no first-sample handling. Without a callback it is dropped; always S_OK.
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;

    LONG SampleCount() const { return m_nSampleCount.load(); }

private:
    HRESULT HandOn(IMediaSample* sample);

    // Registered before the graph runs, read by the vendor filter's thread.
    std::atomic<RENDER_SAMPLE_FN> m_pfnSampleCallback{nullptr};
    std::atomic<void*> m_pSampleContext{nullptr};
    std::atomic<LONG> m_nSampleCount{0};
};
