// The H.264 settings dialog.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <ui/text.h>
#include <win32/format.h>

#include "ui/CodecDialog.h"
#include "ui/CodecDialogs.h"
#include "ui/EncodeProperty.h"
#include "ui/Resources.h"

namespace {

namespace h = h264_ids;

// A list selection is used directly as an index here, so the order must match the strings
// InitH264FormatSettings puts into the profile list. Index 2, for example, is "High" and stores
// H264_PROFILE_HIGH.
constexpr int kProfiles[] = {H264_PROFILE_BASELINE,  H264_PROFILE_MAIN,        H264_PROFILE_HIGH,
                             H264_PROFILE_MULTIVIEW, H264_PROFILE_STEREO_HIGH, H264_PROFILE_SCALABLE_BASELINE};
// Ten times the level that is shown: 31 appears as "3.1". The level list is filled from this table
// in the same order, so index and entry stay in step.
constexpr int kLevels[] = {11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51};
// Type 4 has no entry. InitH264RateSettings shows it as CBR, and saving with that selection stores
// 1.
constexpr int kRateControl[] = {0, 1, 3, 5, 6};  // by the entries of the rate-control list
constexpr int kBaseline = 66;
constexpr int kMaxIdrInterval = 1024, kMaxBFrames = 2;

// psnr_info has no name in the record: it is a word of the codec extension block.
constexpr size_t kPsnrInfoOffset = offsetof(ENCODER_PARAM, h264.extension) + 96;
// The offset is computed by hand, so a change in the record's layout stops the build here instead
// of moving the word silently. The second condition keeps its four bytes in front of last_word.
static_assert(kPsnrInfoOffset == 660 && kPsnrInfoOffset + 4 <= offsetof(ENCODER_PARAM, h264.last_word));

// Copies the bytes with memcpy because no int32_t member is declared at this offset; reading
// through a cast pointer would depend on alignment and aliasing rules.
int32_t PsnrInfo(const ENCODER_PARAM* record) {
    int32_t value;
    std::memcpy(&value, reinterpret_cast<const BYTE*>(record) + kPsnrInfoOffset, sizeof value);
    return value;
}

void SetPsnrInfo(ENCODER_PARAM* record, int32_t value) {
    std::memcpy(reinterpret_cast<BYTE*>(record) + kPsnrInfoOffset, &value, sizeof value);
}

// DWLP_USER of the dialog: the person chose a field order (so "not set" is no longer kept).
constexpr LONG_PTR kFieldOrderChosen = 1;

// Turns a stored value into a list index by its place in the table. A value the table lacks gives
// -1, which the callers hand to dlg::Select as it is.
template <size_t N>
int IndexOf(const int (&table)[N], int value) {
    const auto* at = std::find(std::begin(table), std::end(table), value);
    return at == std::end(table) ? -1 : static_cast<int>(at - std::begin(table));
}

void EnableRateControls(HWND d, bool average, bool maximum, bool delay, bool quantiser) {
    dlg::Enable(d, h::kAverage, average);
    dlg::Enable(d, h::kMax, maximum);
    dlg::Enable(d, h::kDelay, delay);
    dlg::Enable(d, h::kQuant, quantiser);
}

// Works out which controls are usable from the current selections, not from the record. Modes 2 to
// 4 are the VBR entries and use a maximum rate; mode 0 uses only the quantiser. A mode of -1 is
// neither fixed nor variable, so it leaves average and delay enabled, as CBR does.
void H264Rules(HWND d, CEncodeProperty*) {
    int mode = -1;
    dlg::Selection(d, h::kRateMode, &mode);
    const bool variable = mode >= 2 && mode <= 4, fixed = mode == 0;
    dlg::Enable(d, h::kAverage, !fixed);
    dlg::Enable(d, h::kMax, variable);
    dlg::Enable(d, h::kDelay, !fixed);
    dlg::Enable(d, h::kQuant, fixed);
    dlg::Enable(d, h::kQuantSpin, fixed);
    int frameField = -1;
    dlg::Selection(d, h::kFrameField, &frameField);
    dlg::Enable(d, h::kFieldOrder, frameField != 0);
}

// Filling is split into three functions, and each fetches the dialog again through
// OpenCodecDialog, so none needs a handle passed in.
const CodecDialogShape kShape{
    [](CEncodeProperty* page) {
        InitH264FormatSettings(page);
        InitH264CodingSettings(page);
        InitH264RateSettings(page);
    },
    SaveH264Dialog, H264Rules, 0, true};

}  // namespace

