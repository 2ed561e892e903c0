// "Video In": input media types, the input description and the DXVA2 services offered to an
// upstream decoder.
#include "filter/EncoderInputPin.h"

#include <cstdlib>
#include <cstring>

#include "filter/EncodeFilter.h"
#include "module/AlignedAlloc.h"
#include "module/KVLog.h"
#include "ui/FilterStatus.h"

namespace {

// The subtypes in the order they are tested, with their colour-space numbers.
struct SubtypeColorSpace {
    // Held as a pointer to the GUID constant, so ColorSpaceOfSubtype has to compare the values
    // behind it, not the addresses.
    const GUID* subtype;
    INT colorSpace;
    // The exact biBitCount that DescribeVideoFormat demands. For the planar formats it is an
    // average over the picture: 8 luma bits and 4 chroma bits per pixel make 12.
    INT bitCount;
};
// Both lookups below scan this table, so an entry added here widens what the pin accepts. Its
// number also indexes g_ColorConvRows, and a planar format has to be known to IsPlanar and
// SourceFrameBytes as well, or its stride and frame size come out as those of a packed one.
const SubtypeColorSpace kInputSubtypes[] = {
    {&MEDIASUBTYPE_RGB24, COLORSPACE_RGB24, 24}, {&MEDIASUBTYPE_RGB32, COLORSPACE_RGB32, 32},
    {&MEDIASUBTYPE_RGB555, COLORSPACE_RGB555, 16}, {&MEDIASUBTYPE_RGB565, COLORSPACE_RGB565, 16},
    {&MEDIASUBTYPE_YV12, COLORSPACE_YV12, 12},   {&MEDIASUBTYPE_YVYU, COLORSPACE_YVYU, 16},
    {&MEDIASUBTYPE_UYVY, COLORSPACE_UYVY, 16},   {&MEDIASUBTYPE_YUY2, COLORSPACE_YUY2, 16},
    {&MEDIASUBTYPE_I420, COLORSPACE_I420, 12},   {&MEDIASUBTYPE_NV12, COLORSPACE_NV12, 12},
};

// Decides the stride rule: planar rows are taken as exactly width bytes, the others as rows padded
// to four bytes.
bool IsPlanar(INT colorSpace) {
    return colorSpace == COLORSPACE_NV12 || colorSpace == COLORSPACE_I420 || colorSpace == COLORSPACE_YV12;
}

// A range test: it holds only while the RGB numbers lie together from COLORSPACE_RGB32 to
// COLORSPACE_RGB555 with no other colour space among them.
bool IsRgb(INT colorSpace) { return colorSpace >= COLORSPACE_RGB32 && colorSpace <= COLORSPACE_RGB555; }

// Where the bitmap header of a video format block starts.
size_t BitmapHeaderOffset(const GUID& formatType) {
    // The offset is 72 for a VIDEOINFOHEADER2 and 48 for a VIDEOINFOHEADER. Every type other than
    // FORMAT_VideoInfo2 gets the second answer, so the caller must have settled the format type
    // first.
    return formatType == FORMAT_VideoInfo2 ? offsetof(VIDEOINFOHEADER2, bmiHeader) : offsetof(VIDEOINFOHEADER, bmiHeader);
}

// The hint record of this system's upstream filters: a VIDEOINFOHEADER2 whose bitmap header is
// longer than BITMAPINFOHEADER carries, in the two 32-bit words after the 40-byte header, the
// place (byte offset from the start of the format block) and the length of the record, which
// lies inside the format block itself.
constexpr size_t kHintWordsOffset = sizeof(VIDEOINFOHEADER2);

uint32_t ReadWord(const BYTE* p) {
    uint32_t v;
    // Copied bytewise because a word's position in a format block need not be aligned for a 32-bit
    // read.
    std::memcpy(&v, p, sizeof(v));
    return v;
}

}  // namespace

