// The log server: records each message of a module as one line (time, module, level, text)
// in the file its settings name, or on standard error. The level of each module comes from
// the settings file KVLogServer.ini beside this module (KV_LOG_SETTINGS names another one):
//   [Output]  file=stderr            (or a file path; relative paths are beside the settings)
//   [Levels]  default=0              (level for modules not listed; 0 is silent)
//             KVVEncoderPro.ax=5
// KV_LOG_LEVEL, when set, overrides the level of every module (handy for a quick look).
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include <com/com.h>
#include <win32/format.h>
#include <win32/module.h>
#include <win32/profile.h>
#include <win32/registry.h>

#include "IKVLogServer.h"

namespace {

// Live LogServer objects. Together with g_locks, which counts factory references and LockServer
// calls, it decides whether the module may be unloaded.
std::atomic<LONG> g_objects{0};
std::atomic<LONG> g_locks{0};

// One lock for all log servers, so lines from several modules that share a file or standard error
// do not mix. It is made on first use.
std::mutex& OutputLock() {
    static std::mutex lock;
    return lock;
}

std::wstring SettingsPath() {
    // A variable that is set but empty counts as not set.
    if (const char* path = std::getenv("KV_LOG_SETTINGS"); path && *path) return KvWiden(path);
    // The address of this function lies inside this module, which is how its folder is found.
    return KvModuleFolderOf(reinterpret_cast<const void*>(&SettingsPath)) + L"KVLogServer.ini";
}

// Keeps the slash: /a/b.ini gives /a/, and a bare b.ini gives an empty string.
std::wstring FolderOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// One object serves one module: Init sets its name, level and target, and the logging calls all
// end in Write. Before Init the level is 0 and the target empty, which means standard error.
class LogServer final : public IKVLogServer {
public:
    LogServer() { ++g_objects; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IKVLogServer) {
            *ppv = static_cast<IKVLogServer*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // The count is kept in a local because the member is gone after the delete.
        ULONG refs = --m_refs;
        if (refs == 0) delete this;
        return refs;
    }

    // The later source wins: with default=2, the module's own 5 and KV_LOG_LEVEL=3 the level is 3;
    // without the variable it is 5, and for an unlisted module 2.
    HRESULT Init(const wchar_t* moduleName, DWORD* pLevel) override {
        m_module = moduleName ? moduleName : L"";
        const std::wstring settings = SettingsPath();
        DWORD level = GetPrivateProfileIntW(L"Levels", L"default", 0, settings.c_str());
        // The default level goes in as the fallback, so a module that is not listed keeps it.
        if (!m_module.empty()) level = GetPrivateProfileIntW(L"Levels", m_module.c_str(), level, settings.c_str());
        // Read as decimal; text that does not start with a number gives 0.
        if (const char* forced = std::getenv("KV_LOG_LEVEL"); forced && *forced)
            level = static_cast<DWORD>(std::strtoul(forced, nullptr, 10));
        wchar_t file[1024] = {};
        GetPrivateProfileStringW(L"Output", L"file", L"stderr", file, 1024, settings.c_str());
        m_target = file;
        // For settings in /a/b.ini, file=x.log becomes /a/x.log. The file itself is not opened
        // until the first line is written.
        if (!m_target.empty() && m_target != L"stderr" && m_target[0] != L'/') m_target = FolderOf(settings) + m_target;
        m_level = level;
        if (pLevel) *pLevel = level;
        return S_OK;
    }

    HRESULT Log(DWORD level, const wchar_t* format, va_list args) override {
        if (!format) return E_POINTER;
        va_list copy;
        // Formatting uses up an argument list, so it works on a copy and the caller's list stays
        // usable.
        va_copy(copy, args);
        std::wstring text = KvFormatV(format, copy);
        va_end(copy);
        Write(level, text);
        return S_OK;
    }
    // The value is the whole message and the argument list is not read: 255 gives "value 255
    // (0x000000FF)".
    HRESULT LogValue(DWORD level, DWORD value, va_list) override {
        Write(level, KvFormat(L"value %u (0x%08X)", value, value));
        return S_OK;
    }
    HRESULT LogError(DWORD level, DWORD value, va_list) override {
        Write(level, KvFormat(L"error 0x%08X", value));
        return S_OK;
    }
    HRESULT LogCounter(DWORD level, DWORD value, va_list) override {
        Write(level, KvFormat(L"counter %u", value));
        return S_OK;
    }
    // May be called repeatedly. Standard error belongs to the process and is not closed. A later
    // message opens the target again, and as it appends, the earlier lines stay.
    HRESULT UnInit() override {
        std::lock_guard<std::mutex> guard(OutputLock());
        if (m_file && m_file != stderr) std::fclose(m_file);
        m_file = nullptr;
        return S_OK;
    }

private:
    // Private, so an object can end only through Release. The count drops last, after the file is
    // closed, so the module still counts as in use until then.
    ~LogServer() {
        UnInit();
        --g_objects;
    }

