// How the H.263 library turns its parameter block into encoder settings: baseline H.263 at the
// standard picture sizes, H.263+ with a custom picture format at the others; which blocks are
// refused, and one table from field to encoder option.
#pragma once

#include <string>
#include <vector>

#include <EncoderCore.h>
#include <FieldOptions.h>
#include <KVH263Codec.h>

namespace kvh263 {

// The block with the motion complexity that parameter 0x1003 set.
struct H263Block {
    H263_CODEC_PARAM param;
    int32_t motionComplexity;
};

using FieldOption = kvcore::FieldOption<H263Block>;
const std::vector<FieldOption>& FieldOptionTable();

// True for sub-QCIF, QCIF, CIF, 4CIF and 16CIF, which baseline H.263 codes.
bool IsStandardSize(int width, int height);

// 0 when the library can encode the block, else -1 with the reason.
int ValidateCodecParam(const H263_CODEC_PARAM& param, std::string* why);

// The quantiser of a quality rank in the quality mode: 0 high, 1 mean, 2 low.
int QuantiserOfRank(int rank);

kvcore::EncoderSettings SettingsFor(const H263Block& block);

// The motion complexity before parameter 0x1003 sets one.
constexpr int32_t kDefaultMotionComplexity = 3;

}  // namespace kvh263
