/*
 * Exercises the Win32-style calls declared in win32/sync.h: events, semaphores, mutexes, critical
 * sections, threads, interlocked operations, clocks and the last-error value. The tests put
 * objects in a known state and read it back through waits, where a zero timeout polls and
 * WAIT_TIMEOUT means the object could not be taken. A successful wait can change state itself, by
 * clearing an auto-reset event, taking a semaphore count or gaining a mutex, so the order of waits
 * within a test matters. Results from other threads come back through atomics, read after a join
 * or a wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <win32/sync.h>

namespace {

// Closes a handle at the end of a scope.
struct Handle {
    HANDLE h;
    // Takes ownership of the value: the destructor closes it, so the same handle must not also be
    // closed by hand. Tests that close a handle midway keep a raw HANDLE instead.
    explicit Handle(HANDLE value) : h(value) {}
    ~Handle() {
        // A failed create yields null, which has nothing to close.
        if (h) CloseHandle(h);
    }
    // Lets a Handle be passed straight to the API or placed in a HANDLE array; ownership stays
    // here.
    operator HANDLE() const { return h; }
};

TEST(Events, AutoResetReleasesOneWaitManualResetStaysSignalled) {
    Handle autoEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    Handle manualEvent(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    // Created unsignalled, so a poll has to time out before SetEvent.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(autoEvent, 0));
    ASSERT_TRUE(SetEvent(autoEvent));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(autoEvent, 0));
    // The wait above consumed the signal, so this one times out although nobody called ResetEvent.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(autoEvent, 10));

    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(manualEvent, 0));
    // A second wait succeeds because a manual-reset event stays set until ResetEvent.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(manualEvent, 0));
    ASSERT_TRUE(ResetEvent(manualEvent));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(manualEvent, 0));
}

TEST(Events, WaiterOnAnotherThreadWakes) {
    Handle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    // Starts at WAIT_FAILED, so the test passes only if the thread really stored a successful
    // wait.
    std::atomic<DWORD> result{WAIT_FAILED};
    std::thread waiter([&] { result = WaitForSingleObject(event, INFINITE); });
    // Gives the waiter time to block. If it is still not waiting by then, the event stays set
    // until its wait takes it, so the outcome is the same.
    Sleep(20);
    SetEvent(event);
    waiter.join();
    EXPECT_EQ(WAIT_OBJECT_0, result.load());
}

TEST(Events, NamedEventIsSharedWithinTheProcess) {
    Handle first(CreateEventW(nullptr, TRUE, FALSE, L"kv-test-shared-event"));
    // GetLastError tells a new object from an existing one, since both creates return a valid
    // handle. It has to be read before another call can change it.
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    Handle second(CreateEventW(nullptr, TRUE, FALSE, L"kv-test-shared-event"));
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    // Setting through one handle and waiting through the other proves that both refer to the same
    // object.
    SetEvent(first);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(second, 0));
    // The same name for another kind of object is refused.
    EXPECT_EQ(nullptr, CreateSemaphoreW(nullptr, 0, 1, L"kv-test-shared-event"));
}

TEST(Semaphores, CountsAndLimits) {
    // Starts at count 2 with a limit of 3, so two polls succeed (2 to 1 to 0) and the third times
    // out.
    Handle semaphore(CreateSemaphoreW(nullptr, 2, 3, nullptr));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(semaphore, 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(semaphore, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(semaphore, 0));
    LONG previous = -1;
    // Goes from 0 straight to the limit of 3; previous receives the count before the release, here
    // 0.
    ASSERT_TRUE(ReleaseSemaphore(semaphore, 3, &previous));
    EXPECT_EQ(0, previous);
    // One more would make 4, above the limit of 3, so the whole release is refused.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(ERROR_TOO_MANY_POSTS, GetLastError());
    // A release count must be at least 1.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
    // The initial count may not exceed the maximum, and the maximum itself must be above zero.
    EXPECT_EQ(nullptr, CreateSemaphoreW(nullptr, 4, 3, nullptr));
    EXPECT_EQ(nullptr, CreateSemaphoreW(nullptr, 0, 0, nullptr));
}

TEST(Waits, AnyReturnsTheFirstSignalledIndex) {
    Handle a(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Handle b(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    Handle c(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    HANDLE all[] = {a, b, c};
    // Both b and c are signalled; the lowest index wins, so the result is WAIT_OBJECT_0 + 1.
    EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjects(3, all, FALSE, 0));
    // The events are manual-reset, so the wait left b set. It has to be reset by hand before c, at
    // index 2, can be reported.
    ResetEvent(b);
    EXPECT_EQ(WAIT_OBJECT_0 + 2, WaitForMultipleObjects(3, all, FALSE, 0));
    ResetEvent(c);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(3, all, FALSE, 15));
}

TEST(Waits, AllTakesNothingUntilEveryObjectIsSignalled) {
    Handle event(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    Handle semaphore(CreateSemaphoreW(nullptr, 0, 1, nullptr));
    HANDLE both[] = {event, semaphore};
    // The event is set but the semaphore count is 0, so the wait for both runs out after 15 ms.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(2, both, TRUE, 15));
    // The auto-reset event was not consumed by the failed wait.
    ReleaseSemaphore(semaphore, 1, nullptr);
    // Now both are available and are taken together: the event is cleared and the count drops from
    // 1 to 0, which the two polls below confirm.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, both, TRUE, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(semaphore, 0));
}

TEST(Waits, AllCompletesWhenTheLastObjectIsSignalledLater) {
    Handle a(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    Handle b(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE both[] = {a, b};
    // a is set from the start, so the infinite wait below depends on this thread setting b. The
    // join keeps b open until SetEvent has returned.
    std::thread setter([&] {
        Sleep(20);
        SetEvent(b);
    });
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, both, TRUE, INFINITE));
    setter.join();
}

TEST(Waits, BadArgumentsFail) {
    Handle event(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    HANDLE twice[] = {event, event};
    // The same handle twice is an error when waiting for all, but is accepted when waiting for
    // any, where the first index is returned.
    EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(2, twice, TRUE, 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, twice, FALSE, 0));
    EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(0, twice, FALSE, 0));
    HANDLE many[MAXIMUM_WAIT_OBJECTS + 1];
    // Waiting for any accepts duplicates, as shown above, so the failure below comes from the
    // count being one over MAXIMUM_WAIT_OBJECTS.
    for (HANDLE& h : many) h = event;
    EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, many, FALSE, 0));

    // Kept as a raw handle because the test closes it itself, then checks that a second close and
    // a wait are both refused.
    HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    EXPECT_TRUE(CloseHandle(closed));
    EXPECT_FALSE(CloseHandle(closed));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(closed, 0));
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(nullptr, 0));
}

TEST(Handles, DuplicateKeepsTheObjectAfterTheOriginalCloses) {
    HANDLE original = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE copy = nullptr;
    // Source and target are both this process, so the copy is a second handle to the same event
    // with the same access.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    EXPECT_NE(original, copy);
    CloseHandle(original);
    // The event lives as long as one handle to it is open, so closing the original leaves the copy
    // working.
    EXPECT_TRUE(SetEvent(copy));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(copy, 0));
    EXPECT_TRUE(CloseHandle(copy));
}

TEST(Mutexes, OwnerMayReenterOthersWait) {
    // TRUE makes the creating thread the owner at once. The wait below raises its recursion count
    // to 2.
    Handle mutex(CreateMutexW(nullptr, TRUE, nullptr));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));  // recursion
    std::atomic<DWORD> other{WAIT_FAILED};
    std::atomic<BOOL> otherRelease{TRUE};
    // Ownership belongs to a thread, so the attempt has to come from another one. Its wait times
    // out, and its release fails without lowering the owner's count.
    std::thread([&] {
        other = WaitForSingleObject(mutex, 10);
        otherRelease = ReleaseMutex(mutex);
    }).join();
    EXPECT_EQ(WAIT_TIMEOUT, other.load());
    EXPECT_FALSE(otherRelease.load());
    // Two releases match the initial ownership and the recursive wait; the third fails because the
    // thread no longer owns the mutex.
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    // The mutex is free now. The thread releases it before ending, so it is not left abandoned.
    std::thread([&] { other = WaitForSingleObject(mutex, 0); ReleaseMutex(mutex); }).join();
    EXPECT_EQ(WAIT_OBJECT_0, other.load());
}

TEST(CriticalSections, RecursiveForTheOwnerOnly) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    std::atomic<BOOL> other{TRUE};
    // Uses the Try form because a plain Enter would block while this thread holds the section, and
    // the join would then never return.
    std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(other.load());
    // Entered twice, so it must be left twice before another thread can get in.
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    std::thread([&] {
        other = TryEnterCriticalSection(&cs);
        if (other) LeaveCriticalSection(&cs);
    }).join();
    EXPECT_TRUE(other.load());
    DeleteCriticalSection(&cs);
}

// Shared between a test and ThreadBody. The handles are borrowed from the test's Handle objects,
// and the struct must outlive the thread's use of it.
struct ThreadData {
    HANDLE go;
    HANDLE done;
    std::atomic<DWORD> seenId{0};
    std::atomic<bool> ran{false};
};

DWORD ThreadBody(LPVOID parameter) {
    auto* data = static_cast<ThreadData*>(parameter);
    // Set before the wait on go, so a test can tell a thread that never started from one that is
    // blocked on go.
    data->ran = true;
    data->seenId = GetCurrentThreadId();
    WaitForSingleObject(data->go, INFINITE);
    // The body does not touch data after this, so a test that has closed its thread handle can
    // wait on done instead.
    SetEvent(data->done);
    // Any value other than STILL_ACTIVE (259) would do; that one could not be told from a running
    // thread.
    return 1234;
}

TEST(Threads, ExitCodeWaitAndIdentity) {
    Handle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ThreadData data{go, done};
    DWORD id = 0;
    Handle thread(CreateThread(nullptr, 0, ThreadBody, &data, 0, &id));
    ASSERT_NE(nullptr, thread.h);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    // The thread cannot finish before go is set, so this does not depend on timing.
    EXPECT_EQ(STILL_ACTIVE, code);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread, 10));
    SetEvent(go);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(1234u, code);
    EXPECT_EQ(id, data.seenId.load());
    EXPECT_NE(GetCurrentThreadId(), id);
}

TEST(Threads, SuspendedThreadStartsOnResume) {
    // go is already set, so once resumed the thread runs to its end; suspension is the one thing
    // holding it back.
    Handle go(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    Handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ThreadData data{go, done};
    Handle thread(CreateThread(nullptr, 0, ThreadBody, &data, CREATE_SUSPENDED, nullptr));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread, 20));
    EXPECT_FALSE(data.ran.load());
    // ResumeThread returns the previous suspend count: 1 means that this call let the thread run.
    EXPECT_EQ(1u, ResumeThread(thread));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
    EXPECT_TRUE(data.ran.load());
}

TEST(Threads, ClosingTheHandleLeavesTheThreadRunning) {
    Handle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ThreadData data{go, done};
    HANDLE thread = CreateThread(nullptr, 0, ThreadBody, &data, 0, nullptr);
    EXPECT_TRUE(CloseHandle(thread));
    SetEvent(go);
    // The thread handle is closed, so done is the way left to learn that the thread ran on to its
    // end.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, INFINITE));
    EXPECT_EQ(THREAD_PRIORITY_ERROR_RETURN, GetThreadPriority(thread));
}

TEST(Threads, PriorityReadsBack) {
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL));
    EXPECT_EQ(THREAD_PRIORITY_ABOVE_NORMAL, GetThreadPriority(GetCurrentThread()));
    // Puts the priority back, because later tests may run on this same thread.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
}

TEST(Interlocked, ReturnValuesFollowThePlatform) {
    // Increment and decrement return the new value; the exchange calls return the old one. The
    // value goes 5, 6, 5, 9, 12, and ends at 1 when the comparand 12 matches.
    LONG volatile value = 5;
    EXPECT_EQ(6, InterlockedIncrement(&value));
    EXPECT_EQ(5, InterlockedDecrement(&value));
    EXPECT_EQ(5, InterlockedExchange(&value, 9));
    EXPECT_EQ(9, InterlockedExchangeAdd(&value, 3));
    EXPECT_EQ(12, InterlockedCompareExchange(&value, 1, 0));  // no match: unchanged
    EXPECT_EQ(12, value);
    EXPECT_EQ(12, InterlockedCompareExchange(&value, 1, 12));
    EXPECT_EQ(1, value);
    int a = 0, b = 0;
    PVOID volatile pointer = &a;
    // The comparand &a matches, so the pointer becomes &b and the old value &a is returned.
    EXPECT_EQ(&a, InterlockedCompareExchangePointer(&pointer, &b, &a));
    EXPECT_EQ(&b, InterlockedExchangePointer(&pointer, nullptr));
    EXPECT_EQ(nullptr, pointer);

    LONG volatile counter = 0;
    std::thread workers[4];
    for (auto& worker : workers)
        worker = std::thread([&] {
            // Four threads add 10000 each. An increment that was not atomic could lose updates and
            // end below 40000.
            for (int i = 0; i < 10000; ++i) InterlockedIncrement(&counter);
        });
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(40000, counter);
}

TEST(Clocks, CountersMoveForward) {
    LARGE_INTEGER frequency{}, first{}, second{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_GT(frequency.QuadPart, 0);
    QueryPerformanceCounter(&first);
    ULONGLONG tick = GetTickCount64();
    Sleep(2);
    QueryPerformanceCounter(&second);
    // The performance counter must have moved strictly forward over the sleep. The tick count is
    // coarser and may still read the same, so it is only checked for not going back.
    EXPECT_GT(second.QuadPart, first.QuadPart);
    EXPECT_GE(GetTickCount64(), tick);
}

TEST(LastError, IsPerThread) {
    SetLastError(77);
    // The other thread's 5 must not overwrite the 77 stored for this one.
    std::thread([] { SetLastError(5); }).join();
    EXPECT_EQ(77u, GetLastError());
}

}  // namespace
