// Push sources: CSource holds the output pins; each CSourceStream runs a worker thread that
// fills buffers from the downstream allocator and delivers them. Commands from the control
// thread (pause, run, stop, exit) are checked between buffers.
#pragma once

#include "amfilter.h"

class CSourceStream;

class CSource : public CBaseFilter {
public:
    CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* phr);
    CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid);
    ~CSource() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    CCritSec* pStateLock() { return &m_cStateLock; }
    HRESULT AddPin(CSourceStream* pStream);
    HRESULT RemovePin(CSourceStream* pStream);
    HRESULT FindPin(LPCWSTR Id, IPin** ppPin) override;
    int FindPinNumber(IPin* iPin);

protected:
    int m_iPins = 0;
    CSourceStream** m_paStreams = nullptr;
    CCritSec m_cStateLock;  // the filter lock: state and connections
};

class CSourceStream : public CAMThread, public CBaseOutputPin {
public:
    CSourceStream(LPCTSTR pObjectName, HRESULT* phr, CSource* pms, LPCWSTR pName);
    ~CSourceStream() override;

    // Fills one buffer: S_OK delivers it, S_FALSE ends the stream, an error ends it and
    // reports EC_ERRORABORT.
    virtual HRESULT FillBuffer(IMediaSample* pSample) = 0;
    virtual HRESULT OnThreadCreate() { return NOERROR; }
    virtual HRESULT OnThreadDestroy() { return NOERROR; }
    virtual HRESULT OnThreadStartPlay() { return NOERROR; }
    virtual HRESULT DoBufferProcessingLoop();

    HRESULT Active() override;
    HRESULT Inactive() override;

    // One proposed type by default (GetMediaType(CMediaType*)); CheckMediaType accepts only it.
    HRESULT CheckMediaType(const CMediaType* pMediaType) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    virtual HRESULT GetMediaType(CMediaType* pMediaType);

    HRESULT QueryId(LPWSTR* Id) override;

protected:
    enum Command { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
    HRESULT Init() { return (HRESULT)CallWorker(CMD_INIT); }
    HRESULT Exit() { return (HRESULT)CallWorker(CMD_EXIT); }
    HRESULT Run() { return (HRESULT)CallWorker(CMD_RUN); }
    HRESULT Pause() { return (HRESULT)CallWorker(CMD_PAUSE); }
    HRESULT Stop() { return (HRESULT)CallWorker(CMD_STOP); }
    Command GetRequest() { return (Command)CAMThread::GetRequest(); }
    BOOL CheckRequest(Command* pCom) { return CAMThread::CheckRequest(reinterpret_cast<DWORD*>(pCom)); }

    DWORD ThreadProc() override;

    CSource* m_pFilter;
};
