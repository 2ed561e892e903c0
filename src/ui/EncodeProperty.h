// The encoder's property page. Only its factory entry exists so far.
#pragma once

#include <dshow/combase.h>
#include <dshow/uuids.h>

class CEncodeProperty {
public:
    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);
};
