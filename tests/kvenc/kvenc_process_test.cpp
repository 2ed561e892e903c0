// kvenc run as a process, as a person or a script runs it: refusals of inputs and options with
// their reasons and exit status, output failures that claim no bytes, pipes in and out, and
// inputs that must reach the encoder frame for frame.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Above the smallest output picture (120x90), so that the stream has the input's size.
constexpr int kW = 128, kH = 96;

std::string g_dir;  // inputs, outputs, the registry

std::string PathOf(const std::string& name) { return g_dir + "/" + name; }

void WriteFile(const std::string& name, const std::string& bytes) { std::ofstream(PathOf(name), std::ios::binary) << bytes; }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Frame-like bytes: a ramp that moves with the frame and the plane.
std::string Plane(size_t w, size_t h, int seed) {
    std::string s(w * h, '\0');
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) s[y * w + x] = (char)(16 + (x * 3 + y * 2 + (size_t)seed * 5) % 200);
    return s;
}

std::string I420Frame(int i) { return Plane(kW, kH, i) + Plane(kW / 2, kH / 2, i + 40) + Plane(kW / 2, kH / 2, i + 80); }

std::string Y4m(const std::string& header, const std::string& frames) { return "YUV4MPEG2 " + header + "\n" + frames; }

struct Result {
    int status = -1;
    std::string err;
};

// Runs kvenc with the arguments (shell words), standard input and output redirected when named;
// `feed` is a shell command whose output is kvenc's standard input.
Result RunKvenc(const std::string& args, const std::string& in = "", const std::string& out = "",
                const std::string& feed = "") {
    const std::string errFile = PathOf("stderr.txt");
    std::string cmd = "cd " + g_dir + " && " + (feed.empty() ? "" : "(" + feed + ") | ") + KVENC_BIN_DIR "/kvenc " + args;
    if (!in.empty()) cmd += " < " + PathOf(in);
    if (!out.empty()) cmd += " > " + PathOf(out);
    cmd += " 2> " + errFile;
    Result r;
    const int status = std::system(cmd.c_str());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = ReadFile(errFile);
    return r;
}

bool Have(const char* tool) { return std::system((std::string(tool) + " -version >/dev/null 2>&1").c_str()) == 0; }

class Kvenc : public testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/kvenc-process-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        g_dir = pattern;
        setenv("KV_REGISTRY", PathOf("registry.ini").c_str(), 1);
        setenv("KV_WINDOW_DIR", g_dir.c_str(), 1);
        ASSERT_EQ(std::system(KVENC_BIN_DIR "/kvregsvr KVLogServer.so KVVEncoderPro.ax >/dev/null"), 0);

        std::string y4mFrames, raw;
        for (int i = 0; i < 3; ++i) {
            y4mFrames += "FRAME\n" + I420Frame(i);
            raw += I420Frame(i);
        }
        WriteFile("good.y4m", Y4m("W128 H96 F25:1 Ip A1:1 C420jpeg", y4mFrames));
        WriteFile("good.yuv", raw);
        // Two whole frames, then one cut short.
        WriteFile("cut.y4m", Y4m("W128 H96 F25:1", "FRAME\n" + I420Frame(0) + "FRAME\n" + I420Frame(1) + "FRAME\n" +
                                                     I420Frame(2).substr(0, 1000)));
        WriteFile("onlycut.y4m", Y4m("W128 H96", "FRAME\n" + I420Frame(0).substr(0, 1000)));
        // 4:2:2 planes, and the same frames as YUY2 rows.
        std::string c422, yuy2;
        for (int i = 0; i < 3; ++i) {
            const std::string y = Plane(kW, kH, i), u = Plane(kW / 2, kH, i + 40), v = Plane(kW / 2, kH, i + 80);
            c422 += "FRAME\n" + y + u + v;
            for (int row = 0; row < kH; ++row)
                for (int p = 0; p < kW / 2; ++p)
                    yuy2 += {y[row * kW + 2 * p], u[row * kW / 2 + p], y[row * kW + 2 * p + 1], v[row * kW / 2 + p]};
        }
        WriteFile("c422.y4m", Y4m("W128 H96 F25:1 C422", c422));
        WriteFile("c422.yuy2", yuy2);
        // Raw RGB24 130 pixels wide, as other tools write it: rows of 390 bytes.
        WriteFile("rgb130.raw", Plane(390, 16, 1) + Plane(390, 16, 2));
        WriteFile("square.y4m", Y4m("W16 H16 C420", "FRAME\n" + std::string(16 * 16, (char)235) + std::string(128, (char)128)));
        mkdir(PathOf("folder").c_str(), 0700);
        const std::string frame = "FRAME\n" + I420Frame(0);
        const struct {
            const char* name;
            const char* header;
        } bad[] = {
            {"c444.y4m", "W128 H96 C444"},          {"mono.y4m", "W128 H96 Cmono"},
            {"p10.y4m", "W128 H96 C420p10"},        {"c411.y4m", "W128 H96 C411"},
            {"mixed.y4m", "W128 H96 Im"},           {"size0.y4m", "W0 H0"},
            {"size99999.y4m", "W99999 H99999"},    {"rate-int64.y4m", "W128 H96 F1:9223372036854775807"},
            {"rate-1e12.y4m", "W128 H96 F1000000000000:1"}, {"rate0.y4m", "W128 H96 F0:1"},
        };
        for (const auto& b : bad) WriteFile(b.name, Y4m(b.header, frame));
        WriteFile("garbage.y4m", "this is not a video\n" + frame);
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + g_dir).c_str()); }
};

