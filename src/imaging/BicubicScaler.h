// Bicubic scaler for planar 4:2:0 pictures: cubic convolution (a = -0.75) in two separable
// 14-bit fixed-point passes, a horizontal one into an intermediate buffer and a vertical one
// into the destination. The picture keeps its aspect: it fills the destination (layout 0) or
// sits between bars of luma 0 and chroma 128 above and below (1) or left and right (2).
// Positions advance in 12.20 fixed point; the weights come from two process-wide tables of 256
// phases, and the column weights of a geometry are built once, by Init.
#pragma once

#include <cstdint>

#include <win32/types.h>

// Phase tables: entry i holds the weights w0..w3 of phase i / 256 for the taps at -1, 0, +1,
// +2, scaled by 16384. Table A (16-bit, w0..w3 twice) is followed directly by table B (32-bit).
struct BicubicKernelTables {
    int16_t a[256][8];
    int32_t b[256][4];
};

// The tables, built on first use (a thread-safe one-time build).
const BicubicKernelTables* BicubicGetKernelTables();
// Fills one table: `table` points to 256 entries of 8 int16 (wide false) or 4 int32 (wide).
void BicubicBuildKernelTable(void* table, double a, bool wide);

class CBicubicScaler {
public:
    CBicubicScaler();
    ~CBicubicScaler();
    CBicubicScaler(const CBicubicScaler&) = delete;
    CBicubicScaler& operator=(const CBicubicScaler&) = delete;

    // Chooses layout and used size for srcW x srcH into dstW x dstH, computes the steps and
    // builds the column filters; buffers of an earlier Init are released first. IMG_OK;
    // IMG_BADARG when a size is not positive, the source has fewer than 3 rows or the picture
    // would round to nothing; IMG_FAILED when the buffers cannot be allocated.
    INT Init(INT srcW, INT srcH, INT dstW, INT dstH);
    // Scales all three planes (each image one buffer: luma, then the two chroma planes at
    // pitch * height and a quarter of that further). The sizes must be those of Init:
    // IMG_BADARG otherwise, or before a successful Init.
    INT ScalePlanar420(BYTE* dst, const BYTE* src, INT dstW, INT dstPitch, INT dstH, INT srcW, INT srcPitch,
                       INT srcH);
    // Releases the buffers; a second call does nothing.
    void Uninit();

    INT Layout() const { return m_iLayout; }
    INT UsedWidth() const { return m_iUsedWidth; }
    INT UsedHeight() const { return m_iUsedHeight; }
    DWORD XStep() const { return m_dwXStep; }
    DWORD YStep() const { return m_dwYStep; }

private:
    void BuildColumnFilters(const BicubicKernelTables* table, INT usedWidth);
    // rows source rows of srcWidth pixels -> width columns; taps past the row's last pixel
    // repeat it.
    void HorizontalPass(BYTE* out, const BYTE* in, INT width, INT outPitch, INT rows, INT inPitch,
                        INT srcWidth) const;
    // rows output rows from the intermediate rows (inRows of them; taps below the last repeat
    // it).
    void VerticalPass(BYTE* out, const BYTE* in, INT width, INT outPitch, INT rows, INT inPitch, INT inRows) const;
    void ScalePlane(BYTE* out, INT outPitch, const BYTE* in, INT inPitch, INT srcW, INT srcH, INT width,
                    INT rows) const;

    DWORD m_dwYStep;
    DWORD m_dwXStep;
    BYTE* m_pColumnFilters;  // the four weights of every column, then its first source column
    BYTE* m_pIntermediate;
    INT m_iUsedWidth;
    INT m_iUsedHeight;
    INT m_iLayout;
    INT m_srcW, m_srcH, m_dstW, m_dstH;
    size_t m_intermediateSize;
};
