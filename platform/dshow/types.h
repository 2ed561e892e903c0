// Media-graph records, flags and result codes with the platform's layouts and values.
// LONG/DWORD are 32-bit here, so the video format blocks keep their 32-bit sizes.
#pragma once

#include <cstddef>

#include <com/com.h>
#include <win32/types.h>

// TCHAR is wide unconditionally, so code using the T names has to pass wide strings.
typedef WCHAR TCHAR;
typedef const WCHAR* LPCTSTR;
typedef WCHAR* LPTSTR;
#ifndef NAME
// The L is pasted straight onto the argument, so x has to be a string literal; a macro name would
// be pasted unexpanded.
#define NAME(x) L##x
#endif

// Seconds as a floating-point number, unlike REFERENCE_TIME, which counts whole 100 ns units.
typedef double REFTIME;
typedef LONG_PTR OAEVENT;
typedef LONG_PTR OAHWND;
typedef LONG OAFilterState;
typedef DWORD LCID;
typedef LONG DISPID;
typedef HANDLE HEVENT;
typedef HANDLE HSEMAPHORE;

// Reference time units in one second. A frame at 25 frames/s lasts UNITS / 25 = 400000.
constexpr REFERENCE_TIME UNITS = 10000000;
constexpr REFERENCE_TIME MILLISECONDS = 10000;
// The largest 64-bit signed value, so adding anything positive to it overflows.
constexpr LONGLONG MAX_TIME = 0x7FFFFFFFFFFFFFFFLL;

// ---- result codes ---------------------------------------------------------------------------
constexpr HRESULT NOERROR = 0;
// The VFW_S_ codes are not negative and pass a SUCCEEDED test; a caller that cares about them has
// to compare for the exact value.
constexpr HRESULT VFW_S_NO_MORE_ITEMS = 0x00040103;
constexpr HRESULT VFW_S_DUPLICATE_NAME = 0x0004022D;
// Returned by a state query while the filter is still on its way to the new state.
constexpr HRESULT VFW_S_STATE_INTERMEDIATE = 0x00040237;
constexpr HRESULT VFW_S_NO_STOP_TIME = 0x00040270;
// The cast is needed because these values exceed a signed 32-bit integer; as HRESULT they turn
// negative, which is what FAILED tests. 0x80040200 is the failure bit, facility 4
// (interface-specific) and code 0x200.
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = (HRESULT)0x80040200;
constexpr HRESULT VFW_E_INVALIDSUBTYPE = (HRESULT)0x80040201;
constexpr HRESULT VFW_E_NEED_OWNER = (HRESULT)0x80040202;
constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = (HRESULT)0x80040203;
constexpr HRESULT VFW_E_ALREADY_CONNECTED = (HRESULT)0x80040204;
constexpr HRESULT VFW_E_FILTER_ACTIVE = (HRESULT)0x80040205;
constexpr HRESULT VFW_E_NO_TYPES = (HRESULT)0x80040206;
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = (HRESULT)0x80040207;
constexpr HRESULT VFW_E_INVALID_DIRECTION = (HRESULT)0x80040208;
constexpr HRESULT VFW_E_NOT_CONNECTED = (HRESULT)0x80040209;
constexpr HRESULT VFW_E_NO_ALLOCATOR = (HRESULT)0x8004020A;
constexpr HRESULT VFW_E_RUNTIME_ERROR = (HRESULT)0x8004020B;
constexpr HRESULT VFW_E_BUFFER_NOTSET = (HRESULT)0x8004020C;
constexpr HRESULT VFW_E_BUFFER_OVERFLOW = (HRESULT)0x8004020D;
constexpr HRESULT VFW_E_BADALIGN = (HRESULT)0x8004020E;
constexpr HRESULT VFW_E_ALREADY_COMMITTED = (HRESULT)0x8004020F;
constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = (HRESULT)0x80040210;
constexpr HRESULT VFW_E_NOT_COMMITTED = (HRESULT)0x80040211;
constexpr HRESULT VFW_E_SIZENOTSET = (HRESULT)0x80040212;
constexpr HRESULT VFW_E_NO_CLOCK = (HRESULT)0x80040213;
constexpr HRESULT VFW_E_NO_SINK = (HRESULT)0x80040214;
constexpr HRESULT VFW_E_NO_INTERFACE = (HRESULT)0x80040215;
constexpr HRESULT VFW_E_NOT_FOUND = (HRESULT)0x80040216;
constexpr HRESULT VFW_E_CANNOT_CONNECT = (HRESULT)0x80040217;
constexpr HRESULT VFW_E_CANNOT_RENDER = (HRESULT)0x80040218;
constexpr HRESULT VFW_E_CHANGING_FORMAT = (HRESULT)0x80040219;
constexpr HRESULT VFW_E_STATE_CHANGED = (HRESULT)0x80040223;
constexpr HRESULT VFW_E_NOT_STOPPED = (HRESULT)0x80040224;
constexpr HRESULT VFW_E_NOT_PAUSED = (HRESULT)0x80040225;
constexpr HRESULT VFW_E_NOT_RUNNING = (HRESULT)0x80040226;
constexpr HRESULT VFW_E_WRONG_STATE = (HRESULT)0x80040227;
constexpr HRESULT VFW_E_START_TIME_AFTER_END = (HRESULT)0x80040228;
constexpr HRESULT VFW_E_INVALID_RECT = (HRESULT)0x80040229;
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = (HRESULT)0x8004022A;
constexpr HRESULT VFW_E_SAMPLE_REJECTED = (HRESULT)0x8004022B;
constexpr HRESULT VFW_E_SAMPLE_REJECTED_EOS = (HRESULT)0x8004022C;
// Shares code 0x22D with VFW_S_DUPLICATE_NAME and differs in the failure bit, so comparing only
// the low word would confuse the two.
constexpr HRESULT VFW_E_DUPLICATE_NAME = (HRESULT)0x8004022D;
constexpr HRESULT VFW_E_TIMEOUT = (HRESULT)0x8004022E;
constexpr HRESULT VFW_E_ENUM_OUT_OF_RANGE = (HRESULT)0x80040230;
constexpr HRESULT VFW_E_CIRCULAR_GRAPH = (HRESULT)0x80040231;
constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = (HRESULT)0x80040249;
constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = (HRESULT)0x80040251;
constexpr HRESULT VFW_E_NO_TIME_FORMAT_SET = (HRESULT)0x80040252;
constexpr HRESULT VFW_E_NOT_IN_GRAPH = (HRESULT)0x8004025F;
constexpr HRESULT VFW_E_NO_TIME_FORMAT = (HRESULT)0x80040261;
constexpr HRESULT VFW_E_BUFFER_UNDERFLOW = (HRESULT)0x80040264;
constexpr HRESULT VFW_E_NO_TRANSPORT = (HRESULT)0x80040266;

