// Reading numbers out of dialog text the way the platform's wide scanf reads "%f" with a
// field width, always in the C locale: leading blanks are skipped and do not count; then at
// most `width` characters (0: no limit) of [sign] digits [. digits] [e [sign] digits] are
// converted. Infinity, NaN and hexadecimal forms are not numbers here.
#pragma once

#include "ui.h"

// False (and *value untouched) when no digit could be read.
bool KvScanFloat(LPCWSTR text, int width, float* value);
bool KvScanDouble(LPCWSTR text, int width, double* value);
