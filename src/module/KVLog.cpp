#include "module/KVLog.h"

#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <cwchar>

#include <com/com.h>
#include <win32/module.h>
#include <win32/sync.h>

#include "IKVLogServer.h"

DWORD g_nLogLevel = 0;
IKVLogServer* g_pLogServer = nullptr;
DWORD g_bLogInit = 0;

namespace {

// Guards g_pLogServer: KVLOG_Print takes it shared, so messages from many threads go out
// at once, while KVLOG_Init/UnInit take it exclusively, so no message reaches a server
// that is being released. Constant-initialised with no destructor: at process exit the
// static destructors run before the module's detach, which still takes it.
pthread_rwlock_t g_serverLock = PTHREAD_RWLOCK_INITIALIZER;

class ServerGuard {
public:
    explicit ServerGuard(bool exclusive) {
        exclusive ? pthread_rwlock_wrlock(&g_serverLock) : pthread_rwlock_rdlock(&g_serverLock);
    }
    ~ServerGuard() { pthread_rwlock_unlock(&g_serverLock); }
    ServerGuard(const ServerGuard&) = delete;
    ServerGuard& operator=(const ServerGuard&) = delete;
};

std::atomic<DWORD> g_levelSnapshot{0};
// The thread whose COM count KVLOG_Init raised, or 0. Detach can run on another thread
// (the one that frees the module); uninitialising there would take a count that thread's
// own code still relies on.
DWORD g_comThread = 0;

constexpr size_t kModuleNameChars = 512;

// The module's own file name without its folder, cut to fit the name buffer.
void ReadOwnModuleName(wchar_t (&name)[kModuleNameChars]) {
    name[0] = L'\0';
    MEMORY_BASIC_INFORMATION info = {};
    if (!VirtualQuery(reinterpret_cast<const void*>(&KVLOG_Init), &info, sizeof(info))) return;
    wchar_t path[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameW(static_cast<HMODULE>(info.AllocationBase), path, MAX_PATH);
    if (length == 0) return;
    const wchar_t* base = path;
    for (const wchar_t* p = path; *p; ++p)
        if (*p == L'\\' || *p == L'/') base = p + 1;
    size_t n = std::wcslen(base);
    if (n > kModuleNameChars - 1) n = kModuleNameChars - 1;
    std::wmemcpy(name, base, n);
    name[n] = L'\0';
}

}  // namespace

void KVLOG_Init() {
    ServerGuard guard(true);
    if (g_bLogInit == 1) return;

    // Only a successful initialisation is balanced at detach, so a host thread whose
    // COM was already set up differently keeps its own count.
    g_comThread = SUCCEEDED(CoInitialize(nullptr)) ? GetCurrentThreadId() : 0;

    IKVLogServer* server = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_KVLogServer, nullptr, CLSCTX_INPROC_SERVER, IID_IKVLogServer,
                                  reinterpret_cast<void**>(&server));
    if (FAILED(hr) || !server) {
        g_nLogLevel = 0;
        g_levelSnapshot.store(0);
        g_bLogInit = 1;
        return;
    }

    wchar_t name[kModuleNameChars];
    ReadOwnModuleName(name);
    DWORD level = 0;
    server->Init(name, &level);
    g_nLogLevel = level;
    g_levelSnapshot.store(level);
    g_pLogServer = server;
    g_bLogInit = 1;
}

void KVLOG_UnInit() {
    ServerGuard guard(true);
    if (g_bLogInit == 0) return;
    if (g_pLogServer) {
        g_pLogServer->UnInit();
        g_pLogServer->Release();
    }
    g_pLogServer = nullptr;
    g_levelSnapshot.store(0);
    g_bLogInit = 0;
    if (g_comThread != 0 && g_comThread == GetCurrentThreadId()) CoUninitialize();
    g_comThread = 0;
}

void KVLOG_Print(DWORD level, const wchar_t* format, ...) {
    // Cheap early out for the common case of a quiet module.
    if (level > g_levelSnapshot.load(std::memory_order_relaxed)) return;
    ServerGuard guard(false);
    if (!g_pLogServer || level > g_nLogLevel) return;
    va_list args;
    va_start(args, format);
    g_pLogServer->Log(level, format, args);
    va_end(args);
}
