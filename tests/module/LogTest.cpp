// The module's logging against a recording log server registered in process, and against
// the real log server module loaded through the registry file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <com/com.h>
#include <win32/format.h>
#include <win32/module.h>
#include <win32/registry.h>

#include "IKVLogServer.h"
#include "module/KVLog.h"

namespace {

// Journal shared by the servers of a test. It belongs to the fixture, so it can still be read
// after a server has deleted itself; the lock is there because several threads may log at once.
struct Recorder {
    std::mutex lock;
    std::vector<std::wstring> calls;  // "Init <name>", "Log <level> <text>", "UnInit", "Release"
    DWORD level = 0;
    void Add(std::wstring call) {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(std::move(call));
    }
};

// Starts with one reference, owned by its creator. The last Release writes its entry before the
// delete, so a "Release" entry stands for a server destroyed, not for each call.
class RecordingServer final : public IKVLogServer {
public:
    explicit RecordingServer(Recorder* recorder) : m_recorder(recorder) {}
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
        // The count is kept in a local because the member is gone after delete this.
        ULONG refs = --m_refs;
        if (refs == 0) {
            m_recorder->Add(L"Release");
            delete this;
        }
        return refs;
    }
    HRESULT Init(const wchar_t* name, DWORD* level) override {
        m_recorder->Add(std::wstring(L"Init ") + name);
        *level = m_recorder->level;
        return S_OK;
    }
    HRESULT Log(DWORD level, const wchar_t* format, va_list args) override {
        va_list copy;
        // Formatting consumes an argument list, so it works on a copy and leaves the caller's list
        // where it was.
        va_copy(copy, args);
        m_recorder->Add(L"Log " + std::to_wstring(level) + L" " + KvFormatV(format, copy));
        va_end(copy);
        return S_OK;
    }
    // These three succeed without an entry, so a test that counts entries sees sessions and texts
    // only.
    HRESULT LogValue(DWORD, DWORD, va_list) override { return S_OK; }
    HRESULT LogError(DWORD, DWORD, va_list) override { return S_OK; }
    HRESULT LogCounter(DWORD, DWORD, va_list) override { return S_OK; }
    HRESULT UnInit() override {
        m_recorder->Add(L"UnInit");
        return S_OK;
    }

private:
    std::atomic<ULONG> m_refs{1};
    Recorder* m_recorder;
};

// Lives inside the fixture and not on the heap, so its reference counts are constants and no
// Release deletes it.
class RecordingFactory final : public IClassFactory {
public:
    explicit RecordingFactory(Recorder* recorder) : m_recorder(recorder) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
        auto* server = new RecordingServer(m_recorder);
        HRESULT hr = server->QueryInterface(riid, ppv);
        // Drops the creator's reference: after a successful query the count goes from 2 to 1 and
        // the caller owns the server; after a refused one it goes from 1 to 0 and the server is
        // deleted.
        server->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    Recorder* m_recorder;
};

// Puts the recording factory in place of the real log server for one test. TearDown closes the
// session before it revokes the class, while the recorder and factory still exist; it also runs
// after tests that have closed the session themselves.
class LogTest : public testing::Test {
protected:
    void Register(DWORD level) {
        m_recorder.level = level;
        ASSERT_EQ(KvRegisterClassObject(CLSID_KVLogServer, &m_factory), S_OK);
    }
    void TearDown() override {
        KVLOG_UnInit();
        KvRevokeClassObject(CLSID_KVLogServer);
    }
    std::vector<std::wstring> Calls() {
        std::lock_guard<std::mutex> guard(m_recorder.lock);
        return m_recorder.calls;
    }
    Recorder m_recorder;
    RecordingFactory m_factory{&m_recorder};
};

TEST_F(LogTest, WithoutServerEverythingIsSilentAndComIsBalanced) {
    int before = KvCoInitCount();
    KVLOG_Init();
    EXPECT_EQ(g_bLogInit, 1u);
    EXPECT_EQ(g_nLogLevel, 0u);
    EXPECT_EQ(g_pLogServer, nullptr);
    // Level 0 is not above the current level 0, so this message is not one that the level alone
    // would hold back; it meets the null server.
    KVLOG_Print(0, L"dropped %d", 1);
    KVLOG_UnInit();
    EXPECT_EQ(g_bLogInit, 0u);
    EXPECT_EQ(KvCoInitCount(), before);
}

// KVLOG_UnInit gives back only the count that KVLOG_Init itself took, and only on that thread.
TEST_F(LogTest, UnInitLeavesTheHostsComCountAlone) {
    Register(5);
    // A host thread already in the other concurrency model: the module's initialisation fails.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // COM refuses a second concurrency model on a thread, and a refused initialisation must not be
    // paired with CoUninitialize. The session opens all the same, and the count must stay at the
    // host's 1.
    KVLOG_Init();
    EXPECT_NE(g_pLogServer, nullptr);
    KVLOG_UnInit();
    EXPECT_EQ(KvCoInitCount(), 1);

    // Attach on one thread, detach on a host thread with its own count.
    std::thread([] { KVLOG_Init(); }).join();
    // The session belongs to the process, not to the thread that opened it, which has ended by
    // now. Closing it here must not take this thread's own count.
    EXPECT_EQ(g_bLogInit, 1u);
    KVLOG_UnInit();
    EXPECT_EQ(KvCoInitCount(), 1);
    CoUninitialize();
}

