/* The encoder parameter record (record id 0x100): a header, a common part, a reserved
 * stretch and, from ENCODER_PARAM_CODEC_PART_OFFSET, a part laid out by the codec format.
 * One declaration serves applications, the module and every codec library.
 *
 * Each format's record has a fixed size (ENCODER_PARAM_SIZE_*). Pointer fields are 8 bytes
 * here; fields after a pointer sit at their natural alignment and the reserved tail or the
 * codec extension block of that part is shorter by what the pointer took, so the sizes stay
 * as they always were. Code names fields and sizes, never byte offsets. Plain C. */
#ifndef KV_ENCODER_PARAM_H
#define KV_ENCODER_PARAM_H

#include <stddef.h>

#include "KVH264Profiles.h"
#include <stdint.h>

#include "KVCodecTypes.h"
#include "KVParamRecords.h"

/* Record size by format. */
#define ENCODER_PARAM_SIZE_MPEG1 1384u /* MPEG-1, VCD */
/* Every size here counts from the start of the record, header included, and not from the codec
   part. MPEG-1 has a part of 1088 bytes, and 296 + 1088 = 1384. */
#define ENCODER_PARAM_SIZE_MPEG2 1432u /* MPEG-2, SVCD, DVD */
#define ENCODER_PARAM_SIZE_H264 1504u
#define ENCODER_PARAM_SIZE_MPEG4 1432u
#define ENCODER_PARAM_SIZE_VC1 1440u
#define ENCODER_PARAM_SIZE_MJPEG 312u
#define ENCODER_PARAM_SIZE_H263 320u
/* The H.264 record is the largest, so it also sets sizeof(ENCODER_PARAM). If another part outgrew
   it, this name would have to move to that format, or the size check below stops the build. */
#define ENCODER_PARAM_SIZE_MAX ENCODER_PARAM_SIZE_H264
/* The last common field, manager, is an 8-byte pointer at 80, so the named fields end at 88. */
#define ENCODER_PARAM_COMMON_END 88u        /* end of the named common fields */
/* A multiple of 8, so parts that hold pointers or doubles can start here without padding before
   them. */
#define ENCODER_PARAM_CODEC_PART_OFFSET 296u /* where the codec part starts */

/* preset_mode bits of the H.264 part. */
#define H264_PRESET_GPU_LIBRARY 0x20000u /* asks for the GPU library of the own H.264 codec */
/* This and the flag above are separate single bits of one word, so they can be set together. Test
   them with a mask and not by comparing the whole word. */
#define H264_PRESET_FILTER_FLAG 0x40000u /* set by the filter core */

/* Lies outside 1 to 50 and so reads as no initial QP. H264_CODEC_INIT_QP_NONE in the library's
   block has the same number, but there a valid QP is stored less 26. */
#define H264_INIT_QP_NONE 255
#define H264_CODEC_WORD_COUNT 7
/* Fills the part from byte 564 up to last_word: 564 + 936 = 1500. A new field placed before the
   block must be paid for by shortening it by the same number of bytes. */
#define H264_EXTENSION_SIZE 936   /* codec extension block, copied unchanged into the library's block */
#define MPEG4_EXTENSION_SIZE 1024 /* likewise for MPEG-4 */
#define MPEG2_RESERVED_SIZE 1012
#define MPEG1_RESERVED_SIZE 1016
#define VC1_RESERVED_SIZE 1020

/* This struct is used twice: at byte 296 of the record and, whole, at byte 24 of H264_CODEC_PARAM.
   Both places are multiples of 8, so the inner padding is the same in each. Moving or resizing a
   field changes both layouts, and the checks in both headers must still hold. */