TEST_F(Kvenc, RefusesEachBadInputAndOptionWithItsReason) {
    const struct Case {
        const char* args;
        int status;
        const char* says;
    } cases[] = {
        // Inputs: the file, the field and what is accepted.
        {"c444.y4m", 1, "kvenc: c444.y4m: header field C444: 4:4:4 chroma is not taken (accepted: C420jpeg, C420paldv, "
                        "C420mpeg2, C420 or C422"},
        {"mono.y4m", 1, "mono.y4m: header field Cmono: monochrome is not taken"},
        {"p10.y4m", 1, "p10.y4m: header field C420p10: 10-bit samples are not taken"},
        {"c411.y4m", 1, "c411.y4m: header field C411: 4:1:1 chroma is not taken"},
        {"mixed.y4m", 1, "mixed.y4m: header field Im: frames of mixed interlacing are not taken"},
        {"size0.y4m", 1, "size0.y4m: header field W0: the width must be 1 to 16384"},
        {"size99999.y4m", 1, "size99999.y4m: header field W99999: the width must be 1 to 16384"},
        {"rate-int64.y4m", 1, "rate-int64.y4m: header field F1:9223372036854775807: the frame rate must be 0.01 to 1000 "
                              "frames/s"},
        {"rate-1e12.y4m", 1, "rate-1e12.y4m: header field F1000000000000:1: the frame rate must be"},
        {"rate0.y4m", 1, "rate0.y4m: header field F0:1: the frame rate must be"},
        {"garbage.y4m", 1, "garbage.y4m: not a Y4M stream: it does not begin with \"YUV4MPEG2 \""},
        {"missing.y4m", 1, "cannot open missing.y4m: No such file or directory"},
        {"onlycut.y4m", 1, "onlycut.y4m has no frames"},
        // Options: the option, its value and the range.
        {"-b -5", 2, "kvenc: -b -5: the bit rate (kbit/s) must be a whole number from 1 to 1000000"},
        {"-s 0x0", 2, "kvenc: -s 0x0: the output size must be WxH, each side from 1 to 16384"},
        {"-c foo", 2, "kvenc: -c foo: unknown codec (accepted: h264 avc"},
        {"-f abc", 2, "kvenc: -f abc: unknown format (accepted: nv12 i420"},
        {"-r 0", 2, "kvenc: -r 0: the frame rate must be a number or N/D from 0.01 to 1000 frames/s"},
        {"-r 30/0", 2, "kvenc: -r 30/0: the frame rate must be"},
        {"-r 2000", 2, "kvenc: -r 2000: the frame rate must be"},
        {"-B 17", 2, "kvenc: -B 17: the number of B-frames must be a whole number from 0 to 16"},
        {"--bitrate=x", 2, "kvenc: --bitrate x: the bit rate"},
        {"--subpic-size 0x2", 2, "kvenc: --subpic-size 0x2: the sub-picture size must be WxH"},
        {"-m wide", 2, "kvenc: -m wide: unknown resize mode (accepted: letterbox crop stretch)"},
        {"-z", 2, "kvenc: unknown option -z (kvenc -h lists the options)"},
        {"-q -o", 2, "kvenc: -o needs a value (FILE)"},
        {"-q=1", 2, "kvenc: unknown option -q=1"},
        {"--quiet=1", 2, "kvenc: --quiet takes no value"},
        {"good.y4m cut.y4m", 2, "kvenc: two inputs given: good.y4m and cut.y4m"},
        {"-d -n 2", 2, "kvenc: -d takes NV12 frames only"},
        // Output failures: the system's reason, and no bytes claimed.
        {"-q -n 2 -o /dev/full", 1, "kvenc: cannot write /dev/full: No space left on device"},
        {"-q -n 2 -o /nonexistent-folder/out.h264", 1, "kvenc: cannot open /nonexistent-folder/out.h264: No such file"},
        {"-q -n 2 -o folder", 1, "kvenc: cannot open folder: Is a directory"},
        {"-d -f nv12 good.y4m", 1, "kvenc: -d: surfaces carry NV12 frames only"},
        {"-q -n 2 -c 0x7f -o ok.h264", 1, "kvenc: codec type 0x7f is not available here (the module offers 0x0 0x1 0x2 0x3 0x4 0x5"},
        // And runs that work, for contrast: decimal and N/D rates, raw options beside a Y4M header.
        {"-q -n 2 -r 30000/1001 -o ok.h264", 0, "kvenc: 2 frames in, 2 units out"},
        {"-q -n 2 -r 29.97 -o ok.h264", 0, "kvenc: 2 frames in, 2 units out"},
        {"-q -S 320x240 -r 30 good.y4m -o ok.h264", 0, "warning: the Y4M header of good.y4m gives its format: -S, -r ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = RunKvenc(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (c.status != 0) {
            EXPECT_EQ(r.err.find("bytes written"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
        }
    }
}

TEST_F(Kvenc, PipesCarryTheSameFramesAndStreamAsFiles) {
    const struct {
        const char* name;
        const char* options;
        const char* input;
    } inputs[] = {{"Y4M", "", "good.y4m"}, {"raw", "-f i420 -S 128x96", "good.yuv"}};
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.name);
        // One encoder thread: a threaded encoder's stream differs from run to run.
        const std::string options = std::string("-q -t 1 ") + in.options;
        const Result files = RunKvenc(options + " " + in.input + " -o file.h264");
        ASSERT_EQ(files.status, 0) << files.err;
        const Result pipes = RunKvenc(options + " -o - -", in.input, "pipe.h264");
        ASSERT_EQ(pipes.status, 0) << pipes.err;
        // A named pipe is read once, from its start, as standard input is.
        std::remove(PathOf("fifo").c_str());
        ASSERT_EQ(mkfifo(PathOf("fifo").c_str(), 0600), 0);
        const Result fifo = RunKvenc(options + " fifo -o fifo.h264", "", "", std::string("cat ") + in.input + " > fifo &");
        ASSERT_EQ(fifo.status, 0) << fifo.err;
        for (const Result* r : {&files, &pipes, &fifo})
            EXPECT_NE(r->err.find("3 frames in, 3 units out"), std::string::npos) << r->err;
        const std::string stream = ReadFile(PathOf("file.h264"));
        EXPECT_GT(stream.size(), 100u);
        EXPECT_TRUE(ReadFile(PathOf("pipe.h264")) == stream);
        EXPECT_TRUE(ReadFile(PathOf("fifo.h264")) == stream);
        // Messages never mix with the stream.
        EXPECT_NE(pipes.err.find("-> standard output"), std::string::npos) << pipes.err;
    }
}

