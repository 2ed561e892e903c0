/*
 * Checks the basic operations on IMAGE_BUF records: filling with a colour, allocating and freeing,
 * computing plane and pixel addresses, and trimming a path to its directory. Most tests wrap a
 * small vector in a record and compare exact bytes, with 0xEE marking bytes that must not be
 * written. Allocation tests let the library own the buffer instead and return it through ImgFree.
 * Expected values are written out by hand, so they also document plane order, row padding and
 * rounding for each format.
 */
#include <gtest/gtest.h>

#include <vector>

#include <win32/module.h>

#include "imaging/ImageBuf.h"

namespace {

// The record only borrows data. Its bit count stays 0, so the fill tests depend on the format, the
// size and the pitch alone.
IMAGE_BUF Record(BYTE* data, INT format, INT w, INT h, INT pitch) {
    IMAGE_BUF img{};
    img.pbData = data;
    img.nFormat = format;
    img.nWidth = w;
    img.nHeight = h;
    img.nPitch = pitch;
    return img;
}

// The colour has red in its lowest byte and blue in its third, so 0x0000FF is red. The other
// fields are the expected samples.
struct ColourCase {
    DWORD colour;
    BYTE y, u, v;
};

class FillColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(FillColour, PlanarPlanesFollowTheFormat) {
    const ColourCase c = GetParam();
    for (INT fmt : {IMGFMT_YV12, IMGFMT_I420}) {
        // A 4 x 2 picture needs 8 luma bytes and 2 for each chroma plane, 12 in all.
        std::vector<BYTE> buf(12, 0xEE);
        IMAGE_BUF img = Record(buf.data(), fmt, 4, 2, 4);
        ASSERT_EQ(ImgFillColor(&img, c.colour), IMG_OK);
        // The two formats differ only in chroma order: YV12 stores V before U, I420 stores U
        // before V.
        const BYTE second = fmt == IMGFMT_YV12 ? c.v : c.u, third = fmt == IMGFMT_YV12 ? c.u : c.v;
        const std::vector<BYTE> want = {c.y, c.y, c.y, c.y, c.y, c.y, c.y, c.y, second, second, third, third};
        EXPECT_EQ(buf, want) << "format " << fmt;
    }
}

// Two pixels share four bytes, so at a pitch of 8 each row ends in four padding bytes, which must
// keep 0xEE.
TEST_P(FillColour, PackedPairs) {
    const ColourCase c = GetParam();
    std::vector<BYTE> buf(2 * 8, 0xEE);
    IMAGE_BUF yuy2 = Record(buf.data(), IMGFMT_YUY2, 2, 2, 8);
    ASSERT_EQ(ImgFillColor(&yuy2, c.colour), IMG_OK);
    EXPECT_EQ(std::vector<BYTE>(buf.begin(), buf.begin() + 8),
              (std::vector<BYTE>{c.y, c.u, c.y, c.v, 0xEE, 0xEE, 0xEE, 0xEE}));
    IMAGE_BUF uyvy = Record(buf.data(), IMGFMT_UYVY, 2, 2, 8);
    ASSERT_EQ(ImgFillColor(&uyvy, c.colour), IMG_OK);
    // This looks at the second row, which shows that the fill steps by the pitch. The YUY2 fill
    // had already written there in another byte order, so the UYVY fill must have replaced it.
    EXPECT_EQ(std::vector<BYTE>(buf.begin() + 8, buf.begin() + 12), (std::vector<BYTE>{c.u, c.y, c.v, c.y}));
}

// Black and white carry neutral chroma, 128 in both planes. Red, green and blue follow, each of
// which would expose exchanged channels.
INSTANTIATE_TEST_SUITE_P(Colours, FillColour,
                         ::testing::Values(ColourCase{0x000000, 16, 128, 128}, ColourCase{0xFFFFFF, 235, 128, 128},
                                           ColourCase{0x0000FF, 81, 90, 239}, ColourCase{0x00FF00, 144, 53, 34},
                                           ColourCase{0xFF0000, 40, 239, 109},
                                           // the top byte is not part of the colour
                                           ColourCase{0xAB000000, 16, 128, 128}));

TEST(FillColourRows, RgbKeepsPaddingGreyClearsIt) {
    std::vector<BYTE> buf(24, 0xEE);
    IMAGE_BUF rgb = Record(buf.data(), IMGFMT_RGB24, 3, 2, 12);
    // Blue, the third byte of the colour, is stored first in memory, so the bytes read 0x33, 0x22,
    // 0x11.
    ASSERT_EQ(ImgFillColor(&rgb, 0x00332211), IMG_OK);
    for (int r = 0; r < 2; ++r) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(buf[12 * r + 3 * x], 0x33);
            EXPECT_EQ(buf[12 * r + 3 * x + 1], 0x22);
            EXPECT_EQ(buf[12 * r + 3 * x + 2], 0x11);
        }
        // Three pixels take 9 bytes of the 12-byte row, and the last three stay untouched. The
        // grey fill below sets its padding to 0 instead.
        for (int x = 9; x < 12; ++x) EXPECT_EQ(buf[12 * r + x], 0xEE);
    }

    std::vector<BYTE> argb(8, 0xEE);
    IMAGE_BUF rgb32 = Record(argb.data(), IMGFMT_RGB32, 2, 1, 8);
    ASSERT_EQ(ImgFillColor(&rgb32, 0x00332211), IMG_OK);
    // The fourth byte of each RGB32 pixel is written as 0 and does not keep its old value.
    EXPECT_EQ(argb, (std::vector<BYTE>{0x33, 0x22, 0x11, 0, 0x33, 0x22, 0x11, 0}));

    std::vector<BYTE> grey(24, 0xEE);
    IMAGE_BUF g = Record(grey.data(), IMGFMT_GRAY8, 3, 2, 12);
    ASSERT_EQ(ImgFillColor(&g, 0x00030609), IMG_OK);  // (9 + 6 + 3) / 3
    for (int r = 0; r < 2; ++r)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(grey[12 * r + x], x < 3 ? 6 : 0);
}

