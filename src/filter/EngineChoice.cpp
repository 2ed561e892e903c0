/*
 * Maps codec type ids to rows of the encoding-mode table, tries the engines one after another to
 * fill the table's codecMode column, and picks a concrete engine for a request from what was
 * found. The table passes through three steps: InitEncodingModes resets it,
 * DetectSupportedEncoders records the findings, and ResolveEncoderType reads them together with
 * the preference that SetEncodingMode stored. Row lookups go through CODEC_TYPE, whose -1 must be
 * caught before indexing. GetVGAType supplies the display vendor that decides which GPU engine may
 * answer a request for any engine.
 */
#include "filter/EngineChoice.h"

#include <cstring>
#include <cwchar>
#include <initializer_list>

#include <win32/module.h>
#include <win32/system.h>
#include <win32/window.h>

#include "KVCodecTypes.h"
#include "module/KVLog.h"

namespace {

constexpr int kFormatCount = 10;
// Several engine nibbles share a block of ten rows: 2 and 3 both start at 20, and 4 to 7 all start
// at 30. So 0x42 and 0x52 both land in row 32.
constexpr int kEngineRowBase[] = {0, 10, 20, 20, 30, 30, 30, 30, 40};  // by engine nibble 0-8
constexpr int kEngineNibbleCount = static_cast<int>(sizeof(kEngineRowBase) / sizeof(kEngineRowBase[0]));

constexpr DWORD kPlatformNt = 2;
constexpr uint32_t kAmdPciVendor = 0x1002;

// Replaces the whole codecMode, so where a row gets several bits this call must come before OrRow.
// An id without a row is ignored.
void SetRow(ENCODING_MODE (&modes)[ENCODING_MODE_ROWS], int32_t id, uint32_t codecMode) {
    const int row = CODEC_TYPE(id);
    if (row >= 0) modes[row].codecMode = codecMode;
}

void OrRow(ENCODING_MODE (&modes)[ENCODING_MODE_ROWS], int32_t id, uint32_t bits) {
    const int row = CODEC_TYPE(id);
    if (row >= 0) modes[row].codecMode |= bits;
}

class SupportedList {
public:
    explicit SupportedList(int32_t* list) : m_list(list) {}
    // A null list keeps the count at 0, and ids beyond the capacity are dropped. The probe can
    // append 2 + 3 + 1 + 4 + 3 + 1 + 3 + 1 = 18 ids at most, exactly SUPPORTED_TYPES_MAX, so a new
    // codec type needs a larger capacity.
    void Append(std::initializer_list<int32_t> ids) {
        for (int32_t id : ids)
            if (m_list && m_count < SUPPORTED_TYPES_MAX) m_list[m_count++] = id;
    }
    int Count() const { return m_count; }

private:
    int32_t* m_list;
    int m_count = 0;
};

// The vendor part of a PCI device id ("PCI\VEN_10DE&..."), compared exactly as written.
int VendorOfDeviceId(const WCHAR* deviceId) {
    struct Vendor {
        const WCHAR* text;
        int vga;
    };
    static constexpr Vendor kVendors[] = {
        {L"1002", VGA_AMD}, {L"10DE", VGA_NVIDIA}, {L"8086", VGA_INTEL}, {L"5333", VGA_S3},
    };
    // "PCI\VEN_" is 8 characters long, so the four vendor digits sit at 8 to 11. The length test
    // keeps the comparison inside the string, and a result of 0 means no known vendor.
    constexpr size_t kVendorAt = 8, kVendorChars = 4;
    if (std::wcslen(deviceId) < kVendorAt + kVendorChars) return 0;
    for (const Vendor& vendor : kVendors)
        if (std::wcsncmp(deviceId + kVendorAt, vendor.text, kVendorChars) == 0) return vendor.vga;
    return 0;
}

}  // namespace

int CODEC_TYPE(int32_t id) {
    if (id < 0) return -1;
    const int format = static_cast<int>(id & ENCODE_FORMAT_MASK);
    if (format >= kFormatCount) return -1;
    // Tested before the engine nibble is taken, because 0x8002 >> 4 is 0x800 and would fail the
    // range check. That id gives row 52.
    if (id & ENCODE_ANY_ENGINE) return ENCODING_MODE_ANY_ROW + format;
    const int engine = id >> 4;
    if (engine >= kEngineNibbleCount) return -1;
    return format + kEngineRowBase[engine];
}

