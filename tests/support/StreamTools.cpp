/*
 * Drives the ffmpeg and ffprobe command-line tools and measures the raw frames they give back. The
 * stream helpers share one path: write the input into a TempDir, run the tool through RunCommand,
 * check its exit code, then parse the printed text or read the output file before the folder is
 * removed. EncoderSettingsLine, the PSNR functions and PatternFrame work in memory and start no
 * process. Frames are tightly packed I420, one after another, so frame n starts at n * width *
 * height * 3 / 2.
 */
#include "StreamTools.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kvtest {

bool HaveFfmpeg() {
    // The static runs both tools on the first call only; later calls reuse the answer. The shell
    // returns nonzero when a tool is not found.
    static const bool present = std::system("ffmpeg -version >/dev/null 2>&1") == 0 &&
                                std::system("ffprobe -version >/dev/null 2>&1") == 0;
    return present;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvh264-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp writes the unique name over the X's in place, so it needs a writable buffer that
    // ends in a null.
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) m_path = buffer.data();
}

TempDir::~TempDir() {
    // An empty path means that no folder was made, so there is nothing to remove.
    if (m_path.empty()) return;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

// A file that can't be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, so it needs no check of its own.
    return static_cast<bool>(out);
}

std::string RunCommand(const std::string& command, int* exitCode, bool mergeErrors) {
    // Error output is dropped unless asked for, so that warnings don't mix with text the callers
    // parse. The redirection goes at the end and so applies to the last command of a pipeline.
    std::string full = command + (mergeErrors ? " 2>&1" : " 2>/dev/null");
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) {
        if (exitCode) *exitCode = -1;
        return {};
    }
    std::string text;
    char chunk[4096];
    // Reads to the end of the output before pclose; closing earlier would cut the text and could
    // end the command with SIGPIPE.
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) text.append(chunk, got);
    int status = pclose(pipe);
    // The wait status is not the exit code itself. A command ended by a signal has no exit code
    // and reports -1, as does a failed popen.
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return text;
}

std::vector<uint8_t> FfmpegStream(int width, int height, int frames, const std::string& encoderArgs) {
    TempDir dir;
    std::ostringstream cmd;
    // encoderArgs stands after the codec and before the output name, so ffmpeg takes it as options
    // of the output. -nostdin keeps ffmpeg from reading the test's own input.
    cmd << "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=" << width << "x" << height << ":rate=25 -frames:v "
        << frames << " -pix_fmt yuv420p -c:v libx264 " << encoderArgs << " -f h264 -y " << dir.Path("out.h264");
    int code = 0;
    RunCommand(cmd.str(), &code);
    if (code != 0) return {};
    return ReadFile(dir.Path("out.h264"));
}

// True means that ffprobe ran without failing, not that every field was found: fields it doesn't
// print keep the values info came with. nb_read_frames is filled because -count_frames makes
// ffprobe decode the whole stream.
bool ProbeStream(const std::vector<uint8_t>& stream, StreamInfo* info, const std::string& format) {
    TempDir dir;
    if (!WriteFile(dir.Path("in.es"), stream)) return false;
    int code = 0;
    std::string text = RunCommand("ffprobe -v error -f " + format +
                                      " -count_frames -select_streams v:0 -show_entries "
                                      "stream=codec_name,profile,level,width,height,nb_read_frames,sample_aspect_ratio,"
                                      "display_aspect_ratio,r_frame_rate -of default=noprint_wrappers=1 " +
                                      dir.Path("in.es"),
                                  &code);
    if (code != 0) return false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The wrapper-free output is one pair per line, such as "width=320"; lines without an
        // equals sign are skipped.
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (key == "codec_name") info->codec = value;
        if (key == "profile") info->profile = value;
        // atoi turns a value that isn't a number, such as "N/A", into 0.
        if (key == "level") info->level = std::atoi(value.c_str());
        if (key == "width") info->width = std::atoi(value.c_str());
        if (key == "height") info->height = std::atoi(value.c_str());
        if (key == "nb_read_frames") info->frames = std::atoi(value.c_str());
        if (key == "sample_aspect_ratio") info->sampleAspect = value;
        if (key == "display_aspect_ratio") info->displayAspect = value;
        if (key == "r_frame_rate") info->frameRate = value;
    }
    return true;
}

