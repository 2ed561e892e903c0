// The codec settings dialogs' read-back of what a person types: one of the seven dialogs opened
// on a record of any content, any text typed into each edit it has, any entry chosen in each
// list and any button pressed, then OK. The read-back may change the record's codec fields and
// nothing else: not its header, no byte past its length; the H.264 delay it reads is a number,
// never negative.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <ui/uitest.h>
#include <ui/view.h>

#include "module/AlignedAlloc.h"
#include "FuzzInput.h"
#include "ui/CodecDialogs.h"
#include "ui/EncodeProperty.h"
#include "ui/Resources.h"

namespace {

struct Dialog {
    int (*show)(CEncodeProperty*);
    int templateId;
    UINT type;
};

constexpr Dialog kDialogs[] = {
    {ShowH264Dialog, IDD_H264_SETTINGS, ENCODE_H264},   {ShowMpeg1Dialog, IDD_MPEG1_SETTINGS, ENCODE_MPEG1},
    {ShowMpeg1Dialog, IDD_MPEG1_SETTINGS, ENCODE_VCD},  {ShowMpeg2Dialog, IDD_MPEG2_SETTINGS, ENCODE_MPEG2},
    {ShowMpeg2Dialog, IDD_MPEG2_SETTINGS, ENCODE_DVD},  {ShowMpeg4Dialog, IDD_MPEG4_SETTINGS, ENCODE_MPEG4},
    {ShowWMVDialog, IDD_WMV_SETTINGS, ENCODE_VC1},      {ShowMJPEGDialog, IDD_MJPEG_SETTINGS, ENCODE_MJPEG},
    {ShowH263Dialog, IDD_H263_SETTINGS, ENCODE_H263},
};

constexpr uint8_t kCanary = 0x5A;
constexpr size_t kTail = 64;  // canary bytes after the record

// Typed text: a length, then one character a byte (Latin-1), so that digits, signs, points and
// exponents are a byte away; 0xFF takes the next two bytes as one UTF-16 unit.
std::wstring TypedText(FuzzInput& in) {
    const size_t length = in.Byte() % 48;
    std::wstring text;
    for (size_t i = 0; i < length && !in.Empty(); ++i) {
        const uint8_t b = in.Byte();
        const wchar_t c = b == 0xFF ? static_cast<wchar_t>(in.Take<uint16_t>()) : static_cast<wchar_t>(b);
        if (c != 0) text += c;
    }
    return text;
}

// A person's edits over every control of the dialog, in the order the dialog holds them.
void Edit(HWND dialog, FuzzInput& in) {
    for (HWND control : KvChildWindows(dialog)) {
        KvWindowView view;
        if (!KvViewWindow(control, &view) || view.id == IDOK || view.id == IDCANCEL) continue;
        switch (view.kind) {
            case KvControlKind::Edit: KvUserType(control, TypedText(in)); break;
            case KvControlKind::ComboBox:
                if (in.Bit()) KvUserSelect(control, static_cast<int>(in.Byte()) - 4);
                break;
            case KvControlKind::Button:
                if (in.Bit()) KvUserClick(control);
                break;
            case KvControlKind::UpDown: KvUserSpin(control, static_cast<int8_t>(in.Byte())); break;
            default: break;
        }
    }
}

}  // namespace

// The headless renderer, for every input and the run's life (of external linkage, so that the
// leak checker finds it held).
uitest::Session* g_dialogsFuzzSession = nullptr;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_dialogsFuzzSession = new uitest::Session;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const Dialog& dialog = kDialogs[in.Choice(std::size(kDialogs))];

    HRESULT hr = E_FAIL;
    auto* page = static_cast<CEncodeProperty*>(CEncodeProperty::CreateInstance(nullptr, &hr));
    KV_FUZZ_CHECK(page != nullptr && hr == S_OK);
    page->NonDelegatingAddRef();
    page->m_hrGpuSupport = in.Bit() ? S_OK : E_FAIL;

    // The record as the page holds it (zero-filled, as the Settings button leaves a new one, or
    // of any content), and a canary after it.
    const UINT recordSize = EncoderParamSizeOf(dialog.type);
    auto* block = static_cast<uint8_t*>(AlignedAlloc64(recordSize + kTail));
    KV_FUZZ_CHECK(block != nullptr);
    std::memset(block + recordSize, kCanary, kTail);
    auto* record = reinterpret_cast<ENCODER_PARAM*>(block);
    if (in.Bit())
        in.TakeInto(block, recordSize);
    else
        std::memset(block, 0, recordSize);
    record->id = PARAM_ID_ENCODER;
    record->size = recordSize;
    record->video_format_type = dialog.type;
    page->m_pParam = record;

    uitest::ExpectModal(dialog.templateId, [&](HWND d) {
        Edit(d, in);
        KvUserClick(GetDlgItem(d, IDOK));
    });
    dialog.show(page);
    const std::vector<int> opened = uitest::OpenedDialogs();
    KV_FUZZ_CHECK(opened.size() == 1 && opened[0] == dialog.templateId);

    KV_FUZZ_CHECK(page->m_pParam == record);
    KV_FUZZ_CHECK(record->id == PARAM_ID_ENCODER && record->size == recordSize &&
                  record->video_format_type == dialog.type);
    for (size_t i = 0; i < kTail; ++i) KV_FUZZ_CHECK(block[recordSize + i] == kCanary);
    if (dialog.type == ENCODE_H264) KV_FUZZ_CHECK(std::isfinite(record->h264.delay) && record->h264.delay >= 0.0);
    // The dialog ran its script and closed on OK: the headless driver found nothing amiss.
    KV_FUZZ_CHECK(!testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed());
    uitest::ResetGlobals();

    page->m_pParam = nullptr;
    AlignedFree64(block);
    page->NonDelegatingRelease();
    return 0;
}
