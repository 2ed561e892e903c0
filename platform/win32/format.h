// Wide formatting with the platform's rules, always in the C locale:
//   %s and %ls wide string, %S and %hs narrow string, %c wide char, %C narrow char,
//   %d %i %u %x %X %o 32-bit unless sized: %I64d %I64u %I64x and %lld 64-bit, %I32d 32-bit,
//   %Id %Iu %Ix %zu pointer-sized, %p pointer, %f %e %g %a doubles, flags - + space # 0,
//   width and precision (also *), %% literal, %n not supported (ignored).
// glibc's wprintf family differs on several of these and is never used on such formats.
#pragma once

#include <cstdarg>
#include <string>

#include "types.h"

std::wstring KvFormatV(const wchar_t* format, va_list args);
std::wstring KvFormat(const wchar_t* format, ...);

// Writes at most count characters including the terminator; returns the length written,
// or -1 when the text was cut (the buffer is still terminated when count > 0).
int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list args);
int _snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...);
int swprintf_s(wchar_t* buffer, size_t count, const wchar_t* format, ...);
// Unbounded forms write into a buffer the caller sized (capped at 1024 characters, as wsprintf).
int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args);
int wsprintfW(LPWSTR buffer, LPCWSTR format, ...);

// UTF-8 <-> wide helpers for the places where text leaves or enters the process.
std::string KvNarrow(const std::wstring& text);
std::wstring KvWiden(const std::string& text);
// UTF-16LE: the byte form used where wide text crosses a process boundary.
std::u16string KvToUtf16(const std::wstring& text);
std::wstring KvFromUtf16(const std::u16string& text);
