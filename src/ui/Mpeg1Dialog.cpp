// The MPEG-1 and Video CD settings dialog.
#include <algorithm>

#include "ui/CodecDialog.h"
#include "ui/CodecDialogs.h"
#include "ui/EncodeProperty.h"
#include "ui/MpegGop.h"
#include "ui/Resources.h"

namespace {

namespace m1 = mpeg1_ids;

// Index 0 is CBR, which needs no maximum. For Video CD the list holds only that entry, so the
// maximum stays disabled while it is selected.
void Mpeg1Rules(HWND d, CEncodeProperty*) {
    int mode = -1;
    dlg::Selection(d, m1::kBitrateMode, &mode);
    dlg::Enable(d, m1::kMaxBitrate, mode != 0);
}

const CodecDialogShape kShape{InitMpeg1Dialog, SaveMpeg1Dialog, Mpeg1Rules, 0, true};

}  // namespace

// For types other than ENCODE_MPEG1 this also writes to the record: the group structure is set to
// 15 and 3 while the dialog is being filled, before any save.
void InitMpeg1Dialog(CEncodeProperty* page) {
    HWND d = OpenCodecDialog(page);
    if (!d) return;
    ENCODER_PARAM* record = page->m_pParam;
    MPEG1_ENCODER_PART& p = record->mpeg1;
    dlg::FillList(d, m1::kBitrateMode, {L"CBR"});
    if (record->video_format_type != ENCODE_MPEG1) {  // Video CD: the structure is fixed
        dlg::Select(d, m1::kBitrateMode, 0);
        dlg::SetCheck(d, m1::kClosedGop, true);
        dlg::SetCheck(d, m1::kOpenGop, false);
        dlg::Enable(d, m1::kClosedGop, false);
        dlg::Enable(d, m1::kOpenGop, false);
        p.frames_in_group = 15;
        p.frames_in_subgroup = 3;
        dlg::ShowNumber(d, m1::kGopLength, 15);
        dlg::ShowNumber(d, m1::kSubGopLength, 3);
        dlg::Enable(d, m1::kGopLength, false);
        dlg::Enable(d, m1::kSubGopLength, false);
        dlg::Enable(d, m1::kMaxBitrate, false);
    } else {
        // VBR is added for plain MPEG-1 only. It must come after CBR because the index is stored
        // directly as bitrate_mode.
        dlg::AddToList(d, m1::kBitrateMode, L"VBR");
        dlg::Select(d, m1::kBitrateMode, p.bitrate_mode);
        dlg::SetCheck(d, p.closed_gop ? m1::kClosedGop : m1::kOpenGop, true);
        dlg::ShowNumber(d, m1::kGopLength, p.frames_in_group);
        dlg::ShowNumber(d, m1::kSubGopLength, p.frames_in_subgroup);
        dlg::Enable(d, m1::kMaxBitrate, p.bitrate_mode != 0);
    }
    dlg::ShowNumber(d, m1::kBitrate, record->target_bit_rate);
    dlg::ShowNumber(d, m1::kMaxBitrate, p.vbr_maximum_bit_rate);
}

// Stores the controls, then lets ValidateMpeg1Param correct the result. closed_gop has to be
// stored before that call, since the group rule depends on it.
int SaveMpeg1Dialog(CEncodeProperty* page) {
    HWND d = OpenCodecDialog(page);
    if (!d) return 1;
    ENCODER_PARAM* record = page->m_pParam;
    MPEG1_ENCODER_PART& p = record->mpeg1;
    p.frames_in_group = dlg::ReadNumber(d, m1::kGopLength);
    p.frames_in_subgroup = dlg::ReadNumber(d, m1::kSubGopLength);
    p.closed_gop = dlg::IsChecked(d, m1::kClosedGop) ? 1 : 0;
    int mode = 0;
    if (dlg::Selection(d, m1::kBitrateMode, &mode)) p.bitrate_mode = mode;  // none: the field stays
    // One box feeds both rates, so the target and the VBR average stay equal.
    record->target_bit_rate = p.vbr_average_bit_rate = dlg::ReadNumber(d, m1::kBitrate);
    // In CBR the stored maximum is kept for a later return to VBR.
    if (p.bitrate_mode != 0) p.vbr_maximum_bit_rate = dlg::ReadNumber(d, m1::kMaxBitrate);
    ValidateMpeg1Param(page);
    return 1;
}

// Works on the record alone; the dialog is only checked for being there. It returns 1 without one
// and 0 otherwise.
int ValidateMpeg1Param(CEncodeProperty* page) {
    if (!OpenCodecDialog(page)) return 1;
    ENCODER_PARAM* record = page->m_pParam;
    // Video CD keeps the rate within 1100 to 1150: 900 becomes 1100, and 1200 becomes 1150.
    if (record->video_format_type == ENCODE_VCD) record->target_bit_rate = std::clamp(record->target_bit_rate, 1100, 1150);
    // May change both numbers in place. An open group of 14 with a subgroup of 3, for instance,
    // becomes 15.
    AlignMpegGop(&record->mpeg1.frames_in_group, &record->mpeg1.frames_in_subgroup, record->mpeg1.closed_gop);
    return 0;
}

INT_PTR Mpeg1DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return CodecDialogMessage(kShape, dialog, message, wParam, lParam);
}

int ShowMpeg1Dialog(CEncodeProperty* page) { return ShowCodecDialogBox(page, IDD_MPEG1_SETTINGS, Mpeg1DialogProc); }
