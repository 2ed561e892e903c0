// What the platform's loaders share.
#pragma once

#include <string>

#include "module.h"

namespace kv {

// The name as it is looked for on disk: no folder part, no "..", ".dll" mapped to ".so";
// empty when the name is refused.
std::wstring ModuleFileName(const std::wstring& fileName);

}  // namespace kv