typedef struct H264_ENCODER_PART {
    uint32_t preset_mode;
    int32_t profile;
    int32_t level;
    int32_t idr_interval;
    int32_t successive_bframes;
    int32_t num_slices;
    int32_t thread_count;
    int32_t closed_gop;
    int32_t enable_adaptive_gop;
    int32_t entropy_method; /* 1 CAVLC, 0 CABAC */
    /* Nonzero means deblocking is on here. The library's block holds the opposite sense in the
       same field, so copying this part over as it stands would turn the filter the wrong way; the
       value has to be negated. */
    int32_t enable_deblock;
    int32_t me_method;
    int32_t maxnum_ref_forward;
    int32_t pre_process;
    int32_t interlace;
    int32_t top_field_first;
    int32_t video_quality_level;
    int32_t rate_control_type;
    int32_t quality_rank;
    int32_t qp_i;
    int32_t qp_p;
    int32_t qp_b;
    int32_t bit_rate_buffer_size;
    int32_t enable_skip_frame;
    int32_t max_bit_rate;
    int32_t realtime;
    /* The 26 four-byte fields before it take 104 bytes, which puts this double at 400, already a
       multiple of 8. Adding or removing one word above would make the compiler insert padding and
       shift what follows. */
    double delay;
    int32_t intra_mode;
    int32_t inter_p_mode;
    int32_t inter_b_mode;
    int32_t use_hadamard;
    int32_t search_range;
    int32_t subpixel_mode;
    int32_t use_bframe_ref;
    int32_t use_weighted_prediction;
    int32_t alpha_offset;
    int32_t beta_offset;
    int32_t use_default_matrix;
    /* Spells out the gap the compiler would leave anyway: use_default_matrix ends at 452 and the
       next pointer needs 456. */
    uint32_t align_pad0;
    /* Only the address is in the record. Copying the record copies the pointer and not the matrix,
       so both copies refer to the same memory. */
    void* f_matrix;
    int32_t pixel_depth;
    int32_t vui_present_flag;
    int32_t sequence_end_code;
    int32_t quant_Cb_offset;
    int32_t quant_Cr_offset;
    /* Covers bytes 484 to 487, so that hDevice starts at 488. */
    uint32_t align_pad1;
    void* hDevice;
    int32_t cpu_usage_percent;
    /* Covers bytes 500 to 503, so that pContext starts at 504. */
    uint32_t align_pad2;
    void* pContext;
    int32_t repeat_headers;
    int32_t use_aud_unit;
    /* The library's block takes this less 26: 30 becomes 4, 1 becomes -25 and 50 becomes 24.
       Values such as 0 or 51 become H264_CODEC_INIT_QP_NONE. */
    int32_t init_qp; /* 1 to 50 are used; anything else means none */
    int32_t frame_packing_type;
    int32_t codec_words[H264_CODEC_WORD_COUNT]; /* passed unchanged to the library */
    int32_t codec_word_last;                    /* likewise; the defaults leave it alone */
    uint32_t kv_GPUType;
    /* Bytes here, but H264_HEADER_OVERRIDE_WORD counts the block in 4-byte words: word 10 starts
       at byte 40 of it. The block starts at 564, a multiple of 4, so those words are aligned. */
    uint8_t extension[H264_EXTENSION_SIZE];
    /* Closes the record at 1504. In H264_CODEC_PARAM the same field is zero. */
    uint32_t last_word; /* neither read nor written by the defaults */
} H264_ENCODER_PART;

/* Serves MPEG-2, SVCD and DVD alike; the three ids share one record size and differ only in the
   format nibble. */
typedef struct MPEG2_ENCODER_PART {
    int32_t profile;
    int32_t level;
    int32_t frames_in_group;
    int32_t frames_in_subgroup;
    int32_t closed_gop;
    int32_t repeat_sequence_hdr;
    int32_t fieldmode;
    int32_t chroma_format;
    int32_t video_format;
    int32_t color_primaries;
    int32_t transfer_characteristics;
    int32_t matrix_coefficients;
    int32_t bitrate_mode;
    int32_t vbr_maximum_bit_rate;
    int32_t vbr_average_bit_rate;
    int32_t vbv_buffer_size;
    int32_t display_horizontal_size;
    int32_t display_vertical_size;
    int32_t topfirst;
    int32_t prog_frame;
    int32_t forw_hor_f_code;
    int32_t forw_vert_f_code;
    int32_t back_hor_f_code;
    int32_t back_vert_f_code;
    int32_t me_performance;
    /* The 25 words above end at 396, and the pointer below needs 400. */
    uint32_t align_pad0;
    uint8_t* userData;
    /* Length of the data behind userData. The data itself is outside the record, so it is not
       counted in the record size. */
    int32_t userData_length;
    int32_t encode_mode;
    /* Runs from 416 to 1428, where last_word begins. */
    uint8_t reserved[MPEG2_RESERVED_SIZE];
    uint32_t last_word;
} MPEG2_ENCODER_PART;

/* Resembles the MPEG-2 part but does not line up with it: there is no profile or level in front,
   and encode_mode comes before userData and not after the length. A field must be read through the
   part of its own format. */
