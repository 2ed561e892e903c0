// The MPEG-4 Part 2 settings dialog.
#include <algorithm>

#include <win32/format.h>

#include "ui/CodecDialog.h"
#include "ui/CodecDialogs.h"
#include "ui/EncodeProperty.h"
#include "ui/Resources.h"

namespace {

namespace m4 = mpeg4_ids;

constexpr int kSimpleProfile = 1, kAdvancedSimpleProfile = 2;
// Whole levels, shown as "L1.0" to "L3.0". The list is filled in this order, so a selection
// indexes the table directly.
constexpr int kLevels[] = {1, 2, 3};
constexpr int kMaxBVops = 5;  // the up-down's range
constexpr int kMaxKeyFrameInterval = 100;

// Fills the list once. Mpeg4Rules can call this repeatedly, and without the count check each call
// would add the entries again and put the selection back to the stored quantiser.
void FillQuantization(HWND d, int quantizer) {
    if (dlg::ListCount(d, m4::kQuantization) != 0) return;
    dlg::FillList(d, m4::kQuantization, {L"Low Quality", L"Better Quality", L"Best Quality"});
    dlg::Select(d, m4::kQuantization, quantizer);
}

// The order of the two loops matters: the first sets the B-VOP controls by profile, then the
// second sets the three dependent ones by the check box, so its result is the one that stands for
// them. The box itself follows the profile alone.
void Mpeg4Rules(HWND d, CEncodeProperty* page) {
    int profile = -1;
    dlg::Selection(d, m4::kProfile, &profile);
    for (int id : {m4::kBVop, m4::kBVopCount, m4::kBVopSpin, m4::kClosedGop}) dlg::Enable(d, id, profile != 0);
    const bool bVops = dlg::IsChecked(d, m4::kBVop);
    for (int id : {m4::kBVopCount, m4::kBVopSpin, m4::kClosedGop}) dlg::Enable(d, id, bVops);
    int mode = -1;
    dlg::Selection(d, m4::kBitrateMode, &mode);
    dlg::Enable(d, m4::kBitrate, mode != 0);
    dlg::Enable(d, m4::kQuantization, mode == 0);
    // A dialog opened in a bit-rate mode has an empty quantisation list, so it is filled when
    // "Quality" is first selected.
    if (mode == 0) FillQuantization(d, page->m_pParam->mpeg4.quantizer);
}

const CodecDialogShape kShape{InitMpeg4Dialog, SaveMpeg4Dialog, Mpeg4Rules, 0, true};

}  // namespace

// Fills the controls from the record and sets their enabled state for the stored values. It also
// clears enable_bvop in the record when the profile is Simple.
void InitMpeg4Dialog(CEncodeProperty* page) {
    HWND d = OpenCodecDialog(page);
    if (!d) return;
    ENCODER_PARAM* record = page->m_pParam;
    MPEG4_ENCODER_PART& p = record->mpeg4;
    dlg::FillList(d, m4::kProfile, {L"Simple", L"Advance Simple"});
    // Any profile other than 1 appears as "Advance Simple", and saving that entry stores 2.
    dlg::Select(d, m4::kProfile, p.profile == kSimpleProfile ? 0 : 1);
    for (int level : kLevels) dlg::AddToList(d, m4::kLevel, KvFormat(L"L%3.1f", double(level)));
    const auto* level = std::find(std::begin(kLevels), std::end(kLevels), p.level);
    dlg::Select(d, m4::kLevel, level == std::end(kLevels) ? -1 : static_cast<int>(level - std::begin(kLevels)));
    dlg::ShowNumber(d, m4::kKeyFrame, p.key_frame_interval);

    // Simple profile has no B-VOPs. Clearing the flag before it is tested sends such a record down
    // the disabled branch.
    if (p.profile == kSimpleProfile) p.enable_bvop = 0;
    if (p.enable_bvop) {
        dlg::Enable(d, m4::kBVop, true);
        dlg::SetCheck(d, m4::kBVop, true);
        for (int id : {m4::kBVopCount, m4::kBVopSpin, m4::kClosedGop}) dlg::Enable(d, id, true);
        if (p.closed_gop) dlg::SetCheck(d, m4::kClosedGop, true);
        dlg::ShowNumber(d, m4::kBVopCount, p.bvop_count);
    } else {
        for (int id : {m4::kBVop, m4::kBVopCount, m4::kBVopSpin, m4::kClosedGop}) dlg::Enable(d, id, false);
    }
    dlg::AttachSpin(d, m4::kBVopSpin, m4::kBVopCount, 0, kMaxBVops, p.bvop_count);

    dlg::FillList(d, m4::kComplexity, {L"Low", L"Medium", L"High"});
    // Stored complexity is the list index plus one. Values other than 1 and 2 appear as "High",
    // which is saved as 3.
    dlg::Select(d, m4::kComplexity, p.complexity == 1 ? 0 : p.complexity == 2 ? 1 : 2);
    dlg::SetCheck(d, m4::k4Mv, p.enable_4mv != 0);
    dlg::SetCheck(d, m4::kHalfPixel, p.half_pixel != 0);
    dlg::ShowNumber(d, m4::kMvRange, p.mv_range);

    dlg::FillList(d, m4::kBitrateMode, {L"Quality", L"CBR", L"VBR", L"VBR_Q"});
    dlg::Select(d, m4::kBitrateMode, p.bitrate_mode);
    if (p.bitrate_mode != 0) {
        dlg::Enable(d, m4::kBitrate, true);
        dlg::ShowNumber(d, m4::kBitrate, record->target_bit_rate);
        dlg::Enable(d, m4::kQuantization, false);
    } else {
        dlg::Enable(d, m4::kBitrate, false);
        dlg::Enable(d, m4::kQuantization, true);
        FillQuantization(d, p.quantizer);
    }
    dlg::FillList(d, m4::kThreads, {L"Auto", L"Single", L"Dual", L"Four"});
    // Turns a thread count into an index: 0 and 1 stay, 2 gives 2 / 2 + 1 = 2 for "Dual", and 4
    // gives 3 for "Four". An odd 3 also appears as "Dual".
    dlg::Select(d, m4::kThreads, p.thread_num < 2 ? p.thread_num : p.thread_num / 2 + 1);
}

