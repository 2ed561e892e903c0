// The private codec graph of the GPU vendor engines: "source" (CPushSourceVideo) -> "encoder"
// (the vendor's filter) -> "render" (CRenderSourceVideo). The first frame of an encoding run
// builds, configures and runs it; each frame is then pushed into the source, and the vendor's
// samples come back through the renderer's callback and go out through "Video Out".
//
// A graph is only ever taken apart stopped, and stopped from its source: the source ends its
// stream, the vendor filter delivers everything it still holds, then the graph stops. Every
// caller (end of stream, stop, a record change, the destructor, a live bit-rate change) goes
// through that order, and all of them run under the codec lock, so no push overlaps it.
#include <new>

#include <win32/debug.h>

#include "engines/CodecGraph.h"
#include "engines/PushSourceVideo.h"
#include "engines/RenderSourceVideo.h"
#include "engines/VendorConfig.h"
#include "filter/EncodeFilterShared.h"
#include "imaging/FramePreprocessor.h"
#include "module/KVLog.h"

namespace {

size_t Nv12FrameBytes(INT width, INT height) {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 2;
}

// The engine's configuration routine on its vendor's configuration interface.
HRESULT ConfigureVendor(CEncodeFilter& filter, IUnknown* config) {
    switch (EncodeEngineOf(static_cast<uint32_t>(filter.m_iEncoderType))) {
        case ENCODE_ENGINE_ATI: return filter.ConfigureATIEncoder(config);
        case ENCODE_ENGINE_NVIDIA: return filter.ConfigureNvidiaEncoder(config);
        case ENCODE_ENGINE_INTEL: return filter.ConfigureIntelEncoder(config);
        default: return E_FAIL;
    }
}

HRESULT SetSourceState(IPushSourceVideo* source, INT state) {
    return source ? source->SetParam(PUSH_PARAM_STATE, &state) : S_OK;
}

// Copies an NV12 surface of the record's size into the staging sample: the luma rows, then the
// chroma rows, which start after the surface's own (possibly padded) height.
HRESULT CopySurfaceFrame(const CEncodeFilter& filter, IDirect3DSurface9* surface, IMediaSample* staging) {
    if (filter.m_pEncoderParam == nullptr) return E_UNEXPECTED;
    const INT w = filter.m_pEncoderParam->width;
    const INT h = filter.m_pEncoderParam->height;
    const size_t need = Nv12FrameBytes(w, h);
    D3DSURFACE_DESC desc = {};
    HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr)) return hr;
    if (desc.Format != D3DFMT_NV12 || need == 0 || desc.Width < static_cast<UINT>(w) ||
        desc.Height < static_cast<UINT>(h))
        return VFW_E_TYPE_NOT_ACCEPTED;
    BYTE* out = nullptr;
    hr = staging->GetPointer(&out);
    if (FAILED(hr) || out == nullptr) return FAILED(hr) ? hr : E_POINTER;
    const LONG size = staging->GetSize();
    if (size < 0 || static_cast<size_t>(size) < need) return VFW_E_BUFFER_OVERFLOW;
    D3DLOCKED_RECT locked = {};
    hr = surface->LockRect(&locked, nullptr, D3DLOCK_NOSYSLOCK);
    if (FAILED(hr)) return hr;
    if (locked.pBits == nullptr || locked.Pitch < w) {
        surface->UnlockRect();
        return E_FAIL;
    }
    const auto* bits = static_cast<const BYTE*>(locked.pBits);
    const size_t pitch = static_cast<size_t>(locked.Pitch);
    const size_t row = static_cast<size_t>(w);
    for (INT y = 0; y < h; ++y) std::memcpy(out + y * row, bits + y * pitch, row);
    const BYTE* chroma = bits + static_cast<size_t>(desc.Height) * pitch;
    BYTE* outChroma = out + static_cast<size_t>(h) * row;
    for (INT y = 0; y < h / 2; ++y) std::memcpy(outChroma + y * row, chroma + y * pitch, row);
    surface->UnlockRect();
    return staging->SetActualDataLength(static_cast<LONG>(need));
}

