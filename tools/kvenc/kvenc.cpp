// kvenc: the host that drives the encoder module. For now it creates the module's two
// classes through the registry and reports what the filter offers.
#include <cstdio>
#include <string>

#include <com/com.h>
#include <dshow/interfaces.h>
#include <dshow/uuids.h>
#include <win32/format.h>
#include <win32/registry.h>

#include "KVEncoderGuids.h"

namespace {

const char* Direction(PIN_DIRECTION dir) { return dir == PINDIR_INPUT ? "input" : "output"; }

int ReportFilter() {
    IBaseFilter* filter = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_EncodeFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&filter));
    if (FAILED(hr)) {
        std::printf("Korvane Video Encoder: cannot be created (0x%08X)\n", unsigned(hr));
        return 1;
    }
    std::printf("Korvane Video Encoder: created\n");
    IEnumPins* pins = nullptr;
    if (SUCCEEDED(filter->EnumPins(&pins)) && pins) {
        IPin* pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            PIN_INFO info = {};
            if (SUCCEEDED(pin->QueryPinInfo(&info))) {
                std::printf("  pin \"%s\" (%s)\n", KvNarrow(info.achName).c_str(), Direction(info.dir));
                if (info.pFilter) info.pFilter->Release();
            }
            pin->Release();
        }
        pins->Release();
    }
    filter->Release();
    return 0;
}

int ReportPage() {
    IUnknown* page = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_EncodeProperty, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&page));
    if (FAILED(hr)) {
        std::printf("Korvane Encoder Settings: cannot be created (0x%08X)\n", unsigned(hr));
        return 1;
    }
    std::printf("Korvane Encoder Settings: created\n");
    page->Release();
    return 0;
}

}  // namespace

int main() {
    CoInitialize(nullptr);
    std::printf("registry: %s\n", KvNarrow(KvRegistryPath()).c_str());
    int status = ReportFilter();
    ReportPage();
    CoFreeUnusedLibraries();
    CoUninitialize();
    return status;
}
