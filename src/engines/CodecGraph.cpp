/*
 * Builds a filter graph in small steps that report through HRESULT and hand out counted
 * references. Connecting two filters narrows down: the filter overload finds a free output pin and
 * passes it to the pin overload, which finds a free input pin and lets the graph join the two. Pin
 * references picked up on the way are released whether or not the connection succeeds.
 */
#include "engines/CodecGraph.h"

HRESULT AddFilterByCLSID(IGraphBuilder* graph, REFCLSID clsid, const wchar_t* name, IBaseFilter** out) {
    CheckPointer(graph, E_POINTER);
    CheckPointer(out, E_POINTER);
    *out = nullptr;
    IBaseFilter* filter = nullptr;
    HRESULT hr =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    if (FAILED(hr)) return hr;
    if (filter == nullptr) return E_NOINTERFACE;
    // The graph holds its own reference once the filter is added, so the one from CoCreateInstance
    // goes to the caller, or is released here when adding fails.
    hr = graph->AddFilter(filter, name);
    if (FAILED(hr)) {
        filter->Release();
        return hr;
    }
    *out = filter;
    // Returns hr and not S_OK, so a success code with extra meaning from AddFilter reaches the
    // caller.
    return hr;
}

HRESULT GetUnconnectedPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** out) {
    CheckPointer(filter, E_POINTER);
    CheckPointer(out, E_POINTER);
    *out = nullptr;
    IEnumPins* pins = nullptr;
    HRESULT hr = filter->EnumPins(&pins);
    if (FAILED(hr)) return hr;
    if (pins == nullptr) return E_FAIL;
    IPin* pin = nullptr;
    while (*out == nullptr && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION dir = PINDIR_INPUT;
        IPin* peer = nullptr;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == direction) {
            // ConnectedTo fails on a pin without a peer, so failure marks the free pin. Its
            // reference moves to *out, and continue skips the Release below and ends the loop
            // through its condition.
            if (FAILED(pin->ConnectedTo(&peer))) {
                *out = pin;
                continue;
            }
            if (peer) peer->Release();
        }
        pin->Release();
    }
    pins->Release();
    return *out ? S_OK : E_FAIL;
}

HRESULT ConnectFilters(IGraphBuilder* graph, IPin* out, IBaseFilter* destination) {
    CheckPointer(graph, E_POINTER);
    CheckPointer(out, E_POINTER);
    CheckPointer(destination, E_POINTER);
    IPin* in = nullptr;
    HRESULT hr = GetUnconnectedPin(destination, PINDIR_INPUT, &in);
    if (FAILED(hr)) return hr;
    hr = graph->Connect(out, in);
    in->Release();
    return hr;
}

HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* source, IBaseFilter* destination) {
    CheckPointer(graph, E_POINTER);
    CheckPointer(source, E_POINTER);
    CheckPointer(destination, E_POINTER);
    IPin* out = nullptr;
    HRESULT hr = GetUnconnectedPin(source, PINDIR_OUTPUT, &out);
    if (FAILED(hr)) return hr;
    hr = ConnectFilters(graph, out, destination);
    out->Release();
    return hr;
}

HRESULT AddToRot(IUnknown*, DWORD* registration) {
    if (registration) *registration = 0;
    return E_NOTIMPL;
}

HRESULT RemoveFromRot(DWORD) { return E_NOTIMPL; }

HRESULT SaveGraphFile(IGraphBuilder*, const wchar_t*) { return E_NOTIMPL; }
