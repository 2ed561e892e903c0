// The module's two COM classes: the factory table the base classes create and register
// them from, and the filter's registration record for the filter mapper.
#include <dshow/combase.h>
#include <dshow/uuids.h>

#include "EncodeFilter.h"
#include "KVEncoderGuids.h"
#include "ui/EncodeProperty.h"

namespace {

// Describes the module to COM and to the DirectShow filter mapper. The tables build on one another
// by address: subtype GUIDs feed the media type lists, those feed the two pin records, the pins
// feed the filter record, and the factory table points at that. Only the factory table and its
// count have external linkage, because the base classes find them by name.
constexpr GUID MEDIASUBTYPE_YUYV_Registered = FourCCGuid(MAKEFOURCC('Y', 'U', 'Y', 'V'));
// MAKEFOURCC puts the first character in the lowest byte, so this code is 0x32315659.
constexpr GUID MEDIASUBTYPE_YV12_Registered = FourCCGuid(MAKEFOURCC('Y', 'V', '1', '2'));
constexpr GUID MEDIASUBTYPE_UYVY_Registered = FourCCGuid(MAKEFOURCC('U', 'Y', 'V', 'Y'));
constexpr GUID MEDIASUBTYPE_MP4V_Registered = FourCCGuid(MAKEFOURCC('M', 'P', '4', 'V'));
constexpr GUID MEDIASUBTYPE_MJPG_Registered = FourCCGuid(MAKEFOURCC('M', 'J', 'P', 'G'));
constexpr GUID MEDIASUBTYPE_H263_Registered = FourCCGuid(MAKEFOURCC('H', '2', '6', '3'));
constexpr GUID kOutputSubtype0 = {0x6F29D2AD, 0xE130, 0x45AA, {0xB4, 0x2F, 0xF6, 0x23, 0xAD, 0x35, 0x4A, 0x90}};
constexpr GUID kOutputSubtype1 = {0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}};
constexpr GUID kOutputSubtype2 = {0x5B64102C, 0x0CB7, 0x47E6, {0x8E, 0xB1, 0x8E, 0xF8, 0x06, 0xCC, 0xCB, 0x3C}};
constexpr GUID kOutputSubtype3 = {0x629B40AD, 0xAD74, 0x4EF4, {0xA9, 0x85, 0xF0, 0xC8, 0xD9, 0x2E, 0x5E, 0xCA}};

// The registered lists only guide the filter mapper; the pins accept and offer their own
// lists (the input list is the historical one, "YUYV" and "YV12" twice included).
const AMOVIESETUP_MEDIATYPE sudInputTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_YUYV_Registered}, {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32},           {&MEDIATYPE_Video, &MEDIASUBTYPE_YV12_Registered},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_UYVY_Registered}, {&MEDIATYPE_Video, &MEDIASUBTYPE_YV12_Registered},
};

// Entries hold pointers to the GUIDs, not copies, so each GUID must outlive the list.
const AMOVIESETUP_MEDIATYPE sudOutputTypes[] = {
    {&MEDIATYPE_Video, &kOutputSubtype0},
    {&MEDIATYPE_Video, &kOutputSubtype1},
    {&MEDIATYPE_Video, &kOutputSubtype2},
    {&MEDIATYPE_Video, &kOutputSubtype3},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_MP4V_Registered},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Payload},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_MJPG_Registered},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_H263_Registered},
};

// The four flags are rendered, output, zero instances allowed and many instances allowed; only the
// output flag differs between the pins. std::size keeps the counts in step with the lists.
const AMOVIESETUP_PIN sudPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, UINT(std::size(sudInputTypes)), sudInputTypes},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, UINT(std::size(sudOutputTypes)), sudOutputTypes},
};

// MERIT_DO_NOT_USE keeps automatic graph building from choosing this filter; an application has to
// add it explicitly.
const AMOVIESETUP_FILTER sudEncodeFilter = {&CLSID_EncodeFilter, L"Korvane Video Encoder", MERIT_DO_NOT_USE,
                                            UINT(std::size(sudPins)), sudPins};

}  // namespace

// The last field is the filter mapper record. It is null for the property page, which is therefore
// registered as a plain COM class.
CFactoryTemplate g_Templates[] = {
    {L"Korvane Video Encoder", &CLSID_EncodeFilter, CEncodeFilter::CreateInstance, nullptr, &sudEncodeFilter},
    {L"Korvane Encoder Settings ", &CLSID_EncodeProperty, CEncodeProperty::CreateInstance, nullptr, nullptr},
};
// Derived from the array, so a new row is counted automatically; two rows give 2.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
