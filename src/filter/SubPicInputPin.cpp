// "SubPic In": converts each sub-picture sample into the shared three-plane record at once.
#include "filter/SubPicInputPin.h"

#include "filter/EncodeFilter.h"
#include "filter/EncoderInputPin.h"
#include "filter/PlanarFrame.h"
#include "filter/SubPicBuffer.h"
#include "module/AlignedAlloc.h"

namespace {

// The size the picture block of a colour space gets (at least the w x h x 1.5 bytes written).
size_t PictureBlockSize(INT colorSpace, size_t w, size_t h) {
    switch (colorSpace) {
        case COLORSPACE_RGB24: return w * h * 3;
        case COLORSPACE_RGB32: return w * h * 4;
        case COLORSPACE_YUY2:
        case COLORSPACE_UYVY:
        case COLORSPACE_YVYU: return w * h * 2;
        default: return static_cast<size_t>(static_cast<double>(w) * static_cast<double>(h) * 1.5);
    }
}

}  // namespace

CSubPicInputPin::CSubPicInputPin(LPCTSTR objectName, CEncodeFilter* filter, CCritSec* lock, HRESULT* phr,
                                 LPCWSTR name)
    : CBaseInputPin(objectName, filter, lock, phr, name), m_pEncodeFilter(filter) {}

CSubPicInputPin::~CSubPicInputPin() {
    CAutoLock lock(&m_pEncodeFilter->m_csSubPic);
    FreePicture();
}

void CSubPicInputPin::FreePicture() {
    SUBPIC_BUFFER* record = m_pEncodeFilter->m_pSubPicBuffer;
    if (record == nullptr) return;
    AlignedFree64(record->pbPicture);
    record->pbPicture = nullptr;
}

HRESULT CSubPicInputPin::CheckMediaType(const CMediaType* mt) { return m_pEncodeFilter->CheckInputType(mt); }

HRESULT CSubPicInputPin::SetMediaType(const CMediaType* mt) {
    CheckPointer(mt, E_POINTER);
    if (mt->FormatLength() == 0) return E_INVALIDARG;
    // Only a format whose sizes add up is taken: any other would leave a row length and picture
    // size that do not belong to the new subtype.
    VIDEO_FORMAT_DESC desc;
    if (FAILED(DescribeVideoFormat(*mt->Subtype(), *mt->FormatType(), mt->Format(), mt->FormatLength(), &desc)))
        return E_INVALIDARG;
    const size_t block = PictureBlockSize(desc.colorSpace, static_cast<size_t>(desc.width),
                                          static_cast<size_t>(desc.height));

    {
        CAutoLock lock(&m_pEncodeFilter->m_csSubPic);
        m_iWidth = desc.width;
        m_iHeight = desc.height;
        m_iRowLength = desc.stride;
        m_iOrientation = desc.orientation;
        m_pfnToPlanar = g_ColorConvRows[desc.colorSpace][0].plain.toPlanar;
        m_cbSample = SourceFrameBytes(desc.colorSpace, desc.stride, desc.width, desc.height);

        SUBPIC_BUFFER* record = m_pEncodeFilter->m_pSubPicBuffer;
        if (record) {
            record->cbPicture = static_cast<UINT>(block);
            // A new subtype at the same size keeps the block: every block holds the planes.
            if (desc.width != record->nPicWidth || desc.height != record->nPicHeight) FreePicture();
            record->nPicWidth = desc.width;
            record->nPicHeight = desc.height;
            if (record->pbPicture == nullptr) record->pbPicture = static_cast<BYTE*>(AlignedAlloc64(record->cbPicture));
        }
    }
    return CBasePin::SetMediaType(mt);
}

HRESULT CSubPicInputPin::BreakConnect() {
    {
        CAutoLock lock(&m_pEncodeFilter->m_csSubPic);
        FreePicture();
    }
    return CBaseInputPin::BreakConnect();
}

HRESULT CSubPicInputPin::CompleteConnect(IPin* receivePin) {
    // The overlay needs a video input first.
    if (m_pEncodeFilter->m_nConnectedInputs == 0) return E_FAIL;
    const HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
    if (SUCCEEDED(hr)) ++m_pEncodeFilter->m_nConnectedInputs;
    return hr;
}

HRESULT CSubPicInputPin::Disconnect() {
    CAutoLock lock(m_pLock);
    if (IsConnected() && m_pEncodeFilter->m_nConnectedInputs > 0) --m_pEncodeFilter->m_nConnectedInputs;
    return CBaseInputPin::Disconnect();
}

HRESULT CSubPicInputPin::Receive(IMediaSample* sample) {
    CheckPointer(sample, E_POINTER);
    CBaseInputPin::Receive(sample);

    // A sample that carries a new type brings its own size and layout.
    CMediaType carried;
    if (HRESULT hr = GetCarriedMediaType(sample, &carried); hr != S_FALSE) {
        if (SUCCEEDED(hr)) hr = CheckMediaType(&carried);
        if (SUCCEEDED(hr)) hr = SetMediaType(&carried);
        if (FAILED(hr)) return hr;
    }

    BYTE* buffer = nullptr;
    const HRESULT hr = sample->GetPointer(&buffer);
    if (FAILED(hr) || buffer == nullptr) return FAILED(hr) ? hr : E_POINTER;
    const LONG length = sample->GetActualDataLength();

    CAutoLock lock(&m_pEncodeFilter->m_csSubPic);
    SUBPIC_BUFFER* record = m_pEncodeFilter->m_pSubPicBuffer;
    // A sample shorter than one picture of the connected type is not read.
    if (record == nullptr || record->pbPicture == nullptr || m_pfnToPlanar == nullptr || length < 0 ||
        static_cast<size_t>(length) < m_cbSample)
        return hr;
    ConvertToPlanar(m_pfnToPlanar, record->pbPicture, m_iWidth, m_iHeight, buffer, m_iRowLength, m_iOrientation);
    return hr;
}
