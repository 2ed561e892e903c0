#include "FaultyLibraries.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include <KVH264Codec.h>
#include <KVMpegCodec.h>
#include <win32/format.h>
#include <win32/module.h>

namespace faults {
namespace {

constexpr const wchar_t* kH264Library = L"KVH264EncPro.dll";
constexpr const wchar_t* kMpeg2Library = L"KVMpeg2EncPro.dll";

// The folder the test program's own loads come from, as it was before any override.
const std::wstring& RealFolder() {
    static const std::wstring folder = KvModuleFolderOf(reinterpret_cast<const void*>(&RealFolder));
    return folder;
}

// The real library, loaded once and kept for the program's life.
HMODULE RealModule(const wchar_t* library) {
    // The forwarders come through here on every call, from whichever thread encodes, so the map is
    // guarded. A load that failed leaves a null entry and is tried again next time.
    static std::mutex lock;
    static std::map<std::wstring, HMODULE> loaded;
    std::lock_guard<std::mutex> hold(lock);
    HMODULE& module = loaded[library];
    if (!module) module = LoadLibraryW(library);
    return module;
}

template <typename Pointer>
Pointer Real(const wchar_t* library, const char* name) {
    HMODULE module = RealModule(library);
    return module ? reinterpret_cast<Pointer>(GetProcAddress(module, name)) : nullptr;
}

LibraryFaults g_faults;
std::wstring g_installed;
std::atomic<int> g_pictures{0};
std::atomic<int> g_refused{0};

// Whether the frame with a picture that comes now is refused.
bool RefuseThisPicture() {
    // Counts every picture, even when no fault is set. With encodeFailEvery at 7, pictures 7, 14
    // and 21 are refused; zero or less refuses none, and testing for that first also avoids a
    // division by zero.
    const int n = ++g_pictures;
    if (g_faults.encodeFailEvery <= 0 || n % g_faults.encodeFailEvery != 0) return false;
    ++g_refused;
    return true;
}

// ---- H.264 ----------------------------------------------------------------------------------

template <typename Pointer>
Pointer RealH264(const char* name) {
    return Real<Pointer>(kH264Library, name);
}

int32_t H264Create(H264_CODEC_PARAM* param, void** session) {
    // Failure is reported before the real library is touched, so no session exists that would need
    // deleting.
    if (g_faults.createFails) return -1;
    return RealH264<PFN_KV264_Create>("KV264_Create")(param, session);
}
int32_t H264Delete(void* session) { return RealH264<PFN_KV264_Delete>("KV264_Delete")(session); }
int32_t H264Deliver(void* session, H264_CODEC_UNIT* unit) {
    return RealH264<PFN_KV264_Deliver>("KV264_Deliver")(session, unit);
}
int32_t H264Encode(void* session, H264_CODEC_FRAME* frame) {
    // The order of the tests matters, because RefuseThisPicture advances the counter. A call
    // without a frame or without picture data is passed on uncounted, so it does not shift which
    // picture fails.
    if (frame && frame->pbYUV && RefuseThisPicture()) return -1;
    return RealH264<PFN_KV264_Encode>("KV264_Encode")(session, frame);
}
int32_t H264ReSet(void* session) { return RealH264<PFN_KV264_ReSet>("KV264_ReSet")(session); }
int32_t H264UpdateBit(void* session, int32_t kbps) {
    return RealH264<PFN_KV264_Dyn_UpdateBit>("KV264_Dyn_UpdateBit")(session, kbps);
}
int32_t H264GetDefault() { return RealH264<PFN_KV264_GetDefaultParameter>("KV264_GetDefaultParameter")(); }
int32_t H264Valid(H264_CODEC_PARAM* param) {
    return RealH264<PFN_KV264_ValidParameter>("KV264_ValidParameter")(param);
}
int32_t H264QueryGpu(uint32_t vga) { return RealH264<PFN_KV264_QueryGPUSupport>("KV264_QueryGPUSupport")(vga); }

// ---- MPEG-2 ---------------------------------------------------------------------------------

template <typename Pointer>
Pointer RealMpeg2(const char* name) {
    return Real<Pointer>(kMpeg2Library, name);
}

void* Mpeg2Create() {
    // This export returns the session itself, so failure is a null pointer here and not the -1 of
    // the H.264 side.
    if (g_faults.createFails) return nullptr;
    return RealMpeg2<PFN_Createncoder_api>("Createncoder_api")();
}
int32_t Mpeg2SetParams(void* session, MPEG_CODEC_PARAM* param) {
    return RealMpeg2<PFN_OmduSetEncoderParams_api>("OmduSetEncoderParams_api")(session, param);
}
int32_t Mpeg2Encode(void* session, MPEG_CODEC_FRAME* frame) {
    if (frame && frame->pbYUV && RefuseThisPicture()) return -1;
    return RealMpeg2<PFN_OmduEncodeVideoFrame_api>("OmduEncodeVideoFrame_api")(session, frame);
}
int32_t Mpeg2Finish(void* session) {
    return RealMpeg2<PFN_OmduFinishEncodeVideo_api>("OmduFinishEncodeVideo_api")(session);
}

// Takes the table by value so that the missing export can be erased from it; a name that is not in
// the table changes nothing. Settings and counters are in place before the registration makes the
// forwarders reachable.
void Install(const wchar_t* library, std::map<std::string, void*> exports, const LibraryFaults& faults) {
    Uninstall();
    RealModule(library);  // before the stand-in shadows the name
    exports.erase(faults.missingExport);
    g_faults = faults;
    g_pictures = 0;
    g_refused = 0;
    g_installed = library;
    KvRegisterFakeModule(library, exports);
}

// The cast drops the signature, so the compiler cannot check a forwarder against the type its user
// binds. A change to an export's parameters must be made in its forwarder as well.
template <typename Function>
void* Export(Function* function) {
    return reinterpret_cast<void*>(function);
}

}  // namespace

void InstallH264(const LibraryFaults& faults) {
    Install(kH264Library,
            {{"KV264_Create", Export(H264Create)},
             {"KV264_Delete", Export(H264Delete)},
             {"KV264_Deliver", Export(H264Deliver)},
             {"KV264_Encode", Export(H264Encode)},
             {"KV264_ReSet", Export(H264ReSet)},
             {"KV264_Dyn_UpdateBit", Export(H264UpdateBit)},
             {"KV264_GetDefaultParameter", Export(H264GetDefault)},
             {"KV264_ValidParameter", Export(H264Valid)},
             {"KV264_QueryGPUSupport", Export(H264QueryGpu)}},
            faults);
}

void InstallMpeg2(const LibraryFaults& faults) {
    Install(kMpeg2Library,
            {{"Createncoder_api", Export(Mpeg2Create)},
             {"OmduSetEncoderParams_api", Export(Mpeg2SetParams)},
             {"OmduEncodeVideoFrame_api", Export(Mpeg2Encode)},
             {"OmduFinishEncodeVideo_api", Export(Mpeg2Finish)}},
            faults);
}

void Uninstall() {
    if (g_installed.empty()) return;
    KvUnregisterFakeModule(g_installed);
    g_installed.clear();
    g_faults = LibraryFaults{};
}

int RefusedFrames() { return g_refused.load(); }

FolderWithout::FolderWithout(const std::wstring& library) {
    namespace fs = std::filesystem;
    // The files on disk end in .so: for KVMpeg2EncPro.dll the entry left out is KVMpeg2EncPro.so.
    const std::string hidden = KvNarrow(library.substr(0, library.rfind(L'.'))) + ".so";
    for (const fs::directory_entry& entry : fs::directory_iterator(KvNarrow(RealFolder()))) {
        if (entry.path().filename() == hidden) continue;
        std::error_code ignored;
        // The error code overload keeps an entry that cannot be linked from throwing; it is then
        // simply absent from the folder.
        fs::create_symlink(entry.path(), m_dir.Path(entry.path().filename().string()), ignored);
    }
    KvSetDefaultModuleFolder(KvWiden(m_dir.Path("")));
}

FolderWithout::~FolderWithout() { KvSetDefaultModuleFolder(L""); }

}  // namespace faults
