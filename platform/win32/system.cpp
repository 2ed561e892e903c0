/*
 * Answers version, display and processor queries from one machine profile instead of asking the
 * system each time. The profile is built on first use from the processor count and the kernel's
 * display list, then overlaid with the file named by KV_MACHINE if there is one. Queries take a
 * shared reference through Current, and setting or resetting swaps in a whole new profile under
 * the state lock. Published profiles are const, so readers need no lock once they hold one.
 */
#include "system.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "format.h"
#include "ini_file.h"
#include "sync.h"

namespace {

constexpr DWORD kPlatformNt = 2;
// The size callers give when their record holds 16-bit characters.
constexpr DWORD kVersionRecordSize16 = 276;
constexpr DWORD kDisplayRecordSize16 = 840;

struct ProfileState {
    std::mutex lock;
    std::shared_ptr<const KvMachineProfile> current;
    // Every profile handed out stays alive: callers keep the reference KvGetMachineProfile gave.
    std::vector<std::shared_ptr<const KvMachineProfile>> retired;
};

// Allocated once and never destroyed, so profile references stay usable while static destructors
// run.
ProfileState& State() {
    static auto* state = new ProfileState;
    return *state;
}

// Takes the first word of the file as hexadecimal, with or without 0x: "0x10de" gives 4318. On
// failure *value is left unchanged.
bool ReadHex(const std::string& path, DWORD* value) {
    std::ifstream in(path);
    std::string text;
    if (!(in >> text)) return false;
    char* end = nullptr;
    unsigned long parsed = std::strtoul(text.c_str(), &end, 16);
    if (end == text.c_str() || parsed > 0xFFFFFFFFul) return false;
    *value = static_cast<DWORD>(parsed);
    return true;
}

// Display adapters as the kernel lists them: /sys/class/drm/cardN/device.
void ReadDisplays(KvMachineProfile& profile) {
    DIR* dir = opendir("/sys/class/drm");
    if (!dir) return;
    std::vector<std::string> cards;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // Digits must follow to the end: card0 is kept, while a connector entry such as
        // card0-HDMI-A-1 is dropped.
        if (name.size() > 4 && name.compare(0, 4, "card") == 0 &&
            name.find_first_not_of("0123456789", 4) == std::string::npos)
            cards.push_back(name);
    }
    closedir(dir);
    // readdir promises no order, and a text sort would put card10 before card2, so the numbers are
    // compared.
    std::sort(cards.begin(), cards.end(), [](const std::string& a, const std::string& b) {
        return std::stoul(a.substr(4)) < std::stoul(b.substr(4));
    });
    for (const std::string& card : cards) {
        const std::string device = "/sys/class/drm/" + card + "/device/";
        KvDisplayAdapter adapter;
        // A card lacking either id is skipped without leaving a gap in the adapter indexes.
        if (!ReadHex(device + "vendor", &adapter.vendorId) || !ReadHex(device + "device", &adapter.deviceId)) continue;
        DWORD bootDisplay = 0;
        adapter.primary = ReadHex(device + "boot_vga", &bootDisplay) && bootDisplay == 1;
        adapter.name = KvFormat(L"Display adapter %04X:%04X", adapter.vendorId, adapter.deviceId);
        profile.displays.push_back(std::move(adapter));
    }
}

// Base 0 also reads a leading zero as octal, so "010" gives 8. Text after the number is ignored; a
// missing, non-numeric or too large value gives the fallback.
DWORD ProfileNumber(const kv::IniFile& file, const wchar_t* section, const wchar_t* key, DWORD fallback) {
    const std::wstring* text = file.Find(section, key);
    if (!text || text->empty()) return fallback;
    wchar_t* end = nullptr;
    unsigned long value = std::wcstoul(text->c_str(), &end, 0);  // 0x10DE or 4318
    return (end == text->c_str() || value > 0xFFFFFFFFul) ? fallback : static_cast<DWORD>(value);
}

// Overlays the file on the detected profile: settings it does not give keep their current values,
// and a file that fails to load changes nothing.
void ApplyFile(KvMachineProfile& profile, const std::wstring& path) {
    kv::IniFile file;
    if (!file.Load(path)) return;
    if (const std::wstring* version = file.Find(L"system", L"version")) {
        unsigned major = 0, minor = 0;
        // One number is enough: "10" gives 10.0, since minor starts at 0. Text without a leading
        // number leaves the version alone.
        if (std::swscanf(version->c_str(), L"%u.%u", &major, &minor) >= 1) {
            profile.versionMajor = major;
            profile.versionMinor = minor;
        }
    }
    profile.buildNumber = ProfileNumber(file, L"system", L"build", profile.buildNumber);
    profile.processors = std::max<DWORD>(1, ProfileNumber(file, L"system", L"processors", profile.processors));

    const std::vector<std::wstring> sections = file.Sections();
    auto listed = [&](const std::wstring& section) {
        return std::any_of(sections.begin(), sections.end(),
                           [&](const std::wstring& name) { return kv::IniFile::SameName(name, section); });
    };
    std::vector<KvDisplayAdapter> displays;
    // Counts up from display0 and stops at the first gap: with display0 and display2 present, just
    // display0 is read.
    for (int i = 0; listed(L"display" + std::to_wstring(i)); ++i) {
        const std::wstring section = L"display" + std::to_wstring(i);
        KvDisplayAdapter adapter;
        adapter.vendorId = ProfileNumber(file, section.c_str(), L"vendor", 0);
        adapter.deviceId = ProfileNumber(file, section.c_str(), L"device", 0);
        adapter.primary = ProfileNumber(file, section.c_str(), L"primary", 0) != 0;
        const std::wstring* name = file.Find(section, L"name");
        adapter.name = name ? *name : KvFormat(L"Display adapter %04X:%04X", adapter.vendorId, adapter.deviceId);
        displays.push_back(std::move(adapter));
    }
    // The file's displays replace the detected ones as a whole; they are not merged.
    if (listed(L"display0")) profile.displays = std::move(displays);

    // Here the key is the library name, and a non-zero number marks it as present.
    for (const std::wstring& library : file.Keys(L"probes")) {
        if (ProfileNumber(file, L"probes", library.c_str(), 0) == 0) continue;
        profile.presentProbeLibraries.push_back(library);
    }
    profile.gpuEncodeSupported = ProfileNumber(file, L"gpu", L"h264", profile.gpuEncodeSupported ? 1 : 0) != 0;
}