// ---- event codes ------------------------------------------------------------------------------
constexpr LONG EC_COMPLETE = 0x01;
constexpr LONG EC_USERABORT = 0x02;
constexpr LONG EC_ERRORABORT = 0x03;
constexpr LONG EC_TIME = 0x04;
constexpr LONG EC_REPAINT = 0x05;
constexpr LONG EC_STREAM_ERROR_STOPPED = 0x06;
constexpr LONG EC_STREAM_ERROR_STILLPLAYING = 0x07;
constexpr LONG EC_ERROR_STILLPLAYING = 0x08;
constexpr LONG EC_VIDEO_SIZE_CHANGED = 0x0A;
constexpr LONG EC_QUALITY_CHANGE = 0x0B;
constexpr LONG EC_SHUTTING_DOWN = 0x0C;
constexpr LONG EC_CLOCK_CHANGED = 0x0D;
constexpr LONG EC_PAUSED = 0x0E;
// Event codes from here up are left to applications; the system's own lie below.
constexpr LONG EC_USER = 0x8000;
constexpr LONG AM_MEDIAEVENT_NONOTIFY = 0x01;

// ---- states, directions, flags ----------------------------------------------------------------
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
constexpr int MAX_PIN_NAME = 128;
constexpr int MAX_FILTER_NAME = 128;

// IMediaSample2 sample flags.
constexpr DWORD AM_SAMPLE_SPLICEPOINT = 0x01;
// The sample flags are single bits that can be combined.
constexpr DWORD AM_SAMPLE_PREROLL = 0x02;
constexpr DWORD AM_SAMPLE_DATADISCONTINUITY = 0x04;
constexpr DWORD AM_SAMPLE_TYPECHANGED = 0x08;
// Covers the start time only. A sample with both times valid also carries AM_SAMPLE_STOPVALID,
// 0x110 together.
constexpr DWORD AM_SAMPLE_TIMEVALID = 0x10;
constexpr DWORD AM_SAMPLE_TIMEDISCONTINUITY = 0x40;
constexpr DWORD AM_SAMPLE_FLUSH_ON_PAUSE = 0x80;
constexpr DWORD AM_SAMPLE_STOPVALID = 0x100;
constexpr DWORD AM_SAMPLE_ENDOFSTREAM = 0x200;
constexpr DWORD AM_STREAM_MEDIA = 0;
constexpr DWORD AM_STREAM_CONTROL = 1;

// IMemAllocator::GetBuffer flags.
constexpr DWORD AM_GBF_PREVFRAMESKIPPED = 1;
constexpr DWORD AM_GBF_NOTASYNCPOINT = 2;
// Makes GetBuffer return at once, with VFW_E_TIMEOUT, when no buffer is free.
constexpr DWORD AM_GBF_NOWAIT = 4;
constexpr DWORD AM_GBF_NODDSURFACELOCK = 8;

