// The "SubPic In" pin: the picture block it keeps per type, the conversion of each format into
// three planes, its connection gate, and a size change while a reader blends from the picture.
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <com/com_ptr.h>

#include "FilterTestSupport.h"

using kvtest::Held;

namespace {

// Drives the overlay input and reads the result straight from the filter's m_pSubPicBuffer record.
// A type set on the pin, or carried by a sample, fixes the size of the picture block; Receive then
// converts the sample into that block, and the tests compare the planes with a pattern rendered a
// second time. Types built here with a negative height are top-down. The fixture's tests need no
// graph; the last two connect real pins to check the connection order, and to let a reader thread
// blend while the streaming side changes the size.
CMediaType SubPicType(KvColorSpace space, int width, int height, bool bottomUp = true) {
    return kvtest::VideoType(space, width, bottomUp ? height : -height);
}

// The allocator holds a single buffer of 640 x 480 x 4 = 1228800 bytes, more than any frame sent
// through it here. A sample must be released before the next one is fetched, or GetBuffer would
// wait for it.
class SubPicture : public ::testing::Test {
protected:
    void SetUp() override {
        filter = std::make_unique<Held<CEncodeFilter>>(kvtest::NewFilter());
        allocator = new CMemAllocator(NAME("sub-picture samples"), nullptr, &hr);
        allocator->NonDelegatingAddRef();
        ALLOCATOR_PROPERTIES request = {1, 640 * 480 * 4, 1, 0}, actual = {};
        ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
        ASSERT_EQ(allocator->Commit(), S_OK);
    }
    void TearDown() override {
        allocator->Decommit();
        allocator->NonDelegatingRelease();
    }
    CEncodeFilter* f() { return filter->get(); }
    CSubPicInputPin* pin() { return f()->m_pSubPicPin; }
    SUBPIC_BUFFER* record() { return f()->m_pSubPicBuffer; }

    // Sends one pattern frame of this format to the pin.
    HRESULT Send(const KvVideoFormat& format, LONG length = -1) {
        KvComPtr<IMediaSample> sample;
        const HRESULT r = allocator->GetBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(r)) return r;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // The whole frame is written even when a shorter length is declared, so the declared
        // length alone tells the pin that the sample is short.
        KvRenderPattern(format, 0, data);
        sample->SetActualDataLength(length >= 0 ? length : static_cast<LONG>(KvFrameBytes(format)));
        return pin()->Receive(sample);
    }

    HRESULT hr = S_OK;
    std::unique_ptr<Held<CEncodeFilter>> filter;
    CMemAllocator* allocator = nullptr;
};

TEST_F(SubPicture, PictureBlockFollowsTypeAndSize) {
    CMediaType rgb24 = SubPicType(KvColorSpace::RGB24, 320, 240);
    ASSERT_EQ(pin()->SetMediaType(&rgb24), S_OK);
    EXPECT_EQ(record()->cbPicture, 230400u);
    EXPECT_EQ(record()->nPicWidth, 320);
    EXPECT_EQ(record()->nPicHeight, 240);
    BYTE* const block = record()->pbPicture;
    ASSERT_NE(block, nullptr);

    CMediaType yv12 = SubPicType(KvColorSpace::YV12, 320, 240);
    ASSERT_EQ(pin()->SetMediaType(&yv12), S_OK);
    EXPECT_EQ(record()->pbPicture, block);  // same size: the block stays
    EXPECT_EQ(record()->cbPicture, 115200u);

    CMediaType nv12 = SubPicType(KvColorSpace::NV12, 352, 288);
    ASSERT_EQ(pin()->SetMediaType(&nv12), S_OK);
    EXPECT_EQ(record()->cbPicture, 152064u);
    EXPECT_EQ(record()->nPicWidth, 352);

    // The block size does not simply follow the source's bytes per pixel. RGB555 and RGB565 take 2
    // bytes per pixel in the sample but give 100 x 50 x 3 / 2 = 7500, the size of the three
    // planes, while the packed YUV formats give 10000. None is below the 7500 bytes that the
    // planes need.
    const struct {
        KvColorSpace space;
        UINT bytes;
    } sizes[] = {{KvColorSpace::RGB32, 100 * 50 * 4}, {KvColorSpace::RGB555, 7500}, {KvColorSpace::RGB565, 7500},
                 {KvColorSpace::YUY2, 10000},         {KvColorSpace::UYVY, 10000},  {KvColorSpace::YVYU, 10000},
                 {KvColorSpace::I420, 7500}};
    for (const auto& s : sizes) {
        CMediaType mt = SubPicType(s.space, 100, 50);
        ASSERT_EQ(pin()->SetMediaType(&mt), S_OK);
        EXPECT_EQ(record()->cbPicture, s.bytes) << int(s.space);
    }

    // Refused: no format, another format type, sizes that do not add up; the record stays.
    CMediaType empty = SubPicType(KvColorSpace::I420, 64, 64);
    empty.ResetFormatBuffer();
    EXPECT_EQ(pin()->SetMediaType(&empty), E_INVALIDARG);
    CMediaType none = SubPicType(KvColorSpace::I420, 64, 64);
    none.SetFormatType(&FORMAT_None);
    EXPECT_EQ(pin()->SetMediaType(&none), E_INVALIDARG);
    CMediaType huge = SubPicType(KvColorSpace::I420, 64, 64);
    // 2^30 columns by 64 rows are 2^36 pixels, so a size computed in 32 bits would wrap.
    reinterpret_cast<VIDEOINFOHEADER*>(huge.Format())->bmiHeader.biWidth = 1 << 30;
    EXPECT_EQ(pin()->SetMediaType(&huge), E_INVALIDARG);
    // 100 is the width of the last accepted type; the refused ones were 64 or 2^30 wide.
    EXPECT_EQ(record()->nPicWidth, 100);
}

