// The dialog templates, the string table and the bitmaps of the module. Positions are dialog
// units; rows sit 12 units apart on multiples of 4, so that every row of controls, with its label
// two units lower, falls on one row of a character screen.
#include "ui/Resources.h"

#include <ui/resources.h>
#include <win32/module.h>

namespace {

// Shown but skipped by Tab, as labels, group boxes and spins need. Radio starts from this and adds
// its own WS_TABSTOP.
constexpr DWORD kShown = WS_VISIBLE;
// Shown and reachable with Tab. Tab follows the order of the entries in the item tables, so moving
// an entry there also changes the keyboard order.
constexpr DWORD kInput = WS_VISIBLE | WS_TABSTOP;

// WS_GROUP on the box ends any radio group that precedes it in the table. The style argument
// replaces kShown instead of adding to it, so passing 0 makes a hidden box.
constexpr KvDialogItem Group(LPCWSTR text, short x, short y, short cx, short cy, DWORD style = kShown) {
    return {IDC_STATIC, WC_BUTTONW, style | WS_GROUP | BS_GROUPBOX, 0, text, x, y, cx, cy};
}
constexpr KvDialogItem Label(LPCWSTR text, short x, short y, short cx, int id = IDC_STATIC, DWORD style = 0) {
    // y + 2 is an int, which braces refuse to narrow to short, hence the cast. Callers pass the y
    // of the row itself: for 48 the text covers 50 to 58, centred beside an edit box that covers
    // 48 to 60.
    return {id, WC_STATICW, kShown | SS_LEFT | style, 0, text, x, short(y + 2), cx, 8};
}
// ES_AUTOHSCROLL lets a value be longer than the box is wide. Callers add ES_READONLY or
// ES_NUMBER; the latter stops letters being typed, but not set by code, so it is no proof that the
// text is a number.
constexpr KvDialogItem Edit(int id, short x, short y, short cx, DWORD style = 0) {
    return {id, WC_EDITW, kInput | WS_BORDER | ES_AUTOHSCROLL | style, WS_EX_CLIENTEDGE, L"", x, y, cx, 12};
}
// The height of 80 is that of the box with its list dropped down; the closed part takes its height
// from the font. kind is a whole value, not a flag to add: CBS_DROPDOWN (2) combined with
// CBS_DROPDOWNLIST (3) would still be 3, so it has to replace the default.
constexpr KvDialogItem List(int id, short x, short y, short cx, DWORD kind = CBS_DROPDOWNLIST) {
    return {id, WC_COMBOBOXW, kInput | WS_VSCROLL | kind, 0, L"", x, y, cx, 80};
}
// UDS_SETBUDDYINT writes the position into the buddy edit box, and UDS_NOTHOUSANDS keeps that text
// free of separators, so 1000 stays "1000". The buddy is not chosen here: a caller either passes
// UDS_AUTOBUDDY, which takes the control just before the spin in the table, or the dialog code has
// to send UDM_SETBUDDY.
constexpr KvDialogItem Spin(int id, short x, short y, DWORD style = 0) {
    return {id, UPDOWN_CLASSW, kShown | UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS | style, 0, L"", x, y, 10, 12};
}
// BS_AUTOCHECKBOX flips its own mark on a click, so the state lives in the control and no click
// handler is needed to keep it.
constexpr KvDialogItem Check(int id, LPCWSTR text, short x, short y, short cx, DWORD style = 0) {
    return {id, WC_BUTTONW, kInput | BS_AUTOCHECKBOX | style, 0, text, x, y, cx, 10};
}
// BS_AUTORADIOBUTTON clears the other radios of its group by itself, so the grouping in the tables
// decides which ones exclude each other. The first radio of a set needs WS_GROUP. As style
// replaces kShown, a visible one must be given kShown | WS_GROUP, not WS_GROUP alone.
constexpr KvDialogItem Radio(int id, LPCWSTR text, short x, short y, short cx, DWORD style = kShown) {
    return {id, WC_BUTTONW, style | WS_TABSTOP | BS_AUTORADIOBUTTON, 0, text, x, y, cx, 10};
}
// The OK buttons pass BS_DEFPUSHBUTTON, so that Enter presses them, together with WS_GROUP, which
// closes the last group of settings above. Cancel follows without WS_GROUP and so shares the group
// of OK.
constexpr KvDialogItem Button(int id, LPCWSTR text, short x, short y, DWORD style = BS_PUSHBUTTON) {
    return {id, WC_BUTTONW, kInput | style, 0, text, x, y, 50, 14};
}
// image is the last field of the item and the other helpers leave it out. It holds the id of an
// entry in kBitmaps, so an image used here must be listed there too.
constexpr KvDialogItem Bitmap(int image, short x, short y, short cx, short cy) {
    return {IDC_STATIC, WC_STATICW, kShown | SS_BITMAP, 0, L"", x, y, cx, cy, image};
}

// Shared by the codec dialogs, except MPEG-4, which spells out its own style without
// DS_MODALFRAME. WS_SYSMENU is left out because the H.264 dialog goes without it; the others add
// it. DS_SETFONT must stay as long as the templates name a font, and dialog units scale with that
// font.
constexpr DWORD kModalStyle = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;

// ---- 101: the property page ------------------------------------------------------------------------
namespace pg = page_ids;
// The input fields are read-only and the output fields can be edited. Target width and height take
// digits only, while frame rate and aspect are left without ES_NUMBER, so a decimal point can be
// typed. The version text starts empty and lies within the banner: x 124 to 224 and y 8 to 24
// inside 230 by 32. Labels without an id argument share IDC_STATIC and cannot be looked up one by
// one.
const KvDialogItem kPageItems[] = {
    Bitmap(IDB_PAGE_BANNER, 0, 0, 230, 32),
    {pg::kVersion, WC_STATICW, kShown | SS_LEFT, WS_EX_TRANSPARENT, L"", 124, 8, 100, 16},
    Group(L"Input Video", 6, 36, 218, 52),
    Label(L"Width", 14, 48, 40, pg::kWidthLabel),
    Edit(pg::kWidth, 56, 48, 48, ES_READONLY),
    Label(L"Height", 116, 48, 40, pg::kHeightLabel),
    Edit(pg::kHeight, 160, 48, 48, ES_READONLY),
    Label(L"FrameRate", 14, 60, 40, pg::kFrameRateLabel),
    Edit(pg::kFrameRate, 56, 60, 48, ES_READONLY),
    Label(L"Aspect_x", 14, 72, 40),
    Edit(pg::kAspectX, 56, 72, 48, ES_READONLY),
    Label(L"Aspect_y", 116, 72, 40),
    Edit(pg::kAspectY, 160, 72, 48, ES_READONLY),
    Group(L"Output Video", 6, 92, 218, 52),
    Label(L"Width", 14, 104, 40, pg::kTargetWidthLabel),
    Edit(pg::kTargetWidth, 56, 104, 48, ES_NUMBER),
    Label(L"Height", 116, 104, 40, pg::kTargetHeightLabel),
    Edit(pg::kTargetHeight, 160, 104, 48, ES_NUMBER),
    Label(L"Frame Rate", 14, 116, 40),
    Edit(pg::kTargetFrameRate, 56, 116, 48),
    Label(L"Aspect_x", 14, 128, 40),
    Edit(pg::kTargetAspectX, 56, 128, 48),
    Label(L"Aspect_y", 116, 128, 40),
    Edit(pg::kTargetAspectY, 160, 128, 48),
    Group(L"Out Format", 6, 148, 218, 36),
    List(pg::kFormatList, 14, 164, 120),
    Button(pg::kSettings, L"Settings", 150, 162),
};

// ---- 116: H.264 ------------------------------------------------------------------------------------
namespace h = h264_ids;
// Each spin starts where its edit box ends: the IDR box is at 90 and 70 wide, so its spin is at
// 160. A change to one width means moving the spin as well. None of these spins has UDS_AUTOBUDDY,
// so each needs its buddy set at run time. The reference count is read-only to typing, which
// leaves its spin as the way for a user to change it.
const KvDialogItem kH264Items[] = {
    Group(L"Format Settings", 7, 4, 170, 82),
    Label(L"Profile", 14, 16, 72, h::kProfileLabel),
    List(h::kProfile, 90, 16, 78),
    Label(L"Level", 14, 28, 72),
    List(h::kLevel, 90, 28, 78),
    Label(L"IDR Frame Interval", 14, 40, 72),
    Edit(h::kIdrInterval, 90, 40, 70, ES_NUMBER),
    Spin(h::kIdrSpin, 160, 40),
    Label(L"B Frames ", 14, 52, 72),
    Edit(h::kBFrames, 90, 52, 70, ES_NUMBER),
    Spin(h::kBFramesSpin, 160, 52),
    Label(L"Slices", 14, 64, 72),
    Edit(h::kSlices, 90, 64, 70),
    Group(L"Coding Settings", 7, 92, 170, 76),
    Label(L"Frame/Field ", 14, 104, 72),
    List(h::kFrameField, 90, 104, 78),
    Label(L"Field Order", 14, 116, 72),
    List(h::kFieldOrder, 90, 116, 78),
    Label(L"Entropy Type", 14, 128, 72),
    List(h::kEntropy, 90, 128, 78),
    Label(L"Thread Num", 14, 140, 72),
    Edit(h::kThreads, 90, 140, 70, ES_NUMBER),
    Spin(h::kThreadsSpin, 160, 140),
    Check(h::kDeblock, L"Deblock", 14, 152, 72),
    Group(L"Info", 7, 172, 170, 40),
    Check(h::kPreProcess, L"PreProcessing", 14, 184, 80),
    Check(h::kPsnr, L"PSNR Info", 14, 196, 80),
    Group(L"Rate Control", 183, 4, 163, 82),
    Label(L"Bitrate Mode", 190, 16, 52),
    List(h::kRateMode, 244, 16, 94),
    Label(L"Average(kbps)", 190, 28, 52, h::kAverageLabel),
    Edit(h::kAverage, 244, 28, 60),
    Label(L"Max(kbps)", 190, 40, 52),
    Edit(h::kMax, 244, 40, 60),
    Label(L"Delay(second)", 190, 52, 52),
    Edit(h::kDelay, 244, 52, 60),
    Label(L"Fix Quant", 190, 64, 52),
    Edit(h::kQuant, 244, 64, 50, ES_NUMBER),
    Spin(h::kQuantSpin, 294, 64),
    Group(L"Motion Prediction", 183, 92, 163, 40),
    Label(L"Forward Reference", 190, 104, 68),
    Edit(h::kReferences, 260, 104, 40, ES_READONLY),
    Spin(h::kReferencesSpin, 300, 104),
    Label(L"Quality Level", 190, 116, 68),
    List(h::kQuality, 260, 116, 80),
    Group(L"Encoding", 183, 136, 163, 40),
    Check(h::kGpu, L"Enable GPU", 190, 148, 80),
    List(h::kCpuUsage, 260, 160, 80),
    Button(IDOK, L"OK", 236, 244, BS_DEFPUSHBUTTON | WS_GROUP),
    Button(IDCANCEL, L"Cancel", 292, 244),
};

// ---- 119: MPEG-1 -----------------------------------------------------------------------------------
namespace m1 = mpeg1_ids;
// Open GOP starts a radio group and Close GOP joins it; the WS_GROUP on OK ends it. Another radio
// put between them and OK would become part of the same choice.
const KvDialogItem kMpeg1Items[] = {
    Group(L"Rate Control", 7, 4, 128, 64),
    Label(L"Bitrate Mode", 14, 16, 72),
    List(m1::kBitrateMode, 88, 16, 42),
    Label(L"Bitrate(kbps)", 14, 28, 72),
    Edit(m1::kBitrate, 88, 28, 42),
    Label(L"Max Bitrate (kbps)", 14, 40, 72),
    Edit(m1::kMaxBitrate, 88, 40, 42),
    Group(L"Structure", 140, 4, 151, 64),
    Label(L"N:", 146, 16, 10),
    Edit(m1::kGopLength, 158, 16, 24),
    Label(L"Picture Numbers in GOP", 186, 16, 100),
    Label(L"M:", 146, 28, 10),
    Edit(m1::kSubGopLength, 158, 28, 24),
    Label(L"Picture Numbers in SubGOP", 186, 28, 100),
    Radio(m1::kOpenGop, L"Open GOP", 146, 40, 60, kShown | WS_GROUP),
    Radio(m1::kClosedGop, L"Close GOP", 210, 40, 60),
    Button(IDOK, L"OK", 178, 118, BS_DEFPUSHBUTTON | WS_GROUP),
    Button(IDCANCEL, L"Cancel", 236, 118),
};

// ---- 120: MPEG-2 -----------------------------------------------------------------------------------
namespace m2 = mpeg2_ids;
// The two GOP radios form one group, which ends at the Rate Control box because Group() sets
// WS_GROUP. Keep the box directly after them, or the edit boxes and lists that come between would
// fall into the radio group.
const KvDialogItem kMpeg2Items[] = {
    Group(L"Format Settings", 7, 4, 190, 90),
    Label(L"Profile", 14, 16, 40),
    List(m2::kProfile, 60, 16, 60),
    Label(L"Level", 14, 28, 40),
    List(m2::kLevel, 60, 28, 60),
    Label(L"N:", 14, 40, 10),
    Edit(m2::kGopLength, 26, 40, 24),
    Label(L"Picture Numbers in GOP", 54, 40, 100),
    Label(L"M:", 14, 52, 10),
    Edit(m2::kSubGopLength, 26, 52, 24),
    Label(L"Picture Numbers in SubGOP", 54, 52, 100),
    Radio(m2::kOpenGop, L"Open GOP", 14, 64, 60, kShown | WS_GROUP),
    Radio(m2::kClosedGop, L"Close GOP", 80, 64, 60),
    Group(L"Rate Control", 203, 4, 127, 90),
    Label(L"Bitrate Mode", 210, 16, 72),
    List(m2::kBitrateMode, 284, 16, 40),
    Label(L"Bitrate(kbps)", 210, 28, 72),
    Edit(m2::kBitrate, 284, 28, 40),
    Label(L"Max Bitrate (kbps)", 210, 40, 72),
    Edit(m2::kMaxBitrate, 284, 40, 40),
    Button(IDOK, L"OK", 216, 168, BS_DEFPUSHBUTTON | WS_GROUP),
    Button(IDCANCEL, L"Cancel", 272, 168),
};

// ---- 118: MPEG-4 -----------------------------------------------------------------------------------
namespace m4 = mpeg4_ids;
// The Fourcc box and its three radios are created without WS_VISIBLE, since their style arguments
// replace kShown. They still exist, so code can check and read them by id. Those ids are not in a
// run (1093, 1092, 1164), so use the names and do not count up from the first. The B VOP spin has
// no UDS_AUTOBUDDY and needs its buddy set at run time.
const KvDialogItem kMpeg4Items[] = {
    Group(L"Format Settings", 7, 4, 136, 100),
    Label(L"Profile", 14, 16, 44),
    List(m4::kProfile, 62, 16, 74),
    Label(L"Level", 14, 28, 44),
    List(m4::kLevel, 62, 28, 74),
    Label(L"Key Frame", 14, 40, 44),
    Edit(m4::kKeyFrame, 62, 40, 40),
    Check(m4::kBVop, L"B VOP", 14, 52, 44),
    Edit(m4::kBVopCount, 62, 52, 30, ES_NUMBER),
    Spin(m4::kBVopSpin, 92, 52),
    Check(m4::kClosedGop, L"Close GOP", 14, 64, 60),
    Label(L"ThreadNum", 14, 76, 44),
    List(m4::kThreads, 62, 76, 74),
    Group(L"Motion Search ", 149, 4, 136, 64),
    Label(L"Complexity", 156, 16, 44),
    List(m4::kComplexity, 212, 16, 68),
    Label(L"MV Range", 156, 28, 44),
    Edit(m4::kMvRange, 212, 28, 40),
    Check(m4::k4Mv, L"4MV", 156, 40, 40),
    Check(m4::kHalfPixel, L"Half Pixel", 212, 40, 60),
    Group(L"Rate Control", 149, 72, 136, 64),
    Label(L"Bitrate Mode", 156, 84, 52),
    List(m4::kBitrateMode, 212, 84, 68),
    Label(L"BitRate(kbps)", 156, 96, 52),
    Edit(m4::kBitrate, 212, 96, 40),
    Label(L"Qantization", 156, 108, 52),
    List(m4::kQuantization, 212, 108, 68),
    Group(L"Fourcc", 7, 108, 136, 30, 0),
    Radio(m4::kXvid, L"XVID", 14, 120, 36, WS_GROUP),
    Radio(m4::kMp4v, L"Mp4v", 54, 120, 36, 0),
    Radio(m4::kDivx, L"Divx", 94, 120, 36, 0),
    Button(IDOK, L"OK", 178, 172, BS_DEFPUSHBUTTON | WS_GROUP),
    Button(IDCANCEL, L"Cancel", 234, 172),
};

// ---- 121: WMV (shown only) -------------------------------------------------------------------------
namespace wv = wmv_ids;
// The thread spin takes its buddy through UDS_AUTOBUDDY, so the thread edit box must remain the
// entry directly before it. The bitrate mode is a CBS_DROPDOWN, which also accepts typed text,
// unlike the other lists. The trackbar is written out in full because no helper makes one.
const KvDialogItem kWmvItems[] = {
    Group(L"Format Setting", 7, 4, 164, 64),
    Label(L"Profile", 14, 16, 48),
    List(wv::kProfile, 66, 16, 70),
    Label(L"Level", 14, 28, 48),
    List(wv::kLevel, 66, 28, 70),
    Label(L"B Frame", 14, 40, 48),
    Edit(wv::kBFrames, 66, 40, 40),
    Label(L"Key Frame", 14, 52, 48),
    Edit(wv::kKeyFrame, 66, 52, 40),
    Group(L"Settings", 177, 4, 163, 64),
    Check(wv::kLoopFilter, L"Loop Filter", 184, 16, 70),
    Check(wv::kDenoise, L"Denoise", 260, 16, 70),
    Check(wv::kMedianFilter, L"Median Filter", 184, 28, 70),
    Check(wv::kFieldMode, L"Field Mode", 260, 28, 70),
    Label(L"ThreadNum", 184, 40, 48),
    Edit(wv::kThreads, 236, 40, 30, ES_NUMBER),
    Spin(wv::kThreadsSpin, 266, 40, UDS_AUTOBUDDY),
    Group(L"Motion", 7, 72, 164, 76),
    Label(L"ME Method", 14, 84, 68),
    List(wv::kMeMethod, 84, 84, 82),
    Label(L"Search Level", 14, 96, 68, wv::kSearchLevelLabel),
    List(wv::kSearchLevel, 84, 96, 82),
    Label(L"Search Range ", 14, 108, 68),
    List(wv::kSearchRange, 84, 108, 82),
    Label(L"Perceptual Level ", 14, 120, 68),
    List(wv::kPerceptualLevel, 84, 120, 82),
    List(wv::kUnlabelledList, 84, 132, 82),
    Group(L"Rate Control ", 177, 72, 163, 76),
    Label(L"BitRate Mode", 184, 84, 52),
    List(wv::kBitrateMode, 240, 84, 92, CBS_DROPDOWN),
    Label(L"Quality", 184, 96, 52),
    {wv::kQuality, TRACKBAR_CLASSW, kInput | TBS_AUTOTICKS, 0, L"", 240, 96, 92, 12},
    Button(IDOK, L"OK", 228, 236, BS_DEFPUSHBUTTON | WS_GROUP),
    Button(IDCANCEL, L"Cancel", 284, 236),
};

// ---- 122: Motion JPEG ------------------------------------------------------------------------------
namespace mj = mjpeg_ids;
// The lists for rate control, bitrate mode and quality rank have no label of their own; the title
// of the surrounding box serves instead. The banner has the same left edge and width as the boxes,
// 7 and 224, so they should be resized together.
const KvDialogItem kMjpegItems[] = {
    Bitmap(IDB_DIALOG_BANNER, 7, 4, 224, 24),
    Group(L"Bitrate/Quality Control", 7, 32, 224, 28),
    List(mj::kRateControl, 14, 44, 100),
    Group(L"Rate Control", 7, 64, 224, 40),
    List(mj::kBitrateMode, 14, 76, 60),
    Label(L"Bitrate:(kbps)", 14, 88, 56),
    Edit(mj::kBitrate, 74, 88, 50),
    Group(L"Quality Rank", 7, 108, 224, 28),
    List(mj::kQualityRank, 14, 120, 60),
    Button(IDOK, L"OK", 126, 140, BS_DEFPUSHBUTTON | WS_GROUP),
    Button(IDCANCEL, L"Cancal", 182, 140),
};

// ---- 123: H.263 ------------------------------------------------------------------------------------
namespace h3 = h263_ids;
// Three sets of radios, each opened by a WS_GROUP on its first button. The bitrate label carries
// WS_GROUP to end the VBR set before the edit box, which is why Label() takes a style. The spin
// finds the GOP length box through UDS_AUTOBUDDY, so the two must stay adjacent, and UDS_WRAP
// takes it from one end of its range to the other.
const KvDialogItem kH263Items[] = {
    Bitmap(IDB_DIALOG_BANNER, 7, 4, 286, 24),
    Group(L"Bitrate Mode", 7, 32, 140, 28),
    List(h3::kRateControl, 14, 44, 110),
    Group(L"Bitrate", 7, 64, 140, 40),
    Radio(h3::kVbr, L"VBR", 14, 76, 36, kShown | WS_GROUP),
    Radio(h3::kVbrQ, L"VBR_Q", 56, 76, 40),
    Radio(h3::kCbr, L"CBR", 102, 76, 36),
    Label(L"BitRate(kbps):", 14, 88, 58, IDC_STATIC, WS_GROUP),
    Edit(h3::kBitrate, 76, 88, 50),
    Group(L"Quality Rank:", 153, 32, 140, 28),
    Radio(h3::kRankL, L"L", 160, 44, 30, kShown | WS_GROUP),
    Radio(h3::kRankM, L"M", 200, 44, 30),
    Radio(h3::kRankH, L"H", 240, 44, 30),
    Group(L"KeyFrameInterval", 153, 64, 140, 40),
    Label(L"GOP Length", 160, 76, 44),
    Edit(h3::kKeyFrame, 208, 76, 40, ES_NUMBER),
    Spin(h3::kKeyFrameSpin, 248, 76, UDS_WRAP | UDS_AUTOBUDDY),
    Group(L"Motion Complexity", 7, 108, 286, 28),
    Radio(h3::kMotionL, L"L", 14, 120, 30, kShown | WS_GROUP),
    Radio(h3::kMotionM, L"M", 54, 120, 30),
    Radio(h3::kMotionH, L"H", 94, 120, 30),
    Button(IDOK, L"OK", 188, 142, BS_DEFPUSHBUTTON | WS_GROUP),
    Button(IDCANCEL, L"Cancel", 244, 142),
};

// The page is a WS_CHILD with DS_CONTROL because it sits inside a property sheet frame; the others
// are popups with a caption. Control ids are unique only within one template: 1136 is the target
// height on the page but the profile list in H.264, MPEG-2, MPEG-4 and WMV. A lookup must
// therefore use the handle of the right dialog.
const KvDialogTemplate kTemplates[] = {
    {IDD_ENCODE_PROPERTY, WS_CHILD | DS_CONTROL | DS_SETFONT, 0, 0, 230, 214, L"", L"Microsoft Sans Serif", 8,
     kPageItems},
    {IDD_H264_SETTINGS, kModalStyle, 0, 0, 353, 268, L"Advance H264 Encoder Settings", L"MS Shell Dlg", 8,
     kH264Items},
    {IDD_MPEG1_SETTINGS, kModalStyle | WS_SYSMENU, 0, 0, 298, 140, L"Advance Mpeg1 Encode Settings", L"MS Shell Dlg",
     8, kMpeg1Items},
    {IDD_MPEG2_SETTINGS, kModalStyle | WS_SYSMENU, 0, 0, 337, 190, L"Advance Mpeg2 Encoder Settings",
     L"MS Shell Dlg", 8, kMpeg2Items},
    {IDD_MPEG4_SETTINGS, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 0, 292, 193,
     L"Advance Mpeg4 Encoder Settings", L"Microsoft Sans Serif", 8, kMpeg4Items},
    {IDD_WMV_SETTINGS, kModalStyle | WS_SYSMENU, 0, 0, 347, 259, L"WMV Property", L"MS Shell Dlg", 8, kWmvItems},
    {IDD_MJPEG_SETTINGS, kModalStyle | WS_SYSMENU, 0, 0, 238, 154, L"MJEPG Settings", L"MS Shell Dlg", 8,
     kMjpegItems},
    {IDD_H263_SETTINGS, kModalStyle | WS_SYSMENU, 0, 0, 300, 160, L"H263 Settings", L"MS Shell Dlg", 8, kH263Items},
};

// The ids here are the ones the code asks for, so a new string needs both a constant in the header
// and an entry in this table.
const KvStringResource kStrings[] = {{IDS_PAGE_TITLE, L"Korvane Encoder Settings"}};
// Each id must match the image number given to a Bitmap() item; both banners are found through it.
const KvBitmapResource kBitmaps[] = {
    {IDB_PAGE_BANNER, L"Korvane Video Encoder"},
    {IDB_DIALOG_BANNER, L"Korvane"},
};

}  // namespace

// Finds the module from the address of this very function. AllocationBase is the start of the
// mapping that holds the address, and for a loaded image that start is its HMODULE.
// GetModuleHandle(nullptr) would give the process's executable instead, which is the wrong one
// when this code is in a DLL. No reference is added, so the result must not be passed to
// FreeLibrary.
HMODULE GetCurrentModule() {
    MEMORY_BASIC_INFORMATION info{};
    // VirtualQuery returns the number of bytes it filled in; 0 means failure, and the caller then
    // gets null.
    if (!VirtualQuery(reinterpret_cast<const void*>(&GetCurrentModule), &info, sizeof info)) return nullptr;
    return static_cast<HMODULE>(info.AllocationBase);
}

// Ties the three tables to the module handle. They have static storage, so they stay valid for as
// long as the module is loaded.
void RegisterEncoderResources() {
    KvRegisterResources(GetCurrentModule(), KvResourceTable{kTemplates, kStrings, kBitmaps});
}
