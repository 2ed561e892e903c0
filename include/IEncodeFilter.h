// IEncodeFilter: the encoder filter's custom interface. Applications (and the filter itself,
// when an input type arrives) set and read the typed parameter records of KVParamRecords.h and
// KVEncoderParam.h through it, ask for a codec's default record, and ask which codec type ids
// the machine supports in which mode.
#pragma once

#include <com/com.h>

#include "KVEncoderParam.h"
#include "KVParamRecords.h"

// {5B64102C-0CB7-47E6-8EB1-8EF806CCCB3D}
constexpr IID IID_IEncodeFilter = {0x5B64102C, 0x0CB7, 0x47E6, {0x8E, 0xB1, 0x8E, 0xF8, 0x06, 0xCC, 0xCB, 0x3D}};

// Plain results of the queries and of SetParam, besides the HRESULT codes.
constexpr HRESULT ENC_E_NOENGINE = -1;      // no engine can take the record's codec type id
constexpr HRESULT ENC_E_BADTYPE = -9;       // codec type id out of range, or nothing supported at all
constexpr HRESULT ENC_E_UNSUPPORTED = -19;  // the codec type is not supported in the asked mode

// Modes of the queries.
constexpr DWORD ENC_MODE_CPU = 0;
constexpr DWORD ENC_MODE_GPU = 0x20000;

// Slots after IUnknown's three, in this order.
struct IEncodeFilter : public IUnknown {
    // Record by its id; E_POINTER for null.
    virtual HRESULT SetParam(PARAM_HEADER* record) = 0;
    virtual HRESULT GetParam(PARAM_HEADER* record) = 0;
    // Only ENCODER_PARAM: the defaults of the codec type named in the record.
    virtual HRESULT GetDefaultEncoderParams(PARAM_HEADER* record) = 0;
    // The current codec type in mode type_id (ENC_MODE_CPU or ENC_MODE_GPU): 0, -9 or -19.
    virtual HRESULT QuerySupportType(DWORD type_id) = 0;
    // encode_type (0x8000: any engine of its format) in mode mode_id: 0, -9 or -19.
    virtual HRESULT QuerySupportType(INT encode_type, DWORD mode_id) = 0;
    // The filter's list of supported codec type ids (valid for the filter's life) and its count;
    // 0 without writing *list when no engine works.
    virtual INT GetSupportedEncoders(INT** list) = 0;
    // The Intel engine of encode_type's format in GPU mode, when flag is set: 0, -9 or -19.
    virtual HRESULT QuerySupportTypeEx(INT encode_type, DWORD mode_id, BOOL flag) = 0;
};
KV_DECLARE_IID(IEncodeFilter, IID_IEncodeFilter)
