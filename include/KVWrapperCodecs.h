/* The wrapper codec libraries around the system's and the graphics vendors' encoders:
 * KVMSVideoEnc (the media-foundation H.264 encoder), KVNvidiaVideoEnc (NVIDIA's hardware
 * encoder) and KVIntelVideoEnc (Intel's hardware encoders). Unlike the own codec libraries
 * they take the output callback when a session is made and call it themselves, from a thread
 * of their own, with one ENCODED_FRAME_DESC per unit, from session creation until the
 * session's end or delete returns. Every frame reaches them as the filter's SAMPLE_PARAM.
 *
 * The media-foundation and Intel libraries take ENCODER_PARAM itself; the NVIDIA library
 * takes the short block below. Plain C. */
#ifndef KV_WRAPPER_CODECS_H
#define KV_WRAPPER_CODECS_H

#include <stddef.h>
#include <stdint.h>

#include "KVEncoderParam.h"
#include "KVEngineRecords.h"

#define NVIDIA_CODEC_PARAM_SIZE 148u
#define NVIDIA_CODEC_PARAM_VERSION 4 /* word 0 */
#define NVIDIA_CODEC_PARAM_ONE 1     /* word 5 */

/* rate_control */
#define NVIDIA_RC_CONSTANT_QP 0
#define NVIDIA_RC_VARIABLE 2
/* subpixel: 1 full-pixel, 2 half-pixel, 3 quarter-pixel motion search */
#define NVIDIA_SUBPIXEL_FULL 1
#define NVIDIA_SUBPIXEL_HALF 2
#define NVIDIA_SUBPIXEL_QUARTER 3
/* entropy: 0 the encoder's choice, 1 CABAC, 2 CAVLC */
#define NVIDIA_ENTROPY_DEFAULT 0
#define NVIDIA_ENTROPY_CABAC 1
#define NVIDIA_ENTROPY_CAVLC 2

/* The NVIDIA library's parameter block: 148 bytes, the device manager pointer in the 8 bytes
 * at 72 (4-byte packing keeps every other word in its place; declare blocks alignas(8), so that
 * the pointer is aligned). */
#pragma pack(push, 4)
typedef struct NVIDIA_CODEC_PARAM {
    int32_t version; /* NVIDIA_CODEC_PARAM_VERSION */
    int32_t profile;
    int32_t width;
    int32_t height;
    int32_t frame_rate_whole; /* frames per second, truncated */
    int32_t one;              /* NVIDIA_CODEC_PARAM_ONE */
    int32_t aspect_x;
    int32_t aspect_y;
    int32_t bit_rate;      /* bit/s */
    int32_t peak_bit_rate; /* bit/s */
    int32_t gop_length;
    int32_t bframes;
    int32_t interlace;
    int32_t rate_control; /* NVIDIA_RC_* */
    int32_t qp;
    int32_t buffer_size; /* bits */
    /* The frame rate exactly, as a fraction (0 / 0 when only the whole rate is known): a
     * rate such as 30000/1001 would lose its fraction in frame_rate_whole. */
    int32_t frame_rate_num;
    int32_t frame_rate_den;
    void* manager; /* IDirect3DDeviceManager9, or null */
    int32_t word_80[9];
    int32_t num_slices;
    int32_t word_120[4];
    int32_t level;
    int32_t subpixel; /* NVIDIA_SUBPIXEL_* */
    int32_t entropy;  /* NVIDIA_ENTROPY_* */
} NVIDIA_CODEC_PARAM;
#pragma pack(pop)

/* intel_query_capability answers. The answer becomes the engine's capability word: bit 0 the
 * encoder runs on the processor, bit 1 on the graphics processor. */
#define INTEL_CAPS_UNUSABLE (-1)
#define INTEL_CAPS_CPU 1
#define INTEL_CAPS_GPU 2 /* only this answer lets the encoder de-interlace */

/* The media-foundation library's session kind (the only one there is). */
#define MSMFT_KIND_H264 1

