// Encoding speed of the H.264 codec object on its processor library against ffmpeg running
// libx264 at the same settings: the same raw 4:2:0 input, preset, profile, frame threads,
// rates, key-frame interval, B pictures and lookahead. Our side runs the way the filter drives
// it: one output buffer lent per frame from a pool of 15, units taken on the delivery thread.
//
// Usage: bench_h264 [frames] [runs]
//   KV_BENCH_THREADS   frame-thread counts to measure (default "2 4 8")
//   KV_BENCH_INPUT     an existing raw 1920x1080 I420 file to use instead of the generated one
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <H264Options.h>
#include <engines/CodecObjectMap.h>
#include <engines/EngineHost.h>
#include <engines/h264/H264VidEncoder.h>

// It stands outside the unnamed namespace so that other translation units can link to it, and
// returns the same 5 that the codec object and Open are given below.
int GetVGAType() { return 5; }

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrameRate = 30;
constexpr int kKbps = 8000;
constexpr int kBFrames = 2;
constexpr int kKeyInterval = 60;
constexpr int kQualityLevel = 2;  // the library's preset table: veryfast
constexpr int kPoolBuffers = 15;  // the filter's output allocator
// One raw picture is 3110400 bytes. The pool's buffers have this size too, so it also limits how
// large a unit written into one may be.
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 3 / 2;

// The filter's side: a free output buffer with each frame while fewer than the pool less its
// reserve are out (frames beyond that go without one, their units come from the encoder's
// memory and are copied), back when a unit names it.
class BufferPool {
public:
    // The vectors are sized once and not touched again, so the raw pointers kept in m_free and
    // m_lent stay valid for the pool's life.
    BufferPool() : m_buffers(kPoolBuffers, std::vector<uint8_t>(kFrameBytes)) {
        for (auto& b : m_buffers) m_free.push_back(b.data());
    }
    // The encoder calls this with the pool as context. Units arrive on the delivery thread while
    // the feeding thread is in Lend, so the lists and totals are touched under the lock.
    static int32_t OnUnit(void* context, ENCODED_FRAME_DESC* unit) {
        auto* self = static_cast<BufferPool*>(context);
        std::lock_guard<std::mutex> hold(self->m_lock);
        self->m_bytes += static_cast<uint64_t>(std::max(unit->cbData, 0));
        ++self->m_units;
        // The address tells where the unit lies. A match in m_lent means that the encoder wrote
        // into a lent buffer, which now becomes free again; anything else is the encoder's own
        // memory and is copied, so that its cost is counted as well.
        auto lent = std::find(self->m_lent.begin(), self->m_lent.end(), unit->pbData);
        if (lent != self->m_lent.end()) {
            self->m_lent.erase(lent);
            self->m_free.push_back(unit->pbData);
        } else if (unit->cbData > 0) {
            // The length is capped at the size of m_copy, so a larger unit is cut instead of
            // overrunning it.
            std::memcpy(self->m_copy.data(), unit->pbData, std::min<size_t>(unit->cbData, kFrameBytes));
        }
        return 0;
    }
    // Returns null once 12 buffers are out (15 less 3), and the caller then sends the frame
    // without one. Buffers leave at the front of m_free and come back at its end, so they are used
    // in rotation.
    uint8_t* Lend() {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_lent.size() >= kPoolBuffers - kUnlentBuffers || m_free.empty()) return nullptr;
        uint8_t* buffer = m_free.front();
        m_free.pop_front();
        m_lent.push_back(buffer);
        return buffer;
    }
    uint64_t Bytes() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_bytes;
    }
    int Units() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_units;
    }

private:
    static constexpr size_t kUnlentBuffers = 3;
    std::mutex m_lock;
    std::vector<std::vector<uint8_t>> m_buffers;
    // One scratch target for all unlent units; each copy overwrites the one before.
    std::vector<uint8_t> m_copy = std::vector<uint8_t>(kFrameBytes);
    std::deque<uint8_t*> m_free;
    std::vector<uint8_t*> m_lent;
    uint64_t m_bytes = 0;
    int m_units = 0;
};

// The defaults describe a failed run, so an early return from a runner needs to set nothing.
struct RunResult {
    double seconds = 0;
    double faultsPerFrame = 0;  // minor page faults of this process per frame (ours only)
    uint64_t bytes = 0;
    int units = 0;
    bool ok = false;
};