uint32_t CodecModeOf(const ENCODING_MODE (&modes)[ENCODING_MODE_ROWS], int32_t id) {
    const int row = CODEC_TYPE(id);
    return row < 0 ? 0 : modes[row].codecMode;
}

BOOL SetEncodingMode(ENCODING_MODE (&modes)[ENCODING_MODE_ROWS], int32_t type, int32_t mode) {
    const int row = CODEC_TYPE(type);
    if (row < 0) return FALSE;
    // The value is stored unchecked. In ResolveEncoderType a value other than 0, 1 or 2 acts as
    // exact on an engine row, but gives -1 on an any-engine row.
    modes[row].mode = mode;
    // DVD follows an MPEG-2 preference.
    if (type == ENCODE_MPEG2) modes[CODEC_TYPE(ENCODE_DVD)].mode = mode;
    return TRUE;
}

// This also clears codecMode, so a call after the probe loses its findings as well as the stored
// preferences.
void InitEncodingModes(ENCODING_MODE (&modes)[ENCODING_MODE_ROWS]) {
    for (int row = 0; row < ENCODING_MODE_ROWS; ++row)
        modes[row] = {row < ENCODING_MODE_ANY_ROW ? ENCODING_MODE_EXACT : ENCODING_MODE_AUTO, 0};
}

int32_t ResolveEncoderType(const ENCODING_MODE (&modes)[ENCODING_MODE_ROWS], int vgaType, int32_t typeId) {
    const int row = CODEC_TYPE(typeId);
    if (row < 0) return -1;
    // The bare format is also the id of the own engine, whose rows start at 0, so c(f) below asks
    // about that engine.
    const int32_t f = typeId & static_cast<int32_t>(ENCODE_FORMAT_MASK);
    auto c = [&](int32_t id) { return CodecModeOf(modes, id); };

    if (!(typeId & ENCODE_ANY_ENGINE)) {
        // A request for a named engine yields that same id or -1 and never falls back to another
        // engine.
        const uint32_t codecMode = modes[row].codecMode;
        switch (modes[row].mode) {
            case ENCODING_MODE_AUTO: return (codecMode & (CODEC_MODE_GPU | CODEC_MODE_CPU)) ? typeId : -1;
            case ENCODING_MODE_CPU: return (codecMode & CODEC_MODE_CPU) ? typeId : -1;
            case ENCODING_MODE_GPU: return (codecMode & CODEC_MODE_GPU) ? typeId : -1;
            default: return typeId;
        }
    }

    // Only the primary display's vendor is considered for a GPU engine.
    auto vendorEngine = [&](uint32_t mask) -> int32_t {
        if (vgaType == VGA_INTEL && (c(f | ENCODE_ENGINE_INTEL) & mask)) return f | ENCODE_ENGINE_INTEL;
        if (vgaType == VGA_AMD && (c(f | ENCODE_ENGINE_ATI) & mask)) return f | ENCODE_ENGINE_ATI;
        if (vgaType == VGA_NVIDIA && (c(f | ENCODE_ENGINE_NVIDIA) & mask)) return f | ENCODE_ENGINE_NVIDIA;
        return -1;
    };
    // In GPU mode any bit in the vendor's row is enough, while automatic mode passes
    // CODEC_MODE_GPU and demands that bit.
    constexpr uint32_t kAnyBit = ~0u;
    switch (modes[row].mode) {
        case ENCODING_MODE_GPU:
            if (f == ENCODE_H264 && (c(ENCODE_H264) & CODEC_MODE_GPU)) return ENCODE_H264;
            return vendorEngine(kAnyBit);
        case ENCODING_MODE_CPU:
            if (c(f) & CODEC_MODE_CPU) return f;
            if (c(f | ENCODE_ENGINE_MS)) return f | ENCODE_ENGINE_MS;
            if (c(f | ENCODE_ENGINE_INTEL)) return f | ENCODE_ENGINE_INTEL;
            return -1;
        // GPU engines are tried before processor ones. If the own H.264 row has just the CPU bit
        // and the display is NVIDIA with the GPU bit in its H.264 row, the NVIDIA id is returned.
        case ENCODING_MODE_AUTO: {
            if (f == ENCODE_H264 && (c(ENCODE_H264) & CODEC_MODE_GPU)) return ENCODE_H264;
            const int32_t gpu = vendorEngine(CODEC_MODE_GPU);
            if (gpu != -1) return gpu;
            if (f == ENCODE_H264 && (c(ENCODE_H264) & CODEC_MODE_CPU)) return ENCODE_H264;
            if (c(f) & CODEC_MODE_CPU) return f;
            if (c(f | ENCODE_ENGINE_MS)) return f | ENCODE_ENGINE_MS;
            // Reached, for example, on an Intel display whose row has just the CPU bit, when
            // neither the own nor the MS engine was found.
            if (c(f | ENCODE_ENGINE_INTEL) & CODEC_MODE_CPU) return f | ENCODE_ENGINE_INTEL;
            return -1;
        }
        default: return -1;
    }
}