// Does nothing without a dialog window. The record is only read here; the edits come back through
// SaveH264Dialog.
void InitH264FormatSettings(CEncodeProperty* page) {
    HWND d = OpenCodecDialog(page);
    if (!d) return;
    const H264_ENCODER_PART& p = page->m_pParam->h264;
    dlg::AttachSpin(d, h::kIdrSpin, h::kIdrInterval, 1, kMaxIdrInterval, p.idr_interval);
    dlg::AttachSpin(d, h::kBFramesSpin, h::kBFrames, 0, kMaxBFrames, p.successive_bframes);
    dlg::ShowNumber(d, h::kSlices, p.num_slices);
    dlg::FillList(d, h::kProfile, {L"Baseline", L"Main", L"High", L"MVC", L"Stereo", L"SVC"});
    dlg::Select(d, h::kProfile, IndexOf(kProfiles, p.profile));
    for (int level : kLevels) dlg::AddToList(d, h::kLevel, KvFormat(L"%3.1f", double(float(level) / 10.0f)));
    dlg::Select(d, h::kLevel, IndexOf(kLevels, p.level));
}

void InitH264CodingSettings(CEncodeProperty* page) {
    HWND d = OpenCodecDialog(page);
    if (!d) return;
    const H264_ENCODER_PART& p = page->m_pParam->h264;
    dlg::FillList(d, h::kFrameField, {L"FRAME", L"FIELD"});
    // Any nonzero interlace counts as FIELD, while SaveH264Dialog writes 2 for that entry, so a
    // stored 1 comes back as 2.
    dlg::Select(d, h::kFrameField, p.interlace ? 1 : 0);
    dlg::FillList(d, h::kFieldOrder, {L"TOP FIELD FIRST", L"BOTTOM FIELD FIRST"});
    // A field order of -1 is nonzero and therefore appears as TOP FIELD FIRST. The list cannot
    // show "not set", which is why saving needs the separate mark in DWLP_USER.
    dlg::Select(d, h::kFieldOrder, p.top_field_first ? 0 : 1);
    dlg::Enable(d, h::kFieldOrder, p.interlace != 0);
    dlg::FillList(d, h::kEntropy, {L"CAVLC", L"CABAC"});
    // The stored value runs against the list order: nonzero is CAVLC at index 0, and 0 is CABAC at
    // index 1. SaveH264Dialog reverses this in the same way.
    dlg::Select(d, h::kEntropy, p.entropy_method ? 0 : 1);
    dlg::SetCheck(d, h::kDeblock, p.enable_deblock != 0);
    dlg::AttachSpin(d, h::kReferencesSpin, h::kReferences, 1, 5, p.maxnum_ref_forward);
    dlg::ShowNumber(d, h::kThreads, p.thread_count);
    dlg::AttachSpin(d, h::kThreadsSpin, h::kThreads, 1, 16, p.thread_count);
}

// Besides filling the controls, this can change the record: the GPU bit of preset_mode is brought
// into line with what the support results allow.
void InitH264RateSettings(CEncodeProperty* page) {
    HWND d = OpenCodecDialog(page);
    if (!d) return;
    ENCODER_PARAM* record = page->m_pParam;
    H264_ENCODER_PART& p = record->h264;
    dlg::FillList(d, h::kRateMode, {L"Fix Quant", L"CBR", L"VBR", L"VBR TwoPass Analyse", L"VBR TwoPass Encoding"});
    // Shows the stored type as a list entry and sets the matching controls at once. A type without
    // a case, like type 0, falls to "Fix Quant", and saving that selection stores 0.
    switch (p.rate_control_type) {
        case 1:
        case 4:
            dlg::Select(d, h::kRateMode, 1);
            EnableRateControls(d, true, false, true, false);
            dlg::Enable(d, h::kQuantSpin, false);
            break;
        case 3:
        case 5:
        case 6:
            dlg::Select(d, h::kRateMode, IndexOf(kRateControl, p.rate_control_type));
            EnableRateControls(d, true, true, true, false);
            dlg::Enable(d, h::kQuantSpin, false);
            break;
        default:
            dlg::Select(d, h::kRateMode, 0);
            EnableRateControls(d, false, false, false, true);
            break;
    }
    dlg::ShowNumber(d, h::kAverage, record->target_bit_rate);
    dlg::ShowNumber(d, h::kMax, p.max_bit_rate);
    SetDlgItemTextW(d, h::kDelay, KvFormat(L"%f", p.delay).c_str());
    dlg::AttachSpin(d, h::kQuantSpin, h::kQuant, 0, 51, p.qp_i);

    // The quality level is stored as the plain list index, so the same number stands for a
    // different word by encoder type: 2 is "BestQuality" for ENCODE_INTELH264 and "Good"
    // otherwise.
    if (record->video_format_type == ENCODE_INTELH264)
        dlg::FillList(d, h::kQuality, {L"Fast", L"Balance", L"BestQuality", L"UserDefined"});
    else
        dlg::FillList(d, h::kQuality, {L"Low", L"Medium", L"Good", L"Better", L"Best"});
    dlg::Select(d, h::kQuality, p.video_quality_level);

    if (page->m_hrGpuSupport != 0) {  // the type cannot encode on the GPU
        dlg::Enable(d, h::kGpu, false);
        dlg::Enable(d, h::kCpuUsage, false);
    } else {
        dlg::FillList(d, h::kCpuUsage, {L"Low cpu usage", L"High cpu usage", L"Auto"});
        dlg::Select(d, h::kCpuUsage, p.cpu_usage_percent);
        dlg::Enable(d, h::kGpu, true);
        // The list is filled whenever the GPU can be used, but only ENCODE_H264 lets a person
        // change it.
        dlg::Enable(d, h::kCpuUsage, record->video_format_type == ENCODE_H264);
        // A nonzero m_hrCpuSupport leaves the GPU as the only choice, so the box is ticked even
        // when the record did not ask for it, and the bit is set in the record to agree.
        if ((p.preset_mode & H264_PRESET_GPU_LIBRARY) || page->m_hrCpuSupport != 0) {
            dlg::SetCheck(d, h::kGpu, true);
            if (page->m_hrCpuSupport != 0) p.preset_mode |= H264_PRESET_GPU_LIBRARY;
        } else {
            dlg::SetCheck(d, h::kGpu, false);
            p.preset_mode &= ~H264_PRESET_GPU_LIBRARY;
        }
    }
    dlg::SetCheck(d, h::kPreProcess, p.pre_process != 0);
    dlg::SetCheck(d, h::kPsnr, PsnrInfo(record) == 1);
}

