/*
 * Translates between KvVideoFormat and DirectShow media types and works out frame sizes. Both
 * directions rely on the kSpaces table, and both use KvFrameBytes as the validity test, where 0
 * means a refused size. Sizes come in two kinds: KvRowBytes and KvFrameBytes pad packed and RGB
 * rows to four bytes, as media types expect, while the KvPacked functions give the tight layout of
 * raw files.
 */
#include "video_formats.h"

#include <algorithm>
#include <cstring>

#include <dshow/frametime.h>

namespace {

struct SpaceInfo {
    const GUID* subtype;
    WORD bits;
    bool rgb;
};

// The order must match KvColorSpace: Info indexes by the enum value, and KvParseVideoType casts a
// found index back to it. Bits are the average per pixel, hence 12 for the planar formats.
const SpaceInfo kSpaces[kKvColorSpaceCount] = {
    {&MEDIASUBTYPE_NV12, 12, false},  {&MEDIASUBTYPE_I420, 12, false},   {&MEDIASUBTYPE_YV12, 12, false},
    {&MEDIASUBTYPE_YUY2, 16, false},  {&MEDIASUBTYPE_YVYU, 16, false},   {&MEDIASUBTYPE_UYVY, 16, false},
    {&MEDIASUBTYPE_RGB32, 32, true},  {&MEDIASUBTYPE_RGB24, 24, true},   {&MEDIASUBTYPE_RGB565, 16, true},
    {&MEDIASUBTYPE_RGB555, 16, true},
};

const SpaceInfo& Info(KvColorSpace space) { return kSpaces[static_cast<int>(space)]; }

}  // namespace

const GUID& KvSubtypeOf(KvColorSpace space) { return *Info(space).subtype; }
WORD KvBitCountOf(KvColorSpace space) { return Info(space).bits; }
bool KvIsRgb(KvColorSpace space) { return Info(space).rgb; }

size_t KvRowBytes(KvColorSpace space, int width) {
    if (width <= 0) return 0;
    switch (space) {
        case KvColorSpace::NV12:
        case KvColorSpace::I420:
        case KvColorSpace::YV12:
            return (size_t)width;
        default:
            // Rounds the bits up to whole 32-bit units: RGB24 at width 5 is 120 bits, (120 + 31)
            // >> 3 = 18, and masking gives 16 bytes for 15 bytes of pixels.
            return (((size_t)KvBitCountOf(space) * (size_t)width + 31) >> 3) & ~(size_t)3;
    }
}

size_t KvFrameBytes(const KvVideoFormat& f) {
    // The side limit also keeps the products below small: the largest frame, 16384 x 16384 in
    // RGB32, is 1073741824 bytes.
    if (f.width <= 0 || f.height <= 0 || f.width > kKvMaxFrameSide || f.height > kKvMaxFrameSide) return 0;
    size_t w = (size_t)f.width, h = (size_t)f.height, bytes;
    switch (f.space) {
        case KvColorSpace::NV12:
        case KvColorSpace::I420:
        case KvColorSpace::YV12:
            // Chroma sides round up so that odd edges keep their samples: 5 x 3 gives 15 + 2 * 3 *
            // 2 = 27 bytes.
            bytes = w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
            break;
        default:
            bytes = KvRowBytes(f.space, f.width) * h;
            break;
    }
    return bytes > 0x7FFFFFFF ? 0 : bytes;
}

size_t KvPackedRowBytes(KvColorSpace space, int width) {
    if (width <= 0) return 0;
    const size_t w = (size_t)width;
    switch (space) {
        case KvColorSpace::NV12:
        case KvColorSpace::I420:
        case KvColorSpace::YV12: return w;
        case KvColorSpace::YUY2:
        case KvColorSpace::YVYU:
        // Two pixels share four bytes, so an odd last pixel takes a whole pair: width 5 gives 12.
        case KvColorSpace::UYVY: return 4 * ((w + 1) / 2);
        default: return w * (KvBitCountOf(space) / 8);
    }
}

size_t KvPackedFrameBytes(const KvVideoFormat& f) {
    if (!KvFrameBytes(f)) return 0;
    // Only the three planar formats have 12 bits in kSpaces, so the bit count serves as the planar
    // test.
    if (KvBitCountOf(f.space) == 12) return KvFrameBytes(f);  // planar: already tight
    return KvPackedRowBytes(f.space, f.width) * (size_t)f.height;
}

bool KvFrameTimeOf(uint64_t num, uint64_t den, REFERENCE_TIME* frameTime) {
    using Wide = unsigned __int128;
    if (num == 0 || den == 0) return false;
    // num / den within [0.01, 1000]: 100 num >= den and num <= 1000 den, in exact arithmetic.
    static_assert(kKvMinFrameRate == 0.01 && kKvMaxFrameRate == 1000.0);
    // 128 bits keep the products from overflowing for any 64-bit input. For 30000 / 1001, 3000000
    // >= 1001 and 30000 <= 1001000, so the rate passes.
    if ((Wide)num * 100 < (Wide)den || (Wide)num > (Wide)den * 1000) return false;
    *frameTime = KvFrameTimeOfRatio(num, den);
    return true;
}