// The RGB of a pixel of a rendered RGB frame, channels widened to 8 bits.
void RgbAt(const KvVideoFormat& format, const BYTE* frame, int x, int y, int* r, int* g, int* b) {
    const size_t stride = KvRowBytes(format.space, format.width);
    // A bottom-up frame stores its last row first: with 48 rows, picture row 0 is stored row 47.
    const BYTE* p = frame + static_cast<size_t>(format.bottomUp ? format.height - 1 - y : y) * stride;
    switch (format.space) {
        case KvColorSpace::RGB32:
        case KvColorSpace::RGB24: {
            const int n = format.space == KvColorSpace::RGB32 ? 4 : 3;
            *b = p[x * n], *g = p[x * n + 1], *r = p[x * n + 2];
            return;
        }
        default: {
            // Widening repeats the top bits in the freed low ones, so the full range is reached: a
            // 5-bit 31 becomes 248 | 7 = 255, and a 6-bit 63 becomes 252 | 3 = 255.
            const int v = p[2 * x] | (p[2 * x + 1] << 8);
            if (format.space == KvColorSpace::RGB565) {
                *r = (v >> 11) & 31, *g = (v >> 5) & 63, *b = v & 31;
                *r = (*r << 3) | (*r >> 2), *g = (*g << 2) | (*g >> 4), *b = (*b << 3) | (*b >> 2);
            } else {
                *r = (v >> 10) & 31, *g = (v >> 5) & 31, *b = v & 31;
                *r = (*r << 3) | (*r >> 2), *g = (*g << 3) | (*g >> 2), *b = (*b << 3) | (*b >> 2);
            }
        }
    }
}

