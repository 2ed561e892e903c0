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

HRESULT CEncodeFilter::StartStreaming() { return NotBuilt(L"CEncodeFilter::StartStreaming"); }
HRESULT CEncodeFilter::StopStreaming() { return NotBuilt(L"CEncodeFilter::StopStreaming"); }
HRESULT CEncodeFilter::Receive(IMediaSample*) { return NotBuilt(L"CEncodeFilter::Receive"); }
HRESULT CEncodeFilter::EndOfStream() { return NotBuilt(L"CEncodeFilter::EndOfStream"); }

HRESULT CEncodeFilter::SetParam(PARAM_HEADER*) { return NotBuilt(L"CEncodeFilter::SetParam"); }
HRESULT CEncodeFilter::GetParam(PARAM_HEADER*) { return NotBuilt(L"CEncodeFilter::GetParam"); }
HRESULT CEncodeFilter::GetDefaultEncoderParams(PARAM_HEADER*) {
    return NotBuilt(L"CEncodeFilter::GetDefaultEncoderParams");
}
HRESULT CEncodeFilter::QuerySupportType(DWORD) { return NotBuilt(L"CEncodeFilter::QuerySupportType"); }
HRESULT CEncodeFilter::QuerySupportType(INT, DWORD) { return NotBuilt(L"CEncodeFilter::QuerySupportType"); }
// No engine has been probed: no codec type is supported.
INT CEncodeFilter::GetSupportedEncoders(INT**) {
    NotBuilt(L"CEncodeFilter::GetSupportedEncoders");
    return 0;
}
HRESULT CEncodeFilter::QuerySupportTypeEx(INT, DWORD, BOOL) { return NotBuilt(L"CEncodeFilter::QuerySupportTypeEx"); }

HRESULT CEncodeFilter::DeleteSimpleCodecGraph() { return NotBuilt(L"CEncodeFilter::DeleteSimpleCodecGraph"); }
