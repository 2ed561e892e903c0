// The GPU vendors' media-graph encoder filters that the private codec graph hosts: their class
// ids, the configuration interfaces the filter calls (methods in slot order) and the blocks and
// parameter ids those interfaces take. The vendors' filters are outside components; this is what
// the module relies on of them, and what any filter that stands in for one must offer.
#pragma once

#include <cstddef>
#include <cstdint>

#include <com/com.h>

// ---- ATI ------------------------------------------------------------------------------------------

constexpr CLSID CLSID_ATIVideoEncoder = {0x758C0F02, 0xDF95, 0x11D2, {0x8E, 0x75, 0x00, 0x10, 0x4B, 0x93, 0xCF, 0x06}};
constexpr IID IID_IATIVideoEncoderConfig = {0xE87742D4, 0xAE07, 0x4F40, {0x84, 0x61, 0x81, 0x39, 0xEF, 0x6E, 0x96, 0x9A}};

// Compression standards of the ATI encoder (its initialisation call).
constexpr uint32_t ATI_STANDARD_MPEG2 = 16;
constexpr uint32_t ATI_STANDARD_DVD = 18;
constexpr uint32_t ATI_STANDARD_H264 = 64;
// The interface version the filter asks for when it initialises the encoder.
constexpr uint32_t ATI_INTERFACE_VERSION = 50;

// The parameter block: 32 words. Only the words below are named; the vendor fills the others.
constexpr size_t ATI_BLOCK_WORDS = 32;
constexpr size_t ATI_EXTRA_BLOCK_WORDS = 16;
enum AtiBlockWord : size_t {
    ATI_WORD_STANDARD = 0,        // dwCompressionStandard, filled by the vendor
    ATI_WORD_CONSTANT_RATE = 1,   // 1 constant bit rate, 0 variable
    ATI_WORD_GOP_LENGTH = 2,
    ATI_WORD_B_PICTURES = 3,
    ATI_WORD_BIT_RATE = 4,        // bit/s
    ATI_WORD_PEAK_BIT_RATE = 5,   // bit/s
    ATI_WORD_QUALITY = 6,         // 0..100
    ATI_WORD_INTERLACE = 7,
    ATI_WORD_ASPECT = 8,          // -1 square target aspect terms, 0 otherwise
    ATI_WORD_FLAGS = 9,           // bit 0 closed GOP
    ATI_WORD_ACCEL_FLAGS = 10,    // dwVideoAccelerationFlags: 0 off, 1 on
    ATI_WORD_ACCEL_MODE = 11,     // dwVideoAccelerationMode: 2 system API, 8 VCE
};
constexpr uint32_t ATI_FLAG_CLOSED_GOP = 0x1;
constexpr uint32_t ATI_ACCEL_MODE_SYSTEM_API = 2;
constexpr uint32_t ATI_ACCEL_MODE_VCE = 8;

struct ATI_ENCODER_BLOCK {
    uint32_t words[ATI_BLOCK_WORDS];
};
struct ATI_ENCODER_EXTRA_BLOCK {
    uint32_t words[ATI_EXTRA_BLOCK_WORDS];
};
static_assert(sizeof(ATI_ENCODER_BLOCK) == 128 && sizeof(ATI_ENCODER_EXTRA_BLOCK) == 64);

struct IATIVideoEncoderConfig : public IUnknown {
    // 0 when the block was taken.
    virtual HRESULT SetVideoEncoderParameters(ATI_ENCODER_BLOCK* block) = 0;
    // 0 when the block was filled.
    virtual HRESULT GetVideoEncoderParameters(ATI_ENCODER_BLOCK* block) = 0;
    // Chooses the compression standard and fills the block with the vendor's values for it.
    virtual HRESULT InitVideoEncoder(uint32_t standard, uint32_t version, ATI_ENCODER_BLOCK* block,
                                     ATI_ENCODER_EXTRA_BLOCK* extra, uint32_t flags) = 0;
};
KV_DECLARE_IID(IATIVideoEncoderConfig, IID_IATIVideoEncoderConfig)

// ---- NVIDIA ---------------------------------------------------------------------------------------

constexpr CLSID CLSID_NvidiaVideoEncoder = {0xB63E31D0, 0x87B5, 0x477F, {0xB2, 0x24, 0x4A, 0x35, 0xB6, 0xBE, 0xCE, 0xD6}};
constexpr IID IID_INvidiaVideoEncoderConfig = {0x4597F768, 0x0F60, 0x4E5B, {0xB6, 0x97, 0x67, 0xEB, 0x26, 0x14, 0xDC, 0xB5}};

constexpr int32_t NVIDIA_CODEC_H264 = 4;