typedef struct MPEG1_ENCODER_PART {
    int32_t frames_in_group;
    int32_t frames_in_subgroup;
    int32_t closed_gop;
    int32_t repeat_sequence_hdr;
    int32_t bitrate_mode;
    int32_t vbr_maximum_bit_rate;
    int32_t vbr_average_bit_rate;
    int32_t vbv_buffer_size;
    int32_t forw_hor_f_code;
    int32_t forw_vert_f_code;
    int32_t back_hor_f_code;
    int32_t back_vert_f_code;
    int32_t me_performance;
    int32_t encode_mode;
    /* Fourteen words come first, 56 bytes, so the pointer falls on 352 and needs no padding word
       as the MPEG-2 part does. */
    uint8_t* userData;
    int32_t userData_length;
    /* Starts straight after the length, at 364, and ends at 1380. */
    uint8_t reserved[MPEG1_RESERVED_SIZE];
    uint32_t last_word;
} MPEG1_ENCODER_PART;

/* MPEG-4: the unnamed words keep the name of the place they always had, which is how the
 * codec object's mapping into the library's block refers to them. */
typedef struct MPEG4_ENCODER_PART {
    /* The number in such a name is the byte offset from the start of the whole record and not from
       this part: word_308 is 12 bytes into the part. Inserting a field would make the names below
       it false, and the offset checks would fail. */
    int32_t reserved_296;
    int32_t profile; /* 1 simple profile */
    int32_t level;
    int32_t word_308;
    int32_t word_312;
    int32_t word_316;
    int32_t word_320;
    int32_t key_frame_interval;
    int32_t enable_bvop;
    int32_t bvop_count;
    int32_t closed_gop;
    int32_t word_340;
    int32_t bitrate_mode;
    int32_t reserved_348;
    int32_t word_352;
    int32_t quantizer;
    int32_t word_360;
    int32_t word_364;
    /* The one float among the words of this part. It is 4 bytes like its neighbours, so a copy
       through an integer field must carry the bits over and not convert the value. */
    float value_368;
    int32_t complexity;
    int32_t mv_range;
    int32_t word_380;
    int32_t enable_4mv;
    int32_t half_pixel;
    int32_t word_392;
    int32_t thread_num;
    int32_t word_400;
    /* Begins at 404 and takes 1024 bytes, which puts last_word at 1428. The part has no pointers,
       so it needs no padding words. */
    uint8_t extension[MPEG4_EXTENSION_SIZE];
    uint32_t last_word;
} MPEG4_ENCODER_PART;

/* Thirty words, then the reserved tail. The numbered names count from the start of the record here
   too, so word_412 is the last word before reserved at 416. */
typedef struct VC1_ENCODER_PART {
    int32_t word_296;
    int32_t profile;
    int32_t word_304;
    int32_t key_frame_interval;
    int32_t successive_bframes;
    int32_t word_316;
    int32_t word_320;
    int32_t word_324;
    int32_t loop_filter;
    int32_t word_332;
    int32_t denoise;
    int32_t word_340;
    int32_t word_344;
    int32_t word_348;
    int32_t median_filter;
    int32_t word_356;
    int32_t word_360;
    int32_t word_364;
    int32_t word_368;
    int32_t word_372;
    int32_t word_376;
    int32_t word_380;
    int32_t field_mode;
    int32_t word_388;
    int32_t word_392;
    int32_t word_396;
    int32_t word_400;
    int32_t word_404;
    int32_t word_408;
    int32_t word_412;
    uint8_t reserved[VC1_RESERVED_SIZE];
    uint32_t last_word;
} VC1_ENCODER_PART;

/* Just four words with no reserved tail, which makes this the shortest record: 296 + 16 = 312. A
   new field would change the record size. */
typedef struct MJPEG_ENCODER_PART {
    int32_t rate_control;
    int32_t bitrate_mode;
    int32_t quality_rank; /* 0 high, 1 mean, 2 low quality */
    int32_t codec_word;
} MJPEG_ENCODER_PART;

/* The first three fields sit at the same offsets as in the Motion JPEG part; from 308 on the two
   differ. */
typedef struct H263_ENCODER_PART {
    /* A two-way choice. The library's own rate_mode in H263_CODEC_PARAM has four values, 0 to 3,
       so the two fields are not on the same scale. */
    int32_t rate_control; /* 0 quality oriented, 1 bit-rate oriented */
    int32_t bitrate_mode;
    int32_t quality_rank;
    int32_t key_frame_interval;
    int32_t motion_complexity;
    /* Brings the record from 316 to its fixed 320 bytes. */
    int32_t reserved;
} H263_ENCODER_PART;

