// Base types of the platform the module is written against, at the widths the
// module's records and interfaces were designed for (never `long`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Gives the rest of the code fixed-width integers, opaque handles, small records, result codes and
// GUIDs under the platform's names. Nothing here keeps state or needs a call order; the macros and
// constexpr functions work on their arguments alone. Results travel as signed 32-bit values whose
// top bit marks failure, and the packing macros build and split words by shifting. GUIDs are plain
// 16-byte values, so two separately defined copies with equal contents identify the same thing.
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef int32_t INT;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef char CHAR;
typedef uint8_t UCHAR;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORDLONG;
typedef int64_t REFERENCE_TIME;
typedef int32_t HRESULT;
// The width follows the compiler, four bytes on Linux, so a byte count for text must use
// sizeof(WCHAR) instead of assuming two.
typedef wchar_t WCHAR;
typedef float FLOAT;
typedef double DOUBLE;

// These follow the pointer size, so a pointer cast to LPARAM or DWORD_PTR and back survives on
// 64-bit builds; a DWORD would cut it.
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef intptr_t LPARAM;
typedef uintptr_t WPARAM;
typedef intptr_t LRESULT;

typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* PVOID;
typedef BYTE* LPBYTE;
typedef BYTE* PBYTE;
typedef DWORD* LPDWORD;
typedef LONG* LPLONG;
typedef BOOL* LPBOOL;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef wchar_t* LPWSTR;
typedef const wchar_t* LPCWSTR;
typedef wchar_t* LPOLESTR;
typedef const wchar_t* LPCOLESTR;
typedef wchar_t* BSTR;

typedef void* HANDLE;
typedef HANDLE* LPHANDLE;
// Each handle points to its own struct tag, so passing an HMENU where an HWND is expected fails to
// compile. HANDLE is void* and has no such check.
typedef struct KvModule* HMODULE;
typedef HMODULE HINSTANCE;
typedef struct KvWindow* HWND;
typedef struct KvMenu* HMENU;
typedef struct KvIcon* HICON;
typedef struct KvBrush* HBRUSH;
typedef struct KvFont* HFONT;
typedef struct KvDc* HDC;
typedef struct KvGdiObject* HGDIOBJ;

typedef struct tagRECT {
    LONG left, top, right, bottom;
} RECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagPOINT {
    LONG x, y;
} POINT, *LPPOINT;

typedef struct tagSIZE {
    LONG cx, cy;
} SIZE, *LPSIZE;

// Both views share the same eight bytes. With little-endian order, QuadPart 0x100000002 reads as
// LowPart 2 and HighPart 1.
typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu

#define MAKEWORD(lo, hi) ((WORD)(((BYTE)(lo)) | (((WORD)((BYTE)(hi))) << 8)))
// The high half is shifted as an unsigned DWORD, so a set top bit never shifts into the sign of an
// int.
#define MAKELONG(lo, hi) ((LONG)(((WORD)(lo)) | (((DWORD)((WORD)(hi))) << 16)))
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))

// The first character lands in the lowest byte: 'H','2','6','4' gives 0x34363248. The BYTE casts
// stop a negative char from sign-extending over the other bytes.
#define MAKEFOURCC(a, b, c, d) \
    ((DWORD)(BYTE)(a) | ((DWORD)(BYTE)(b) << 8) | ((DWORD)(BYTE)(c) << 16) | ((DWORD)(BYTE)(d) << 24))

// Result codes: the platform's values, so that results compare and print as callers expect.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define MAKE_HRESULT(sev, fac, code) ((HRESULT)(((DWORD)(sev) << 31) | ((DWORD)(fac) << 16) | ((DWORD)(code))))
// Zero and values already negative as an HRESULT pass through unchanged; a positive code gets
// facility 7 and the failure bit, so 5 becomes 0x80070005, E_ACCESSDENIED. The argument is
// evaluated more than once, so pass no side effects.
#define HRESULT_FROM_WIN32(x) ((HRESULT)(x) <= 0 ? ((HRESULT)(x)) : ((HRESULT)(((x)&0x0000FFFF) | (7 << 16) | 0x80000000)))

constexpr HRESULT S_OK = 0;
// Counts as success under SUCCEEDED, so code that must tell it from S_OK has to compare directly.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = (HRESULT)0x80004001;
constexpr HRESULT E_NOINTERFACE = (HRESULT)0x80004002;
constexpr HRESULT E_POINTER = (HRESULT)0x80004003;
constexpr HRESULT E_ABORT = (HRESULT)0x80004004;
constexpr HRESULT E_FAIL = (HRESULT)0x80004005;
constexpr HRESULT E_UNEXPECTED = (HRESULT)0x8000FFFF;
constexpr HRESULT E_ACCESSDENIED = (HRESULT)0x80070005;
constexpr HRESULT E_HANDLE = (HRESULT)0x80070006;
constexpr HRESULT E_OUTOFMEMORY = (HRESULT)0x8007000E;
constexpr HRESULT E_INVALIDARG = (HRESULT)0x80070057;
constexpr HRESULT CLASS_E_NOAGGREGATION = (HRESULT)0x80040110;
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = (HRESULT)0x80040111;
constexpr HRESULT REGDB_E_CLASSNOTREG = (HRESULT)0x80040154;
constexpr HRESULT CO_E_NOTINITIALIZED = (HRESULT)0x800401F0;
constexpr HRESULT RPC_E_CHANGED_MODE = (HRESULT)0x80010106;
constexpr HRESULT SELFREG_E_CLASS = (HRESULT)0x80040201;

// GUIDs: compared by value; a FOURCC media subtype is the standard subtype GUID
// whose first 32 bits are the FOURCC (see FourCCGuid).
struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
typedef GUID* LPGUID;
typedef CLSID* LPCLSID;

// Compares member by member so that it also works in constant expressions, where memcmp can't be
// used.
constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
constexpr bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr GUID CLSID_NULL = GUID_NULL;

// The standard media-subtype GUID for a FOURCC: XXXXXXXX-0000-0010-8000-00AA00389B71.
constexpr GUID FourCCGuid(DWORD fourcc) {
    return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
