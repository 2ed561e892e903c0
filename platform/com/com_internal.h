// What the object-creation paths share inside the platform library.
#pragma once

#include "com.h"

namespace kv {

// caller: an address inside the module that asked, whose module folder the registered
// module must come from.
HRESULT GetRegisteredClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv, const void* caller);

}  // namespace kv
