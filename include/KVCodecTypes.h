/* Codec type ids: the format in the low four bits, the engine in bits 4-7, and a flag that
 * lets the filter pick any engine that supports the format. Shared by applications, the
 * module and every codec library; plain C. */
#ifndef KV_CODEC_TYPES_H
#define KV_CODEC_TYPES_H

#include <stdint.h>

/* Formats (bits 0-3). */
#define ENCODE_MPEG1 0
#define ENCODE_VCD 1
#define ENCODE_MPEG2 2
#define ENCODE_SVCD 3
#define ENCODE_DVD 4
#define ENCODE_H264 5
#define ENCODE_MPEG4 6
#define ENCODE_VC1 7
#define ENCODE_MJPEG 8
#define ENCODE_H263 9

/* Engines (bits 4-7); 0 is the maker's own codec library. */
#define ENCODE_ENGINE_OWN 0x00
#define ENCODE_ENGINE_MS 0x10
#define ENCODE_ENGINE_INTEL 0x20
#define ENCODE_ENGINE_ATI 0x40
#define ENCODE_ENGINE_NVIDIA 0x80

#define ENCODE_FORMAT_MASK 0x0Fu
#define ENCODE_ENGINE_MASK 0xF0u
#define ENCODE_ANY_ENGINE 0x8000

/* Concrete format-on-engine ids that the engines know by name. */
#define ENCODE_MSH264 0x15      /* media-foundation H.264 */
#define ENCODE_INTELMPEG2 0x22
#define ENCODE_INTELDVD 0x24
#define ENCODE_INTELH264 0x25
#define ENCODE_INTELVC1 0x27
#define ENCODE_ATIH264 0x45
#define ENCODE_NVIDIAH264 0x85

static inline uint32_t EncodeFormatOf(uint32_t codecType) { return codecType & ENCODE_FORMAT_MASK; }
static inline uint32_t EncodeEngineOf(uint32_t codecType) { return codecType & ENCODE_ENGINE_MASK; }

#endif
