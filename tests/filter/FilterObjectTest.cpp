// The filter object: its COM surface, its pin table, its fresh state and its lifetime.
#include <cstring>

#include <com/com_ptr.h>

#include "FilterTestSupport.h"
#include "ui/FilterStatus.h"

using kvtest::Held;

namespace {

// Each test builds its own filter with kvtest::NewFilter, lets Held own the reference, and
// inspects it without a graph or any connection. Some checks go through COM interfaces as a host
// application would; others read the filter's members directly. Because nothing is connected or
// run, the values seen are those that construction alone leaves behind. References and memory that
// the filter hands out are given back within the test.
TEST(EncodeFilterObject, PinTableGivesInputSubPictureAndOutputForEveryIndex) {
    Held<CEncodeFilter> filter(kvtest::NewFilter());
    EXPECT_EQ(filter->GetPinCount(), 3);
    const struct {
        int index;
        const wchar_t* name;
    } cases[] = {{0, L"Video In"}, {1, L"SubPic In"}, {2, L"Video Out"}, {7, L"Video Out"}, {-1, L"Video Out"}};
    // Indexes 7 and -1 both yield the output pin, so a non-null answer does not prove that an
    // index is in range.
    for (const auto& c : cases) {
        CBasePin* pin = filter->GetPin(c.index);
        ASSERT_NE(pin, nullptr) << c.index;
        EXPECT_STREQ(pin->Name(), c.name) << c.index;
    }

    KvComPtr<IEnumPins> pins;
    ASSERT_EQ(filter->EnumPins(&pins), S_OK);
    const wchar_t* order[] = {L"Video In", L"SubPic In", L"Video Out"};
    for (const wchar_t* name : order) {
        KvComPtr<IPin> pin;
        ULONG fetched = 0;
        ASSERT_EQ(pins->Next(1, &pin, &fetched), S_OK);
        PIN_INFO info = {};
        ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
        KvComPtr<IBaseFilter> owner;
        // QueryPinInfo returns pFilter with a reference added. Attach takes that reference over
        // without adding another, so it is released at the end of each pass; dropping this would
        // leak the filter.
        owner.Attach(info.pFilter);
        EXPECT_STREQ(info.achName, name);
    }
    KvComPtr<IPin> extra;
    ULONG fetched = 0;
    // A fourth request finds nothing left, and S_FALSE is how a COM enumerator reports fewer items
    // than asked for.
    EXPECT_EQ(pins->Next(1, &extra, &fetched), S_FALSE);
}

TEST(EncodeFilterObject, AnswersItsInterfacesAndRefusesANullOutPointer) {
    Held<CEncodeFilter> filter(kvtest::NewFilter());
    const IID* ids[] = {&IID_IEncodeFilter, &IID_ISpecifyPropertyPages, &IID_IBaseFilter, &IID_IMediaFilter,
                        &IID_IPersist, &IID_IUnknown};
    IBaseFilter* const object = filter.get();
    for (const IID* iid : ids) {
        KvComPtr<IUnknown> unknown;
        ASSERT_EQ(KvQueryInterface(object, &unknown, *iid), S_OK);
        // Every interface leads back to the same object.
        KvComPtr<IUnknown> self, filterSelf;
        // COM promises a stable pointer only for IUnknown itself, so both sides are queried for it
        // before comparing; other interface pointers of one object may differ.
        ASSERT_EQ(KvQueryInterface(unknown, &self), S_OK);
        ASSERT_EQ(KvQueryInterface(object, &filterSelf), S_OK);
        EXPECT_EQ(self, filterSelf);
    }
    KvComPtr<IUnknown> none;
    EXPECT_EQ(KvQueryInterface(object, &none, IID_IMemAllocator), E_NOINTERFACE);
    EXPECT_EQ(filter->NonDelegatingQueryInterface(IID_IEncodeFilter, nullptr), E_POINTER);

    CLSID clsid = {};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_EncodeFilter);
}

