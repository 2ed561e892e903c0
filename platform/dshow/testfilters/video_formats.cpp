#include "video_formats.h"

#include <algorithm>
#include <cstring>

namespace {

struct SpaceInfo {
    const GUID* subtype;
    WORD bits;
    bool rgb;
};

const SpaceInfo kSpaces[kKvColorSpaceCount] = {
    {&MEDIASUBTYPE_NV12, 12, false},  {&MEDIASUBTYPE_I420, 12, false},   {&MEDIASUBTYPE_YV12, 12, false},
    {&MEDIASUBTYPE_YUY2, 16, false},  {&MEDIASUBTYPE_YVYU, 16, false},   {&MEDIASUBTYPE_UYVY, 16, false},
    {&MEDIASUBTYPE_RGB32, 32, true},  {&MEDIASUBTYPE_RGB24, 24, true},   {&MEDIASUBTYPE_RGB565, 16, true},
    {&MEDIASUBTYPE_RGB555, 16, true},
};

const SpaceInfo& Info(KvColorSpace space) { return kSpaces[static_cast<int>(space)]; }

BYTE Clamp(int v) { return (BYTE)(v < 0 ? 0 : v > 255 ? 255 : v); }

// BT.601, limited range.
void YuvToRgb(BYTE y, BYTE u, BYTE v, BYTE* r, BYTE* g, BYTE* b) {
    int c = 298 * (y - 16), d = u - 128, e = v - 128;
    *r = Clamp((c + 409 * e + 128) >> 8);
    *g = Clamp((c - 100 * d - 208 * e + 128) >> 8);
    *b = Clamp((c + 516 * d + 128) >> 8);
}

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
            return (((size_t)KvBitCountOf(space) * (size_t)width + 31) >> 3) & ~(size_t)3;
    }
}

size_t KvFrameBytes(const KvVideoFormat& f) {
    if (f.width <= 0 || f.height <= 0 || f.width > 16384 || f.height > 16384) return 0;
    size_t w = (size_t)f.width, h = (size_t)f.height, bytes;
    switch (f.space) {
        case KvColorSpace::NV12:
        case KvColorSpace::I420:
        case KvColorSpace::YV12:
            bytes = w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
            break;
        default:
            bytes = KvRowBytes(f.space, f.width) * h;
            break;
    }
    return bytes > 0x7FFFFFFF ? 0 : bytes;
}

HRESULT KvBuildVideoType(const KvVideoFormat& f, CMediaType* pmt) {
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
    bmi->biHeight = (KvIsRgb(f.space) && !f.bottomUp) ? -f.height : f.height;
    bmi->biPlanes = 1;
    bmi->biBitCount = KvBitCountOf(f.space);
    bmi->biCompression = KvIsRgb(f.space) ? (f.space == KvColorSpace::RGB565 ? BI_BITFIELDS : BI_RGB)
                                           : KvSubtypeOf(f.space).Data1;
    bmi->biSizeImage = (DWORD)bytes;
    return S_OK;
}

bool KvParseVideoType(const AM_MEDIA_TYPE* pmt, KvVideoFormat* f) {
    if (!pmt || !f || pmt->majortype != MEDIATYPE_Video) return false;
    const BITMAPINFOHEADER* bmi = KvVideoBitmapHeader(pmt);
    if (!bmi) return false;
    int space = -1;
    for (int i = 0; i < kKvColorSpaceCount; ++i)
        if (*kSpaces[i].subtype == pmt->subtype) space = i;
    if (space < 0 || bmi->biHeight == INT32_MIN) return false;
    KvVideoFormat out;
    out.space = static_cast<KvColorSpace>(space);
    out.width = bmi->biWidth;
    out.height = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
    out.bottomUp = KvIsRgb(out.space) && bmi->biHeight > 0;
    out.vih2 = pmt->formattype == FORMAT_VideoInfo2;
    if (out.vih2) {
        auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(pmt->pbFormat);
        out.avgTimePerFrame = vih->AvgTimePerFrame;
        out.pictAspectX = vih->dwPictAspectRatioX;
        out.pictAspectY = vih->dwPictAspectRatioY;
        out.interlaceFlags = vih->dwInterlaceFlags;
    } else {
        out.avgTimePerFrame = reinterpret_cast<const VIDEOINFOHEADER*>(pmt->pbFormat)->AvgTimePerFrame;
    }
    if (!KvFrameBytes(out)) return false;
    *f = out;
    return true;
}

