#include <atomic>
#include <new>

#include "graph.h"

namespace {

// Reference time from the performance counter, in 100 ns units.
class CSystemClock : public CUnknown, public IReferenceClock {
public:
    CSystemClock() : CUnknown(NAME("System clock"), nullptr) {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        m_frequency = f.QuadPart > 0 ? f.QuadPart : 1;
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT GetTime(REFERENCE_TIME* pTime) override {
        CheckPointer(pTime, E_POINTER);
        LARGE_INTEGER count;
        QueryPerformanceCounter(&count);
        LONGLONG c = count.QuadPart;
        // Split to keep c * UNITS inside 64 bits.
        REFERENCE_TIME t = (c / m_frequency) * UNITS + ((c % m_frequency) * UNITS) / m_frequency;
        // Never runs backwards.
        REFERENCE_TIME last = m_last.load();
        while (t > last && !m_last.compare_exchange_weak(last, t)) {
        }
        *pTime = t > last ? t : last;
        return S_OK;
    }
    // Advise notifications are not offered: the renderers of this platform wait on their own.
    HRESULT AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override { return E_NOTIMPL; }
    HRESULT AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override { return E_NOTIMPL; }
    HRESULT Unadvise(DWORD_PTR) override { return E_NOTIMPL; }

private:
    LONGLONG m_frequency;
    std::atomic<REFERENCE_TIME> m_last{0};
};

}  // namespace

HRESULT KvCreateSystemClock(IReferenceClock** ppClock) {
    return KvQueryNewObject(new (std::nothrow) CSystemClock(), IID_IReferenceClock, reinterpret_cast<void**>(ppClock));
}
