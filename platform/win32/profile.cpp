#include "profile.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include "ini_file.h"

namespace {

// Serialises this process's rewrites; a reader sees either the old or the new file (rename).
std::mutex& ProfileLock() {
    static std::mutex lock;
    return lock;
}

std::wstring ProfileValue(const wchar_t* value) {
    std::wstring text = value;
    // A value written in matching quotes reads without them.
    if (text.size() >= 2 && (text.front() == L'"' || text.front() == L'\'') && text.back() == text.front())
        text = text.substr(1, text.size() - 2);
    return text;
}

// Copies a list of names, each terminated, with a second terminator at the end; a cut list
// reports size - 2 as the platform does.
DWORD CopyList(const std::vector<std::wstring>& names, LPWSTR returned, DWORD size) {
    if (size < 2) {
        if (size == 1) returned[0] = L'\0';
        return 0;
    }
    size_t used = 0;
    for (const std::wstring& name : names) {
        if (used + name.size() + 1 > size - 1) {
            size_t room = size - 1 - used;
            if (room > 0) {
                std::wmemcpy(returned + used, name.data(), room - 1);
                returned[used + room - 1] = L'\0';
            }
            returned[size - 1] = L'\0';
            return size - 2;
        }
        std::wmemcpy(returned + used, name.c_str(), name.size() + 1);
        used += name.size() + 1;
    }
    returned[used] = L'\0';
    return static_cast<DWORD>(used);
}

DWORD CopyValue(const std::wstring& value, LPWSTR returned, DWORD size) {
    if (size == 0) return 0;
    size_t length = std::min<size_t>(value.size(), size - 1);
    std::wmemcpy(returned, value.data(), length);
    returned[length] = L'\0';
    return static_cast<DWORD>(length);
}

}  // namespace

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName) {
    if (!section || !key || !fileName) return static_cast<UINT>(defaultValue);
    kv::IniFile file;
    file.Load(fileName);
    const std::wstring* found = file.Find(section, key);
    // The number is read from the text the string form returns (quotes removed); an empty
    // text gives the default.
    const std::wstring text = found ? ProfileValue(found->c_str()) : std::wstring();
    if (text.empty()) return static_cast<UINT>(defaultValue);
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
    // Leading decimal digits only ("0x10" reads as 0), held within the 32-bit range.
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - L'0'), static_cast<long long>(INT_MAX) + 1);
    if (negative) value = -value;
    value = std::clamp<long long>(value, INT_MIN, INT_MAX);
    return static_cast<UINT>(static_cast<INT>(value));
}

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR returned, DWORD size,
                               LPCWSTR fileName) {
    if (!returned || size == 0) return 0;
    kv::IniFile file;
    if (fileName) file.Load(fileName);
    if (!section) return CopyList(file.Sections(), returned, size);
    if (!key) return CopyList(file.Keys(section), returned, size);
    if (const std::wstring* found = file.Find(section, key)) return CopyValue(ProfileValue(found->c_str()), returned, size);
    // The default loses its trailing blanks, as the platform does.
    std::wstring fallback = defaultValue ? defaultValue : L"";
    while (!fallback.empty() && (fallback.back() == L' ' || fallback.back() == L'\t')) fallback.pop_back();
    return CopyValue(fallback, returned, size);
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) {
    if (!section || !fileName) return FALSE;
    std::wstring text = value ? value : L"";
    if (text.find_first_of(L"\r\n") != std::wstring::npos) return FALSE;  // one value, one line
    std::lock_guard<std::mutex> guard(ProfileLock());
    kv::IniFile file;
    file.Load(fileName);
    if (!key)
        file.RemoveSection(section);
    else if (!value)
        file.Remove(section, key);
    else
        file.Set(section, key, text);
    return file.Save(fileName) ? TRUE : FALSE;
}
