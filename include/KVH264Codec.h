/* The H.264 codec libraries' own records and exports: the parameter block built from the
 * H.264 part of ENCODER_PARAM, the frame handed to KV264_Encode and the unit returned by
 * KV264_Deliver. Shared by the H.264 codec object and the three H.264 libraries
 * (KVH264EncPro, KVH264EncCL, KVH264EncCuda), which have one export set.
 *
 * The parameter block keeps its 1236 bytes on 64-bit: after six words of picture and rate it
 * holds the record's H.264 part itself (pointer fields 8 bytes wide, the extension block
 * shorter by what they took, as in the record). Code names fields, never byte offsets.
 * Plain C. */
#ifndef KV_H264_CODEC_H
#define KV_H264_CODEC_H

#include <stddef.h>
#include <stdint.h>

#include "KVEncoderParam.h"
#include "KVEngineRecords.h"

#define H264_CODEC_PARAM_SIZE 1236u

/* Words of the extension block (counted from its start) that parsed stream headers
 * overwrite, in the order the codec object writes them. */
enum H264_HEADER_OVERRIDE_WORD {
    H264_HDR_POC_TYPE = 10,
    H264_HDR_NUM_REF_FRAMES,
    H264_HDR_DIRECT_8X8_INFERENCE,
    H264_HDR_LOG2_MAX_FRAME_NUM_MINUS4,
    H264_HDR_LOG2_MAX_POC_LSB_MINUS4,
    H264_HDR_FRAME_MBS_ONLY,
    H264_HDR_MB_ADAPTIVE_FRAME_FIELD,
    H264_HDR_FRAME_CROPPING,
    H264_HDR_PIC_ORDER_PRESENT,
    H264_HDR_WEIGHTED_PRED,
    H264_HDR_WEIGHTED_BIPRED_IDC,
    H264_HDR_PIC_INIT_QP_MINUS26,
    H264_HDR_PIC_INIT_QS_MINUS26,
    H264_HDR_CHROMA_QP_INDEX_OFFSET,
    H264_HDR_CONSTRAINED_INTRA_PRED,
    H264_HDR_NUM_REF_IDX_L0_ACTIVE_MINUS1,
    H264_HDR_MARKER /* set to H264_HDR_MARKER_VALUE when the words above come from headers */
};
#define H264_HDR_MARKER_VALUE 17

/* init_qp as passed: init_qp - 26 for 1..50, else this. */
#define H264_CODEC_INIT_QP_NONE 255

/* 4-byte packing keeps the block at its 1236 bytes; every 8-byte field still sits at an
 * offset that is a multiple of 8. */
#pragma pack(push, 4)
typedef struct H264_CODEC_PARAM {
    int32_t target_width;
    int32_t target_height;
    int32_t target_bit_rate; /* kbit/s */
    int32_t target_aspect_y;
    int32_t target_aspect_x;
    float target_frame_rate;
    /* The record's H.264 part as the library takes it: every field in its place, except that
     * enable_deblock carries 1 when deblocking is OFF (the record's value negated), init_qp
     * carries init_qp - 26 or H264_CODEC_INIT_QP_NONE, and last_word is zero. */
    H264_ENCODER_PART codec;
    int32_t tail; /* zero */
} H264_CODEC_PARAM;
#pragma pack(pop)

/* One frame for KV264_Encode. Planes are tightly packed 4:2:0 of the target size. In the
 * surface shape pbYUV is an IDirect3DSurface9, pbU the input media sample and pbV null; the
 * library takes over one reference of each. All planes and the output buffer null: the end
 * of the stream. */
typedef struct H264_CODEC_FRAME {
    uint8_t* pbYUV;
    uint8_t* pbU;
    uint8_t* pbV;
    uint8_t* pbOut; /* output buffer lent with this frame */
    int32_t cbOut;  /* its capacity */
    uint32_t codecWord; /* written by the library */
    int64_t rtStart;
    int64_t rtStop;
    int32_t discontinuity; /* 0 or 1 */
    uint32_t align_pad0;
    void* pExtra;
    int32_t cbExtra;
    uint32_t align_pad1;
    void* pSurface; /* pbYUV again */
    void* pSample;  /* pbU again */
} H264_CODEC_FRAME;

