/* The records compiled as C: the sizes and offsets a C codec library sees. */
#include <KVEncoderParam.h>
#include <KVEngineRecords.h>

size_t kv_c_record_layout(int which) {
    switch (which) {
        case 0: return sizeof(ENCODER_PARAM);
        case 1: return offsetof(ENCODER_PARAM, h264.kv_GPUType);
        case 2: return offsetof(ENCODER_PARAM, mpeg2.encode_mode);
        case 3: return offsetof(ENCODER_PARAM, mpeg1.userData_length);
        case 4: return sizeof(SAMPLE_PARAM);
        case 5: return sizeof(ENCODED_FRAME_DESC);
        case 6: return offsetof(ENCODER_CALLBACK, pfnCallback);
        case 7: return sizeof(DXVA_DEVICE_PARAM);
        default: return 0;
    }
}