// An empty result can also mean that the stream held no frames, not just that the tool failed.
std::string PictureTypes(const std::vector<uint8_t>& stream, const std::string& format) {
    TempDir dir;
    if (!WriteFile(dir.Path("in.es"), stream)) return {};
    int code = 0;
    std::string text = RunCommand("ffprobe -v error -f " + format +
                                      " -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 " +
                                      dir.Path("in.es"),
                                  &code);
    if (code != 0) return {};
    // Each frame's line starts with its type; side data may follow on the same line.
    std::string types;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && (line[0] == 'I' || line[0] == 'P' || line[0] == 'B')) types += line[0];
    return types;
}

bool TraceHeaders(const std::vector<uint8_t>& stream, TracedHeaders* headers) {
    TempDir dir;
    if (!WriteFile(dir.Path("in.h264"), stream)) return false;
    int code = 0;
    // The trace goes to ffmpeg's log, which is standard error, so errors are merged and no -v
    // error is given: that would silence the trace. Copying the stream runs the filter without
    // decoding.
    std::string text = RunCommand("ffmpeg -nostdin -nostats -f h264 -i " + dir.Path("in.h264") +
                                      " -c copy -bsf:v trace_headers -f null -",
                                  &code, true);
    if (code != 0) return false;
    std::istringstream lines(text);
    std::string line;
    // Where the fields being read will go, or null while a part of no interest is skipped. They
    // gather in current first, so a repeated parameter set replaces the earlier one whole and
    // leaves no old fields behind.
    std::map<std::string, int64_t>* section = nullptr;
    std::map<std::string, int64_t> current;
    bool sawSlice = false;
    // Runs at each heading and once more after the loop; without that last call the final section
    // would be lost.
    auto close = [&] {
        if (section) *section = current;
        section = nullptr;
        current.clear();
    };
    while (std::getline(lines, line)) {
        auto bracket = line.find("] ");
        if (line.rfind("[trace_headers", 0) != 0 || bracket == std::string::npos) continue;
        std::string body = line.substr(bracket + 2);
        if (body.empty()) continue;
        // After the log prefix, a field line starts with its bit position; a line that starts with
        // anything else is a heading.
        if (!std::isdigit(static_cast<unsigned char>(body[0]))) {
            close();
            if (body.find("Sequence Parameter Set") != std::string::npos) section = &headers->sps;
            if (body.find("Picture Parameter Set") != std::string::npos) section = &headers->pps;
            // Later slice headers leave section null, so their fields are skipped and the first
            // slice stays.
            if (body.find("Slice Header") != std::string::npos && !sawSlice) {
                section = &headers->slice;
                sawSlice = true;
            }
            continue;
        }
        if (!section) continue;
        std::istringstream fields(body);
        std::string position, name, bits, equals;
        int64_t value = 0;
        // A line such as "8 profile_idc 01100100 = 100" stores profile_idc as 100. Lines of
        // another shape fail to parse and are passed over.
        if (fields >> position >> name >> bits >> equals >> value) {
            // Within one header the first value of a repeated name is kept.
            if (!current.count(name)) current[name] = value;
        }
    }
    close();
    return !headers->sps.empty();
}

std::map<std::string, std::string> EncoderSettingsLine(const std::vector<uint8_t>& stream) {
    std::map<std::string, std::string> settings;
    static const std::string kMarker = "options: ";
    auto at = std::search(stream.begin(), stream.end(), kMarker.begin(), kMarker.end());
    if (at == stream.end()) return settings;
    // The settings are plain text inside binary data, so they end at the first byte that isn't
    // printable ASCII.
    auto end = std::find_if(at + kMarker.size(), stream.end(), [](uint8_t c) { return c < 0x20 || c >= 0x7F; });
    std::istringstream items(std::string(at + kMarker.size(), end));
    for (std::string item; items >> item;) {
        // "cabac=1 ref=3" gives two entries; a word without an equals sign is left out.
        auto eq = item.find('=');
        if (eq != std::string::npos) settings[item.substr(0, eq)] = item.substr(eq + 1);
    }
    return settings;
}