// A failed probe leaves its rows as they were, so the table must come fresh from
// InitEncodingModes. The order of the probes is also the order of the ids in list.
int DetectSupportedEncoders(const ENCODER_PROBE_HOST& host, int vgaType, ENCODING_MODE (&modes)[ENCODING_MODE_ROWS],
                            int32_t* list, BOOL* nvidiaCudaOnly) {
    SupportedList supported(list);
    ENGINE_CAPS caps{};
    auto created = [&](int32_t id) {
        // Reset before each creation, so that answers from the previous engine cannot count for
        // this one. A missing callback counts as a failed creation.
        caps = {E_FAIL, E_FAIL, E_FAIL};
        return host.createAndRelease && host.createAndRelease(id, &caps) == S_OK;
    };
    auto probedHardware = [&](int32_t id) {
        return host.probeHardwareEncoder && host.probeHardwareEncoder(id) == S_OK;
    };

    if (created(ENCODE_MPEG1)) {
        supported.Append({ENCODE_MPEG1, ENCODE_VCD});
        for (int32_t id : {ENCODE_MPEG1, ENCODE_VCD}) SetRow(modes, id, CODEC_MODE_CPU);
    }
    if (created(ENCODE_MPEG2)) {
        supported.Append({ENCODE_MPEG2, ENCODE_SVCD, ENCODE_DVD});
        for (int32_t id : {ENCODE_MPEG2, ENCODE_SVCD, ENCODE_DVD}) SetRow(modes, id, CODEC_MODE_CPU);
    }
    if (created(ENCODE_H264)) {
        supported.Append({ENCODE_H264});
        // The CPU bit is set first because SetRow overwrites. With processor and GPU support the
        // row ends as 1 | 2 = 3. The id is listed even if no capability answers S_OK, and the row
        // then gains no bits.
        if (caps.cpu == S_OK) SetRow(modes, ENCODE_H264, CODEC_MODE_CPU);
        if (caps.gpu == S_OK) OrRow(modes, ENCODE_H264, CODEC_MODE_GPU);
        if (caps.gpu2 == S_OK) OrRow(modes, ENCODE_H264, CODEC_MODE_GPU2);
    }
    for (int32_t id : {ENCODE_MPEG4, ENCODE_VC1, ENCODE_MJPEG, ENCODE_H263}) {
        if (!created(id)) continue;
        supported.Append({id});
        SetRow(modes, id, CODEC_MODE_CPU);
    }
    // One successful H.264 creation vouches for MPEG-2 and DVD on this engine too. Unlike the own
    // H.264 engine, GPU2 counts here only together with GPU.
    if (created(ENCODE_INTELH264)) {
        const std::initializer_list<int32_t> kIntel = {ENCODE_INTELH264, ENCODE_INTELMPEG2, ENCODE_INTELDVD};
        supported.Append(kIntel);
        for (int32_t id : kIntel) {
            if (caps.cpu == S_OK) SetRow(modes, id, CODEC_MODE_CPU);
            if (caps.gpu == S_OK) {
                OrRow(modes, id, CODEC_MODE_GPU);
                if (caps.gpu2 == S_OK) OrRow(modes, id, CODEC_MODE_GPU2);
            }
        }
    }

    caps = {E_FAIL, E_FAIL, E_FAIL};
    // Called directly instead of through created, because the exact failure code matters. E_FAIL
    // leads to the probe of the vendor's filter, while any other failure skips NVIDIA and leaves
    // *nvidiaCudaOnly unchanged.
    const HRESULT nvidia = host.createAndRelease ? host.createAndRelease(ENCODE_NVIDIAH264, &caps) : E_FAIL;
    if (nvidia == S_OK) {
        KVLOG_Print(5, L"Support Keple Encoding");
        if (nvidiaCudaOnly) *nvidiaCudaOnly = 0;
        supported.Append({ENCODE_NVIDIAH264});
        SetRow(modes, ENCODE_NVIDIAH264, CODEC_MODE_GPU | CODEC_MODE_GPU2);
    } else if (nvidia == E_FAIL) {
        if (nvidiaCudaOnly) *nvidiaCudaOnly = 1;
        if (probedHardware(ENCODE_NVIDIAH264)) {
            KVLOG_Print(5, L"Only Support NVIDIA CUDA Encoding");
            supported.Append({ENCODE_NVIDIAH264});
            SetRow(modes, ENCODE_NVIDIAH264, CODEC_MODE_GPU);
        }
    }

    KVLOG_Print(5, L"m_VGAType  = %d!", vgaType);

    // One probe vouches for three ids. 0x42 and 0x44 fall in rows 32 and 34.
    if (probedHardware(ENCODE_ATIH264)) {
        const std::initializer_list<int32_t> kAti = {0x42, 0x44, ENCODE_ATIH264};
        supported.Append(kAti);
        for (int32_t id : kAti) SetRow(modes, id, CODEC_MODE_GPU);
    }

    if (GetWindowsVersion() == WINDOWS_VERSION_6_1 && created(ENCODE_MSH264)) {
        supported.Append({ENCODE_MSH264});
        SetRow(modes, ENCODE_MSH264, CODEC_MODE_CPU);
    }
    return supported.Count();
}

