// "Video Out": the output media types per codec type, the downstream allocator's buffers, and
// the two filter operations that make and send output samples.
#include "filter/EncoderOutputPin.h"

#include <atomic>
#include <cstdlib>

#include <dshow/frametime.h>

#include "filter/EncodeFilter.h"
#include "filter/EncodeFilterShared.h"
#include "filter/EncoderInputPin.h"
#include "module/AlignedAlloc.h"
#include "module/KVLog.h"
#include "ui/FilterStatus.h"

namespace {

// MAKEFOURCC puts the first character into the lowest byte, so the letters appear in reading order
// in memory.
constexpr DWORD kFourCC_H264 = MAKEFOURCC('H', '2', '6', '4');
constexpr DWORD kFourCC_MPG1 = MAKEFOURCC('M', 'P', 'G', '1');
constexpr DWORD kFourCC_MPG2 = MAKEFOURCC('M', 'P', 'G', '2');
constexpr DWORD kFourCC_MP4V = MAKEFOURCC('M', 'P', '4', 'V');
constexpr DWORD kFourCC_XVID = MAKEFOURCC('X', 'V', 'I', 'D');
constexpr DWORD kFourCC_DX50 = MAKEFOURCC('D', 'X', '5', '0');
constexpr DWORD kFourCC_MJPG = MAKEFOURCC('M', 'J', 'P', 'G');
constexpr DWORD kFourCC_H263 = MAKEFOURCC('H', '2', '6', '3');
// Serves only to build the subtype GUID of the later H.263 positions; biCompression stays
// kFourCC_H263 there.
constexpr DWORD kFourCC_s263 = MAKEFOURCC('s', '2', '6', '3');

// Even positions carry a VIDEOINFOHEADER2 and odd ones a VIDEOINFOHEADER, so the count has to stay
// even to offer both for each subtype.
constexpr int kOutputPositions = 2;          // one VIDEOINFOHEADER2 and one VIDEOINFOHEADER
constexpr int kOutputPositionsMulti = 6;     // own H.264 and H.263: three subtypes
constexpr LONG kOutputBufferCount = 15;
// Used by GetMediaType only when neither an output size nor a source size is known.
constexpr LONG kDefaultWidth = 720;
constexpr LONG kDefaultHeight = 480;

// The subtype and FOURCC of an output position for a codec type; GUID_NULL and 0 for a type
// that has no stream type. fourccIn is the current m_dwFourCC (it chooses the MPEG-4 FOURCC).
struct OutputSubtype {
    GUID subtype;
    DWORD fourcc;
};

OutputSubtype H264Subtype(int position, int profile) {
    // A multiview stream has the same subtype at every position, so only the format type differs
    // between its entries.
    if (profile == H264_PROFILE_MULTIVIEW) return {MEDIASUBTYPE_KV_H264_MVC, kFourCC_H264};
    // Positions go in pairs, one for each format type: 0 and 1 give the first subtype, 2 and 3 the
    // second, and 4 and 5 the third.
    if (position < 2) return {MEDIASUBTYPE_KV_H264_A, kFourCC_H264};
    if (position < 4) return {MEDIASUBTYPE_KV_H264_B, kFourCC_H264};
    return {MEDIASUBTYPE_KV_H264_C, kFourCC_H264};
}

OutputSubtype SubtypeOf(INT encoderType, int position, int profile, DWORD fourccIn) {
    switch (encoderType) {
        case ENCODE_MPEG1:
        case ENCODE_VCD: return {MEDIASUBTYPE_MPEG1Payload, kFourCC_MPG1};
        case ENCODE_MPEG2:
        case ENCODE_SVCD:
        case ENCODE_DVD:
        case ENCODE_INTELMPEG2:
        case ENCODE_INTELDVD:
        // The engine bit is part of the case value, so a combination that is not listed falls
        // through to default even if its codec is known above.
        case ENCODE_ENGINE_ATI | ENCODE_MPEG2:
        case ENCODE_ENGINE_ATI | ENCODE_DVD: return {MEDIASUBTYPE_MPEG2_VIDEO, kFourCC_MPG2};
        case ENCODE_H264:
        case ENCODE_MSH264:
        case ENCODE_INTELH264:
        case ENCODE_ATIH264:
        case ENCODE_NVIDIAH264: return H264Subtype(position, profile);
        case ENCODE_MPEG4: {
            // One of the three known codes is kept as it is; anything else, such as the code left
            // by another codec, becomes MP4V.
            const bool known = fourccIn == kFourCC_MP4V || fourccIn == kFourCC_XVID || fourccIn == kFourCC_DX50;
            return {MEDIASUBTYPE_MP4V, known ? fourccIn : kFourCC_MP4V};
        }
        case ENCODE_VC1: return {MEDIASUBTYPE_KV_VC1, KV_FOURCC_VC1};
        case ENCODE_MJPEG: return {MEDIASUBTYPE_MJPG, kFourCC_MJPG};
        case ENCODE_H263: return {position < 2 ? MEDIASUBTYPE_H263 : FourCCGuid(kFourCC_s263), kFourCC_H263};
        default: return {GUID_NULL, 0};
    }
}

// The start of the sample delivered last, by any filter; it serves only the log.
std::atomic<REFERENCE_TIME> g_rtLastDeliveredStart{0};

}  // namespace

