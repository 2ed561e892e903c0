/* The H.263 codec library's records and exports (KVH263EncPro). Natural 64-bit layout, the
 * field order they always had. Plain C. */
#ifndef KV_H263_CODEC_H
#define KV_H263_CODEC_H

#include <stddef.h>
#include <stdint.h>

#include "KVParamRecords.h"

/* H263_SetEncoderParam ids. */
#define H263_PARAM_MOTION_COMPLEXITY 0x1003u /* value: pointer to an int32_t */

/* rate_mode */
#define H263_RATE_QUALITY 0  /* a fixed quantiser from quality_rank */
#define H263_RATE_CONSTANT 1 /* the bit rate under a rate buffer */
#define H263_RATE_VARIABLE 2 /* the bit rate on average, peaks up to twice it */
#define H263_RATE_AVERAGE 3  /* the bit rate on average */

typedef struct H263_CODEC_PARAM {
    int32_t target_width;
    int32_t target_height;
    int32_t key_frame_interval;
    int32_t frame_rate; /* whole frames per second */
    int32_t rate_mode;
    int32_t bit_rate; /* bit/s */
    int32_t quality_rank;
    int32_t reserved[2];
} H263_CODEC_PARAM;

/* One frame. pbYUV: the contiguous 4:2:0 planes of the target size, or null to ask for a
 * picture the library still holds. pbOut: the output buffer (at least
 * H263CodecOutputCapacity bytes), or null; the library points it at its own memory when it
 * returns a picture that has no lent buffer. length: written by every call, 0 for none. */
typedef struct H263_CODEC_FRAME {
    uint8_t* pbYUV;
    uint32_t reserved0;
    uint32_t align_pad0;
    uint8_t* pbOut;
    int32_t length;
    uint32_t reserved1;
    int32_t cleared; /* set to 0 before every call */
    uint32_t align_pad1;
} H263_CODEC_FRAME;

static inline size_t H263CodecOutputCapacity(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    return (size_t)width * (size_t)height * 3u / 2u;
}

#ifdef __cplusplus
extern "C" {
#endif
typedef void* (*PFN_H263_CreateEncoder)(H263_CODEC_PARAM* param);
typedef int32_t (*PFN_H263_SetEncoderParam)(void* session, uint32_t id, void* value);
/* The picture's byte count (also written to length), negative on failure. */
typedef int32_t (*PFN_H263_Encode)(void* session, H263_CODEC_FRAME* frame);
typedef int32_t (*PFN_H263_DeleteEncoder)(void* session);
#ifdef __cplusplus
}
#endif

KV_STATIC_ASSERT(sizeof(H263_CODEC_PARAM) == 36 && offsetof(H263_CODEC_PARAM, quality_rank) == 24, "H263_CODEC_PARAM");
KV_STATIC_ASSERT(sizeof(H263_CODEC_FRAME) == 40 && offsetof(H263_CODEC_FRAME, pbOut) == 16 &&
                     offsetof(H263_CODEC_FRAME, length) == 24 && offsetof(H263_CODEC_FRAME, cleared) == 32,
                 "H263_CODEC_FRAME");

#endif
