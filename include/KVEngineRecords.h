/* Records that cross the boundary between the filter, the engines and the codec libraries:
 * the frame descriptor handed to the engine with every frame, the output-callback
 * registration, and the descriptor of one encoded unit. Natural 64-bit layout, same field
 * order as always; every offset is checked below. Plain C. */
#ifndef KV_ENGINE_RECORDS_H
#define KV_ENGINE_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "KVParamRecords.h"

/* One frame. The planes are tightly packed 4:2:0 in Y, U, V order (U starts width*height
 * bytes after Y, V width*height/4 after U). In the surface modes pbYUV carries the surface,
 * pbU the input media sample and pbV is null. A descriptor with no output buffer, size 0 and
 * no planes asks the engine to drain. */
typedef struct SAMPLE_PARAM {
    uint32_t reserved0;
    uint32_t reserved1;
    int64_t rtStart; /* 100 ns units */
    int64_t rtStop;
    uint8_t* pbOut;         /* buffer of the output sample lent with this frame */
    int32_t cbOut;          /* its size; synchronous engines write back the bytes produced */
    int32_t bDiscontinuity; /* 1 to flag an input discontinuity to the engine */
    uint32_t reserved2;
    uint32_t align_pad0;
    uint8_t* pbYUV;
    uint8_t* pbU;
    uint8_t* pbV;
    uint32_t dwCodecWord; /* written back by the H.264 engine */
    uint32_t align_pad1;
    void* pExtra;    /* upstream hint block, or null */
    int32_t cbExtra; /* its length, 0 when there is none */
    uint32_t align_pad2;
} SAMPLE_PARAM;

/* One encoded access unit, valid only during the callback. */
typedef struct ENCODED_FRAME_DESC {
    uint32_t reserved0;
    uint32_t reserved1;
    int64_t rtStart;
    int64_t rtStop;   /* ENCODED_FRAME_MOVE_TIMES: move the queued sample to rtStart, keep its duration */
    uint8_t* pbData;  /* when this is a lent output buffer, that sample carries the unit */
    int32_t cbData;   /* 0: the sample comes back without delivery */
    uint32_t reserved2;
    uint32_t reserved3;
    uint32_t dwCodecWord; /* written by the H.264 engine */
    int32_t nFrameType;   /* H.264: 2 is a sync point; MPEG-4: 1 is a sync point */
    uint32_t align_pad0;
} ENCODED_FRAME_DESC;

#define ENCODED_FRAME_MOVE_TIMES 44
#define ENCODED_FRAME_SYNC_H264 2
#define ENCODED_FRAME_SYNC_MPEG4 1

/* The output callback: once per unit, on whatever thread produced it. */
typedef int32_t (*ENCODER_OUTPUT_FN)(void* pContext, ENCODED_FRAME_DESC* unit);

/* Engines keep only pContext and pfnCallback; the record itself may live on the stack. */
typedef struct ENCODER_CALLBACK {
    uint32_t reserved0;
    uint32_t reserved1;
    void* pContext;
    ENCODER_OUTPUT_FN pfnCallback;
} ENCODER_CALLBACK;

KV_STATIC_ASSERT(sizeof(SAMPLE_PARAM) == 96, "SAMPLE_PARAM size");
KV_STATIC_ASSERT(offsetof(SAMPLE_PARAM, rtStart) == 8 && offsetof(SAMPLE_PARAM, rtStop) == 16 &&
                     offsetof(SAMPLE_PARAM, pbOut) == 24 && offsetof(SAMPLE_PARAM, cbOut) == 32,
                 "SAMPLE_PARAM");
KV_STATIC_ASSERT(offsetof(SAMPLE_PARAM, bDiscontinuity) == 36 && offsetof(SAMPLE_PARAM, reserved2) == 40 &&
                     offsetof(SAMPLE_PARAM, pbYUV) == 48 && offsetof(SAMPLE_PARAM, pbU) == 56,
                 "SAMPLE_PARAM");
KV_STATIC_ASSERT(offsetof(SAMPLE_PARAM, pbV) == 64 && offsetof(SAMPLE_PARAM, dwCodecWord) == 72 &&
                     offsetof(SAMPLE_PARAM, pExtra) == 80 && offsetof(SAMPLE_PARAM, cbExtra) == 88,
                 "SAMPLE_PARAM");

KV_STATIC_ASSERT(sizeof(ENCODED_FRAME_DESC) == 56, "ENCODED_FRAME_DESC size");
KV_STATIC_ASSERT(offsetof(ENCODED_FRAME_DESC, rtStart) == 8 && offsetof(ENCODED_FRAME_DESC, rtStop) == 16 &&
                     offsetof(ENCODED_FRAME_DESC, pbData) == 24 && offsetof(ENCODED_FRAME_DESC, cbData) == 32,
                 "ENCODED_FRAME_DESC");
KV_STATIC_ASSERT(offsetof(ENCODED_FRAME_DESC, dwCodecWord) == 44 && offsetof(ENCODED_FRAME_DESC, nFrameType) == 48,
                 "ENCODED_FRAME_DESC");

KV_STATIC_ASSERT(sizeof(ENCODER_CALLBACK) == 24, "ENCODER_CALLBACK size");
KV_STATIC_ASSERT(offsetof(ENCODER_CALLBACK, pContext) == 8 && offsetof(ENCODER_CALLBACK, pfnCallback) == 16,
                 "ENCODER_CALLBACK");

#endif