// Copies the controls to the record and leaves the dependencies between fields to
// ValidateMpeg4Param, which must run last because it uses the profile, B-VOP and key-frame values
// stored here.
int SaveMpeg4Dialog(CEncodeProperty* page) {
    HWND d = OpenCodecDialog(page);
    if (!d) return 1;
    ENCODER_PARAM* record = page->m_pParam;
    MPEG4_ENCODER_PART& p = record->mpeg4;
    int sel = 0;
    // A list with no selection leaves its field.
    if (dlg::Selection(d, m4::kProfile, &sel)) p.profile = sel != 0 ? kAdvancedSimpleProfile : kSimpleProfile;
    if (dlg::Selection(d, m4::kLevel, &sel) && sel < int(std::size(kLevels))) p.level = kLevels[sel];
    p.key_frame_interval = dlg::ReadNumber(d, m4::kKeyFrame);
    p.enable_bvop = dlg::IsChecked(d, m4::kBVop) ? 1 : 0;
    p.bvop_count = dlg::ReadNumber(d, m4::kBVopCount);
    p.closed_gop = dlg::IsChecked(d, m4::kClosedGop) ? 1 : 0;
    if (dlg::Selection(d, m4::kComplexity, &sel)) p.complexity = sel + 1;
    p.enable_4mv = dlg::IsChecked(d, m4::k4Mv) ? 1 : 0;
    p.half_pixel = dlg::IsChecked(d, m4::kHalfPixel) ? 1 : 0;
    p.mv_range = dlg::ReadNumber(d, m4::kMvRange);
    if (dlg::Selection(d, m4::kBitrateMode, &sel)) p.bitrate_mode = sel;
    // Only the number belonging to the mode is stored: the bit rate for indexes 1 to 3, the
    // quantiser for "Quality". The other one keeps its value.
    if (p.bitrate_mode != 0) record->target_bit_rate = dlg::ReadNumber(d, m4::kBitrate);
    else if (dlg::Selection(d, m4::kQuantization, &sel)) p.quantizer = sel;
    // The inverse of the mapping used when filling: index 2 gives 2 * 2 - 2 = 2 threads, and index
    // 3 gives 4.
    if (dlg::Selection(d, m4::kThreads, &sel)) p.thread_num = sel > 1 ? 2 * sel - 2 : sel;
    ValidateMpeg4Param(page);
    return 1;
}

// Corrects the record only. For an open GOP with B-VOPs it makes the key-frame interval a multiple
// of the B-VOP count plus one; otherwise clamping is enough. Returns 1 without a dialog, otherwise
// 0.
int ValidateMpeg4Param(CEncodeProperty* page) {
    if (!OpenCodecDialog(page)) return 1;
    MPEG4_ENCODER_PART& p = page->m_pParam->mpeg4;
    if (p.profile == kSimpleProfile) {
        p.enable_bvop = 0;
        p.word_340 = 0;
    }
    p.key_frame_interval = std::clamp(p.key_frame_interval, 1, kMaxKeyFrameInterval);
    // The B-VOP count is typed digits: kept within its up-down's range, so that the interval
    // below can neither divide by zero nor be lowered to nothing.
    p.bvop_count = std::clamp(p.bvop_count, 0, kMaxBVops);
    // Must follow the profile check, which can switch B-VOPs off and so end the work here.
    if (p.enable_bvop != 1 || p.closed_gop == 1) return 0;
    const int n = p.bvop_count + 1;
    // Starting from at least n, which is 6 at most, leaves room for one whole group.
    int interval = std::max(p.key_frame_interval, n);
    if (interval % n != 0) {
        // With 2 B-VOPs n is 3, and an interval of 10 rises to 12. With 5 it is 6: 100 rises to
        // 102, passes the limit, and the loop brings it back to 96, still a multiple of 6.
        interval += n - interval % n;
        while (interval > kMaxKeyFrameInterval) interval -= n;
    }
    p.key_frame_interval = interval;
    return 0;
}

INT_PTR Mpeg4DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return CodecDialogMessage(kShape, dialog, message, wParam, lParam);
}

int ShowMpeg4Dialog(CEncodeProperty* page) { return ShowCodecDialogBox(page, IDD_MPEG4_SETTINGS, Mpeg4DialogProc); }
