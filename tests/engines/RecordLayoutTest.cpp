// The records' layout as a C codec library and the C++ module see it, and the record size
// that each codec type id implies.
#include <gtest/gtest.h>

#include <KVEncoderParam.h>
#include <KVEngineRecords.h>

// Defined in a C source, so it needs C linkage here for the linker to find its unmangled name.
extern "C" size_t kv_c_record_layout(int which);

TEST(RecordLayout, CAndCppAgree) {
    // The position in this array is the number passed to the C function, so the order must match
    // its cases 0 to 7. An entry added here without a matching case is compared with the default
    // answer, 0.
    const size_t cpp[] = {sizeof(ENCODER_PARAM),
                          offsetof(ENCODER_PARAM, h264.kv_GPUType),
                          offsetof(ENCODER_PARAM, mpeg2.encode_mode),
                          offsetof(ENCODER_PARAM, mpeg1.userData_length),
                          sizeof(SAMPLE_PARAM),
                          sizeof(ENCODED_FRAME_DESC),
                          offsetof(ENCODER_CALLBACK, pfnCallback),
                          sizeof(DXVA_DEVICE_PARAM)};
    for (int i = 0; i < static_cast<int>(std::size(cpp)); ++i) EXPECT_EQ(kv_c_record_layout(i), cpp[i]) << i;
}

TEST(RecordLayout, SizeByCodecType) {
    struct Case {
        uint32_t type;
        uint32_t size;
    };
    // Adding ENCODE_ANY_ENGINE to ENCODE_H263 keeps the size at 320. The last three ids imply no
    // record and give 0.
    const Case cases[] = {
        {ENCODE_MPEG1, 1384}, {ENCODE_VCD, 1384},  {ENCODE_MPEG2, 1432}, {ENCODE_SVCD, 1432},
        {ENCODE_DVD, 1432},   {ENCODE_H264, 1504}, {ENCODE_MPEG4, 1432}, {ENCODE_VC1, 1440},
        {ENCODE_MJPEG, 312},  {ENCODE_H263, 320},  {ENCODE_INTELH264, 1504}, {ENCODE_INTELVC1, 1440},
        {ENCODE_ANY_ENGINE | ENCODE_H263, 320},    {ENCODE_NVIDIAH264, 1504},
        {10, 0}, {15, 0}, {0x8F, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(EncoderParamSizeOf(c.type), c.size) << std::hex << c.type;
}
