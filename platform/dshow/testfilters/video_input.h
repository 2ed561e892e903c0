// Frames of a Y4M stream or raw frames, from a file or from standard input ("-"), read in
// order and laid out in memory as the media type describes them: raw rows arrive tightly
// packed, as other tools write them, and are spread to the type's stride; 4:2:2 Y4M planes are
// repacked into YUY2 rows. Every refusal and failure comes with its reason.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "y4m.h"

class KvVideoInput {
public:
    enum class Kind { Raw, Y4m, Either };  // Either: Y4M when the stream begins with its signature
    enum class Result { Frame, End, CutShort, Failed };

    KvVideoInput() = default;
    KvVideoInput(const KvVideoInput&) = delete;
    KvVideoInput& operator=(const KvVideoInput&) = delete;
    ~KvVideoInput();

    // Opens the input: a Y4M header sets *format, raw frames take *format as it is (a raw file
    // is opened only by the first Restart). false with the reason ("name: header field ...").
    bool Open(const std::string& path, Kind kind, KvVideoFormat* format, std::string* why);
    // Back to the first frame: a file is opened again (and its header read again); standard
    // input, a pipe or a device goes on where it is.
    bool Restart(std::string* why);
    // The next frame into dst, KvFrameBytes(Format()) bytes. CutShort and Failed give the reason.
    Result Read(BYTE* dst, std::string* why);
    void Close();

    bool IsY4m() const { return m_y4m; }
    const KvVideoFormat& Format() const { return m_header.format; }
    // The type-specific flags a Y4M header gives every frame (field order); 0 for raw frames.
    DWORD SampleFlags() const { return m_header.sampleFlags; }
    // "standard input" or the path, as messages name it.
    const std::string& Name() const { return m_name; }

private:
    bool OpenFile(std::string* why);
    bool ReadHeader(std::string* why);
    size_t ReadBytes(BYTE* dst, size_t count);
    // A line without its newline; false at the end of the input. *complete is false when the
    // line has no newline within kKvY4mMaxLine bytes.
    bool ReadLine(std::string* line, bool* complete);
    std::string Failure(const char* doing) const;

    std::string m_path;
    std::string m_name;
    Kind m_kind = Kind::Raw;
    FILE* m_file = nullptr;
    bool m_stdin = false;
    bool m_stream = false;  // standard input, a pipe or a device: read once, never reopened
    bool m_y4m = false;
    KvY4mHeader m_header;
    size_t m_fileFrameBytes = 0;  // bytes of one frame in the input
    std::vector<BYTE> m_pending;  // bytes read ahead to tell Y4M from raw
    size_t m_pendingAt = 0;
    std::vector<BYTE> m_staging;  // a frame as the input holds it, when its layout differs
    int m_frames = 0;             // frames read since the first
};
