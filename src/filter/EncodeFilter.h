// The encoder filter "Korvane Video Encoder": three pins ("Video In", "SubPic In", "Video Out"),
// the encoding engine, the parameter record, the frame pre-processing object, the status
// reporter, the DXVA fast-copy library and the shared sub-picture.
//
// The members are spread over the files of src/filter by the part of the filter they serve:
//   EncodeFilter.cpp          object, COM surface, construction and destruction, DXVA library use
//   EncoderInputPin.cpp       "Video In" and the input description (CheckInputType ... ParseEncodeHint)
//   EncoderOutputPin.cpp      "Video Out", output media types, output samples (GetMediaType ... Deliver)
//   SubPicInputPin.cpp        "SubPic In", into the shared sub-picture (SubPicBuffer.h)
//   PlanarFrame.h             the 4:2:0 planes both input pins convert into
//   EncodeFilterRoad.cpp      streaming, Receive, the input paths, the output callback, end of stream
//   EncodeFilterParams.cpp    IEncodeFilter and its records
//   EncodeFilterEngine.cpp    engine creation, probing and choice (the rules: EngineChoice.cpp)
//   EncodeFilterGeometry.cpp  output geometry (the rules: OutputGeometry.cpp)
//   EncodeFilterConfig.cpp    engine configuration at the start of a run and its dump (ParamDump.cpp)
//   EncodeFilterGraph.cpp     the private codec graph of the GPU vendor filters
//   EncodeFilterVendor.cpp    the vendor filters' configuration and probe, and their stored records
//   DxvaCheckLibrary.cpp      the loader of the DXVA fast-copy library
// The private graph's source, renderer and records live with the engines (src/engines), the
// status reporter with the user interface (src/ui/FilterStatus.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>

#include <d3d9/dxva2.h>
#include <dshow/streams.h>

#include "IEncodeFilter.h"
#include "KVEncoderGuids.h"
#include "KVEncoderParam.h"
#include "KVEngineRecords.h"
#include "colorconv/ColorConv.h"
#include "engines/IKVTransformObject.h"
#include "filter/DxvaCheckLibrary.h"
#include "filter/EngineChoice.h"
#include "filter/SubPicBuffer.h"

class CEncoderInputPin;
class CEncoderOutputPin;
class CSubPicInputPin;
class CFramePreprocessor;
class CFilterStatus;
struct IPushSourceVideo;
struct IRenderSourceVideo;

// The factory through which the filter makes its engine objects (CreateTransformObject).
typedef HRESULT (*PFN_CREATE_ENCODER)(void** ppObject, int codecId);

// Input paths (m_InputMode), chosen on the first frame of each encoding run.
enum : INT {
    INPUT_SYSMEM = 0,            // system memory, converted into m_pConvBuffer
    INPUT_SYSMEM_INPLACE = 1,    // system memory in I420, used in place
    INPUT_DXVA_SURFACE = 2,      // DXVA2 surface copied into m_pConvBuffer (or handed over to Intel)
    INPUT_SURFACE_TO_CODEC = 3,  // NV12 surface handed to the engine
};

// Input colour-space numbers (m_iColorSpace): the row of g_ColorConvRows.
enum : INT {
    COLORSPACE_NV12 = 0,
    COLORSPACE_I420 = 1,
    COLORSPACE_YV12 = 2,
    COLORSPACE_YUY2 = 3,
    COLORSPACE_YVYU = 4,
    COLORSPACE_UYVY = 5,
    COLORSPACE_RGB32 = 6,
    COLORSPACE_RGB24 = 7,
    COLORSPACE_RGB565 = 8,
    COLORSPACE_RGB555 = 9,
};

constexpr int SUPPORTED_TYPES_BYTES = SUPPORTED_TYPES_MAX * sizeof(INT);
// The largest picture side the filter accepts from an input or sub-picture format.
constexpr INT KV_MAX_PICTURE_DIMENSION = 16384;
// The copy of the upstream hint record that the filter keeps (longer records are cut).
constexpr size_t ENCODE_HINT_MAX = 256;
// Bytes of a hint record the filter reads (words 0 to 7).
constexpr size_t ENCODE_HINT_MIN = 32;

