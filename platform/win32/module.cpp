#include "module.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <vector>

#include "format.h"
#include "debug.h"
#include "module_internal.h"
#include "sync.h"
#include "system.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakChecked = true;
#elif defined(__has_feature)
constexpr bool kLeakChecked = __has_feature(address_sanitizer);
#else
constexpr bool kLeakChecked = false;
#endif

// Under the leak checker, the outside libraries that modules pulled in (a codec runtime and what
// it needs) stay mapped after the modules go: what they allocated once when they loaded is then
// still theirs, named and reachable, when the process ends, instead of blocks of "<unknown
// module>" that no rule can tell from a real leak. The modules of the module folder (`folder`,
// ending in '/') unload as always.
void KeepOutsideLibrariesMapped(const std::string& folder) {
    if (!kLeakChecked) return;
    std::vector<std::string> outside;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* list) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (!name.empty() && name[0] == '/') static_cast<std::vector<std::string>*>(list)->push_back(name);
            return 0;
        },
        &outside);
    for (const std::string& name : outside) {
        if (name.compare(0, folder.size(), folder) == 0) continue;
        if (void* dl = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(dl);
    }
}

// A fake module's handle points at its record; real modules' handles are their load bases.
struct FakeModule {
    std::map<std::string, void*> symbols;
    bool registered = true;
    int opens = 0;
};

struct LoadedModule {
    void* dl = nullptr;
    std::wstring key;   // lower-case file name, for the open counts
    std::wstring path;  // as opened
    int opens = 0;
};

struct ModuleState {
    std::mutex lock;
    std::map<std::wstring, std::unique_ptr<FakeModule>> fakes;  // by key; records live for the process
    std::map<std::wstring, std::unique_ptr<FakeModule>> probes;  // vendor libraries the machine profile lists
    std::map<uintptr_t, LoadedModule> loaded;                   // by load base
    std::wstring defaultFolder;                                 // set by tests; empty: the executable's
};

ModuleState& State() {
    static auto* state = new ModuleState;  // modules are freed from static destructors too
    return *state;
}

std::wstring Lower(const std::wstring& text) {
    std::wstring out = text;
    for (wchar_t& c : out)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return out;
}

bool EndsWithNoCase(const std::wstring& text, const std::wstring& suffix) {
    return text.size() >= suffix.size() && Lower(text.substr(text.size() - suffix.size())) == suffix;
}

std::wstring WithSlash(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'/') folder.push_back(L'/');
    return folder;
}

std::wstring FolderOfPath(const std::string& path) {
    char resolved[PATH_MAX];
    std::string full = realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    size_t slash = full.rfind('/');
    return slash == std::string::npos ? std::wstring() : KvWiden(full.substr(0, slash + 1));
}

std::string ExecutablePath() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return std::string();
    return std::string(path, static_cast<size_t>(length));
}

void* MainProgramBase() {
    Dl_info info{};
    void* phdr = reinterpret_cast<void*>(getauxval(AT_PHDR));
    return (phdr && dladdr(phdr, &info)) ? info.dli_fbase : nullptr;
}

void* LoadBaseOf(void* dl) {
    link_map* map = nullptr;
    if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
    Dl_info info{};
    return dladdr(map->l_ld, &info) ? info.dli_fbase : nullptr;
}

// A file of the folder whose name matches case-insensitively, as the platform's file system would.
std::string FindInFolder(const std::string& folder, const std::string& name) {
    struct stat st{};
    std::string exact = folder + name;
    if (stat(exact.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return exact;
    const std::wstring wanted = Lower(KvWiden(name));
    std::string found;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (Lower(KvWiden(entry->d_name)) != wanted) continue;
            std::string candidate = folder + entry->d_name;
            if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                found = candidate;
                break;
            }
        }
        closedir(dir);
    }
    return found;
}

HMODULE AsHandle(uintptr_t value) { return reinterpret_cast<HMODULE>(value); }

FakeModule* FakeFromHandle(ModuleState& state, HMODULE module) {
    for (auto* table : {&state.fakes, &state.probes})
        for (auto& [key, fake] : *table)
            if (reinterpret_cast<HMODULE>(fake.get()) == module) return fake.get();
    return nullptr;
}

}  // namespace

std::wstring kv::ModuleFileName(const std::wstring& fileName) {
    if (fileName.empty() || fileName.find_first_of(L"/\\") != std::wstring::npos ||
        fileName.find(L"..") != std::wstring::npos || fileName.find(L'\0') != std::wstring::npos)
        return std::wstring();
    std::wstring name = fileName;
    if (name.find(L'.') == std::wstring::npos) name += L".dll";  // the platform's default extension
    if (EndsWithNoCase(name, L".dll")) name = name.substr(0, name.size() - 4) + L".so";
    return name;
}