// A surface frame is copied into a staging frame of its own size in the conversion buffer,
// wrapped in a sample that carries the input's times. (A downstream buffer is sized for the
// output picture and cannot hold a larger source frame.) The sub-picture is not laid over it:
// the blend knows planar 4:2:0 only, and this frame is NV12.
HRESULT PushSurfaceFrame(CEncodeFilter& filter, IMediaSample* input, IDirect3DSurface9* surface) {
    const size_t need = filter.m_pEncoderParam
                            ? Nv12FrameBytes(filter.m_pEncoderParam->width, filter.m_pEncoderParam->height)
                            : 0;
    if (need == 0 || need > 0x7FFFFFFF) {
        surface->Release();
        return E_UNEXPECTED;
    }
    if (filter.m_cbConvBuffer < need) {
        AlignedFree64(filter.m_pConvBuffer);
        filter.m_pConvBuffer = static_cast<BYTE*>(AlignedAlloc64(static_cast<UINT>(need)));
        filter.m_cbConvBuffer = filter.m_pConvBuffer ? need : 0;
    }
    HRESULT hr = filter.m_pConvBuffer ? S_OK : E_OUTOFMEMORY;
    CMediaSample* staging = nullptr;
    if (SUCCEEDED(hr)) {
        staging = new (std::nothrow) CMediaSample(NAME("Surface frame"), nullptr, &hr, filter.m_pConvBuffer,
                                                  static_cast<LONG>(need));
        if (staging == nullptr) hr = E_OUTOFMEMORY;
    }
    if (staging) staging->AddRef();  // released below: a sample of no allocator deletes itself
    if (SUCCEEDED(hr)) {
        KvCopySampleTimes(input, staging);
        hr = CopySurfaceFrame(filter, surface, staging);
    }
    surface->Release();
    if (SUCCEEDED(hr)) hr = filter.m_pPushSource->PushSample(staging, 0);
    if (staging) staging->Release();
    return hr;
}

}  // namespace

INT OnCodecGraphSample(void* context, IMediaSample* sample) {
    auto* filter = static_cast<CEncodeFilter*>(context);
    if (filter == nullptr || sample == nullptr) return E_POINTER;
    // Samples between two encoding runs belong to none.
    if (LoadFlag(filter->m_bStartRecieve) == 1) return 1;
    sample->AddRef();
    return filter->Deliver(sample);
}

