/* The MPEG-1 and MPEG-2 codec libraries' records and exports. KVMpeg1EncPro and
 * KVMpeg2EncPro take the same parameter block and frame record and have one export set; the
 * MPEG-1 and MPEG-2 codec objects fill the block each from its own record layout.
 *
 * The parameter block keeps its words in their places on 64-bit; the user-data pointer after
 * the last word takes its natural 8 bytes. The frame record is natural 64-bit with the field
 * order it always had. Code names fields, never byte offsets. Plain C. */
#ifndef KV_MPEG_CODEC_H
#define KV_MPEG_CODEC_H

#include <stddef.h>
#include <stdint.h>

#include "KVParamRecords.h"

#define MPEG_CODEC_PARAM_HEADER 168 /* word 0: the bytes of the words in front of userData */
#define MPEG_CODEC_PARAM_VERSION 2  /* word 1 */
#define MPEG_CODEC_PARAM_MAGIC 0x777777 /* word 2 */

/* aspect_code: MPEG-2 codes 1 square samples, 2 4:3, 3 16:9 display; MPEG-1 codes 1 to 14 are
 * the standard's pel aspect ratios (8: 4:3 at 625 lines, 12: 4:3 at 525 lines). */
#define MPEG_ASPECT_SQUARE 1
#define MPEG2_ASPECT_4_3 2
#define MPEG2_ASPECT_16_9 3

/* bitrate_mode */
#define MPEG_BITRATE_CONSTANT 0
#define MPEG_BITRATE_VARIABLE 1

typedef struct MPEG_CODEC_PARAM {
    int32_t header_bytes; /* MPEG_CODEC_PARAM_HEADER */
    int32_t version;      /* MPEG_CODEC_PARAM_VERSION */
    int32_t magic;        /* MPEG_CODEC_PARAM_MAGIC */
    int32_t word3;        /* 0 */
    int32_t frames_in_group;
    int32_t frames_in_subgroup;
    int32_t video_format_type; /* after the codec object's demotion: 0, 1 (VCD), 2, 3 (SVCD), 4 (DVD) */
    int32_t fieldmode;
    int32_t target_width;
    int32_t target_height;
    int32_t aspect_code;
    int32_t frame_rate_code; /* frame_rate_code of MPEG video, 1 to 8 */
    int32_t bit_rate;        /* bit/s */
    int32_t profile;
    int32_t level;
    int32_t word15; /* 1 */
    int32_t chroma_format;
    int32_t video_format;
    int32_t color_primaries;
    int32_t transfer_characteristics;
    int32_t matrix_coefficients;
    int32_t display_width;
    int32_t display_height;
    int32_t topfirst; /* -1 not set */
    int32_t prog_frame;
    int32_t forw_hor_f_code;
    int32_t forw_vert_f_code;
    int32_t back_hor_f_code;
    int32_t back_vert_f_code;
    int32_t closed_gop;
    int32_t repeat_sequence_hdr;
    int32_t me_performance;
    int32_t bitrate_mode;
    int32_t bitrate_mode_again; /* the same value once more */
    int32_t vbr_maximum_bit_rate; /* bit/s */
    int32_t vbr_average_bit_rate; /* bit/s */
    int32_t vbv_buffer_size;      /* units of 16384 bits, 0: the format's own */
    int32_t encode_mode;
    int32_t reserved[4];
    const uint8_t* userData; /* sequence user data, or null */
    int32_t userData_length;
    uint32_t align_pad0;
} MPEG_CODEC_PARAM;

/* One frame. pbYUV: the contiguous 4:2:0 planes of the target size; null (with pbOut null)
 * asks for a picture the library still holds. pbOut: the output buffer lent with the frame,
 * holding at least MpegCodecOutputCapacity bytes, or null. The library rewrites pbOut and the
 * times to those of the picture it returns. */
typedef struct MPEG_CODEC_FRAME {
    uint8_t* pbYUV;
    uint8_t* pbOut;
    int64_t rtStart;
    int64_t rtStop; /* ENCODED_FRAME_MOVE_TIMES when rtStart is the picture's own start */
} MPEG_CODEC_FRAME;

/* The bytes an output buffer lent to the MPEG-1 or MPEG-2 library must hold: the frame
 * record carries no size, so the library writes at most this much (what the filter's output
 * buffers hold). */
