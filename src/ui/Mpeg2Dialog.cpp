// The MPEG-2, Super VCD and DVD settings dialog.
#include "ui/CodecDialog.h"
#include "ui/CodecDialogs.h"
#include "ui/EncodeProperty.h"
#include "ui/MpegGop.h"
#include "ui/Resources.h"

namespace {

namespace m2 = mpeg2_ids;

constexpr int kLevels[] = {10, 8, 6, 4};  // the list reaches the first three
// Written for each type other than ENCODE_MPEG2, and also used to recognise the "Main" entries
// when the full lists are shown.
constexpr int kMainProfile = 4, kMainLevel = 8;

// Only index 0, CBR, turns the maximum off; a selection of -1 leaves it enabled.
void Mpeg2Rules(HWND d, CEncodeProperty*) {
    int mode = -1;
    dlg::Selection(d, m2::kBitrateMode, &mode);
    dlg::Enable(d, m2::kMaxBitrate, mode != 0);
}

const CodecDialogShape kShape{InitMpeg2Dialog, SaveMpeg2Dialog, Mpeg2Rules, 0, true};

}  // namespace

// Fills the dialog in one of two forms. The presets get one-entry lists and a locked group
// structure, which is also written to the record at once; plain MPEG-2 gets the full lists and
// editable numbers. The bit-rate controls are common to both.
void InitMpeg2Dialog(CEncodeProperty* page) {
    HWND d = OpenCodecDialog(page);
    if (!d) return;
    ENCODER_PARAM* record = page->m_pParam;
    MPEG2_ENCODER_PART& p = record->mpeg2;
    if (record->video_format_type != ENCODE_MPEG2) {  // the presets: Main at Main, a fixed structure
        dlg::FillList(d, m2::kProfile, {L"Main"});
        dlg::Select(d, m2::kProfile, 0);
        dlg::FillList(d, m2::kLevel, {L"Main"});
        dlg::Select(d, m2::kLevel, 0);
        p.frames_in_group = 15;
        p.frames_in_subgroup = 3;
        dlg::ShowNumber(d, m2::kGopLength, 15);
        dlg::ShowNumber(d, m2::kSubGopLength, 3);
        dlg::Enable(d, m2::kGopLength, false);
        dlg::Enable(d, m2::kSubGopLength, false);
        dlg::SetCheck(d, m2::kClosedGop, true);
        dlg::SetCheck(d, m2::kOpenGop, false);
        dlg::Enable(d, m2::kClosedGop, false);
        dlg::Enable(d, m2::kOpenGop, false);
    } else {
        dlg::FillList(d, m2::kProfile, {L"Simple", L"Main", L"High"});
        // Profile 5 is "Simple" and 4 is "Main"; any other number is shown as "High", and saving
        // that entry stores 1.
        dlg::Select(d, m2::kProfile, p.profile == 5 ? 0 : p.profile == kMainProfile ? 1 : 2);
        dlg::FillList(d, m2::kLevel, {L"Low", L"Main", L"High"});
        dlg::Select(d, m2::kLevel, p.level == 10 ? 0 : p.level == kMainLevel ? 1 : 2);
        dlg::ShowNumber(d, m2::kGopLength, p.frames_in_group);
        dlg::ShowNumber(d, m2::kSubGopLength, p.frames_in_subgroup);
        // Ticks just one button of the pair; saving looks only at the closed one.
        dlg::SetCheck(d, p.closed_gop ? m2::kClosedGop : m2::kOpenGop, true);
    }
    dlg::FillList(d, m2::kBitrateMode, {L"CBR", L"VBR"});
    dlg::Select(d, m2::kBitrateMode, p.bitrate_mode);
    dlg::ShowNumber(d, m2::kBitrate, record->target_bit_rate);
    dlg::ShowNumber(d, m2::kMaxBitrate, p.vbr_maximum_bit_rate);
    dlg::Enable(d, m2::kMaxBitrate, p.bitrate_mode != 0);
}

// Stores the controls in the record and then aligns the group through ValidateMpeg2Param, whose
// result is not used. Returns 1 in both cases.
int SaveMpeg2Dialog(CEncodeProperty* page) {
    HWND d = OpenCodecDialog(page);
    if (!d) return 1;
    ENCODER_PARAM* record = page->m_pParam;
    MPEG2_ENCODER_PART& p = record->mpeg2;
    int sel = 0;
    // The preset lists must not go through the index mapping below: their index 0 is "Main", while
    // index 0 of the full lists is "Simple" and "Low". The constants are therefore stored
    // directly.
    if (record->video_format_type != ENCODE_MPEG2) {
        p.profile = kMainProfile;
        p.level = kMainLevel;
    } else {  // a list with no selection leaves its field
        if (dlg::Selection(d, m2::kProfile, &sel)) p.profile = sel == 0 ? 5 : sel == 1 ? kMainProfile : 1;
        if (dlg::Selection(d, m2::kLevel, &sel) && sel < 3) p.level = kLevels[sel];
    }
    // These are typed numbers and may be zero or not fit each other; AlignMpegGop raises them to
    // at least 1 before it divides.
    p.frames_in_group = dlg::ReadNumber(d, m2::kGopLength);
    p.frames_in_subgroup = dlg::ReadNumber(d, m2::kSubGopLength);
    p.closed_gop = dlg::IsChecked(d, m2::kClosedGop) ? 1 : 0;
    // The dialog offers no field coding. A field order "not set" (-1) is left for the filter to
    // take from the input; any other becomes bottom field first as it always did.
    p.fieldmode = 0;
    if (p.topfirst != -1) p.topfirst = 0;
    if (dlg::Selection(d, m2::kBitrateMode, &sel)) p.bitrate_mode = sel;
    // The target rate and the VBR average come from the same box and are kept equal.
    record->target_bit_rate = p.vbr_average_bit_rate = dlg::ReadNumber(d, m2::kBitrate);
    // Depends on bitrate_mode having been updated just above. CBR leaves the stored maximum alone.
    if (p.bitrate_mode != 0) p.vbr_maximum_bit_rate = dlg::ReadNumber(d, m2::kMaxBitrate);
    ValidateMpeg2Param(page);
    return 1;
}

// Needs closed_gop to be current, because it decides which lengths fit. With a subgroup of 3, an
// open group of 20 becomes 21, while a closed group of 12 becomes 13, as 13 - 1 is a multiple of
// 3.
int ValidateMpeg2Param(CEncodeProperty* page) {
    if (!OpenCodecDialog(page)) return 1;
    MPEG2_ENCODER_PART& p = page->m_pParam->mpeg2;
    AlignMpegGop(&p.frames_in_group, &p.frames_in_subgroup, p.closed_gop);
    return 0;
}

INT_PTR Mpeg2DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return CodecDialogMessage(kShape, dialog, message, wParam, lParam);
}

int ShowMpeg2Dialog(CEncodeProperty* page) { return ShowCodecDialogBox(page, IDD_MPEG2_SETTINGS, Mpeg2DialogProc); }
