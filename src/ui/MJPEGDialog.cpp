// The Motion JPEG settings dialog.
#include <algorithm>

#include "ui/CodecDialog.h"
#include "ui/CodecDialogs.h"
#include "ui/EncodeProperty.h"
#include "ui/Resources.h"

namespace {

namespace mj = mjpeg_ids;

// Applied only on saving: a typed 50 is stored as 100, and 20000 as 10000.
constexpr int kMinBitrate = 100, kMaxBitrate = 10000;

// Bit-rate oriented (0) edits the bit rate, quality oriented the quality rank.
void EnableFor(HWND d, bool bitrateOriented) {
    dlg::Enable(d, mj::kBitrateMode, bitrateOriented);
    dlg::Enable(d, mj::kBitrate, bitrateOriented);
    dlg::Enable(d, mj::kQualityRank, !bitrateOriented);
}

// Runs on the current selection, not the record. A selection of -1 is not 0, so it enables the
// quality side.
void MJPEGRules(HWND d, CEncodeProperty*) {
    int sel = -1;
    dlg::Selection(d, mj::kRateControl, &sel);
    EnableFor(d, sel == 0);
}

const CodecDialogShape kShape{InitMJPEGDialog, SaveMJPEGDialog, MJPEGRules, mj::kRateControl, false};

}  // namespace

// Does nothing without a dialog. It leaves the record unchanged and ends with the same enabling
// rule that MJPEGRules applies later.
void InitMJPEGDialog(CEncodeProperty* page) {
    HWND d = OpenCodecDialog(page);
    if (!d) return;
    ENCODER_PARAM* record = page->m_pParam;
    const MJPEG_ENCODER_PART& p = record->mjpeg;
    dlg::FillList(d, mj::kRateControl, {L"Bitrate Oriented", L"Quality Oriented"});
    dlg::Select(d, mj::kRateControl, p.rate_control);
    // With one entry there is nothing to choose, so the stored bitrate_mode is not consulted;
    // saving derives it from the rate control.
    dlg::FillList(d, mj::kBitrateMode, {L"VBR"});
    dlg::Select(d, mj::kBitrateMode, 0);
    dlg::ShowNumber(d, mj::kBitrate, record->target_bit_rate);
    dlg::FillList(d, mj::kQualityRank, {L"High", L"Mean", L"Low"});
    dlg::Select(d, mj::kQualityRank, p.quality_rank);
    EnableFor(d, p.rate_control == 0);
}

// Writes only the side that the rate control selects, so the other side's number or rank survives
// a change of mode.
int SaveMJPEGDialog(CEncodeProperty* page) {
    HWND d = OpenCodecDialog(page);
    if (!d) return 1;
    ENCODER_PARAM* record = page->m_pParam;
    MJPEG_ENCODER_PART& p = record->mjpeg;
    int sel = 0;
    if (dlg::Selection(d, mj::kRateControl, &sel)) p.rate_control = sel != 0 ? 1 : 0;  // none: the field stays
    // Tests the field, not the selection, so a list without a selection still saves by the stored
    // mode. bitrate_mode follows from it: 0 for quality, 1 for bit rate. A rate_control other than
    // 0 or 1 saves neither side.
    if (p.rate_control == 1) {
        p.bitrate_mode = 0;
        if (dlg::Selection(d, mj::kQualityRank, &sel)) p.quality_rank = sel;
    } else if (p.rate_control == 0) {
        p.bitrate_mode = 1;
        record->target_bit_rate = std::clamp(dlg::ReadNumber(d, mj::kBitrate), kMinBitrate, kMaxBitrate);
    }
    return 1;
}

INT_PTR MJPEGDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return CodecDialogMessage(kShape, dialog, message, wParam, lParam);
}

int ShowMJPEGDialog(CEncodeProperty* page) { return ShowCodecDialogBox(page, IDD_MJPEG_SETTINGS, MJPEGDialogProc); }
