// The filter's status reporter. This stand-in only writes to the log what it would show in the
// performance monitor window; it finds no window and reports nothing else.
#pragma once

#include <dshow/streams.h>

class CFilterStatus {
public:
    CFilterStatus();
    // Removes the filter's rows from the monitor window (here: logs that it would).
    virtual ~CFilterStatus();
    CFilterStatus(const CFilterStatus&) = delete;
    CFilterStatus& operator=(const CFilterStatus&) = delete;

    void FindStatusWindow();
    void ReportInputConnection(IPin* upstreamPin, const CMediaType* type, BOOL bHW);
    void ReportEncoding(int typeId, DWORD presetMode, HRESULT gpuSupport, BOOL cudaPath);
    void ReportOutputConnection(IPin* downstreamPin);

    // Reports made so far (tests).
    int Reports() const { return m_nReports; }

private:
    int m_nReports = 0;
};
