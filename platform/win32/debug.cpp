#include "debug.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "format.h"

namespace {

std::mutex& HookLock() {
    static std::mutex lock;
    return lock;
}

std::function<void(const std::wstring&)>& Hook() {
    static auto* hook = new std::function<void(const std::wstring&)>;
    return *hook;
}

}  // namespace

void OutputDebugStringW(LPCWSTR text) {
    std::wstring line = text ? text : L"";
    std::function<void(const std::wstring&)> hook;
    {
        std::lock_guard<std::mutex> guard(HookLock());
        hook = Hook();
    }
    // Called outside the lock, so a hook may itself print debug output.
    if (hook) hook(line);
    if (const char* flag = std::getenv("KV_DEBUG_OUTPUT"); flag && *flag) {
        std::string narrow = KvNarrow(line);
        std::fprintf(stderr, "%s%s", narrow.c_str(), (!narrow.empty() && narrow.back() == '\n') ? "" : "\n");
    }
}

void OutputDebugStringA(LPCSTR text) { OutputDebugStringW(KvWiden(text ? text : "").c_str()); }

void KvSetDebugOutputHook(std::function<void(const std::wstring&)> hook) {
    std::lock_guard<std::mutex> guard(HookLock());
    Hook() = std::move(hook);
}