// The filter's four critical sections. A base of the filter of its own, so that they exist
// before the base filter is handed m_csFilter and outlive the base filter's destruction.
struct CEncodeFilterLocks {
    // The base filter's state and the pins' connection state; the three pins use it as their lock.
    CCritSec m_csFilter;
    // The codec lock: the engine object, the parameter record and every field of the frame road.
    // Taken by Receive, InitializeReceive, StopReceive, the output pin's GetMediaType and the
    // IEncodeFilter SetParam, GetParam and GetDefaultEncoderParams.
    CCritSec m_csReceive;
    // The private codec graph while it is torn down.
    CCritSec m_csGraph;
    // m_OutSampleList: the input paths that queue a sample and the output callback that takes it
    // (any engine thread); taken inside m_csReceive on the frame road, never the other way round.
    CCritSec m_csOutSampleList;
    // *m_pSubPicBuffer: the sub-picture pin (its streaming thread and connection changes) writes,
    // the frame road and the private graph's source read (through BlendSubPicture). Taken last:
    // no other lock is taken while it is held.
    CCritSec m_csSubPic;
};

class CEncodeFilter : public CEncodeFilterLocks,
                      public CBaseFilter,
                      public ISpecifyPropertyPages,
                      public IEncodeFilter {
public:
    // ---- object (EncodeFilter.cpp) -----------------------------------------------------------
    // E_OUTOFMEMORY and null when the filter or one of its members cannot be made.
    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);
    CEncodeFilter(LPCTSTR objectName, LPUNKNOWN outer, HRESULT* phr);
    ~CEncodeFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    int GetPinCount() override;
    // 0 "Video In", 1 "SubPic In", any other value "Video Out".
    CBasePin* GetPin(int n) override;
    HRESULT GetClassID(CLSID* pClsID) override;

    // ISpecifyPropertyPages
    HRESULT GetPages(CAUUID* pages) override;

    // ---- DXVA fast-copy library (EncodeFilter.cpp) -------------------------------------------
    // Loads the library into m_Dxva; without it every DXVA feature is simply absent.
    HRESULT LoadDXVACheck();

    // ---- input (EncoderInputPin.cpp) ---------------------------------------------------------
    HRESULT CheckInputType(const CMediaType* mt);
    HRESULT CheckInputFormat(const CMediaType* mt);
    // Applies an input type: the input description, the stored format and the record's
    // geometry; then SetParam. Also called by Receive for a type carried by a sample.
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* mt);
    // m_iColorSpace, m_iStride, m_iOrientation and m_pfnToPlanar from a checked format block.
    HRESULT ParseInputFormat(const GUID* subtype, const GUID* formatType, const BYTE* format, ULONG formatLength);
    // The device manager offered to a DXVA2 decoder: the fast-copy library's when it has an
    // engine, else m_pDeviceManager. The result carries one reference for the caller (or is null).
    IDirect3DDeviceManager9* GetD3DDeviceManager();
    // Keeps a copy of the hint record that a type's format block carries (see EncoderInputPin.cpp
    // for where it lies); clears the copy when the type carries none.
    void StoreEncodeHint(const AM_MEDIA_TYPE* mt);
    // Words 1, 3, 4 and 7 of a hint record of cb bytes: 0, or 1 when there is no record or it
    // is shorter than ENCODE_HINT_MIN.
    static INT ParseEncodeHint(const BYTE* hint, size_t cb, INT* presetFlags, INT* interlace, INT* topFieldFirst,
                               INT* closedGop);

    // ---- output (EncoderOutputPin.cpp) -------------------------------------------------------
    HRESULT GetMediaType(int position, CMediaType* mt);
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request);
    // A buffer of the downstream allocator with the properties of the sample being received.
    HRESULT InitializeOutputSample(IMediaSample* input, IMediaSample** output);
    // Sends a filled sample downstream and gives up the caller's reference; returns what the
    // downstream pin answered (S_OK for a null sample).
    HRESULT Deliver(IMediaSample* sample);
    HRESULT ReconnectOutput();

    // ---- frame road (EncodeFilterRoad.cpp) ---------------------------------------------------
    HRESULT StartStreaming();
    HRESULT StopStreaming();
    HRESULT Receive(IMediaSample* sample);
    HRESULT InitializeReceive(IMediaSample* sample);
    HRESULT ProcessSystemMemoryInput(IMediaSample* input, IMediaSample* output);
    HRESULT ProcessSurfaceInput(IMediaSample* input, IMediaSample* output);
    HRESULT InputConvertStoS(IMediaSample* input, IMediaSample* output);
    // The output callback every engine reports its units to; filter is the CEncodeFilter.
    static INT OnEncodedFrame(void* filter, ENCODED_FRAME_DESC* unit);
    HRESULT EndOfStream();
    HRESULT StopReceive(int reset);
    INT RetimeFrame(IMediaSample* sample);
    // Work of the streaming run was lost (a frame not encoded, a unit not delivered): the first
    // such failure is logged with its cause, reported to the graph as EC_ERRORABORT and answered
    // to every later frame, so that the upstream filter stops; later ones are logged. Returns hr.
    // What a stream that stops or has ended answers (a decommitted allocator, a stopped peer, a
    // peer past its end of stream) is no error: S_OK is returned for it.
    HRESULT StreamError(HRESULT hr, const wchar_t* what);

    // ---- IEncodeFilter (EncodeFilterParams.cpp) ----------------------------------------------
    HRESULT SetParam(PARAM_HEADER* record) override;
    HRESULT GetParam(PARAM_HEADER* record) override;
    HRESULT GetDefaultEncoderParams(PARAM_HEADER* record) override;
    HRESULT QuerySupportType(DWORD type_id) override;
    HRESULT QuerySupportType(INT encode_type, DWORD mode_id) override;
    INT GetSupportedEncoders(INT** list) override;
    HRESULT QuerySupportTypeEx(INT encode_type, DWORD mode_id, BOOL flag) override;

    // ---- engines (EncodeFilterEngine.cpp) ----------------------------------------------------
    HRESULT CreateEncoder(INT typeId);
    void DetectSupportedEncoders();
    // Runs the probe (and the first choice of engine, GetSupportedEncoders) once, on first
    // need; false when the machine runs no engine at all.
    bool EnsureEnginesProbed();
    // The engine set-up shared by configuration, IEncodeFilter and the start of a run: the
    // engine of the stored record's type (else m_iEncoderType) is made when there is none, and
    // a record is handed to the engine with the pre-processing record after it.
    HRESULT CreateEngineForRecord();
    HRESULT ApplyRecordToEngine(ENCODER_PARAM* record);
    // typeId -1: the record's video_format_type.
    INT ResolveEncoderType(ENCODER_PARAM* record, INT typeId);
    INT ComputeOutputGeometry(ENCODER_PARAM* record);
    HRESULT ConfigureCodec();
    void DumpParameters();
    void ApplyWexmarksOverride();

    // ---- private codec graph (EncodeFilterGraph.cpp), vendor records (EncodeFilterVendor.cpp) -
    HRESULT CreateSimpleCodecGraph();
    HRESULT ReceiveByCodecGraph(IMediaSample* sample);
    HRESULT DeleteSimpleCodecGraph();
    HRESULT SetHardwareBitrate(int kbps, int unused);
    HRESULT ConfigureATIEncoder(IUnknown* config);
    HRESULT ConfigureIntelEncoder(IUnknown* config);
    HRESULT ConfigureNvidiaEncoder(IUnknown* config);
    HRESULT ProbeHardwareEncoder(DWORD type);
    HRESULT StoreHardwareParam(ENCODER_PARAM* record);
    HRESULT LoadHardwareParam(ENCODER_PARAM* record);
    HRESULT SetDefaultHardwareParam(ENCODER_PARAM* record);

    // ---- fields ------------------------------------------------------------------------------
    // The filter's state is shared with its pins, its engines' callback and the private graph;
    // which lock guards which field is said at the locks above.
    CEncoderInputPin* m_pInPin = nullptr;    // "Video In"
    CEncoderOutputPin* m_pOutPin = nullptr;  // "Video Out"
    CSubPicInputPin* m_pSubPicPin = nullptr; // "SubPic In"

    PFN_CREATE_ENCODER m_pfnCreateEncoder = nullptr;
    IKVTransformObject* m_pEncoder = nullptr;  // one reference held
    HRESULT m_hrGpuCaps = E_FAIL;   // QueryCaps(0x20000) of the engine last created
    HRESULT m_hrCpuCaps = E_FAIL;   // QueryCaps(0)
    HRESULT m_hrGpuCaps2 = E_FAIL;  // QueryCaps(0x40000)
    ENCODER_PARAM* m_pEncoderParam = nullptr;  // AlignedAlloc64 block of the record's size
    INT m_iEncoderType = -1;
    INT* m_pSupportedTypes = nullptr;  // AlignedAlloc64 block of SUPPORTED_TYPES_MAX entries
    INT m_nSupportedTypes = 0;         // 0 until the engines have been probed
    ENCODING_MODE m_EncodingMode[ENCODING_MODE_ROWS] = {};
    DWORD m_dwEngineFlag = 0;  // 0x8000 when the application asked for any engine
    VPP_PARAM m_VppParam = {};  // its id and size words are not used
    DWORD m_dwFourCC = 0;
    INT m_bDiscontinuity = 0;
    IDirect3DDeviceManager9* m_pDeviceManager = nullptr;  // no reference held
    INT m_VGAType = VGA_OTHER;
    BOOL m_bUseSimpleCodecGraph = FALSE;
    BOOL m_bNvidiaCudaOnly = FALSE;

    // The private codec graph (each holds one reference; null until built).
    IGraphBuilder* m_pGraph = nullptr;
    IMediaControl* m_pMediaControl = nullptr;
    IMediaEvent* m_pMediaEvent = nullptr;
    IBaseFilter* m_pSourceFilter = nullptr;
    IPushSourceVideo* m_pPushSource = nullptr;
    IBaseFilter* m_pVendorEncoder = nullptr;
    IUnknown* m_pVendorConfig = nullptr;
    IBaseFilter* m_pRenderFilter = nullptr;
    IRenderSourceVideo* m_pRenderSink = nullptr;
    // Stored vendor records: H.264 (1504 bytes used) and every other format (1432 bytes used).
    ENCODER_PARAM m_HwParamH264 = {};
    ENCODER_PARAM m_HwParamMpeg2 = {};

    // The input description.
    VIDEOINFOHEADER* m_pInputFormat = nullptr;  // AlignedAlloc64 copy, always a VIDEOINFOHEADER layout
    size_t m_cbInputFormat = 0;                 // its length
    size_t m_cbInputFrame = 0;  // bytes m_pfnToPlanar reads from one input frame (m_iStride, source size)
    INT m_iColorSpace = 0;
    INT m_iOrientation = 0;
    INT m_iStride = 0;
    ColorConvToPlanarFn m_pfnToPlanar = nullptr;
    INT m_iSrcWidth = 0;
    INT m_iSrcHeight = 0;
    INT m_iOutWidth = 0;
    INT m_iOutHeight = 0;
    double m_dFrameRate = 0.0;
    INT m_iAspectX = 0;
    INT m_iAspectY = 0;
    // The upstream hint record: the filter's own copy (m_EncodeHintData), never an address from
    // a format block. m_pEncodeHint is null or points at the copy; m_cbEncodeHint its length.
    BYTE* m_pEncodeHint = nullptr;
    INT m_cbEncodeHint = 0;
    BYTE m_EncodeHintData[ENCODE_HINT_MAX] = {};
    INT m_bFilterCallFlag = 0;

    // The frame road.
    INT m_bStartRecieve = 1;  // 1: the next frame starts an encoding run
    INT m_bStartStatus = 0;   // 1 between the input pin's activation and deactivation
    std::atomic<HRESULT> m_hrStreamError{S_OK};  // the first StreamError of this streaming run
    INT m_InputMode = INPUT_SYSMEM;
    INT m_iInputNum = 0;
    INT m_iDeliveryNum = 0;
    INT m_iBufferCount = 0;
    INT m_bNeedResize = 0;
    // m_bNeedResize, but the pre-processor would only copy the whole frame onto a frame of the
    // same size: the frame goes on as it is.
    bool m_bScaleIsCopy = false;
    BYTE* m_pConvBuffer = nullptr;    // AlignedAlloc64
    size_t m_cbConvBuffer = 0;
    BYTE* m_pResizeBuffer = nullptr;  // AlignedAlloc64
    size_t m_cbResizeBuffer = 0;
    CFramePreprocessor* m_pFramePreprocessor = nullptr;
    SUBPIC_BUFFER* m_pSubPicBuffer = nullptr;  // AlignedAlloc64, guarded by m_csSubPic
    INT m_nConnectedInputs = 0;  // completed connections of the two input pins
    std::deque<IMediaSample*> m_OutSampleList;  // samples lent to the engine, one reference each

    // "KVDXVACheck.dll": m_hDxvaModule, its twelve entry points, m_pDxvaEngine, m_pDxvaContext
    // and m_pFastCopyContext.
    DxvaCheckLibrary m_Dxva;

    CFilterStatus* m_pStatus = nullptr;

private:
    // True when every member the other parts rely on exists.
    bool MembersCreated() const;
};

// The surface behind a sample of a DXVA2 decoder (one reference for the caller), or null.
IDirect3DSurface9* GetSurfaceFromSample(IMediaSample* sample);

// The private codec graph's renderer callback (context: the CEncodeFilter): sends a sample of the
// vendor filter through "Video Out"; drops it (1) between encoding runs.
INT OnCodecGraphSample(void* context, IMediaSample* sample);