// The order matters: the record is cleared, then given the codec object's defaults, then
// overwritten with the benchmark's values. RunOurs and the probe in main both fill their records
// here, which keeps ffmpeg's options derived from the same settings as our run.
void FillRecord(CH264VidEncoder& encoder, ENCODER_PARAM* record, int threads) {
    std::memset(record, 0, sizeof(*record));
    encoder.GetDefaultParameter(record);
    record->id = PARAM_ID_ENCODER;
    record->size = ENCODER_PARAM_SIZE_H264;
    record->video_format_type = ENCODE_H264;
    record->width = record->target_width = kWidth;
    record->height = record->target_height = kHeight;
    record->frame_rate = record->target_frame_rate = kFrameRate;
    record->target_bit_rate = kKbps;
    H264_ENCODER_PART& h = record->h264;
    h.profile = H264_PROFILE_HIGH;
    h.entropy_method = 0;  // CABAC
    h.successive_bframes = kBFrames;
    h.idr_interval = kKeyInterval;
    h.video_quality_level = kQualityLevel;
    h.thread_count = threads;
    // At 8000 kbit/s this gives a peak of 12000 and a buffer of 16000.
    h.max_bit_rate = kKbps * 3 / 2;
    h.bit_rate_buffer_size = kKbps * 2;
}

RunResult RunOurs(const std::string& input, int frames, int threads) {
    RunResult result;
    HRESULT hr = S_OK;
    DWORD caps = 0;
    // The constructor reports through hr, which is checked before the object is used for anything
    // else.
    CH264VidEncoder encoder(CodecObjectArgs{ENCODE_H264, 5, &caps, &hr});
    if (hr != S_OK) {
        std::fprintf(stderr, "bench_h264: the H.264 codec object did not load its library\n");
        return result;
    }
    ENCODER_PARAM record;
    FillRecord(encoder, &record, threads);
    encoder.SetParameter(&record);
    BufferPool pool;
    ENCODER_CALLBACK callback{0, 0, &pool, &BufferPool::OnUnit};
    encoder.SetCallback(&callback);

    FILE* in = std::fopen(input.c_str(), "rb");
    if (!in) return result;
    std::vector<uint8_t> picture(kFrameBytes);
    // Clock and fault counter start before Open, so opening the session counts toward our figures,
    // as does reading the input in the loop.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    auto t0 = std::chrono::steady_clock::now();
    if (encoder.Open(5) != S_OK) {
        std::fclose(in);
        std::fprintf(stderr, "bench_h264: the session did not open\n");
        return result;
    }
    bool ok = true;
    for (int i = 0; i < frames && ok; ++i) {
        // A file with fewer pictures than asked for ends the loop and fails the run.
        if (std::fread(picture.data(), 1, kFrameBytes, in) != kFrameBytes) {
            ok = false;
            break;
        }
        SAMPLE_PARAM frame{};
        // Times are in units of 100 ns: frame 1 runs from 333333 to 666666. Working from the index
        // instead of adding a rounded step keeps frame 3 at exactly 1000000. The cast comes first
        // because the product would overflow a 32-bit int from frame 215 on.
        frame.rtStart = static_cast<int64_t>(i) * 10000000 / kFrameRate;
        frame.rtStop = static_cast<int64_t>(i + 1) * 10000000 / kFrameRate;
        frame.pbOut = pool.Lend();
        // A frame without a lent buffer must announce a capacity of zero along with the null
        // pointer.
        frame.cbOut = frame.pbOut ? static_cast<int32_t>(kFrameBytes) : 0;
        // The next pass reads over this same buffer, so the encoder must be finished with the
        // picture, or have copied it, when Encode returns.
        frame.pbYUV = picture.data();
        // The planes lie back to back: U starts at byte 2073600 and V another 518400 bytes later.
        frame.pbU = frame.pbYUV + kWidth * kHeight;
        frame.pbV = frame.pbU + (kWidth / 2) * (kHeight / 2);
        ok = encoder.Encode(&frame) == S_OK;
    }
    // A sample without a picture, then the flush, follow the last frame. Both are inside the timed
    // span, so pictures still held for lookahead or B-picture order count too. Their results are
    // not looked at; the unit count below decides.
    SAMPLE_PARAM empty{};
    encoder.Encode(&empty);
    encoder.Flush(1);
    auto t1 = std::chrono::steady_clock::now();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    result.faultsPerFrame = static_cast<double>(after.ru_minflt - before.ru_minflt) / frames;
    std::fclose(in);
    result.seconds = std::chrono::duration<double>(t1 - t0).count();
    result.bytes = pool.Bytes();
    result.units = pool.Units();
    // Exactly one unit per frame is required: 299 units for 300 frames make the run a failure even
    // if each Encode call succeeded.
    result.ok = ok && result.units == frames;
    return result;
}