/* The struct is as large as the H.264 record, while records of other formats are shorter. Where
   storage holds only the format's own size, copy that many bytes and not sizeof(ENCODER_PARAM): a
   Motion JPEG record has 312 bytes, and a whole-struct copy would touch 1504. */
typedef struct ENCODER_PARAM {
    uint32_t id;   /* PARAM_ID_ENCODER */
    /* EncoderParamSizeOf gives the value for a codec type id. */
    uint32_t size; /* the format's record size */
    uint32_t video_format_type;
    int32_t width;
    int32_t height;
    /* The H.264 block uses the same unit, but bit_rate in H263_CODEC_PARAM is in bit/s: 1500 here
       corresponds to 1500000 there. */
    int32_t target_bit_rate; /* kbit/s */
    int32_t aspect_ratio_y;  /* the vertical term comes first */
    int32_t aspect_ratio_x;
    double frame_rate;
    int32_t target_width;
    int32_t target_height;
    /* The libraries take narrower types: a float in H264_CODEC_PARAM and whole frames per second
       in H263_CODEC_PARAM, where a rate such as 29.97 cannot be held exactly. */
    double target_frame_rate;
    /* The horizontal term comes first here, the reverse of the source pair above and of
       H264_CODEC_PARAM. Copy the two by name, since copying them as a block would swap them. */
    int32_t target_aspect_x;
    int32_t target_aspect_y;
    /* Edges and not a width and height. With a 1920x1080 source, four zeros stand for the whole
       picture: left 0, top 0, right 1920, bottom 1080. */
    int32_t rt_source_left;
    int32_t rt_source_top;
    int32_t rt_source_right;  /* 0: source width */
    int32_t rt_source_bottom; /* 0: source height */
    /* A plain COM pointer: copying the record does not add a reference, so the object must be kept
       alive by some other reference while a copy is in use. */
    IDirect3DDeviceManager9* manager;
    /* 296 - 88 = 208 bytes. Because the length is computed, a new common field needs only
       ENCODER_PARAM_COMMON_END raised, and the codec part stays where it is. */
    uint8_t reserved[ENCODER_PARAM_CODEC_PART_OFFSET - ENCODER_PARAM_COMMON_END];
    /* All parts overlay the same bytes, so the format decides which member may be used. Byte 300,
       for example, is profile in H.264, level in MPEG-2, frames_in_subgroup in MPEG-1 and
       bitrate_mode in Motion JPEG. */
    union {
        H264_ENCODER_PART h264;
        MPEG2_ENCODER_PART mpeg2;
        MPEG1_ENCODER_PART mpeg1;
        MPEG4_ENCODER_PART mpeg4;
        VC1_ENCODER_PART vc1;
        MJPEG_ENCODER_PART mjpeg;
        H263_ENCODER_PART h263;
    };
} ENCODER_PARAM;

/* The record size of a codec type id's format; 0 for a format nibble that has no record. */
static inline uint32_t EncoderParamSizeOf(uint32_t codecType) {
    /* Engine bits and the any-engine flag are masked off first, so 0x05, 0x25 and 0x8005 all reach
       the H.264 case and give 1504. */
    switch (EncodeFormatOf(codecType)) {
        case ENCODE_MPEG1:
        case ENCODE_VCD: return ENCODER_PARAM_SIZE_MPEG1;
        case ENCODE_MPEG2:
        case ENCODE_SVCD:
        case ENCODE_DVD: return ENCODER_PARAM_SIZE_MPEG2;
        case ENCODE_H264: return ENCODER_PARAM_SIZE_H264;
        case ENCODE_MPEG4: return ENCODER_PARAM_SIZE_MPEG4;
        case ENCODE_VC1: return ENCODER_PARAM_SIZE_VC1;
        case ENCODE_MJPEG: return ENCODER_PARAM_SIZE_MJPEG;
        case ENCODE_H263: return ENCODER_PARAM_SIZE_H263;
        /* Reached by nibbles 10 to 15. Callers have to test for 0 before using the result as a
           length. */
        default: return 0;
    }
}

/* Also accepts a nested name such as h264.profile, which gives the offset within the whole record. */
#define KV_EP_OFFSET(field) offsetof(ENCODER_PARAM, field)
/* The null pointer is not followed, since sizeof looks only at the type of its operand. The result
   is where a part ends in the record, any padding at its tail included. */
#define KV_EP_PART_END(part) (ENCODER_PARAM_CODEC_PART_OFFSET + sizeof(((ENCODER_PARAM*)0)->part))

