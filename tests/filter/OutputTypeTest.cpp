// The "Video Out" pin: the types it offers per codec type, the buffers it asks for, and the
// output samples the filter makes and sends.
#include <cstring>

#include "FilterTestSupport.h"

using kvtest::Held;

namespace {

// Checks the filter's output side by calling GetMediaType, CheckMediaType and DecideBufferSize
// directly, without streaming a frame. The tests write the filter's members (codec type, FourCC,
// parameter record, sizes) and read back what the next call makes of them. GetMediaType and
// DecideBufferSize answer E_UNEXPECTED until the video input is connected, so the fixture adds the
// source and leaves connecting to the test. What one step writes stays for the next, so the order
// of steps within a test matters.
constexpr DWORD kH264 = MAKEFOURCC('H', '2', '6', '4');

// Each test gets a fresh graph with the filter and a source that is not yet connected. The
// source's 352 x 288 and 333667 units of 100 ns (10,000,000 / 333667, about 29.97 frames a second)
// are the numbers the header test expects back.
class OutputTypes : public ::testing::Test {
protected:
    void SetUp() override {
        filter = g.AddProbedEncoder();
        KvVideoFormat format;
        format.width = 352;
        format.height = 288;
        format.avgTimePerFrame = 333667;
        ASSERT_EQ(g.AddSource(kvtest::NewSource(format, 0)), S_OK);
    }
    void ConnectInput() { ASSERT_EQ(g.ConnectSource(), S_OK); }
    kvtest::EncoderGraph g;
    CEncodeFilter* filter = nullptr;  // held by the graph
};

struct Offer {
    INT encoderType;
    int profile;      // of the H.264 record
    DWORD fourccIn;   // m_dwFourCC before
    // Positions come in pairs, an even one with VIDEOINFOHEADER2 and an odd one with
    // VIDEOINFOHEADER, so six positions are three pairs. Entries of subtypes from this index on
    // stay zero and are not compared.
    int positions;    // offered
    GUID subtypes[6];
    DWORD fourcc;
};

const GUID kS263 = FourCCGuid(MAKEFOURCC('s', '2', '6', '3'));
const GUID A = MEDIASUBTYPE_KV_H264_A, B = MEDIASUBTYPE_KV_H264_B, C = MEDIASUBTYPE_KV_H264_C,
           M = MEDIASUBTYPE_KV_H264_MVC, P1 = MEDIASUBTYPE_MPEG1Payload, P2 = MEDIASUBTYPE_MPEG2_VIDEO;

// Some rows differ in a single input to show what decides the answer: type 5 offers three subtypes
// with profile 100 but one, repeated, with profile 118; type 6 keeps an incoming XVID or DX50 and
// replaces H264 with MP4V. The last two rows show types that get no subtype: two positions are
// still offered, with GUID_NULL and FourCC 0.
const Offer kOffers[] = {
    {0, 0, kH264, 2, {P1, P1}, MAKEFOURCC('M', 'P', 'G', '1')},
    {1, 0, kH264, 2, {P1, P1}, MAKEFOURCC('M', 'P', 'G', '1')},
    {2, 0, kH264, 2, {P2, P2}, MAKEFOURCC('M', 'P', 'G', '2')},
    {3, 0, kH264, 2, {P2, P2}, MAKEFOURCC('M', 'P', 'G', '2')},
    {4, 0, kH264, 2, {P2, P2}, MAKEFOURCC('M', 'P', 'G', '2')},
    {0x22, 0, kH264, 2, {P2, P2}, MAKEFOURCC('M', 'P', 'G', '2')},
    {0x24, 0, kH264, 2, {P2, P2}, MAKEFOURCC('M', 'P', 'G', '2')},
    {0x42, 0, kH264, 2, {P2, P2}, MAKEFOURCC('M', 'P', 'G', '2')},
    {0x44, 0, kH264, 2, {P2, P2}, MAKEFOURCC('M', 'P', 'G', '2')},
    {5, 100, kH264, 6, {A, A, B, B, C, C}, kH264},
    {5, 118, kH264, 6, {M, M, M, M, M, M}, kH264},
    {0x15, 100, kH264, 2, {A, A}, kH264},
    {0x25, 77, kH264, 2, {A, A}, kH264},
    {0x45, 66, kH264, 2, {A, A}, kH264},
    {0x85, 118, kH264, 2, {M, M}, kH264},
    {6, 0, MAKEFOURCC('X', 'V', 'I', 'D'), 2, {MEDIASUBTYPE_MP4V, MEDIASUBTYPE_MP4V}, MAKEFOURCC('X', 'V', 'I', 'D')},
    {6, 0, MAKEFOURCC('D', 'X', '5', '0'), 2, {MEDIASUBTYPE_MP4V, MEDIASUBTYPE_MP4V}, MAKEFOURCC('D', 'X', '5', '0')},
    {6, 0, kH264, 2, {MEDIASUBTYPE_MP4V, MEDIASUBTYPE_MP4V}, MAKEFOURCC('M', 'P', '4', 'V')},
    {7, 0, kH264, 2, {MEDIASUBTYPE_KV_VC1, MEDIASUBTYPE_KV_VC1}, 0x00314356},
    {8, 0, kH264, 2, {MEDIASUBTYPE_MJPG, MEDIASUBTYPE_MJPG}, MAKEFOURCC('M', 'J', 'P', 'G')},
    {9, 0, kH264, 6, {MEDIASUBTYPE_H263, MEDIASUBTYPE_H263, kS263, kS263, kS263, kS263}, MAKEFOURCC('H', '2', '6', '3')},
    {-1, 0, kH264, 2, {GUID_NULL, GUID_NULL}, 0},
    {0x8005, 0, kH264, 2, {GUID_NULL, GUID_NULL}, 0},
};

// bmiHeader lies at a different offset in the two layouts, so the format type must choose the
// cast. The reference points into mt's format block and is valid only until mt is refilled or
// destroyed.
const BITMAPINFOHEADER& BmiOf(const CMediaType& mt) {
    return *mt.FormatType() == FORMAT_VideoInfo2 ? reinterpret_cast<const VIDEOINFOHEADER2*>(mt.Format())->bmiHeader
                                                 : reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format())->bmiHeader;
}

TEST_F(OutputTypes, NeedTheInputConnectedFirst) {
    CMediaType mt;
    EXPECT_EQ(filter->GetMediaType(0, &mt), E_UNEXPECTED);
    ConnectInput();
    EXPECT_EQ(filter->GetMediaType(0, nullptr), E_POINTER);
    EXPECT_EQ(filter->GetMediaType(-1, &mt), E_INVALIDARG);
}

TEST_F(OutputTypes, EachCodecTypeOffersItsSubtypesAndFourCC) {
    ConnectInput();
    for (const auto& o : kOffers) {
        SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << o.encoderType << " profile " << std::dec
                                        << o.profile);
        // All three inputs are set again for each row, since GetMediaType changed m_dwFourCC in
        // the row before and the record keeps the last profile.
        filter->m_iEncoderType = o.encoderType;
        filter->m_dwFourCC = o.fourccIn;
        filter->m_pEncoderParam->h264.profile = o.profile;
        // From position 1 on, the call sees the FourCC that position 0 left behind. In the row
        // that turns H264 into MP4V, position 1 starts from MP4V and must give it again.
        for (int position = 0; position < o.positions; ++position) {
            CMediaType mt;
            ASSERT_EQ(filter->GetMediaType(position, &mt), S_OK) << position;
            EXPECT_EQ(*mt.Type(), MEDIATYPE_Video);
            EXPECT_EQ(*mt.Subtype(), o.subtypes[position]) << position;
            EXPECT_TRUE(mt.IsTemporalCompressed());
            const bool vih2 = position % 2 == 0;
            EXPECT_EQ(*mt.FormatType(), vih2 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo);
            EXPECT_EQ(mt.FormatLength(), vih2 ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFOHEADER));
            const BITMAPINFOHEADER& bmi = BmiOf(mt);
            EXPECT_EQ(bmi.biCompression, o.fourcc);
            EXPECT_EQ(bmi.biSize, sizeof(BITMAPINFOHEADER));
            EXPECT_EQ(bmi.biPlanes, o.encoderType == ENCODE_MJPEG ? 1 : 0);
            EXPECT_EQ(bmi.biBitCount, (o.encoderType == ENCODE_MJPEG || o.encoderType == ENCODE_H263) ? 24 : 0);
            EXPECT_EQ(filter->m_dwFourCC, o.fourcc);
            // The pin takes exactly what it offers.
            EXPECT_EQ(filter->m_pOutPin->CheckMediaType(&mt), S_OK);
        }
        CMediaType past;
        // VFW_S_NO_MORE_ITEMS is a success code, so the exact value is compared; a SUCCEEDED test
        // could not tell the end of the list from another type.
        EXPECT_EQ(filter->GetMediaType(o.positions, &past), VFW_S_NO_MORE_ITEMS);
    }
}

TEST_F(OutputTypes, RefusesTypesItDoesNotOffer) {
    ConnectInput();
    filter->m_iEncoderType = ENCODE_H264;
    CMediaType offered;
    ASSERT_EQ(filter->GetMediaType(0, &offered), S_OK);
    // The next three refusals each start from a copy of the accepted offer with one property
    // changed, so that property alone explains the answer.
    CMediaType other = offered;
    other.SetSubtype(&MEDIASUBTYPE_MJPG);
    EXPECT_EQ(filter->m_pOutPin->CheckMediaType(&other), VFW_E_TYPE_NOT_ACCEPTED);
    other = offered;
    other.SetType(&MEDIATYPE_Audio);
    EXPECT_EQ(filter->m_pOutPin->CheckMediaType(&other), VFW_E_TYPE_NOT_ACCEPTED);
    other = offered;
    other.SetFormatType(&FORMAT_MPEG2Video);
    EXPECT_EQ(filter->m_pOutPin->CheckMediaType(&other), VFW_E_TYPE_NOT_ACCEPTED);
    // An uncompressed type, as a sink that takes anything might propose.
    KvVideoFormat raw;
    CMediaType uncompressed;
    ASSERT_EQ(KvBuildVideoType(raw, &uncompressed), S_OK);
    EXPECT_EQ(filter->m_pOutPin->CheckMediaType(&uncompressed), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST_F(OutputTypes, HeaderFollowsTheGeometryAndTheFrameRates) {
    ConnectInput();
    filter->m_iEncoderType = ENCODE_H264;
    CMediaType mt;
    ASSERT_EQ(filter->GetMediaType(0, &mt), S_OK);
    auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.Format());
    EXPECT_EQ(vih2->bmiHeader.biWidth, 352);
    EXPECT_EQ(vih2->bmiHeader.biHeight, 288);
    EXPECT_EQ(vih2->rcSource.right, 352);
    EXPECT_EQ(vih2->rcSource.bottom, 288);
    EXPECT_EQ(vih2->AvgTimePerFrame, 333667);  // no target rate: the input's
    EXPECT_EQ(vih2->dwBitRate, filter->m_pInputFormat->dwBitRate);
    // A VIDEOINFOHEADER input takes its size as its aspect (352:288); the record's target
    // aspect, computed from it when the type was applied, is that ratio reduced.
    EXPECT_EQ(filter->m_iAspectX, 352);
    EXPECT_EQ(filter->m_iAspectY, 288);
    EXPECT_EQ(vih2->dwPictAspectRatioX, 11u);
    EXPECT_EQ(vih2->dwPictAspectRatioY, 9u);
    // Each term without a target value in the record falls back on the input's, term by term.
    filter->m_pEncoderParam->target_aspect_x = 0;
    ASSERT_EQ(filter->GetMediaType(0, &mt), S_OK);
    // The pointer is taken again after each call, because GetMediaType fills mt's format block
    // anew and may move it.
    vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.Format());
    EXPECT_EQ(vih2->dwPictAspectRatioX, 352u);
    EXPECT_EQ(vih2->dwPictAspectRatioY, 9u);

    filter->m_pEncoderParam->target_frame_rate = 25.0;
    filter->m_pEncoderParam->target_aspect_x = 16;
    filter->m_pEncoderParam->target_aspect_y = 9;
    ASSERT_EQ(filter->GetMediaType(0, &mt), S_OK);
    vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.Format());
    // 10,000,000 / 25 = 400000 units of 100 ns; a target rate in the record wins over the input's
    // 333667.
    EXPECT_EQ(vih2->AvgTimePerFrame, 400000);
    EXPECT_EQ(vih2->dwPictAspectRatioX, 16u);
    EXPECT_EQ(vih2->dwPictAspectRatioY, 9u);

    // Neither an output nor a source size: 720 x 480.
    filter->m_iOutWidth = filter->m_iOutHeight = 0;
    filter->m_iSrcWidth = filter->m_iSrcHeight = 0;
    ASSERT_EQ(filter->GetMediaType(1, &mt), S_OK);
    auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format());
    EXPECT_EQ(vih->bmiHeader.biWidth, 720);
    EXPECT_EQ(vih->bmiHeader.biHeight, 480);

    // No record at all (the probe found nothing): still a well-formed type.
    AlignedFree64(filter->m_pEncoderParam);
    // Null is how the filter sees that there is no record; the freed address left in place could
    // be read by the next call.
    filter->m_pEncoderParam = nullptr;
    ASSERT_EQ(filter->GetMediaType(1, &mt), S_OK);
    // The target rate of 25 went with the record, so the input's frame time is back.
    EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format())->AvgTimePerFrame, 333667);
}