// Interlace flags of VIDEOINFOHEADER2 and the per-sample type-specific flags.
constexpr DWORD AMINTERLACE_IsInterlaced = 0x00000001;
constexpr DWORD AMINTERLACE_1FieldPerSample = 0x00000002;
// Goes into dwInterlaceFlags of the format block. AM_VIDEO_FLAG_FIELD1FIRST has the same value, 4,
// but belongs in a sample's type-specific flags.
constexpr DWORD AMINTERLACE_Field1First = 0x00000004;
// The low two bits hold one value, not two flags: mask first, then compare. An interleaved frame
// is 0 and cannot be found by testing a bit.
constexpr DWORD AM_VIDEO_FLAG_FIELD_MASK = 0x0003;
constexpr DWORD AM_VIDEO_FLAG_INTERLEAVED_FRAME = 0x0000;
constexpr DWORD AM_VIDEO_FLAG_FIELD1 = 0x0001;
constexpr DWORD AM_VIDEO_FLAG_FIELD2 = 0x0002;
constexpr DWORD AM_VIDEO_FLAG_FIELD1FIRST = 0x0004;
constexpr DWORD AM_VIDEO_FLAG_WEAVE = 0x0008;
constexpr DWORD AM_VIDEO_FLAG_REPEAT_FIELD = 0x0040;

// Filter merits.
constexpr DWORD MERIT_PREFERRED = 0x800000;
constexpr DWORD MERIT_NORMAL = 0x600000;
constexpr DWORD MERIT_UNLIKELY = 0x400000;
// Automatic graph building passes over filters with this merit or less, which includes both
// compressor merits below.
constexpr DWORD MERIT_DO_NOT_USE = 0x200000;
constexpr DWORD MERIT_SW_COMPRESSOR = 0x100000;
constexpr DWORD MERIT_HW_COMPRESSOR = 0x100050;

// Seeking capabilities and flags.
constexpr DWORD AM_SEEKING_CanSeekAbsolute = 0x1;
constexpr DWORD AM_SEEKING_CanSeekForwards = 0x2;
constexpr DWORD AM_SEEKING_CanSeekBackwards = 0x4;
constexpr DWORD AM_SEEKING_CanGetCurrentPos = 0x8;
constexpr DWORD AM_SEEKING_CanGetStopPos = 0x10;
constexpr DWORD AM_SEEKING_CanGetDuration = 0x20;
// The low two bits are a positioning mode, to be taken out with AM_SEEKING_PositioningBitsMask;
// the mode for no change is 0.
constexpr DWORD AM_SEEKING_NoPositioning = 0x0;
constexpr DWORD AM_SEEKING_AbsolutePositioning = 0x1;
constexpr DWORD AM_SEEKING_RelativePositioning = 0x2;
constexpr DWORD AM_SEEKING_PositioningBitsMask = 0x3;

constexpr DWORD BI_RGB = 0;
// Three DWORD colour masks follow the bitmap header, as dwBitMasks in VIDEOINFO holds them.
constexpr DWORD BI_BITFIELDS = 3;

// ---- records -----------------------------------------------------------------------------------
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};
typedef AM_MEDIA_TYPE* PAM_MEDIA_TYPE;
// Two GUIDs and three 4-byte fields put formattype at 44. It ends at 60, so the 8-byte pointers
// start at 64 after padding and the record ends at 88.
static_assert(offsetof(AM_MEDIA_TYPE, formattype) == 44 && sizeof(AM_MEDIA_TYPE) == 88);

struct ALLOCATOR_PROPERTIES {
    LONG cBuffers;
    // Usable bytes per buffer, without the cbPrefix bytes that lie in front of it.
    LONG cbBuffer;
    LONG cbAlign;
    LONG cbPrefix;
};
static_assert(sizeof(ALLOCATOR_PROPERTIES) == 16);

struct AM_SAMPLE2_PROPERTIES {
    // The size of this record in bytes, which lets the two sides agree on how much of it is
    // filled.
    DWORD cbData;
    DWORD dwTypeSpecificFlags;
    DWORD dwSampleFlags;
    // Bytes of valid data, which can be fewer than the capacity in cbBuffer.
    LONG lActual;
    REFERENCE_TIME tStart;
    REFERENCE_TIME tStop;
    DWORD dwStreamId;
    // Set when the sample brings a new media type, as AM_SAMPLE_TYPECHANGED signals.
    AM_MEDIA_TYPE* pMediaType;
    BYTE* pbBuffer;
    LONG cbBuffer;
};
static_assert(offsetof(AM_SAMPLE2_PROPERTIES, tStart) == 16 && offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId) == 32);
// Two 4-byte gaps are part of the size: one after dwStreamId aligns pMediaType at 40, one after
// cbBuffer rounds 60 up to 64.
static_assert(sizeof(AM_SAMPLE2_PROPERTIES) == 64);

