/*
 * Receives compressed samples and passes each one to a registered callback, then counts it. Both
 * entry points, Receive and DoRenderSample, end in HandOn, which runs on the caller's thread and
 * returns when the callback does. SetParam fills the two atomics that HandOn reads.
 */
#include "engines/RenderSourceVideo.h"

#include <new>

CRenderSourceVideo::CRenderSourceVideo(LPUNKNOWN outer, HRESULT* phr)
    : CBaseRenderer(CLSID_RenderSourceVideo, nullptr, outer, phr) {}

// The base constructor can report failure through hr, so a built object may still be deleted here
// and null returned.
CUnknown* CRenderSourceVideo::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    HRESULT hr = S_OK;
    auto* renderer = new (std::nothrow) CRenderSourceVideo(outer, &hr);
    if (renderer == nullptr) hr = E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete renderer;
        renderer = nullptr;
    }
    if (phr) *phr = hr;
    return renderer;
}

HRESULT CRenderSourceVideo::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IRenderSourceVideo) return GetInterface(static_cast<IRenderSourceVideo*>(this), ppv);
    return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CRenderSourceVideo::SetParam(int id, void* data) {
    if (id != RENDER_PARAM_CALLBACK || data == nullptr) return S_OK;
    const auto* record = static_cast<const RENDER_CALLBACK*>(data);
    // The context is stored before the callback, since HandOn loads them in the opposite order: a
    // thread that sees the first callback also sees its context.
    m_pSampleContext = record->pContext;
    m_pfnSampleCallback = record->pfnCallback;
    return S_OK;
}

HRESULT CRenderSourceVideo::HandOn(IMediaSample* sample) {
    if (RENDER_SAMPLE_FN callback = m_pfnSampleCallback.load()) callback(m_pSampleContext.load(), sample);
    ++m_nSampleCount;
    return S_OK;
}

HRESULT CRenderSourceVideo::Receive(IMediaSample* sample) {
    CheckPointer(sample, E_POINTER);
    return HandOn(sample);
}

HRESULT CRenderSourceVideo::DoRenderSample(IMediaSample* sample) { return HandOn(sample); }
