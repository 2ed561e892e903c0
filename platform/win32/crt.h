// The C run-time library's wide-character file functions, over the narrow ones: a wide path is
// the UTF-8 path of the file system here.
#pragma once

#include <cstdio>

// Opens the file at path with the given fopen mode ("rb", "w+" ...), both narrowed to UTF-8.
// Null with errno set when it does not open (EINVAL for a null path or mode).
FILE* _wfopen(const wchar_t* path, const wchar_t* mode);
