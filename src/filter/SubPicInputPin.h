// The "SubPic In" pin: each sample it receives becomes the overlay that the frame road lays over
// every following video frame, kept as three 4:2:0 planes in the filter's SUBPIC_BUFFER.
#pragma once

#include <cstddef>

#include <dshow/streams.h>

#include "colorconv/ColorConv.h"

class CEncodeFilter;

class CSubPicInputPin : public CBaseInputPin {
public:
    CSubPicInputPin(LPCTSTR objectName, CEncodeFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name);
    ~CSubPicInputPin() override;

    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT SetMediaType(const CMediaType* mt) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT Disconnect() override;
    HRESULT Receive(IMediaSample* sample) override;

    CEncodeFilter* m_pEncodeFilter;
    ColorConvToPlanarFn m_pfnToPlanar = nullptr;
    INT m_iWidth = 0;
    INT m_iHeight = 0;
    INT m_iRowLength = 0;    // bytes of one source row
    INT m_iOrientation = 1;  // -1: bottom-up source rows
    size_t m_cbSample = 0;   // bytes the conversion reads from one sample

private:
    // Frees the kept picture; the caller holds the record's lock.
    void FreePicture();
};
