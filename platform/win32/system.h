// What the stand-ins report about the system and its hardware, from the machine profile.
#pragma once

#include <string>
#include <vector>

#include "types.h"

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
typedef OSVERSIONINFOW* LPOSVERSIONINFOW;
BOOL GetVersionExW(LPOSVERSIONINFOW info);

constexpr DWORD DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 0x00000001;
constexpr DWORD DISPLAY_DEVICE_PRIMARY_DEVICE = 0x00000004;
struct DISPLAY_DEVICEW {
    DWORD cb;
    WCHAR DeviceName[32];
    WCHAR DeviceString[128];
    DWORD StateFlags;
    WCHAR DeviceID[128];  // "PCI\VEN_10DE&DEV_1C82&..." as the platform spells it
    WCHAR DeviceKey[128];
};
typedef DISPLAY_DEVICEW* PDISPLAY_DEVICEW;
BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD index, PDISPLAY_DEVICEW info, DWORD flags);

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
void GetSystemInfo(SYSTEM_INFO* info);

// The machine profile. By default it is read from the machine: display adapters from
// /sys/class/drm (PCI vendor and device ids; the boot display is primary), version 6.1,
// the processor count, no vendor probe libraries. A file named by KV_MACHINE overrides it:
//   [system]   version=6.1  build=7601  processors=8
//   [display0] vendor=0x10DE device=0x1C82 name=... primary=1   (display1, ...)
//   [probes]   nvcuda.dll=1  nvEncodeAPI.dll=1  aticfx32.dll=1  (present vendor libraries)
//   [gpu]      h264=1  (the answer of the GPU codec libraries' support query)
// Tests set it through KvSetMachineProfile.
struct KvDisplayAdapter {
    DWORD vendorId = 0;
    DWORD deviceId = 0;
    std::wstring name;  // DeviceString
    bool primary = false;
};
struct KvMachineProfile {
    DWORD versionMajor = 6;
    DWORD versionMinor = 1;
    DWORD buildNumber = 7601;
    DWORD processors = 1;
    std::vector<KvDisplayAdapter> displays;
    std::vector<std::wstring> presentProbeLibraries;  // e.g. L"nvcuda.dll"
    bool gpuEncodeSupported = false;
};
const KvMachineProfile& KvGetMachineProfile();
void KvSetMachineProfile(const KvMachineProfile& profile);
// Back to what the machine (and KV_MACHINE) says.
void KvResetMachineProfile();
bool KvProbeLibraryPresent(const std::wstring& name);
// The vendor driver libraries the profile decides on (nvcuda.dll, nvEncodeAPI.dll,
// aticfx32.dll): the loader opens one only when the profile lists it, from the module folder
// when the folder has it, else as a library without exports.
bool KvIsVendorProbeLibrary(const std::wstring& name);