// The encoder options of our block that ffmpeg is given as they stand; frame threads go
// through ffmpeg's own switch instead, which is what is being compared.
std::string SharedX264Params(const H264_CODEC_PARAM& block) {
    std::string all = kvh264::X264ParamsFor(block), kept;
    std::stringstream items(all);
    for (std::string item; std::getline(items, item, ':');) {
        // rfind with position 0 tests just the start of the item. "sliced-threads=" does not start
        // with "threads=", so it needs a test of its own. For example,
        // "threads=4:ref=2:sliced-threads=0" becomes "ref=2".
        if (item.rfind("threads=", 0) == 0 || item.rfind("sliced-threads=", 0) == 0) continue;
        if (!kept.empty()) kept += ':';
        kept += item;
    }
    return kept;
}

// Returns what the command printed, or an empty string if it could not be started. The exit status
// is dropped, so the caller has to judge success from the text.
std::string Capture(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe)) out += line;
    pclose(pipe);
    return out;
}

RunResult RunFfmpeg(const std::string& input, const std::string& dir, int frames, int threads,
                    const H264_CODEC_PARAM& block, const kvcore::EncoderSettings& settings) {
    RunResult result;
    const std::string output = dir + "/ff.h264";
    std::ostringstream cmd;
    // -benchmark makes ffmpeg print the time read below, -y lets each run replace the previous
    // output, and -nostdin keeps it off the terminal.
    cmd << "ffmpeg -hide_banner -nostdin -y -benchmark -f rawvideo -pix_fmt yuv420p -s " << kWidth << "x" << kHeight
        << " -r " << kFrameRate << " -i '" << input << "' -frames:v " << frames << " -c:v libx264";
    // x264-params is held back here because it goes in further down without its thread items. The
    // profile needs the stream specifier to apply to video.
    for (const kvcore::EncoderOption& option : settings.options)
        if (option.key != "x264-params") cmd << " -" << (option.key == "profile" ? "profile:v" : option.key) << " " << option.value;
    cmd << " -threads " << threads << " -b:v " << settings.bitRate << " -maxrate " << settings.maxRate << " -bufsize "
        << settings.bufferSize << " -g " << settings.gopSize << " -bf " << settings.maxBFrames << " -level "
        << settings.level << " -x264-params '" << SharedX264Params(block) << "' -f h264 '" << output
        << "' 2>&1";
    std::string log = Capture(cmd.str());
    // "bench: utime=...s stime=...s rtime=...s": the encoding run's wall time, without start-up.
    size_t at = log.rfind("rtime=");
    if (at == std::string::npos) {
        std::fprintf(stderr, "bench_h264: ffmpeg failed:\n%s\n", log.c_str());
        return result;
    }
    // The 6 skips "rtime=", and atof stops at the trailing "s".
    result.seconds = std::atof(log.c_str() + at + 6);
    // The stream's size is the offset of its end; if the file cannot be opened, bytes stays 0.
    if (FILE* f = std::fopen(output.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        result.bytes = static_cast<uint64_t>(std::ftell(f));
        std::fclose(f);
    }
    result.units = frames;
    result.ok = result.seconds > 0;
    return result;
}

// Keeps the faster of two runs.
void KeepBest(RunResult* best, const RunResult& run) {
    // A failed run is kept just while there is no good one, so that its unit count can be
    // reported. After a success, later failures change nothing.
    if (!run.ok) {
        if (!best->ok) *best = run;
        return;
    }
    if (!best->ok || run.seconds < best->seconds) *best = run;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, which also keeps the later
    // divisions by frames valid.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // A machine without ffmpeg gets a notice and exit code 0, so a scripted run counts it as
    // skipped and not as failed.
    if (std::system("ffmpeg -hide_banner -loglevel quiet -h encoder=libx264 >/dev/null 2>&1") != 0) {
        std::printf("bench_h264: ffmpeg with libx264 is not installed, skipped\n");
        return 0;
    }
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dirTemplate[] = "/tmp/bench_h264.XXXXXX";
    const char* made = mkdtemp(dirTemplate);
    if (!made) return 1;
    const std::string dir = made;
    std::string input = std::getenv("KV_BENCH_INPUT") ? std::getenv("KV_BENCH_INPUT") : "";
    if (input.empty()) {
        input = dir + "/in.yuv";
        std::ostringstream gen;
        // Raw pictures are large: the default 300 frames take 933120000 bytes in the temporary
        // directory.
        gen << "ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=" << kWidth << "x" << kHeight << ":rate=" << kFrameRate
            << " -frames:v " << frames << " -pix_fmt yuv420p -f rawvideo '" << input << "'";
        if (std::system(gen.str().c_str()) != 0) {
            std::fprintf(stderr, "bench_h264: could not make the input\n");
            return 1;
        }
    }
    std::vector<int> threadCounts;
    {
        // Counts are separated by blanks, and reading stops at the first item that is not a
        // number: "2,4" yields just 2.
        std::stringstream list(std::getenv("KV_BENCH_THREADS") ? std::getenv("KV_BENCH_THREADS") : "2 4 8");
        for (int t; list >> t;)
            if (t > 0) threadCounts.push_back(t);
    }

    std::printf("1080p I420 -> H.264 High, %d frames, %d kbit/s, %d B, key every %d, preset veryfast, best of %d\n",
                frames, kKbps, kBFrames, kKeyInterval, runs);
    std::printf("%-8s %-14s %10s %10s %10s %8s %14s\n", "threads", "encoder", "seconds", "frames/s", "kbit/s", "ratio",
                "faults/frame");
    int status = 0;
    for (int threads : threadCounts) {
        HRESULT hr = S_OK;
        DWORD caps = 0;
        // This object opens no session. It turns the record into the codec block from which
        // ffmpeg's settings are taken.
        CH264VidEncoder probe(CodecObjectArgs{ENCODE_H264, 5, &caps, &hr});
        if (hr != S_OK) {
            std::fprintf(stderr, "bench_h264: the H.264 codec object did not load its library\n");
            return 1;
        }
        ENCODER_PARAM record;
        FillRecord(probe, &record, threads);
        H264_CODEC_PARAM block;
        probe.ToCodecParam(record, &block);
        const kvcore::EncoderSettings settings = kvh264::SettingsFor(block);

        // The two encoders take turns, so that load from elsewhere on the machine falls on both.
        RunResult ours, ff;
        for (int run = 0; run < runs; ++run) {
            KeepBest(&ours, RunOurs(input, frames, threads));
            KeepBest(&ff, RunFfmpeg(input, dir, frames, threads, block, settings));
        }
        if (!ours.ok || !ff.ok) {
            std::fprintf(stderr, "bench_h264: a run failed (ours %d units)\n", ours.units);
            // The remaining thread counts are still measured and the clean-up below still runs;
            // the failure shows in the exit code.
            status = 1;
            continue;
        }
        // Total bits over the clip's playing time, not over the encoding time: 10000000 bytes in
        // 300 frames are 80000000 bits in 10 seconds, or 8000 kbit/s.
        auto kbit = [&](const RunResult& r) { return r.bytes * 8.0 * kFrameRate / frames / 1000.0; };
        // The ratio is our frame rate over ffmpeg's, so above 1 means ours is faster.
        std::printf("%-8d %-14s %10.2f %10.1f %10.0f %8.2f %14.1f\n", threads, "codec object", ours.seconds,
                    frames / ours.seconds, kbit(ours), (frames / ours.seconds) / (frames / ff.seconds),
                    ours.faultsPerFrame);
        std::printf("%-8d %-14s %10.2f %10.1f %10.0f %8.2f\n", threads, "ffmpeg libx264", ff.seconds,
                    frames / ff.seconds, kbit(ff), 1.0);
        std::printf("%-8s shared options: %s\n", "", SharedX264Params(block).c_str());
    }
    // An input named by the user stays in place. The removals come before rmdir, which succeeds on
    // an empty directory alone.
    if (!std::getenv("KV_BENCH_INPUT")) std::remove(input.c_str());
    std::remove((dir + "/ff.h264").c_str());
    rmdir(dir.c_str());
    return status;
}
