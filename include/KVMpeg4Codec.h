/* The MPEG-4 Part 2 codec library's records and exports (KVMpeg4EncPro): the parameter block
 * built from the MPEG-4 part of ENCODER_PARAM, the frame handed to the encode export and the
 * unit returned by the deliver export.
 *
 * The parameter block keeps its 288 words on 64-bit (it holds no pointer: the session the
 * create export writes into word 0 is a 32-bit handle). The frame and unit records are
 * natural 64-bit with the field order they always had. Plain C. */
#ifndef KV_MPEG4_CODEC_H
#define KV_MPEG4_CODEC_H

#include <stddef.h>
#include <stdint.h>

#include "KVEncoderParam.h"

#define MP4_CODEC_PARAM_SIZE 1152u

/* profile */
#define MP4_PROFILE_SIMPLE 1
#define MP4_PROFILE_ADVANCED_SIMPLE 2

/* bitrate_mode */
#define MP4_RATE_QUANTIZER 0 /* every VOP at the quantizer */
#define MP4_RATE_AVERAGE 1   /* the bit rate on average */
#define MP4_RATE_CONSTANT 2  /* the bit rate under a rate buffer */

/* Unit frame types; 1 is a sync point. */
#define MP4_FRAME_TYPE_I 1
#define MP4_FRAME_TYPE_P 2
#define MP4_FRAME_TYPE_B 3

/* Deliver results. */
#define MP4_DELIVER_UNIT 0
#define MP4_DELIVER_END 1

/* The words the record hands on unnamed keep the name of their place in the record. The
 * library gives three of them a meaning: word_340 quarter-pixel motion (an advanced-simple
 * tool, cleared in the simple profile), word_352 the rate buffer in tenths of a second of the
 * bit rate, word_400 the VOL header before every I-VOP (1) or only at the stream's start (0). */
typedef struct MP4_CODEC_PARAM {
    uint32_t session; /* out: written by the create export */
    int32_t profile;
    int32_t level;
    int32_t complexity;
    int32_t target_width;
    int32_t target_height;
    int32_t key_frame_interval;
    float target_frame_rate;
    int32_t word_340;
    int32_t bitrate_mode;
    int32_t target_bit_rate; /* bit/s */
    int32_t word_364;
    float value_368;
    int32_t word_352;
    int32_t quantizer;
    int32_t word_360;
    int32_t word_320;
    int32_t enable_bvop;
    int32_t bvop_count;
    int32_t closed_gop;
    int32_t word_316;
    int32_t enable_4mv;
    int32_t half_pixel;
    int32_t mv_range;
    int32_t word_392;
    int32_t target_aspect_x;
    int32_t target_aspect_y;
    int32_t word_308;
    int32_t word_312;
    int32_t word_380;
    int32_t word_400;
    int32_t thread_num;
    uint8_t extension[MPEG4_EXTENSION_SIZE]; /* the record's extension block, unchanged */
} MP4_CODEC_PARAM;

/* One frame: contiguous 4:2:0 planes of the target size, or pbYUV null to end the stream. */
typedef struct MP4_CODEC_FRAME {
    uint8_t* pbYUV;
    uint8_t* pbOut; /* output buffer lent with the frame, or null */
    int32_t cbOut;  /* its capacity */
    int32_t reserved;
    int64_t rtStart;
    int64_t rtStop;
} MP4_CODEC_FRAME;

/* One unit; the data stays valid until the next deliver call or the session's end. */
typedef struct MP4_CODEC_UNIT {
    uint64_t reserved;
    uint8_t* data;
    int32_t length;
    int32_t frameType;
    int64_t rtStart;
    int64_t rtStop; /* ENCODED_FRAME_MOVE_TIMES when rtStart is the picture's own start */
} MP4_CODEC_UNIT;

#ifdef __cplusplus
extern "C" {
#endif
typedef int32_t (*PFN_KRV_MP4_ENC_initialize)(void);
typedef int32_t (*PFN_KRV_MP4_encoder_create)(MP4_CODEC_PARAM* param);
typedef int32_t (*PFN_KRV_MP4_encoder_encode)(void* session, MP4_CODEC_FRAME* frame);
typedef int32_t (*PFN_KRV_MP4_encoder_distroy)(void* session);
typedef int32_t (*PFN_KRV_MP4_encoder_reset)(void* session);
typedef int32_t (*PFN_KRV_MP4_encoder_deliver)(void* session, MP4_CODEC_UNIT* unit);
#ifdef __cplusplus
}
#endif

/* The session handle of a block, as the other exports take it. */
static inline void* Mp4SessionHandle(uint32_t session) { return (void*)(uintptr_t)session; }

KV_STATIC_ASSERT(sizeof(MP4_CODEC_PARAM) == MP4_CODEC_PARAM_SIZE, "MP4_CODEC_PARAM size");
KV_STATIC_ASSERT(offsetof(MP4_CODEC_PARAM, target_frame_rate) == 28 && offsetof(MP4_CODEC_PARAM, target_bit_rate) == 40 &&
                     offsetof(MP4_CODEC_PARAM, quantizer) == 56 && offsetof(MP4_CODEC_PARAM, enable_bvop) == 68,
                 "MP4_CODEC_PARAM");
KV_STATIC_ASSERT(offsetof(MP4_CODEC_PARAM, enable_4mv) == 84 && offsetof(MP4_CODEC_PARAM, target_aspect_x) == 100 &&
                     offsetof(MP4_CODEC_PARAM, word_400) == 120 && offsetof(MP4_CODEC_PARAM, thread_num) == 124 &&
                     offsetof(MP4_CODEC_PARAM, extension) == 128,
                 "MP4_CODEC_PARAM");
KV_STATIC_ASSERT(sizeof(MP4_CODEC_FRAME) == 40 && offsetof(MP4_CODEC_FRAME, cbOut) == 16 &&
                     offsetof(MP4_CODEC_FRAME, rtStart) == 24,
                 "MP4_CODEC_FRAME");
KV_STATIC_ASSERT(sizeof(MP4_CODEC_UNIT) == 40 && offsetof(MP4_CODEC_UNIT, data) == 8 &&
                     offsetof(MP4_CODEC_UNIT, frameType) == 20 && offsetof(MP4_CODEC_UNIT, rtStart) == 24,
                 "MP4_CODEC_UNIT");

#endif
