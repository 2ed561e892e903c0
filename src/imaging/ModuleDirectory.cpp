// Kept apart from the rest of the library so that users of the pixel operations do not pull
// in the platform's module loader.
#include <win32/module.h>

#include "imaging/ImageBuf.h"

DWORD GetModuleDirectory(HMODULE module, WCHAR* buffer, DWORD size) {
    DWORD length = GetModuleFileNameW(module, buffer, size);
    if (length == 0) return 0;
    ImgTrimToDirectory(buffer, length < size ? length : size);
    return length;
}