int DecodeStream(const std::vector<uint8_t>& stream, int width, int height, std::vector<uint8_t>* frames,
                 const std::string& format) {
    TempDir dir;
    if (!WriteFile(dir.Path("in.es"), stream)) return -1;
    std::ostringstream cmd;
    // -xerror makes a decoding error fail the command, and passthrough keeps ffmpeg from repeating
    // or dropping pictures to even out the timing, so the count matches what was decoded.
    cmd << "ffmpeg -nostdin -v error -xerror -f " << format << " -i " << dir.Path("in.es")
        << " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -color_range tv -s " << width << "x" << height << " -y " << dir.Path("out.yuv");
    int code = 0;
    RunCommand(cmd.str(), &code);
    if (code != 0) return -1;
    *frames = ReadFile(dir.Path("out.yuv"));
    // A 320x240 frame takes 115200 bytes. The division counts whole frames only.
    size_t frameSize = static_cast<size_t>(width) * height * 3 / 2;
    return static_cast<int>(frames->size() / frameSize);
}

// Both buffers must hold the frames asked for; the indices are not checked against their sizes.
double FrameLumaPsnr(const std::vector<uint8_t>& a, int fa, const std::vector<uint8_t>& b, int fb, int width, int height) {
    const size_t frameSize = static_cast<size_t>(width) * height * 3 / 2;
    const size_t luma = static_cast<size_t>(width) * height;
    const uint8_t* pa = a.data() + static_cast<size_t>(fa) * frameSize;
    const uint8_t* pb = b.data() + static_cast<size_t>(fb) * frameSize;
    double sum = 0.0;
    for (size_t i = 0; i < luma; ++i) {
        double d = static_cast<double>(pa[i]) - pb[i];
        sum += d * d;
    }
    double mse = sum / static_cast<double>(luma);
    // The 99 dB for equal planes keeps averages finite. If every pixel is off by 1, the mean
    // square error is 1 and the result about 48.13 dB.
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Averages the decibel values of the frames rather than pooling their errors, so one identical
// frame at 99 dB lifts the mean noticeably. No frames give 0.
double LumaPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height, int frames) {
    double total = 0.0;
    for (int f = 0; f < frames; ++f) total += FrameLumaPsnr(a, f, b, f, width, height);
    return frames ? total / frames : 0.0;
}

std::vector<uint8_t> PatternFrame(int width, int height, int index, int noise) {
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3 / 2);
    uint8_t* y = frame.data();
    uint8_t* u = y + static_cast<size_t>(width) * height;
    uint8_t* v = u + static_cast<size_t>(width / 2) * (height / 2);
    // The 32-pixel box moves 4 right and 2 down per frame and wraps: at width 320 there are 288
    // positions, so index 72 is back at the left edge. max keeps the divisor above zero for
    // pictures no larger than the box.
    const int boxX = (index * 4) % std::max(1, width - 32);
    const int boxY = (index * 2) % std::max(1, height - 32);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            bool inBox = col >= boxX && col < boxX + 32 && row >= boxY && row < boxY + 32;
            // The background ramp stays between 16 and 214, darker than the box at 235.
            int value = inBox ? 235 : 16 + (col * 160 / width + row * 40 / height);
            if (noise > 0) {
                // The noise is a hash of position and frame index, so it changes between frames
                // yet repeats exactly on each run. Unsigned arithmetic lets the products wrap.
                // With noise 3, the remainder 0..6 less 3 gives -3..3.
                uint32_t hash = static_cast<uint32_t>(row) * 73856093u ^ static_cast<uint32_t>(col) * 19349663u ^
                                static_cast<uint32_t>(index) * 83492791u;
                hash ^= hash >> 13;
                hash *= 0x5bd1e995u;
                value += static_cast<int>(hash % static_cast<uint32_t>(2 * noise + 1)) - noise;
            }
            y[row * width + col] = static_cast<uint8_t>(std::clamp(value, 0, 255));
        }
    // Chroma depends on position alone: u rises from 96 to the right and v falls from 160
    // downwards, so only luma moves.
    for (int row = 0; row < height / 2; ++row)
        for (int col = 0; col < width / 2; ++col) {
            u[row * (width / 2) + col] = static_cast<uint8_t>(96 + col * 64 / (width / 2));
            v[row * (width / 2) + col] = static_cast<uint8_t>(160 - row * 64 / (height / 2));
        }
    return frame;
}

}  // namespace kvtest
