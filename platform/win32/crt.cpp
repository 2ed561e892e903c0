#include "crt.h"

#include <cerrno>
#include <string>

#include "format.h"

FILE* _wfopen(const wchar_t* path, const wchar_t* mode) {
    if (!path || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    return std::fopen(KvNarrow(path).c_str(), KvNarrow(mode).c_str());
}