/* Layout checks: every size and every offset. */
KV_STATIC_ASSERT(sizeof(ENCODER_PARAM) == ENCODER_PARAM_SIZE_MAX, "ENCODER_PARAM size");
/* Record sizes are checked one by one because sizeof(ENCODER_PARAM) shows only the largest; a
   shorter part could change its length without the check above noticing. */
KV_STATIC_ASSERT(KV_EP_PART_END(h264) == ENCODER_PARAM_SIZE_H264, "H.264 record size");
KV_STATIC_ASSERT(KV_EP_PART_END(mpeg2) == ENCODER_PARAM_SIZE_MPEG2, "MPEG-2 record size");
KV_STATIC_ASSERT(KV_EP_PART_END(mpeg1) == ENCODER_PARAM_SIZE_MPEG1, "MPEG-1 record size");
KV_STATIC_ASSERT(KV_EP_PART_END(mpeg4) == ENCODER_PARAM_SIZE_MPEG4, "MPEG-4 record size");
KV_STATIC_ASSERT(KV_EP_PART_END(vc1) == ENCODER_PARAM_SIZE_VC1, "VC-1 record size");
KV_STATIC_ASSERT(KV_EP_PART_END(mjpeg) == ENCODER_PARAM_SIZE_MJPEG, "MJPEG record size");
KV_STATIC_ASSERT(KV_EP_PART_END(h263) == ENCODER_PARAM_SIZE_H263, "H.263 record size");

/* Header and common part. */
KV_STATIC_ASSERT(KV_EP_OFFSET(id) == 0 && KV_EP_OFFSET(size) == 4, "header");
KV_STATIC_ASSERT(KV_EP_OFFSET(video_format_type) == 8 && KV_EP_OFFSET(width) == 12 && KV_EP_OFFSET(height) == 16,
                 "common");
KV_STATIC_ASSERT(KV_EP_OFFSET(target_bit_rate) == 20 && KV_EP_OFFSET(aspect_ratio_y) == 24 &&
                     KV_EP_OFFSET(aspect_ratio_x) == 28 && KV_EP_OFFSET(frame_rate) == 32,
                 "common");
/* The two words at 40 and 44 keep the double at 48 aligned without padding. */
KV_STATIC_ASSERT(KV_EP_OFFSET(target_width) == 40 && KV_EP_OFFSET(target_height) == 44 &&
                     KV_EP_OFFSET(target_frame_rate) == 48,
                 "common");
KV_STATIC_ASSERT(KV_EP_OFFSET(target_aspect_x) == 56 && KV_EP_OFFSET(target_aspect_y) == 60, "common");
KV_STATIC_ASSERT(KV_EP_OFFSET(rt_source_left) == 64 && KV_EP_OFFSET(rt_source_top) == 68 &&
                     KV_EP_OFFSET(rt_source_right) == 72 && KV_EP_OFFSET(rt_source_bottom) == 76,
                 "common");
/* Ties ENCODER_PARAM_COMMON_END to the real end of the named fields. A field added without raising
   the constant fails here. */
KV_STATIC_ASSERT(KV_EP_OFFSET(manager) == 80 && KV_EP_OFFSET(reserved) == ENCODER_PARAM_COMMON_END, "common");
/* One member is enough for the start, as all members of a union begin at the same address. */
KV_STATIC_ASSERT(KV_EP_OFFSET(h264) == ENCODER_PARAM_CODEC_PART_OFFSET, "codec part");

/* H.264 part. */
KV_STATIC_ASSERT(KV_EP_OFFSET(h264.preset_mode) == 296 && KV_EP_OFFSET(h264.profile) == 300 &&
                     KV_EP_OFFSET(h264.level) == 304 && KV_EP_OFFSET(h264.idr_interval) == 308,
                 "H.264 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(h264.successive_bframes) == 312 && KV_EP_OFFSET(h264.num_slices) == 316 &&
                     KV_EP_OFFSET(h264.thread_count) == 320 && KV_EP_OFFSET(h264.closed_gop) == 324,
                 "H.264 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(h264.enable_adaptive_gop) == 328 && KV_EP_OFFSET(h264.entropy_method) == 332 &&
                     KV_EP_OFFSET(h264.enable_deblock) == 336 && KV_EP_OFFSET(h264.me_method) == 340,
                 "H.264 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(h264.maxnum_ref_forward) == 344 && KV_EP_OFFSET(h264.pre_process) == 348 &&
                     KV_EP_OFFSET(h264.interlace) == 352 && KV_EP_OFFSET(h264.top_field_first) == 356,
                 "H.264 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(h264.video_quality_level) == 360 && KV_EP_OFFSET(h264.rate_control_type) == 364 &&
                     KV_EP_OFFSET(h264.quality_rank) == 368 && KV_EP_OFFSET(h264.qp_i) == 372,
                 "H.264 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(h264.qp_p) == 376 && KV_EP_OFFSET(h264.qp_b) == 380 &&
                     KV_EP_OFFSET(h264.bit_rate_buffer_size) == 384 && KV_EP_OFFSET(h264.enable_skip_frame) == 388,
                 "H.264 part");
