/*
 * Turns a codec type id into a function that makes the codec object. Two switches hold the
 * built-in choices, one for each map, and a list of registered overrides stands in front of them.
 * A lookup searches the list first and goes to the switch only when no entry matches. Registering
 * and unregistering change the same list under the same mutex.
 */
#include "engines/CodecObjectMap.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <KVCodecTypes.h>

#include "engines/H263Encoder.h"
#include "engines/IntelVidEncoder.h"
#include "engines/MJPEGEncoder.h"
#include "engines/MPEG1VidEncoder.h"
#include "engines/MPEG2VidEncoder.h"
#include "engines/MPEG4VidEncoder.h"
#include "engines/MSVideoEncoder.h"
#include "engines/NVIDIAVidEncoder.h"
#include "engines/h264/H264VidEncoder.h"

namespace {

// Codec objects built with the transform object. Ids without a line (VC-1 on the own
// engine, the ATI engine, every unknown id) build nothing.
CodecObjectFactory ConstructMapFactory(DWORD codecType) {
    // Naming the template only takes its address; nothing is built until the caller runs the
    // returned function with its arguments.
    switch (codecType) {
        case ENCODE_MPEG1: case ENCODE_VCD: return MakeCodecObject<CMPEG1VidEncoder>;
        case ENCODE_MPEG2: case ENCODE_SVCD: case ENCODE_DVD: return MakeCodecObject<CMPEG2VidEncoder>;
        case ENCODE_H264: return MakeCodecObject<CH264VidEncoder>;
        case ENCODE_MPEG4: return MakeCodecObject<CMPEG4VidEncoder>;
        case ENCODE_MJPEG: return MakeCodecObject<CMJPEGEncoder>;
        case ENCODE_H263: return MakeCodecObject<CH263Encoder>;
        case ENCODE_MSH264: return MakeCodecObject<CMSVideoEncoder>;
        case ENCODE_INTELMPEG2: case ENCODE_INTELDVD: case ENCODE_INTELH264: case ENCODE_INTELVC1:
            return MakeCodecObject<CIntelVidEncoder>;
        case ENCODE_NVIDIAH264: return MakeCodecObject<CNVIDIAVidEncoder>;
        default: return nullptr;
    }
}

// Codec objects built when a start command changes the codec type. The vendor H.264 ids
// fall back to the own H.264 codec here; H.263 has no line (only an object made for it
// serves it).
CodecObjectFactory StartMapFactory(DWORD codecType) {
    // One id can differ between the maps: ENCODE_INTELH264 gives CIntelVidEncoder at construction
    // but CH264VidEncoder here, and ENCODE_INTELMPEG2 gives null here.
    switch (codecType) {
        case ENCODE_MPEG1: case ENCODE_VCD: return MakeCodecObject<CMPEG1VidEncoder>;
        case ENCODE_MPEG2: case ENCODE_SVCD: case ENCODE_DVD: return MakeCodecObject<CMPEG2VidEncoder>;
        case ENCODE_H264: case ENCODE_INTELH264: case ENCODE_ATIH264: case ENCODE_NVIDIAH264:
            return MakeCodecObject<CH264VidEncoder>;
        case ENCODE_MPEG4: return MakeCodecObject<CMPEG4VidEncoder>;
        case ENCODE_MJPEG: return MakeCodecObject<CMJPEGEncoder>;
        default: return nullptr;
    }
}

// The map and the id together are the key, so an id can be overridden in one map and keep its
// built-in line in the other.
struct Override {
    CodecObjectMap map;
    DWORD codecType;
    CodecObjectFactory factory;
};

// A local static is made on first use, so a registration that runs during static initialisation
// finds the mutex ready.
std::mutex& OverrideLock() {
    static std::mutex lock;
    return lock;
}

std::vector<Override>& Overrides() {
    static std::vector<Override> overrides;
    return overrides;
}

// The caller must hold OverrideLock until it is done with the iterator, because a push_back or
// erase on another thread could invalidate it.
std::vector<Override>::iterator FindOverride(CodecObjectMap map, DWORD codecType) {
    auto& list = Overrides();
    return std::find_if(list.begin(), list.end(),
                        [&](const Override& o) { return o.map == map && o.codecType == codecType; });
}

}  // namespace

CodecObjectFactory FindCodecObjectFactory(CodecObjectMap map, DWORD codecType) {
    {
        std::lock_guard<std::mutex> hold(OverrideLock());
        auto it = FindOverride(map, codecType);
        // The test is on the iterator and not on the factory, so an entry with a null factory
        // still ends the search and hides the built-in line.
        if (it != Overrides().end()) return it->factory;
    }
    return map == CodecObjectMap::Construct ? ConstructMapFactory(codecType) : StartMapFactory(codecType);
}

void KvRegisterCodecObject(CodecObjectMap map, DWORD codecType, CodecObjectFactory factory) {
    std::lock_guard<std::mutex> hold(OverrideLock());
    auto it = FindOverride(map, codecType);
    // Replacing in place keeps at most one entry per key, so a single unregister brings the
    // built-in line back.
    if (it != Overrides().end())
        it->factory = factory;
    else
        Overrides().push_back(Override{map, codecType, factory});
}

void KvUnregisterCodecObject(CodecObjectMap map, DWORD codecType) {
    std::lock_guard<std::mutex> hold(OverrideLock());
    auto it = FindOverride(map, codecType);
    if (it != Overrides().end()) Overrides().erase(it);
}
