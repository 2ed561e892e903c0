// What the filter core gives the engines, as the engine tests set it.
#pragma once

// The graphics vendor that GetVGAType reports (5, other, unless a test sets it).
void TestSetVGAType(int vgaType);
