// The "Video In" pin and the description of an uncompressed video type (colour space, stride,
// orientation, frame size) shared with the "SubPic In" pin.
#pragma once

#include <atomic>
#include <cstddef>

#include <d3d9/dxva2.h>
#include <dshow/streams.h>

#include "colorconv/ColorConv.h"

class CEncodeFilter;

// An accepted uncompressed video type, after its format block has been checked.
struct VIDEO_FORMAT_DESC {
    INT colorSpace;      // COLORSPACE_*: the row of g_ColorConvRows
    INT width;           // biWidth (positive)
    INT height;          // |biHeight|
    INT orientation;     // -1: bottom-up rows (RGB with a positive biHeight), 1: top-down
    INT stride;          // bytes of one source row
    const BITMAPINFOHEADER* bmi;  // inside the checked format block
};

// The colour-space number of a subtype, or -1 for a subtype the pins do not take.
INT ColorSpaceOfSubtype(const GUID& subtype);
// The bits per pixel a colour space's bitmap header must state.
INT BitCountOfColorSpace(INT colorSpace);
// The bitmap header of a VIDEOINFOHEADER or VIDEOINFOHEADER2 block of formatLength bytes, when the
// block holds the header its format type names and the bitmap header its biSize names; else null.
const BITMAPINFOHEADER* CheckedBitmapHeader(const GUID& formatType, const BYTE* format, ULONG formatLength);
// Checks a type's format block and sizes and describes it: the subtype is one of the ten, the
// format block holds its header, the width is 1 to KV_MAX_PICTURE_DIMENSION and the height
// likewise (either sign), biBitCount is the subtype's and a stated biSizeImage holds one frame.
// E_INVALIDARG for an unknown subtype, VFW_E_TYPE_NOT_ACCEPTED for a format that does not add up.
HRESULT DescribeVideoFormat(const GUID& subtype, const GUID& formatType, const BYTE* format, ULONG formatLength,
                            VIDEO_FORMAT_DESC* desc);
// Bytes a conversion of a width x height picture at this stride reads from the source buffer.
size_t SourceFrameBytes(INT colorSpace, INT stride, INT width, INT height);

class CEncoderInputPin : public CBaseInputPin, public IMFGetService, public IDirectXVideoMemoryConfiguration {
public:
    CEncoderInputPin(LPCTSTR objectName, CEncodeFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name);
    ~CEncoderInputPin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT SetMediaType(const CMediaType* mt) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receivePin) override;

    // IPin
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) override;
    HRESULT Disconnect() override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    HRESULT EndOfStream() override;

    // IMemInputPin
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
    HRESULT Receive(IMediaSample* sample) override;

    // IMFGetService
    HRESULT GetService(REFGUID service, REFIID riid, LPVOID* object) override;
    // IDirectXVideoMemoryConfiguration
    HRESULT GetAvailableSurfaceTypeByIndex(DWORD typeIndex, DXVA2_SurfaceType* type) override;
    HRESULT SetSurfaceType(DXVA2_SurfaceType type) override;

    // The properties of the sample being received, as the output samples take them. Kept apart
    // from the base's record because the engines' delivery threads read them while the
    // streaming thread receives the next sample; pointer fields are not kept.
    void KeepReceivedProps(const AM_SAMPLE2_PROPERTIES& props);
    AM_SAMPLE2_PROPERTIES ReceivedProps();

    CEncodeFilter* m_pEncodeFilter;
    std::atomic<INT> m_bServiceGiven{0};  // 1 once IMFGetService has been handed out
    std::atomic<INT> m_bActive{0};        // 1 between Active and Inactive; read by the streaming thread
    INT m_bOfferDxva = 0;                 // 1 when the filter had a device manager at construction
    CMediaType m_mtConnect;               // the type of the last SetMediaType, for the status report

private:
    // m_ReceivedProps: written by the streaming thread in Receive, read by InitializeOutputSample
    // on any thread that makes an output sample. No other lock is taken while it is held.
    CCritSec m_csReceivedProps;
    AM_SAMPLE2_PROPERTIES m_ReceivedProps = {};
};
