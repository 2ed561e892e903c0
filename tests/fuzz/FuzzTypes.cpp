/*
 * Turns the bytes of a fuzz input into what the filter meets in use: a machine, a connection type,
 * and the filter object itself. Values are drawn in sequence from one FuzzInput, so adding,
 * dropping or moving a read shifts the meaning of every byte after it, and a saved input then
 * builds something else. A target sets up its FuzzMachine before calling NewEncodeFilter, because
 * the filter is created on that machine.
 */
#include "FuzzTypes.h"

#include <filesystem>
#include <memory>

#include <win32/format.h>

#include <win32/module.h>

#include "filter/EncoderInputPin.h"

namespace {

// bitCount is the depth written beside the subtype unless the input replaces it.
struct SubtypeChoice {
    const GUID* subtype;
    WORD bitCount;
};
// The ten the filter takes, then two it does not.
const SubtypeChoice kSubtypes[] = {
    {&MEDIASUBTYPE_NV12, 12},  {&MEDIASUBTYPE_I420, 12},   {&MEDIASUBTYPE_YV12, 12},   {&MEDIASUBTYPE_YUY2, 16},
    {&MEDIASUBTYPE_YVYU, 16},  {&MEDIASUBTYPE_UYVY, 16},   {&MEDIASUBTYPE_RGB32, 32},  {&MEDIASUBTYPE_RGB24, 24},
    {&MEDIASUBTYPE_RGB565, 16}, {&MEDIASUBTYPE_RGB555, 16}, {&MEDIASUBTYPE_MJPG, 24},  {&MEDIASUBTYPE_IYUV, 12},
};

const GUID* const kFormatTypes[] = {&FORMAT_VideoInfo, &FORMAT_VideoInfo2, &FORMAT_MPEGVideo, &FORMAT_MPEG2Video,
                                    &FORMAT_None};

// Writes the value only when it fits whole, so a short block simply lacks the field. With a
// VIDEOINFOHEADER cut to 80 bytes, the bitmap header at 48 would end at 88 and is left out, while
// the frame time at 40 still goes in.
template <class T>
void Put(std::vector<BYTE>& block, size_t offset, const T& value) {
    if (offset + sizeof(T) <= block.size()) std::memcpy(block.data() + offset, &value, sizeof(T));
}

}  // namespace

FuzzMachine::FuzzMachine(FuzzInput& in) {
    static const DWORD kVendors[] = {0x1002, 0x10DE, 0x8086, 0x5333, 0x1234, 0};
    const uint8_t choice = in.Byte();
    // Starts from the current profile, so whatever is not replaced below keeps its value.
    KvMachineProfile profile = KvGetMachineProfile();
    profile.displays.clear();
    // The same byte picks the vendor and carries the flags: 0x48 is 72, 72 % 6 is 0, which gives
    // the first vendor, with nvcuda.dll present and GPU encoding on. The vendor 0 leaves the
    // machine without a display.
    const DWORD vendor = kVendors[choice % 6];
    if (vendor) profile.displays = {KvDisplayAdapter{vendor, 0x1234, L"fuzz display", true}};
    profile.presentProbeLibraries.clear();
    if (choice & 0x08) profile.presentProbeLibraries.push_back(L"nvcuda.dll");
    if (choice & 0x10) profile.presentProbeLibraries.push_back(L"nvEncodeAPI.dll");
    if (choice & 0x20) profile.presentProbeLibraries.push_back(L"aticfx32.dll");
    profile.gpuEncodeSupported = (choice & 0x40) != 0;
    KvSetMachineProfile(profile);
}

