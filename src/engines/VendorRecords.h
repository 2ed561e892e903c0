// The parameter records the filter offers for the GPU vendor engines (the stored records of
// the private codec graph): H.264 for format 5, MPEG-2 for formats 2 and 4. These are not the
// codec objects' defaults; they are what the vendors' filters are set up with.
#pragma once

#include <cstdint>

#include "KVEncoderParam.h"

// The bytes of the stored record of a format: 1504 for H.264, 1432 for every other format.
uint32_t VendorRecordSizeOf(uint32_t codecType);

// Zeroes *record and fills the vendor defaults of the format of codecType; false (record
// untouched) for a format without vendor defaults. width and height are the source size,
// frameRate the input's frame rate (H.264 only), processors the machine's count.
bool SetVendorRecordDefaults(ENCODER_PARAM* record, uint32_t codecType, int32_t width, int32_t height,
                             double frameRate, uint32_t processors);