TEST_F(Kvenc, C422GivesTheSamePlanesAsTheSameFramesAsYuy2) {
    const Result planes = RunKvenc("-q -t 1 c422.y4m -o c422.h264");
    ASSERT_EQ(planes.status, 0) << planes.err;
    const Result rows = RunKvenc("-q -t 1 -f yuy2 -S 128x96 c422.yuy2 -o yuy2.h264");
    ASSERT_EQ(rows.status, 0) << rows.err;
    EXPECT_NE(planes.err.find("3 frames in"), std::string::npos) << planes.err;
    const std::string stream = ReadFile(PathOf("c422.h264"));
    EXPECT_GT(stream.size(), 100u);
    EXPECT_TRUE(stream == ReadFile(PathOf("yuy2.h264")));
}

TEST_F(Kvenc, RawRgb24OfWidth130GivesEveryFrame) {
    const Result r = RunKvenc("-q -f rgb24 -S 130x16 rgb130.raw -o rgb.h264");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("kvenc: 2 frames in, 2 units out"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cut short"), std::string::npos) << r.err;
}

TEST_F(Kvenc, ALastFrameCutShortIsDroppedAndTheFramesBeforeItEncoded) {
    const Result r = RunKvenc("-q cut.y4m -o cut.h264");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("kvenc: warning: frame 3 of cut.y4m is cut short: 1000 of 18432 bytes; the frame is dropped"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("kvenc: 2 frames in, 2 units out"), std::string::npos) << r.err;
}

// The decoded stream, when ffmpeg is here: the sub-picture is on the first frame already, even
// when it comes late (from a pipe that waits), and the pixel aspect of a Y4M header reaches the
// stream.
TEST_F(Kvenc, SubPictureAndAspectReachTheStream) {
    if (!Have("ffmpeg") || !Have("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_EQ(RunKvenc("-q -f i420 -S 128x96 good.yuv -o plain.h264").status, 0);
    const Result r = RunKvenc("-q -f i420 -S 128x96 good.yuv --subpic - -o subpic.h264", "", "", "head -n 1 square.y4m; sleep 0.5; tail -n +2 square.y4m");
    ASSERT_EQ(r.status, 0) << r.err;
    auto firstFrame = [](const std::string& file) {
        const std::string yuv = PathOf(file + ".yuv");
        std::system(("ffmpeg -v error -y -i " + PathOf(file) + " -frames:v 1 -f rawvideo -pix_fmt yuv420p " + yuv).c_str());
        return ReadFile(yuv);
    };
    const std::string plain = firstFrame("plain.h264"), blended = firstFrame("subpic.h264");
    ASSERT_EQ(plain.size(), (size_t)kW * kH * 3 / 2);
    ASSERT_EQ(blended.size(), plain.size());
    // The white 16x16 sub-picture brightens the top-left corner and nothing far from it.
    double corner = 0, away = 0;
    for (int y = 2; y < 14; ++y)
        for (int x = 2; x < 14; ++x) {
            corner += (unsigned char)blended[y * kW + x] - (unsigned char)plain[y * kW + x];
            away += std::abs((unsigned char)blended[(y + 30) * kW + x + 40] - (unsigned char)plain[(y + 30) * kW + x + 40]);
        }
    EXPECT_GT(corner / 144, 20.0);
    EXPECT_LT(away / 144, 4.0);

    WriteFile("aspect.y4m", Y4m("W128 H96 F25:1 A16:11", "FRAME\n" + I420Frame(0)));
    ASSERT_EQ(RunKvenc("-q aspect.y4m -o aspect.h264").status, 0);
    const std::string probe = PathOf("aspect.txt");
    std::system(("ffprobe -v error -show_entries stream=sample_aspect_ratio -of default=nw=1 " + PathOf("aspect.h264") +
                 " > " + probe)
                    .c_str());
    EXPECT_NE(ReadFile(probe).find("sample_aspect_ratio=16:11"), std::string::npos) << ReadFile(probe);
}

}  // namespace

// -g reaches the key-picture interval of each format's own record part (the MPEG-1 and MPEG-2
// parts keep it at different places). MPEG-1's closed GOPs end on an anchor, so 6 becomes 7.
TEST_F(Kvenc, TheKeyIntervalReachesEveryFormat) {
    if (!Have("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    const struct {
        const char* codec;
        size_t secondKey;
    } cases[] = {{"mpeg1", 7}, {"mpeg2", 6}, {"mpeg4", 6}, {"h264", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        const std::string out = std::string("gop.") + c.codec;
        ASSERT_EQ(RunKvenc(std::string("-q -S 128x96 -n 12 -g 6 -c ") + c.codec + " -o " + out).status, 0);
        const std::string types = PathOf(out + ".txt");
        std::system(("ffprobe -v error -show_entries frame=pict_type -of default=nw=1:nk=1 " + PathOf(out) +
                     " | tr -cd 'IPB' > " + types)
                        .c_str());
        const std::string order = ReadFile(types);
        ASSERT_EQ(order.size(), 12u) << order;
        EXPECT_EQ(order[0], 'I') << order;
        EXPECT_EQ(order.find('I', 1), c.secondKey) << order;
    }
}
