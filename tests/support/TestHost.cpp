/*
 * Answers GetVGAType from an atomic that TestSetVGAType sets, across threads.
 */
#include "TestHost.h"

#include <atomic>

#include <engines/EngineHost.h>

namespace {
std::atomic<int> g_vgaType{5};
}

void TestSetVGAType(int vgaType) { g_vgaType = vgaType; }

int GetVGAType() { return g_vgaType; }
