// Members whose behaviour is not built yet. Each answers E_NOTIMPL (or nothing) and says so in
// the log, so that a graph can be built, connected and torn down around them.
#include "EncodeFilter.h"

#include "KVLog.h"

namespace {

HRESULT NotBuilt(const wchar_t* member) {
    KVLOG_Print(5, L"%s: not built yet", member);
    return E_NOTIMPL;
}

}  // namespace

HRESULT CEncodeFilter::DeleteSimpleCodecGraph() { return NotBuilt(L"CEncodeFilter::DeleteSimpleCodecGraph"); }