// Reads the controls into the record first and corrects the combination afterwards in
// ValidateH264Param. The result is 1 with or without a dialog, and the validator's own result is
// not passed on.
int SaveH264Dialog(CEncodeProperty* page) {
    HWND d = OpenCodecDialog(page);
    if (!d) return 1;
    ENCODER_PARAM* record = page->m_pParam;
    H264_ENCODER_PART& p = record->h264;
    p.idr_interval = dlg::SpinPosition(d, h::kIdrSpin);
    p.successive_bframes = dlg::SpinPosition(d, h::kBFramesSpin);
    // A list with no selection leaves its field as it was.
    int sel = -1;
    // The bound check keeps the selection inside the table; the same guard protects the level and
    // rate-control lookups.
    if (dlg::Selection(d, h::kProfile, &sel) && sel < int(std::size(kProfiles))) p.profile = kProfiles[sel];
    if (dlg::Selection(d, h::kLevel, &sel) && sel < int(std::size(kLevels))) p.level = kLevels[sel];
    p.num_slices = dlg::ReadNumber(d, h::kSlices);
    if (dlg::Selection(d, h::kFrameField, &sel)) p.interlace = sel == 1 ? 2 : sel;
    // "Not set" (-1) lets the filter take the field order from the input: it stays until a person
    // chooses an order.
    const bool orderChosen = GetWindowLongPtrW(d, DWLP_USER) == kFieldOrderChosen;
    if (dlg::Selection(d, h::kFieldOrder, &sel) && (p.top_field_first != -1 || orderChosen))
        p.top_field_first = sel == 0 ? 1 : 0;
    p.enable_deblock = dlg::IsChecked(d, h::kDeblock) ? 1 : 0;
    p.maxnum_ref_forward = dlg::SpinPosition(d, h::kReferencesSpin);
    if (dlg::Selection(d, h::kEntropy, &sel)) p.entropy_method = sel == 0 ? 1 : 0;
    p.thread_count = dlg::SpinPosition(d, h::kThreadsSpin);
    // Only the fields of the chosen mode are written. Switching to "Fix Quant" keeps the earlier
    // bit rates, and switching away from it keeps the earlier quantisers.
    if (dlg::Selection(d, h::kRateMode, &sel) && sel < int(std::size(kRateControl))) {
        p.rate_control_type = kRateControl[sel];
        if (sel == 0) {
            p.qp_i = p.qp_p = p.qp_b = dlg::SpinPosition(d, h::kQuantSpin);
        } else {
            record->target_bit_rate = dlg::ReadNumber(d, h::kAverage);
            // CBR has no separate maximum, so the stored one survives for a later change to VBR.
            if (sel != 1) p.max_bit_rate = dlg::ReadNumber(d, h::kMax);
            // Entries 1 and 3, CBR and the analysing pass, clear realtime; the other entries leave
            // it as it was.
            if (sel == 1 || sel == 3) p.realtime = 0;
        }
    }
    // At most three characters are converted, as the field always was read.
    float delay = 0.0f;
    // With three characters, "1.25" is read as 1.2 and "12.5" as 12.
    KvScanFloat(dlg::ReadText(d, h::kDelay, 100).c_str(), 3, &delay);
    // A negative, infinite or NaN delay becomes 0, so the record holds a finite value that is not
    // negative.
    p.delay = std::isfinite(delay) && delay > 0.0f ? double(delay) : 0.0;
    if (dlg::Selection(d, h::kQuality, &sel)) p.video_quality_level = sel;
    if (dlg::IsChecked(d, h::kGpu)) {
        p.preset_mode |= H264_PRESET_GPU_LIBRARY;
        // sel still carries an index from an earlier list, so it is reset when this list has no
        // selection. The next line then stores 2, the "Auto" entry.
        if (!dlg::Selection(d, h::kCpuUsage, &sel)) sel = -1;
        p.cpu_usage_percent = sel == 0 ? 0 : sel == 1 ? 1 : 2;
    } else {
        p.preset_mode &= ~H264_PRESET_GPU_LIBRARY;
    }
    p.pre_process = dlg::IsChecked(d, h::kPreProcess) ? 1 : 0;
    SetPsnrInfo(record, dlg::IsChecked(d, h::kPsnr) ? 1 : 0);
    ValidateH264Param(page);
    return 1;
}