INT ColorSpaceOfSubtype(const GUID& subtype) {
    for (const auto& entry : kInputSubtypes)
        if (*entry.subtype == subtype) return entry.colorSpace;
    return -1;
}

INT BitCountOfColorSpace(INT colorSpace) {
    for (const auto& entry : kInputSubtypes)
        if (entry.colorSpace == colorSpace) return entry.bitCount;
    // 0 means an unknown colour space. DescribeVideoFormat does not meet it, since its number
    // comes from the same table.
    return 0;
}

const BITMAPINFOHEADER* CheckedBitmapHeader(const GUID& formatType, const BYTE* format, ULONG formatLength) {
    if (format == nullptr) return nullptr;
    size_t headerSize;
    if (formatType == FORMAT_VideoInfo)
        headerSize = sizeof(VIDEOINFOHEADER);
    else if (formatType == FORMAT_VideoInfo2)
        headerSize = sizeof(VIDEOINFOHEADER2);
    else
        return nullptr;
    // This has to precede the read of biSize: once the whole header fits, the 40 bytes of the
    // bitmap header are known to lie inside the block.
    if (formatLength < headerSize) return nullptr;
    const size_t offset = BitmapHeaderOffset(formatType);
    const auto* bmi = reinterpret_cast<const BITMAPINFOHEADER*>(format + offset);
    // The subtraction cannot wrap, because the block is already known to be longer than offset. An
    // 88-byte VIDEOINFOHEADER block leaves 88 - 48 = 40 bytes, so biSize must be exactly 40 there;
    // a larger biSize needs a longer block.
    if (bmi->biSize < sizeof(BITMAPINFOHEADER) || bmi->biSize > formatLength - offset) return nullptr;
    return bmi;
}

size_t SourceFrameBytes(INT colorSpace, INT stride, INT width, INT height) {
    // 0 stands for "no frame" when a dimension is not positive; testing first also keeps a
    // negative number from turning into a huge size_t.
    if (stride <= 0 || width <= 0 || height <= 0) return 0;
    const size_t s = static_cast<size_t>(stride);
    const size_t h = static_cast<size_t>(height);
    const size_t luma = s * h;
    switch (colorSpace) {
        // One interleaved chroma plane of half the rows at full stride. For 720x480 with stride
        // 720 that is 345600 + 240 * 720 = 518400 bytes.
        case COLORSPACE_NV12: return luma + (h / 2) * s;
        case COLORSPACE_I420:
        // Two chroma planes of a quarter of the luma each: for 720x480 that is 345600 + 86400 +
        // 240 * 360 = 518400 bytes.
        case COLORSPACE_YV12: return luma + luma / 4 + (h / 2) * (s / 2);
        // Packed formats have a single plane, and their stride already includes the bytes per
        // pixel.
        default: return luma;
    }
}

