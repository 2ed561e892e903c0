// Captures what the module logs: a recording log server registered in process for the
// lifetime of the object, with the module's logging connected to it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <com/com.h>
#include <win32/format.h>

#include "IKVLogServer.h"
#include "module/KVLog.h"

// Collects formatted log messages in memory, with their levels, for a test to read back. The
// constructor registers a class factory and then starts the module's logging; the factory makes
// servers that append to this object's list, which Lines and Clear access under the same lock.
// Servers and factory point back here without owning it, so logging must end before this object
// does.
class LogCapture {
public:
    explicit LogCapture(DWORD level = 5) : m_level(level) {
        // Ends any earlier logging connection, and the factory is registered before logging starts
        // again, so that the new connection can find it.
        KVLOG_UnInit();
        KvRegisterClassObject(CLSID_KVLogServer, &m_factory);
        KVLOG_Init();
    }
    ~LogCapture() {
        // Logging is shut down first, while the list and the lock that servers write to still
        // exist.
        KVLOG_UnInit();
        KvRevokeClassObject(CLSID_KVLogServer);
    }
    // The registered factory holds this object's address, so a copy would have a factory pointing
    // at the wrong owner.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The texts logged at the given level, in order.
    std::vector<std::wstring> Lines(DWORD level) {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<std::wstring> lines;
        // Matches the level exactly: asking for 3 does not return messages of levels 1 or 2.
        for (const auto& [at, text] : m_messages)
            if (at == level) lines.push_back(text);
        return lines;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_messages.clear();
    }

private:
    class Server final : public IKVLogServer {
    public:
        explicit Server(LogCapture* owner) : m_owner(owner) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            if (riid == IID_IUnknown || riid == IID_IKVLogServer) {
                *ppv = this;
                AddRef();
                return S_OK;
            }
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        ULONG AddRef() override { return ++m_refs; }
        ULONG Release() override {
            const ULONG refs = --m_refs;
            if (refs == 0) delete this;
            return refs;
        }
        HRESULT Init(const wchar_t*, DWORD* level) override {
            *level = m_owner->m_level;
            return S_OK;
        }
        HRESULT Log(DWORD level, const wchar_t* format, va_list args) override {
            va_list copy;
            // Formatting uses up an argument list, so it works on a copy and the caller's list
            // stays usable. The text is built before the lock is taken, which keeps the locked
            // part short.
            va_copy(copy, args);
            std::wstring text = KvFormatV(format, copy);
            va_end(copy);
            std::lock_guard<std::mutex> guard(m_owner->m_lock);
            m_owner->m_messages.emplace_back(level, std::move(text));
            return S_OK;
        }
        HRESULT LogValue(DWORD, DWORD, va_list) override { return S_OK; }
        HRESULT LogError(DWORD, DWORD, va_list) override { return S_OK; }
        HRESULT LogCounter(DWORD, DWORD, va_list) override { return S_OK; }
        HRESULT UnInit() override { return S_OK; }

    private:
        // The first reference belongs to CreateInstance, which drops it after QueryInterface has
        // added the caller's. If the interface is refused, that drop deletes the server.
        std::atomic<ULONG> m_refs{1};
        LogCapture* m_owner;
    };

    class Factory final : public IClassFactory {
    public:
        explicit Factory(LogCapture* owner) : m_owner(owner) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            if (riid == IID_IUnknown || riid == IID_IClassFactory) {
                *ppv = this;
                return S_OK;
            }
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        // The factory is a member of LogCapture and lives as long as it does, so the counts are
        // fixed and nothing is ever deleted through Release.
        ULONG AddRef() override { return 2; }
        ULONG Release() override { return 1; }
        HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
            auto* server = new Server(m_owner);
            const HRESULT hr = server->QueryInterface(riid, ppv);
            server->Release();
            return hr;
        }
        HRESULT LockServer(BOOL) override { return S_OK; }

    private:
        LogCapture* m_owner;
    };

    DWORD m_level;
    std::mutex m_lock;
    std::vector<std::pair<DWORD, std::wstring>> m_messages;
    // Only stores the pointer while the owner is still being constructed; it is first used through
    // a server's calls.
    Factory m_factory{this};
};
