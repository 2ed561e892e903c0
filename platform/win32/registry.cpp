/*
 * Stores keys and values in one INI file that is loaded afresh for each operation, so nothing is
 * cached between calls. A key path becomes a section name, and the tree exists only as backslashes
 * inside those names, so deleting a key or listing its children scans the sections by prefix.
 * Writers hold one process-wide lock from load to save, while readers hold it just for the load
 * and then search their own copy.
 */
#include "registry.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

#include "format.h"
#include "ini_file.h"

namespace {

std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

// The key's default value is stored under '@'; every value is quoted so that its blanks survive.
std::wstring StoredName(const std::wstring& name) { return name.empty() ? L"@" : name; }

// Brackets or a line break would break the section header line, so keys with them are refused, as
// are empty keys.
bool ValidKey(const std::wstring& key) {
    return !key.empty() && key.find_first_of(L"[]\r\n") == std::wstring::npos && kv::IniFile::Trim(key) == key;
}

// An empty name passes, since StoredName turns it into '@'; a literal '@' is refused because it
// would collide with that default value.
bool ValidName(const std::wstring& name) {
    return name.find_first_of(L"=;[\r\n") == std::wstring::npos && kv::IniFile::Trim(name) == name && name != L"@";
}

// Needs a backslash right after the key and at least one character behind it: for CLSID, clsid\{A}
// is below, CLSIDX\{A} is not.
bool IsBelow(const std::wstring& section, const std::wstring& key) {
    return section.size() > key.size() + 1 && section[key.size()] == L'\\' &&
           kv::IniFile::SameName(section.substr(0, key.size()), key);
}

// Creates the parents only: /a/b/c.ini makes /a, then /a/b. Starting the search at 1 skips the
// root slash.
void MakeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0700);
}

}  // namespace

std::wstring KvRegistryPath() {
    if (const char* path = std::getenv("KV_REGISTRY"); path && *path) return KvWiden(path);
    std::string base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        base = config;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        base = "/tmp";
    return KvWiden(base + "/korvane/registry.ini");
}

bool KvRegSetValue(const std::wstring& key, const std::wstring& name, const std::wstring& value) {
    if (!ValidKey(key) || !ValidName(name) || value.find_first_of(L"\r\n") != std::wstring::npos) return false;
    const std::wstring path = KvRegistryPath();
    std::lock_guard<std::mutex> guard(RegistryLock());
    MakeFolders(KvNarrow(path));
    kv::IniFile file;
    file.Load(path);
    file.Set(key, StoredName(name), L"\"" + value + L"\"");
    return file.Save(path);
}

bool KvRegGetValue(const std::wstring& key, const std::wstring& name, std::wstring* value) {
    if (!value || !ValidKey(key) || !ValidName(name)) return false;
    kv::IniFile file;
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
        file.Load(KvRegistryPath());
    }
    const std::wstring* found = file.Find(key, StoredName(name));
    if (!found) return false;
    std::wstring text = *found;
    // The size test keeps a lone quote from counting as both ends. Just the outer pair goes, so
    // quotes inside a value survive.
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') text = text.substr(1, text.size() - 2);
    *value = text;
    return true;
}

bool KvRegDeleteKey(const std::wstring& key) {
    if (!ValidKey(key)) return false;
    const std::wstring path = KvRegistryPath();
    std::lock_guard<std::mutex> guard(RegistryLock());
    kv::IniFile file;
    file.Load(path);
    bool removed = false;
    for (const std::wstring& section : file.Sections()) {
        if (kv::IniFile::SameName(section, key) || IsBelow(section, key)) {
            file.RemoveSection(section);
            removed = true;
        }
    }
    return removed && file.Save(path);
}

std::vector<std::wstring> KvRegSubKeys(const std::wstring& key) {
    std::vector<std::wstring> children;
    if (!ValidKey(key)) return children;
    kv::IniFile file;
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
        file.Load(KvRegistryPath());
    }
    for (const std::wstring& section : file.Sections()) {
        if (!IsBelow(section, key)) continue;
        std::wstring child = section.substr(key.size() + 1);
        // CLSID\{A}\InprocServer32 gives {A}. Several sections may share that child, so the loop
        // below lists it once, ignoring case.
        child = child.substr(0, child.find(L'\\'));
        bool known = false;
        for (const std::wstring& seen : children) known = known || kv::IniFile::SameName(seen, child);
        if (!known && !child.empty()) children.push_back(child);
    }
    return children;
}