/* One unit from KV264_Deliver; the data stays valid until the next KV264_Deliver or
 * KV264_Delete on the session. */
typedef struct H264_CODEC_UNIT {
    uint8_t* data;
    int32_t length;
    int32_t type; /* 2 IDR / sync point, 0 P, 1 B; 7 is the second view's type */
    uint32_t codecWord;
    uint32_t align_pad0;
    int64_t rtStart;
    int64_t rtStop; /* ENCODED_FRAME_MOVE_TIMES when rtStart is the picture's own time */
} H264_CODEC_UNIT;

#define H264_UNIT_TYPE_IDR 2
#define H264_UNIT_TYPE_P 0
#define H264_UNIT_TYPE_B 1
#define H264_UNIT_TYPE_SECOND_VIEW 7

/* KV264_Deliver results. */
#define KV264_DELIVER_UNIT 0
#define KV264_DELIVER_END 1
/* KV264_ValidParameter result for a block the library refuses. */
#define KV264_PARAM_INVALID 1
/* Bit 0 of the KV264_QueryGPUSupport answer: the library can encode on this GPU. */
#define KV264_GPU_SUPPORTED 0x1u

#ifdef __cplusplus
extern "C" {
#endif
typedef int32_t (*PFN_KV264_Create)(H264_CODEC_PARAM* param, void** session);
typedef int32_t (*PFN_KV264_Delete)(void* session);
typedef int32_t (*PFN_KV264_Deliver)(void* session, H264_CODEC_UNIT* unit);
typedef int32_t (*PFN_KV264_Encode)(void* session, H264_CODEC_FRAME* frame);
typedef int32_t (*PFN_KV264_ReSet)(void* session);
typedef int32_t (*PFN_KV264_Dyn_UpdateBit)(void* session, int32_t kbps);
typedef int32_t (*PFN_KV264_GetDefaultParameter)(void);
typedef int32_t (*PFN_KV264_ValidParameter)(H264_CODEC_PARAM* param);
typedef int32_t (*PFN_KV264_QueryGPUSupport)(uint32_t vgaType);
#ifdef __cplusplus
}
#endif

#define KV_H264P_OFFSET(field) offsetof(H264_CODEC_PARAM, field)
KV_STATIC_ASSERT(sizeof(H264_CODEC_PARAM) == H264_CODEC_PARAM_SIZE, "H264_CODEC_PARAM size");
KV_STATIC_ASSERT(KV_H264P_OFFSET(target_frame_rate) == 20 && KV_H264P_OFFSET(codec.preset_mode) == 24 &&
                     KV_H264P_OFFSET(codec.enable_deblock) == 64 && KV_H264P_OFFSET(codec.delay) == 128,
                 "H264_CODEC_PARAM");
KV_STATIC_ASSERT(KV_H264P_OFFSET(codec.use_default_matrix) == 176 && KV_H264P_OFFSET(codec.f_matrix) == 184 &&
                     KV_H264P_OFFSET(codec.hDevice) == 216 && KV_H264P_OFFSET(codec.pContext) == 232,
                 "H264_CODEC_PARAM");
KV_STATIC_ASSERT(KV_H264P_OFFSET(codec.init_qp) == 248 && KV_H264P_OFFSET(codec.codec_words) == 256 &&
                     KV_H264P_OFFSET(codec.kv_GPUType) == 288 && KV_H264P_OFFSET(codec.extension) == 292 &&
                     KV_H264P_OFFSET(codec.last_word) == 1228 && KV_H264P_OFFSET(tail) == 1232,
                 "H264_CODEC_PARAM");
#undef KV_H264P_OFFSET

KV_STATIC_ASSERT(sizeof(H264_CODEC_FRAME) == 96 && offsetof(H264_CODEC_FRAME, cbOut) == 32 &&
                     offsetof(H264_CODEC_FRAME, rtStart) == 40 && offsetof(H264_CODEC_FRAME, pSample) == 88,
                 "H264_CODEC_FRAME");
KV_STATIC_ASSERT(sizeof(H264_CODEC_UNIT) == 40 && offsetof(H264_CODEC_UNIT, rtStart) == 24,
                 "H264_CODEC_UNIT");

#endif
