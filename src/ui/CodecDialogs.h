// The codec settings dialogs the property page opens from its Settings button, by the format of
// the chosen codec type. Each edits its codec's part of the page's record in memory; OK reads the
// controls back and corrects inconsistent values (values are corrected, never refused). The
// operations do nothing (and the checks answer 1) while the page has no open codec dialog.
#pragma once

#include <ui/ui.h>

class CEncodeProperty;

// The page's codec dialog when it is open, else null.
HWND OpenCodecDialog(const CEncodeProperty* page);

// H.264 (template 116).
void InitH264FormatSettings(CEncodeProperty* page);
void InitH264CodingSettings(CEncodeProperty* page);
void InitH264RateSettings(CEncodeProperty* page);
int ValidateH264Param(CEncodeProperty* page);
int SaveH264Dialog(CEncodeProperty* page);
INT_PTR H264DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
int ShowH264Dialog(CEncodeProperty* page);

// MPEG-1 and Video CD (template 119).
void InitMpeg1Dialog(CEncodeProperty* page);
int ValidateMpeg1Param(CEncodeProperty* page);
int SaveMpeg1Dialog(CEncodeProperty* page);
INT_PTR Mpeg1DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
int ShowMpeg1Dialog(CEncodeProperty* page);

// MPEG-2, Super VCD and DVD (template 120).
void InitMpeg2Dialog(CEncodeProperty* page);
int ValidateMpeg2Param(CEncodeProperty* page);
int SaveMpeg2Dialog(CEncodeProperty* page);
INT_PTR Mpeg2DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
int ShowMpeg2Dialog(CEncodeProperty* page);

// MPEG-4 Part 2 (template 118).
void InitMpeg4Dialog(CEncodeProperty* page);
int ValidateMpeg4Param(CEncodeProperty* page);
int SaveMpeg4Dialog(CEncodeProperty* page);
INT_PTR Mpeg4DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
int ShowMpeg4Dialog(CEncodeProperty* page);

// VC-1, shown only (template 121).
void InitWMVDialog(CEncodeProperty* page);
int SaveWMVDialog(CEncodeProperty* page);
INT_PTR WMVDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
int ShowWMVDialog(CEncodeProperty* page);

// Motion JPEG (template 122).
void InitMJPEGDialog(CEncodeProperty* page);
int SaveMJPEGDialog(CEncodeProperty* page);
INT_PTR MJPEGDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
int ShowMJPEGDialog(CEncodeProperty* page);

// H.263 (template 123).
void InitH263Dialog(CEncodeProperty* page);
int ValidateH263Param(CEncodeProperty* page);
int SaveH263Dialog(CEncodeProperty* page);
INT_PTR H263DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
int ShowH263Dialog(CEncodeProperty* page);
