// Interfaces of the media-graph platform. Methods are declared in slot order; no interface
// has a virtual destructor.
#pragma once

#include "types.h"
#include "uuids.h"

// Declares the abstract contracts through which filters, pins, allocators, samples, the graph and
// its clients call one another; it holds no state and no method bodies. Commands enter at
// IMediaControl and reach the filters through IMediaFilter. Data moves as IMediaSample buffers,
// taken from an IMemAllocator and handed downstream through IMemInputPin::Receive, while end of
// stream and flushes travel beside it on IPin. Filters report back through IMediaEventSink, and
// clients read the results from IMediaEvent. The forward declarations are needed because the
// interfaces name one another in cycles.
struct IPin;
struct IBaseFilter;
struct IEnumPins;
struct IEnumMediaTypes;
struct IEnumFilters;
struct IReferenceClock;
struct IMediaSample;
struct IMemAllocator;
struct IFilterGraph;
// These types appear below only behind pointers, so an incomplete declaration is enough to compile
// the signatures.
struct ITypeInfo;
struct DISPPARAMS;
struct VARIANT;
struct EXCEPINFO;
struct tagMSG;

// Root of the filter chain IPersist, IMediaFilter, IBaseFilter. With the three IUnknown methods in
// slots 0 to 2, GetClassID is slot 3, Stop slot 4 and IBaseFilter::EnumPins slot 10; a method
// added here would shift them all.
struct IPersist : public IUnknown {
    virtual HRESULT GetClassID(CLSID* pClassID) = 0;
};

// Automation base of the scripting-friendly interfaces; nothing here is scriptable, so
// every implementation answers E_NOTIMPL.
struct IDispatch : public IUnknown {
    // The four methods must stay even though they do nothing useful: they fill slots 3 to 6, which
    // puts the first method of a derived interface, such as IMediaControl::Run, at slot 7.
    virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
    virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0;
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                           VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
};

struct IReferenceClock : public IUnknown {
    virtual HRESULT GetTime(REFERENCE_TIME* pTime) = 0;
    // One-shot request: the event is signalled when the clock reaches baseTime + streamTime, so a
    // renderer can pass its run start and a sample's time stamp without adding them.
    virtual HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                               DWORD_PTR* pdwAdviseCookie) = 0;
    // Takes a semaphore rather than an event because its count keeps ticks that come due while the
    // waiter is busy; an event would merge them into one.
    virtual HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                                   DWORD_PTR* pdwAdviseCookie) = 0;
    // Accepts the cookie of either advise call, so the caller has to keep it for as long as the
    // request may be outstanding.
    virtual HRESULT Unadvise(DWORD_PTR dwAdviseCookie) = 0;
};

struct IMediaFilter : public IPersist {
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    // tStart is the clock time at which stream time is zero. With tStart 50,000,000, a sample
    // stamped 400,000 is due at 50,400,000, which is 40 ms into the run.
    virtual HRESULT Run(REFERENCE_TIME tStart) = 0;
    // Pause and Run may return before the change is finished, and this call waits for it. A
    // success code other than S_OK can mean the change is still under way, so testing with
    // SUCCEEDED alone is not enough.
    virtual HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) = 0;
    // A null clock is valid and means running without one, in which case samples are not held back
    // until their time stamps.
    virtual HRESULT SetSyncSource(IReferenceClock* pClock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock** pClock) = 0;
};

struct IBaseFilter : public IMediaFilter {
    virtual HRESULT EnumPins(IEnumPins** ppEnum) = 0;
    virtual HRESULT FindPin(LPCWSTR Id, IPin** ppPin) = 0;
    // The graph pointer in FILTER_INFO comes back with a reference that the caller must release.
    virtual HRESULT QueryFilterInfo(FILTER_INFO* pInfo) = 0;
    // A null pGraph tells the filter that it is leaving the graph. The filter keeps this pointer
    // uncounted: the graph already holds its filters, and a counted reference back would form a
    // cycle that never frees.
    virtual HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) = 0;
    virtual HRESULT QueryVendorInfo(LPWSTR* pVendorInfo) = 0;
};

