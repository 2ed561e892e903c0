/*
 * Reports a filter's connections and encoding settings to a monitor window as rows of a two-column
 * table. FindStatusWindow must run first, since it finds the window and announces the table; each
 * report then checks the window through LiveWindow, builds one block marked with the instance
 * number and passes it to Send. Row positions carry over between calls: the input report sets the
 * connection row count, the output report adds to it, and the encoding and operations reports
 * place their rows from those counts. They should therefore be called in that order.
 */
#include "ui/FilterStatus.h"

#include <cstdarg>

#include <win32/format.h>
#include <win32/sync.h>
#include <win32/window.h>

#include "KVCodecTypes.h"
#include "KVEncoderParam.h"
#include "module/KVLog.h"
#include "ui/StatusBlock.h"

namespace {

// The window is looked up by this title alone, with no class name, so the text must match the
// monitor's title.
constexpr WCHAR kMonitorTitle[] = L"Korvane Performance";
constexpr size_t kValueChars = 260;  // a value cell's text, terminator included

// Not among the platform's subtypes: the one input name the monitor knows that the pin never takes.
constexpr GUID kSubtypeArgb32 = {0x773C9AC0, 0x3274, 0x11D0, {0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01}};

// Instance values: one per reporter in the process, never reused, so that the monitor (which
// tells processes apart by their connections) never mixes up two filters' tables.
std::atomic<DWORD> g_lastInstance{0};

struct SubtypeName {
    const GUID* subtype;
    const WCHAR* name;
};
// Each name ends in a blank because FormatMediaTypeText appends the picture size straight after
// it.
const SubtypeName kSubtypeNames[] = {
    {&MEDIASUBTYPE_NV12, L"NV12 "},     {&MEDIASUBTYPE_YUY2, L"YUY2 "},     {&MEDIASUBTYPE_YV12, L"YV12 "},
    {&MEDIASUBTYPE_UYVY, L"UYVY "},     {&MEDIASUBTYPE_I420, L"I420 "},     {&MEDIASUBTYPE_RGB32, L"RGB32 "},
    {&MEDIASUBTYPE_RGB24, L"RGB24 "},   {&MEDIASUBTYPE_RGB565, L"RGB565 "}, {&MEDIASUBTYPE_RGB555, L"RGB555 "},
    {&kSubtypeArgb32, L"ARGB32 "},
};

// Sixteen places give every four-bit format value a text; the values without a name read "Null".
const WCHAR* const kFormatTexts[16] = {L"MPEG1", L"VCD",  L"MPEG2", L"SVCD", L"DCD",  L"H264", L"MPEG4", L"VC1",
                                       L"Null",  L"Null", L"Null",  L"Null", L"Null", L"Null", L"Null",  L"Null"};

// Entry 0 belongs to preset 1, so PresetText subtracts 1 and accepts 1 to 7.
const WCHAR* const kMpeg4Presets[] = {L" vrn mode",      L" Miret mode",    L" RUVK350 mode", L" Miret_c10 mode",
                                      L" dravmol mode",  L" tarnvale mode", L"  q27rk mode"};
// Entry 0 belongs to preset 0x1001. Preset 0x1003 gives index 2, the MIRET_C10_CHIP text, and
// 0x100A is the last. A new entry needs the range in PresetText widened too.
const WCHAR* const kH264Presets[] = {L"AVCHD mode",          L" VELLAN mode",         L" MIRET_C10_CHIP mode",
                                     L" KOBAL mode",         L" KOBAL_RX4 mode",      L" FERN_GLADE mode",
                                     L"  VELLAN_B mode",     L" MIRET_C12_CHIP mode", L" VELLAN_B_SMODE mode",
                                     L" BDMVC mode"};

const WCHAR* const kAdiModes[] = {L"None", L"Do", L"Pass"};

// The name of the filter that owns a pin, at most 127 characters, or an empty text.
void PinFilterName(IPin* pin, WCHAR (&name)[MAX_FILTER_NAME]) {
    // Emptied first, so every early return leaves the caller a valid text.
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
        // QueryFilterInfo and QueryPinInfo each hand out a counted reference, to the graph and to
        // the filter. Both must be released here, or the graph could never be freed. The graph is
        // null for a filter that has not joined one.
        if (filterInfo.pGraph) filterInfo.pGraph->Release();
    }
    pinInfo.pFilter->Release();
}

