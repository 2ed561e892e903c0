// Private-profile (INI) files with the platform's rules: section and key names match
// case-insensitively, blanks around key names and values are trimmed (so a key written
// "preset_mode " matches a file line "preset_mode = 3"), integers are read as the leading
// decimal digits with an optional sign ("0x10" reads as 0), a missing file, section or key
// gives the default. Lines starting with ';' are comments.
#pragma once

#include "types.h"

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName);
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR returned, DWORD size,
                               LPCWSTR fileName);
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);
