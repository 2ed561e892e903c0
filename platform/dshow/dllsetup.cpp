// Registration of a module's classes in the registry file.
//
// For each factory template:
//   CLSID\{clsid}                       default = the template's name
//   CLSID\{clsid}\InprocServer32        default = the module's file name, ThreadingModel = Both
// and for a template with filter setup data, under the filter category
// (KvFilterRegistrationKey: CLSID\{083863F1-70DE-11D0-BD40-00A0C911CE86}\Instance\{clsid}):
//   FriendlyName = name, CLSID = {clsid}, Merit = 0x%08X, Pins = count
//   Pins\<n>     Name, Direction (Input|Output), Rendered, Zero, Many, ConnectsToFilter,
//                ConnectsToPin, Types = count
//   Pins\<n>\Types\<m>   Major = {guid}, Minor = {guid}
// Unregistering removes both keys of every template.
#include <string>

#include <win32/format.h>
#include <win32/module.h>
#include <win32/registry.h>

#include "combase.h"

namespace {

std::wstring ModuleFileName() {
    HMODULE module = g_hInst;
    if (!module) {
        MEMORY_BASIC_INFORMATION info = {};
        VirtualQuery(static_cast<const void*>(g_Templates), &info, sizeof(info));
        module = static_cast<HMODULE>(info.AllocationBase);
    }
    WCHAR path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring full(path, n);
    size_t slash = full.find_last_of(L"/\\");
    return slash == std::wstring::npos ? full : full.substr(slash + 1);
}

bool RegisterFilterData(const AMOVIESETUP_FILTER& setup, REFCLSID clsid, const WCHAR* name) {
    const std::wstring key = KvFilterRegistrationKey(clsid);
    bool ok = KvRegSetValue(key, L"FriendlyName", setup.strName ? setup.strName : (name ? name : L""));
    ok &= KvRegSetValue(key, L"CLSID", KvGuidToString(clsid));
    ok &= KvRegSetValue(key, L"Merit", KvFormat(L"0x%08X", setup.dwMerit));
    ok &= KvRegSetValue(key, L"Pins", KvFormat(L"%u", setup.nPins));
    for (UINT p = 0; p < setup.nPins && setup.lpPin; ++p) {
        const AMOVIESETUP_PIN& pin = setup.lpPin[p];
        const std::wstring pinKey = key + KvFormat(L"\\Pins\\%u", p);
        ok &= KvRegSetValue(pinKey, L"Name", pin.strName ? pin.strName : L"");
        ok &= KvRegSetValue(pinKey, L"Direction", pin.bOutput ? L"Output" : L"Input");
        ok &= KvRegSetValue(pinKey, L"Rendered", pin.bRendered ? L"1" : L"0");
        ok &= KvRegSetValue(pinKey, L"Zero", pin.bZero ? L"1" : L"0");
        ok &= KvRegSetValue(pinKey, L"Many", pin.bMany ? L"1" : L"0");
        ok &= KvRegSetValue(pinKey, L"ConnectsToFilter",
                            KvGuidToString(pin.clsConnectsToFilter ? *pin.clsConnectsToFilter : CLSID_NULL));
        ok &= KvRegSetValue(pinKey, L"ConnectsToPin", pin.strConnectsToPin ? pin.strConnectsToPin : L"");
        ok &= KvRegSetValue(pinKey, L"Types", KvFormat(L"%u", pin.nMediaTypes));
        for (UINT t = 0; t < pin.nMediaTypes && pin.lpMediaType; ++t) {
            const AMOVIESETUP_MEDIATYPE& type = pin.lpMediaType[t];
            const std::wstring typeKey = pinKey + KvFormat(L"\\Types\\%u", t);
            ok &= KvRegSetValue(typeKey, L"Major", KvGuidToString(type.clsMajorType ? *type.clsMajorType : GUID_NULL));
            ok &= KvRegSetValue(typeKey, L"Minor", KvGuidToString(type.clsMinorType ? *type.clsMinorType : GUID_NULL));
        }
    }
    return ok;
}

}  // namespace

HRESULT AMovieDllRegisterServer2(BOOL bRegister) {
    const std::wstring module = ModuleFileName();
    if (bRegister && module.empty()) return E_FAIL;
    bool ok = true;
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate& t = g_Templates[i];
        const std::wstring clsKey = L"CLSID\\" + KvGuidToString(*t.m_ClsID);
        // Every run starts from a clean key, so that nothing of an older registration stays.
        KvRegDeleteKey(clsKey);
        KvRegDeleteKey(KvFilterRegistrationKey(*t.m_ClsID));
        if (!bRegister) continue;
        ok &= KvRegSetValue(clsKey, L"", t.m_Name ? t.m_Name : L"");
        ok &= KvRegSetValue(clsKey + L"\\InprocServer32", L"", module);
        ok &= KvRegSetValue(clsKey + L"\\InprocServer32", L"ThreadingModel", L"Both");
        if (t.m_pAMovieSetup_Filter) ok &= RegisterFilterData(*t.m_pAMovieSetup_Filter, *t.m_ClsID, t.m_Name);
    }
    return ok ? S_OK : SELFREG_E_CLASS;
}