TEST(EncodeFilterObject, PropertyPagesAreTheEncoderSettingsPageOnly) {
    Held<CEncodeFilter> filter(kvtest::NewFilter());
    KvComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(KvQueryInterface(static_cast<IBaseFilter*>(filter.get()), &pages), S_OK);
    CAUUID list = {};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 1u);
    EXPECT_EQ(list.pElems[0], CLSID_EncodeProperty);
    // The page array is allocated by the callee and belongs to the caller, who must free it with
    // the COM task allocator.
    CoTaskMemFree(list.pElems);
    EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
}

TEST(EncodeFilterObject, FreshFilterHoldsTheDefaults) {
    // Must stand before NewFilter: the adapter type is expected to be set already on a filter that
    // has only been constructed.
    kvtest::MachineWithDisplay nvidia(0x10DE);
    Held<CEncodeFilter> filter(kvtest::NewFilter());
    EXPECT_EQ(filter->m_iEncoderType, -1);
    EXPECT_EQ(filter->m_dwFourCC, MAKEFOURCC('H', '2', '6', '4'));
    // The value 1 means no encoding run is open; it becomes 0 once the first frame has started
    // one.
    EXPECT_EQ(filter->m_bStartRecieve, 1);
    EXPECT_EQ(filter->m_bStartStatus, 0);
    EXPECT_EQ(filter->m_pfnCreateEncoder, &CreateTransformObject);
    EXPECT_EQ(filter->m_hrGpuCaps, E_FAIL);
    EXPECT_EQ(filter->m_hrCpuCaps, E_FAIL);
    EXPECT_EQ(filter->m_hrGpuCaps2, E_FAIL);
    // Here -1 leaves the choice to the first frame, whose field flags then replace it; flags of
    // 0x1, for example, give 2.
    EXPECT_EQ(filter->m_VppParam.de_interlace, -1);
    EXPECT_EQ(filter->m_VppParam.vpp_option1, -1);
    EXPECT_EQ(filter->m_VppParam.vpp_option2, -1);
    EXPECT_EQ(filter->m_VppParam.resize_mode, 2);
    for (int row = 0; row < ENCODING_MODE_ROWS; ++row) {
        // Rows 0 to 49 start with mode 3, and row 50 onwards with 0.
        EXPECT_EQ(filter->m_EncodingMode[row].mode, row < 50 ? 3 : 0) << row;
        EXPECT_EQ(filter->m_EncodingMode[row].codecMode, 0u) << row;
    }
    EXPECT_EQ(filter->m_VGAType, VGA_NVIDIA);
    EXPECT_EQ(filter->m_Dxva.m_hDxvaModule, nullptr);  // only AMD and Intel machines load it
    ASSERT_NE(filter->m_pSupportedTypes, nullptr);
    for (int i = 0; i < SUPPORTED_TYPES_MAX; ++i) EXPECT_EQ(filter->m_pSupportedTypes[i], 0);
    ASSERT_NE(filter->m_pSubPicBuffer, nullptr);
    EXPECT_EQ(filter->m_pSubPicBuffer->pbPicture, nullptr);
    EXPECT_EQ(filter->m_pSubPicBuffer->nPicWidth, 0);
    ASSERT_NE(filter->m_pStatus, nullptr);
    EXPECT_EQ(filter->m_pStatus->MonitorWindow(), nullptr);  // no monitor in the test's window folder
    EXPECT_NE(filter->m_pFramePreprocessor, nullptr);
    EXPECT_TRUE(filter->m_OutSampleList.empty());
}

TEST(EncodeFilterObject, LastReleaseDestroysTheFilterAndEverythingItMade) {
    // The count covers the whole process, so the test compares against a baseline instead of zero.
    const LONG before = CBaseObject::ObjectsActive();
    {
        Held<CEncodeFilter> filter(kvtest::NewFilter());
        EXPECT_GT(CBaseObject::ObjectsActive(), before);
        // An interface reference keeps it alive on its own.
        IEncodeFilter* encode = nullptr;
        ASSERT_EQ(filter->QueryInterface(IID_IEncodeFilter, reinterpret_cast<void**>(&encode)), S_OK);
        // Drops the holder's reference, leaving the one QueryInterface added; the Release below is
        // then the last.
        filter.Reset();
        EXPECT_GT(CBaseObject::ObjectsActive(), before);
        encode->Release();
    }
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

}  // namespace