// ---- filter operations ------------------------------------------------------------------------

HRESULT CEncodeFilter::GetMediaType(int position, CMediaType* mt) {
    CheckPointer(mt, E_POINTER);
    // Size, bit rate and frame time of the output derive from the input, so there is nothing to
    // offer before the input is connected.
    if (m_pInPin == nullptr || !m_pInPin->IsConnected()) return E_UNEXPECTED;
    if (position < 0) return E_INVALIDARG;
    const bool multi = m_iEncoderType == ENCODE_H264 || m_iEncoderType == ENCODE_H263;
    // VFW_S_NO_MORE_ITEMS is a success code, so a caller has to compare with S_OK; SUCCEEDED would
    // take an unfilled type for a valid one.
    if (position >= (multi ? kOutputPositionsMulti : kOutputPositions)) return VFW_S_NO_MORE_ITEMS;

    // Held because this call also writes members: it may fix the output size and it updates
    // m_dwFourCC.
    CAutoLock lock(&m_csReceive);
    // A type handed in again (enumerators reuse theirs) gives its old block back first.
    FreeMediaType(*mt);
    mt->InitMediaType();
    // An unset output size adopts the source size and keeps it, so DecideBufferSize later works
    // with the size offered here.
    if (m_iOutWidth == 0) m_iOutWidth = m_iSrcWidth;
    if (m_iOutHeight == 0) m_iOutHeight = m_iSrcHeight;

    const bool odd = (position & 1) != 0;
    BYTE* format = mt->AllocFormatBuffer(odd ? sizeof(VIDEOINFOHEADER) : sizeof(VIDEOINFOHEADER2));
    if (format == nullptr) return E_OUTOFMEMORY;
    // Fields not set below, such as rcTarget and biSizeImage, are thus 0 and not leftover memory.
    std::memset(format, 0, odd ? sizeof(VIDEOINFOHEADER) : sizeof(VIDEOINFOHEADER2));

    // VIDEOINFOHEADER and VIDEOINFOHEADER2 share their first 48 bytes.
    auto* head = reinterpret_cast<VIDEOINFOHEADER*>(format);
    // Past the shared part the two layouts differ: the bitmap header starts at byte 48 in one and
    // at byte 72 in the other.
    BITMAPINFOHEADER* bmi = odd ? &head->bmiHeader : &reinterpret_cast<VIDEOINFOHEADER2*>(format)->bmiHeader;
    bmi->biSize = sizeof(BITMAPINFOHEADER);
    // std::abs lets a negative size through unchanged, so only 0 is replaced by the default.
    bmi->biWidth = std::abs(m_iOutWidth) >= 1 ? m_iOutWidth : kDefaultWidth;
    bmi->biHeight = std::abs(m_iOutHeight) >= 1 ? m_iOutHeight : kDefaultHeight;
    if (m_iEncoderType == ENCODE_MJPEG) {
        bmi->biPlanes = 1;
        bmi->biBitCount = 24;
    } else if (m_iEncoderType == ENCODE_H263) {
        bmi->biBitCount = 24;
    }

    head->rcSource = {0, 0, bmi->biWidth, bmi->biHeight};
    head->dwBitRate = m_pInputFormat ? m_pInputFormat->dwBitRate : 0;
    const REFERENCE_TIME targetTime = m_pEncoderParam ? KvFrameTimeOfRate(m_pEncoderParam->target_frame_rate) : 0;
    // A target rate of 0 means that none was chosen, and the frame time of the input passes
    // through.
    if (m_pEncoderParam && m_pEncoderParam->target_frame_rate != 0.0)
        head->AvgTimePerFrame = targetTime;
    else
        head->AvgTimePerFrame = m_pInputFormat ? m_pInputFormat->AvgTimePerFrame : 0;
    if (!odd) {
        auto* vih2 = reinterpret_cast<VIDEOINFOHEADER2*>(format);
        const INT ax = m_pEncoderParam ? m_pEncoderParam->target_aspect_x : 0;
        const INT ay = m_pEncoderParam ? m_pEncoderParam->target_aspect_y : 0;
        // A target value of 0 means unset; the aspect ratio taken from the input is used in its
        // place.
        vih2->dwPictAspectRatioX = static_cast<DWORD>(ax != 0 ? ax : m_iAspectX);
        vih2->dwPictAspectRatioY = static_cast<DWORD>(ay != 0 ? ay : m_iAspectY);
    }

    // The h264 settings are read only when the block is for H.264; for any other format the
    // profile counts as 0.
    const int profile =
        (m_pEncoderParam && EncodeFormatOf(m_pEncoderParam->video_format_type) == ENCODE_H264) ? m_pEncoderParam->h264.profile : 0;
    const OutputSubtype out = SubtypeOf(m_iEncoderType, position, profile, m_dwFourCC);
    mt->SetSubtype(&out.subtype);
    bmi->biCompression = out.fourcc;
    // Stored because the next call passes it to SubtypeOf again. For MPEG-4 a stored XVID
    // therefore stays XVID, whereas after H.264 the stored code is H264 and MP4V is chosen.
    m_dwFourCC = out.fourcc;
    mt->SetFormatType(odd ? &FORMAT_VideoInfo : &FORMAT_VideoInfo2);
    mt->SetType(&MEDIATYPE_Video);
    mt->SetTemporalCompression(TRUE);
    return S_OK;
}