/* The step from realtime at 396 to delay at 400 shows that no hidden padding precedes the double. */
KV_STATIC_ASSERT(KV_EP_OFFSET(h264.max_bit_rate) == 392 && KV_EP_OFFSET(h264.realtime) == 396 &&
                     KV_EP_OFFSET(h264.delay) == 400 && KV_EP_OFFSET(h264.intra_mode) == 408,
                 "H.264 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(h264.inter_p_mode) == 412 && KV_EP_OFFSET(h264.inter_b_mode) == 416 &&
                     KV_EP_OFFSET(h264.use_hadamard) == 420 && KV_EP_OFFSET(h264.search_range) == 424,
                 "H.264 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(h264.subpixel_mode) == 428 && KV_EP_OFFSET(h264.use_bframe_ref) == 432 &&
                     KV_EP_OFFSET(h264.use_weighted_prediction) == 436 && KV_EP_OFFSET(h264.alpha_offset) == 440,
                 "H.264 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(h264.beta_offset) == 444 && KV_EP_OFFSET(h264.use_default_matrix) == 448,
                 "H.264 part");
/* From f_matrix on the fields take their 64-bit places. */
KV_STATIC_ASSERT(KV_EP_OFFSET(h264.f_matrix) == 456 && KV_EP_OFFSET(h264.pixel_depth) == 464 &&
                     KV_EP_OFFSET(h264.vui_present_flag) == 468 && KV_EP_OFFSET(h264.sequence_end_code) == 472,
                 "H.264 part");
/* The jump from 480 to 488 is one word plus align_pad1. The padding words are not checked by name,
   but the fields on either side fix them. */
KV_STATIC_ASSERT(KV_EP_OFFSET(h264.quant_Cb_offset) == 476 && KV_EP_OFFSET(h264.quant_Cr_offset) == 480 &&
                     KV_EP_OFFSET(h264.hDevice) == 488 && KV_EP_OFFSET(h264.cpu_usage_percent) == 496,
                 "H.264 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(h264.pContext) == 504 && KV_EP_OFFSET(h264.repeat_headers) == 512 &&
                     KV_EP_OFFSET(h264.use_aud_unit) == 516 && KV_EP_OFFSET(h264.init_qp) == 520,
                 "H.264 part");
/* Seven words from 528 end at 556, so a change of H264_CODEC_WORD_COUNT is caught here. */
KV_STATIC_ASSERT(KV_EP_OFFSET(h264.frame_packing_type) == 524 && KV_EP_OFFSET(h264.codec_words) == 528 &&
                     KV_EP_OFFSET(h264.codec_word_last) == 556 && KV_EP_OFFSET(h264.kv_GPUType) == 560,
                 "H.264 part");
/* The distance between these two, 936, is the extension block, so a wrong H264_EXTENSION_SIZE
   shows up as a misplaced last_word. */
KV_STATIC_ASSERT(KV_EP_OFFSET(h264.extension) == 564 && KV_EP_OFFSET(h264.last_word) == 1500, "H.264 part");