// Clamps the numbers, applies the limits of the Baseline profile, then fits the IDR interval to
// the B-frame count. Returns 1 only when there is no dialog, otherwise 0, whether or not something
// was changed.
int ValidateH264Param(CEncodeProperty* page) {
    HWND d = OpenCodecDialog(page);
    if (!d) return 1;
    H264_ENCODER_PART& p = page->m_pParam->h264;
    // As read from the dialog; the up-downs keep both within their ranges, and the arithmetic
    // below relies on that (B + 1 is never 0).
    const int64_t interval = p.idr_interval;
    // Taken with the interval in 64 bits before the fields are rewritten, so the sums further down
    // cannot overflow.
    const int64_t b = std::clamp<int64_t>(p.successive_bframes, 0, kMaxBFrames);
    p.idr_interval = std::clamp(p.idr_interval, 1, kMaxIdrInterval);
    p.successive_bframes = std::clamp(p.successive_bframes, 0, kMaxBFrames);
    p.maxnum_ref_forward = std::clamp(p.maxnum_ref_forward, 1, 5);
    p.qp_i = std::clamp(p.qp_i, 0, 51);
    p.qp_p = std::clamp(p.qp_p, 0, 51);
    p.qp_b = std::clamp(p.qp_b, 0, 51);
    p.num_slices = std::clamp(p.num_slices, 0, 8);
    // Baseline has no CABAC, no B slices and no field coding. The value 1 is CAVLC.
    if (p.profile == kBaseline) {
        p.entropy_method = 1;
        p.successive_bframes = 0;
        p.interlace = 0;
    }
    if (b == 0) return 0;
    // The box and its up-down are both set to 0, so the dialog agrees with the record after
    // B-frames are dropped.
    if (interval < b + 2) {
        p.successive_bframes = 0;
        dlg::ShowNumber(d, h::kBFrames, 0);
        dlg::SetSpinPosition(d, h::kBFramesSpin, 0);
    }
    // An interval fits when the frames after the first divide evenly into groups of b + 1. With b
    // = 2 these are 1, 4, 7, 10 and so on.
    if (interval <= 0 || (interval - 1) % (b + 1) == 0) return 0;
    // Raises to the next fitting length: interval 30 with b = 2 leaves 29 % 3 = 2, so 1 is added
    // and 31 results.
    int64_t aligned = interval + (b + 1 - (interval - 1) % (b + 1));
    while (aligned > kMaxIdrInterval) aligned -= b;
    p.idr_interval = static_cast<int32_t>(aligned);
    dlg::ShowNumber(d, h::kIdrInterval, p.idr_interval);
    dlg::SetSpinPosition(d, h::kIdrSpin, p.idr_interval);
    return 0;
}

// Records a person's choice of field order before passing the message on unchanged. Windows does
// not send CBN_SELCHANGE for a selection set with CB_SETCURSEL, so that message does not count as
// a choice.
INT_PTR H264DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == h::kFieldOrder && HIWORD(wParam) == CBN_SELCHANGE)
        SetWindowLongPtrW(dialog, DWLP_USER, kFieldOrderChosen);
    return CodecDialogMessage(kShape, dialog, message, wParam, lParam);
}

int ShowH264Dialog(CEncodeProperty* page) { return ShowCodecDialogBox(page, IDD_H264_SETTINGS, H264DialogProc); }