TEST(FillColourRefusals, BadRecordsWriteNothing) {
    std::vector<BYTE> buf(64, 0xEE);
    // IMGFMT_32BPP and IMGFMT_PLANAR420 are refused here although ImgAllocate accepts them.
    for (INT fmt : {0, IMGFMT_32BPP, IMGFMT_PLANAR420, 10}) {
        IMAGE_BUF img = Record(buf.data(), fmt, 4, 2, 4);
        EXPECT_EQ(ImgFillColor(&img, 0), IMG_BADARG) << fmt;
    }
    IMAGE_BUF none = Record(nullptr, IMGFMT_YV12, 4, 2, 4);
    EXPECT_EQ(ImgFillColor(&none, 0), IMG_BADARG);
    // rows shorter than the pixels they must hold
    IMAGE_BUF narrow = Record(buf.data(), IMGFMT_RGB24, 4, 2, 8);
    EXPECT_EQ(ImgFillColor(&narrow, 0), IMG_BADARG);
    IMAGE_BUF negative = Record(buf.data(), IMGFMT_YV12, 4, 2, -4);
    EXPECT_EQ(ImgFillColor(&negative, 0), IMG_BADARG);
    EXPECT_EQ(buf, std::vector<BYTE>(64, 0xEE));

    // A height of zero is a success that writes nothing, unlike the refusals above.
    IMAGE_BUF empty = Record(buf.data(), IMGFMT_YV12, 4, 0, 4);
    EXPECT_EQ(ImgFillColor(&empty, 0), IMG_OK);
    EXPECT_EQ(buf, std::vector<BYTE>(64, 0xEE));
}

// The requested size, followed by the size, bit count and pitch that ImgAllocate must leave in the
// record.
struct AllocCase {
    INT format, w, h;
    INT wantW, wantH, wantBits, wantPitch;
};

