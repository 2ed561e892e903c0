// The filter graph manager and the system reference clock. Both are COM classes registered in
// process when kv_dshow loads (CLSID_FilterGraph, CLSID_SystemClock, CLSID_MemoryAllocator),
// so CoCreateInstance finds them; the functions below create them directly.
//
// State changes reach the filters downstream first (renderers first, sources last), for
// Pause and Run as for Stop: a Receive blocked in GetDeliveryBuffer upstream is freed by the
// downstream decommit, and a source starts pushing only once everything below it runs.
// EC_COMPLETE is posted once every renderer (a filter with input pins and no output pins)
// has reported the end of its stream; WaitForCompletion waits for that, for EC_ERRORABORT or
// for EC_USERABORT. Releasing the graph stops it and disconnects and releases every filter.
#pragma once

#include "combase.h"

HRESULT KvCreateFilterGraph(REFIID riid, void** ppv);
HRESULT KvCreateSystemClock(IReferenceClock** ppClock);
