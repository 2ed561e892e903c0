// The body shared by the stand-in GPU vendor encoder filters: one input pin that takes planar
// YV12 frames, one output pin that delivers one compressed access unit per sample (H.264 Annex B
// with its parameter sets before each IDR, or an MPEG-2 elementary stream), the encoder on
// libavcodec, and the journal tests read. A vendor's class adds its configuration interface,
// which fills the stream settings.
//
// Threads: the upstream thread calls Receive and EndOfStream (under m_csStreaming); the filter's
// own delivery thread takes the encoder's units and delivers them downstream; control threads
// change the state (under m_csFilter). The encoder opens when the filter leaves the stopped
// state, with the settings as they are then, and closes when it stops, after the delivery
// thread has ended: no sample goes downstream once Stop has returned. The first end of stream
// drains the encoder and returns only once every unit has been delivered.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <dshow/streams.h>

#include "VendorJournal.h"

namespace kvcore {
class EncoderSession;
}

namespace vendorfilter {

// What the configuration interface decided; read when the encoder opens.
struct StreamSettings {
    enum class Codec { H264, Mpeg2 };
    Codec codec = Codec::H264;
    int64_t bitRate = 4000000;   // bit/s
    int64_t peakRate = 6000000;  // bit/s, variable rate only
    bool constantRate = true;
    bool constantQp = false;
    int qpI = 20, qpP = 20, qpB = 20;
    int gopLength = 30;
    int bFrames = 0;
    int quality = 50;    // 0..100
    int profileIdc = 0;  // H.264 profile_idc; 0 leaves it to the encoder
    bool interlaced = false;
    bool topFieldFirst = true;
    bool deblock = true;
};

// The picture the input pin was connected with.
struct InputPicture {
    int width = 0;
    int height = 0;
    REFERENCE_TIME frameTime = 0;  // 0: none given
    int aspectX = 0, aspectY = 0;  // picture aspect; 0: none given
};

// State shared by every filter of one class in the process: its faults and instance counts.
struct ClassState {
    struct Fault {
        int32_t slot;
        int32_t id;
        HRESULT result;
        int32_t action;
    };
    std::mutex lock;
    std::vector<Fault> faults;
    std::atomic<LONG> created{0};
    std::atomic<LONG> alive{0};
};

class CVendorEncoderFilter;

class CVendorInputPin : public CBaseInputPin {
public:
    CVendorInputPin(CVendorEncoderFilter* filter, CCritSec* lock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

private:
    CVendorEncoderFilter* m_pVendor;
};

class CVendorOutputPin : public CBaseOutputPin {
public:
    CVendorOutputPin(CVendorEncoderFilter* filter, CCritSec* lock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

private:
    CVendorEncoderFilter* m_pVendor;
};

// The filter's locks, in a base of their own so that they exist before the base filter is given
// m_csFilter and outlive its destruction.
struct VendorFilterLocks {
    CCritSec m_csFilter;     // state, connections, the settings (the pins' lock too)
    CCritSec m_csStreaming;  // Receive and end of stream; Stop takes it to retire the encoder
};

class CVendorEncoderFilter : public VendorFilterLocks, public CBaseFilter, public IVendorEncoderJournal {
public:
    CVendorEncoderFilter(LPCTSTR name, LPUNKNOWN outer, REFCLSID clsid, ClassState* classState, HRESULT* phr);
    ~CVendorEncoderFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;
    HRESULT Stop() override;
    HRESULT Pause() override;

    // IVendorEncoderJournal
    LONG GetCallCount() override;
    HRESULT GetCall(LONG index, VENDOR_CALL* call) override;
    HRESULT GetCounters(VENDOR_COUNTERS* counters) override;
    HRESULT SetFault(int32_t slot, int32_t id, HRESULT result, int32_t action) override;

    // The streaming side, called by the pins.
    HRESULT EncodeFrame(IMediaSample* sample);
    HRESULT EndOfStreamReceived();
    InputPicture ConnectedPicture() const;
    StreamSettings::Codec OutputCodec();

protected:
    // Configuration calls: the fault answer of a call of `slot` with first argument `id`, if
    // any (a throwing fault throws), and the record of the call.
    bool FaultFor(int32_t slot, int32_t id, HRESULT* result);
    // Units a run delivers before its delivery stalls; -1 when it does not.
    int32_t DeliveriesBeforeStall();
    HRESULT Record(int32_t slot, std::initializer_list<int32_t> args, const uint32_t* words, uint32_t wordCount,
                   HRESULT result);

    StreamSettings m_settings;  // guarded by m_csFilter

private:
    HRESULT OpenEncoder();
    void CloseEncoder();
    void DeliveryLoop();

    ClassState* m_pClass;
    CVendorInputPin* m_pInput = nullptr;
    CVendorOutputPin* m_pOutput = nullptr;

    std::unique_ptr<kvcore::EncoderSession> m_session;
    bool m_bEndOfStream = false;
    std::thread m_delivery;
    std::mutex m_deliveryLock;
    std::condition_variable m_deliveryChanged;
    bool m_bDeliveryEnded = true;
    bool m_bStopping = false;  // the filter stops: a stalled delivery ends

    std::mutex m_journalLock;
    std::vector<VENDOR_CALL> m_calls;
    std::atomic<LONG> m_framesReceived{0}, m_framesEncoded{0}, m_unitsDelivered{0}, m_endOfStreams{0}, m_runs{0};
};

}  // namespace vendorfilter
