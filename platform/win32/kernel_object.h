// Kernel objects behind HANDLEs. Every state change happens under one process-wide lock and
// wakes one process-wide condition variable, so a wait on several objects of different kinds
// (any or all) sees a consistent picture without per-object lock ordering.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "types.h"

namespace kv {

std::mutex& WaitLock();
std::condition_variable& WaitSignal();

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Both are called with WaitLock held. Signalled() must not change state; Acquire() takes
    // what a satisfied wait takes (an auto-reset event's signal, a semaphore count, a mutex).
    virtual bool Signalled(DWORD threadId) const = 0;
    virtual void Acquire(DWORD threadId) = 0;
};

// The handle table: each handle value holds one reference to its object.
HANDLE NewHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> FromHandle(HANDLE handle);

template <typename T>
std::shared_ptr<T> FromHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(FromHandle(handle));
}

}  // namespace kv