HRESULT CEncodeFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    CheckPointer(allocator, E_POINTER);
    CheckPointer(request, E_POINTER);
    if (m_pInPin == nullptr || !m_pInPin->IsConnected()) return E_UNEXPECTED;
    ALLOCATOR_PROPERTIES actual = {};
    HRESULT hr = allocator->GetProperties(&actual);
    if (FAILED(hr)) return hr;

    // The output size counts only when both sides are set; otherwise both come from the source, so
    // the two are not mixed.
    const bool useOut = m_iOutWidth != 0 && m_iOutHeight != 0;
    const size_t w = static_cast<size_t>(std::abs(useOut ? m_iOutWidth : m_iSrcWidth));
    const size_t h = static_cast<size_t>(std::abs(useOut ? m_iOutHeight : m_iSrcHeight));
    // One uncompressed 4:2:0 frame serves as the room for one encoded unit: 720x480 gives 518400
    // bytes. The arithmetic is done in size_t, ahead of the narrowing to LONG.
    const size_t bytes = w * h * 3 / 2;
    // cbBuffer is a LONG; a larger product would turn negative in the cast.
    if (bytes > static_cast<size_t>(0x7FFFFFFF)) return E_FAIL;
    // Replaces the count and size that came in with the request, while its alignment and prefix
    // are passed on unchanged.
    request->cBuffers = kOutputBufferCount;
    request->cbBuffer = static_cast<LONG>(bytes);

    hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // SetProperties may succeed and still grant less than was asked, so the granted figures have
    // to be compared.
    if (actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer) return E_FAIL;
    m_iBufferCount = actual.cBuffers;
    return S_OK;
}

