/*
 * Checks that one machine profile drives what the system queries report: displays, OS version,
 * processor count and which probe libraries load. A profile is either set directly with
 * KvSetMachineProfile or read from an ini file named by KV_MACHINE. The profile is shared by the
 * whole process, so each test declares a ProfileReset first. Tests that change the environment
 * call KvResetMachineProfile after the override, so that the profile is worked out again under it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <win32/module.h>
#include <win32/system.h>

#include "EnvOverride.h"
#include "TempDir.h"

namespace {

// Declared as the first local, so it is destroyed last: the reset runs after any EnvOverride or
// TempDir in the test has gone.
struct ProfileReset {
    ~ProfileReset() { KvResetMachineProfile(); }
};

std::vector<DISPLAY_DEVICEW> Displays() {
    std::vector<DISPLAY_DEVICEW> found;
    // Display indices run upwards from 0 without a known count; the first failing call marks the
    // end.
    for (DWORD i = 0;; ++i) {
        DISPLAY_DEVICEW device{};
        // cb must hold the structure size before each call, as a wrong size makes the call fail.
        device.cb = sizeof device;
        if (!EnumDisplayDevicesW(nullptr, i, &device, 0)) break;
        found.push_back(device);
    }
    return found;
}

TEST(MachineProfile, SetProfileDrivesTheSystemQueries) {
    ProfileReset reset;
    KvMachineProfile profile;
    profile.versionMajor = 10;
    profile.versionMinor = 0;
    profile.processors = 6;
    // The second display is the primary one, so the flag has to come from the field and not from
    // the position.
    profile.displays = {{0x8086, 0x3E92, L"first", false}, {0x10DE, 0x1C82, L"second", true}};
    KvSetMachineProfile(profile);

    std::vector<DISPLAY_DEVICEW> displays = Displays();
    ASSERT_EQ(2u, displays.size());
    EXPECT_EQ(L"PCI\\VEN_8086&DEV_3E92", std::wstring(displays[0].DeviceID));
    EXPECT_EQ(0u, displays[0].StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE);
    EXPECT_EQ(L"PCI\\VEN_10DE&DEV_1C82", std::wstring(displays[1].DeviceID));
    EXPECT_NE(0u, displays[1].StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE);
    EXPECT_EQ(L"second", std::wstring(displays[1].DeviceString));

    DISPLAY_DEVICEW wrongSize{};
    wrongSize.cb = 12;
    EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 0, &wrongSize, 0));

    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExW(&version));
    EXPECT_EQ(10u, version.dwMajorVersion);
    EXPECT_EQ(0u, version.dwMinorVersion);
    EXPECT_EQ(2u, version.dwPlatformId);
    version.dwOSVersionInfoSize = 0;
    EXPECT_FALSE(GetVersionExW(&version));

    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    EXPECT_EQ(6u, info.dwNumberOfProcessors);
    // One bit for each processor: six processors give 0b111111, which is 0x3F.
    EXPECT_EQ(0x3Fu, info.dwActiveProcessorMask);
}

TEST(MachineProfile, DefaultsWithoutAFile) {
    ProfileReset reset;
    EnvOverride none("KV_MACHINE", "");
    KvResetMachineProfile();
    const KvMachineProfile& profile = KvGetMachineProfile();
    EXPECT_EQ(6u, profile.versionMajor);
    EXPECT_EQ(1u, profile.versionMinor);
    EXPECT_GE(profile.processors, 1u);
    EXPECT_TRUE(profile.presentProbeLibraries.empty());
    EXPECT_EQ(profile.displays.size(), Displays().size());
}

TEST(MachineProfile, FileNamedByTheEnvironmentOverridesTheMachine) {
    ProfileReset reset;
    TempDir dir;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the profile is read.
    std::ofstream(dir.file("machine.ini")) << "[system]\nversion=5.1\nbuild=2600\nprocessors=3\n"
                                              "[display0]\nvendor=0x1002\ndevice=0x67DF\nname=Card A\n"
                                              "[display1]\nvendor=0x10de\ndevice=7298\nprimary=1\n"
                                              "[display3]\nvendor=0x5333\n"
                                              "[probes]\nnvcuda.dll=1\nnvEncodeAPI.dll=0\n"
                                              "[gpu]\nh264=1\n";
    EnvOverride machine("KV_MACHINE", dir.file("machine.ini"));
    KvResetMachineProfile();
    const KvMachineProfile& profile = KvGetMachineProfile();
    EXPECT_EQ(5u, profile.versionMajor);
    EXPECT_EQ(1u, profile.versionMinor);
    EXPECT_EQ(2600u, profile.buildNumber);
    EXPECT_EQ(3u, profile.processors);
    ASSERT_EQ(2u, profile.displays.size());  // display2 is missing, so display3 is not reached
    EXPECT_EQ(0x1002u, profile.displays[0].vendorId);
    EXPECT_EQ(L"Card A", profile.displays[0].name);
    EXPECT_FALSE(profile.displays[0].primary);
    EXPECT_EQ(0x10DEu, profile.displays[1].vendorId);
    // Ids may be written in hex or decimal: 7298 here is 0x1C82.
    EXPECT_EQ(7298u, profile.displays[1].deviceId);
    EXPECT_TRUE(profile.displays[1].primary);
    EXPECT_TRUE(profile.gpuEncodeSupported);
    // Names match regardless of case. A library listed with 0 counts as absent.
    EXPECT_TRUE(KvProbeLibraryPresent(L"NVCUDA.dll"));
    EXPECT_FALSE(KvProbeLibraryPresent(L"nvEncodeAPI.dll"));
}

TEST(MachineProfile, ProbeLibrariesLoadOnlyWhenPresent) {
    ProfileReset reset;
    KvMachineProfile profile;
    KvSetMachineProfile(profile);
    EXPECT_EQ(nullptr, LoadLibraryW(L"kvprobe.dll"));
    profile.presentProbeLibraries = {L"kvprobe.dll"};
    KvSetMachineProfile(profile);
    // The name differs in case from the profile entry and still loads. The module has no exports,
    // so GetProcAddress finds nothing in it.
    HMODULE probe = LoadLibraryW(L"KvProbe.dll");
    ASSERT_NE(nullptr, probe);
    EXPECT_EQ(nullptr, GetProcAddress(probe, "anything"));
    // The load raised the open count to 1, and the matching FreeLibrary brings it back to 0.
    EXPECT_EQ(1, KvModuleOpenCount(L"kvprobe.dll"));
    EXPECT_TRUE(FreeLibrary(probe));
    EXPECT_EQ(0, KvModuleOpenCount(L"kvprobe.dll"));
}

}  // namespace