#ifdef __cplusplus
extern "C" {
#endif
/* Results are 0 on success, negative on failure; session handles are null on failure. */
typedef void* (*PFN_msmft_encoder_create)(uint32_t kind);
typedef int32_t (*PFN_msmft_encoder_delete)(void* session);
typedef int32_t (*PFN_msmft_encoder_set_parameters)(void* session, ENCODER_PARAM* param, ENCODER_CALLBACK* callback);
typedef int32_t (*PFN_msmft_encoder_deliver)(void* session);
typedef int32_t (*PFN_msmft_encoder_encode)(void* session, SAMPLE_PARAM* frame);
typedef int32_t (*PFN_msmft_encoder_end)(void* session);

typedef void* (*PFN_nvidia_encoder_create)(NVIDIA_CODEC_PARAM* param, ENCODER_CALLBACK* callback);
typedef int32_t (*PFN_nvidia_encoder_delete)(void* session);
typedef int32_t (*PFN_nvidia_encoder_encode)(void* session, SAMPLE_PARAM* frame);
typedef int32_t (*PFN_nvidia_encoder_end)(void* session);

typedef void* (*PFN_intel_encoder_create)(ENCODER_PARAM* param, ENCODER_CALLBACK* callback, VPP_PARAM* ext);
typedef int32_t (*PFN_intel_encoder_delete)(void* session);
typedef int32_t (*PFN_intel_encoder_delivery)(void* session);
typedef int32_t (*PFN_intel_encoder_encode)(void* session, SAMPLE_PARAM* frame);
typedef int32_t (*PFN_intel_encoder_end)(void* session);
typedef int32_t (*PFN_intel_query_capability)(int32_t zero, ENCODER_PARAM* param);
typedef int32_t (*PFN_intel_update_par)(void* session, int32_t kbps);
#ifdef __cplusplus
}
#endif

#define KV_NVP_OFFSET(field) offsetof(NVIDIA_CODEC_PARAM, field)
KV_STATIC_ASSERT(sizeof(NVIDIA_CODEC_PARAM) == NVIDIA_CODEC_PARAM_SIZE, "NVIDIA_CODEC_PARAM size");
KV_STATIC_ASSERT(KV_NVP_OFFSET(profile) == 4 && KV_NVP_OFFSET(width) == 8 && KV_NVP_OFFSET(height) == 12 &&
                     KV_NVP_OFFSET(frame_rate_whole) == 16 && KV_NVP_OFFSET(one) == 20,
                 "NVIDIA_CODEC_PARAM");
KV_STATIC_ASSERT(KV_NVP_OFFSET(aspect_x) == 24 && KV_NVP_OFFSET(aspect_y) == 28 && KV_NVP_OFFSET(bit_rate) == 32 &&
                     KV_NVP_OFFSET(peak_bit_rate) == 36 && KV_NVP_OFFSET(gop_length) == 40,
                 "NVIDIA_CODEC_PARAM");
KV_STATIC_ASSERT(KV_NVP_OFFSET(bframes) == 44 && KV_NVP_OFFSET(interlace) == 48 && KV_NVP_OFFSET(rate_control) == 52 &&
                     KV_NVP_OFFSET(qp) == 56 && KV_NVP_OFFSET(buffer_size) == 60 &&
                     KV_NVP_OFFSET(frame_rate_num) == 64 && KV_NVP_OFFSET(frame_rate_den) == 68,
                 "NVIDIA_CODEC_PARAM");
KV_STATIC_ASSERT(KV_NVP_OFFSET(manager) == 72 && KV_NVP_OFFSET(num_slices) == 116 && KV_NVP_OFFSET(level) == 136 &&
                     KV_NVP_OFFSET(subpixel) == 140 && KV_NVP_OFFSET(entropy) == 144,
                 "NVIDIA_CODEC_PARAM");
#undef KV_NVP_OFFSET

#endif
