// Interface of the log server, an outside COM component that records the module's messages.
#pragma once

#include <cstdarg>

#include <com/com.h>

constexpr CLSID CLSID_KVLogServer = {0x28C52B68, 0x23D6, 0x44CE, {0xB9, 0x23, 0xB6, 0xE5, 0x1F, 0xF4, 0x7D, 0xB2}};
constexpr IID IID_IKVLogServer = {0x16389917, 0x8111, 0x474D, {0xB0, 0x3B, 0x0F, 0x34, 0xB1, 0x72, 0x59, 0x9E}};

struct IKVLogServer : public IUnknown {
    // Registers the calling module by file name and writes the level it is to log at.
    virtual HRESULT Init(const wchar_t* moduleName, DWORD* pLevel) = 0;
    // One message; the callee copies the argument list before reading it.
    virtual HRESULT Log(DWORD level, const wchar_t* format, va_list args) = 0;
    // Records a value with a level; the argument list carries optional context.
    virtual HRESULT LogValue(DWORD level, DWORD value, va_list args) = 0;
    virtual HRESULT LogError(DWORD level, DWORD value, va_list args) = 0;
    virtual HRESULT LogCounter(DWORD level, DWORD value, va_list args) = 0;
    // Ends the module's use of the server; the module releases it afterwards.
    virtual HRESULT UnInit() = 0;
};
KV_DECLARE_IID(IKVLogServer, IID_IKVLogServer)