TEST(Allocate, SizesPitchesAndBlackFill) {
    // Planar sizes are rounded up to even, so YV12 5 x 3 becomes 6 x 4, and YUY2 rounds the width
    // 5 to 6. RGB24 and GRAY8 keep their width and pad the row to a multiple of four: 15 bytes to
    // 16, 5 to 8.
    const AllocCase cases[] = {
        {IMGFMT_YV12, 5, 3, 6, 4, 12, 6},  {IMGFMT_I420, 4, 2, 4, 2, 12, 4}, {IMGFMT_RGB24, 5, 3, 5, 3, 24, 16},
        {IMGFMT_RGB32, 3, 2, 3, 2, 32, 12}, {IMGFMT_YUY2, 5, 2, 6, 2, 16, 12}, {IMGFMT_GRAY8, 5, 2, 5, 2, 8, 8},
        {IMGFMT_32BPP, 2, 2, 2, 2, 32, 8},  {IMGFMT_PLANAR420, 3, 3, 4, 4, 12, 4},
    };
    for (const AllocCase& c : cases) {
        IMAGE_BUF img{};
        img.nFormat = c.format;
        img.nWidth = c.w;
        img.nHeight = c.h;
        ASSERT_EQ(ImgAllocate(&img), IMG_OK) << c.format;
        EXPECT_EQ(img.nWidth, c.wantW);
        EXPECT_EQ(img.nHeight, c.wantH);
        EXPECT_EQ(img.nBitCount, c.wantBits);
        EXPECT_EQ(img.nPitch, c.wantPitch);
        ASSERT_NE(img.pbData, nullptr);
        // The buffer starts on a 16-byte boundary.
        EXPECT_EQ((uintptr_t)img.pbData % 16, 0u);
        if (c.format == IMGFMT_YV12) {
            // 6 x 4: 24 luma bytes of 16, then 12 chroma bytes of 128
            for (int i = 0; i < 36; ++i) EXPECT_EQ(img.pbData[i], i < 24 ? 16 : 128) << i;
        }
        EXPECT_EQ(ImgFree(&img), IMG_OK);
        EXPECT_EQ(img.pbData, nullptr);
    }

    IMAGE_BUF bad{};
    bad.nFormat = 10;
    bad.nWidth = 5;
    EXPECT_EQ(ImgAllocate(&bad), IMG_BADARG);
    // A refused record keeps the width it came with, not a rounded one, and receives no buffer, so
    // there is nothing to free.
    EXPECT_EQ(bad.nWidth, 5);
    EXPECT_EQ(bad.pbData, nullptr);
    bad.nFormat = IMGFMT_RGB24;
    bad.nWidth = -5;
    EXPECT_EQ(ImgAllocate(&bad), IMG_BADARG);
}

TEST(Free, ReleasesAttachedAlphaEvenWithoutBuffer) {
    IMAGE_BUF img{};
    img.nFormat = IMGFMT_GRAY8;
    img.nWidth = img.nHeight = 4;
    ASSERT_EQ(ImgAllocate(&img), IMG_OK);
    // ImgFree takes ownership of the attached record, so it is made with new and not deleted here.
    // It has no pixel buffer of its own.
    img.pAlpha = new IMAGE_BUF{};
    EXPECT_EQ(ImgFree(&img), IMG_OK);
    EXPECT_EQ(img.pAlpha, nullptr);
    EXPECT_EQ(img.pbData, nullptr);
}