// A null desc asks for the check alone. The result is written only on success, and its bmi points
// into the caller's format block, so it is valid no longer than that block.
HRESULT DescribeVideoFormat(const GUID& subtype, const GUID& formatType, const BYTE* format, ULONG formatLength,
                            VIDEO_FORMAT_DESC* desc) {
    const INT colorSpace = ColorSpaceOfSubtype(subtype);
    if (colorSpace < 0) return E_INVALIDARG;
    const BITMAPINFOHEADER* bmi = CheckedBitmapHeader(formatType, format, formatLength);
    if (bmi == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
    if (bmi->biWidth < 1 || bmi->biWidth > KV_MAX_PICTURE_DIMENSION) return VFW_E_TYPE_NOT_ACCEPTED;
    // Both signs are bounded here, before std::abs below, so the most negative value, which has no
    // positive counterpart, does not get there.
    if (bmi->biHeight == 0 || bmi->biHeight > KV_MAX_PICTURE_DIMENSION || bmi->biHeight < -KV_MAX_PICTURE_DIMENSION)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (bmi->biBitCount != BitCountOfColorSpace(colorSpace)) return VFW_E_TYPE_NOT_ACCEPTED;

    VIDEO_FORMAT_DESC d;
    d.colorSpace = colorSpace;
    d.width = bmi->biWidth;
    d.height = std::abs(bmi->biHeight);
    // An RGB picture with biHeight 480 is bottom-up and gives -1, with -480 it gives 1. For the
    // YUV formats the sign is ignored and the result is 1.
    d.orientation = (IsRgb(colorSpace) && bmi->biHeight >= 0) ? -1 : 1;
    // Packed rows are rounded up to a multiple of four bytes. RGB24 at width 718 has 2154 bytes of
    // pixels: (24 * 718 + 31) >> 3 = 2157, and clearing the low two bits gives 2156.
    d.stride = IsPlanar(colorSpace) ? d.width : ((bmi->biBitCount * d.width + 31) >> 3) & ~3;
    d.bmi = bmi;
    // A stated image size must hold what a conversion reads from one frame.
    if (bmi->biSizeImage != 0 && bmi->biSizeImage < SourceFrameBytes(colorSpace, d.stride, d.width, d.height))
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (desc) *desc = d;
    return S_OK;
}

// ---- filter operations of the input -----------------------------------------------------------

HRESULT CEncodeFilter::CheckInputType(const CMediaType* mt) {
    // First stage of the check: only major type and subtype are read, so a type with no format
    // block can pass it. CheckInputFormat looks at the block.
    if (mt == nullptr || *mt->Type() != MEDIATYPE_Video) return E_INVALIDARG;
    return ColorSpaceOfSubtype(*mt->Subtype()) >= 0 ? S_OK : E_INVALIDARG;
}

HRESULT CEncodeFilter::CheckInputFormat(const CMediaType* mt) {
    if (mt == nullptr || *mt->Type() != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
    if (*mt->FormatType() != FORMAT_VideoInfo && *mt->FormatType() != FORMAT_VideoInfo2)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const HRESULT hr = DescribeVideoFormat(*mt->Subtype(), *mt->FormatType(), mt->Format(), mt->FormatLength(), nullptr);
    // Folds every failure into one code, including the E_INVALIDARG that DescribeVideoFormat
    // returns for an unknown subtype.
    return SUCCEEDED(hr) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CEncodeFilter::ParseInputFormat(const GUID* subtype, const GUID* formatType, const BYTE* format,
                                        ULONG formatLength) {
    if (subtype == nullptr || formatType == nullptr) return E_INVALIDARG;
    VIDEO_FORMAT_DESC desc;
    // On failure the members below keep their previous values, since they are assigned only after
    // the whole description has succeeded.
    if (FAILED(DescribeVideoFormat(*subtype, *formatType, format, formatLength, &desc))) return E_INVALIDARG;
    m_iColorSpace = desc.colorSpace;
    m_iStride = desc.stride;
    m_iOrientation = desc.orientation;
    // The colour space picks the row, so colorSpace must be a valid row number;
    // DescribeVideoFormat has ensured that it came from the subtype table.
    m_pfnToPlanar = g_ColorConvRows[desc.colorSpace][0].plain.toPlanar;
    return S_OK;
}

// Expects the caller to hold m_csReceive, as the input pin does. The type is checked completely
// before the stored description is touched, so a rejected type leaves the previous one in place.
HRESULT CEncodeFilter::SetMediaType(PIN_DIRECTION, const CMediaType* mt) {
    HRESULT hr = CheckInputType(mt);
    if (FAILED(hr)) return hr;
    if (!EnsureEnginesProbed()) return E_NOINTERFACE;
    if (mt->FormatLength() == 0) return E_INVALIDARG;
    VIDEO_FORMAT_DESC desc;
    if (FAILED(DescribeVideoFormat(*mt->Subtype(), *mt->FormatType(), mt->Format(), mt->FormatLength(), &desc)))
        return E_INVALIDARG;

    AlignedFree64(m_pInputFormat);
    // Cleared before the allocations below, which may fail; otherwise the member would keep
    // pointing at freed memory.
    m_pInputFormat = nullptr;
    m_cbInputFormat = 0;
    // The stored copy is always a VIDEOINFOHEADER (a VIDEOINFO for a VIDEOINFOHEADER2 input);
    // nothing reads past a VIDEOINFO, so a longer block is cut there.
    if (*mt->FormatType() == FORMAT_VideoInfo) {
        // The block is at least a full VIDEOINFOHEADER after the check above. A block of 88 bytes
        // is stored as 88 bytes, so m_cbInputFormat, not sizeof(VIDEOINFO), tells how much of the
        // copy exists.
        const size_t length = mt->FormatLength() < sizeof(VIDEOINFO) ? mt->FormatLength() : sizeof(VIDEOINFO);
        m_pInputFormat = static_cast<VIDEOINFOHEADER*>(AlignedAlloc64(static_cast<UINT>(length)));
        if (m_pInputFormat == nullptr) return E_OUTOFMEMORY;
        std::memcpy(m_pInputFormat, mt->Format(), length);
        m_cbInputFormat = length;
        // A VIDEOINFOHEADER states no aspect ratio, so the picture size stands in for it, which
        // amounts to square pixels: 720x480 gives 720:480.
        m_iAspectX = desc.width;
        m_iAspectY = desc.height;
    } else {
        const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mt->Format());
        m_pInputFormat = static_cast<VIDEOINFOHEADER*>(AlignedAlloc64(sizeof(VIDEOINFO)));
        if (m_pInputFormat == nullptr) return E_OUTOFMEMORY;
        // Copied field by field because a VIDEOINFOHEADER2 has further fields, the aspect ratio
        // among them, between AvgTimePerFrame and bmiHeader.
        m_pInputFormat->rcSource = vih2->rcSource;
        m_pInputFormat->rcTarget = vih2->rcTarget;
        m_pInputFormat->dwBitRate = vih2->dwBitRate;
        m_pInputFormat->dwBitErrorRate = vih2->dwBitErrorRate;
        m_pInputFormat->AvgTimePerFrame = vih2->AvgTimePerFrame;
        m_pInputFormat->bmiHeader = vih2->bmiHeader;
        m_cbInputFormat = sizeof(VIDEOINFO);
        m_iAspectX = static_cast<INT>(vih2->dwPictAspectRatioX);
        m_iAspectY = static_cast<INT>(vih2->dwPictAspectRatioY);
    }

    // Odd sizes are rounded down to even ones, as chroma subsampled by two needs: 721 becomes 720.
    // The stride still follows the full width, so stepping from row to row skips the dropped
    // column.
    m_iSrcWidth = desc.width & ~1;
    m_iSrcHeight = desc.height & ~1;
    if (m_pEncoderParam) {
        m_pEncoderParam->aspect_ratio_x = m_iAspectX;
        m_pEncoderParam->aspect_ratio_y = m_iAspectY;
    }
    // The stored height loses its sign here, which is why the orientation has to be taken from mt
    // and not from the copy.
    if (m_pInputFormat->bmiHeader.biHeight < 0) m_pInputFormat->bmiHeader.biHeight = -m_pInputFormat->bmiHeader.biHeight;

    // The orientation follows the sign of the height as the upstream filter gave it.
    ParseInputFormat(mt->Subtype(), mt->FormatType(), mt->Format(), mt->FormatLength());
    // Even height with the stride of the full width: NV12 at 721x481 gives 721 * 480 + 240 * 721 =
    // 519120 bytes.
    m_cbInputFrame = SourceFrameBytes(m_iColorSpace, m_iStride, m_iSrcWidth, m_iSrcHeight);

    // A negative frame time is as meaningless as none.
    const REFERENCE_TIME frameTime = m_pInputFormat->AvgTimePerFrame;
    if (m_pEncoderParam) {
        m_pEncoderParam->width = m_iSrcWidth;
        m_pEncoderParam->height = m_iSrcHeight;
        m_pEncoderParam->rt_source_right = m_pInputFormat->rcSource.right;
        m_pEncoderParam->rt_source_bottom = m_pInputFormat->rcSource.bottom;
        // Frame times are in units of 100 ns, so 400000 gives 25 frames per second. Without a
        // usable time the rate already in the parameter block stays and is taken over into
        // m_dFrameRate.
        if (frameTime > 0) m_pEncoderParam->frame_rate = 10000000.0 / static_cast<double>(frameTime);
        m_dFrameRate = m_pEncoderParam->frame_rate;
    } else if (frameTime > 0) {
        m_dFrameRate = 10000000.0 / static_cast<double>(frameTime);
    }

    m_bFilterCallFlag = 1;
    KVLOG_Print(5, L"pParam->height = %d", m_iSrcHeight);
    // With a parameter block the result is that of SetParam, which must run after the size, aspect
    // and rate have been entered above.
    return m_pEncoderParam ? SetParam(reinterpret_cast<PARAM_HEADER*>(m_pEncoderParam)) : S_OK;
}

IDirect3DDeviceManager9* CEncodeFilter::GetD3DDeviceManager() {
    // With a DXVA engine present the cached pointer is refreshed from it on each call; without one
    // the last known manager is returned, which may be null. The caller must release what it gets.
    if (m_Dxva.m_pDxvaEngine) m_pDeviceManager = m_Dxva.GetDeviceManager();
    // Every pointer handed out carries its own reference.
    if (m_pDeviceManager) m_pDeviceManager->AddRef();
    return m_pDeviceManager;
}

void CEncodeFilter::StoreEncodeHint(const AM_MEDIA_TYPE* mt) {
    // Forgotten first, so a type that carries no valid record also drops the hint of the type
    // before it.
    m_pEncodeHint = nullptr;
    m_cbEncodeHint = 0;
    if (mt == nullptr || mt->formattype != FORMAT_VideoInfo2) return;
    const BITMAPINFOHEADER* bmi = CheckedBitmapHeader(mt->formattype, mt->pbFormat, mt->cbFormat);
    // A biSize of exactly 40 is a plain bitmap header without the two extra words.
    if (bmi == nullptr || bmi->biSize <= sizeof(BITMAPINFOHEADER)) return;
    if (mt->cbFormat < kHintWordsOffset + 2 * sizeof(uint32_t)) return;
    const size_t offset = ReadWord(mt->pbFormat + kHintWordsOffset);
    const size_t length = ReadWord(mt->pbFormat + kHintWordsOffset + sizeof(uint32_t));
    // The record may not overlap the two words themselves, and offset is compared with cbFormat
    // before it is subtracted, so the difference cannot wrap. With cbFormat 200 and offset 120 a
    // length of up to 80 passes.
    if (length < ENCODE_HINT_MIN || offset < kHintWordsOffset + 2 * sizeof(uint32_t) || offset > mt->cbFormat ||
        length > mt->cbFormat - offset)
        return;
    // A longer record is cut, not refused. The hint is copied into the filter's own buffer, so it
    // outlives the media type.
    const size_t kept = length < ENCODE_HINT_MAX ? length : ENCODE_HINT_MAX;
    std::memcpy(m_EncodeHintData, mt->pbFormat + offset, kept);
    m_pEncodeHint = m_EncodeHintData;
    m_cbEncodeHint = static_cast<INT>(kept);
}

INT CEncodeFilter::ParseEncodeHint(const BYTE* hint, size_t cb, INT* presetFlags, INT* interlace, INT* topFieldFirst,
                                   INT* closedGop) {
    // The return value is a plain flag, not an HRESULT: 1 for a missing or short record, with the
    // outputs left untouched, and 0 for success.
    if (hint == nullptr || cb < ENCODE_HINT_MIN) return 1;
    // Word i starts at byte 4 * i. The last one read, word 7, ends at byte 32, so ENCODE_HINT_MIN
    // must not be less than that.
    const auto word = [hint](size_t i) { return static_cast<INT>(ReadWord(hint + 4 * i)); };
    if (presetFlags) *presetFlags = word(1);
    if (interlace) *interlace = word(3);
    if (topFieldFirst) *topFieldFirst = word(4);
    if (closedGop) *closedGop = word(7);
    return 0;
}

IDirect3DSurface9* GetSurfaceFromSample(IMediaSample* sample) { return KvSurfaceOf(sample); }

// ---- the pin ----------------------------------------------------------------------------------

CEncoderInputPin::CEncoderInputPin(LPCTSTR objectName, CEncodeFilter* filter, CCritSec* lock, HRESULT* phr,
                                   LPCWSTR name)
    : CBaseInputPin(objectName, filter, lock, phr, name), m_pEncodeFilter(filter) {
    // Asked only to learn whether a manager exists, hence the immediate Release. The filter must
    // have its manager ready before it creates this pin, or IMFGetService is not offered.
    IDirect3DDeviceManager9* manager = filter->GetD3DDeviceManager();
    if (manager) {
        m_bOfferDxva = 1;
        manager->Release();
    }
}

CEncoderInputPin::~CEncoderInputPin() = default;

HRESULT CEncoderInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (m_bOfferDxva && riid == IID_IMFGetService) {
        // The query itself sets the flag, whether or not GetService is called afterwards; from
        // then on GetAllocator refuses.
        m_bServiceGiven = 1;
        return GetInterface(static_cast<IMFGetService*>(this), ppv);
    }
    return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CEncoderInputPin::Active() {
    const HRESULT hr = CBaseInputPin::Active();
    m_pEncodeFilter->StartStreaming();
    // Raised only after the filter has started streaming, so Receive passes nothing on before
    // that.
    m_bActive = 1;
    return hr;
}

HRESULT CEncoderInputPin::Inactive() {
    // The reverse of Active: lowering the flag first makes new Receive calls return at once while
    // the filter stops.
    m_bActive = 0;
    m_pEncodeFilter->StopStreaming();
    return CBaseInputPin::Inactive();
}

HRESULT CEncoderInputPin::CheckMediaType(const CMediaType* mt) {
    HRESULT hr = m_pEncodeFilter->CheckInputType(mt);
    if (FAILED(hr)) return hr;
    return m_pEncodeFilter->CheckInputFormat(mt);
}

HRESULT CEncoderInputPin::SetMediaType(const CMediaType* mt) {
    HRESULT hr = m_pEncodeFilter->CheckInputType(mt);
    if (FAILED(hr)) return hr;
    {
        // The filter's input description and record belong to the codec lock.
        CAutoLock lock(&m_pEncodeFilter->m_csReceive);
        m_pEncodeFilter->SetMediaType(PINDIR_INPUT, mt);
    }
    hr = CBaseInputPin::SetMediaType(mt);
    // Kept for CompleteConnect, which reports this type and then drops its format block.
    if (SUCCEEDED(hr)) m_mtConnect = *mt;
    return hr;
}

HRESULT CEncoderInputPin::BreakConnect() { return CBaseInputPin::BreakConnect(); }

HRESULT CEncoderInputPin::CompleteConnect(IPin* receivePin) {
    if (m_pEncodeFilter->m_pStatus)
        m_pEncodeFilter->m_pStatus->ReportInputConnection(receivePin, &m_mtConnect, m_bServiceGiven.load());
    // The report above reads the format block, so it can be released only now.
    m_mtConnect.ResetFormatBuffer();
    const HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
    // Counted only once the connection stands, so that a refused connection leaves no trace.
    if (SUCCEEDED(hr)) ++m_pEncodeFilter->m_nConnectedInputs;
    return hr;
}

HRESULT CEncoderInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) {
    return CBaseInputPin::ReceiveConnection(connector, pmt);
}

HRESULT CEncoderInputPin::Disconnect() {
    CAutoLock lock(m_pLock);
    // The test for a connection keeps a Disconnect on an unconnected pin from lowering the count.
    // The base takes the same lock again, which works because CCritSec may be entered repeatedly
    // by one thread.
    if (IsConnected() && m_pEncodeFilter->m_nConnectedInputs > 0) --m_pEncodeFilter->m_nConnectedInputs;
    return CBaseInputPin::Disconnect();
}

HRESULT CEncoderInputPin::QueryAccept(const AM_MEDIA_TYPE*) { return S_OK; }

HRESULT CEncoderInputPin::EndOfStream() { return m_pEncodeFilter->EndOfStream(); }

HRESULT CEncoderInputPin::GetAllocator(IMemAllocator** allocator) {
    // After a DXVA2 decoder took the service it must use its own surface allocator.
    if (m_bServiceGiven) return E_FAIL;
    return CBaseInputPin::GetAllocator(allocator);
}

HRESULT CEncoderInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) {
    CheckPointer(props, E_POINTER);
    // These figures are a minimum for the upstream filter's choice of allocator, not the size of a
    // frame.
    props->cBuffers = 4;
    props->cbBuffer = 4;
    props->cbAlign = 0;
    props->cbPrefix = 0;
    return S_OK;
}

