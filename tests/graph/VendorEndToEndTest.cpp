// The two vendor paths end to end: frames from the test source through the filter, the private
// graph and the stand-in vendor filters to the sink, decoded by ffmpeg.
#include "GraphSupport.h"

namespace {

using namespace graphtest;

constexpr int kWidth = 352, kHeight = 288;

class VendorEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        if (!h264test::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        RegisterVendorFilters();
        roadtest::KeepCodecLibrariesLoaded();
    }
};

TEST_F(VendorEndToEnd, EachVendorPathDeliversEveryFrameDecodably) {
    struct Case {
        const char* name;
        DWORD vendor;
        INT type;
        const char* format;
    } cases[] = {
        {"ATI H.264", kAmdVendor, ENCODE_ATIH264, "h264"},
        {"ATI MPEG-2", kAmdVendor, ENCODE_ENGINE_ATI | ENCODE_MPEG2, "mpegvideo"},
        {"NVIDIA H.264", kNvidiaVendor, ENCODE_NVIDIAH264, "h264"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VendorMachine machine(c.vendor);
        kvtest::EncoderGraph g;
        CEncodeFilter* filter = kvtest::NewFilter();
        ASSERT_EQ(g.AddEncoder(filter), S_OK);
        ASSERT_EQ(g.AddSource(kvtest::NewSource(roadtest::Format(KvColorSpace::I420, kWidth, kHeight), 30)), S_OK);
        ASSERT_EQ(g.ConnectSource(), S_OK);
        ASSERT_EQ(UseVendorType(filter, c.type), S_OK);
        EXPECT_EQ(filter->m_bUseSimpleCodecGraph, 1);
        ASSERT_EQ(g.AddSink(), S_OK);
        ASSERT_EQ(g.ConnectSink(), S_OK);
        ASSERT_TRUE(roadtest::RunToEnd(g));
        const std::vector<KvRecordedSample> samples = g.sink->Samples();
        ASSERT_FALSE(samples.empty());
        EXPECT_TRUE(samples.front().syncPoint);
        EXPECT_EQ(DecodeFrames(StreamOf(g.sink), c.format, kWidth, kHeight), 30);
        g.Stop();
    }
}

}  // namespace