// Both plane functions get the same YV12 record, so the order of the results comes from the
// function called and not from nFormat. Slots are Y, U, V for YV12, while for I420 slot 1 is the
// second plane in memory.
TEST(Addresses, PlanarPackedAndPixel) {
    std::vector<BYTE> buf(8 * 4 * 3 / 2);
    IMAGE_BUF img = Record(buf.data(), IMGFMT_YV12, 8, 4, 8);
    BYTE* yv12[3];
    BYTE* i420[3];
    ImgPlaneAddrYV12(&img, yv12, 5, 2);
    ImgPlaneAddrI420(&img, i420, 5, 2);
    BYTE* base = buf.data();
    EXPECT_EQ(yv12[0] - base, 2 * 8 + 5);
    // Luma takes 32 bytes and each chroma plane 4 x 2 = 8. Pixel (5, 2) halves to chroma column 2,
    // row 1.
    EXPECT_EQ(yv12[2] - base, 32 + 4 + 2);      // V: second plane, chroma row 1, column 2
    EXPECT_EQ(yv12[1] - base, 32 + 8 + 4 + 2);  // U: third plane
    EXPECT_EQ(i420[1], yv12[2]);
    EXPECT_EQ(i420[2], yv12[1]);
    ImgClearPlaneAddrs(i420);
    EXPECT_EQ(i420[0], nullptr);

    IMAGE_BUF packed = Record(buf.data(), IMGFMT_YUY2, 4, 2, 8);
    BYTE* yuy2[3];
    ImgPixelAddrYUY2(&packed, yuy2, 3, 1);
    // Pixel 3 is the second of its pair, which fills bytes 4 to 7 of the row as Y, U, Y, V. Its
    // luma is therefore byte 6, and it shares U at 5 and V at 7 with pixel 2.
    EXPECT_EQ(yuy2[0] - base, 8 + 6);
    EXPECT_EQ(yuy2[1] - base, 8 + 5);
    EXPECT_EQ(yuy2[2] - base, 8 + 7);
    EXPECT_EQ(ImgPixelAddr24(&packed, 2, 1) - base, 8 + 6);
    EXPECT_EQ(ImgPixelAddr32(&packed, 1, 1) - base, 8 + 4);
    EXPECT_EQ(ImgPixelAddr8(&packed, 3, 1) - base, 8 + 3);

    IMAGE_BUF copy{};
    img.pAlpha = &packed;
    // The copy is shallow: both records point to the same pixels and the same alpha record. These
    // live on the stack or in the vector, so neither record may go to ImgFree.
    ImgCopyDesc(&copy, &img);
    EXPECT_EQ(copy.pbData, img.pbData);
    EXPECT_EQ(copy.pAlpha, &packed);
    EXPECT_EQ(ImgNop(), IMG_OK);
}

TEST(ModuleDirectory, TrimsAfterLastSeparatorAndStopsAtTheStart) {
    WCHAR path[] = L"\\a\\bcd\\module";  // 14 characters, last separator the seventh
    // This length counts the terminator: seven characters up to the last separator, six of name
    // and the null. The call below passes 24 without its terminator, so both ways of counting give
    // the directory.
    ImgTrimToDirectory(path, 14);
    EXPECT_EQ(std::wstring(path), L"\\a\\bcd\\");
    for (int i = 7; i < 14; ++i) EXPECT_EQ(path[i], 0);

    WCHAR posix[] = L"/opt/kv/KVVEncoderPro.ax";
    ImgTrimToDirectory(posix, 24);
    EXPECT_EQ(std::wstring(posix), L"/opt/kv/");

    // The program's own directory, and the length of its whole path.
    WCHAR full[4096] = {}, dir[4096] = {};
    const DWORD length = GetModuleFileNameW(nullptr, full, 4096);
    ASSERT_GT(length, 0u);
    // The return value is the length of the whole path, not of the directory written to dir, so it
    // cannot be used as the size of the result.
    EXPECT_EQ(GetModuleDirectory(nullptr, dir, 4096), length);
    const std::wstring d(dir);
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.back(), L'/');
    EXPECT_LT(d.size(), (size_t)length);
    EXPECT_EQ(std::wstring(full).compare(0, d.size(), d), 0);

    // No separator at all: the walk ends at the first character, never before the buffer.
    std::vector<WCHAR> bare = {L'a', L'b', L'c'};
    ImgTrimToDirectory(bare.data(), 3);
    EXPECT_EQ(bare, (std::vector<WCHAR>{0, 0, 0}));
}

}  // namespace