// On success the caller owns one reference to the sample, which Deliver gives up.
HRESULT CEncodeFilter::InitializeOutputSample(IMediaSample* input, IMediaSample** output) {
    CheckPointer(output, E_POINTER);
    *output = nullptr;
    if (m_pInPin == nullptr || m_pOutPin == nullptr) return E_UNEXPECTED;
    // A copy, because the streaming thread may store the next sample's properties while this runs
    // on another thread.
    const AM_SAMPLE2_PROPERTIES props = m_pInPin->ReceivedProps();
    REFERENCE_TIME start = props.tStart;
    REFERENCE_TIME stop = props.tStop;

    IMediaSample* sample = nullptr;
    // A time is passed only if its flag says that it is valid, and an input that is not a sync
    // point asks for the buffer with AM_GBF_NOTASYNCPOINT.
    HRESULT hr = m_pOutPin->GetDeliveryBuffer(&sample, (props.dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &start : nullptr,
                                              (props.dwSampleFlags & AM_SAMPLE_STOPVALID) ? &stop : nullptr,
                                              (props.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) ? 0 : AM_GBF_NOTASYNCPOINT);
    // A success code without a sample becomes E_FAIL, so S_OK from this method implies a sample.
    if (FAILED(hr) || sample == nullptr) return FAILED(hr) ? hr : E_FAIL;
    *output = sample;

    IMediaSample2* sample2 = nullptr;
    if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2))) && sample2) {
        AM_SAMPLE2_PROPERTIES outProps = {};
        // Reads just the fields in front of tStart. This keeps the buffer's own lActual, which the
        // SetProperties call below writes back.
        hr = sample2->GetProperties(offsetof(AM_SAMPLE2_PROPERTIES, tStart), reinterpret_cast<BYTE*>(&outProps));
        if (SUCCEEDED(hr)) {
            outProps.dwTypeSpecificFlags = props.dwTypeSpecificFlags;
            // The type-change bit stays that of the output buffer, since a format change on the
            // input says nothing about the output type; the other flags follow the input.
            outProps.dwSampleFlags = (outProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) |
                                     (props.dwSampleFlags & ~AM_SAMPLE_TYPECHANGED);
            outProps.tStart = props.tStart;
            outProps.tStop = props.tStop;
            // The record ends before dwStreamId, so the media type and buffer pointers of the
            // output sample are not touched.
            outProps.cbData = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId);
            hr = sample2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId), reinterpret_cast<BYTE*>(&outProps));
        }
        sample2->Release();
        return S_OK;
    }
    // Fallback for a sample without IMediaSample2, whose properties cannot be set in one block.
    KvStampSample(sample, props, input);
    return S_OK;
}

// Uses up the caller's reference whether or not the delivery succeeds, so the sample must not be
// touched afterwards.
HRESULT CEncodeFilter::Deliver(IMediaSample* sample) {
    if (sample == nullptr) return S_OK;
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT hr = sample->GetTime(&start, &stop);
    // Swapped in one atomic step, because several filters and their threads share this value.
    const REFERENCE_TIME previous = g_rtLastDeliveredStart.exchange(start);
    KVLOG_Print(5, L"Encoder Deliver pStart = %I64d, pEnd = %I64d, Delat = %I64d,hr = %d,m_iDeliveryNum = %d", start,
                stop, TimeDifference(start, previous), hr, m_iDeliveryNum);
    KVLOG_Print(5, L"before Encoder m_pOutPin->Deliver  hr = %d,len = %d", hr, sample->GetActualDataLength());
    // Without an output pin the sample still goes through the release and the count below, and the
    // error is reported like a refusal from downstream.
    hr = m_pOutPin ? m_pOutPin->Deliver(sample) : VFW_E_NOT_CONNECTED;
    KVLOG_Print(5, L"after Encoder m_pOutPin->Deliver  hr = %d", hr);
    sample->Release();
    ++m_iDeliveryNum;
    // Downstream's answer goes back to the caller: a refusal there must not pass for success,
    // and the frames after it are not encoded for nobody.
    if (FAILED(hr)) StreamError(hr, L"the downstream filter refused a unit");
    return hr;
}