const WCHAR* EngineText(DWORD typeId, BOOL bSimpleGraph) {
    if (typeId & ENCODE_ENGINE_MS) return L"MS Codec";
    if (typeId & ENCODE_ENGINE_INTEL) return L"Intel Codec";
    if (typeId & ENCODE_ENGINE_ATI) return L"ATI Codec";
    if (typeId & ENCODE_ENGINE_NVIDIA) return bSimpleGraph == 1 ? L"NVIDIA CUDA Codec" : L"NVIDIA Kepler Codec";
    return L"Korvane Codec";
}

const WCHAR* ModeText(DWORD typeId, DWORD presetMode, HRESULT gpuResult) {
    // Ids from 8 up go by gpuResult alone, where only 0 means GPU. The lower ids also need the GPU
    // library bit in the preset, and the filter flag then chooses between the VCE and OCL texts.
    if (typeId >= 8) return gpuResult == 0 ? L"GPU Encoding" : L"CPU Encoding";
    if ((presetMode & H264_PRESET_GPU_LIBRARY) && gpuResult == 0)
        return (presetMode & H264_PRESET_FILTER_FLAG) ? L"GPU Encoding VCE" : L"GPU Encoding OCL";
    return L"CPU Encoding";
}

const WCHAR* PresetText(DWORD typeId, DWORD presetMode) {
    // The GPU library bit is removed so that a preset has the same name with or without it. The
    // format is masked as well, so engine variants of a codec share the names.
    const DWORD m = presetMode & ~H264_PRESET_GPU_LIBRARY;
    const DWORD format = typeId & ENCODE_FORMAT_MASK;
    if (format == ENCODE_MPEG4 && m >= 1 && m <= 7) return kMpeg4Presets[m - 1];
    if (format == ENCODE_H264 && m >= 0x1001 && m <= 0x100A) return kH264Presets[m - 0x1001];
    return L"General mode";
}

// The reply is not looked at: a monitor that has gone is found out by the next report. One that
// does not answer in time counts as gone from then on; the encoding goes on without it.
void Send(HWND window, const CStatusBlock& block, bool complete) {
    // Every text is bounded so that each report fits its block: a record left out is a fault here.
    if (!complete) KVLOG_Print(1, L"status: a record did not fit its block and was left out");
    // A reply of 0 can also be a plain answer, so the last error has to tell the cases apart.
    // Without clearing it, a timeout left by an earlier call would be taken for this one.
    SetLastError(ERROR_SUCCESS);
    if (SendStatusData(window, block.Data(), STATUS_BLOCK_SIZE) == 0 && GetLastError() == ERROR_TIMEOUT)
        KVLOG_Print(1, L"status: the performance monitor did not answer in time; nothing more is sent to it");
}

}  // namespace

HWND FindPerformanceWindow() { return FindWindowW(nullptr, kMonitorTitle); }

LRESULT SendStatusData(HWND window, const void* data, DWORD size) {
    // WM_COPYDATA is sent and not posted, because the receiver may read the data only while the
    // call lasts. That is why callers can keep the block on the stack.
    COPYDATASTRUCT message = {STATUS_BLOCK_DATA, size, const_cast<void*>(data)};
    return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message));
}

int FormatStatusText(WCHAR* buffer, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    // The limit is fixed, so the caller's buffer must hold at least 1024 characters whatever the
    // text's length.
    const int length = _vsnwprintf(buffer, 1024, format, args);
    va_end(args);
    return length;
}

