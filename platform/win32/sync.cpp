/*
 * Builds waitable kernel objects on one process-wide mutex and one condition variable. A handle is
 * a number looked up in a table of shared pointers; operations resolve it to an object first, then
 * read or change the object's state under WaitLock. A change that can release a waiter comes with
 * a notify_all, and WaitOn tests Signalled and calls Acquire under the same lock, which makes test
 * and take one step. The table has a lock of its own, which is not held together with WaitLock
 * here. Handle calls that fail leave the reason in a per-thread last error.
 */
#include "sync.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kernel_object.h"

namespace kv {

// The lock has a constant initialiser and no destructor of its own; the signal is never
// destroyed, because a thread that has just ended (and that nobody joins) still wakes the
// waiters through it while the process runs its exit-time destructors.
std::mutex& WaitLock() {
    static std::mutex lock;
    return lock;
}

std::condition_variable& WaitSignal() {
    static auto* signal = new std::condition_variable;
    return *signal;
}

namespace {

// Handle values are never reused, so a stale handle fails instead of reaching a new object.
struct HandleTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    // Values start above zero and grow by 4, so a null handle is never found in the table.
    uintptr_t next = 0x1000;
};

HandleTable& Handles() {
    static HandleTable* table = new HandleTable;  // outlives every static destructor that closes handles
    return *table;
}

// Pseudo-handles are constants without a table entry, so functions that accept them must compare
// for them before the lookup.
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

}  // namespace

// The table entry owns one reference to the object; several handles may share an object, which
// lives until the last reference goes.
HANDLE NewHandle(std::shared_ptr<KernelObject> object) {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    uintptr_t value = table.next;
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

// Returns a shared reference, not a raw pointer, so the object outlives a CloseHandle on another
// thread while the caller still uses it.
std::shared_ptr<KernelObject> FromHandle(HANDLE handle) {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == table.objects.end() ? nullptr : it->second;
}

}  // namespace kv

using kv::KernelObject;
using kv::WaitLock;
using kv::WaitSignal;

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

// An event's state is read and changed with WaitLock held by the caller. With auto reset, Acquire
// clears the state, so one Set lets a single wait through even though all waiters wake; with
// manual reset it stays set until ResetEvent.
class EventObject : public KernelObject {
public:
    EventObject(bool manual, bool state) : m_manual(manual), m_state(state) {}
    bool Signalled(DWORD) const override { return m_state; }
    void Acquire(DWORD) override {
        if (!m_manual) m_state = false;
    }
    void Set(bool state) { m_state = state; }

private:
    const bool m_manual;
    bool m_state;
};

class SemaphoreObject : public KernelObject {
public:
    SemaphoreObject(LONG count, LONG maximum) : m_count(count), m_maximum(maximum) {}
    bool Signalled(DWORD) const override { return m_count > 0; }
    void Acquire(DWORD) override { --m_count; }
    bool Release(LONG count, LONG* previous) {
        // Since 0 <= m_count <= m_maximum, the subtraction cannot overflow as m_count + count
        // could. With a count of 3 and a maximum of 5, releasing 2 fits and releasing 3 is
        // refused, leaving the count and *previous untouched.
        if (count <= 0 || count > m_maximum - m_count) return false;
        if (previous) *previous = m_count;
        m_count += count;
        return true;
    }

private:
    LONG m_count;
    const LONG m_maximum;
};

class MutexObject : public KernelObject {
public:
    // Owner 0 means free. The owning thread also sees the mutex as signalled, so it can take it
    // again without blocking itself; m_recursion counts those entries.
    bool Signalled(DWORD thread) const override { return m_owner == 0 || m_owner == thread; }
    void Acquire(DWORD thread) override {
        m_owner = thread;
        ++m_recursion;
    }
    bool Release(DWORD thread) {
        // Only the owner may release, and the mutex becomes free at the last matching release: two
        // acquires need two releases before another thread gets in.
        if (m_owner != thread || m_recursion == 0) return false;
        if (--m_recursion == 0) m_owner = 0;
        return true;
    }

private:
    DWORD m_owner = 0;
    DWORD m_recursion = 0;
};

