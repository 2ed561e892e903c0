// The module entry points over this program's own factory table.
#include <gtest/gtest.h>

#include <cstdlib>

#include <com/com_ptr.h>
#include <dshow/streams.h>
#include <dshow/testfilters/sample_sink.h>
#include <win32/registry.h>

// {4B1E8E51-6D3A-4C57-9F0B-2A64C1D0E7F0}
constexpr CLSID CLSID_TestModuleSink = {0x4B1E8E51, 0x6D3A, 0x4C57, {0x9F, 0x0B, 0x2A, 0x64, 0xC1, 0xD0, 0xE7, 0xF0}};
// {4B1E8E51-6D3A-4C57-9F0B-2A64C1D0E7F1}
constexpr CLSID CLSID_TestModulePage = {0x4B1E8E51, 0x6D3A, 0x4C57, {0x9F, 0x0B, 0x2A, 0x64, 0xC1, 0xD0, 0xE7, 0xF1}};

namespace {
const AMOVIESETUP_MEDIATYPE kInputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2}, {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24}};
// The 2 is the length of kInputTypes and must change with it. Registration numbers the types from
// 0, so RGB24 ends up under Types\1.
const AMOVIESETUP_PIN kPins[] = {{L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 2, kInputTypes}};
const AMOVIESETUP_FILTER kFilter = {&CLSID_TestModuleSink, L"Test sink", MERIT_DO_NOT_USE, 1, kPins};
int g_initCalls = 0;
// Counts every call, whether for loading or unloading, and ignores its arguments.
void InitRoutine(BOOL, const CLSID*) { ++g_initCalls; }
}  // namespace

// The table stands outside the unnamed namespace because the module entry points reach it by name
// from another translation unit. The second entry has neither a create function nor filter data,
// so it is registered as a class but not as a filter.
CFactoryTemplate g_Templates[] = {
    {L"Test sink", &CLSID_TestModuleSink, &CSampleSink::CreateInstance, &InitRoutine, &kFilter},
    {L"Test page ", &CLSID_TestModulePage, nullptr, nullptr, nullptr},
};
// Must equal the number of entries in g_Templates.
int g_cTemplates = 2;

namespace {

TEST(Module, ClassFactoryAndUnloadCount) {
    // Objects alive before the test would also keep the module loaded, so the exact unload checks
    // run only when this count is zero.
    LONG before = CBaseObject::ObjectsActive();
    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_TestModuleSink, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IClassFactory* none = nullptr;
    EXPECT_EQ(DllGetClassObject(CLSID_NULL, IID_IClassFactory, reinterpret_cast<void**>(&none)),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(none, nullptr);
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    CLSID clsid;
    filter->GetClassID(&clsid);
    // The class id comes from the filter itself, not from the table entry it was created through.
    EXPECT_EQ(clsid, CLSID_KvSampleSink);
    filter->Release();
    // The lock belongs to the module, not to this factory: it holds after the factory is released,
    // and a second factory can undo it.
    factory->LockServer(TRUE);
    factory->Release();
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
    if (before == 0) {
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // still locked
    }
    ASSERT_EQ(DllGetClassObject(CLSID_TestModuleSink, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    factory->LockServer(FALSE);
    factory->Release();
    if (before == 0) {
        EXPECT_EQ(DllCanUnloadNow(), S_OK);
    }
}

TEST(Module, EntryPointRunsInitRoutines) {
    g_initCalls = 0;
    // Reason 1 is process attach and 0 below is detach. Only one table entry has an init routine,
    // so each call raises the count by one.
    EXPECT_TRUE(DllEntryPoint(reinterpret_cast<HINSTANCE>(0x1000), 1, nullptr));
    EXPECT_EQ(g_hInst, reinterpret_cast<HINSTANCE>(0x1000));
    EXPECT_EQ(g_initCalls, 1);
    DllEntryPoint(nullptr, 0, nullptr);
    EXPECT_EQ(g_initCalls, 2);
    // Clears the made-up handle so that later tests do not see it.
    g_hInst = nullptr;
}

TEST(Module, RegistersAndUnregistersClassesAndFilterData) {
    const std::wstring sinkKey = L"CLSID\\" + KvGuidToString(CLSID_TestModuleSink);
    const std::wstring pageKey = L"CLSID\\" + KvGuidToString(CLSID_TestModulePage);
    // TRUE registers and FALSE, further down, removes the same entries.
    ASSERT_EQ(AMovieDllRegisterServer2(TRUE), S_OK);
    std::wstring v;
    ASSERT_TRUE(KvRegGetValue(sinkKey, L"", &v));
    EXPECT_EQ(v, L"Test sink");
    ASSERT_TRUE(KvRegGetValue(pageKey, L"", &v));
    EXPECT_EQ(v, L"Test page ");
    ASSERT_TRUE(KvRegGetValue(sinkKey + L"\\InprocServer32", L"", &v));
    EXPECT_EQ(v, L"dshow_module_tests");
    const std::wstring filterKey = KvFilterRegistrationKey(CLSID_TestModuleSink);
    ASSERT_TRUE(KvRegGetValue(filterKey, L"Merit", &v));
    // Merit is stored as hexadecimal text; this is the value of MERIT_DO_NOT_USE.
    EXPECT_EQ(v, L"0x00200000");
    ASSERT_TRUE(KvRegGetValue(filterKey + L"\\Pins\\0", L"Types", &v));
    EXPECT_EQ(v, L"2");
    ASSERT_TRUE(KvRegGetValue(filterKey + L"\\Pins\\0\\Types\\1", L"Minor", &v));
    EXPECT_EQ(v, KvGuidToString(MEDIASUBTYPE_RGB24));
    // Without filter data in its table entry, the page gets no filter key.
    EXPECT_FALSE(KvRegGetValue(KvFilterRegistrationKey(CLSID_TestModulePage), L"Merit", &v));

    ASSERT_EQ(AMovieDllRegisterServer2(FALSE), S_OK);
    EXPECT_FALSE(KvRegGetValue(sinkKey, L"", &v));
    EXPECT_FALSE(KvRegGetValue(sinkKey + L"\\InprocServer32", L"", &v));
    EXPECT_FALSE(KvRegGetValue(filterKey, L"Merit", &v));
}

TEST(Module, GraphManagerIsACreatableClass) {
    KvComPtr<IMediaControl> control;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaControl,
                               reinterpret_cast<void**>(&control)),
              S_OK);
    KvComPtr<IGraphBuilder> builder;
    // Asks the same object for a second interface, to show that control and builder come from one
    // graph.
    ASSERT_EQ(KvQueryInterface(control, &builder), S_OK);
    EXPECT_EQ(control->Run(), S_OK);  // an empty graph runs and stops
    EXPECT_EQ(control->Stop(), S_OK);
}

}  // namespace
