// The engines' one face towards the filter core: the transform object interface, its
// command and parameter ids, and the factory that makes a transform object per codec type.
#pragma once

#include <KVEncoderParam.h>
#include <KVEngineRecords.h>
#include <win32/types.h>

constexpr IID IID_IKVTransformObject = {0x0B31C6D1, 0x39F1, 0x416F, {0xAB, 0xC3, 0xA6, 0xA4, 0x2E, 0x77, 0x12, 0x12}};
constexpr IID IID_IKVBaseObject = {0x8BF57A1F, 0x27DB, 0x47D1, {0xA5, 0x73, 0x19, 0x63, 0x46, 0x7E, 0x3F, 0x84}};

// Control commands.
constexpr DWORD TRANSFORM_CMD_START = 1;  // argument a: codec type id; opens the codec
constexpr DWORD TRANSFORM_CMD_RESET = 3;  // stops the codec's session at once
constexpr DWORD TRANSFORM_CMD_FLUSH = 6;  // argument b: flush flag; drains and ends the session
constexpr DWORD TRANSFORM_CMD_FIRST = 1;
constexpr DWORD TRANSFORM_CMD_LAST = 6;

// SetParam and GetParam ids.
constexpr DWORD TRANSFORM_PARAM_ENCODER = 1;      // Set: validate and store; Get: current record
constexpr DWORD TRANSFORM_PARAM_DEFAULT = 2;      // Get: the codec's default record
constexpr DWORD TRANSFORM_PARAM_CODEC_TYPE = 3;   // Set: the codec type id given as value
constexpr DWORD TRANSFORM_PARAM_INI = 3;          // Get: apply KVCodec.ini (a: enable, b: record)
constexpr DWORD TRANSFORM_PARAM_HEADER_DATA = 4;  // Set: TRANSFORM_HEADER_DATA
constexpr DWORD TRANSFORM_PARAM_CALLBACK = 11;    // Set: ENCODER_CALLBACK
constexpr DWORD TRANSFORM_PARAM_EXT = 13;         // Set: VPP_PARAM
constexpr DWORD TRANSFORM_PARAM_BITRATE = 14;     // Set: value in kbit/s

// QueryCaps flags and the capability bits they ask for.
constexpr DWORD TRANSFORM_CAPS_GPU = 0x20000;
constexpr DWORD TRANSFORM_CAPS_GPU2 = 0x40000;
constexpr DWORD KV_CAPS_CPU = 0x1;   // the codec runs on the processor
constexpr DWORD KV_CAPS_GPU = 0x2;   // the codec runs on the graphics processor
constexpr DWORD KV_CAPS_GPU2 = 0x4;  // the second GPU capability
constexpr DWORD KV_CAPS_INITIAL = KV_CAPS_CPU;

// Plain result codes of the transform object.
constexpr HRESULT TRANSFORM_E_UNKNOWN = -1;   // unknown command or interface id
constexpr HRESULT TRANSFORM_E_NULLOUT = -10;  // QueryInterface without an out pointer

// Engines report failure with negative codes and, in some codecs (session or callback not
// set up), with a positive 1; no engine answers S_FALSE as a success. Callers that act on an
// engine's result test it with this, never with SUCCEEDED.
inline bool EngineSucceeded(HRESULT hr) { return hr == S_OK; }

// TRANSFORM_PARAM_HEADER_DATA: H.264 header bytes for the codec.
struct TRANSFORM_HEADER_DATA {
    DWORD reserved;
    DWORD length;
    BYTE* data;
};

struct IKVBaseObject {
    virtual HRESULT Control(DWORD cmd, DWORD a, DWORD b, DWORD c) = 0;
    // S_OK when the asked capability bit is set: 0x40000 bit 2, 0x20000 bit 1, else bit 0.
    virtual HRESULT QueryCaps(DWORD flag, DWORD, DWORD, DWORD) = 0;
    virtual HRESULT SetParam(DWORD id, DWORD value, void* ptr, DWORD, DWORD) = 0;
    // c is pointer-sized: some callers pass an address there; it is never read.
    virtual HRESULT GetParam(DWORD id, DWORD a, void* b, DWORD_PTR c, void* d) = 0;
    virtual LONG AddRef() = 0;
    virtual LONG Release() = 0;
    virtual HRESULT QueryInterface(const GUID* iid, void** out) = 0;
    virtual HRESULT GetInfo(INT* a, INT* b, INT* c, INT* d) = 0;
};

struct IKVTransformObject : public IKVBaseObject {
    virtual HRESULT Process(SAMPLE_PARAM* frame) = 0;
};

// Makes a transform object for codecId. On S_OK *ppObject holds it with a count of 0 (the
// caller takes the first reference). On failure nothing is kept: *ppObject is null.
HRESULT CreateTransformObject(void** ppObject, int codecId);