class ThreadObject : public KernelObject {
public:
    bool Signalled(DWORD) const override { return m_ended; }
    // Nothing is consumed, so an ended thread satisfies every later wait as well.
    void Acquire(DWORD) override {}

    // Stays 0 until the new thread has stored its own id; CreateThread waits for that change.
    DWORD m_threadId = 0;
    DWORD m_suspendCount = 0;
    DWORD m_exitCode = STILL_ACTIVE;
    bool m_ended = false;
    int m_priority = THREAD_PRIORITY_NORMAL;
};

// Named objects are shared within the process: creating a name again opens the same object.
std::map<std::wstring, std::weak_ptr<KernelObject>>& NamedObjects() {
    // Weak pointers keep a name from holding its object alive. An expired entry stays in the map
    // until the same name is created again and overwrites it. Access needs WaitLock.
    static auto* names = new std::map<std::wstring, std::weak_ptr<KernelObject>>;
    return *names;
}

// Opens the live object of that name or makes one. Lookup and insertion share one hold of
// WaitLock, so two threads creating the same name get the same object. The make callback runs
// under that lock and must not take it again, because the mutex is not recursive.
template <typename T, typename Make>
HANDLE CreateNamed(LPCWSTR name, Make make) {
    std::shared_ptr<KernelObject> object;
    DWORD error = ERROR_SUCCESS;
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        if (name && *name) {
            auto& names = NamedObjects();
            auto it = names.find(name);
            if (it != names.end()) {
                // Gives null once the last reference to the object is gone; a new object then
                // takes over the name.
                object = it->second.lock();
                // A name belongs to one kind of object at a time: asking for a semaphore under a
                // live event's name fails.
                if (object && !std::dynamic_pointer_cast<T>(object)) {
                    SetLastError(ERROR_INVALID_HANDLE);
                    return nullptr;
                }
            }
            if (object) {
                error = ERROR_ALREADY_EXISTS;
            } else {
                object = make();
                names[name] = object;
            }
        } else {
            object = make();
        }
    }
    HANDLE handle = kv::NewHandle(std::move(object));
    // Set on success too, so a caller can tell an opened object from a new one by
    // ERROR_ALREADY_EXISTS.
    SetLastError(error);
    return handle;
}

std::chrono::steady_clock::time_point Deadline(DWORD milliseconds) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

// Loops between looking at the objects and sleeping on the shared signal. Callers pass shared
// references, so the objects stay valid for the whole wait. The state is tested before the
// timeout, so a timeout of 0 polls once and can still succeed.
DWORD WaitOn(const std::vector<std::shared_ptr<KernelObject>>& objects, bool waitAll, DWORD milliseconds) {
    const DWORD self = GetCurrentThreadId();
    // Fixed once before the loop: wake-ups meant for other objects do not lengthen the wait.
    const auto deadline = Deadline(milliseconds);
    std::unique_lock<std::mutex> lock(WaitLock());
    for (;;) {
        if (waitAll) {
            bool all = true;
            // Nothing is taken until all objects are signalled in one look, so a thread never
            // holds some of them while it waits for the rest.
            for (const auto& object : objects) all = all && object->Signalled(self);
            if (all) {
                for (const auto& object : objects) object->Acquire(self);
                return WAIT_OBJECT_0;
            }
        } else {
            // The lowest signalled index wins and just that object is acquired: if 1 and 2 are
            // both signalled, the result is WAIT_OBJECT_0 + 1 and object 2 keeps its state.
            for (size_t i = 0; i < objects.size(); ++i) {
                if (objects[i]->Signalled(self)) {
                    objects[i]->Acquire(self);
                    return WAIT_OBJECT_0 + static_cast<DWORD>(i);
                }
            }
        }
        if (milliseconds == 0) return WAIT_TIMEOUT;
        if (milliseconds == INFINITE) {
            WaitSignal().wait(lock);
        } else if (WaitSignal().wait_until(lock, deadline) == std::cv_status::timeout) {
            milliseconds = 0;  // one last look at the objects, then time out
        }
    }
}

uint64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

// The counter runs at 10 MHz: one tick is one REFERENCE_TIME unit.
constexpr LONGLONG kPerformanceFrequency = 10000000;

}  // namespace

