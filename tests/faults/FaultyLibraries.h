// Codec libraries with faults, and a module folder without a library, for the fault table.
//
// A faulty library is registered in process under the real library's file name: each export
// forwards to the real library of the module folder (loaded once, and kept, as the tests keep
// the codec libraries loaded), unless its fault says otherwise. So a run over it makes a real
// stream up to the fault.
#pragma once

#include <cstdint>
#include <string>

#include "StreamTools.h"

namespace faults {

struct LibraryFaults {
    std::string missingExport;  // left out of the export set
    bool createFails = false;   // the session is not made
    int encodeFailEvery = 0;    // from 1: every n-th frame with a picture is refused
};

// KVH264EncPro.dll (the software H.264 library, whose units come back on a thread) and
// KVMpeg2EncPro.dll (synchronous). One at a time; Uninstall puts the real library back.
void InstallH264(const LibraryFaults& faults);
void InstallMpeg2(const LibraryFaults& faults);
void Uninstall();
// Frames refused by the installed library so far.
int RefusedFrames();

// A module folder that holds everything the real one holds except one library: what the test
// program itself loads (the filter's engines among it) is looked for there while the object lives.
class FolderWithout {
public:
    explicit FolderWithout(const std::wstring& library);
    ~FolderWithout();
    FolderWithout(const FolderWithout&) = delete;
    FolderWithout& operator=(const FolderWithout&) = delete;

private:
    kvtest::TempDir m_dir;
};

}  // namespace faults
