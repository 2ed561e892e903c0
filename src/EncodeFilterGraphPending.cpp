// Members of the private codec graph (the GPU vendors' encoder filters) that are not built
// yet. Each answers E_NOTIMPL and says so in the log: the probe finds no vendor filter and the
// filter stays on its own engines.
#include "EncodeFilter.h"
#include "KVLog.h"

namespace {

HRESULT GraphNotBuilt(const wchar_t* member) {
    KVLOG_Print(5, L"%s: not built yet", member);
    return E_NOTIMPL;
}

}  // namespace

HRESULT CEncodeFilter::ReceiveByCodecGraph(IMediaSample*) { return GraphNotBuilt(L"CEncodeFilter::ReceiveByCodecGraph"); }
HRESULT CEncodeFilter::SetHardwareBitrate(int, int) { return GraphNotBuilt(L"CEncodeFilter::SetHardwareBitrate"); }
HRESULT CEncodeFilter::ProbeHardwareEncoder(DWORD) { return GraphNotBuilt(L"CEncodeFilter::ProbeHardwareEncoder"); }
HRESULT CEncodeFilter::StoreHardwareParam(ENCODER_PARAM*) { return GraphNotBuilt(L"CEncodeFilter::StoreHardwareParam"); }
HRESULT CEncodeFilter::LoadHardwareParam(ENCODER_PARAM*) { return GraphNotBuilt(L"CEncodeFilter::LoadHardwareParam"); }
HRESULT CEncodeFilter::SetDefaultHardwareParam(ENCODER_PARAM*) {
    return GraphNotBuilt(L"CEncodeFilter::SetDefaultHardwareParam");
}
