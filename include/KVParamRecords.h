/* The typed parameter records exchanged with the encoder filter: each starts with a
 * PARAM_HEADER {id, size in bytes}. The encoder parameter record itself (id 0x100) is in
 * KVEncoderParam.h. Pointer fields take their natural 8 bytes on 64-bit; every offset is
 * checked below. Plain C. */
#ifndef KV_PARAM_RECORDS_H
#define KV_PARAM_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define KV_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define KV_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#ifdef __cplusplus
struct IDirect3DDeviceManager9;
#else
typedef struct IDirect3DDeviceManager9 IDirect3DDeviceManager9;
#endif

/* Record ids. */
#define PARAM_ID_ENCODER 0x100u        /* ENCODER_PARAM: set, get, defaults */
#define PARAM_ID_FOURCC 0x200u         /* FOURCC_PARAM: set, get */
#define PARAM_ID_ENCODER_TYPE 0x212u   /* ENCODER_TYPE_PARAM: get */
#define PARAM_ID_DEVICE 0x400u         /* Device_Param: set */
#define PARAM_ID_ENCODE_MODE 0x410u    /* ENCODE_MODE_PARAM: set */
#define PARAM_ID_VPP 0x440u            /* VPP_PARAM: set, get */
#define PARAM_ID_BITRATE_CHANGE 0x600u /* BITRATE_CHANGE_PARAM: set */
#define PARAM_ID_DISCONTINUITY 0x800u  /* DISCONTINUITY_PARAM: set */
#define PARAM_ID_DXVA_DEVICE 0x1000u   /* DXVA_DEVICE_PARAM: get */

typedef struct PARAM_HEADER {
    uint32_t id;
    uint32_t size;
} PARAM_HEADER;

typedef struct FOURCC_PARAM {
    uint32_t id;
    uint32_t size;
    uint32_t fourcc;
} FOURCC_PARAM;

typedef struct ENCODER_TYPE_PARAM {
    uint32_t id;
    uint32_t size;
    int32_t video_format_type; /* -1: none yet */
} ENCODER_TYPE_PARAM;

typedef struct Device_Param {
    uint32_t id;
    uint32_t size;
    IDirect3DDeviceManager9* manager;
} Device_Param;

typedef struct ENCODE_MODE_PARAM {
    uint32_t id;
    uint32_t size;
    int32_t mode; /* 0 automatic, 1 processor, 2 GPU, 3 exactly the asked engine */
    int32_t type; /* codec type id */
} ENCODE_MODE_PARAM;

/* Resize modes of VPP_PARAM. */
#define VPP_RESIZE_LETTERBOX 0
#define VPP_RESIZE_CROP 1
#define VPP_RESIZE_STRETCH 2

typedef struct VPP_PARAM {
    uint32_t id;
    uint32_t size;
    int32_t de_interlace;
    int32_t vpp_option1;
    int32_t vpp_option2;
    int32_t resize_mode;
} VPP_PARAM;

/* The head of an ENCODER_PARAM may be sent as is: target_bit_rate sits at the same offset. */
typedef struct BITRATE_CHANGE_PARAM {
    uint32_t id;
    uint32_t size;
    uint32_t unused[3];
    int32_t target_bit_rate; /* kbit/s */
} BITRATE_CHANGE_PARAM;

typedef struct DISCONTINUITY_PARAM {
    uint32_t id;
    uint32_t size;
    int32_t discontinuity;
} DISCONTINUITY_PARAM;

typedef struct DXVA_DEVICE_PARAM {
    uint32_t id;
    uint32_t size;
    void* hDevice;
    void* pContext;
} DXVA_DEVICE_PARAM;

KV_STATIC_ASSERT(sizeof(PARAM_HEADER) == 8, "PARAM_HEADER size");
KV_STATIC_ASSERT(offsetof(PARAM_HEADER, size) == 4, "PARAM_HEADER.size");
KV_STATIC_ASSERT(sizeof(FOURCC_PARAM) == 12 && offsetof(FOURCC_PARAM, fourcc) == 8, "FOURCC_PARAM");
KV_STATIC_ASSERT(sizeof(ENCODER_TYPE_PARAM) == 12 && offsetof(ENCODER_TYPE_PARAM, video_format_type) == 8,
                 "ENCODER_TYPE_PARAM");
KV_STATIC_ASSERT(sizeof(Device_Param) == 16 && offsetof(Device_Param, manager) == 8, "Device_Param");
KV_STATIC_ASSERT(sizeof(ENCODE_MODE_PARAM) == 16 && offsetof(ENCODE_MODE_PARAM, mode) == 8 &&
                     offsetof(ENCODE_MODE_PARAM, type) == 12,
                 "ENCODE_MODE_PARAM");
KV_STATIC_ASSERT(sizeof(VPP_PARAM) == 24 && offsetof(VPP_PARAM, de_interlace) == 8 &&
                     offsetof(VPP_PARAM, vpp_option1) == 12 && offsetof(VPP_PARAM, vpp_option2) == 16 &&
                     offsetof(VPP_PARAM, resize_mode) == 20,
                 "VPP_PARAM");
KV_STATIC_ASSERT(sizeof(BITRATE_CHANGE_PARAM) == 24 && offsetof(BITRATE_CHANGE_PARAM, target_bit_rate) == 20,
                 "BITRATE_CHANGE_PARAM");
KV_STATIC_ASSERT(sizeof(DISCONTINUITY_PARAM) == 12 && offsetof(DISCONTINUITY_PARAM, discontinuity) == 8,
                 "DISCONTINUITY_PARAM");
KV_STATIC_ASSERT(sizeof(DXVA_DEVICE_PARAM) == 24 && offsetof(DXVA_DEVICE_PARAM, hDevice) == 8 &&
                     offsetof(DXVA_DEVICE_PARAM, pContext) == 16,
                 "DXVA_DEVICE_PARAM");

#endif
