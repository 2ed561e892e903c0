// Integer-SSE blend-deinterlacing conversions from YUY2 and UYVY sources: 8-byte vectors with
// the rounding byte average (exact blends) and prefetch hints; the MMX state is cleared before
// each returns.
#include "colorconv/packed_kernels.h"

using namespace kvcc;

KV_PACKED_BLEND_CELLS(_SSE, IsaSse, BlendPlane_SSE)
