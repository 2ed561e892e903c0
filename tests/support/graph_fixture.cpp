/*
 * Builds a small DirectShow graph for tests and supplies the filter in its middle. Logged wraps
 * the source and sink, and CPassThrough logs for itself, so that one StateLog shows the order of
 * state changes. Samples travel on the source's thread: PassIn receives one and hands the same
 * sample to PassOut, which delivers it downstream. TestGraph::Build creates and adds the filters,
 * then Connect joins them from the source onwards.
 */
#include "graph_fixture.h"

namespace {

// Logs before it forwards to Base, so the log holds the order in which the calls arrive, not the
// order in which they finish. The log may be null; otherwise it must outlive the filter.
template <typename Base>
class Logged : public Base {
public:
    template <typename... A>
    explicit Logged(StateLog* log, std::string name, A&&... a) : Base(std::forward<A>(a)...), m_log(log), m_name(std::move(name)) {}
    HRESULT Stop() override {
        if (m_log) m_log->Add("stop " + m_name);
        return Base::Stop();
    }
    HRESULT Pause() override {
        if (m_log) m_log->Add("pause " + m_name);
        return Base::Pause();
    }
    HRESULT Run(REFERENCE_TIME t) override {
        if (m_log) m_log->Add("run " + m_name);
        return Base::Run(t);
    }

private:
    StateLog* m_log;
    std::string m_name;
};

class PassIn : public CBaseInputPin {
public:
    PassIn(CPassThrough* f, HRESULT* phr) : CBaseInputPin(NAME("in"), f, &f->m_csFilter, phr, L"In"), m_f(f) {}
    HRESULT CheckMediaType(const CMediaType* pmt) override { return pmt->majortype == MEDIATYPE_Video ? S_OK : S_FALSE; }
    HRESULT Receive(IMediaSample* s) override {
        // Held through the delivery downstream, so that Stop can wait for a sample in flight.
        CAutoLock lock(&m_f->m_csReceive);
        HRESULT hr = CBaseInputPin::Receive(s);
        // The base class refuses samples, for example while flushing; its answer goes back
        // upstream and nothing is delivered.
        if (hr != S_OK) return hr;
        return m_f->m_pOut->Deliver(s);
    }
    HRESULT EndOfStream() override {
        CAutoLock lock(&m_f->m_csReceive);
        return m_f->m_pOut->DeliverEndOfStream();
    }

private:
    CPassThrough* m_f;
};

class PassOut : public CBaseOutputPin {
public:
    PassOut(CPassThrough* f, HRESULT* phr) : CBaseOutputPin(NAME("out"), f, &f->m_csFilter, phr, L"Out"), m_f(f) {}
    HRESULT CheckMediaType(const CMediaType* pmt) override {
        // The output offers and accepts just the input's type, so the input must be connected
        // first.
        if (!m_f->m_pIn->IsConnected()) return VFW_E_NOT_CONNECTED;
        return *pmt == m_f->m_pIn->CurrentMediaType() ? S_OK : S_FALSE;
    }
    HRESULT GetMediaType(int i, CMediaType* pmt) override {
        if (!m_f->m_pIn->IsConnected()) return E_UNEXPECTED;
        if (i != 0) return VFW_S_NO_MORE_ITEMS;
        return pmt->Set(m_f->m_pIn->CurrentMediaType());
    }
    HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* req) override {
        // One buffer of the input's sample size. A size of zero is raised to 1 before it goes to
        // the allocator.
        req->cBuffers = 1;
        req->cbBuffer = (LONG)m_f->m_pIn->CurrentMediaType().GetSampleSize();
        if (req->cbBuffer <= 0) req->cbBuffer = 1;
        ALLOCATOR_PROPERTIES actual;
        return a->SetProperties(req, &actual);
    }

private:
    CPassThrough* m_f;
};

}  // namespace

CPassThrough::CPassThrough(StateLog* log)
    : CBaseFilter(NAME("Pass-through"), nullptr, &m_csFilter, GUID_NULL), m_log(log) {
    HRESULT hr = S_OK;
    m_pIn = new PassIn(this, &hr);
    m_pOut = new PassOut(this, &hr);
}

CPassThrough::~CPassThrough() {
    delete m_pIn;
    delete m_pOut;
}

// Pin 0 is the input, pin 1 the output; other numbers give null.
CBasePin* CPassThrough::GetPin(int n) { return n == 0 ? static_cast<CBasePin*>(m_pIn) : n == 1 ? m_pOut : nullptr; }

HRESULT CPassThrough::Stop() {
    if (m_log) m_log->Add("stop pass");
    // Runs before the receive lock is taken: holding that lock here could deadlock with a delivery
    // that waits for the stop to release it.
    HRESULT hr = CBaseFilter::Stop();
    CAutoLock lock(&m_csReceive);  // no delivery after Stop returns
    return hr;
}
HRESULT CPassThrough::Pause() {
    if (m_log) m_log->Add("pause pass");
    return CBaseFilter::Pause();
}
HRESULT CPassThrough::Run(REFERENCE_TIME t) {
    if (m_log) m_log->Add("run pass");
    return CBaseFilter::Run(t);
}

IPin* PinOf(CBaseFilter* filter, int n) { return filter->GetPin(n); }

// One 32x16 I420 frame is 768 bytes, which keeps the tests quick.
KvRawVideoSourceConfig SmallSource(int frames) {
    KvRawVideoSourceConfig c;
    c.format.space = KvColorSpace::I420;
    c.format.width = 32;
    c.format.height = 16;
    c.frameCount = frames;
    return c;
}

HRESULT TestGraph::Build(const KvRawVideoSourceConfig& sourceConfig, const KvSampleSinkConfig& sinkConfig,
                         bool withPassThrough, bool connect, StateLog* log) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&graph));
    if (FAILED(hr)) return hr;
    KvQueryInterface(graph, &control);
    KvQueryInterface(graph, &events);
    hr = S_OK;
    // The constructor reports failure through hr, which is checked before the source is used.
    source = KvComPtr<CRawVideoSource>(new Logged<CRawVideoSource>(log, "source", nullptr, &hr, sourceConfig));
    if (FAILED(hr)) return hr;
    sink = KvComPtr<CSampleSink>(new Logged<CSampleSink>(log, "sink", nullptr, &hr, sinkConfig));
    if (withPassThrough) pass = KvComPtr<CPassThrough>(new CPassThrough(log));
    graph->AddFilter(source, L"source");
    if (pass) graph->AddFilter(pass, L"pass");
    graph->AddFilter(sink, L"sink");
    return connect ? Connect() : hr;
}

HRESULT TestGraph::Connect() {
    if (pass) {
        // The upstream link comes first, because the pass-through's output has no type to offer
        // until its input is connected.
        HRESULT hr = graph->Connect(PinOf(source, 0), PinOf(pass, 0));
        if (FAILED(hr)) return hr;
        return graph->Connect(PinOf(pass, 1), PinOf(sink, 0));
    }
    return graph->Connect(PinOf(source, 0), PinOf(sink, 0));
}

// Can run more than once, as the destructor calls it again: the pointers are already null by then.
void TestGraph::Release() {
    events = nullptr;
    control = nullptr;
    graph = nullptr;
    source = nullptr;
    pass = nullptr;
    sink = nullptr;
}