static inline size_t MpegCodecOutputCapacity(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    return (size_t)width * (size_t)height * 3u / 2u;
}

#ifdef __cplusplus
extern "C" {
#endif
typedef void* (*PFN_Createncoder_api)(void);
typedef int32_t (*PFN_OmduSetEncoderParams_api)(void* session, MPEG_CODEC_PARAM* param);
/* The bytes of the picture written to pbOut, 0 when none is ready, negative on failure. */
typedef int32_t (*PFN_OmduEncodeVideoFrame_api)(void* session, MPEG_CODEC_FRAME* frame);
typedef int32_t (*PFN_OmduFinishEncodeVideo_api)(void* session);
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* kbit/s as the bit/s the block carries, held within 32 bits. */
static inline int32_t MpegCodecBitsPerSecond(int32_t kbps) {
    const int64_t bits = (int64_t)kbps * 1000;
    return bits < INT32_MIN ? INT32_MIN : bits > INT32_MAX ? INT32_MAX : (int32_t)bits;
}

/* The block's fields that the MPEG-1 and MPEG-2 parts of ENCODER_PARAM both name, filled from
 * either part (the module's codec objects and the wrapper library that takes the record). */
template <typename Part>
inline void MpegCodecFillPart(const Part& part, MPEG_CODEC_PARAM* p) {
    p->frames_in_group = part.frames_in_group;
    p->frames_in_subgroup = part.frames_in_subgroup;
    p->forw_hor_f_code = part.forw_hor_f_code;
    p->forw_vert_f_code = part.forw_vert_f_code;
    p->back_hor_f_code = part.back_hor_f_code;
    p->back_vert_f_code = part.back_vert_f_code;
    p->closed_gop = part.closed_gop;
    p->repeat_sequence_hdr = part.repeat_sequence_hdr;
    p->me_performance = part.me_performance;
    p->bitrate_mode = p->bitrate_mode_again = part.bitrate_mode;
    p->vbr_maximum_bit_rate = MpegCodecBitsPerSecond(part.vbr_maximum_bit_rate);
    p->vbr_average_bit_rate = MpegCodecBitsPerSecond(part.vbr_average_bit_rate);
    p->vbv_buffer_size = part.vbv_buffer_size;
    p->encode_mode = part.encode_mode;
    p->userData = part.userData;
    p->userData_length = part.userData_length;
}

/* The MPEG-2 part's own fields on top of those. */
template <typename Mpeg2Part>
inline void MpegCodecFillMpeg2Part(const Mpeg2Part& m, MPEG_CODEC_PARAM* p) {
    MpegCodecFillPart(m, p);
    p->fieldmode = m.fieldmode;
    p->profile = m.profile;
    p->level = m.level;
    p->chroma_format = m.chroma_format;
    p->video_format = m.video_format;
    p->color_primaries = m.color_primaries;
    p->transfer_characteristics = m.transfer_characteristics;
    p->matrix_coefficients = m.matrix_coefficients;
    p->topfirst = m.topfirst;
    p->prog_frame = m.prog_frame;
}
#endif

KV_STATIC_ASSERT(offsetof(MPEG_CODEC_PARAM, frames_in_group) == 16 && offsetof(MPEG_CODEC_PARAM, aspect_code) == 40 &&
                     offsetof(MPEG_CODEC_PARAM, display_width) == 84 && offsetof(MPEG_CODEC_PARAM, closed_gop) == 116,
                 "MPEG_CODEC_PARAM");
KV_STATIC_ASSERT(offsetof(MPEG_CODEC_PARAM, bitrate_mode) == 128 && offsetof(MPEG_CODEC_PARAM, encode_mode) == 148 &&
                     offsetof(MPEG_CODEC_PARAM, userData) == MPEG_CODEC_PARAM_HEADER &&
                     offsetof(MPEG_CODEC_PARAM, userData_length) == 176 && sizeof(MPEG_CODEC_PARAM) == 184,
                 "MPEG_CODEC_PARAM");
KV_STATIC_ASSERT(sizeof(MPEG_CODEC_FRAME) == 32 && offsetof(MPEG_CODEC_FRAME, rtStart) == 16, "MPEG_CODEC_FRAME");

#endif