std::wstring FormatMediaTypeText(const AM_MEDIA_TYPE* mediaType, BOOL bHW) {
    if (!mediaType) return L"";
    std::wstring text = L"Unknown ";
    for (const SubtypeName& s : kSubtypeNames)
        if (mediaType->subtype == *s.subtype) text = s.name;
    // MPEG-1 and MPEG-2 format blocks begin with the video headers they extend. A block too
    // short to hold its header is read as no video format at all.
    const BYTE* format = mediaType->pbFormat;
    const BITMAPINFOHEADER* bmi = nullptr;
    // Stays 1 for the formats whose flags are not read, so the text shows "Interlace 1" for every
    // video format except FORMAT_VideoInfo2, where the lowest flag bit decides.
    int interlace = 1;
    if (mediaType->formattype == FORMAT_VideoInfo || mediaType->formattype == FORMAT_MPEGVideo) {
        if (format && mediaType->cbFormat >= sizeof(VIDEOINFOHEADER))
            bmi = &reinterpret_cast<const VIDEOINFOHEADER*>(format)->bmiHeader;
    } else if (mediaType->formattype == FORMAT_VideoInfo2 || mediaType->formattype == FORMAT_MPEG2Video) {
        if (format && mediaType->cbFormat >= sizeof(VIDEOINFOHEADER2)) {
            const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(format);
            bmi = &vih2->bmiHeader;
            if (mediaType->formattype == FORMAT_VideoInfo2) interlace = vih2->dwInterlaceFlags & 1;
        }
    }
    if (!bmi) return text;
    WCHAR tail[kValueChars];
    // The limit leaves room for the name, so both parts together stay within one value cell. An
    // interlaced NV12 picture gives "NV12 1920x1080 12bit Interlace 1 bHW 0". The height keeps its
    // sign, so a top-down bitmap shows a negative one.
    _snwprintf(tail, kValueChars - text.size(), L"%dx%d %dbit Interlace %d bHW %d", bmi->biWidth, bmi->biHeight,
               bmi->biBitCount, interlace, bHW);
    return text + tail;
}

// The counter is raised before it is read, so the first reporter gets 1, and the atomic step keeps
// two reporters made at once from sharing a number.
CFilterStatus::CFilterStatus() : m_dwInstance(++g_lastInstance) {
    LARGE_INTEGER frequency = {};
    QueryPerformanceFrequency(&frequency);
    m_liFrequency = frequency.QuadPart;
}

CFilterStatus::~CFilterStatus() {
    ResetCounters();
    Unregister();
}

HWND CFilterStatus::LiveWindow() {
    // Works on one copy of the handle, since another thread may clear the member between the
    // checks.
    HWND window = m_hMonitorWnd;
    if (!window) return nullptr;
    if (IsWindow(window)) return window;
    // The exchange hands the old handle to just one caller, so when several threads find the
    // window gone together, the message is logged once.
    if (m_hMonitorWnd.exchange(nullptr))
        KVLOG_Print(5, L"status: the performance monitor has gone; no more reports");
    return nullptr;
}

void CFilterStatus::FindStatusWindow() {
    ResetCounters();
    m_hMonitorWnd = FindPerformanceWindow();
    HWND window = LiveWindow();
    if (!window) return;
    CStatusBlock block(m_dwInstance);
    const bool complete = block.Title(L"Korvane Video Encoder") && block.Column(0, L"Name", 100) &&
                          block.Column(1, L"Value", 200) && block.End();
    Send(window, block, complete);
}

void CFilterStatus::ReportInputConnection(IPin* upstreamPin, const AM_MEDIA_TYPE* mediaType, BOOL bHW) {
    HWND window = LiveWindow();
    if (!window) {
        // Without a monitor no rows exist, so the positions left by an earlier connection are
        // cleared.
        m_wConnectionRows = 0;
        m_wNextRow = 0;
        return;
    }
    CStatusBlock block(m_dwInstance);
    bool complete = block.Cell(0, 0, L"Connection:");
    WORD row = 1;
    if (upstreamPin) {
        WCHAR name[MAX_FILTER_NAME];
        PinFilterName(upstreamPin, name);
        // The earlier result stands last in the chain, so these cells are tried even if a previous
        // one did not fit.
        complete = block.Cell(1, 0, L"  Up Filter") && block.Cell(1, 1, name) && complete;
        row = 2;
    }
    const std::wstring format = FormatMediaTypeText(mediaType, bHW);
    complete = block.Cell(row, 0, L"  Input Format") && block.Cell(row, 1, format.c_str()) && complete;
    ++row;
    Send(window, block, complete);
    // With an upstream pin the rows are 0 to 2 and the count is 3; without one the format moves up
    // to row 1 and the count is 2.
    m_wConnectionRows = row;
    m_wNextRow = row;
}