// Parameter ids. Values are one 32-bit integer unless stated.
enum NvidiaParameter : int32_t {
    NVIDIA_PARAM_RESERVED_PAIR = 1,  // two 32-bit integers
    NVIDIA_PARAM_ASPECT = 2,         // NVIDIA_ASPECT_VALUE
    NVIDIA_PARAM_FIELD_MODE = 3,     // 0 progressive, 1 top field first, 2 bottom field first
    NVIDIA_PARAM_P_DISTANCE = 4,     // B pictures + 1
    NVIDIA_PARAM_GOP_LENGTH = 5,
    NVIDIA_PARAM_RESERVED = 6,
    NVIDIA_PARAM_RATE_CONTROL = 7,   // 0 constant QP, 1 variable bit rate, 2 constant bit rate
    NVIDIA_PARAM_BIT_RATE = 8,       // bit/s
    NVIDIA_PARAM_QP_I = 10,
    NVIDIA_PARAM_QP_P = 11,
    NVIDIA_PARAM_QP_B = 12,
    NVIDIA_PARAM_FRAME_RATE = 13,    // a frame-rate code (NvidiaFrameRateCode)
    NVIDIA_PARAM_DEBLOCK = 14,
    NVIDIA_PARAM_PROFILE = 15,       // 0xFF00 | profile_idc
    NVIDIA_PARAM_OUTPUT_MODE = 19,
};
constexpr int32_t NVIDIA_RC_CONSTANT_QP = 0;
constexpr int32_t NVIDIA_RC_VARIABLE = 1;
constexpr int32_t NVIDIA_RC_CONSTANT = 2;

struct NVIDIA_ASPECT_VALUE {
    float mode;  // -1.0: the picture aspect ratio follows
    int32_t aspectX;
    int32_t aspectY;
    int32_t reserved;
};
static_assert(sizeof(NVIDIA_ASPECT_VALUE) == 16);

struct INvidiaVideoEncoderConfig : public IUnknown {
    virtual HRESULT IsSupportedCodec(int32_t codec) = 0;
    virtual HRESULT IsSupportedCodecProfile(int32_t codec, int32_t profileClass) = 0;
    virtual HRESULT SetCodecType(int32_t codec) = 0;
    // The value of a parameter as the last set left it.
    virtual HRESULT GetParamValue(int32_t id, void* value) = 0;
    virtual HRESULT IsSupportedParam(int32_t id) = 0;
    virtual HRESULT SetParamValue(int32_t id, const void* value) = 0;
};
KV_DECLARE_IID(INvidiaVideoEncoderConfig, IID_INvidiaVideoEncoderConfig)

// ---- Intel ----------------------------------------------------------------------------------------

constexpr CLSID CLSID_IntelVideoEncoder = {0x71183C45, 0xF4FA, 0x4B10, {0x9E, 0x04, 0xF9, 0x04, 0x0C, 0xB1, 0x91, 0x39}};
constexpr IID IID_IIntelVideoEncoderConfig = {0x46F60C41, 0x6809, 0x432E, {0x8D, 0x0E, 0x29, 0x3C, 0x34, 0xDE, 0xCF, 0xDD}};

constexpr size_t INTEL_BLOCK_WORDS = 17;
enum IntelBlockWord : size_t {
    INTEL_WORD_QUALITY = 5,
    INTEL_WORD_WIDTH = 6,
    INTEL_WORD_HEIGHT = 7,
    INTEL_WORD_PROFILE = 8,
    INTEL_WORD_LEVEL = 9,
    INTEL_WORD_GOP_LENGTH = 10,
    INTEL_WORD_B_PICTURES = 11,
    INTEL_WORD_SLICES = 12,
    INTEL_WORD_RATE_CONTROL = 13,  // 1 constant bit rate, 2 variable
    INTEL_WORD_BIT_RATE = 14,      // kbit/s
    INTEL_WORD_ENTROPY = 15,       // 0 CAVLC, 1 CABAC
    INTEL_WORD_STRUCTURE = 16,     // 1 progressive, 2 interlaced
};
struct INTEL_ENCODER_BLOCK {
    uint32_t words[INTEL_BLOCK_WORDS];
};
static_assert(sizeof(INTEL_ENCODER_BLOCK) == 68);

struct IIntelVideoEncoderConfig : public IUnknown {
    virtual HRESULT SetParameters(INTEL_ENCODER_BLOCK* block) = 0;
    virtual HRESULT GetParameters(INTEL_ENCODER_BLOCK* block) = 0;
};
KV_DECLARE_IID(IIntelVideoEncoderConfig, IID_IIntelVideoEncoderConfig)
