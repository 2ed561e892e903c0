// Things of the media graph that the filter's fuzz targets build from their input: the machine
// the filter finds, hostile video types, and records safe to hand over.
#pragma once

#include <dshow/streams.h>
#include <win32/system.h>

#include "FuzzInput.h"
#include "filter/EncodeFilter.h"

// The machine the filter is created on (display vendor, vendor probe libraries, GPU support),
// for the scope of one input.
class FuzzMachine {
public:
    explicit FuzzMachine(FuzzInput& in);
    ~FuzzMachine() { KvResetMachineProfile(); }
    FuzzMachine(const FuzzMachine&) = delete;
    FuzzMachine& operator=(const FuzzMachine&) = delete;
};

// A video media type that is mostly in shape (one of the filter's subtypes, a bitmap header
// whose bit count fits it) with every field, the format type and the block's length open to the
// input, and bytes of the block patched over. The block is a heap block of exactly its length.
CMediaType HostileVideoType(FuzzInput& in);

// The bytes one frame of a type takes as the filter reads it, or 0 when the type describes no
// frame of the filter's (then a sample of any length is as good as another).
size_t FrameBytesOf(const CMediaType& mt);

// Addresses inside an encoder record are the caller's promise and are never taken from the
// input: the pointer fields of every codec part that lie within `length` bytes are cleared.
void ClearRecordPointers(ENCODER_PARAM* record, size_t length);

// A new filter (with one reference held, released by the deleter), with the real engines of the
// module folder unless the caller points its factory elsewhere.
struct FilterRelease {
    void operator()(CEncodeFilter* filter) const { filter->NonDelegatingRelease(); }
};
std::unique_ptr<CEncodeFilter, FilterRelease> NewEncodeFilter();

// Keeps every module of the module folder that the filter may load by name ("KV*.so") loaded
// for the life of the process: what their runtimes allocate once stays reachable, each input
// does not load them anew, and no instrumented module goes away under the fuzzer, which keeps
// counters in each.
void KeepModulesLoaded();
