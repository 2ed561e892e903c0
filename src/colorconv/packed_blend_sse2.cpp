// SSE2 blend-deinterlacing conversions from YUY2 and UYVY sources: the rounding byte average
// makes the blend exact, so the YUV destinations give the portable bytes; the RGB destinations
// use the 16-bit arithmetic in their vector steps.
#include "colorconv/packed_kernels.h"

using namespace kvcc;

KV_PACKED_BLEND_CELLS(_SSE2, IsaSse2, BlendPlane_SSE2)
