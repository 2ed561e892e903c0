// The libavcodec encoder a vendor filter opens for its stream settings and input picture.
#pragma once

#include "EncoderCore.h"
#include "VendorEncoderFilter.h"

namespace vendorfilter {

// libx264 for H.264, mpeg2video for MPEG-2; MPEG-2 takes the nearest of its frame rates.
kvcore::EncoderSettings SessionSettingsFor(const StreamSettings& settings, const InputPicture& picture);

}  // namespace vendorfilter
