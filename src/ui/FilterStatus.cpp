#include "ui/FilterStatus.h"

#include "KVLog.h"

namespace {

// The name of the filter that owns a pin, or an empty text.
void PinFilterName(IPin* pin, WCHAR (&name)[MAX_FILTER_NAME]) {
    name[0] = 0;
    PIN_INFO pinInfo = {};
    if (pin == nullptr || FAILED(pin->QueryPinInfo(&pinInfo)) || pinInfo.pFilter == nullptr) return;
    FILTER_INFO filterInfo = {};
    if (SUCCEEDED(pinInfo.pFilter->QueryFilterInfo(&filterInfo))) {
        for (int i = 0; i < MAX_FILTER_NAME; ++i) {
            name[i] = filterInfo.achName[i];
            if (name[i] == 0) break;
        }
        name[MAX_FILTER_NAME - 1] = 0;
        if (filterInfo.pGraph) filterInfo.pGraph->Release();
    }
    pinInfo.pFilter->Release();
}

}  // namespace

CFilterStatus::CFilterStatus() = default;

CFilterStatus::~CFilterStatus() { KVLOG_Print(5, L"status: remove rows (%d reports)", m_nReports); }

void CFilterStatus::FindStatusWindow() {
    ++m_nReports;
    KVLOG_Print(5, L"status: announce \"Korvane Video Encoder\"");
}

void CFilterStatus::ReportInputConnection(IPin* upstreamPin, const CMediaType* type, BOOL bHW) {
    ++m_nReports;
    WCHAR name[MAX_FILTER_NAME];
    PinFilterName(upstreamPin, name);
    const BITMAPINFOHEADER* bmi = type ? KvVideoBitmapHeader(type) : nullptr;
    KVLOG_Print(5, L"status: Connection: Up Filter %s, Input Format %dx%d %dbit bHW %d", name, bmi ? bmi->biWidth : 0,
                bmi ? bmi->biHeight : 0, bmi ? bmi->biBitCount : 0, bHW);
}

void CFilterStatus::ReportEncoding(int typeId, DWORD presetMode, HRESULT gpuSupport, BOOL cudaPath) {
    ++m_nReports;
    KVLOG_Print(5, L"status: Encoding: type 0x%x preset 0x%x gpu %d cuda %d", typeId, presetMode, gpuSupport, cudaPath);
}

void CFilterStatus::ReportOutputConnection(IPin* downstreamPin) {
    ++m_nReports;
    WCHAR name[MAX_FILTER_NAME];
    PinFilterName(downstreamPin, name);
    KVLOG_Print(5, L"status: Down Filter %s", name);
}
