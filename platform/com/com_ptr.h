// An owning reference to a COM object: it holds one reference (AddRef on the way in, Release on
// the way out), so a function that leaves early on an error releases what it had made.
//   KvComPtr<IBaseFilter> filter;
//   CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
//   KvComPtr<IPin> pin;
//   if (SUCCEEDED(KvQueryInterface(filter, &pin))) ...
// `&ptr` releases what ptr held before it hands out the address, so an out-parameter never
// overwrites (and leaks) a reference.
#pragma once

#include <cstddef>
#include <utility>

#include "com.h"

template <typename T>
class KvComPtr {
public:
    KvComPtr() = default;
    KvComPtr(std::nullptr_t) {}
    // Takes a reference of its own: the caller keeps the one it had.
    explicit KvComPtr(T* p) : m_p(p) {
        if (m_p) m_p->AddRef();
    }
    KvComPtr(const KvComPtr& other) : KvComPtr(other.m_p) {}
    KvComPtr(KvComPtr&& other) noexcept : m_p(other.Detach()) {}
    ~KvComPtr() { Reset(); }

    KvComPtr& operator=(const KvComPtr& other) {
        KvComPtr(other).Swap(*this);
        return *this;
    }
    KvComPtr& operator=(KvComPtr&& other) noexcept {
        KvComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    KvComPtr& operator=(std::nullptr_t) {
        Reset();
        return *this;
    }

    // Takes over a reference the caller owns (a new object's first, an out-parameter's).
    void Attach(T* p) {
        Reset();
        m_p = p;
    }
    // Hands the reference to the caller, who releases it.
    [[nodiscard]] T* Detach() { return std::exchange(m_p, nullptr); }
    void Reset() {
        if (T* p = std::exchange(m_p, nullptr)) p->Release();
    }
    void Swap(KvComPtr& other) noexcept { std::swap(m_p, other.m_p); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    operator T*() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For an out-parameter: the reference held so far is released first.
    T** operator&() {
        Reset();
        return &m_p;
    }

private:
    T* m_p = nullptr;
};

// Asks `from` for the interface of `out` (by its attached IID unless one is given). With
// `&ptr` for out, what ptr held is released first; it is left empty when the interface is
// refused or `from` is null.
template <typename U>
HRESULT KvQueryInterface(IUnknown* from, U** out, REFIID iid = KvIidOf<U>::value) {
    *out = nullptr;
    if (!from) return E_POINTER;
    return from->QueryInterface(iid, reinterpret_cast<void**>(out));
}
