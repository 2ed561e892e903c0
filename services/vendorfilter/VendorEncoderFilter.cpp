/*
 * Carries YV12 frames from the upstream filter through an encoder session to the downstream
 * filter. The input pin hands each accepted sample to EncodeFrame, which feeds the session on the
 * upstream thread, while DeliveryLoop takes finished units on a thread of its own and sends them
 * through the output pin. Pause from the stopped state opens the session and starts that thread;
 * Stop and the destructor end both through CloseEncoder. Configuration calls made in a vendor's
 * class pass through FaultFor and Record, which supply test faults and keep the journal.
 */
#include "VendorEncoderFilter.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "EncoderCore.h"
#include "VendorSession.h"

namespace vendorfilter {
namespace {

constexpr int kMinDimension = 16;
constexpr int kMaxDimension = 8192;
constexpr LONG kOutputBuffers = 4;
// A unit never outgrows twice the raw picture, plus room for headers.
constexpr LONG kOutputSlack = 65536;
// Marks a missing time. Zero is a valid stream time, so a value outside the useful range is
// needed; it travels with the frame and DeliveryLoop tests for it.
constexpr int64_t kNoTime = LLONG_MIN;

// The result points into the type's own format block, so it is valid only while that type lives
// unchanged. Null means another format or a block too short to read.
const VIDEOINFOHEADER2* PictureFormat(const CMediaType& type) {
    if (*type.FormatType() != FORMAT_VideoInfo2 || type.FormatLength() < sizeof(VIDEOINFOHEADER2) ||
        type.Format() == nullptr)
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER2*>(type.Format());
}

// One luma plane and two chroma planes of a quarter its size: 1920 by 1080 gives 2073600 + 2 *
// 518400 = 3110400 bytes.
size_t PlanarBytes(int width, int height) {
    const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
    return luma + 2 * (luma / 4);
}

}  // namespace

// ---- pins -----------------------------------------------------------------------------------------

CVendorInputPin::CVendorInputPin(CVendorEncoderFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin(NAME("Vendor encoder input"), filter, lock, phr, L"In"), m_pVendor(filter) {}

HRESULT CVendorInputPin::CheckMediaType(const CMediaType* type) {
    CheckPointer(type, E_POINTER);
    if (*type->Type() != MEDIATYPE_Video || *type->Subtype() != MEDIASUBTYPE_YV12) return VFW_E_TYPE_NOT_ACCEPTED;
    const VIDEOINFOHEADER2* vih = PictureFormat(*type);
    if (vih == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
    // The lower bound also turns away a negative height. The lowest bit of w | h is set when
    // either size is odd, and the chroma planes need both halved exactly.
    const LONG w = vih->bmiHeader.biWidth, h = vih->bmiHeader.biHeight;
    // Planar top-down frames of an even size, as the encoder codes them.
    if (w < kMinDimension || h < kMinDimension || w > kMaxDimension || h > kMaxDimension || (w | h) & 1)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CVendorInputPin::Receive(IMediaSample* sample) {
    // The base class checks the pin's state and stores the sample's properties, which EncodeFrame
    // reads afterwards. A result such as S_FALSE while flushing is not a failure, yet the frame
    // must not be encoded, hence the test against S_OK.
    const HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    return m_pVendor->EncodeFrame(sample);
}

HRESULT CVendorInputPin::EndOfStream() { return m_pVendor->EndOfStreamReceived(); }

CVendorOutputPin::CVendorOutputPin(CVendorEncoderFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseOutputPin(NAME("Vendor encoder output"), filter, lock, phr, L"Out"), m_pVendor(filter) {}

HRESULT CVendorOutputPin::CheckMediaType(const CMediaType* type) {
    CheckPointer(type, E_POINTER);
    if (*type->Type() != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
    // Both codecs pass here, whichever is configured; GetMediaType offers just the configured one.
    return *type->Subtype() == MEDIASUBTYPE_H264 || *type->Subtype() == MEDIASUBTYPE_MPEG2_VIDEO
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVendorOutputPin::GetMediaType(int position, CMediaType* type) {
    CheckPointer(type, E_POINTER);
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Video);
    const bool h264 = m_pVendor->OutputCodec() == StreamSettings::Codec::H264;
    type->SetSubtype(h264 ? &MEDIASUBTYPE_H264 : &MEDIASUBTYPE_MPEG2_VIDEO);
    type->SetTemporalCompression(TRUE);
    type->SetVariableSize();
    auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
    if (vih == nullptr) return E_OUTOFMEMORY;
    std::memset(vih, 0, sizeof(*vih));
    type->SetFormatType(&FORMAT_VideoInfo2);
    // Before the input pin is connected this is all zeros, so the offered type then has no size,
    // rate or aspect.
    const InputPicture picture = m_pVendor->ConnectedPicture();
    vih->rcSource = {0, 0, picture.width, picture.height};
    vih->AvgTimePerFrame = picture.frameTime;
    vih->dwPictAspectRatioX = static_cast<DWORD>(picture.aspectX);
    vih->dwPictAspectRatioY = static_cast<DWORD>(picture.aspectY);
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = picture.width;
    vih->bmiHeader.biHeight = picture.height;
    vih->bmiHeader.biCompression = h264 ? MAKEFOURCC('H', '2', '6', '4') : MAKEFOURCC('M', 'P', 'G', '2');
    return S_OK;
}

// For 1920 by 1080 this asks for 2 * 3110400 + 65536 = 6286336 bytes in at least 4 buffers. Larger
// requests from downstream are kept.
HRESULT CVendorOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    CheckPointer(allocator, E_POINTER);
    CheckPointer(request, E_POINTER);
    const InputPicture picture = m_pVendor->ConnectedPicture();
    // With no input connected the size is 0 by 0, and the minimum dimension stands in for it.
    const size_t raw = PlanarBytes(std::max(picture.width, kMinDimension), std::max(picture.height, kMinDimension));
    const size_t bytes = 2 * raw + kOutputSlack;
    // Must come before the cast below, as LONG holds 32 bits and a larger size would turn
    // negative.
    if (bytes > static_cast<size_t>(LONG_MAX)) return E_FAIL;
    request->cBuffers = std::max(request->cBuffers, kOutputBuffers);
    request->cbBuffer = std::max(request->cbBuffer, static_cast<LONG>(bytes));
    ALLOCATOR_PROPERTIES actual = {};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // Fewer buffers than requested are accepted, since one is enough to deliver; a smaller buffer
    // is not, since a unit might not fit.
    return actual.cbBuffer < request->cbBuffer || actual.cBuffers < 1 ? E_FAIL : S_OK;
}

// ---- the filter -----------------------------------------------------------------------------------

CVendorEncoderFilter::CVendorEncoderFilter(LPCTSTR name, LPUNKNOWN outer, REFCLSID clsid, ClassState* classState,
                                           HRESULT* phr)
    : CBaseFilter(name, outer, &m_csFilter, clsid), m_pClass(classState) {
    // Both pins report into the same hr, and a failed allocation takes precedence over it.
    HRESULT hr = S_OK;
    m_pInput = new (std::nothrow) CVendorInputPin(this, &m_csFilter, &hr);
    m_pOutput = new (std::nothrow) CVendorOutputPin(this, &m_csFilter, &hr);
    if (phr) *phr = (m_pInput && m_pOutput) ? hr : E_OUTOFMEMORY;
    // Counted even when a pin could not be made, because the destructor takes alive back in that
    // case too. The created count does not go down.
    ++m_pClass->created;
    ++m_pClass->alive;
}

CVendorEncoderFilter::~CVendorEncoderFilter() {
    // Must come before the pins are deleted: the delivery thread uses the output pin until it is
    // joined here. It does no harm when no encoder was opened.
    CloseEncoder();
    delete m_pInput;
    delete m_pOutput;
    --m_pClass->alive;
}

HRESULT CVendorEncoderFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IVendorEncoderJournal) return GetInterface(static_cast<IVendorEncoderJournal*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CVendorEncoderFilter::GetPin(int n) {
    if (n == 0) return m_pInput;
    if (n == 1) return m_pOutput;
    return nullptr;
}

// A copy of the connected format's figures, or the zero defaults when there is no connection or no
// readable format. A negative frame time counts as none given.
InputPicture CVendorEncoderFilter::ConnectedPicture() const {
    InputPicture picture;
    if (m_pInput == nullptr || !m_pInput->IsConnected()) return picture;
    const VIDEOINFOHEADER2* vih = PictureFormat(m_pInput->CurrentMediaType());
    if (vih == nullptr) return picture;
    picture.width = vih->bmiHeader.biWidth;
    picture.height = vih->bmiHeader.biHeight;
    picture.frameTime = vih->AvgTimePerFrame > 0 ? vih->AvgTimePerFrame : 0;
    picture.aspectX = static_cast<int>(vih->dwPictAspectRatioX);
    picture.aspectY = static_cast<int>(vih->dwPictAspectRatioY);
    return picture;
}

StreamSettings::Codec CVendorEncoderFilter::OutputCodec() {
    CAutoLock lock(&m_csFilter);
    return m_settings.codec;
}

// Opens the encoder only when leaving the stopped state; a pause from running keeps the session
// and its thread.
HRESULT CVendorEncoderFilter::Pause() {
    CAutoLock lock(&m_csFilter);
    const bool starting = m_State == State_Stopped;
    if (starting) {
        // Opened before the base class activates the pins, so that a session is there when the
        // first frame arrives. A failure leaves the filter stopped.
        const HRESULT hr = OpenEncoder();
        if (FAILED(hr)) return hr;
    }
    const HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr)) {
        if (starting) CloseEncoder();
        return hr;
    }
    // The thread starts last because it needs the output allocator, which the base class commits
    // during its Pause. The flags are reset before it starts, or a stop left over from the last
    // run would end a stalled delivery at once. Without a session there is nothing to deliver and
    // no thread.
    if (starting && m_session) {
        m_bDeliveryEnded = false;
        m_bStopping = false;
        m_delivery = std::thread(&CVendorEncoderFilter::DeliveryLoop, this);
    }
    return hr;
}

HRESULT CVendorEncoderFilter::Stop() {
    CAutoLock lock(&m_csFilter);
    // The encoder goes first, so the delivery thread has ended before the base class deactivates
    // the pins. m_csFilter is held while that thread is joined, so DeliveryLoop must not take this
    // lock.
    if (m_State != State_Stopped) CloseEncoder();
    return CBaseFilter::Stop();
}

HRESULT CVendorEncoderFilter::OpenEncoder() {
    // An unconnected filter may still change state; it runs without a session and EncodeFrame
    // drops what it gets.
    if (!m_pInput->IsConnected()) return S_OK;
    std::string why;
    std::unique_ptr<kvcore::EncoderSession> session =
        kvcore::EncoderSession::Open(SessionSettingsFor(m_settings, ConnectedPicture()), &why);
    if (!session) {
        std::fprintf(stderr, "vendor encoder: the encoder does not open: %s\n", why.c_str());
        return E_FAIL;
    }
    // The session is built outside this lock and only handed over under it, so EncodeFrame sees
    // either no session or a complete one. A failed open changes neither the session nor the run
    // count.
    CAutoLock streaming(&m_csStreaming);
    m_session = std::move(session);
    m_bEndOfStream = false;
    ++m_runs;
    return S_OK;
}

// The order of the steps matters: reset the session, wake a stalled delivery, free a blocked one,
// join the thread, and only then destroy the session. m_csStreaming must not be taken before the
// join, because EndOfStreamReceived can hold it while waiting for the delivery thread to end.
void CVendorEncoderFilter::CloseEncoder() {
    // Under m_csFilter (or in the destructor): nothing else sets or clears the session.
    if (m_session) m_session->Reset();
    {
        // The flag changes under the lock that the stalled thread waits with, so the wake-up
        // cannot slip in between its test and its sleep.
        std::lock_guard<std::mutex> hold(m_deliveryLock);
        m_bStopping = true;
        m_deliveryChanged.notify_all();
    }
    // A delivery that waits for a buffer wakes when the allocator is decommitted.
    if (m_pOutput && m_pOutput->Allocator()) m_pOutput->Allocator()->Decommit();
    if (m_delivery.joinable()) m_delivery.join();
    // By now the delivery thread has set m_bDeliveryEnded, so an end of stream that waited for it
    // can let go of this lock. DeliveryLoop's plain pointer to the session is no longer in use
    // either.
    CAutoLock streaming(&m_csStreaming);
    m_session.reset();
    m_bEndOfStream = false;
}

HRESULT CVendorEncoderFilter::EncodeFrame(IMediaSample* sample) {
    CAutoLock streaming(&m_csStreaming);
    // Counts dropped frames as well, so the gap between this and m_framesEncoded is the number not
    // encoded.
    ++m_framesReceived;
    // A frame the encoder cannot take is dropped, never refused: a refusal would end the
    // upstream filter's stream.
    if (!m_session || m_bEndOfStream) return S_OK;
    const int w = m_session->Width(), h = m_session->Height();
    // Gives the plane offsets used below: at 1920 by 1080, V starts at byte 2073600 and U at
    // 2592000, with rows of 1920 bytes for luma and 960 for chroma.
    const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h);
    BYTE* data = nullptr;
    const LONG size = sample->GetSize();
    // A negative size is ruled out before the cast, which would make it a huge number and let the
    // frame pass.
    if (FAILED(sample->GetPointer(&data)) || data == nullptr || size < 0 || static_cast<size_t>(size) < PlanarBytes(w, h))
        return S_OK;
    // These are the properties that CBaseInputPin::Receive stored for this same sample, so
    // EncodeFrame relies on being called right after it.
    const AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
    kvcore::LentBuffer times;
    times.start = (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? props->tStart : kNoTime;
    // A sample with a start but no stop gets its start as the stop time.
    times.stop = (props->dwSampleFlags & AM_SAMPLE_STOPVALID) ? props->tStop : times.start;
    // YV12: V follows the luma plane, then U.
    const kvcore::PlanarPicture picture{data, data + luma + luma / 4, data + luma, w, w / 2};
    if (m_session->EncodePlanes(picture, times) >= 0) ++m_framesEncoded;
    return S_OK;
}

HRESULT CVendorEncoderFilter::EndOfStreamReceived() {
    {
        CAutoLock streaming(&m_csStreaming);
        // A repeated end of stream is swallowed, not passed on, so downstream gets one for each
        // run.
        if (IsStopped() || m_bEndOfStream) return S_OK;
        m_bEndOfStream = true;
        if (m_session) {
            m_session->Drain();
            ++m_endOfStreams;
            // Everything the encoder held goes downstream before the end of stream does.
            std::unique_lock<std::mutex> wait(m_deliveryLock);
            // The wait gives up m_deliveryLock but keeps m_csStreaming, so no frame can enter
            // behind the drain. Stop can still break it, since CloseEncoder ends the delivery
            // thread without that lock.
            m_deliveryChanged.wait(wait, [&] { return m_bDeliveryEnded; });
        }
    }
    // Sent with both locks released, so a slow downstream filter does not hold up CloseEncoder.
    // Without a session this is all that happens.
    return m_pOutput->DeliverEndOfStream();
}

void CVendorEncoderFilter::DeliveryLoop() {
    kvcore::EncoderSession* session = m_session.get();  // lives until this thread is joined
    // Read once for the run, so a stall fault set or cleared later acts from the next start.
    const int32_t stallAfter = DeliveriesBeforeStall();
    kvcore::EncodedUnit unit;
    for (int32_t delivered = 0; session->NextUnit(&unit) == kvcore::NextResult::Unit;) {
        if (unit.length <= 0 || unit.data == nullptr) continue;
        // The count goes up only when a stall is set. With a stall after 2, the first two units
        // see 0 and 1 and pass, and the third sees 2 and stalls. Units dropped further down count
        // too.
        if (stallAfter >= 0 && delivered++ >= stallAfter) {
            std::unique_lock<std::mutex> wait(m_deliveryLock);
            // m_bDeliveryEnded stays false during this wait, which also holds back an end of
            // stream until the filter stops.
            m_deliveryChanged.wait(wait, [&] { return m_bStopping; });
            break;
        }
        IMediaSample* out = nullptr;
        // Failure here is the normal way out when CloseEncoder decommits the allocator.
        if (FAILED(m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0)) || out == nullptr) break;
        BYTE* data = nullptr;
        if (FAILED(out->GetPointer(&data)) || data == nullptr || out->GetSize() < unit.length) {
            std::fprintf(stderr, "vendor encoder: a unit of %d bytes has no buffer; dropped\n", unit.length);
            // The buffer must go back to the allocator on this path too, or the pool would run dry
            // after a few drops.
            out->Release();
            continue;
        }
        std::memcpy(data, unit.data, static_cast<size_t>(unit.length));
        out->SetActualDataLength(unit.length);
        REFERENCE_TIME start = unit.start, stop = unit.stop;
        if (unit.start == kNoTime)
            out->SetTime(nullptr, nullptr);
        else
            out->SetTime(&start, &stop);
        // Only a key picture is marked as a point where decoding can begin.
        out->SetSyncPoint(unit.kind == kvcore::PictureKind::Key);
        out->SetDiscontinuity(FALSE);
        // A unit refused downstream is not counted, but the loop goes on, so the encoder still
        // empties and a waiting end of stream is released.
        if (m_pOutput->Deliver(out) == S_OK) ++m_unitsDelivered;
        out->Release();
    }
    // The loop's exits all lead here, because EndOfStreamReceived sleeps until this flag is set.
    std::lock_guard<std::mutex> hold(m_deliveryLock);
    m_bDeliveryEnded = true;
    m_deliveryChanged.notify_all();
}

// ---- journal --------------------------------------------------------------------------------------

bool CVendorEncoderFilter::FaultFor(int32_t slot, int32_t id, HRESULT* result) {
    std::lock_guard<std::mutex> hold(m_pClass->lock);
    // The first match in list order wins: a VENDOR_ANY_ID fault set earlier hides a fault for one
    // id set later on the same slot. When nothing matches, *result is left alone.
    for (const ClassState::Fault& fault : m_pClass->faults) {
        if (fault.slot != slot || (fault.id != VENDOR_ANY_ID && fault.id != id)) continue;
        if (fault.action == VENDOR_FAULT_THROW) throw std::runtime_error("vendor encoder fault");
        *result = fault.result;
        return true;
    }
    return false;
}

// A negative id, VENDOR_ANY_ID included, becomes 0 and stalls at the first unit, which keeps it
// apart from the -1 that means no stall.
int32_t CVendorEncoderFilter::DeliveriesBeforeStall() {
    std::lock_guard<std::mutex> hold(m_pClass->lock);
    for (const ClassState::Fault& fault : m_pClass->faults)
        if (fault.slot == VENDOR_SLOT_DELIVERY && fault.action == VENDOR_FAULT_STALL) return std::max(fault.id, 0);
    return -1;
}

// Returns the result it was given, so a caller can record and answer in one statement. Arguments
// past the third and words past VENDOR_CALL_MAX_WORDS are left out, and unused fields stay zero.
HRESULT CVendorEncoderFilter::Record(int32_t slot, std::initializer_list<int32_t> args, const uint32_t* words,
                                     uint32_t wordCount, HRESULT result) {
    VENDOR_CALL call = {};
    call.slot = slot;
    size_t i = 0;
    for (int32_t arg : args)
        if (i < 3) call.args[i++] = arg;
    call.wordCount = std::min(wordCount, VENDOR_CALL_MAX_WORDS);
    if (words && call.wordCount) std::memcpy(call.words, words, call.wordCount * sizeof(uint32_t));
    call.result = result;
    // SetParamValue and GetParamValue arrive here holding m_csFilter, so code that holds
    // m_journalLock must not take that lock.
    std::lock_guard<std::mutex> hold(m_journalLock);
    m_calls.push_back(call);
    return result;
}

LONG CVendorEncoderFilter::GetCallCount() {
    std::lock_guard<std::mutex> hold(m_journalLock);
    return static_cast<LONG>(m_calls.size());
}

HRESULT CVendorEncoderFilter::GetCall(LONG index, VENDOR_CALL* call) {
    CheckPointer(call, E_POINTER);
    std::lock_guard<std::mutex> hold(m_journalLock);
    if (index < 0 || static_cast<size_t>(index) >= m_calls.size()) return E_INVALIDARG;
    *call = m_calls[static_cast<size_t>(index)];
    return S_OK;
}

HRESULT CVendorEncoderFilter::GetCounters(VENDOR_COUNTERS* counters) {
    CheckPointer(counters, E_POINTER);
    // Each counter is read by itself while the filter may be running, so the figures need not
    // belong to the same instant.
    counters->framesReceived = m_framesReceived;
    counters->framesEncoded = m_framesEncoded;
    counters->unitsDelivered = m_unitsDelivered;
    counters->endOfStreams = m_endOfStreams;
    counters->runs = m_runs;
    counters->instancesCreated = m_pClass->created;
    counters->instancesAlive = m_pClass->alive;
    return S_OK;
}

HRESULT CVendorEncoderFilter::SetFault(int32_t slot, int32_t id, HRESULT result, int32_t action) {
    std::lock_guard<std::mutex> hold(m_pClass->lock);
    auto& faults = m_pClass->faults;
    if (slot < 0) {
        faults.clear();
        return S_OK;
    }
    // Setting a fault again for the same slot and id replaces the old one. The new entry goes to
    // the end of the list, behind the others that FaultFor tries first.
    faults.erase(std::remove_if(faults.begin(), faults.end(),
                                [&](const ClassState::Fault& f) { return f.slot == slot && f.id == id; }),
                 faults.end());
    faults.push_back({slot, id, result, action});
    return S_OK;
}

}  // namespace vendorfilter
