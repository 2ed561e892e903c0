// The module's dialog resources: the property page (101), the codec settings dialogs (116,
// 118 to 123), the page title (string 1) and the banner bitmaps, with the ids of their controls.
#pragma once

#include <win32/types.h>

constexpr int IDD_ENCODE_PROPERTY = 101;
constexpr int IDD_H264_SETTINGS = 116;
constexpr int IDD_MPEG4_SETTINGS = 118;
constexpr int IDD_MPEG1_SETTINGS = 119;
constexpr int IDD_MPEG2_SETTINGS = 120;
constexpr int IDD_WMV_SETTINGS = 121;
constexpr int IDD_MJPEG_SETTINGS = 122;
constexpr int IDD_H263_SETTINGS = 123;
constexpr UINT IDS_PAGE_TITLE = 1;
constexpr int IDB_PAGE_BANNER = 102;
constexpr int IDB_DIALOG_BANNER = 103;

namespace page_ids {
constexpr int kVersion = 1165;
constexpr int kWidthLabel = 1131, kHeightLabel = 1132, kFrameRateLabel = 1133;
constexpr int kWidth = 1127, kHeight = 1128, kFrameRate = 1129, kAspectX = 1206, kAspectY = 1237;
constexpr int kTargetWidthLabel = 1134, kTargetHeightLabel = 1135;
constexpr int kTargetWidth = 1130, kTargetHeight = 1136, kTargetFrameRate = 1203;
constexpr int kTargetAspectX = 1238, kTargetAspectY = 1239;
constexpr int kFormatList = 1119, kSettings = 1126;
constexpr int kTabControl = 1033;  // a tab control the page would read; its template has none
}  // namespace page_ids

namespace h264_ids {
constexpr int kProfile = 1136, kProfileLabel = 1137, kLevel = 1138;
constexpr int kIdrInterval = 1050, kIdrSpin = 1051, kBFrames = 1052, kBFramesSpin = 1053, kSlices = 1140;
constexpr int kFrameField = 1200, kFieldOrder = 1201, kEntropy = 1202;
constexpr int kThreads = 1124, kThreadsSpin = 1117, kDeblock = 1016;
constexpr int kRateMode = 1107, kAverage = 1109, kAverageLabel = 1113, kMax = 1203, kDelay = 1112;
constexpr int kQuant = 1142, kQuantSpin = 1104;
constexpr int kReferences = 1103, kReferencesSpin = 1102, kQuality = 1118;
constexpr int kGpu = 1211, kCpuUsage = 1212, kPreProcess = 1231, kPsnr = 1232;
}  // namespace h264_ids

namespace mpeg1_ids {
constexpr int kBitrateMode = 1186, kBitrate = 1196, kMaxBitrate = 1187;
constexpr int kGopLength = 1190, kSubGopLength = 1191, kOpenGop = 1192, kClosedGop = 1193;
}  // namespace mpeg1_ids

namespace mpeg2_ids {
constexpr int kProfile = 1136, kLevel = 1167, kGopLength = 1174, kSubGopLength = 1175;
constexpr int kOpenGop = 1176, kClosedGop = 1177;
constexpr int kBitrateMode = 1168, kBitrate = 1169, kMaxBitrate = 1170;
}  // namespace mpeg2_ids

namespace mpeg4_ids {
constexpr int kProfile = 1136, kLevel = 1146, kKeyFrame = 1152;
constexpr int kBVop = 1147, kBVopCount = 1148, kBVopSpin = 1117, kClosedGop = 1151, kThreads = 1199;
constexpr int kComplexity = 1212, kMvRange = 1158, k4Mv = 1156, kHalfPixel = 1157;
constexpr int kBitrateMode = 1159, kBitrate = 1160, kQuantization = 1161;
constexpr int kXvid = 1093, kMp4v = 1092, kDivx = 1164;
}  // namespace mpeg4_ids

namespace wmv_ids {
constexpr int kProfile = 1136, kLevel = 1138, kBFrames = 1216, kKeyFrame = 1217;
constexpr int kLoopFilter = 1220, kDenoise = 1219, kMedianFilter = 1223, kFieldMode = 1229;
constexpr int kThreads = 1206, kThreadsSpin = 1117;
constexpr int kMeMethod = 1224, kSearchLevel = 1225, kSearchLevelLabel = 1230, kSearchRange = 1226;
constexpr int kPerceptualLevel = 1227, kUnlabelledList = 1228, kBitrateMode = 1215, kQuality = 1214;
}  // namespace wmv_ids

namespace mjpeg_ids {
constexpr int kRateControl = 1240, kBitrateMode = 1241, kBitrate = 1248, kQualityRank = 1242;
}  // namespace mjpeg_ids

namespace h263_ids {
constexpr int kRateControl = 1249;
constexpr int kVbr = 1250, kVbrQ = 1251, kCbr = 1252, kBitrate = 1253;
constexpr int kRankL = 1254, kRankM = 1255, kRankH = 1256;
constexpr int kKeyFrame = 1257, kKeyFrameSpin = 1258;
constexpr int kMotionL = 1259, kMotionM = 1260, kMotionH = 1261;
}  // namespace h263_ids

// Registers the resources under the module that holds this code; the page does it when it is
// made, before it can show anything.
void RegisterEncoderResources();
// The module that holds the dialog code and its resources.
HMODULE GetCurrentModule();
