// The filter object: construction and destruction, the COM surface, the pin table and the
// DXVA fast-copy library.
#include "filter/EncodeFilter.h"

#include <new>
#include <string>

#include "filter/EncoderInputPin.h"
#include "filter/EncoderOutputPin.h"
#include "filter/SubPicInputPin.h"
#include "imaging/FramePreprocessor.h"
#include "module/AlignedAlloc.h"
#include "module/KVLog.h"
#include "ui/FilterStatus.h"

namespace {

// The name of this source file without its folder, for the construction log line.
std::wstring SourceFileName() {
    // For a path such as "src/filter/EncodeFilter.cpp" the last separator is at index 10, so the
    // name starts at 11; a path without a separator is used whole. Widening byte by byte is right
    // for ASCII names.
    const std::string path = __FILE__;
    const size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return std::wstring(name.begin(), name.end());
}

}  // namespace

// The constructor cannot return a result, so it reports through hr. A filter that reports failure
// is deleted here, which means the destructor also runs on objects with some members still null.
CUnknown* CEncodeFilter::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    HRESULT hr = S_OK;
    CEncodeFilter* filter = new (std::nothrow) CEncodeFilter(L"Korvane Video Encoder", outer, &hr);
    if (filter == nullptr) hr = E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete filter;
        filter = nullptr;
    }
    if (phr) *phr = hr;
    return filter;
}

// Builds the members in dependency order and reports one result at the end instead of stopping at
// the first failure. The name argument is ignored; the base filter gets a fixed one.
CEncodeFilter::CEncodeFilter(LPCTSTR, LPUNKNOWN outer, HRESULT* phr)
    : CBaseFilter(L"Korvane Video Encoder", outer, &m_csFilter, CLSID_EncodeFilter) {
    m_dwFourCC = MAKEFOURCC('H', '2', '6', '4');
    m_pfnCreateEncoder = CreateTransformObject;
    InitEncodingModes(m_EncodingMode);
    m_VppParam.de_interlace = -1;
    m_VppParam.vpp_option1 = -1;
    m_VppParam.vpp_option2 = -1;
    m_VppParam.resize_mode = VPP_RESIZE_STRETCH;
    m_pSupportedTypes = static_cast<INT*>(AlignedAlloc64(SUPPORTED_TYPES_BYTES));

    // The input pin asks for the device manager while it is made, so the library comes first.
    m_VGAType = GetVGAType();
    // The result is dropped on purpose: without the library, or with another graphics vendor,
    // m_Dxva stays empty and its getters return null.
    if (m_VGAType == VGA_AMD || m_VGAType == VGA_INTEL) LoadDXVACheck();

    HRESULT hrPins = S_OK;
    // A failed allocation leaves the pointer null but hrPins at S_OK, so it is MembersCreated that
    // catches it. A failure reported by a pin's constructor sets hrPins and skips the pins after
    // it.
    m_pInPin = new (std::nothrow) CEncoderInputPin(L"Video In", this, &m_csFilter, &hrPins, L"Video In");
    if (SUCCEEDED(hrPins))
        m_pOutPin = new (std::nothrow) CEncoderOutputPin(L"Video Out", this, &m_csFilter, &hrPins, L"Video Out");
    if (SUCCEEDED(hrPins))
        m_pSubPicPin = new (std::nothrow) CSubPicInputPin(L"SubPic In", this, &m_csFilter, &hrPins, L"SubPic In");

    InitColorConv();
    m_pFramePreprocessor = new (std::nothrow) CFramePreprocessor();
    m_pSubPicBuffer = static_cast<SUBPIC_BUFFER*>(AlignedAlloc64(sizeof(SUBPIC_BUFFER)));

    m_pStatus = new (std::nothrow) CFilterStatus();
    if (m_pStatus) m_pStatus->FindStatusWindow();

    // Every other part relies on these members, so a filter without one of them is not made.
    if (phr) *phr = FAILED(hrPins) ? hrPins : (MembersCreated() ? S_OK : E_OUTOFMEMORY);

    KVLOG_Print(5, L"enter %s() in file %s, line %d", L"CEncodeFilter::CEncodeFilter", SourceFileName().c_str(),
                __LINE__);
    KVLOG_Print(5, L"m_VGAType is %d", m_VGAType);
}