HRESULT CEncoderInputPin::Receive(IMediaSample* sample) {
    // Samples that arrive outside streaming are dropped with S_OK, so the upstream filter sees no
    // error.
    if (!m_bActive) return S_OK;
    CBaseInputPin::Receive(sample);
    // Must precede the filter's Receive, because output samples made from this input take their
    // times and flags from the kept record.
    KeepReceivedProps(*SampleProps());
    return m_pEncodeFilter->Receive(sample);
}

void CEncoderInputPin::KeepReceivedProps(const AM_SAMPLE2_PROPERTIES& props) {
    CAutoLock lock(&m_csReceivedProps);
    m_ReceivedProps = props;
    // Both pointers belong to the sample and would dangle once it is released, while the record
    // may be read later.
    m_ReceivedProps.pMediaType = nullptr;
    m_ReceivedProps.pbBuffer = nullptr;
}

AM_SAMPLE2_PROPERTIES CEncoderInputPin::ReceivedProps() {
    CAutoLock lock(&m_csReceivedProps);
    // Returned by value under the lock, so a reader gets one sample's record and not a mixture of
    // two.
    return m_ReceivedProps;
}

HRESULT CEncoderInputPin::GetService(REFGUID service, REFIID riid, LPVOID* object) {
    CheckPointer(object, E_POINTER);
    *object = nullptr;
    if (service != MR_VIDEO_ACCELERATION_SERVICE) return E_NOTIMPL;
    if (riid == IID_IDirect3DDeviceManager9) {
        IDirect3DDeviceManager9* manager = m_pEncodeFilter->GetD3DDeviceManager();
        // E_FAIL tells a caller that the service is known but has no device manager at present;
        // unknown services and interfaces get E_NOTIMPL.
        if (manager == nullptr) return E_FAIL;
        *object = manager;  // carries the reference GetD3DDeviceManager added
        return S_OK;
    }
    if (riid == IID_IDirectXVideoMemoryConfiguration)
        return GetInterface(static_cast<IDirectXVideoMemoryConfiguration*>(this), object);
    return E_NOTIMPL;
}

HRESULT CEncoderInputPin::GetAvailableSurfaceTypeByIndex(DWORD typeIndex, DXVA2_SurfaceType* type) {
    CheckPointer(type, E_POINTER);
    // There is a single surface type, at index 0; a caller that counts upwards is stopped at index
    // 1.
    if (typeIndex != 0) return E_NOTIMPL;
    *type = DXVA2_SurfaceType_DecoderRenderTarget;
    return S_OK;
}

// Nothing to store, since only one surface type is offered.
HRESULT CEncoderInputPin::SetSurfaceType(DXVA2_SurfaceType) { return S_OK; }
