// The engine probe on real machines' profiles: which wrapper types the filter lists and what
// each row says, for AMD, NVIDIA (with and without the newer encoder interface), Intel, no
// known vendor, and the Windows versions.
#include <algorithm>
#include <map>

#include "WrapperSupport.h"
#include "filter/EngineChoice.h"

namespace {

using wraptest::Machine;

constexpr INT kWrapperTypes[] = {ENCODE_MSH264, ENCODE_INTELMPEG2, ENCODE_INTELDVD, ENCODE_INTELH264, ENCODE_INTELVC1,
                                 ENCODE_NVIDIAH264};

struct Probed {
    std::vector<INT> list;
    std::map<INT, uint32_t> rows;  // of the wrapper types
    BOOL cudaOnly = -1;
    INT vga = 0;
};

Probed Probe() {
    wraptest::KeepWrapperLibrariesLoaded();
    kvtest::KeepCodecLibrariesLoaded();
    kvtest::Held<CEncodeFilter> filter(kvtest::NewFilter());
    Probed p;
    INT* list = nullptr;
    const INT count = filter->GetSupportedEncoders(&list);
    p.list.assign(list, list + count);
    for (INT type : kWrapperTypes) p.rows[type] = CodecModeOf(filter->m_EncodingMode, type);
    p.cudaOnly = filter->m_bNvidiaCudaOnly;
    p.vga = filter->m_VGAType;
    return p;
}

std::vector<INT> WrappersListed(const Probed& p) {
    std::vector<INT> listed;
    for (INT type : p.list)
        if (std::find(std::begin(kWrapperTypes), std::end(kWrapperTypes), type) != std::end(kWrapperTypes))
            listed.push_back(type);
    return listed;
}

TEST(WrapperProbe, ListsAndRowsFollowTheMachine) {
    const KvDisplayAdapter amdBeside{wraptest::kAmd, 0x6821, L"switchable", false};
    struct Case {
        const char* name;
        DWORD vendor;
        std::vector<std::wstring> probes;
        DWORD major, minor;
        std::vector<KvDisplayAdapter> more;
        std::vector<INT> listed;  // in the list's order
        std::map<INT, uint32_t> rows;
        BOOL cudaOnly;
        INT vga;
    } cases[] = {
        {"Intel", wraptest::kIntel, {}, 6, 1, {},
         {ENCODE_INTELH264, ENCODE_INTELMPEG2, ENCODE_INTELDVD, ENCODE_MSH264},
         {{ENCODE_INTELH264, CODEC_MODE_GPU}, {ENCODE_INTELMPEG2, CODEC_MODE_GPU}, {ENCODE_INTELDVD, CODEC_MODE_GPU},
          {ENCODE_MSH264, CODEC_MODE_CPU}},
         1, VGA_INTEL},
        {"NVIDIA with the newer encoder interface", wraptest::kNvidia, {L"nvcuda.dll", L"nvEncodeAPI.dll"}, 6, 1, {},
         {ENCODE_NVIDIAH264, ENCODE_MSH264},
         {{ENCODE_NVIDIAH264, CODEC_MODE_GPU | CODEC_MODE_GPU2}, {ENCODE_MSH264, CODEC_MODE_CPU}}, 0, VGA_NVIDIA},
        // Without it the NVIDIA engine is the vendor's filter, which this program does not install.
        {"NVIDIA with CUDA only", wraptest::kNvidia, {L"nvcuda.dll"}, 6, 1, {}, {ENCODE_MSH264},
         {{ENCODE_MSH264, CODEC_MODE_CPU}}, 1, VGA_NVIDIA},
        {"AMD", wraptest::kAmd, {}, 6, 1, {}, {ENCODE_MSH264}, {{ENCODE_MSH264, CODEC_MODE_CPU}}, 1, VGA_AMD},
        // Switchable graphics: the AMD processor its driver reports active wins over the Intel display.
        {"Intel display with an active AMD GPU", wraptest::kIntel, {L"aticfx32.dll"}, 6, 1, {amdBeside},
         {ENCODE_INTELH264, ENCODE_INTELMPEG2, ENCODE_INTELDVD, ENCODE_MSH264},
         {{ENCODE_INTELH264, CODEC_MODE_GPU}, {ENCODE_MSH264, CODEC_MODE_CPU}}, 1, VGA_AMD},
        {"the same without the driver", wraptest::kIntel, {}, 6, 1, {amdBeside},
         {ENCODE_INTELH264, ENCODE_INTELMPEG2, ENCODE_INTELDVD, ENCODE_MSH264}, {}, 1, VGA_INTEL},
        {"no known vendor", wraptest::kOtherVendor, {}, 6, 1, {}, {ENCODE_MSH264}, {{ENCODE_INTELH264, 0}}, 1, VGA_OTHER},
        {"Windows 8", wraptest::kOtherVendor, {}, 6, 2, {}, {}, {{ENCODE_MSH264, 0}}, 1, VGA_OTHER},
        {"Windows 10", wraptest::kIntel, {}, 10, 0, {}, {ENCODE_INTELH264, ENCODE_INTELMPEG2, ENCODE_INTELDVD},
         {{ENCODE_MSH264, 0}}, 1, VGA_INTEL},
        {"Windows XP", wraptest::kOtherVendor, {}, 5, 1, {}, {}, {{ENCODE_MSH264, 0}}, 1, VGA_OTHER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine(c.vendor, c.probes, c.major, c.minor, c.more);
        const Probed p = Probe();
        EXPECT_EQ(WrappersListed(p), c.listed);
        for (const auto& [type, row] : c.rows) EXPECT_EQ(p.rows.at(type), row) << std::hex << type;
        // VC-1 has no encoder on any machine.
        EXPECT_EQ(p.rows.at(ENCODE_INTELVC1), 0u);
        EXPECT_EQ(p.cudaOnly, c.cudaOnly);
        EXPECT_EQ(p.vga, c.vga);
    }
}

}  // namespace
