#include "ui/EncodeProperty.h"

#include "KVLog.h"

CUnknown* CEncodeProperty::CreateInstance(LPUNKNOWN, HRESULT* phr) {
    KVLOG_Print(5, L"CEncodeProperty::CreateInstance: the property page is not built yet");
    if (phr) *phr = E_NOTIMPL;
    return nullptr;
}