void CFilterStatus::ReportOutputConnection(IPin* downstreamPin) {
    WORD row = m_wConnectionRows;
    HWND window = LiveWindow();
    if (window) {
        CStatusBlock block(m_dwInstance);
        bool complete = true;
        if (downstreamPin) {
            WCHAR name[MAX_FILTER_NAME];
            PinFilterName(downstreamPin, name);
            complete = block.Cell(row, 0, L"  Down Filter") && block.Cell(row, 1, name);
            ++row;
        }
        // Counts reports sent to a live window, with or without a pin. ReportEncoding adds this
        // count to the connection rows to find its first row.
        ++m_wOutputReports;
        Send(window, block, complete);
    }
    // Worked out from the connection rows each time, so a repeated output report writes to the
    // same row.
    m_wNextRow = row;
}

void CFilterStatus::ReportEncoding(DWORD typeId, DWORD presetMode, HRESULT gpuResult, BOOL bSimpleGraph) {
    HWND window = LiveWindow();
    if (!window) return;
    // Rows are 16-bit on the wire and wrap as such.
    const WORD r = static_cast<WORD>(m_wConnectionRows + m_wOutputReports);
    const WORD codec = static_cast<WORD>(r + 1), type = static_cast<WORD>(r + 2), mode = static_cast<WORD>(r + 3),
               preset = static_cast<WORD>(r + 4);
    CStatusBlock block(m_dwInstance);
    const bool complete =
        block.Cell(r, 0, L"Encoding:") && block.Cell(codec, 0, L"  Codec") &&
        block.Cell(codec, 1, EngineText(typeId, bSimpleGraph)) && block.Cell(type, 0, L"  Type") &&
        block.Cell(type, 1, kFormatTexts[typeId & ENCODE_FORMAT_MASK]) && block.Cell(mode, 0, L"  Mode") &&
        block.Cell(mode, 1, ModeText(typeId, presetMode, gpuResult)) && block.Cell(preset, 0, L"  Preset") &&
        block.Cell(preset, 1, PresetText(typeId, presetMode));
    Send(window, block, complete);
}

void CFilterStatus::ReportOperations(DWORD operations, DWORD adiMode, BOOL passThrough) {
    HWND window = LiveWindow();
    if (!window) return;
    const WORD row = m_wNextRow;
    const WORD adi = static_cast<WORD>(row + 1), pass = static_cast<WORD>(row + 2);
    WCHAR value[kValueChars];
    CStatusBlock block(m_dwInstance);
    // Shown in hexadecimal without a prefix. The buffer is filled again for each row below, so
    // Cell must have taken the text before the next print.
    _snwprintf(value, kValueChars, L"%x", operations);
    bool complete = block.Cell(row, 0, L"  Operations: ") && block.Cell(row, 1, value);
    // Only three modes have a name; any other shows its number.
    if (adiMode < 3)
        _snwprintf(value, kValueChars, L"%s", kAdiModes[adiMode]);
    else
        _snwprintf(value, kValueChars, L"%u", adiMode);
    complete = block.Cell(adi, 0, L"  ADI Mode: ") && block.Cell(adi, 1, value) && complete;
    _snwprintf(value, kValueChars, L"%d", passThrough);
    complete = block.Cell(pass, 0, L"  PassThrough:") && block.Cell(pass, 1, value) && complete;
    Send(window, block, complete);
}

BOOL CFilterStatus::CheckWindow() { return LiveWindow() ? TRUE : FALSE; }

// Clears the two time counts only; the row positions stay, so later reports keep their places in
// the table.
void CFilterStatus::ResetCounters() {
    m_liStartCount = 0;
    m_liStopCount = 0;
}

void CFilterStatus::Unregister() {
    HWND window = LiveWindow();
    if (!window) return;
    CStatusBlock block(m_dwInstance);
    // The window handle is kept, so this call removes the table but does not silence later
    // reports.
    Send(window, block, block.Remove());
}
