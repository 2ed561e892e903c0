// Module loading. LoadLibraryW(L"X.dll") opens X.so; any other name keeps its name
// ("KVVEncoderPro.ax"). Only the module folder of the calling module is searched: never the
// current directory, never a search path. A name with a folder part is refused.
// Tests can register in-process fake modules (a name and its symbol table); a fake module
// shadows a file of the same name.
#pragma once

#include <map>
#include <string>

#include "types.h"

typedef void (*FARPROC)();

// The folder searched is that of the module a call is compiled into: every module holds its
// own copy of the two wrappers below, and the wrapper's address names that module. (The
// caller's return address would not do: a caller's tail call hides it.)
HMODULE KvLoadLibraryFor(LPCWSTR fileName, const void* caller);
HMODULE KvLoadLibraryForA(LPCSTR fileName, const void* caller);
static inline HMODULE LoadLibraryW(LPCWSTR fileName) {
    return KvLoadLibraryFor(fileName, reinterpret_cast<const void*>(&LoadLibraryW));
}
static inline HMODULE LoadLibraryA(LPCSTR fileName) {
    return KvLoadLibraryForA(fileName, reinterpret_cast<const void*>(&LoadLibraryA));
}
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// Returns the length copied (without the terminator); the path uses '/' separators.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
HMODULE GetModuleHandleW(LPCWSTR moduleName);

// The allocation base of the region that holds an address: for code, its module's handle.
struct MEMORY_BASIC_INFORMATION {
    PVOID BaseAddress;
    PVOID AllocationBase;
    DWORD AllocationProtect;
    SIZE_T RegionSize;
    DWORD State;
    DWORD Protect;
    DWORD Type;
};
SIZE_T VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* info, SIZE_T length);

// The module folder (with a trailing '/') of the module that holds an address.
std::wstring KvModuleFolderOf(const void* address);
// The folder that LoadLibraryW searches for a caller in the main program: the folder of the
// running executable, unless tests override it (empty restores the default).
void KvSetDefaultModuleFolder(const std::wstring& folder);

// In-process fake modules for tests. The name is matched case-insensitively as LoadLibraryW
// would see it ("nvcuda.dll"). Registering the same name again replaces the table.
void KvRegisterFakeModule(const std::wstring& name, const std::map<std::string, void*>& symbols);
void KvUnregisterFakeModule(const std::wstring& name);
// How many loads of the name are open now (fake or real): lets tests see that a library was freed.
int KvModuleOpenCount(const std::wstring& name);