CMediaType HostileVideoType(FuzzInput& in) {
    const uint8_t flags = in.Byte();
    const uint8_t pick = in.Byte();
    // The upper five bits of pick choose the subtype and the low three the major type: 0x57 gives
    // index 10, MJPG, and a low part of 7, audio.
    const SubtypeChoice& sub = kSubtypes[(pick >> 3) % (sizeof(kSubtypes) / sizeof(kSubtypes[0]))];
    const GUID* formatType = kFormatTypes[in.Choice(sizeof(kFormatTypes) / sizeof(kFormatTypes[0]))];
    // The MPEG-1 and MPEG-2 format blocks begin with a VIDEOINFOHEADER and a VIDEOINFOHEADER2, so
    // they share those layouts.
    const bool vih2 = *formatType == FORMAT_VideoInfo2 || *formatType == FORMAT_MPEG2Video;
    const size_t header = *formatType == FORMAT_None ? 0 : vih2 ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFOHEADER);
    const size_t bmiAt = vih2 ? offsetof(VIDEOINFOHEADER2, bmiHeader) : offsetof(VIDEOINFOHEADER, bmiHeader);

    // The block's length: the header's, longer (the bytes after it from the input), cut short,
    // or any.
    size_t length = header;
    std::vector<BYTE> tail;
    // Case 1 counts the bytes really taken, as the input may end early. Case 2 cuts 1 to 64 bytes,
    // and the min keeps a header of 0 from wrapping round. Case 3 gives 0 to 2047.
    switch (in.Choice(4)) {
        case 0: break;
        case 1: tail = in.Bytes(in.Byte()); length = header + tail.size(); break;
        case 2: length = header - std::min<size_t>(header, 1 + in.Byte() % 64); break;
        case 3: length = in.Take<uint16_t>() % 2048; break;
    }
    std::vector<BYTE> block(length, 0);

    BITMAPINFOHEADER bmi = {};
    // Flag 0x40 claims 48 bytes instead of 40 without making the block any longer.
    bmi.biSize = (flags & 0x01) ? in.Take<DWORD>() : sizeof(BITMAPINFOHEADER) + ((flags & 0x40) ? 8 : 0);
    bmi.biWidth = (flags & 0x02) ? in.Take<LONG>() : in.Take<int16_t>();
    bmi.biHeight = (flags & 0x02) ? in.Take<LONG>() : in.Take<int16_t>();
    bmi.biPlanes = 1;
    bmi.biBitCount = (flags & 0x04) ? in.Take<WORD>() : sub.bitCount;
    bmi.biCompression = sub.subtype->Data1;
    bmi.biSizeImage = (flags & 0x08) ? in.Take<DWORD>() : 0;
    Put(block, bmiAt, bmi);
    const REFERENCE_TIME frameTime = (flags & 0x10) ? in.Take<REFERENCE_TIME>() : 400000;
    // Both header versions start with the same fields up to the frame time, so the VIDEOINFOHEADER
    // offsets serve for either. The default of 400000 units of 100 ns is 40 ms, or 25 frames a
    // second.
    Put(block, offsetof(VIDEOINFOHEADER, AvgTimePerFrame), frameTime);
    if (flags & 0x20) {
        RECT source = in.Take<RECT>(), target = in.Take<RECT>();
        Put(block, offsetof(VIDEOINFOHEADER, rcSource), source);
        Put(block, offsetof(VIDEOINFOHEADER, rcTarget), target);
    }
    if (vih2) {
        Put(block, offsetof(VIDEOINFOHEADER2, dwInterlaceFlags), in.Take<DWORD>());
        Put(block, offsetof(VIDEOINFOHEADER2, dwPictAspectRatioX), in.Take<DWORD>());
        Put(block, offsetof(VIDEOINFOHEADER2, dwPictAspectRatioY), in.Take<DWORD>());
    }
    // Needs no bounds test: only case 1 fills the tail, and there the block is header plus tail
    // long. With FORMAT_None the header is 0, so the tail overwrites fields put in above.
    if (!tail.empty()) std::memcpy(block.data() + header, tail.data(), tail.size());
    // Patches over any byte: hint words, reserved fields, the header itself.
    for (size_t n = in.Byte() % 8; n > 0 && !block.empty(); --n) {
        const size_t at = in.Take<uint16_t>() % block.size();
        block[at] = in.Byte();
    }

    CMediaType mt;
    mt.SetType((pick & 7) == 7 ? &MEDIATYPE_Audio : &MEDIATYPE_Video);
    mt.SetSubtype(sub.subtype);
    mt.SetFormatType(formatType);
    if (!block.empty()) mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
    return mt;
}

size_t FrameBytesOf(const CMediaType& mt) {
    VIDEO_FORMAT_DESC desc;
    // desc is read only after the call has succeeded.
    if (FAILED(DescribeVideoFormat(*mt.Subtype(), *mt.FormatType(), mt.Format(), mt.FormatLength(), &desc))) return 0;
    return SourceFrameBytes(desc.colorSpace, desc.stride, desc.width, desc.height);
}

void ClearRecordPointers(ENCODER_PARAM* record, size_t length) {
    // Works by offset because the record may be shorter than ENCODER_PARAM. A pointer that would
    // cross length is skipped, since clearing it would write past the end.
    auto clear = [&](size_t offset) {
        if (offset + sizeof(void*) <= length) std::memset(reinterpret_cast<BYTE*>(record) + offset, 0, sizeof(void*));
    };
    clear(offsetof(ENCODER_PARAM, manager));
    clear(offsetof(ENCODER_PARAM, h264.f_matrix));
    clear(offsetof(ENCODER_PARAM, h264.hDevice));
    clear(offsetof(ENCODER_PARAM, h264.pContext));
    clear(offsetof(ENCODER_PARAM, mpeg1.userData));
    clear(offsetof(ENCODER_PARAM, mpeg2.userData));
}

std::unique_ptr<CEncodeFilter, FilterRelease> NewEncodeFilter() {
    KeepModulesLoaded();
    HRESULT hr = E_FAIL;
    auto* filter = static_cast<CEncodeFilter*>(CEncodeFilter::CreateInstance(nullptr, &hr));
    KV_FUZZ_CHECK(hr == S_OK && filter != nullptr);
    // A base-class COM object starts with a count of zero; this reference is the one FilterRelease
    // gives back.
    filter->NonDelegatingAddRef();
    return std::unique_ptr<CEncodeFilter, FilterRelease>(filter);
}

void KeepModulesLoaded() {
    // The static initialiser runs once per process, and the library handles are never freed, which
    // is what keeps the modules in.
    static const bool loaded = [] {
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path folder = fs::path(KvNarrow(KvModuleFolderOf(reinterpret_cast<const void*>(&KeepModulesLoaded))));
        // With the error code passed in, a folder that cannot be opened gives an empty loop
        // instead of an exception.
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("KV", 0) == 0 && entry.path().extension() == ".so")
                LoadLibraryW(KvWiden(entry.path().stem().string() + ".dll").c_str());
        }
        return true;
    }();
    (void)loaded;
}
