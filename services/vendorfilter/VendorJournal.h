// What the stand-in vendor encoder filters tell tests: every call of their configuration
// interface as they received it, a few counters, and faults to answer calls with. Not an
// interface of the vendors' own filters: a test hook of ours, reached by QueryInterface on the
// filter object.
#pragma once

#include <cstdint>

#include <com/com.h>

// {3C5E1A90-7B2D-4F61-9E08-5A4C2B7D9E11}
constexpr IID IID_IVendorEncoderJournal = {0x3C5E1A90, 0x7B2D, 0x4F61, {0x9E, 0x08, 0x5A, 0x4C, 0x2B, 0x7D, 0x9E, 0x11}};

constexpr uint32_t VENDOR_CALL_MAX_WORDS = 32;

// One configuration call. slot is the method's slot in the configuration interface (the first
// method after IUnknown is slot 3).
struct VENDOR_CALL {
    int32_t slot;
    int32_t args[3];                       // the call's integer arguments, in order
    uint32_t words[VENDOR_CALL_MAX_WORDS];  // the block or value passed in (or, for a get, handed back)
    uint32_t wordCount;
    HRESULT result;
};

struct VENDOR_COUNTERS {
    // This filter.
    LONG framesReceived;  // frames taken by the input pin
    LONG framesEncoded;
    LONG unitsDelivered;
    LONG endOfStreams;    // ends of stream that drained the encoder
    LONG runs;            // encoder sessions opened (one per pause from stopped)
    // The class, in this process.
    LONG instancesCreated;
    LONG instancesAlive;
};

enum : int32_t {
    VENDOR_FAULT_ANSWER = 0,  // the call answers the fault's result
    VENDOR_FAULT_THROW = 1,   // the call throws
    VENDOR_FAULT_STALL = 2,   // VENDOR_SLOT_DELIVERY: delivery stops (see there)
};
constexpr int32_t VENDOR_ANY_ID = -1;
// Not a configuration call: the delivery of units. A VENDOR_FAULT_STALL fault with id n makes a
// filter deliver n units of a run and then nothing more, its end of stream included, until it
// is stopped, as a hung hardware encoder does.
constexpr int32_t VENDOR_SLOT_DELIVERY = 1000;

struct IVendorEncoderJournal : public IUnknown {
    virtual LONG GetCallCount() = 0;
    virtual HRESULT GetCall(LONG index, VENDOR_CALL* call) = 0;
    virtual HRESULT GetCounters(VENDOR_COUNTERS* counters) = 0;
    // For every filter of this class from now on: calls of `slot` (with first argument `id`, or
    // any with VENDOR_ANY_ID) fail as action says. slot -1 clears every fault.
    virtual HRESULT SetFault(int32_t slot, int32_t id, HRESULT result, int32_t action) = 0;
};
KV_DECLARE_IID(IVendorEncoderJournal, IID_IVendorEncoderJournal)