// The recursive_mutex member is constructed and destroyed with the structure itself, so neither
// call has work to do.
void InitializeCriticalSection(LPCRITICAL_SECTION) {}
void DeleteCriticalSection(LPCRITICAL_SECTION) {}
void EnterCriticalSection(LPCRITICAL_SECTION cs) { cs->mutex.lock(); }
void LeaveCriticalSection(LPCRITICAL_SECTION cs) { cs->mutex.unlock(); }
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return cs->mutex.try_lock() ? TRUE : FALSE; }

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    return CreateNamed<EventObject>(name, [&] { return std::make_shared<EventObject>(manualReset, initialState); });
}

static BOOL SetEventState(HANDLE event, bool state) {
    auto object = kv::FromHandleAs<EventObject>(event);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        object->Set(state);
    }
    // All waiters share one condition variable, so notify_one could wake a thread that waits for a
    // different object and leave the right one asleep. Clearing an event can release nobody and
    // needs no wake-up.
    if (state) WaitSignal().notify_all();
    return TRUE;
}

BOOL SetEvent(HANDLE event) { return SetEventState(event, true); }
BOOL ResetEvent(HANDLE event) { return SetEventState(event, false); }

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateNamed<SemaphoreObject>(
        name, [&] { return std::make_shared<SemaphoreObject>(initialCount, maximumCount); });
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
    auto object = kv::FromHandleAs<SemaphoreObject>(semaphore);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        if (!object->Release(releaseCount, previousCount)) {
            // Release gives one false for two causes; a count that is not positive is a bad
            // argument, otherwise the maximum would be exceeded.
            SetLastError(releaseCount <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS);
            return FALSE;
        }
    }
    WaitSignal().notify_all();
    return TRUE;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    // The last error left by CreateNamed decides below whether the mutex is new, so no call that
    // changes it may come in between.
    HANDLE handle = CreateNamed<MutexObject>(name, [] { return std::make_shared<MutexObject>(); });
    // An existing named mutex is opened, not taken, as the platform does.
    if (handle && initialOwner && GetLastError() != ERROR_ALREADY_EXISTS) {
        auto object = kv::FromHandleAs<MutexObject>(handle);
        std::lock_guard<std::mutex> guard(WaitLock());
        object->Acquire(GetCurrentThreadId());
    }
    return handle;
}

BOOL ReleaseMutex(HANDLE mutex) {
    auto object = kv::FromHandleAs<MutexObject>(mutex);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        if (!object->Release(GetCurrentThreadId())) {
            SetLastError(ERROR_NOT_OWNER);
            return FALSE;
        }
    }
    // Sent even when inner entries remain; woken waiters look again and go back to sleep.
    WaitSignal().notify_all();
    return TRUE;
}

BOOL CloseHandle(HANDLE object) {
    if (object == kv::kCurrentProcess || object == kv::kCurrentThread) return TRUE;
    std::shared_ptr<KernelObject> last;  // released outside the table lock
    {
        auto& table = kv::Handles();
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.objects.find(reinterpret_cast<uintptr_t>(object));
        if (it == table.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Removes this handle's reference only. Other handles, and waits already in progress, keep
        // the object alive.
        last = std::move(it->second);
        table.objects.erase(it);
    }
    return TRUE;
}

// Makes a second handle value for the same object and leaves the source open, so each needs its
// own CloseHandle. The process, access and option arguments have no effect.
BOOL DuplicateHandle(HANDLE, HANDLE source, HANDLE, LPHANDLE target, DWORD, BOOL, DWORD) {
    if (!target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto object = kv::FromHandle(source);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *target = kv::NewHandle(std::move(object));
    return TRUE;
}

HANDLE GetCurrentProcess() { return kv::kCurrentProcess; }
HANDLE GetCurrentThread() { return kv::kCurrentThread; }

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) { return WaitForMultipleObjects(1, &object, FALSE, milliseconds); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !objects) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // All handles are resolved before the wait begins, so one bad handle fails the call without
    // any object being acquired, and closing a handle during the wait does not end it.
    std::vector<std::shared_ptr<KernelObject>> held;
    held.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        auto object = kv::FromHandle(objects[i]);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        // Waiting for all on one object twice would take it twice; the platform refuses that.
        if (waitAll)
            for (const auto& earlier : held)
                if (earlier == object) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return WAIT_FAILED;
                }
        held.push_back(std::move(object));
    }
    return WaitOn(held, waitAll != FALSE, milliseconds);
}

