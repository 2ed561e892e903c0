/*
 * Implements deep copying, comparison and release of DirectShow media type records, whose format
 * block comes from CoTaskMemAlloc and whose pUnk is a counted reference. CMediaType manages both
 * through the free functions at the end: assignment goes through Set, which frees the old contents
 * and then calls CopyMediaType, and the destructor calls FreeMediaType. The code keeps cbFormat
 * and pbFormat in step, so a zero length goes with a null pointer. A copy that runs out of memory
 * leaves a record without a format block or pUnk, which can still be freed.
 */
#include "mtype.h"

#include <cstring>

#include "combase.h"

CMediaType::CMediaType() { InitMediaType(); }

CMediaType::CMediaType(const GUID* type) {
    InitMediaType();
    majortype = *type;
}

// *phr is written only on failure, so the caller must set it to a success code beforehand.
CMediaType::CMediaType(const AM_MEDIA_TYPE& mt, HRESULT* phr) {
    InitMediaType();
    HRESULT hr = CopyMediaType(this, &mt);
    if (FAILED(hr) && phr) *phr = hr;
}

CMediaType::CMediaType(const CMediaType& mt, HRESULT* phr) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(mt), phr) {}

CMediaType::~CMediaType() { FreeMediaType(*this); }

// Assignment drops the result of Set; call Set directly where running out of memory must be
// noticed.
CMediaType& CMediaType::operator=(const CMediaType& mt) {
    Set(mt);
    return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& mt) {
    Set(mt);
    return *this;
}

// Sample size, the fixed-size and compression flags and pUnk do not take part in the comparison.
bool CMediaType::operator==(const CMediaType& mt) const {
    return majortype == mt.majortype && subtype == mt.subtype && formattype == mt.formattype &&
           cbFormat == mt.cbFormat && (cbFormat == 0 || std::memcmp(pbFormat, mt.pbFormat, cbFormat) == 0);
}

HRESULT CMediaType::Set(const CMediaType& mt) { return Set(static_cast<const AM_MEDIA_TYPE&>(mt)); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& mt) {
    // Without this check, self-assignment would free the format block before it could be copied.
    if (&mt == this) return S_OK;
    FreeMediaType(*this);
    HRESULT hr = CopyMediaType(this, &mt);
    return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
}

// Zero means variable size: lSampleSize keeps its old value, but GetSampleSize then reports 0.
void CMediaType::SetSampleSize(ULONG sz) {
    if (sz == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = sz;
    }
}

BOOL CMediaType::SetFormat(const BYTE* pformat, ULONG length) {
    if (length && !pformat) return FALSE;
    // A null return is a failure only for a nonzero length; for length 0 it means the block was
    // released as asked.
    if (!AllocFormatBuffer(length) && length) return FALSE;
    if (length) std::memcpy(pbFormat, pformat, length);
    return TRUE;
}

void CMediaType::ResetFormatBuffer() {
    if (pbFormat) CoTaskMemFree(pbFormat);
    cbFormat = 0;
    pbFormat = nullptr;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
    if (length == 0) {
        ResetFormatBuffer();
        return nullptr;
    }
    // A block of the same length is reused with its old bytes, so callers must not count on zeroes
    // here.
    if (cbFormat == length && pbFormat) return pbFormat;
    BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block) return nullptr;
    std::memset(block, 0, length);
    // The old block is released only once the new one exists, so a failed allocation leaves the
    // format as it was.
    ResetFormatBuffer();
    pbFormat = block;
    cbFormat = length;
    return block;
}

// Keeps the old bytes that fit and zeroes the rest. Growing from 88 to 100 bytes copies 88 and
// leaves 12 zero; shrinking from 88 to 40 keeps the first 40.
BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
    if (length == 0) {
        ResetFormatBuffer();
        return nullptr;
    }
    BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block) return nullptr;
    std::memset(block, 0, length);
    if (pbFormat) std::memcpy(block, pbFormat, cbFormat < length ? cbFormat : length);
    ResetFormatBuffer();
    pbFormat = block;
    cbFormat = length;
    return block;
}

// Overwrites the fields without freeing anything, so the object must not own a format block or
// pUnk at this point.
void CMediaType::InitMediaType() {
    std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
    lSampleSize = 1;
    bFixedSizeSamples = TRUE;
}

BOOL CMediaType::MatchesPartial(const CMediaType* p) const {
    if (p->majortype != GUID_NULL && majortype != p->majortype) return FALSE;
    if (p->subtype != GUID_NULL && subtype != p->subtype) return FALSE;
    // Format bytes are compared only when the partial type names a format type. One with just a
    // major type set therefore accepts any subtype and any format block.
    if (p->formattype != GUID_NULL) {
        if (formattype != p->formattype) return FALSE;
        if (cbFormat != p->cbFormat) return FALSE;
        if (cbFormat && std::memcmp(pbFormat, p->pbFormat, cbFormat) != 0) return FALSE;
    }
    return TRUE;
}

BOOL CMediaType::IsPartiallySpecified() const {
    return majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL;
}

// Releases what the record owns but not the record itself. The fields are cleared, so a second
// call does nothing.
void FreeMediaType(AM_MEDIA_TYPE& mt) {
    if (mt.cbFormat != 0 || mt.pbFormat) {
        CoTaskMemFree(mt.pbFormat);
        mt.cbFormat = 0;
        mt.pbFormat = nullptr;
    }
    if (mt.pUnk) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

// The record itself must come from CoTaskMemAlloc, as those from CreateMediaType do.
void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
    if (!pmt) return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc) {
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!pmt) return nullptr;
    if (FAILED(CopyMediaType(pmt, pSrc))) {
        // Freeing the bare record is enough, because a failed CopyMediaType leaves nothing in it
        // to release.
        CoTaskMemFree(pmt);
        return nullptr;
    }
    return pmt;
}

// The target's old contents are overwritten, not freed, so a target that owns anything must go
// through FreeMediaType first.
HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource) {
    CheckPointer(pmtTarget, E_POINTER);
    CheckPointer(pmtSource, E_POINTER);
    *pmtTarget = *pmtSource;
    if (pmtSource->cbFormat != 0 && pmtSource->pbFormat) {
        pmtTarget->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
        if (!pmtTarget->pbFormat) {
            // The structure copy brought over pUnk without a reference of its own; clearing it
            // keeps a later FreeMediaType from releasing the source's reference.
            pmtTarget->cbFormat = 0;
            pmtTarget->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
    } else {
        pmtTarget->cbFormat = 0;
        pmtTarget->pbFormat = nullptr;
    }
    if (pmtTarget->pUnk) pmtTarget->pUnk->AddRef();
    return S_OK;
}

// The result points into the format block and is valid only as long as that block is.
const BITMAPINFOHEADER* KvVideoBitmapHeader(const AM_MEDIA_TYPE* pmt) {
    if (!pmt || !pmt->pbFormat) return nullptr;
    if (pmt->formattype == FORMAT_VideoInfo && pmt->cbFormat >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<const VIDEOINFOHEADER*>(pmt->pbFormat)->bmiHeader;
    if (pmt->formattype == FORMAT_VideoInfo2 && pmt->cbFormat >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<const VIDEOINFOHEADER2*>(pmt->pbFormat)->bmiHeader;
    return nullptr;
}
