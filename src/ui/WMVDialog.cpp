// The VC-1 dialog ("WMV Property"): it shows the record and reads nothing back.
#include "ui/CodecDialog.h"
#include "ui/CodecDialogs.h"
#include "ui/EncodeProperty.h"
#include "ui/Resources.h"

namespace {

namespace wv = wmv_ids;

// InitWMVDialog is the only function given here; the two other pointers are null.
const CodecDialogShape kShape{InitWMVDialog, nullptr, nullptr, 0, false};

}  // namespace

void InitWMVDialog(CEncodeProperty* page) {
    HWND d = OpenCodecDialog(page);
    // Without a dialog handle there is nothing to fill, so the page's record is not touched
    // either.
    if (!d) return;
    const VC1_ENCODER_PART& p = page->m_pParam->vc1;
    dlg::FillList(d, wv::kProfile, {L"Simple", L"Main", L"Advance", L"Image"});
    // The list is filled before an entry is selected. The profile number is passed unchanged, so
    // the names above must keep its order.
    dlg::Select(d, wv::kProfile, p.profile);
    dlg::FillList(d, wv::kLevel, {L"4.1"});
    dlg::Select(d, wv::kLevel, 0);
    dlg::ShowNumber(d, wv::kBFrames, p.successive_bframes);
    dlg::ShowNumber(d, wv::kKeyFrame, p.key_frame_interval);
    dlg::SetCheck(d, wv::kLoopFilter, p.loop_filter != 0);
    dlg::SetCheck(d, wv::kDenoise, p.denoise != 0);
    dlg::SetCheck(d, wv::kMedianFilter, p.median_filter != 0);
    dlg::SetCheck(d, wv::kFieldMode, p.field_mode != 0);
}

// Takes nothing from the controls or the page and always returns 1.
int SaveWMVDialog(CEncodeProperty*) { return 1; }

INT_PTR WMVDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return CodecDialogMessage(kShape, dialog, message, wParam, lParam);
}

int ShowWMVDialog(CEncodeProperty* page) { return ShowCodecDialogBox(page, IDD_WMV_SETTINGS, WMVDialogProc); }
