// Registers COM modules of the module folder in the registry file, or removes them (-u):
//   kvregsvr KVVEncoderPro.ax KVLogServer.so
#include <cstdio>
#include <cstring>
#include <string>

#include <com/com.h>
#include <win32/format.h>
#include <win32/module.h>
#include <win32/registry.h>

namespace {
// An address inside this program, for the folder its loads search (main's may not be taken).
void Anchor() {}
}  // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "-u") == 0) {
        unregister = true;
        first = 2;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: kvregsvr [-u] MODULE...   (modules are file names in %s)\n",
                     KvNarrow(KvModuleFolderOf(reinterpret_cast<const void*>(&Anchor))).c_str());
        return 2;
    }
    int status = 0;
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    for (int i = first; i < argc; ++i) {
        HMODULE module = LoadLibraryA(argv[i]);
        if (!module) {
            std::fprintf(stderr, "kvregsvr: cannot load %s from the module folder\n", argv[i]);
            status = 1;
            continue;
        }
        auto fn = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, entry));
        HRESULT hr = fn ? fn() : E_NOTIMPL;
        if (FAILED(hr)) {
            std::fprintf(stderr, "kvregsvr: %s of %s failed: 0x%08X\n", entry, argv[i], unsigned(hr));
            status = 1;
        } else {
            std::printf("%s %s in %s\n", unregister ? "unregistered" : "registered", argv[i],
                        KvNarrow(KvRegistryPath()).c_str());
        }
        FreeLibrary(module);
    }
    return status;
}