// *vendor is written only when the result is TRUE, so GetVGAType can pass its default value in and
// keep it otherwise.
BOOL QueryAmdPowerXpress(int32_t* vendor) {
    HMODULE library = LoadLibraryW(L"aticfx32.dll");
    if (!library) return FALSE;
    auto query = reinterpret_cast<PFN_AmdQueryPowerXpressDeviceInfoEx>(
        GetProcAddress(library, "AmdQueryPowerXpressDeviceInfoEx"));
    BOOL active = FALSE;
    const HMONITOR monitor = query ? MonitorFromWindow(GetDesktopWindow(), MONITOR_DEFAULTTONULL) : nullptr;
    if (query && monitor) {
        uint32_t answer[AMD_POWERXPRESS_ANSWER_SIZE / sizeof(uint32_t)] = {};
        if (query(monitor, 0, 0, answer) == S_OK) {
            KVLOG_Print(5, L"S_OK\n\n vendor_id=%d\n device_id=%d\n subsystem_id=%d", answer[0], answer[1], answer[2]);
            if (answer[0] == kAmdPciVendor) {
                if (vendor) *vendor = VGA_AMD;
                active = TRUE;
            }
        }
    }
    // The library stays loaded until the query has returned, because the function pointer is
    // invalid once it is freed.
    FreeLibrary(library);
    return active;
}

int GetVGAType() {
    int32_t result = VGA_OTHER;
    // A positive answer here wins outright, and the display devices are not enumerated.
    if (QueryAmdPowerXpress(&result)) return result;
    DISPLAY_DEVICEW device;
    for (DWORD index = 0;; ++index) {
        std::memset(&device, 0, sizeof(device));
        device.cb = sizeof(device);
        if (!EnumDisplayDevicesW(nullptr, index, &device, 0)) break;
        if (!(device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE)) continue;
        // Forces a terminator, so that the length check in VendorOfDeviceId cannot run past the
        // array.
        device.DeviceID[sizeof(device.DeviceID) / sizeof(device.DeviceID[0]) - 1] = L'\0';
        if (const int vga = VendorOfDeviceId(device.DeviceID)) result = vga;
    }
    return result;
}

int GetWindowsVersion() {
    OSVERSIONINFOW info;
    std::memset(&info, 0, sizeof(info));
    // GetVersionExW fails unless the structure size is set first. A failed call and an unlisted
    // version such as 10.0 both give 0.
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExW(&info) || info.dwPlatformId != kPlatformNt) return 0;
    if (info.dwMajorVersion >= 6 && info.dwMinorVersion == 1) return WINDOWS_VERSION_6_1;
    if (info.dwMajorVersion == 5 && info.dwMinorVersion == 1) return WINDOWS_VERSION_5_1;
    return 0;
}