// Starts a detached thread whose lambda holds its own reference to the object, so closing the
// handle early does not disturb the thread. The call returns after the thread has published its
// id.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    LPDWORD threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<ThreadObject>();
    object->m_suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
    try {
        std::thread([object, start, parameter] {
            {
                // The id is published before the suspend check, so CreateThread can return even
                // for a suspended thread. The wait gives up the lock, and ResumeThread then lets
                // start run by bringing the count to 0.
                std::unique_lock<std::mutex> lock(WaitLock());
                object->m_threadId = GetCurrentThreadId();
                WaitSignal().notify_all();
                WaitSignal().wait(lock, [&] { return object->m_suspendCount == 0; });
            }
            DWORD exitCode = start(parameter);
            {
                // Exit code and end flag change under one lock, so whoever sees the thread as
                // ended also reads its final code.
                std::lock_guard<std::mutex> guard(WaitLock());
                object->m_exitCode = exitCode;
                object->m_ended = true;
            }
            WaitSignal().notify_all();
        }).detach();
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        std::unique_lock<std::mutex> lock(WaitLock());
        WaitSignal().wait(lock, [&] { return object->m_threadId != 0; });
        if (threadId) *threadId = object->m_threadId;
    }
    return kv::NewHandle(object);
}

// Returns the count from before the call: 1 means this call let the thread start, 0 means it was
// not suspended, and the count then stays at 0.
DWORD ResumeThread(HANDLE thread) {
    auto object = kv::FromHandleAs<ThreadObject>(thread);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0xFFFFFFFFu;
    }
    DWORD previous;
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        previous = object->m_suspendCount;
        if (object->m_suspendCount > 0) --object->m_suspendCount;
    }
    WaitSignal().notify_all();
    return previous;
}

// Does not wait: a thread that is still running reports STILL_ACTIVE.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto object = kv::FromHandleAs<ThreadObject>(thread);
    if (!object || !exitCode) {
        SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    *exitCode = object->m_exitCode;
    return TRUE;
}

// The kernel's thread id is never 0, which lets 0 stand for "no owner" in a mutex and "not
// started" in a thread object.
DWORD GetCurrentThreadId() { return static_cast<DWORD>(gettid()); }

namespace {
// Keeps the priority set through the GetCurrentThread pseudo-handle, which leads to no
// ThreadObject.
thread_local int t_ownPriority = THREAD_PRIORITY_NORMAL;
}

// Priorities are recorded, not applied: an unprivileged process cannot raise them, and the
// callers only read back what they set.
BOOL SetThreadPriority(HANDLE thread, int priority) {
    if (thread == kv::kCurrentThread) {
        t_ownPriority = priority;
        return TRUE;
    }
    auto object = kv::FromHandleAs<ThreadObject>(thread);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    object->m_priority = priority;
    return TRUE;
}

int GetThreadPriority(HANDLE thread) {
    if (thread == kv::kCurrentThread) return t_ownPriority;
    auto object = kv::FromHandleAs<ThreadObject>(thread);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    return object->m_priority;
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Keeps the low 32 bits, so the value wraps after about 49.7 days; unsigned subtraction still
// gives the right interval across one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }
ULONGLONG GetTickCount64() { return MonotonicNanoseconds() / 1000000ull; }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) return FALSE;
    // The divisor is 1000000000 / 10000000 = 100 nanoseconds per tick, so 1550 ns reads as 15.
    count->QuadPart = static_cast<LONGLONG>(MonotonicNanoseconds() / (1000000000ull / kPerformanceFrequency));
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) return FALSE;
    frequency->QuadPart = kPerformanceFrequency;
    return TRUE;
}

LONG InterlockedIncrement(LONG volatile* target) { return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* target) { return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(LONG volatile* target, LONG value) { return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST); }
LONG InterlockedExchangeAdd(LONG volatile* target, LONG value) {
    return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
// On success comparand is left alone and already equals the old value, so one return serves both
// outcomes.
LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;  // on failure it now holds the value found
}
PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }
