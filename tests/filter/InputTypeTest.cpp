// The "Video In" pin's media types: what each accepted type makes of the input description, and
// that a type whose sizes do not add up is refused before anything is read from it.
#include <climits>
#include <cstring>
#include <vector>

#include "FilterTestSupport.h"

using kvtest::Held;

namespace {

using kvtest::VideoType;

// Selects the bitmap header by the type's format GUID, since VIDEOINFOHEADER2 has more fields
// ahead of it than VIDEOINFOHEADER. The result points into the type's own format block and its
// length is not checked, so GUID and block must still agree, and a later SetFormat can leave the
// pointer dangling.
BITMAPINFOHEADER* Bmi(CMediaType& mt) {
    const size_t offset = *mt.FormatType() == FORMAT_VideoInfo2 ? offsetof(VIDEOINFOHEADER2, bmiHeader)
                                                                 : offsetof(VIDEOINFOHEADER, bmiHeader);
    return reinterpret_cast<BITMAPINFOHEADER*>(mt.Format() + offset);
}

class InputTypes : public ::testing::Test {
protected:
    // Each test gets a new filter, so nothing stored by one test reaches the next. The engines
    // count as probed from the start; NoSupportedEngineRefusesTheTypeWithNoInterface undoes that
    // by zeroing m_nSupportedTypes.
    void SetUp() override {
        filter = std::make_unique<Held<CEncodeFilter>>(kvtest::NewFilter());
        kvtest::PretendEnginesProbed(f());
    }
    CEncodeFilter* f() { return filter->get(); }
    CEncoderInputPin* pin() { return f()->m_pInPin; }
    std::unique_ptr<Held<CEncodeFilter>> filter;
};

// The first four fields build the media type and the last five are what the filter must hold after
// SetMediaType. Here height carries the row order by its sign, while srcHeight is positive in both
// orders.
struct DescriptionCase {
    KvColorSpace space;
    int width, height;  // height < 0: top-down
    bool vih2;
    INT colorSpace, stride, orientation, srcWidth, srcHeight;
};

TEST_F(InputTypes, EachColourSpaceGivesItsNumberStrideAndOrientation) {
    // Odd sizes are rounded down to even for the source but not for the stride, which follows the
    // upstream row. YUY2 at 721 keeps 720 pixels, yet its row holds 722 pixels of 2 bytes, 1444.
    // RGB24 at 351 is 1053 bytes, padded to a multiple of four, 1056. Orientation is -1 just for
    // RGB with a positive height, which is stored bottom-up; the YUV rows and top-down RGB give 1.
    const DescriptionCase cases[] = {
        {KvColorSpace::NV12, 352, 288, false, 0, 352, 1, 352, 288},
        {KvColorSpace::I420, 351, 289, false, 1, 351, 1, 350, 288},
        {KvColorSpace::YV12, 640, 480, true, 2, 640, 1, 640, 480},
        {KvColorSpace::YUY2, 721, 480, false, 3, 1444, 1, 720, 480},
        {KvColorSpace::YVYU, 320, 240, true, 4, 640, 1, 320, 240},
        {KvColorSpace::UYVY, 33, 9, false, 5, 68, 1, 32, 8},
        {KvColorSpace::RGB32, 640, 480, false, 6, 2560, -1, 640, 480},
        {KvColorSpace::RGB32, 640, -480, true, 6, 2560, 1, 640, 480},
        {KvColorSpace::RGB24, 351, 201, false, 7, 1056, -1, 350, 200},
        {KvColorSpace::RGB24, 320, -240, false, 7, 960, 1, 320, 240},
        {KvColorSpace::RGB565, 33, 9, true, 8, 68, -1, 32, 8},
        {KvColorSpace::RGB555, 2, -2, false, 9, 4, 1, 2, 2},
    };
    for (const auto& c : cases) {
        CMediaType mt = VideoType(c.space, c.width, c.height, c.vih2);
        SCOPED_TRACE(testing::Message() << "space " << int(c.space) << " " << c.width << "x" << c.height);
        EXPECT_EQ(pin()->CheckMediaType(&mt), S_OK);
        // One filter takes all the cases in turn, so a field that SetMediaType failed to update
        // would show the previous case's value.
        f()->SetMediaType(PINDIR_INPUT, &mt);
        EXPECT_EQ(f()->m_iColorSpace, c.colorSpace);
        EXPECT_EQ(f()->m_iStride, c.stride);
        EXPECT_EQ(f()->m_iOrientation, c.orientation);
        EXPECT_EQ(f()->m_iSrcWidth, c.srcWidth);
        EXPECT_EQ(f()->m_iSrcHeight, c.srcHeight);
        // The colour space number doubles as the row index into the conversion table, so
        // renumbering one without reordering the other would select the wrong converter.
        EXPECT_EQ(f()->m_pfnToPlanar, g_ColorConvRows[c.colorSpace][0].plain.toPlanar);
        ASSERT_NE(f()->m_pInputFormat, nullptr);
        EXPECT_GT(f()->m_pInputFormat->bmiHeader.biHeight, 0);  // the stored copy is made positive
        EXPECT_EQ(f()->m_pEncoderParam->width, c.srcWidth);
        EXPECT_EQ(f()->m_pEncoderParam->height, c.srcHeight);
        EXPECT_EQ(f()->m_bFilterCallFlag, 1);
        // What a conversion of one frame reads lies inside one frame of the upstream layout.
        KvVideoFormat format;
        ASSERT_TRUE(KvParseVideoType(&mt, &format));
        // The bound is not an equality because an odd picture is read smaller than it is laid out:
        // 351 x 289 is converted as 350 x 288.
        EXPECT_LE(f()->m_cbInputFrame, KvFrameBytes(format));
    }
}

TEST_F(InputTypes, AspectAndFrameRateReachTheRecord) {
    KvVideoFormat format;
    format.space = KvColorSpace::I420;
    format.width = 720;
    format.height = 576;
    format.vih2 = true;
    format.pictAspectX = 16;
    format.pictAspectY = 9;
    format.avgTimePerFrame = 333667;
    CMediaType mt;
    ASSERT_EQ(KvBuildVideoType(format, &mt), S_OK);
    f()->SetMediaType(PINDIR_INPUT, &mt);
    EXPECT_EQ(f()->m_pEncoderParam->aspect_ratio_x, 16);
    EXPECT_EQ(f()->m_pEncoderParam->aspect_ratio_y, 9);
    // AvgTimePerFrame counts units of 100 ns, so 333667 gives about 29.97 frames per second.
    EXPECT_DOUBLE_EQ(f()->m_pEncoderParam->frame_rate, 10000000.0 / 333667);
    EXPECT_DOUBLE_EQ(f()->m_dFrameRate, 10000000.0 / 333667);

    // A VIDEOINFOHEADER takes the aspect from the size; no frame time keeps the rate.
    format.vih2 = false;
    format.avgTimePerFrame = 0;
    CMediaType plain;
    ASSERT_EQ(KvBuildVideoType(format, &plain), S_OK);
    // This goes to the same filter on purpose: the rate expected below can only be the one left by
    // the first type. The 16:9 still set in format has no field to travel in, so the aspect
    // becomes 720:576, not reduced.
    f()->SetMediaType(PINDIR_INPUT, &plain);
    EXPECT_EQ(f()->m_pEncoderParam->aspect_ratio_x, 720);
    EXPECT_EQ(f()->m_pEncoderParam->aspect_ratio_y, 576);
    EXPECT_DOUBLE_EQ(f()->m_pEncoderParam->frame_rate, 10000000.0 / 333667);
}

// A hostile change to an otherwise valid type.
struct HostileCase {
    const char* what;
    bool vih2;
    // Damages a fresh, valid 320 x 240 RGB32 type in place. A plain function pointer is enough
    // because the lambdas capture nothing.
    void (*spoil)(CMediaType& mt);
    HRESULT check;  // of the pin's CheckMediaType
};

// The length must not exceed the current block. The bytes are copied out first because SetFormat
// may free the block they come from.
void Truncate(CMediaType& mt, ULONG length) {
    std::vector<BYTE> bytes(mt.Format(), mt.Format() + length);
    mt.SetFormat(bytes.data(), length);  // an exact block: reading past it is caught
}

// Each row breaks one thing. A biSize of 41 runs one byte past a block that ends with a 40-byte
// header; a width of 0x40000000 at 4 bytes a pixel is 2^32, which wraps to 0 in 32 bits; INT_MIN
// has no positive counterpart; and an image size of 320 * 240 is a quarter of the 307200 bytes a
// frame takes. A wrong major type or subtype gives a different error code from a bad format block.
const HostileCase kHostile[] = {
    {"VIDEOINFOHEADER one byte short", false, [](CMediaType& mt) { Truncate(mt, sizeof(VIDEOINFOHEADER) - 1); },
     VFW_E_TYPE_NOT_ACCEPTED},
    {"VIDEOINFOHEADER2 one byte short", true, [](CMediaType& mt) { Truncate(mt, sizeof(VIDEOINFOHEADER2) - 1); },
     VFW_E_TYPE_NOT_ACCEPTED},
    {"VIDEOINFOHEADER2 named on a VIDEOINFOHEADER block", false,
     [](CMediaType& mt) { mt.SetFormatType(&FORMAT_VideoInfo2); }, VFW_E_TYPE_NOT_ACCEPTED},
    {"bitmap header longer than the block", false, [](CMediaType& mt) { Bmi(mt)->biSize = 41; },
     VFW_E_TYPE_NOT_ACCEPTED},
    {"bitmap header size 0", true, [](CMediaType& mt) { Bmi(mt)->biSize = 0; }, VFW_E_TYPE_NOT_ACCEPTED},
    {"width 0", false, [](CMediaType& mt) { Bmi(mt)->biWidth = 0; }, VFW_E_TYPE_NOT_ACCEPTED},
    {"negative width", false, [](CMediaType& mt) { Bmi(mt)->biWidth = -320; }, VFW_E_TYPE_NOT_ACCEPTED},
    {"huge width", true, [](CMediaType& mt) { Bmi(mt)->biWidth = 0x40000000; }, VFW_E_TYPE_NOT_ACCEPTED},
    {"height 0", false, [](CMediaType& mt) { Bmi(mt)->biHeight = 0; }, VFW_E_TYPE_NOT_ACCEPTED},
    {"most negative height", false, [](CMediaType& mt) { Bmi(mt)->biHeight = INT_MIN; }, VFW_E_TYPE_NOT_ACCEPTED},
    {"bit count of another format", false, [](CMediaType& mt) { Bmi(mt)->biBitCount = 8; },
     VFW_E_TYPE_NOT_ACCEPTED},
    {"image size below one frame", true, [](CMediaType& mt) { Bmi(mt)->biSizeImage = 320 * 240; },
     VFW_E_TYPE_NOT_ACCEPTED},
    {"no video format", false, [](CMediaType& mt) { mt.SetFormatType(&FORMAT_None); }, VFW_E_TYPE_NOT_ACCEPTED},
    {"another major type", false, [](CMediaType& mt) { mt.SetType(&MEDIATYPE_Audio); }, E_INVALIDARG},
    {"another subtype", false, [](CMediaType& mt) { mt.SetSubtype(&MEDIASUBTYPE_YUYV); }, E_INVALIDARG},
};

TEST_F(InputTypes, TypesWhoseSizesDoNotAddUpAreRefusedAndChangeNothing) {
    // A valid RGB32 input first, so that a refused type visibly keeps it.
    CMediaType good = VideoType(KvColorSpace::RGB32, 64, 48);
    f()->SetMediaType(PINDIR_INPUT, &good);
    for (const auto& c : kHostile) {
        SCOPED_TRACE(c.what);
        CMediaType mt = VideoType(KvColorSpace::RGB32, 320, 240, c.vih2);
        c.spoil(mt);
        EXPECT_EQ(pin()->CheckMediaType(&mt), c.check);
        // SetMediaType has to refuse by itself, without relying on an earlier CheckMediaType. Only
        // failure is required here, not a particular code.
        EXPECT_TRUE(FAILED(f()->SetMediaType(PINDIR_INPUT, &mt)));
        EXPECT_EQ(f()->m_iSrcWidth, 64);
        EXPECT_EQ(f()->m_iSrcHeight, 48);
        // 64 pixels of 4 bytes, still the stride of the good type.
        EXPECT_EQ(f()->m_iStride, 256);
        EXPECT_EQ(pin()->QueryAccept(&mt), S_OK);  // QueryAccept takes anything
    }
    CMediaType empty = VideoType(KvColorSpace::RGB32, 320, 240);
    // Leaves the format GUID in place but no block behind it, so a check of the GUID alone would
    // not catch this.
    empty.ResetFormatBuffer();
    EXPECT_EQ(f()->SetMediaType(PINDIR_INPUT, &empty), E_INVALIDARG);
}

TEST_F(InputTypes, NoSupportedEngineRefusesTheTypeWithNoInterface) {
    // Not probed yet, and every engine the probe tries fails to be made.
    f()->m_nSupportedTypes = 0;
    f()->m_pfnCreateEncoder = kvtest::NoEngineAtAll;
    CMediaType mt = VideoType(KvColorSpace::I420, 320, 240);
    // The type itself is acceptable, so the error comes from the engines, and the zero width below
    // shows that no part of the description was stored.
    EXPECT_EQ(f()->SetMediaType(PINDIR_INPUT, &mt), E_NOINTERFACE);
    EXPECT_EQ(f()->m_iSrcWidth, 0);
}

// A VIDEOINFOHEADER2 with an extended bitmap header and bytes after it.
CMediaType TypeWithTail(ULONG biSize, const std::vector<BYTE>& tail) {
    // The VIDEOINFOHEADER2 takes 112 bytes, so the tail starts at offset 112 of the block. biSize
    // is written last, since Bmi must point into the block that SetFormat made, and it may claim
    // more or less than the tail holds.
    CMediaType mt = VideoType(KvColorSpace::I420, 320, 240, true);
    std::vector<BYTE> bytes(mt.Format(), mt.Format() + mt.FormatLength());
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    mt.SetFormat(bytes.data(), static_cast<ULONG>(bytes.size()));
    Bmi(mt)->biSize = biSize;
    return mt;
}

std::vector<BYTE> Words(std::initializer_list<uint32_t> words) {
    std::vector<BYTE> bytes(words.size() * 4);
    size_t i = 0;
    // Copies each word in the machine's byte order, the same order in which a reader of 32-bit
    // fields sees it.
    for (uint32_t w : words) std::memcpy(&bytes[4 * i++], &w, 4);
    return bytes;
}

TEST_F(InputTypes, HintRecordIsReadOnlyFromInsideTheFormatBlock) {
    // Place words {offset 120, length 32}, then the eight-word record.
    const std::vector<BYTE> tail = Words({120, 32, 0, 0x20000, 0, 2, 1, 0, 0, 1});
    CMediaType mt = TypeWithTail(48, tail);
    f()->StoreEncodeHint(&mt);
    ASSERT_EQ(f()->m_cbEncodeHint, 32);
    ASSERT_EQ(f()->m_pEncodeHint, f()->m_EncodeHintData);  // a copy, never the block itself
    INT preset = 0, interlace = 0, tff = 0, closedGop = 0;
    EXPECT_EQ(CEncodeFilter::ParseEncodeHint(f()->m_pEncodeHint, f()->m_cbEncodeHint, &preset, &interlace, &tff,
                                             &closedGop),
              0);
    EXPECT_EQ(preset, 0x20000);
    EXPECT_EQ(interlace, 2);
    EXPECT_EQ(tff, 1);
    EXPECT_EQ(closedGop, 1);

    // Each row fails for its own reason. Length 33 passes the end by one byte; 0x7FFFFFF0 + 32
    // overflows a signed 32-bit sum; offset 8 points back into the header; 16 bytes hold four
    // words where eight are needed; and three tail bytes do not even complete the first place
    // word. With biSize 40 the same good tail is ignored, because the header does not claim the
    // place words.
    const struct {
        const char* what;
        ULONG biSize;
        std::vector<BYTE> tail;
    } refused[] = {
        {"plain bitmap header", 40, tail},
        {"record past the block", 48, Words({120, 33, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"offset past the block", 48, Words({0x7FFFFFF0, 32, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"offset into the header", 48, Words({8, 32, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"record shorter than its words", 48, Words({120, 16, 0, 0, 0, 0})},
        {"colour masks of a V4 header", 108, Words({0xF800, 0x07E0, 0x001F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"words cut off", 44, {1, 2, 3}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        CMediaType other = TypeWithTail(c.biSize, c.tail);
        // The first pass starts with the good hint still stored, so a refused hint must clear the
        // old one, unlike a refused media type, which leaves the earlier state alone.
        f()->StoreEncodeHint(&other);
        EXPECT_EQ(f()->m_cbEncodeHint, 0);
        EXPECT_EQ(f()->m_pEncodeHint, nullptr);
    }
    // A null record returns 1 even with a plausible length, where a parsed one returns 0.
    EXPECT_EQ(CEncodeFilter::ParseEncodeHint(nullptr, 32, &preset, &interlace, &tff, &closedGop), 1);
}

}  // namespace
