// Free functions that build the private codec graph: adding a filter by class id, finding a
// pin that is still free and connecting two filters. AddToRot, RemoveFromRot and SaveGraphFile
// (graph inspection aids that nothing calls) answer E_NOTIMPL: this platform has no running
// object table and no compound files.
#pragma once

#include <dshow/streams.h>

// Creates the class in process as IBaseFilter and adds it to the graph under the name; *out
// holds the one reference on success and is null otherwise.
HRESULT AddFilterByCLSID(IGraphBuilder* graph, REFCLSID clsid, const wchar_t* name, IBaseFilter** out);
// The first pin of that direction that is not connected (with its reference); E_FAIL for none.
HRESULT GetUnconnectedPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** out);
// Connects the output pin to the destination's first free input pin.
HRESULT ConnectFilters(IGraphBuilder* graph, IPin* out, IBaseFilter* destination);
// Connects the source's first free output pin to the destination's first free input pin.
HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* source, IBaseFilter* destination);

HRESULT AddToRot(IUnknown* graph, DWORD* registration);
HRESULT RemoveFromRot(DWORD registration);
HRESULT SaveGraphFile(IGraphBuilder* graph, const wchar_t* path);
