// Test helpers around the ffmpeg command-line tools (a test-only dependency): making
// reference streams, reading stream properties and picture types, tracing headers and
// decoding to raw frames. Streams are elementary streams of the demuxer named by format
// ("h264", "mpegvideo", "m4v", "h263", "mjpeg"). Every helper works in a temporary folder of
// its own that goes away with it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kvtest {

// True when ffmpeg and ffprobe can be run.
bool HaveFfmpeg();

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string Path(const std::string& name) const { return m_path + "/" + name; }
    std::wstring Wide() const { return std::wstring(m_path.begin(), m_path.end()); }

private:
    std::string m_path;
};

std::vector<uint8_t> ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Runs a shell command; its standard output (and error when mergeErrors) as text.
std::string RunCommand(const std::string& command, int* exitCode = nullptr, bool mergeErrors = false);

// An H.264 elementary stream of the test pattern made by ffmpeg's libx264 with extra
// arguments (for example "-profile:v baseline"); empty when ffmpeg fails.
std::vector<uint8_t> FfmpegStream(int width, int height, int frames, const std::string& encoderArgs);

// What ffprobe reports about the stream's video.
struct StreamInfo {
    std::string codec;    // "h264", "mpeg2video", ...
    std::string profile;  // "Baseline", "Main", "High", ...
    int level = 0;
    int width = 0;
    int height = 0;
    int frames = 0;
    std::string sampleAspect;   // "12:11"
    std::string displayAspect;  // "4:3"
    std::string frameRate;      // "30000/1001"
};
bool ProbeStream(const std::vector<uint8_t>& stream, StreamInfo* info, const std::string& format = "h264");

// The types of the decoded pictures in display order ("IBBPBBP..."), empty when ffprobe fails.
std::string PictureTypes(const std::vector<uint8_t>& stream, const std::string& format);

// The header syntax elements of the stream as ffmpeg's header trace names them: the last
// sequence and picture parameter sets, and the first slice header.
struct TracedHeaders {
    std::map<std::string, int64_t> sps;
    std::map<std::string, int64_t> pps;
    std::map<std::string, int64_t> slice;
};
bool TraceHeaders(const std::vector<uint8_t>& stream, TracedHeaders* headers);

// The settings line the encoder writes into its stream (a user-data SEI, "... options: cabac=1
// ref=3 ..."), as key and value; empty when the stream carries none.
std::map<std::string, std::string> EncoderSettingsLine(const std::vector<uint8_t>& stream);

// Decodes the stream to I420 frames of width x height (limited range, whatever the stream's),
// each picture once; the number of frames decoded, -1 when the decoder reports an error.
int DecodeStream(const std::vector<uint8_t>& stream, int width, int height, std::vector<uint8_t>* frames,
                 const std::string& format = "h264");

// PSNR of the luma plane of frame fa of one run of I420 frames against frame fb of another.
double FrameLumaPsnr(const std::vector<uint8_t>& a, int fa, const std::vector<uint8_t>& b, int fb, int width, int height);

// Mean PSNR of the luma planes of two runs of I420 frames.
double LumaPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height, int frames);

// A moving test picture in I420 (frame index selects the position of its moving parts), with
// luma noise of up to +-noise that changes from frame to frame.
std::vector<uint8_t> PatternFrame(int width, int height, int index, int noise = 0);

}  // namespace kvtest