namespace {

// How the tables know a module: its file name as the loader sees it, in lower case; empty for
// a name the loader refuses.
std::wstring ModuleKey(const std::wstring& fileName) { return Lower(kv::ModuleFileName(fileName)); }

}  // namespace

std::wstring KvModuleFolderOf(const void* address) {
    Dl_info info{};
    if (address && dladdr(address, &info) && info.dli_fname && info.dli_fbase != MainProgramBase()) {
        std::wstring folder = FolderOfPath(info.dli_fname);
        if (!folder.empty()) return folder;
    }
    {
        ModuleState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.defaultFolder.empty()) return state.defaultFolder;
    }
    return FolderOfPath(ExecutablePath());
}

void KvSetDefaultModuleFolder(const std::wstring& folder) {
    ModuleState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.defaultFolder = WithSlash(folder);
}

HMODULE KvLoadLibraryFor(LPCWSTR fileName, const void* caller) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::wstring name = kv::ModuleFileName(fileName);
    if (name.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    const std::wstring key = Lower(name);
    ModuleState& state = State();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        auto it = state.fakes.find(key);
        if (it != state.fakes.end() && it->second->registered) {
            ++it->second->opens;
            return reinterpret_cast<HMODULE>(it->second.get());
        }
    }
    // A vendor's driver library is installed only on a machine whose profile says so.
    if (KvIsVendorProbeLibrary(fileName) && !KvProbeLibraryPresent(fileName)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const std::string path = FindInFolder(KvNarrow(KvModuleFolderOf(caller)), KvNarrow(name));
    if (path.empty()) {
        // A vendor library that the machine profile says is installed: present, with no exports.
        if (KvProbeLibraryPresent(fileName)) {
            std::lock_guard<std::mutex> guard(state.lock);
            auto& probe = state.probes[key];
            if (!probe) probe = std::make_unique<FakeModule>();
            ++probe->opens;
            return reinterpret_cast<HMODULE>(probe.get());
        }
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // An absolute path: dlopen searches nothing. The lock is not held, because the module's
    // constructors may load further modules.
    void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        if (const char* why = dlerror()) OutputDebugStringA(why);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* base = LoadBaseOf(dl);
    if (!base) {
        dlclose(dl);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    KeepOutsideLibrariesMapped(path.substr(0, path.rfind('/') + 1));
    std::lock_guard<std::mutex> guard(state.lock);
    LoadedModule& entry = state.loaded[reinterpret_cast<uintptr_t>(base)];
    if (entry.opens == 0) {
        entry.dl = dl;
        entry.key = key;
        entry.path = KvWiden(path);
    }
    ++entry.opens;  // dlopen counts too: every open is matched by one dlclose
    return AsHandle(reinterpret_cast<uintptr_t>(base));
}

HMODULE KvLoadLibraryForA(LPCSTR fileName, const void* caller) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return KvLoadLibraryFor(KvWiden(fileName).c_str(), caller);
}

BOOL FreeLibrary(HMODULE module) {
    void* dl = nullptr;
    {
        ModuleState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        if (FakeModule* fake = FakeFromHandle(state, module)) {
            if (fake->opens == 0) {
                SetLastError(ERROR_INVALID_HANDLE);
                return FALSE;
            }
            --fake->opens;
            return TRUE;
        }
        auto it = state.loaded.find(reinterpret_cast<uintptr_t>(module));
        if (it == state.loaded.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        dl = it->second.dl;
        if (--it->second.opens == 0) state.loaded.erase(it);
    }
    dlclose(dl);  // outside the lock: destructors may free further modules
    return TRUE;
}

namespace {

// The file of a module that the process holds, given its load base; empty when the address is
// not a module's base. The program's own file is named by /proc.
std::string FileOfBase(HMODULE module) {
    Dl_info info{};
    if (!module || !dladdr(reinterpret_cast<void*>(module), &info) || info.dli_fbase != reinterpret_cast<void*>(module))
        return std::string();
    if (info.dli_fbase == MainProgramBase() || !info.dli_fname || !*info.dli_fname) return ExecutablePath();
    char resolved[PATH_MAX];
    return realpath(info.dli_fname, resolved) ? std::string(resolved) : std::string(info.dli_fname);
}

}  // namespace

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    if (!module || !procName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* symbol = nullptr;
    bool ours = false;
    {
        ModuleState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        if (FakeModule* fake = FakeFromHandle(state, module)) {
            auto it = fake->symbols.find(procName);
            if (it == fake->symbols.end()) {
                SetLastError(ERROR_PROC_NOT_FOUND);
                return nullptr;
            }
            return reinterpret_cast<FARPROC>(it->second);
        }
        auto it = state.loaded.find(reinterpret_cast<uintptr_t>(module));
        if (it != state.loaded.end()) {
            ours = true;
            symbol = dlsym(it->second.dl, procName);
        }
    }
    if (!ours) {
        // A module the process holds without this loader (the program, a linked library):
        // reopened by its own path without loading anything new.
        const bool program = reinterpret_cast<void*>(module) == MainProgramBase();
        const std::string path = program ? std::string() : FileOfBase(module);
        if (!program && path.empty()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        if (void* dl = dlopen(program ? nullptr : path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            symbol = dlsym(dl, procName);
            dlclose(dl);
        }
    }
    if (!symbol) SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(symbol);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::wstring path, fakeKey;
    if (!module) {
        path = KvWiden(ExecutablePath());
    } else {
        ModuleState& state = State();
        std::unique_lock<std::mutex> guard(state.lock);
        if (FakeFromHandle(state, module)) {
            for (auto* table : {&state.fakes, &state.probes})
                for (auto& [key, fake] : *table)
                    if (reinterpret_cast<HMODULE>(fake.get()) == module) fakeKey = key;
        } else if (auto it = state.loaded.find(reinterpret_cast<uintptr_t>(module)); it != state.loaded.end()) {
            path = it->second.path;
        } else {
            guard.unlock();
            path = KvWiden(FileOfBase(module));
        }
    }
    if (!fakeKey.empty()) path = KvModuleFolderOf(nullptr) + fakeKey;  // as if it lay in the program's folder
    if (path.empty()) {
        fileName[0] = L'\0';
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // As the platform does: a cut name fills the buffer, is terminated and reports the size.
    if (path.size() >= size) {
        std::wmemcpy(fileName, path.data(), size - 1);
        fileName[size - 1] = L'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::wmemcpy(fileName, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    if (!moduleName) return AsHandle(reinterpret_cast<uintptr_t>(MainProgramBase()));
    const std::wstring key = ModuleKey(moduleName);
    if (key.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    {
        ModuleState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        auto fake = state.fakes.find(key);
        if (fake != state.fakes.end() && fake->second->registered && fake->second->opens > 0)
            return reinterpret_cast<HMODULE>(fake->second.get());
        for (const auto& [base, entry] : state.loaded)
            if (entry.key == key) return AsHandle(base);
    }
    // Any other module the process holds, by its file name.
    struct Search {
        std::wstring key;
        uintptr_t base = 0;
    } search{key};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* s = static_cast<Search*>(data);
            if (!info->dlpi_name || !*info->dlpi_name) return 0;
            std::string path = info->dlpi_name;
            std::string file = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
            if (Lower(KvWiden(file)) != s->key) return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type != PT_LOAD) continue;
                Dl_info where{};
                if (dladdr(reinterpret_cast<void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr), &where))
                    s->base = reinterpret_cast<uintptr_t>(where.dli_fbase);
                return 1;
            }
            return 0;
        },
        &search);
    if (!search.base) SetLastError(ERROR_MOD_NOT_FOUND);
    return AsHandle(search.base);
}

SIZE_T VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* info, SIZE_T length) {
    constexpr DWORD kMemCommit = 0x1000, kMemImage = 0x1000000, kPageExecuteRead = 0x20;
    Dl_info where{};
    if (!info || length < sizeof(MEMORY_BASIC_INFORMATION) || !dladdr(address, &where) || !where.dli_fbase) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    *info = MEMORY_BASIC_INFORMATION{};
    info->BaseAddress = reinterpret_cast<PVOID>(reinterpret_cast<uintptr_t>(address) & ~(page - 1));
    info->AllocationBase = where.dli_fbase;
    info->AllocationProtect = kPageExecuteRead;
    info->RegionSize = page;
    info->State = kMemCommit;
    info->Protect = kPageExecuteRead;
    info->Type = kMemImage;
    return sizeof(MEMORY_BASIC_INFORMATION);
}

void KvRegisterFakeModule(const std::wstring& name, const std::map<std::string, void*>& symbols) {
    const std::wstring key = ModuleKey(name);
    if (key.empty()) return;
    ModuleState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    auto& fake = state.fakes[key];
    if (!fake) fake = std::make_unique<FakeModule>();
    fake->symbols = symbols;
    fake->registered = true;
}

void KvUnregisterFakeModule(const std::wstring& name) {
    const std::wstring key = ModuleKey(name);
    ModuleState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    auto it = state.fakes.find(key);
    // Open handles stay usable until freed; new loads go to the file again.
    if (it != state.fakes.end()) it->second->registered = false;
}

int KvModuleOpenCount(const std::wstring& name) {
    const std::wstring key = ModuleKey(name);
    ModuleState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    int count = 0;
    for (auto* table : {&state.fakes, &state.probes})
        if (auto it = table->find(key); it != table->end()) count += it->second->opens;
    for (const auto& [base, entry] : state.loaded)
        if (entry.key == key) count += entry.opens;
    return count;
}
