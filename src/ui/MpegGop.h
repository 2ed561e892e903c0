// The group-of-pictures rule the MPEG-1 and MPEG-2 dialogs share.
#pragma once

#include <cstdint>

// M is clamped to 1..3. With M above 1, N is raised to the next length that the structure allows
// (N - 1 a multiple of M for a closed GOP, N a multiple of M otherwise) and, only when it had to
// be raised, lowered by M - 1 (closed) or M (open) while it is above 60. A length that already
// fits stays as it is, also above 60. N is at least 1: a GOP of no pictures is no interval.
void AlignMpegGop(int32_t* frames, int32_t* subgroup, int32_t closedGop);
