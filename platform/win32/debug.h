// Debug output: the text goes to standard error when KV_DEBUG_OUTPUT is set, and to the
// capture that tests install.
#pragma once

#include <functional>
#include <string>

#include "types.h"

void OutputDebugStringW(LPCWSTR text);
void OutputDebugStringA(LPCSTR text);

// Tests: every text passed to OutputDebugString* reaches the hook (null removes it).
void KvSetDebugOutputHook(std::function<void(const std::wstring&)> hook);
