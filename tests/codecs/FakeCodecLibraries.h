// Small stand-ins for the codec libraries, registered in process under a library's file name:
// export sets with a missing export, an H.263 library that holds each picture back by one
// frame, and an MPEG-4 library whose deliver export follows a script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fakecodec {

// A library that exports only the names given (each a function that must not be called).
void InstallExports(const std::wstring& library, const std::vector<const char*>& names);
void Uninstall(const std::wstring& library);

// KVH263EncPro.dll: the picture of frame k comes back with frame k + 1 (written into the
// buffer that call was given, or its own memory when it was given none); the length word is
// written only when a picture comes back. Pictures are kH263PictureBytes bytes of the frame's
// first luma sample.
constexpr int32_t kH263PictureBytes = 100;
struct H263Counters {
    int encodes = 0;           // calls with a picture
    int drains = 0;            // calls without
    int drainsWithBuffer = 0;  // drain calls that were handed an output buffer
    int deletes = 0;
};
void InstallH263();
H263Counters H263Count();

// KVMpeg4EncPro.dll: each deliver call takes the next scripted result (0 delivers a unit of
// kMp4UnitBytes bytes in the library's memory); with the script used up it waits until the
// stream ends or the session is reset, then returns 1.
constexpr int32_t kMp4UnitBytes = 10;
struct Mp4Script {
    std::vector<int32_t> deliverResults;
    bool refuseEndOfStream = false;  // the frame without planes fails
};
struct Mp4Counters {
    int initializes = 0;
    int creates = 0;
    int endFrames = 0;
    int resets = 0;
    int destroys = 0;
    int destroysWhileDelivering = 0;
};
void InstallMpeg4(const Mp4Script& script);
Mp4Counters Mpeg4Count();

}  // namespace fakecodec
