// Reference counting shared by the memory device's objects (private to this folder).
#pragma once

#include <atomic>
#include <initializer_list>

#include <com/com.h>

namespace kv_d3d9 {

// The last Release deletes the object through its most derived type, so that the interfaces
// need no virtual destructor.
template <typename Derived>
class RefCounted {
public:
    ULONG AddRefImpl() { return ++m_refs; }
    ULONG ReleaseImpl() {
        const ULONG left = --m_refs;
        if (left == 0) delete static_cast<Derived*>(this);
        return left;
    }

private:
    std::atomic<ULONG> m_refs{1};
};

// QueryInterface of an object that offers one interface, known under each of `ids`.
template <typename Interface>
HRESULT AnswerQuery(Interface* self, REFIID riid, void** ppv, std::initializer_list<IID> ids) {
    if (!ppv) return E_POINTER;
    for (const IID& id : ids) {
        if (riid == id) {
            *ppv = self;
            self->AddRef();
            return S_OK;
        }
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

}  // namespace kv_d3d9