HRESULT CEncodeFilter::CreateSimpleCodecGraph() {
    if (m_pGraph) return S_OK;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&m_pGraph));
    if (FAILED(hr)) {
        m_pGraph = nullptr;
        return hr;
    }
    m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl));
    m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_pMediaEvent));
    if (m_pMediaControl == nullptr) return E_NOINTERFACE;

    HRESULT made = S_OK;
    auto* source = new (std::nothrow) CPushSourceVideo(nullptr, &made);
    if (source && FAILED(made)) {
        delete source;
        return made;
    }
    hr = KvQueryNewObject(source, IID_IBaseFilter, reinterpret_cast<void**>(&m_pSourceFilter));
    if (SUCCEEDED(hr)) hr = m_pGraph->AddFilter(m_pSourceFilter, L"source");
    if (FAILED(hr)) return hr;
    if (SUCCEEDED(m_pSourceFilter->QueryInterface(IID_IPushSourceVideo, reinterpret_cast<void**>(&m_pPushSource)))) {
        m_pPushSource->SetParam(PUSH_PARAM_RECORD, m_pEncoderParam);
        PUSH_INPUT_PARAM input = {m_iColorSpace, m_iOrientation, m_iStride};
        m_pPushSource->SetParam(PUSH_PARAM_INPUT, &input);
        if (m_bNeedResize) m_pPushSource->SetParam(PUSH_PARAM_PREPROCESSOR, m_pFramePreprocessor);
    }

    const VENDOR_ENCODER* vendor = VendorEncoderOf(static_cast<uint32_t>(m_iEncoderType));
    if (vendor == nullptr) return E_FAIL;
    hr = AddFilterByCLSID(m_pGraph, *vendor->clsid, L"encoder", &m_pVendorEncoder);
    if (FAILED(hr)) return hr;

    made = S_OK;
    auto* renderer = new (std::nothrow) CRenderSourceVideo(nullptr, &made);
    if (renderer && FAILED(made)) {
        delete renderer;
        return made;
    }
    hr = KvQueryNewObject(renderer, IID_IBaseFilter, reinterpret_cast<void**>(&m_pRenderFilter));
    if (SUCCEEDED(hr)) hr = m_pGraph->AddFilter(m_pRenderFilter, L"render");
    if (FAILED(hr)) return hr;
    if (SUCCEEDED(m_pRenderFilter->QueryInterface(IID_IRenderSourceVideo, reinterpret_cast<void**>(&m_pRenderSink)))) {
        RENDER_CALLBACK callback = {0, 0, this, &OnCodecGraphSample};
        m_pRenderSink->SetParam(RENDER_PARAM_CALLBACK, &callback);
    }

    // A chain that does not connect would never take a frame: the build fails here instead.
    hr = ConnectFilters(m_pGraph, m_pSourceFilter, m_pVendorEncoder);
    if (SUCCEEDED(hr)) hr = ConnectFilters(m_pGraph, m_pVendorEncoder, m_pRenderFilter);
    if (FAILED(hr)) {
        KVLOG_Print(5, L"the private graph does not connect, hr = %x", static_cast<unsigned>(hr));
        return hr;
    }

    hr = m_pVendorEncoder->QueryInterface(*vendor->configIid, reinterpret_cast<void**>(&m_pVendorConfig));
    if (FAILED(hr)) {
        m_pVendorConfig = nullptr;
        return hr;
    }
    hr = ConfigureVendor(*this, m_pVendorConfig);
    if (FAILED(hr)) return hr;
    return m_pMediaControl->Run();
}

HRESULT CEncodeFilter::ReceiveByCodecGraph(IMediaSample* sample) {
    CheckPointer(sample, E_POINTER);
    if (LoadFlag(m_bStartRecieve) == 1) {
        IMediaSample* output = nullptr;
        HRESULT hr = InitializeOutputSample(sample, &output);
        if (FAILED(hr) || output == nullptr) return FAILED(hr) ? hr : E_FAIL;
        output->Release();
        const HRESULT built = CreateSimpleCodecGraph();
        StoreFlag(m_bStartRecieve, 0);
        if (FAILED(built)) {
            KVLOG_Print(5, L"CreateSimpleCodecGraph failed, hr = %x", static_cast<unsigned>(built));
            return built;
        }
        m_InputMode = INPUT_SYSMEM_INPLACE;
        if (IDirect3DSurface9* surface = GetSurfaceFromSample(sample)) {
            m_InputMode = INPUT_DXVA_SURFACE;
            surface->Release();
            INT surfaces = 1;
            m_pPushSource->SetParam(PUSH_PARAM_SURFACE, &surfaces);
        }
        SetSourceState(m_pPushSource, PUSH_STATE_START);
    }
    // The graph went with a record change, or its build stopped before the source.
    if (m_pPushSource == nullptr) return VFW_E_NOT_CONNECTED;

    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT timed = sample->GetTime(&start, &stop);
    if (m_InputMode == INPUT_DXVA_SURFACE)
        if (IDirect3DSurface9* surface = GetSurfaceFromSample(sample)) return PushSurfaceFrame(*this, sample, surface);
    if (FAILED(timed)) return timed;

    BYTE* buffer = nullptr;
    HRESULT hr = sample->GetPointer(&buffer);
    if (FAILED(hr) || buffer == nullptr) return FAILED(hr) ? hr : E_POINTER;
    const LONG length = sample->GetActualDataLength();
    if (length < 0 || static_cast<size_t>(length) < m_cbInputFrame) return VFW_E_BUFFER_UNDERFLOW;
    // The blend lays planar 4:2:0 in Y, U, V order over the frame: only an I420 frame has that
    // layout. The picture goes into the upstream sample's own buffer, as on the main road.
    if (m_iColorSpace == COLORSPACE_I420 && m_pEncoderParam && m_iStride == m_pEncoderParam->width)
        BlendSubPicture(m_pSubPicBuffer, &m_csSubPic, m_pFramePreprocessor, buffer, m_pEncoderParam->width,
                        m_pEncoderParam->height);
    return m_pPushSource->PushSample(sample, 0);
}