// Every format, both RGB orientations: YUV sources give the pattern exactly; RGB sources give the
// BT.601 luma of each pixel (a picture read in the wrong order or row length would not).
TEST_F(SubPicture, EachFormatBecomesThreePlanesOfTheSourcePicture) {
    // For the YUV formats the 0 covers the chroma planes too; for RGB sources luma alone is
    // compared.
    const struct {
        KvColorSpace space;
        int lumaTolerance;
    } formats[] = {{KvColorSpace::NV12, 0},  {KvColorSpace::I420, 0},  {KvColorSpace::YV12, 0},
                   {KvColorSpace::YUY2, 0},  {KvColorSpace::YVYU, 0},  {KvColorSpace::UYVY, 0},
                   {KvColorSpace::RGB32, 2}, {KvColorSpace::RGB24, 2}, {KvColorSpace::RGB565, 6},
                   {KvColorSpace::RGB555, 6}};
    const int w = 64, h = 48;
    for (const auto& fmt : formats)
        for (bool bottomUp : {true, false}) {
            if (!KvIsRgb(fmt.space) && !bottomUp) continue;
            SCOPED_TRACE(testing::Message() << "space " << int(fmt.space) << " bottomUp " << bottomUp);
            CMediaType mt = SubPicType(fmt.space, w, h, bottomUp);
            ASSERT_EQ(pin()->SetMediaType(&mt), S_OK);
            KvVideoFormat format;
            ASSERT_TRUE(KvParseVideoType(&mt, &format));
            ASSERT_EQ(Send(format), S_OK);
            std::vector<BYTE> source(KvFrameBytes(format));
            KvRenderPattern(format, 0, source.data());
            const BYTE* y = record()->pbPicture;
            // The planes are packed in the order Y, U, V whatever order the source has: with 64 x
            // 48 the U plane starts at 3072 and the V plane at 3840.
            const BYTE* u = y + w * h;
            const BYTE* v = u + w * h / 4;
            int worst = 0;
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c) {
                    BYTE ey, eu, ev;
                    KvPatternPixel(c, r, 0, &ey, &eu, &ev);
                    if (KvIsRgb(fmt.space)) {
                        int R, G, B;
                        RgbAt(format, source.data(), c, r, &R, &G, &B);
                        // Black gives 16 and white gives 16 + 219.859 x 255 / 256 = 235; the added
                        // 0.5 makes the cast round to nearest.
                        ey = static_cast<BYTE>(16 + (65.738 * R + 129.057 * G + 25.064 * B) / 256.0 + 0.5);
                    } else if (r % 2 == 0 && c % 2 == 0) {
                        // One chroma sample stands for a 2 x 2 block and is compared at the
                        // block's first pixel: row 2, column 4 is index 1 x 32 + 2 = 34.
                        worst = std::max(worst, std::abs(int(u[(r / 2) * (w / 2) + c / 2]) - eu));
                        worst = std::max(worst, std::abs(int(v[(r / 2) * (w / 2) + c / 2]) - ev));
                    }
                    worst = std::max(worst, std::abs(int(y[r * w + c]) - ey));
                }
            EXPECT_LE(worst, fmt.lumaTolerance);
        }
}

TEST_F(SubPicture, ShortSamplesAndOddSizesAreNeverReadPastTheirEnd) {
    CMediaType mt = SubPicType(KvColorSpace::RGB24, 33, 17);
    ASSERT_EQ(pin()->SetMediaType(&mt), S_OK);
    KvVideoFormat format;
    ASSERT_TRUE(KvParseVideoType(&mt, &format));
    const size_t frame = KvFrameBytes(format);
    std::vector<BYTE> before(record()->pbPicture, record()->pbPicture + record()->cbPicture);
    EXPECT_EQ(Send(format, static_cast<LONG>(frame) - 1), S_OK);  // dropped, not converted
    EXPECT_EQ(std::vector<BYTE>(record()->pbPicture, record()->pbPicture + record()->cbPicture), before);
    EXPECT_EQ(Send(format), S_OK);
    // The same frame at its full length does change the block, so the unchanged block above was
    // due to the missing byte.
    EXPECT_NE(std::vector<BYTE>(record()->pbPicture, record()->pbPicture + record()->cbPicture), before);
}

TEST_F(SubPicture, SampleCarryingANewTypeIsFollowed) {
    CMediaType small = SubPicType(KvColorSpace::I420, 32, 32);
    ASSERT_EQ(pin()->SetMediaType(&small), S_OK);
    CMediaType large = SubPicType(KvColorSpace::RGB32, 96, 64);
    KvVideoFormat format;
    ASSERT_TRUE(KvParseVideoType(&large, &format));
    KvComPtr<IMediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    KvRenderPattern(format, 0, data);
    sample->SetActualDataLength(static_cast<LONG>(KvFrameBytes(format)));
    // The type travels on the sample, with no SetMediaType call on the pin; Receive has to apply
    // it before converting, or the picture would stay 32 x 32.
    sample->SetMediaType(&large);
    EXPECT_EQ(pin()->Receive(sample), S_OK);
    sample.Reset();
    EXPECT_EQ(record()->nPicWidth, 96);
    EXPECT_EQ(record()->nPicHeight, 64);
    EXPECT_EQ(record()->cbPicture, 96u * 64 * 4);
    // The last pixel of the larger picture was converted (its luma from its RGB).
    std::vector<BYTE> source(KvFrameBytes(format));
    KvRenderPattern(format, 0, source.data());
    int R, G, B;
    RgbAt(format, source.data(), 95, 63, &R, &G, &B);
    // Index 63 x 96 + 95 = 6143 is the last luma byte of the 96 x 64 picture.
    EXPECT_NEAR(record()->pbPicture[63 * 96 + 95], 16 + (65.738 * R + 129.057 * G + 25.064 * B) / 256.0, 2);
}