HRESULT KvBuildVideoType(const KvVideoFormat& f, CMediaType* pmt) {
    // Checked before the old type is freed, so an invalid format leaves *pmt as it was.
    size_t bytes = KvFrameBytes(f);
    if (!pmt || !bytes) return E_INVALIDARG;
    FreeMediaType(*pmt);  // a reused type gives its old format block back first
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(&KvSubtypeOf(f.space));
    pmt->SetSampleSize((ULONG)bytes);
    pmt->SetTemporalCompression(FALSE);
    BITMAPINFOHEADER* bmi;
    RECT rect = {0, 0, f.width, f.height};
    // Bytes * 8 * frames per second: I420 at 320 x 240 and 400000 units is 115200 * 8 * 25 =
    // 23040000. A missing frame time counts as one second, and the cap keeps the conversion to
    // DWORD in range.
    DWORD bitRate = (DWORD)std::min<double>(4294967295.0, (double)bytes * 8.0 * (double)UNITS /
                                                              (double)(f.avgTimePerFrame > 0 ? f.avgTimePerFrame : UNITS));
    if (f.vih2) {
        auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
        if (!vih) return E_OUTOFMEMORY;
        pmt->SetFormatType(&FORMAT_VideoInfo2);
        vih->rcSource = vih->rcTarget = rect;
        vih->dwBitRate = bitRate;
        vih->AvgTimePerFrame = f.avgTimePerFrame;
        vih->dwInterlaceFlags = f.interlaceFlags;
        vih->dwPictAspectRatioX = f.pictAspectX;
        vih->dwPictAspectRatioY = f.pictAspectY;
        bmi = &vih->bmiHeader;
    } else {
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        if (!vih) return E_OUTOFMEMORY;
        pmt->SetFormatType(&FORMAT_VideoInfo);
        vih->rcSource = vih->rcTarget = rect;
        vih->dwBitRate = bitRate;
        vih->AvgTimePerFrame = f.avgTimePerFrame;
        bmi = &vih->bmiHeader;
    }
    bmi->biSize = sizeof(BITMAPINFOHEADER);
    bmi->biWidth = f.width;
    // A negative height marks top-down RGB. YUV heights stay positive whatever bottomUp says.
    bmi->biHeight = (KvIsRgb(f.space) && !f.bottomUp) ? -f.height : f.height;
    bmi->biPlanes = 1;
    bmi->biBitCount = KvBitCountOf(f.space);
    // BI_RGB at 16 bits means 555, so 565 has to be told apart by BI_BITFIELDS. For YUV, the first
    // field of the subtype GUID is the FOURCC.
    bmi->biCompression = KvIsRgb(f.space) ? (f.space == KvColorSpace::RGB565 ? BI_BITFIELDS : BI_RGB)
                                           : KvSubtypeOf(f.space).Data1;
    bmi->biSizeImage = (DWORD)bytes;
    return S_OK;
}

// Writes *f only on success. The subtype alone decides the colour space; biBitCount, biCompression
// and biSizeImage are not compared with it.
bool KvParseVideoType(const AM_MEDIA_TYPE* pmt, KvVideoFormat* f) {
    if (!pmt || !f || pmt->majortype != MEDIATYPE_Video) return false;
    const BITMAPINFOHEADER* bmi = KvVideoBitmapHeader(pmt);
    if (!bmi) return false;
    int space = -1;
    for (int i = 0; i < kKvColorSpaceCount; ++i)
        if (*kSpaces[i].subtype == pmt->subtype) space = i;
    // INT32_MIN has no positive counterpart, so negating it below would overflow.
    if (space < 0 || bmi->biHeight == INT32_MIN) return false;
    KvVideoFormat out;
    out.space = static_cast<KvColorSpace>(space);
    out.width = bmi->biWidth;
    out.height = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
    // Comes out false for YUV, so an I420 format built with the default bottomUp = true does not
    // read back identical in this field.
    out.bottomUp = KvIsRgb(out.space) && bmi->biHeight > 0;
    out.vih2 = pmt->formattype == FORMAT_VideoInfo2;
    if (out.vih2) {
        auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(pmt->pbFormat);
        out.avgTimePerFrame = vih->AvgTimePerFrame;
        out.pictAspectX = vih->dwPictAspectRatioX;
        out.pictAspectY = vih->dwPictAspectRatioY;
        out.interlaceFlags = vih->dwInterlaceFlags;
    } else {
        // This header has no aspect or interlace fields, so those keep the struct's defaults, 4:3
        // and 0.
        out.avgTimePerFrame = reinterpret_cast<const VIDEOINFOHEADER*>(pmt->pbFormat)->AvgTimePerFrame;
    }
    // Turns away zero or negative widths, zero heights and sides over the limit, none of which
    // were checked above.
    if (!KvFrameBytes(out)) return false;
    *f = out;
    return true;
}
