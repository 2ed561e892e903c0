// The module's entry points. On this platform the loader does not call DllMain, so one ELF
// constructor does the work of process attach: the colour-conversion set-up first (the
// module's only load-time initialisation), then DllMain; one destructor does process detach.
#include <dshow/combase.h>
#include <win32/debug.h>
#include <win32/module.h>

#include "colorconv/ColorConv.h"
#include "colorconv/cpu_features.h"
#include "module/KVLog.h"

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;

BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        KVLOG_Init();
        OutputDebugStringW(L"KVLOG_Init");
    } else if (reason == DLL_PROCESS_DETACH) {
        OutputDebugStringW(L"KVLOG_UnInit");
        KVLOG_UnInit();
    }
    return DllEntryPoint(instance, reason, reserved);
}

extern "C" HRESULT DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
extern "C" HRESULT DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }

namespace {

HINSTANCE OwnModule() {
    MEMORY_BASIC_INFORMATION info = {};
    VirtualQuery(reinterpret_cast<const void*>(&DllMain), &info, sizeof(info));
    return static_cast<HINSTANCE>(info.AllocationBase);
}

__attribute__((constructor)) void ModuleAttach() {
    g_dwCpuFeatures = InitColorConv();
    DllMain(OwnModule(), DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void ModuleDetach() { DllMain(OwnModule(), DLL_PROCESS_DETACH, nullptr); }

}  // namespace