// An allocator that grants fewer buffers than asked.
class StingyAllocator : public CMemAllocator {
public:
    StingyAllocator(LONG maxBuffers, LONG maxSize) : CMemAllocator(NAME("stingy"), nullptr, &m_hr), m_max(maxBuffers), m_maxSize(maxSize) {}
    // The base class gets the lowered copy, reports success and puts the lower figures in actual.
    // A caller notices the shortfall only by comparing actual with what it asked for, and the test
    // demands that of DecideBufferSize.
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
        ALLOCATOR_PROPERTIES capped = *request;
        if (capped.cBuffers > m_max) capped.cBuffers = m_max;
        if (capped.cbBuffer > m_maxSize) capped.cbBuffer = m_maxSize;
        return CMemAllocator::SetProperties(&capped, actual);
    }
    HRESULT m_hr = S_OK;
    LONG m_max, m_maxSize;
};

TEST_F(OutputTypes, BuffersAreFifteenFramesOfTheOutputSizeOrTheConnectionFails) {
    StingyAllocator generous(100, 1 << 30);
    // The allocator lives on the stack. This reference keeps the count above zero, since an AddRef
    // and Release pair inside the filter would otherwise end at zero and delete the object.
    generous.NonDelegatingAddRef();
    ALLOCATOR_PROPERTIES request = {0, 0, 1, 0};
    EXPECT_EQ(filter->DecideBufferSize(&generous, &request), E_UNEXPECTED);  // no input yet
    ConnectInput();
    filter->m_iOutWidth = 1280;
    filter->m_iOutHeight = 720;
    ASSERT_EQ(filter->DecideBufferSize(&generous, &request), S_OK);
    EXPECT_EQ(request.cBuffers, 15);
    // 1280 x 720 x 3 / 2 = 1382400, from the output size written above and not from the 352 x 288
    // input.
    EXPECT_EQ(request.cbBuffer, 1382400);
    EXPECT_EQ(filter->m_iBufferCount, 15);

    // Each falls short by one: 14 of 15 buffers, and 1382399 of 1382400 bytes.
    StingyAllocator fewer(14, 1 << 30), smaller(100, 1382399);
    fewer.NonDelegatingAddRef();
    smaller.NonDelegatingAddRef();
    EXPECT_EQ(filter->DecideBufferSize(&fewer, &request), E_FAIL);
    EXPECT_EQ(filter->DecideBufferSize(&smaller, &request), E_FAIL);
    fewer.Decommit();
    smaller.Decommit();
    generous.Decommit();
}

}  // namespace