HRESULT CEncodeFilter::ReconnectOutput() {
    if (m_pOutPin == nullptr || !m_pOutPin->IsConnected()) return S_OK;
    FILTER_STATE state = State_Stopped;
    // A timeout of 0 asks for the state without waiting for a pending transition.
    HRESULT hr = GetState(0, &state);
    if (FAILED(hr)) return hr;
    if (state != State_Stopped) return VFW_E_WRONG_STATE;
    CMediaType mt;
    // Position 0 is the first choice: the VIDEOINFOHEADER2 form of the current codec type, built
    // from the settings as they are now.
    hr = GetMediaType(0, &mt);
    if (FAILED(hr)) return hr;
    return ReconnectPin(m_pOutPin, &mt);
}

// ---- the pin ----------------------------------------------------------------------------------

CEncoderOutputPin::CEncoderOutputPin(LPCTSTR objectName, CEncodeFilter* filter, CCritSec* lock, HRESULT* phr,
                                     LPCWSTR name)
    : CBaseOutputPin(objectName, filter, lock, phr, name), m_pEncodeFilter(filter) {}

CEncoderOutputPin::~CEncoderOutputPin() {
    // The pass-through object exists only if a position or seeking interface was once requested.
    if (m_pPosition) m_pPosition->Release();
}

HRESULT CEncoderOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking) {
        // Created on the first request and kept, so later queries reach the same object. It is
        // given the input pin, through which it passes position and seek calls upstream.
        if (m_pPosition == nullptr) {
            const HRESULT hr = CreatePosPassThru(GetOwner(), FALSE, m_pEncodeFilter->m_pInPin, &m_pPosition);
            if (FAILED(hr)) {
                m_pPosition = nullptr;
                return hr;
            }
        }
        return m_pPosition->QueryInterface(riid, ppv);
    }
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CEncoderOutputPin::CheckMediaType(const CMediaType* mt) {
    CheckPointer(mt, E_POINTER);
    // Goes through the same list that GetMediaType offers and ends when that returns something
    // other than S_OK, so the two cannot disagree.
    for (int position = 0;; ++position) {
        CMediaType offered;
        const HRESULT hr = m_pEncodeFilter->GetMediaType(position, &offered);
        if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
        // Only the three GUIDs are compared; a different size, rate or bitmap header in the
        // proposed format block does not lead to a refusal.
        if (*offered.Type() == *mt->Type() && *offered.Subtype() == *mt->Subtype() &&
            *offered.FormatType() == *mt->FormatType())
            return S_OK;
    }
}

HRESULT CEncoderOutputPin::SetMediaType(const CMediaType* mt) { return CBaseOutputPin::SetMediaType(mt); }

HRESULT CEncoderOutputPin::BreakConnect() { return CBaseOutputPin::BreakConnect(); }

HRESULT CEncoderOutputPin::CompleteConnect(IPin* receivePin) {
    if (m_pEncodeFilter->m_pStatus) m_pEncodeFilter->m_pStatus->ReportOutputConnection(receivePin);
    return CBaseOutputPin::CompleteConnect(receivePin);
}

HRESULT CEncoderOutputPin::GetMediaType(int position, CMediaType* mt) {
    return m_pEncodeFilter->GetMediaType(position, mt);
}

HRESULT CEncoderOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    return m_pEncodeFilter->DecideBufferSize(allocator, request);
}

HRESULT CEncoderOutputPin::InitAllocator(IMemAllocator** allocator) {
    if (allocator) *allocator = nullptr;
    // The pin creates no allocator of its own. The base class turns to this method when the
    // downstream pin's allocator cannot be used, so the connection then fails.
    return VFW_E_NO_ALLOCATOR;
}
