// AMD's switchable-graphics library: AmdQueryPowerXpressDeviceInfoEx answers which graphics
// processor drives the display, from the machine profile. On a machine with an AMD adapter
// that one is active; without one the query fails, as it does where no AMD processor switches.
#include <cstdint>
#include <cstring>

#include <win32/system.h>
#include <win32/types.h>

namespace {

constexpr DWORD kAmdPciVendor = 0x1002;
constexpr size_t kAnswerSize = 128;

// The answer's words: vendor, device and subsystem id, the rest zero.
struct PowerXpressAnswer {
    uint32_t vendorId;
    uint32_t deviceId;
    uint32_t subsystemId;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT AmdQueryPowerXpressDeviceInfoEx(void* monitor, int32_t,
                                                                                           int32_t, void* answer) {
    if (!monitor || !answer) return E_INVALIDARG;
    for (const KvDisplayAdapter& display : KvGetMachineProfile().displays) {
        if (display.vendorId != kAmdPciVendor) continue;
        std::memset(answer, 0, kAnswerSize);
        const PowerXpressAnswer found{display.vendorId, display.deviceId, 0};
        std::memcpy(answer, &found, sizeof(found));
        return S_OK;
    }
    return E_FAIL;
}