/* MPEG-2 part. */
KV_STATIC_ASSERT(KV_EP_OFFSET(mpeg2.profile) == 296 && KV_EP_OFFSET(mpeg2.level) == 300 &&
                     KV_EP_OFFSET(mpeg2.frames_in_group) == 304 && KV_EP_OFFSET(mpeg2.frames_in_subgroup) == 308,
                 "MPEG-2 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(mpeg2.closed_gop) == 312 && KV_EP_OFFSET(mpeg2.repeat_sequence_hdr) == 316 &&
                     KV_EP_OFFSET(mpeg2.fieldmode) == 320 && KV_EP_OFFSET(mpeg2.chroma_format) == 324,
                 "MPEG-2 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(mpeg2.video_format) == 328 && KV_EP_OFFSET(mpeg2.color_primaries) == 332 &&
                     KV_EP_OFFSET(mpeg2.transfer_characteristics) == 336 &&
                     KV_EP_OFFSET(mpeg2.matrix_coefficients) == 340,
                 "MPEG-2 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(mpeg2.bitrate_mode) == 344 && KV_EP_OFFSET(mpeg2.vbr_maximum_bit_rate) == 348 &&
                     KV_EP_OFFSET(mpeg2.vbr_average_bit_rate) == 352 && KV_EP_OFFSET(mpeg2.vbv_buffer_size) == 356,
                 "MPEG-2 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(mpeg2.display_horizontal_size) == 360 &&
                     KV_EP_OFFSET(mpeg2.display_vertical_size) == 364 && KV_EP_OFFSET(mpeg2.topfirst) == 368 &&
                     KV_EP_OFFSET(mpeg2.prog_frame) == 372,
                 "MPEG-2 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(mpeg2.forw_hor_f_code) == 376 && KV_EP_OFFSET(mpeg2.forw_vert_f_code) == 380 &&
                     KV_EP_OFFSET(mpeg2.back_hor_f_code) == 384 && KV_EP_OFFSET(mpeg2.back_vert_f_code) == 388,
                 "MPEG-2 part");
/* me_performance ends at 396 and userData starts at 400, which confirms the padding word between
   them. */
