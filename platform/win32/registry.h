// The registry file: where registered COM classes, their module paths and the filters'
// registration records are kept between processes. KV_REGISTRY names it; the default is
// $XDG_CONFIG_HOME/korvane/registry.ini (or ~/.config/korvane/registry.ini).
// Layout: one section per key path ("CLSID\{...}" etc.), values as name=value lines.
#pragma once

#include <string>
#include <vector>

#include "types.h"

std::wstring KvRegistryPath();

// Keys are '\'-separated paths; value name "" is the key's default value.
bool KvRegSetValue(const std::wstring& key, const std::wstring& name, const std::wstring& value);
bool KvRegGetValue(const std::wstring& key, const std::wstring& name, std::wstring* value);
// Removes the key, its values and every key below it.
bool KvRegDeleteKey(const std::wstring& key);
std::vector<std::wstring> KvRegSubKeys(const std::wstring& key);