struct IPin : public IUnknown {
    // Called on the output pin, which settles a media type and then calls ReceiveConnection on the
    // other pin. A null pmt leaves the choice of type to the two pins; a partial one narrows it.
    virtual HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT Disconnect() = 0;
    // Hands out a counted reference, so the caller releases the pin; an unconnected pin reports an
    // error instead.
    virtual HRESULT ConnectedTo(IPin** pPin) = 0;
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* pInfo) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* pPinDir) = 0;
    virtual HRESULT QueryId(LPWSTR* Id) = 0;
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) = 0;
    // nPin is in and out: the array's capacity going in, the count coming back. E_NOTIMPL is a
    // meaningful answer here, saying that each input feeds each output.
    virtual HRESULT QueryInternalConnections(IPin** apPin, ULONG* nPin) = 0;
    // Belongs to the streaming order: it follows the last Receive and is passed downstream, where
    // the renderers turn it into completion.
    virtual HRESULT EndOfStream() = 0;
    // Comes outside the streaming order, since its purpose is to free a Receive that is blocked.
    // Samples are refused from here until EndFlush, which must follow before streaming resumes.
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    // Sent ahead of the samples it governs; their time stamps count from tStart.
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) = 0;
};

struct IEnumPins : public IUnknown {
    // S_FALSE means fewer items than asked for, which is a success code, so loops compare with
    // S_OK. Returned pins carry a reference the caller releases.
    virtual HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cPins) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins** ppEnum) = 0;
};

struct IEnumMediaTypes : public IUnknown {
    // Each returned type is a task-memory block with its own format block, so the caller frees
    // both.
    virtual HRESULT Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cMediaTypes) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes** ppEnum) = 0;
};

struct IEnumFilters : public IUnknown {
    virtual HRESULT Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cFilters) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFilters** ppEnum) = 0;
};

struct IMediaSample : public IUnknown {
    virtual HRESULT GetPointer(BYTE** ppBuffer) = 0;
    // Returns the capacity directly, not an HRESULT. GetActualDataLength gives the valid bytes,
    // which may not exceed this.
    virtual LONG GetSize() = 0;
    virtual HRESULT GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
    // Null pointers clear the time stamps, which differs from setting them to zero.
    virtual HRESULT SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
    // Yes or no is given as S_OK or S_FALSE, both of which pass SUCCEEDED; compare with S_OK.
    // IsPreroll and IsDiscontinuity work the same way.
    virtual HRESULT IsSyncPoint() = 0;
    virtual HRESULT SetSyncPoint(BOOL bIsSyncPoint) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(BOOL bIsPreroll) = 0;
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(LONG length) = 0;
    // Yields a type only when the format changes with this sample; otherwise S_FALSE and a null
    // pointer. The caller frees a returned type.
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE** ppMediaType) = 0;
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE* pMediaType) = 0;
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(BOOL bDiscontinuity) = 0;
    virtual HRESULT GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
    virtual HRESULT SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
};

struct IMediaSample2 : public IMediaSample {
    // cbProperties bounds the copy, so a caller may ask for just the leading fields of the
    // property block.
    virtual HRESULT GetProperties(DWORD cbProperties, BYTE* pbProperties) = 0;
    virtual HRESULT SetProperties(DWORD cbProperties, const BYTE* pbProperties) = 0;
};

struct IMemAllocator : public IUnknown {
    // Must come before Commit. pActual reports what was granted, which can differ from the
    // request, so callers check it rather than assume.
    virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* pProps) = 0;
    virtual HRESULT Commit() = 0;
    // Makes a GetBuffer that is waiting for a free sample fail, which is what releases a blocked
    // streaming thread on Stop. Samples still held downstream stay valid until they are released.
    virtual HRESULT Decommit() = 0;
    virtual HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                              DWORD dwFlags) = 0;
    // Called by a sample when its last reference goes, to return it to the pool; holders of a
    // sample just call Release.
    virtual HRESULT ReleaseBuffer(IMediaSample* pBuffer) = 0;
};

struct IMemInputPin : public IUnknown {
    virtual HRESULT GetAllocator(IMemAllocator** ppAllocator) = 0;
    virtual HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) = 0;
    // May block the streaming thread. A pin that keeps the sample beyond the call needs its own
    // reference. S_FALSE tells the sender to stop, so only S_OK means carry on.
    virtual HRESULT Receive(IMediaSample* pSample) = 0;
    virtual HRESULT ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) = 0;
    virtual HRESULT ReceiveCanBlock() = 0;
};

struct IQualityControl : public IUnknown {
    // Travels upstream, against the data, so that a late renderer can ask for less work.
    virtual HRESULT Notify(IBaseFilter* pSelf, Quality q) = 0;
    virtual HRESULT SetSink(IQualityControl* piqc) = 0;
};

struct IMediaEventSink : public IUnknown {
    virtual HRESULT Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) = 0;
};