KV_STATIC_ASSERT(KV_EP_OFFSET(mpeg2.me_performance) == 392 && KV_EP_OFFSET(mpeg2.userData) == 400 &&
                     KV_EP_OFFSET(mpeg2.userData_length) == 408 && KV_EP_OFFSET(mpeg2.encode_mode) == 412,
                 "MPEG-2 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(mpeg2.reserved) == 416 && KV_EP_OFFSET(mpeg2.last_word) == 1428, "MPEG-2 part");

/* MPEG-1 part. */
KV_STATIC_ASSERT(KV_EP_OFFSET(mpeg1.frames_in_group) == 296 && KV_EP_OFFSET(mpeg1.frames_in_subgroup) == 300 &&
                     KV_EP_OFFSET(mpeg1.closed_gop) == 304 && KV_EP_OFFSET(mpeg1.repeat_sequence_hdr) == 308,
                 "MPEG-1 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(mpeg1.bitrate_mode) == 312 && KV_EP_OFFSET(mpeg1.vbr_maximum_bit_rate) == 316 &&
                     KV_EP_OFFSET(mpeg1.vbr_average_bit_rate) == 320 && KV_EP_OFFSET(mpeg1.vbv_buffer_size) == 324,
                 "MPEG-1 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(mpeg1.forw_hor_f_code) == 328 && KV_EP_OFFSET(mpeg1.forw_vert_f_code) == 332 &&
                     KV_EP_OFFSET(mpeg1.back_hor_f_code) == 336 && KV_EP_OFFSET(mpeg1.back_vert_f_code) == 340,
                 "MPEG-1 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(mpeg1.me_performance) == 344 && KV_EP_OFFSET(mpeg1.encode_mode) == 348 &&
                     KV_EP_OFFSET(mpeg1.userData) == 352 && KV_EP_OFFSET(mpeg1.userData_length) == 360,
                 "MPEG-1 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(mpeg1.reserved) == 364 && KV_EP_OFFSET(mpeg1.last_word) == 1380, "MPEG-1 part");

/* MPEG-4 part. */
KV_STATIC_ASSERT(KV_EP_OFFSET(mpeg4.reserved_296) == 296 && KV_EP_OFFSET(mpeg4.profile) == 300 &&
                     KV_EP_OFFSET(mpeg4.level) == 304 && KV_EP_OFFSET(mpeg4.word_308) == 308,
                 "MPEG-4 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(mpeg4.word_312) == 312 && KV_EP_OFFSET(mpeg4.word_316) == 316 &&
                     KV_EP_OFFSET(mpeg4.word_320) == 320 && KV_EP_OFFSET(mpeg4.key_frame_interval) == 324,
                 "MPEG-4 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(mpeg4.enable_bvop) == 328 && KV_EP_OFFSET(mpeg4.bvop_count) == 332 &&
                     KV_EP_OFFSET(mpeg4.closed_gop) == 336 && KV_EP_OFFSET(mpeg4.word_340) == 340,
                 "MPEG-4 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(mpeg4.bitrate_mode) == 344 && KV_EP_OFFSET(mpeg4.reserved_348) == 348 &&
                     KV_EP_OFFSET(mpeg4.word_352) == 352 && KV_EP_OFFSET(mpeg4.quantizer) == 356,
                 "MPEG-4 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(mpeg4.word_360) == 360 && KV_EP_OFFSET(mpeg4.word_364) == 364 &&
                     KV_EP_OFFSET(mpeg4.value_368) == 368 && KV_EP_OFFSET(mpeg4.complexity) == 372,
                 "MPEG-4 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(mpeg4.mv_range) == 376 && KV_EP_OFFSET(mpeg4.word_380) == 380 &&
                     KV_EP_OFFSET(mpeg4.enable_4mv) == 384 && KV_EP_OFFSET(mpeg4.half_pixel) == 388,
                 "MPEG-4 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(mpeg4.word_392) == 392 && KV_EP_OFFSET(mpeg4.thread_num) == 396 &&
                     KV_EP_OFFSET(mpeg4.word_400) == 400 && KV_EP_OFFSET(mpeg4.extension) == 404,
                 "MPEG-4 part");
/* 404 + 1024 = 1428, the same place as in the MPEG-2 part, since both records are 1432 bytes long. */
KV_STATIC_ASSERT(KV_EP_OFFSET(mpeg4.last_word) == 1428, "MPEG-4 part");

/* VC-1 part. */
KV_STATIC_ASSERT(KV_EP_OFFSET(vc1.word_296) == 296 && KV_EP_OFFSET(vc1.profile) == 300 &&
                     KV_EP_OFFSET(vc1.word_304) == 304 && KV_EP_OFFSET(vc1.key_frame_interval) == 308,
                 "VC-1 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(vc1.successive_bframes) == 312 && KV_EP_OFFSET(vc1.word_316) == 316 &&
                     KV_EP_OFFSET(vc1.word_320) == 320 && KV_EP_OFFSET(vc1.word_324) == 324,
                 "VC-1 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(vc1.loop_filter) == 328 && KV_EP_OFFSET(vc1.word_332) == 332 &&
                     KV_EP_OFFSET(vc1.denoise) == 336 && KV_EP_OFFSET(vc1.word_340) == 340,
                 "VC-1 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(vc1.word_344) == 344 && KV_EP_OFFSET(vc1.word_348) == 348 &&
                     KV_EP_OFFSET(vc1.median_filter) == 352 && KV_EP_OFFSET(vc1.word_356) == 356,
                 "VC-1 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(vc1.word_360) == 360 && KV_EP_OFFSET(vc1.word_364) == 364 &&
                     KV_EP_OFFSET(vc1.word_368) == 368 && KV_EP_OFFSET(vc1.word_372) == 372,
                 "VC-1 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(vc1.word_376) == 376 && KV_EP_OFFSET(vc1.word_380) == 380 &&
                     KV_EP_OFFSET(vc1.field_mode) == 384 && KV_EP_OFFSET(vc1.word_388) == 388,
                 "VC-1 part");
KV_STATIC_ASSERT(KV_EP_OFFSET(vc1.word_392) == 392 && KV_EP_OFFSET(vc1.word_396) == 396 &&
                     KV_EP_OFFSET(vc1.word_400) == 400 && KV_EP_OFFSET(vc1.word_404) == 404,
                 "VC-1 part");
/* 416 + 1020 = 1436, and last_word then closes the record at 1440. */
KV_STATIC_ASSERT(KV_EP_OFFSET(vc1.word_408) == 408 && KV_EP_OFFSET(vc1.word_412) == 412 &&
                     KV_EP_OFFSET(vc1.reserved) == 416 && KV_EP_OFFSET(vc1.last_word) == 1436,
                 "VC-1 part");

/* Motion JPEG and H.263 parts. */
KV_STATIC_ASSERT(KV_EP_OFFSET(mjpeg.rate_control) == 296 && KV_EP_OFFSET(mjpeg.bitrate_mode) == 300 &&
                     KV_EP_OFFSET(mjpeg.quality_rank) == 304 && KV_EP_OFFSET(mjpeg.codec_word) == 308,
                 "MJPEG part");
KV_STATIC_ASSERT(KV_EP_OFFSET(h263.rate_control) == 296 && KV_EP_OFFSET(h263.bitrate_mode) == 300 &&
                     KV_EP_OFFSET(h263.quality_rank) == 304 && KV_EP_OFFSET(h263.key_frame_interval) == 308,
                 "H.263 part");
/* The last word starts at 316, so the record ends at 320 with nothing after it. */
KV_STATIC_ASSERT(KV_EP_OFFSET(h263.motion_complexity) == 312 && KV_EP_OFFSET(h263.reserved) == 316,
                 "H.263 part");

#undef KV_EP_OFFSET
#undef KV_EP_PART_END

#endif
