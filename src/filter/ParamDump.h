// The encoder record as a field log shows it: one level-4 line per field, " param <name> = <value>".
#pragma once

#include <cstddef>
#include <span>

#include "KVEncoderParam.h"

// How a field is read and shown.
enum class ParamFieldKind {
    Int,        // i32, "%d"
    Hex,        // u32, "%x"
    Double,     // double, "%3.1f"
    Pointer,    // pointer, "%x" of its low 32 bits
    CodecType,  // the codec type id, "0x%04x"
    Seconds,    // the H.264 delay, a double shown whole ("%g")
};

// One field of ENCODER_PARAM: its name as logged, its place, and its kind.
struct ENCODER_PARAM_FIELD {
    const wchar_t* name;
    size_t offset;
    ParamFieldKind kind;
};

// The fields in the order they are logged: the common part, the H.264 part, the MPEG-2 part.
std::span<const ENCODER_PARAM_FIELD> EncoderParamCommonFields();
std::span<const ENCODER_PARAM_FIELD> EncoderParamH264Fields();
std::span<const ENCODER_PARAM_FIELD> EncoderParamMpeg2Fields();

// Logs the common fields, then those of the record's codec part (H.264, or the MPEG-2 family);
// other formats show the common fields only. Fields beyond the record's size word are not read.
void DumpEncoderParam(const ENCODER_PARAM* param);
