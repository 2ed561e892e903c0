// Which codec object the transform object builds for a codec type id. There are two maps:
// the one used when the transform object is made, and the one used when a start command
// changes the codec type. Each codec object is one line in CodecObjectMap.cpp.
#pragma once

#include <new>

#include "engines/VidEncoder.h"

struct CodecObjectArgs {
    DWORD codecType;
    WORD vgaType;     // 1 AMD, 2 NVIDIA, 3 Intel, 4 S3, 5 other
    DWORD* caps;      // the transform object's capability word, rewritten by some codecs
    HRESULT* result;  // construction result: S_OK on entry, a failure discards the object
};

using CodecObjectFactory = CVidEncoder* (*)(const CodecObjectArgs& args);

// Null when the heap has no room; the object reports its own result through args.result.
template <class T>
CVidEncoder* MakeCodecObject(const CodecObjectArgs& args) {
    return new (std::nothrow) T(args);
}

enum class CodecObjectMap {
    Construct,  // the transform object is made for a codec type
    Start,      // a start command names a codec type other than the object's
};

// Null when the map names no codec object for the id.
CodecObjectFactory FindCodecObjectFactory(CodecObjectMap map, DWORD codecType);

// Extension point: a factory registered here wins over the built-in line for that id and
// map (a null factory makes the id build nothing). Used by tests and by codec objects that
// live outside this library.
void KvRegisterCodecObject(CodecObjectMap map, DWORD codecType, CodecObjectFactory factory);
void KvUnregisterCodecObject(CodecObjectMap map, DWORD codecType);