struct IFilterGraph : public IUnknown {
    virtual HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* pFilter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters** ppEnum) = 0;
    virtual HRESULT FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) = 0;
    // Joins exactly these two pins, whereas IGraphBuilder::Connect may put other filters between
    // them.
    virtual HRESULT ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT Reconnect(IPin* ppin) = 0;
    // Breaks one end only; a full disconnect needs a call for each of the two pins.
    virtual HRESULT Disconnect(IPin* ppin) = 0;
    virtual HRESULT SetDefaultSyncSource() = 0;
};

struct IGraphBuilder : public IFilterGraph {
    virtual HRESULT Connect(IPin* ppinOut, IPin* ppinIn) = 0;
    virtual HRESULT Render(IPin* ppinOut) = 0;
    virtual HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) = 0;
    virtual HRESULT AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) = 0;
    virtual HRESULT SetLogFile(DWORD_PTR hFile) = 0;
    virtual HRESULT Abort() = 0;
    virtual HRESULT ShouldOperationContinue() = 0;
};

struct IMediaControl : public IDispatch {
    // Takes no start time, unlike IMediaFilter::Run, because the graph picks a common one for its
    // filters.
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(LONG msTimeout, OAFilterState* pfs) = 0;
    virtual HRESULT RenderFile(BSTR strFilename) = 0;
    virtual HRESULT AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) = 0;
    virtual HRESULT get_FilterCollection(IDispatch** ppUnk) = 0;
    virtual HRESULT get_RegFilterCollection(IDispatch** ppUnk) = 0;
    virtual HRESULT StopWhenReady() = 0;
};

struct IMediaEvent : public IDispatch {
    // The event stays the graph's property, so the caller must not close it.
    virtual HRESULT GetEventHandle(OAEVENT* hEvent) = 0;
    // Pair each event fetched with FreeEventParams, since the parameters may carry strings or
    // references, depending on the code.
    virtual HRESULT GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) = 0;
    virtual HRESULT WaitForCompletion(LONG msTimeout, LONG* pEvCode) = 0;
    virtual HRESULT CancelDefaultHandling(LONG lEvCode) = 0;
    virtual HRESULT RestoreDefaultHandling(LONG lEvCode) = 0;
    virtual HRESULT FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) = 0;
};

struct IMediaEventEx : public IMediaEvent {
    virtual HRESULT SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) = 0;
    virtual HRESULT SetNotifyFlags(LONG lNoNotifyFlags) = 0;
    virtual HRESULT GetNotifyFlags(LONG* lplNoNotifyFlags) = 0;
};

struct IMediaSeeking : public IUnknown {
    virtual HRESULT GetCapabilities(DWORD* pCapabilities) = 0;
    // In and out: the caller passes the capabilities it wants and gets back those that are
    // present.
    virtual HRESULT CheckCapabilities(DWORD* pCapabilities) = 0;
    virtual HRESULT IsFormatSupported(const GUID* pFormat) = 0;
    virtual HRESULT QueryPreferredFormat(GUID* pFormat) = 0;
    virtual HRESULT GetTimeFormat(GUID* pFormat) = 0;
    virtual HRESULT IsUsingTimeFormat(const GUID* pFormat) = 0;
    virtual HRESULT SetTimeFormat(const GUID* pFormat) = 0;
    virtual HRESULT GetDuration(LONGLONG* pDuration) = 0;
    virtual HRESULT GetStopPosition(LONGLONG* pStop) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* pCurrent) = 0;
    virtual HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                      const GUID* pSourceFormat) = 0;
    // Positions are in the current time format, and the flags decide whether each value is
    // absolute, relative or ignored.
    virtual HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) = 0;
    virtual HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) = 0;
    virtual HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) = 0;
    virtual HRESULT SetRate(double dRate) = 0;
    virtual HRESULT GetRate(double* pdRate) = 0;
    virtual HRESULT GetPreroll(LONGLONG* pllPreroll) = 0;
};

// Counts in seconds as floating point, where IMediaSeeking defaults to 100 ns units: 1.5 here is
// 15,000,000 there.
struct IMediaPosition : public IDispatch {
    virtual HRESULT get_Duration(REFTIME* plength) = 0;
    virtual HRESULT put_CurrentPosition(REFTIME llTime) = 0;
    virtual HRESULT get_CurrentPosition(REFTIME* pllTime) = 0;
    virtual HRESULT get_StopTime(REFTIME* pllTime) = 0;
    virtual HRESULT put_StopTime(REFTIME llTime) = 0;
    virtual HRESULT get_PrerollTime(REFTIME* pllTime) = 0;
    virtual HRESULT put_PrerollTime(REFTIME llTime) = 0;
    virtual HRESULT put_Rate(double dRate) = 0;
    virtual HRESULT get_Rate(double* pdRate) = 0;
    virtual HRESULT CanSeekForward(LONG* pCanSeekForward) = 0;
    virtual HRESULT CanSeekBackward(LONG* pCanSeekBackward) = 0;
};