// Covers the allocations that have no result code of their own. A missing DXVA library does not
// count, because the filter works without it.
bool CEncodeFilter::MembersCreated() const {
    return m_pSupportedTypes && m_pInPin && m_pOutPin && m_pSubPicPin && m_pFramePreprocessor && m_pSubPicBuffer &&
           m_pStatus;
}

// Tears down in the order of use: whatever can still call back or write into buffers goes first,
// then the memory and helper objects. It must cope with a filter that was only partly constructed.
CEncodeFilter::~CEncodeFilter() {
    KVLOG_Print(5, L"enter CEncodeFilter::~CEncodeFilter()");
    AlignedFree64(m_pInputFormat);
    m_pInputFormat = nullptr;

    // The engine goes before the queued samples: an engine thread may still write into their
    // buffers or report a unit until the engine is gone. The filter holds one reference.
    if (m_bUseSimpleCodecGraph) DeleteSimpleCodecGraph();
    if (m_pEncoder) {
        m_pEncoder->Release();
        m_pEncoder = nullptr;
    }
    {
        // Each queued sample carries one reference, which is given back here so that its allocator
        // can reclaim the buffer.
        CAutoLock lock(&m_csOutSampleList);
        while (!m_OutSampleList.empty()) {
            m_OutSampleList.front()->Release();
            m_OutSampleList.pop_front();
        }
    }
    AlignedFree64(m_pConvBuffer);
    AlignedFree64(m_pEncoderParam);
    AlignedFree64(m_pSupportedTypes);
    m_pConvBuffer = nullptr;
    m_pEncoderParam = nullptr;
    m_pSupportedTypes = nullptr;

    // The member's own destructor calls Unload again later; by then the fields are cleared and it
    // does nothing.
    m_Dxva.Unload();

    if (m_pFramePreprocessor) {
        m_pFramePreprocessor->Uninit();
        delete m_pFramePreprocessor;
        m_pFramePreprocessor = nullptr;
    }
    AlignedFree64(m_pResizeBuffer);
    m_pResizeBuffer = nullptr;

    // The pins were given this filter and m_csFilter, so they are deleted while both still exist.
    // Deleting a pin that was never made is harmless.
    delete m_pInPin;
    delete m_pOutPin;
    delete m_pSubPicPin;
    m_pInPin = nullptr;
    m_pOutPin = nullptr;
    m_pSubPicPin = nullptr;

    if (m_pSubPicBuffer) {
        // The picture is a separate block reached only through the record, so it has to be freed
        // before the record.
        AlignedFree64(m_pSubPicBuffer->pbPicture);
        AlignedFree64(m_pSubPicBuffer);
        m_pSubPicBuffer = nullptr;
    }

    delete m_pStatus;
    m_pStatus = nullptr;
    KVLOG_Print(5, L"leave CEncodeFilter::~CEncodeFilter()");
}

HRESULT CEncodeFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    // The cast selects the right base of the multiply inherited object, as each interface has its
    // own vtable pointer. GetInterface adds the reference that the caller must release.
    if (riid == IID_IEncodeFilter) return GetInterface(static_cast<IEncodeFilter*>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Must agree with GetPin, which the base class's pin enumerator calls with indices from 0 up to
// this count.
int CEncodeFilter::GetPinCount() { return 3; }

CBasePin* CEncodeFilter::GetPin(int n) {
    if (n == 0) return m_pInPin;
    if (n == 1) return m_pSubPicPin;
    return m_pOutPin;
}

HRESULT CEncodeFilter::GetClassID(CLSID* pClsID) { return CBaseFilter::GetClassID(pClsID); }

HRESULT CEncodeFilter::GetPages(CAUUID* pages) {
    CheckPointer(pages, E_POINTER);
    pages->cElems = 1;
    // COM hands this array over to the caller, who frees it with CoTaskMemFree, so it has to come
    // from the COM task allocator and not from new.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (pages->pElems == nullptr) return E_OUTOFMEMORY;
    pages->pElems[0] = CLSID_EncodeProperty;
    return S_OK;
}

// Repeated calls are cheap: a library that is already loaded is kept and S_OK is returned.
HRESULT CEncodeFilter::LoadDXVACheck() { return m_Dxva.LoadDXVACheckLibrary() ? S_OK : E_FAIL; }
