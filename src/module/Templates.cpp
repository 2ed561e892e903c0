// The module's two COM classes: the factory table the base classes create and register
// them from, and the filter's registration record for the filter mapper.
#include <dshow/combase.h>
#include <dshow/uuids.h>

#include "KVEncoderGuids.h"
#include "filter/EncodeFilter.h"
#include "filter/EncoderOutputPin.h"
#include "ui/EncodeProperty.h"

namespace {

// The registered lists only guide the filter mapper; the pins accept and offer their own
// lists (the input list is the historical one, "YUYV" and "YV12" twice included).
const AMOVIESETUP_MEDIATYPE sudInputTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_YUYV},  {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32}, {&MEDIATYPE_Video, &MEDIASUBTYPE_YV12},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_UYVY},  {&MEDIATYPE_Video, &MEDIASUBTYPE_YV12},
};

const AMOVIESETUP_MEDIATYPE sudOutputTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_KV_H264_A},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_KV_H264_B},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_KV_H264_C},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_KV_VC1},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_MP4V},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Payload},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_MJPG},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_H263},
};

const AMOVIESETUP_PIN sudPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, UINT(std::size(sudInputTypes)), sudInputTypes},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, UINT(std::size(sudOutputTypes)), sudOutputTypes},
};

const AMOVIESETUP_FILTER sudEncodeFilter = {&CLSID_EncodeFilter, L"Korvane Video Encoder", MERIT_DO_NOT_USE,
                                            UINT(std::size(sudPins)), sudPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {L"Korvane Video Encoder", &CLSID_EncodeFilter, CEncodeFilter::CreateInstance, nullptr, &sudEncodeFilter},
    {L"Korvane Encoder Settings ", &CLSID_EncodeProperty, CEncodeProperty::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
