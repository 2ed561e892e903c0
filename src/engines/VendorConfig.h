// What the filter hands each vendor encoder filter, computed from a stored parameter record:
// the ATI block, the NVIDIA parameter sequence and the Intel block. Plain functions over the
// record, so that the filter's configuration members only make the calls.
#pragma once

#include <cstdint>
#include <vector>

#include "KVEncoderParam.h"
#include "engines/VendorEncoders.h"

// The vendor filter of a codec type id's engine bits (0x20 Intel, 0x40 ATI, 0x80 NVIDIA); null for
// the other engines.
struct VENDOR_ENCODER {
    uint32_t engineBits;
    const CLSID* clsid;
    const IID* configIid;
};
const VENDOR_ENCODER* VendorEncoderOf(uint32_t codecType);

// The ATI compression standard of a codec type id: H.264 for format 5, DVD for 4, else MPEG-2.
uint32_t AtiStandardOf(uint32_t codecType);

// Words 1 to 11 of the ATI block from the record (H.264 or MPEG-2 layout as h264 says) and the
// Windows version (GetWindowsVersion). Words the record does not set keep their value.
void FillAtiBlock(const ENCODER_PARAM& record, bool h264, int windowsVersion, ATI_ENCODER_BLOCK* block);

// The NVIDIA profile check class and the profile parameter value of an H.264 profile_idc.
struct NvidiaProfile {
    int32_t profileClass;
    int32_t value;
};
NvidiaProfile NvidiaProfileOf(int32_t profile);

// The NVIDIA frame-rate code of a rate in frames per second; the film and NTSC rates (24000/1001,
// 15000/1001, 30000/1001, 60000/1001) keep codes of their own.
int32_t NvidiaFrameRateCode(double framesPerSecond);

// One parameter the NVIDIA configuration checks and sets, in order.
struct NvidiaStep {
    int32_t id;
    uint32_t value[4];  // the value's bytes, as 32-bit words
    uint32_t words;     // 1, 2 or 4
    bool tolerated;     // a failing set is logged and the configuration goes on
};
// The parameters after the codec and profile steps, from an H.264 record.
std::vector<NvidiaStep> NvidiaParameterPlan(const ENCODER_PARAM& record);

// The words of the Intel block the filter writes over what the vendor returned.
void FillIntelBlock(const ENCODER_PARAM& record, int32_t sourceWidth, int32_t sourceHeight, INTEL_ENCODER_BLOCK* block);