HRESULT CEncodeFilter::DeleteSimpleCodecGraph() {
    CAutoLock lock(&m_csGraph);
    if (m_pGraph == nullptr) return S_OK;
    // A vendor filter that does not let the end of the stream through has lost what it held.
    StreamError(SetSourceState(m_pPushSource, PUSH_STATE_STOP), L"the vendor encoder filter did not finish its stream");
    if (m_pMediaControl) m_pMediaControl->Stop();

    if (m_pSourceFilter) m_pGraph->RemoveFilter(m_pSourceFilter);
    KvSafeRelease(m_pPushSource);
    KvSafeRelease(m_pSourceFilter);
    if (m_pVendorEncoder) m_pGraph->RemoveFilter(m_pVendorEncoder);
    KvSafeRelease(m_pVendorConfig);
    KvSafeRelease(m_pVendorEncoder);
    if (m_pRenderFilter) m_pGraph->RemoveFilter(m_pRenderFilter);
    KvSafeRelease(m_pRenderSink);
    KvSafeRelease(m_pRenderFilter);
    KvSafeRelease(m_pMediaControl);
    KvSafeRelease(m_pMediaEvent);
    KvSafeRelease(m_pGraph);
    // The encoding run ends with its graph: the next frame starts one anew.
    MarkRunEnded(*this);
    return S_OK;
}

HRESULT CEncodeFilter::SetHardwareBitrate(int kbps, int) {
    if (m_pMediaControl == nullptr || m_pVendorEncoder == nullptr) return E_FAIL;
    // The source ends its stream first: the vendor filter delivers the frames it holds, and the
    // source's thread, which may wait for a frame, is free before the graph stops.
    SetSourceState(m_pPushSource, PUSH_STATE_STOP);
    m_pMediaControl->Stop();
    ENCODER_PARAM& stored = EncodeFormatOf(static_cast<uint32_t>(m_iEncoderType)) == ENCODE_H264 ? m_HwParamH264
                                                                                                  : m_HwParamMpeg2;
    stored.target_bit_rate = kbps;

    HRESULT hr = E_FAIL;
    const uint32_t engine = EncodeEngineOf(static_cast<uint32_t>(m_iEncoderType));
    if (engine == ENCODE_ENGINE_ATI || engine == ENCODE_ENGINE_NVIDIA) {
        // The reference held from the build is given up before the interface is asked for again.
        KvSafeRelease(m_pVendorConfig);
        const VENDOR_ENCODER* vendor = VendorEncoderOf(engine);
        hr = m_pVendorEncoder->QueryInterface(*vendor->configIid, reinterpret_cast<void**>(&m_pVendorConfig));
        if (FAILED(hr))
            m_pVendorConfig = nullptr;
        else
            hr = ConfigureVendor(*this, m_pVendorConfig);
    }
    SetSourceState(m_pPushSource, PUSH_STATE_START);
    m_pMediaControl->Run();
    return hr;
}