    void Write(DWORD level, const std::wstring& text) {
        // A message at the module's level is still written: with level 3, 3 passes and 4 is
        // dropped before any formatting of the line.
        if (level > m_level) return;
        auto now = std::chrono::system_clock::now();
        std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        int millis = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
        std::tm local = {};
        localtime_r(&seconds, &local);
        char stamp[32];
        std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
        // Adding 1000 and cutting the first digit pads the milliseconds to three places: 7 becomes
        // 1007, then 007.
        std::string line = std::string(stamp) + "." + std::to_string(1000 + millis).substr(1) + " " + KvNarrow(m_module) +
                           " " + std::to_string(level) + " " + KvNarrow(text);
        // Text that brings its own line end does not get a second one.
        if (line.empty() || line.back() != '\n') line += '\n';

        // The line is complete by now, so the lock covers just the opening and the writing.
        std::lock_guard<std::mutex> guard(OutputLock());
        if (!m_file) {
            if (m_target.empty() || m_target == L"stderr")
                m_file = stderr;
            else
                m_file = std::fopen(KvNarrow(m_target).c_str(), "a");
            // When the file cannot be opened, this object stays on standard error until UnInit.
            if (!m_file) m_file = stderr;
        }
        std::fwrite(line.data(), 1, line.size(), m_file);
        // Flushed line by line, so what was logged survives if the process crashes.
        std::fflush(m_file);
    }

    // Starts at one, the creator's own reference, which CreateInstance gives back.
    std::atomic<ULONG> m_refs{1};
    std::wstring m_module;
    std::wstring m_target;
    DWORD m_level = 0;
    FILE* m_file = nullptr;
};

class LogServerFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a static object; its count only keeps the module loaded.
    ULONG AddRef() override { return ULONG(++g_locks); }
    // Nothing is deleted at zero, unlike in LogServer.
    ULONG Release() override { return ULONG(--g_locks); }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        LogServer* server = new LogServer();
        HRESULT hr = server->QueryInterface(riid, ppv);
        // After a successful query the caller's reference remains; after a failed one this was the
        // last and destroys the object.
        server->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        // Shares the counter with AddRef and Release, so each lock needs its matching unlock.
        lock ? ++g_locks : --g_locks;
        return S_OK;
    }
};

LogServerFactory g_factory;

std::wstring ClassKey() { return L"CLSID\\" + KvGuidToString(CLSID_KVLogServer); }

}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (clsid != CLSID_KVLogServer) return CLASS_E_CLASSNOTAVAILABLE;
    // The reference handed out here counts in g_locks and keeps the module loaded until the caller
    // releases it.
    return g_factory.QueryInterface(riid, ppv);
}

extern "C" HRESULT DllCanUnloadNow() { return (g_objects == 0 && g_locks == 0) ? S_OK : S_FALSE; }

extern "C" HRESULT DllRegisterServer() {
    wchar_t path[MAX_PATH + 1] = {};
    MEMORY_BASIC_INFORMATION info = {};
    // The allocation base of any address in a module serves as its handle, so the path registered
    // is this module's and not the program's.
    VirtualQuery(reinterpret_cast<const void*>(&DllRegisterServer), &info, sizeof(info));
    if (!GetModuleFileNameW(static_cast<HMODULE>(info.AllocationBase), path, MAX_PATH)) return E_FAIL;
    if (!KvRegSetValue(ClassKey(), L"", L"Korvane Log Server")) return SELFREG_E_CLASS;
    if (!KvRegSetValue(ClassKey() + L"\\InprocServer32", L"", path)) return SELFREG_E_CLASS;
    KvRegSetValue(ClassKey() + L"\\InprocServer32", L"ThreadingModel", L"Both");
    return S_OK;
}

// Gives S_FALSE, which is still a success code, when the key could not be deleted.
extern "C" HRESULT DllUnregisterServer() { return KvRegDeleteKey(ClassKey()) ? S_OK : S_FALSE; }