void KvPatternPixel(int x, int y, int index, BYTE* yOut, BYTE* uOut, BYTE* vOut) {
    // Diagonal luma ramp and colour bands, both moving with the frame index.
    *yOut = (BYTE)(16 + ((x + y + 3 * index) % 220));
    *uOut = (BYTE)(16 + ((x / 8 * 16 + 5 * index) % 225));
    *vOut = (BYTE)(16 + ((y / 8 * 16 + 7 * index) % 225));
}

void KvRenderPattern(const KvVideoFormat& f, int index, BYTE* dst) {
    const int w = f.width, h = f.height;
    const size_t cw = ((size_t)w + 1) / 2, ch = ((size_t)h + 1) / 2;
    BYTE Y, U, V;
    switch (f.space) {
        case KvColorSpace::NV12:
        case KvColorSpace::I420:
        case KvColorSpace::YV12: {
            BYTE* luma = dst;
            BYTE* chroma = dst + (size_t)w * h;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    KvPatternPixel(x, y, index, &Y, &U, &V);
                    luma[(size_t)y * w + x] = Y;
                }
            for (size_t cy = 0; cy < ch; ++cy)
                for (size_t cx = 0; cx < cw; ++cx) {
                    KvPatternPixel((int)cx * 2, (int)cy * 2, index, &Y, &U, &V);
                    if (f.space == KvColorSpace::NV12) {
                        chroma[cy * cw * 2 + cx * 2] = U;
                        chroma[cy * cw * 2 + cx * 2 + 1] = V;
                    } else {
                        BYTE* first = chroma;            // U for I420, V for YV12
                        BYTE* second = chroma + cw * ch;
                        bool i420 = f.space == KvColorSpace::I420;
                        first[cy * cw + cx] = i420 ? U : V;
                        second[cy * cw + cx] = i420 ? V : U;
                    }
                }
            return;
        }
        default:
            break;
    }
    const size_t stride = KvRowBytes(f.space, w);
    for (int y = 0; y < h; ++y) {
        // Bottom-up RGB stores the last picture row first.
        int row = (KvIsRgb(f.space) && f.bottomUp) ? h - 1 - y : y;
        BYTE* line = dst + (size_t)row * stride;
        std::memset(line, 0, stride);
        for (int x = 0; x < w; ++x) {
            KvPatternPixel(x, y, index, &Y, &U, &V);
            // Packed 4:2:2 takes the chroma of the pair's first pixel.
            BYTE pu, pv, py;
            KvPatternPixel(x & ~1, y, index, &py, &pu, &pv);
            BYTE r, g, b;
            YuvToRgb(Y, U, V, &r, &g, &b);
            switch (f.space) {
                case KvColorSpace::YUY2:
                    line[x * 2] = Y;
                    line[x * 2 + 1] = (x & 1) ? pv : pu;
                    break;
                case KvColorSpace::YVYU:
                    line[x * 2] = Y;
                    line[x * 2 + 1] = (x & 1) ? pu : pv;
                    break;
                case KvColorSpace::UYVY:
                    line[x * 2 + 1] = Y;
                    line[x * 2] = (x & 1) ? pv : pu;
                    break;
                case KvColorSpace::RGB32:
                    line[x * 4] = b;
                    line[x * 4 + 1] = g;
                    line[x * 4 + 2] = r;
                    line[x * 4 + 3] = 0xFF;
                    break;
                case KvColorSpace::RGB24:
                    line[x * 3] = b;
                    line[x * 3 + 1] = g;
                    line[x * 3 + 2] = r;
                    break;
                case KvColorSpace::RGB565: {
                    WORD p = (WORD)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
                    line[x * 2] = (BYTE)p;
                    line[x * 2 + 1] = (BYTE)(p >> 8);
                    break;
                }
                case KvColorSpace::RGB555: {
                    WORD p = (WORD)(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
                    line[x * 2] = (BYTE)p;
                    line[x * 2 + 1] = (BYTE)(p >> 8);
                    break;
                }
                default:
                    break;
            }
        }
    }
}
