// MMX blend-deinterlacing conversions from YUY2 and UYVY sources: base MMX has no byte
// average, so the vector steps halve before they add (blended bytes 0 to 2 below the exact
// blend, chroma means 0 or 1 below); the pairs after the last step are exact.
#include "colorconv/packed_kernels.h"
#include "colorconv/mmx_only.h"

using namespace kvcc;

KV_PACKED_BLEND_CELLS(_MMX, IsaMmx, BlendPlane_MMX)