TEST(SubPictureGraph, ConnectsOnlyAfterTheVideoInputAndDisconnectingEndsTheOverlay) {
    kvtest::EncoderGraph g;
    CEncodeFilter* filter = g.AddProbedEncoder();
    ASSERT_EQ(g.AddSource(kvtest::NewSource(KvVideoFormat{})), S_OK);
    KvSubPictureSourceConfig config;
    config.stream.format.space = KvColorSpace::RGB32;
    config.stream.format.width = 64;
    config.stream.format.height = 32;
    HRESULT hr = S_OK;
    auto* sub = new CSubPictureSource(nullptr, &hr, config);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(g.graph->AddFilter(sub, L"sub-picture"), S_OK);

    EXPECT_TRUE(FAILED(g.graph->ConnectDirect(sub->GetPin(0), filter->GetPin(1), nullptr)));
    EXPECT_FALSE(filter->m_pSubPicPin->IsConnected());
    ASSERT_EQ(g.ConnectSource(), S_OK);
    ASSERT_EQ(g.graph->ConnectDirect(sub->GetPin(0), filter->GetPin(1), nullptr), S_OK);
    EXPECT_EQ(filter->m_nConnectedInputs, 2);
    EXPECT_NE(filter->m_pSubPicBuffer->pbPicture, nullptr);

    // The graph's Disconnect acts on one pin, so each end of the connection needs its own call.
    ASSERT_EQ(g.graph->Disconnect(filter->GetPin(1)), S_OK);
    ASSERT_EQ(g.graph->Disconnect(sub->GetPin(0)), S_OK);
    EXPECT_EQ(filter->m_pSubPicBuffer->pbPicture, nullptr);
    EXPECT_EQ(filter->m_nConnectedInputs, 1);
    BYTE frame[64 * 64 * 3 / 2] = {};
    EXPECT_FALSE(BlendSubPicture(filter->m_pSubPicBuffer, &filter->m_csSubPic, filter->m_pFramePreprocessor, frame,
                                 64, 64));
}

// The sub-picture source streams and changes size while a reader blends from the record as
// the frame road does; the picture is never freed or resized underneath the reader.
TEST(SubPictureGraph, SizeChangesWhileFramesAreBlended) {
    kvtest::EncoderGraph g;
    CEncodeFilter* filter = g.AddProbedEncoder();
    ASSERT_EQ(g.AddSource(kvtest::NewSource(KvVideoFormat{}, 0)), S_OK);
    KvSubPictureSourceConfig config;
    config.stream.format.space = KvColorSpace::YUY2;
    config.stream.format.width = 64;
    config.stream.format.height = 32;
    config.stream.frameCount = 400;
    config.maxWidth = 320;
    config.maxHeight = 240;
    HRESULT hr = S_OK;
    auto* sub = new CSubPictureSource(nullptr, &hr, config);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(g.graph->AddFilter(sub, L"sub-picture"), S_OK);
    ASSERT_EQ(g.ConnectSource(), S_OK);
    ASSERT_EQ(g.graph->ConnectDirect(sub->GetPin(0), filter->GetPin(1), nullptr), S_OK);

    std::atomic<bool> stop{false};
    std::atomic<int> blended{0};
    // The reader starts before the graph runs, so blending can overlap the start, the size changes
    // and the stop.
    std::thread reader([&] {
        std::vector<BYTE> frame(320 * 240 * 3 / 2);
        while (!stop) {
            // The lock is let go at the end of each round, so that other threads waiting for it
            // can get in between two blends.
            CAutoLock road(&filter->m_csReceive);  // as the frame road holds it
            if (BlendSubPicture(filter->m_pSubPicBuffer, &filter->m_csSubPic, filter->m_pFramePreprocessor,
                                frame.data(), 320, 240))
                ++blended;
        }
    });
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    // The sizes jump both ways, from the configured maximum of 320 x 240 to 16 x 16, up to 200 x
    // 100 and down to 2 x 2, so the reader meets a picture that grows as well as one that shrinks.
    const int sizes[][2] = {{320, 240}, {16, 16}, {200, 100}, {64, 32}, {318, 238}, {2, 2}};
    for (const auto& s : sizes) {
        EXPECT_EQ(sub->RequestSize(s[0], s[1]), S_OK);
        Sleep(20);
    }
    // The graph stops while the reader may still be blending; then the flag ends its loop. The
    // join has to come before stop and blended leave scope, since the thread refers to both.
    g.Stop();
    stop = true;
    reader.join();
    // Both counts must be above zero, or the test could pass without either side having done any
    // work.
    EXPECT_GT(blended.load(), 0);
    EXPECT_GT(sub->FramesDelivered(), 0);
}

}  // namespace
