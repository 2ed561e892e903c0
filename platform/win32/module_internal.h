// Module loading on behalf of a given caller, for the platform's own loaders (object creation
// loads registered modules from the folder of the module that asked).
#pragma once

#include <string>

#include "module.h"

namespace kv {

HMODULE LoadLibraryFor(const std::wstring& fileName, const void* caller);
// The name as it is looked for on disk: no folder part, no "..", ".dll" mapped to ".so";
// empty when the name is refused.
std::wstring ModuleFileName(const std::wstring& fileName);

}  // namespace kv
