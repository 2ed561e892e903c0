/* The Motion JPEG codec library's parameter block and exports (KVMJpegEnc). Plain C. */
#ifndef KV_MJPEG_CODEC_H
#define KV_MJPEG_CODEC_H

#include <stddef.h>
#include <stdint.h>

#include "KVParamRecords.h"

#define MJPEG_SESSION_KIND 5 /* first argument of MJPEG_CreateEncoderSession */

typedef struct MJPEG_CODEC_PARAM {
    int32_t target_width;
    int32_t target_height;
    int32_t source_pitch; /* a 12-bit bitmap row of the source width; the planes' own strides are used */
    int32_t quality;      /* JPEG quality, 1 to 100 */
    int32_t bit_rate;     /* kbit/s */
    int32_t frame_rate;   /* whole frames per second */
    int32_t rate_control; /* 0: every picture at the quality; 1: the bit rate, the quality as the best */
} MJPEG_CODEC_PARAM;

#ifdef __cplusplus
extern "C" {
#endif
typedef int32_t (*PFN_MJPEG_CreateEncoderSession)(int32_t kind, MJPEG_CODEC_PARAM* param, void* reserved,
                                                  void** session);
/* y: contiguous 4:2:0 planes of the target size. *size: the output buffer's capacity; raised
 * to what the picture needs when it does not fit. *length: the picture's bytes, 0 for none.
 * Negative on failure. */
typedef int32_t (*PFN_MJPEG_Encode)(void* session, const uint8_t* y, int32_t* size, uint8_t* out, int32_t* length);
typedef int32_t (*PFN_MJPEG_DeleteEncoderSession)(void** session);
#ifdef __cplusplus
}
#endif

KV_STATIC_ASSERT(sizeof(MJPEG_CODEC_PARAM) == 28, "MJPEG_CODEC_PARAM");

#endif
