#include "cpu_features.h"

DWORD g_dwCpuFeatures = 0;
