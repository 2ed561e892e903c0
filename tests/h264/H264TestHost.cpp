// What the filter core gives the engines, as these tests set it.
#include <engines/EngineHost.h>

int GetVGAType() { return 5; }