struct ISpecifyPropertyPages : public IUnknown {
    // The callee allocates the GUID array in task memory and the caller frees it.
    virtual HRESULT GetPages(CAUUID* pPages) = 0;
};

// The strings are task memory that passes to the caller of GetPageInfo.
struct PROPPAGEINFO {
    ULONG cb;
    LPOLESTR pszTitle;
    SIZE size;
    LPOLESTR pszDocString;
    LPOLESTR pszHelpFile;
    DWORD dwHelpContext;
};
constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1;
constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x2;
constexpr DWORD PROPPAGESTATUS_CLEAN = 0x4;

struct IPropertyPageSite : public IUnknown {
    virtual HRESULT OnStatusChange(DWORD dwFlags) = 0;
    virtual HRESULT GetLocaleID(LCID* pLocaleID) = 0;
    virtual HRESULT GetPageContainer(IUnknown** ppUnk) = 0;
    virtual HRESULT TranslateAccelerator(tagMSG* pMsg) = 0;
};

// The site and objects are set before Activate. Passing a null site and zero objects at the end
// makes the page drop its references, which would otherwise keep the filter alive.
struct IPropertyPage : public IUnknown {
    virtual HRESULT SetPageSite(IPropertyPageSite* pPageSite) = 0;
    virtual HRESULT Activate(HWND hWndParent, LPCRECT pRect, BOOL bModal) = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT GetPageInfo(PROPPAGEINFO* pPageInfo) = 0;
    virtual HRESULT SetObjects(ULONG cObjects, IUnknown** ppUnk) = 0;
    virtual HRESULT Show(UINT nCmdShow) = 0;
    virtual HRESULT Move(LPCRECT pRect) = 0;
    virtual HRESULT IsPageDirty() = 0;
    virtual HRESULT Apply() = 0;
    virtual HRESULT Help(LPCOLESTR pszHelpDir) = 0;
    virtual HRESULT TranslateAccelerator(tagMSG* pMsg) = 0;
};

// Ties each interface to its own IID. Derived interfaces need separate entries because their IID
// promises a longer method table than the base's.
KV_DECLARE_IID(IPersist, IID_IPersist)
KV_DECLARE_IID(IDispatch, IID_IDispatch)
KV_DECLARE_IID(IReferenceClock, IID_IReferenceClock)
KV_DECLARE_IID(IMediaFilter, IID_IMediaFilter)
KV_DECLARE_IID(IBaseFilter, IID_IBaseFilter)
KV_DECLARE_IID(IPin, IID_IPin)
KV_DECLARE_IID(IEnumPins, IID_IEnumPins)
KV_DECLARE_IID(IEnumMediaTypes, IID_IEnumMediaTypes)
KV_DECLARE_IID(IEnumFilters, IID_IEnumFilters)
KV_DECLARE_IID(IMediaSample, IID_IMediaSample)
KV_DECLARE_IID(IMediaSample2, IID_IMediaSample2)
KV_DECLARE_IID(IMemAllocator, IID_IMemAllocator)
KV_DECLARE_IID(IMemInputPin, IID_IMemInputPin)
KV_DECLARE_IID(IQualityControl, IID_IQualityControl)
KV_DECLARE_IID(IMediaEventSink, IID_IMediaEventSink)
KV_DECLARE_IID(IFilterGraph, IID_IFilterGraph)
KV_DECLARE_IID(IGraphBuilder, IID_IGraphBuilder)
KV_DECLARE_IID(IMediaControl, IID_IMediaControl)
KV_DECLARE_IID(IMediaEvent, IID_IMediaEvent)
KV_DECLARE_IID(IMediaEventEx, IID_IMediaEventEx)
KV_DECLARE_IID(IMediaSeeking, IID_IMediaSeeking)
KV_DECLARE_IID(IMediaPosition, IID_IMediaPosition)
KV_DECLARE_IID(ISpecifyPropertyPages, IID_ISpecifyPropertyPages)
KV_DECLARE_IID(IPropertyPageSite, IID_IPropertyPageSite)
KV_DECLARE_IID(IPropertyPage, IID_IPropertyPage)
