#include "com_internal.h"

// Classes found in the registry file.
HRESULT kv::GetRegisteredClassObject(REFCLSID, REFIID, LPVOID*, const void*) { return REGDB_E_CLASSNOTREG; }

void CoFreeUnusedLibraries() {}
