// The page as a host gets it: made by its class id from the registered module, shown by
// OleCreatePropertyFrame on the real filter, and what it applies is what the filter then holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <com/com.h>
#include <com/com_ptr.h>
#include <dshow/interfaces.h>
#include <ui/property_frame.h>
#include <ui/uitest.h>
#include <win32/module.h>

#include "IEncodeFilter.h"
#include "KVEncoderGuids.h"

namespace {

using RegisterFn = HRESULT (*)();

// Loads the real module, registers it in a private registry file and uses the property page as a
// host application would. The test first creates the page alone and reads its title and size, then
// shows it on a filter in a property frame, edits the H.264 settings through two nested dialogs
// and reads the result back from the filter. SetUp must point KV_REGISTRY at the temporary folder
// before the module registers itself. TearDown undoes this once the test's own COM pointers are
// gone.
class PageFromModule : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's
        // registry file.
        m_dir = std::filesystem::temp_directory_path() / ("kvpage-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        setenv("KV_REGISTRY", (m_dir / "registry.ini").c_str(), 1);
        CoInitialize(nullptr);
        // Kept loaded for the life of the program, so that what their runtimes allocate once when
        // they load stays reachable (a leak checker would report it once they were unloaded).
        static const bool loaded = [] {
            // A function-local static is initialised once, so the libraries are loaded by the
            // first test only and not again in each SetUp.
            for (const wchar_t* name : {L"KVH264EncPro.dll", L"KVH264EncCL.dll", L"KVH264EncCuda.dll"}) LoadLibraryW(name);
            return true;
        }();
        (void)loaded;
        m_module = LoadLibraryW(L"KVVEncoderPro.ax");
        ASSERT_NE(m_module, nullptr);
        // Registration writes the class ids that the later CoCreateInstance calls look up.
        ASSERT_EQ(reinterpret_cast<RegisterFn>(GetProcAddress(m_module, "DllRegisterServer"))(), S_OK);
    }
    void TearDown() override {
        // SetUp may have stopped before the module was loaded, and TearDown still runs then, hence
        // the check.
        if (m_module) FreeLibrary(m_module);
        CoFreeUnusedLibraries();
        CoUninitialize();
        unsetenv("KV_REGISTRY");
        // The folder goes last, since the registry file lies in it.
        std::filesystem::remove_all(m_dir);
    }

    // As a fixture member it is built before SetUp and destroyed after TearDown, so it spans the
    // whole test.
    uitest::Session m_session;
    std::filesystem::path m_dir;
    HMODULE m_module = nullptr;
};

HWND PageOf(HWND frame) {
    // The frame has other children too; the page is the first one that is itself a dialog. Null
    // means that no page is shown.
    for (HWND child : KvChildWindows(frame)) {
        KvWindowView v;
        if (KvViewWindow(child, &v) && v.kind == KvControlKind::Dialog) return child;
    }
    return nullptr;
}

TEST_F(PageFromModule, AHostEditsTheFilterThroughThePage) {
    KvComPtr<IPropertyPage> page;
    ASSERT_EQ(CoCreateInstance(CLSID_EncodeProperty, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                               reinterpret_cast<void**>(&page)),
              S_OK);
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_STREQ(info.pszTitle, L"Korvane Encoder Settings");
    EXPECT_EQ(info.size.cx, 230);
    // The page allocated the title with the COM allocator, so the caller has to free it.
    CoTaskMemFree(info.pszTitle);
    page = nullptr;

    KvComPtr<IBaseFilter> filter;
    ASSERT_EQ(CoCreateInstance(CLSID_EncodeFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&filter)),
              S_OK);
    CAUUID list{};
    {
        KvComPtr<ISpecifyPropertyPages> pages;
        ASSERT_EQ(KvQueryInterface(filter, &pages), S_OK);
        ASSERT_EQ(pages->GetPages(&list), S_OK);
    }

    // The script must be registered before OleCreatePropertyFrame, which returns only when the
    // frame has been closed.
    uitest::ExpectModal(uitest::kPropertyFrame, [](HWND frame) {
        HWND page = PageOf(frame);
        ASSERT_NE(page, nullptr);
        const std::vector<std::wstring> formats = uitest::Inspect(page, 1119).items;
        const auto h264 = std::find(formats.begin(), formats.end(), L"H264");
        ASSERT_NE(h264, formats.end());
        // The position is worked out from the entry's text, so the test does not depend on the
        // order of the formats.
        EXPECT_TRUE(uitest::Select(page, 1119, static_cast<int>(h264 - formats.begin())));
        // The inner script is likewise registered before the click on 1126 that opens its dialog.
        uitest::ExpectModal(116, [](HWND d) {
            // With no B frames an interval of 48 needs no alignment; with two it would become 49.
            EXPECT_TRUE(uitest::Type(d, 1052, L"0"));
            EXPECT_TRUE(uitest::Type(d, 1050, L"48"));
            EXPECT_TRUE(uitest::Click(d, IDOK));
        });
        EXPECT_TRUE(uitest::Click(page, 1126));
        // OK in the frame is what makes the page apply its record to the filter.
        EXPECT_TRUE(uitest::Click(frame, IDOK));
    });
    IUnknown* object = filter;
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, L"Korvane Video Encoder", 1, &object, list.cElems, list.pElems,
                                     0, 0, nullptr),
              S_OK);
    CoTaskMemFree(list.pElems);
    EXPECT_TRUE(uitest::TakeMessageBoxes().empty()) << "the filter took the record";

    KvComPtr<IEncodeFilter> encoder;
    ASSERT_EQ(KvQueryInterface(filter, &encoder), S_OK);
    ENCODER_PARAM record{};
    // GetParam is given a record with its id, size and format filled in, telling the filter which
    // settings are wanted.
    record.id = PARAM_ID_ENCODER;
    record.size = sizeof record;
    record.video_format_type = ENCODE_H264;
    EXPECT_EQ(encoder->GetParam(reinterpret_cast<PARAM_HEADER*>(&record)), S_OK);
    EXPECT_EQ(record.h264.idr_interval, 48);
    EXPECT_EQ(record.h264.successive_bframes, 0);
}

}  // namespace