TEST_F(LogTest, LevelGatesMessagesUnsigned) {
    struct Case {
        DWORD serverLevel;
        bool dump, narrative;
    } cases[] = {{3, false, false}, {4, true, false}, {5, true, true}, {0xFFFFFFFFu, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serverLevel);
        m_recorder.calls.clear();
        // Must come before KVLOG_Init, which is where the server hands over its level.
        Register(c.serverLevel);
        KVLOG_Init();
        KVLOG_Print(4, L"dump %s = %d", L"profile", 100);
        // Variable arguments are not converted to fit the format, so %I64d needs values that are
        // already 64 bits wide.
        KVLOG_Print(5, L"Encoder Receive pStart = %I64d, pEnd = %I64d, Delta = %I64d,input_num = %d", LONGLONG(0),
                    LONGLONG(333667), LONGLONG(333667), 1);
        KVLOG_UnInit();
        KvRevokeClassObject(CLSID_KVLogServer);
        auto calls = Calls();
        auto has = [&](const std::wstring& line) { return std::find(calls.begin(), calls.end(), line) != calls.end(); };
        EXPECT_EQ(has(L"Log 4 dump profile = 100"), c.dump);
        EXPECT_EQ(has(L"Log 5 Encoder Receive pStart = 0, pEnd = 333667, Delta = 333667,input_num = 1"), c.narrative);
    }
}

// Sessions are not counted: the second KVLOG_Init adds nothing and a single KVLOG_UnInit ends it.
// Three entries in all prove that no second server was made.
TEST_F(LogTest, InitTwiceIsOneSessionAndUnInitReleasesInOrder) {
    Register(5);
    int before = KvCoInitCount();
    KVLOG_Init();
    KVLOG_Init();
    KVLOG_UnInit();
    EXPECT_EQ(KvCoInitCount(), before);
    auto calls = Calls();
    ASSERT_EQ(calls.size(), 3u);
    // rfind from position 0 can match only at the start, so this is a "begins with" test.
    EXPECT_EQ(calls[0].rfind(L"Init ", 0), 0u);
    EXPECT_EQ(calls[1], L"UnInit");
    EXPECT_EQ(calls[2], L"Release");
    // The name is the module's file name without its folder.
    EXPECT_EQ(calls[0].find(L'/'), std::wstring::npos);
    EXPECT_NE(calls[0].find(L"LogTest"), std::wstring::npos) << calls[0];
}

// Four threads print 5000 messages each while this thread opens and closes 50 sessions. The number
// of messages recorded depends on timing and is not checked; what must hold is that each session's
// server is destroyed once, which a reference left behind by a print would prevent.
TEST_F(LogTest, PrintIsSafeWhileTheServerComesAndGoes) {
    Register(5);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 5000; ++i) {
                KVLOG_Print(5, L"thread %d message %d", t, i);
                if (i % 64 == 0) std::this_thread::yield();
            }
        });
    for (int i = 0; i < 50; ++i) {
        KVLOG_Init();
        KVLOG_UnInit();
    }
    // The writers must end before the journal is judged and before TearDown takes the factory
    // away.
    for (auto& w : writers) w.join();
    auto calls = Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), L"Release"), 50);
}

// The real log server module: registered through its own DllRegisterServer into a scratch
// registry, configured by its settings file, writing lines to a file.
TEST(LogServerModule, WritesExactTextsAtTheConfiguredLevel) {
    char dir[] = "/tmp/kvlogtestXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string registry = std::string(dir) + "/registry.ini";
    std::string settings = std::string(dir) + "/KVLogServer.ini";
    std::string output = std::string(dir) + "/log.txt";
    // Both variables are set before the module is loaded and registered, so that registration goes
    // to the scratch file and not to the user's registry.
    setenv("KV_REGISTRY", registry.c_str(), 1);
    setenv("KV_LOG_SETTINGS", settings.c_str(), 1);
    // The level is looked up by the program's name: LogTest gets 4 where others would get 0. The
    // relative file name ends up beside the settings file, where the test reads it.
    std::ofstream(settings) << "[Output]\nfile = log.txt\n[Levels]\ndefault = 0\nLogTest = 4\n";

    HMODULE server = LoadLibraryW(L"KVLogServer.dll");
    ASSERT_NE(server, nullptr);
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(server, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);

    KVLOG_Init();
    EXPECT_EQ(g_nLogLevel, 4u);
    KVLOG_Print(4, L"m_H264Param.%s = %d", L"level", 41);
    // Rounding to one decimal makes 29.97 into 30.0, and %x gives 0x1E0 as 1e0, without a prefix.
    KVLOG_Print(4, L"frame rate %3.1f, size %x", 29.97, 0x1E0u);
    KVLOG_Print(5, L"not at level 4");
    KVLOG_UnInit();

    // Unregisters while KV_REGISTRY still names the scratch file.
    auto unreg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(server, "DllUnregisterServer"));
    ASSERT_EQ(unreg(), S_OK);
    FreeLibrary(server);
    unsetenv("KV_LOG_SETTINGS");
    unsetenv("KV_REGISTRY");

    std::ifstream in(output);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    // Searched for and not compared whole, because other text may stand before the name.
    EXPECT_NE(lines[0].find(" LogTest 4 m_H264Param.level = 41"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" LogTest 4 frame rate 30.0, size 1e0"), std::string::npos) << lines[1];
}

}  // namespace
