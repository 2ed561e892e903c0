// The H.263 settings dialog.
#include <algorithm>

#include "ui/CodecDialog.h"
#include "ui/CodecDialogs.h"
#include "ui/EncodeProperty.h"
#include "ui/Resources.h"

namespace {

namespace h3 = h263_ids;

// Usable only while the bit rate is the target; kRankRadios is the opposite group.
constexpr int kBitrateRadios[] = {h3::kVbr, h3::kVbrQ, h3::kCbr};
constexpr int kRankRadios[] = {h3::kRankL, h3::kRankM, h3::kRankH};
// The stored value of the kCbr radio; kVbr is stored as 1 and kVbrQ as 2.
constexpr int kCbrMode = 3;

// Switches the two groups in opposite directions, so the bit-rate controls and the quality ranks
// are never enabled together.
void EnableFor(HWND d, bool bitrateOriented) {
    for (int id : kBitrateRadios) dlg::Enable(d, id, bitrateOriented);
    dlg::Enable(d, h3::kBitrate, bitrateOriented);
    for (int id : kRankRadios) dlg::Enable(d, id, !bitrateOriented);
}

// The radio of a group that is checked, as its value; false when none is.
template <size_t N>
bool CheckedValue(HWND d, const int (&ids)[N], const int (&values)[N], int32_t* field) {
    // The position links the two arrays, so ids and values must be listed in the same order. With
    // no radio checked the field keeps its old value.
    for (size_t i = 0; i < N; ++i)
        if (dlg::IsChecked(d, ids[i])) {
            *field = values[i];
            return true;
        }
    return false;
}

void H263Rules(HWND d, CEncodeProperty* page) {
    // Stays -1 when nothing is selected, which enables the quality ranks just as entry 0 does.
    int sel = -1;
    dlg::Selection(d, h3::kRateControl, &sel);
    EnableFor(d, sel == 1);
    // Choosing the bit rate sets a mode at once, before OK: a record with none gets CBR.
    if (sel == 1 && page->m_pParam->h263.bitrate_mode == 0) page->m_pParam->h263.bitrate_mode = kCbrMode;
}

const CodecDialogShape kShape{InitH263Dialog, SaveH263Dialog, H263Rules, h3::kRateControl, true};

}  // namespace

void InitH263Dialog(CEncodeProperty* page) {
    HWND d = OpenCodecDialog(page);
    if (!d) return;
    ENCODER_PARAM* record = page->m_pParam;
    const H263_ENCODER_PART& p = record->h263;
    dlg::FillList(d, h3::kRateControl, {L"Quanlity Oriented", L"Bitrate Oriented"});
    dlg::Select(d, h3::kRateControl, p.rate_control);
    dlg::ShowNumber(d, h3::kBitrate, record->target_bit_rate);
    // SaveH263Dialog reverses this mapping: H is 0, M is 1 and L is 2. Values outside that range
    // show as H.
    dlg::SetCheck(d, p.quality_rank == 1 ? h3::kRankM : p.quality_rank == 2 ? h3::kRankL : h3::kRankH, true);
    // Any nonzero rate control shows as the second entry. A stored 3 therefore selects entry 1,
    // and saving writes it back as 1.
    if (p.rate_control) {
        dlg::Select(d, h3::kRateControl, 1);
        EnableFor(d, true);
        dlg::SetCheck(d, p.bitrate_mode == kCbrMode ? h3::kCbr : p.bitrate_mode == 1 ? h3::kVbr : h3::kVbrQ, true);
    } else {
        dlg::Select(d, h3::kRateControl, 0);
        EnableFor(d, false);
        // CBR is checked although disabled here, matching the mode H263Rules gives a record that
        // has none when the user switches to bit rate.
        dlg::SetCheck(d, h3::kCbr, true);
    }
    dlg::ShowNumber(d, h3::kKeyFrame, p.key_frame_interval);
    // The low word is the upper limit and the high word the lower, so the spin control runs from 0
    // to 100. ValidateH263Param later raises anything below 5.
    SendDlgItemMessageW(d, h3::kKeyFrameSpin, UDM_SETRANGE, 0, MAKELONG(100, 0));
    dlg::SetSpinPosition(d, h3::kKeyFrameSpin, p.key_frame_interval);
    dlg::Enable(d, h3::kKeyFrameSpin, true);
    page->m_bInitialized = TRUE;
    dlg::SetCheck(d, p.motion_complexity == 1 ? h3::kMotionL : p.motion_complexity == 2 ? h3::kMotionM : h3::kMotionH,
                  true);
}

int SaveH263Dialog(CEncodeProperty* page) {
    HWND d = OpenCodecDialog(page);
    if (!d) return 1;
    ENCODER_PARAM* record = page->m_pParam;
    H263_ENCODER_PART& p = record->h263;
    record->target_bit_rate = dlg::ReadNumber(d, h3::kBitrate);
    CheckedValue(d, {h3::kRankH, h3::kRankM, h3::kRankL}, {0, 1, 2}, &p.quality_rank);
    int sel = 0;
    // In quality mode the stored bitrate_mode is left as it was, so it is still there when the
    // user switches back.
    if (dlg::Selection(d, h3::kRateControl, &sel)) {  // none: the fields stay
        if (sel != 0) {
            p.rate_control = 1;
            CheckedValue(d, {h3::kCbr, h3::kVbr, h3::kVbrQ}, {3, 1, 2}, &p.bitrate_mode);
        } else {
            p.rate_control = 0;
        }
    }
    p.key_frame_interval = dlg::ReadNumber(d, h3::kKeyFrame);
    CheckedValue(d, {h3::kMotionL, h3::kMotionM, h3::kMotionH}, {1, 2, 3}, &p.motion_complexity);
    // Runs last, once the fields are read. It corrects the record only, so the dialog still shows
    // what was typed.
    ValidateH263Param(page);
    return 1;
}

int ValidateH263Param(CEncodeProperty* page) {
    ENCODER_PARAM* record = page->m_pParam;
    H263_ENCODER_PART& p = record->h263;
    // A typed 50 is stored as 100 and 20000 as 10000.
    record->target_bit_rate = std::clamp(record->target_bit_rate, 100, 10000);
    p.quality_rank = std::clamp(p.quality_rank, 0, 2);
    p.rate_control = std::clamp(p.rate_control, 0, 3);
    p.bitrate_mode = std::clamp(p.bitrate_mode, 0, 3);
    p.key_frame_interval = std::clamp(p.key_frame_interval, 5, 100);
    return 0;
}

INT_PTR H263DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // The shared handler gets this codec's functions through kShape, so H.263 behaviour is changed
    // there and not in the message code.
    return CodecDialogMessage(kShape, dialog, message, wParam, lParam);
}

int ShowH263Dialog(CEncodeProperty* page) { return ShowCodecDialogBox(page, IDD_H263_SETTINGS, H263DialogProc); }
