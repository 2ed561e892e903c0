// The filter's status reporter: tells the performance monitor window "Korvane Performance",
// when one is open as the filter is made, what this filter instance is doing, as a table of
// name and value rows. Every report is best effort and none fails its caller; a monitor that
// has gone, or does not answer in time, is let go for the rest of the filter's life.
#pragma once

#include <atomic>
#include <string>

#include <dshow/streams.h>

class CFilterStatus {
public:
    CFilterStatus();
    // Removes the filter's table from the monitor window when it is still there.
    virtual ~CFilterStatus();
    CFilterStatus(const CFilterStatus&) = delete;
    CFilterStatus& operator=(const CFilterStatus&) = delete;

    // Looks for the monitor window and announces the table; without a window the reporter
    // stays silent for good.
    void FindStatusWindow();
    // Rows 0 to 2: "Connection:", the upstream filter's name, the input format.
    void ReportInputConnection(IPin* upstreamPin, const AM_MEDIA_TYPE* mediaType, BOOL bHW);
    // The row after the connection rows: the downstream filter's name.
    void ReportOutputConnection(IPin* downstreamPin);
    // Five rows after the connection rows and the output reports: engine, format, mode, preset.
    void ReportEncoding(DWORD typeId, DWORD presetMode, HRESULT gpuResult, BOOL bSimpleGraph);
    void ReportOperations(DWORD operations, DWORD adiMode, BOOL passThrough);
    // Whether the monitor window is still there (clears it when it is not).
    BOOL CheckWindow();
    void ResetCounters();
    void Unregister();

    HWND MonitorWindow() const { return m_hMonitorWnd; }
    // What tells this filter's blocks apart from those of the process's other filters.
    DWORD Instance() const { return m_dwInstance; }
    WORD ConnectionRows() const { return m_wConnectionRows; }
    WORD OutputReports() const { return m_wOutputReports; }
    WORD NextRow() const { return m_wNextRow; }

private:
    // The window, when it is still there; else clears it and returns null.
    HWND LiveWindow();

    // Set on the application's thread, cleared by whichever thread finds the window gone.
    std::atomic<HWND> m_hMonitorWnd{nullptr};
    LONGLONG m_liFrequency = 0;
    LONGLONG m_liStartCount = 0;
    LONGLONG m_liStopCount = 0;
    // Written on the graph's thread, read on the streaming thread.
    std::atomic<WORD> m_wConnectionRows{0};
    std::atomic<WORD> m_wOutputReports{0};
    std::atomic<WORD> m_wNextRow{0};
    const DWORD m_dwInstance;
};

// The monitor window, when one is open.
HWND FindPerformanceWindow();
// Sends one block to the monitor window; the window's answer (0 when it has gone).
LRESULT SendStatusData(HWND window, const void* data, DWORD size);
// Wide formatted print into a buffer of 1024 characters; the length written, -1 when cut.
int FormatStatusText(WCHAR* buffer, const WCHAR* format, ...);
// The "Input Format" text of a media type: the subtype's name, then size, depth, interlace
// and the hardware-input flag when the type carries a video format block.
std::wstring FormatMediaTypeText(const AM_MEDIA_TYPE* mediaType, BOOL bHW);