std::shared_ptr<const KvMachineProfile> MachineDefault() {
    auto profile = std::make_shared<KvMachineProfile>();
    // sysconf gives -1 on failure, which becomes one processor.
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    profile->processors = online > 0 ? static_cast<DWORD>(online) : 1;
    ReadDisplays(*profile);
    if (const char* path = std::getenv("KV_MACHINE"); path && *path) ApplyFile(*profile, KvWiden(path));
    return profile;
}

// The lock covers the check and the build, so concurrent first callers share one profile. Later
// changes to the environment or the file go unseen until a reset.
std::shared_ptr<const KvMachineProfile> Current() {
    ProfileState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.current) state.current = MachineDefault();
    return state.current;
}

void Replace(std::shared_ptr<const KvMachineProfile> profile) {
    ProfileState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Moving the old profile to the retired list, not dropping it, keeps references from
    // KvGetMachineProfile valid, at the cost of memory for each replacement.
    if (state.current) state.retired.push_back(std::move(state.current));
    state.current = std::move(profile);
}

// N comes from the array type. Longer text is cut to N - 1 characters, so there is room for the
// terminator.
template <size_t N>
void CopyText(WCHAR (&target)[N], const std::wstring& text) {
    const size_t length = std::min(text.size(), N - 1);
    std::wmemcpy(target, text.data(), length);
    target[length] = L'\0';
}

}  // namespace

// The temporary shared pointer ends here, but the state still owns the profile as current or
// retired.
const KvMachineProfile& KvGetMachineProfile() { return *Current(); }

void KvSetMachineProfile(const KvMachineProfile& profile) { Replace(std::make_shared<KvMachineProfile>(profile)); }

// The new default is built before Replace takes the lock, and it reads the hardware and KV_MACHINE
// again.
void KvResetMachineProfile() { Replace(MachineDefault()); }

bool KvProbeLibraryPresent(const std::wstring& name) {
    auto profile = Current();
    for (const std::wstring& library : profile->presentProbeLibraries)
        if (kv::IniFile::SameName(library, name)) return true;
    return false;
}

// Checks against a fixed list and ignores the profile; whether a library counts as present is
// KvProbeLibraryPresent's answer.
bool KvIsVendorProbeLibrary(const std::wstring& name) {
    for (const wchar_t* library : {L"nvcuda.dll", L"nvEncodeAPI.dll", L"aticfx32.dll"})
        if (kv::IniFile::SameName(library, name)) return true;
    return false;
}

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
                  info->dwOSVersionInfoSize != kVersionRecordSize16)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto profile = Current();
    info->dwMajorVersion = profile->versionMajor;
    info->dwMinorVersion = profile->versionMinor;
    info->dwBuildNumber = profile->buildNumber;
    info->dwPlatformId = kPlatformNt;
    // Writes one character only, which stays inside the smaller record size accepted above.
    info->szCSDVersion[0] = L'\0';
    return TRUE;
}

BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD index, PDISPLAY_DEVICEW info, DWORD) {
    if (!info || (info->cb != sizeof(DISPLAY_DEVICEW) && info->cb != kDisplayRecordSize16)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto profile = Current();
    // Monitors of an adapter are not modelled; adapters only.
    if (device || index >= profile->displays.size()) return FALSE;
    const KvDisplayAdapter& adapter = profile->displays[index];
    const DWORD cb = info->cb;
    *info = DISPLAY_DEVICEW{};
    info->cb = cb;
    // Device names count from 1 while indexes count from 0: index 0 is \\.\DISPLAY1, though its
    // DeviceKey ends in 0000.
    CopyText(info->DeviceName, KvFormat(L"\\\\.\\DISPLAY%u", index + 1));
    CopyText(info->DeviceString, adapter.name);
    info->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (adapter.primary ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
    CopyText(info->DeviceID, KvFormat(L"PCI\\VEN_%04X&DEV_%04X", adapter.vendorId, adapter.deviceId));
    CopyText(info->DeviceKey, KvFormat(L"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\%04u", index));
    return TRUE;
}

void GetSystemInfo(SYSTEM_INFO* info) {
    if (!info) return;
    constexpr WORD kArchitectureX64 = 9;
    constexpr DWORD kProcessorX64 = 8664;
    auto profile = Current();
    *info = SYSTEM_INFO{};
    info->wProcessorArchitecture = kArchitectureX64;
    info->dwPageSize = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t{0x10000});
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t{0x7FFFFFFEFFFF});
    const DWORD processors = std::min<DWORD>(profile->processors, 64);
    // Sets one bit per processor: 8 gives 0xFF. Shifting a 64-bit value by 64 is undefined, so a
    // full mask is a separate case, and the count is capped at 64 for the mask alone.
    info->dwActiveProcessorMask = processors >= 64 ? ~DWORD_PTR{0} : ((DWORD_PTR{1} << processors) - 1);
    info->dwNumberOfProcessors = profile->processors;
    info->dwProcessorType = kProcessorX64;
    info->dwAllocationGranularity = 65536;
    info->wProcessorLevel = 6;
}