// Declared here so that the two records below can hold pointers without the interface definitions.
struct IBaseFilter;
struct IFilterGraph;
struct PIN_INFO {
    // A pin query hands this pointer out with a reference added, which the caller has to release;
    // pGraph in FILTER_INFO works the same way.
    IBaseFilter* pFilter;
    PIN_DIRECTION dir;
    // The length includes the terminating zero, so a name has at most 127 characters.
    WCHAR achName[MAX_PIN_NAME];
};
struct FILTER_INFO {
    WCHAR achName[MAX_FILTER_NAME];
    IFilterGraph* pGraph;
};

enum QualityMessageType { Famine = 0, Flood = 1 };
struct Quality {
    QualityMessageType Type;
    // In thousandths of the current rate: 1000 asks for no change, 500 for half as much data.
    LONG Proportion;
    // How late the sample was, in 100 ns units; negative when it came early.
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
};

// The receiver of a filled record frees pElems with CoTaskMemFree.
struct CAUUID {
    ULONG cElems;
    GUID* pElems;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    // For RGB a positive height means the bottom row comes first and a negative one the top row.
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
typedef BITMAPINFOHEADER* PBITMAPINFOHEADER;
typedef BITMAPINFOHEADER* LPBITMAPINFOHEADER;
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// Blue comes first in memory, the order of bitmap palettes.
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

constexpr int iPALETTE_COLORS = 256;
constexpr int iMASK_COLORS = 3;

// The masks take 12 bytes and the palette 1024, so the palette starts 12 bytes in.
struct TRUECOLORINFO {
    DWORD dwBitMasks[iMASK_COLORS];
    RGBQUAD bmiColors[iPALETTE_COLORS];
};

struct VIDEOINFOHEADER {
    // An empty source rectangle stands for the whole picture.
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};
// Two rectangles and two DWORDs fill 40 bytes, so the 64-bit frame time is aligned without
// padding.
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40 && offsetof(VIDEOINFOHEADER, bmiHeader) == 48);
static_assert(sizeof(VIDEOINFOHEADER) == 88);

// Begins like VIDEOINFOHEADER up to AvgTimePerFrame, but its bitmap header lies at 72 instead of
// 48. Check formattype before casting pbFormat, or bmiHeader is read from the wrong place.
struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    DWORD dwInterlaceFlags;
    DWORD dwCopyProtectFlags;
    // The shape of the whole picture, not of a pixel: 720x576 with 16:15 pixels is stored as 4 and
    // 3.
    DWORD dwPictAspectRatioX;
    DWORD dwPictAspectRatioY;
    union {
        DWORD dwControlFlags;
        DWORD dwReserved1;
    };
    DWORD dwReserved2;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(offsetof(VIDEOINFOHEADER2, dwInterlaceFlags) == 48 && offsetof(VIDEOINFOHEADER2, bmiHeader) == 72);
static_assert(sizeof(VIDEOINFOHEADER2) == 112);

// The same first 88 bytes as VIDEOINFOHEADER, with room for a palette or colour masks after the
// bitmap header.
struct VIDEOINFO {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
    union {
        RGBQUAD bmiColors[iPALETTE_COLORS];
        DWORD dwBitMasks[iMASK_COLORS];
        TRUECOLORINFO TrueColorInfo;
    };
};
// 88 bytes and the 1036 of TRUECOLORINFO make 1124, rounded up to 1128 for 8-byte alignment.
static_assert(offsetof(VIDEOINFO, bmiHeader) == 48 && sizeof(VIDEOINFO) == 1128);

// Registration data of a filter (the factory template's setup record).
struct REGPINTYPES {
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
};
typedef REGPINTYPES AMOVIESETUP_MEDIATYPE;
typedef const AMOVIESETUP_MEDIATYPE* LPAMOVIESETUP_MEDIATYPE;

struct AMOVIESETUP_PIN {
    const WCHAR* strName;
    BOOL bRendered;
    BOOL bOutput;
    // bZero allows a filter to have no instance of this pin, bMany more than one.
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    const WCHAR* strConnectsToPin;
    // Has to match the number of entries lpMediaType points to; the array has no end marker.
    UINT nMediaTypes;
    const AMOVIESETUP_MEDIATYPE* lpMediaType;
};
typedef const AMOVIESETUP_PIN* LPAMOVIESETUP_PIN;

// Top of the setup tree: the filter points to nPins pin records, and each pin to its media types.
struct AMOVIESETUP_FILTER {
    const CLSID* clsID;
    const WCHAR* strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
};
typedef const AMOVIESETUP_FILTER* LPAMOVIESETUP_FILTER;
