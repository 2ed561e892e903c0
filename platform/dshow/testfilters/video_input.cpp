/*
 * Reads video frames from a Y4M stream or headerless raw data and delivers them in the row layout
 * the media type describes. Open settles the format; for raw data from a named file it only checks
 * the frame size, so Restart has to run before Read. Opening goes through OpenFile and then
 * ReadHeader, which set the layout and frame size that Read relies on. Input passes through
 * ReadBytes, which serves bytes ReadHeader took in advance before it goes on to the file.
 */
#include "video_input.h"

#include <emmintrin.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Y (w x h), then U and V of ((w + 1) / 2) x h each, into YUY2 rows of the given stride; an odd
// width repeats the last luma sample in the last pair.
void Planar422ToYuy2(const BYTE* src, int width, int height, BYTE* dst, size_t stride) {
    // cw rounds up so that an odd width keeps its last chroma sample: width 5 has 3 per row.
    const size_t w = (size_t)width, h = (size_t)height, cw = (w + 1) / 2;
    const BYTE* yPlane = src;
    const BYTE* uPlane = src + w * h;
    const BYTE* vPlane = uPlane + cw * h;
    for (size_t r = 0; r < h; ++r) {
        const BYTE* y = yPlane + r * w;
        const BYTE* u = uPlane + r * cw;
        const BYTE* v = vPlane + r * cw;
        BYTE* out = dst + r * stride;
        size_t p = 0;
        // p counts pixel pairs; a pass turns 8 of them into 32 output bytes. The bound is w / 2,
        // not cw, so the 16-byte luma load stays inside the row: width 17 gets one pass and leaves
        // pair 8 to the loop below.
        for (; p + 8 <= w / 2; p += 8) {
            // Interleaving U with V gives U0 V0 U1 V1; interleaving luma with that gives Y0 U0 Y1
            // V0, the YUY2 byte order.
            const __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + p)),
                                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + p)));
            const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * p), _mm_unpacklo_epi8(luma, uv));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * p + 16), _mm_unpackhi_epi8(luma, uv));
        }
        for (; p < cw; ++p) {
            out[4 * p] = y[2 * p];
            out[4 * p + 1] = u[p];
            // At width 17, pair 8 would want y[17]; the clamp takes y[16] again.
            out[4 * p + 2] = y[std::min(2 * p + 1, w - 1)];
            out[4 * p + 3] = v[p];
        }
    }
}

}  // namespace

KvVideoInput::~KvVideoInput() { Close(); }

void KvVideoInput::Close() {
    // Standard input belongs to the process, so it is left open and only the pointer is dropped.
    if (m_file && !m_stdin) std::fclose(m_file);
    m_file = nullptr;
}

// The reason comes from errno, so this has to run before another library call can change it.
std::string KvVideoInput::Failure(const char* doing) const {
    return std::string(doing) + " " + m_name + ": " + std::strerror(errno);
}

bool KvVideoInput::Open(const std::string& path, Kind kind, KvVideoFormat* format, std::string* why) {
    Close();
    m_path = path;
    m_stdin = path == "-";
    m_stream = m_stdin;
    m_name = m_stdin ? "standard input" : path;
    m_kind = kind;
    m_header = KvY4mHeader{};
    m_header.format = *format;
    if (kind == Kind::Raw && !m_stdin) {
        // Nothing to learn from a raw file before its first start, which opens it.
        m_y4m = false;
        m_fileFrameBytes = KvPackedFrameBytes(m_header.format);
        if (!m_fileFrameBytes) {
            *why = m_name + ": no valid raw frame size";
            return false;
        }
        return true;
    }
    // ReadHeader needs m_file, so it runs only after OpenFile succeeds. On failure *format stays
    // as the caller gave it.
    if (!OpenFile(why) || !ReadHeader(why)) {
        Close();
        return false;
    }
    *format = m_header.format;
    return true;
}

bool KvVideoInput::OpenFile(std::string* why) {
    // Leftover bytes of an earlier opening would otherwise be served ahead of the new file's first
    // byte.
    m_pending.clear();
    m_pendingAt = 0;
    m_frames = 0;
    if (m_stdin) {
        m_file = stdin;
        return true;
    }
    m_file = std::fopen(m_path.c_str(), "rb");
    if (!m_file) {
        *why = Failure("cannot open");
        return false;
    }
    // A pipe or a device named by a path (a shell's <(...), a FIFO) cannot be read again from
    // its start: it is kept open and read on, as standard input is.
    struct stat st = {};
    m_stream = fstat(fileno(m_file), &st) == 0 && !S_ISREG(st.st_mode);
    return true;
}

bool KvVideoInput::ReadHeader(std::string* why) {
    m_y4m = m_kind == Kind::Y4m;
    if (m_kind == Kind::Either) {
        // The first bytes tell; when they are not the signature they are the first frame's.
        std::vector<BYTE> first(kKvY4mSignature.size());
        // An input shorter than the signature shrinks the vector, fails the comparison below and
        // counts as raw.
        first.resize(ReadBytes(first.data(), first.size()));
        if (std::ferror(m_file)) {
            *why = Failure("cannot read");
            return false;
        }
        m_y4m = std::string_view(reinterpret_cast<const char*>(first.data()), first.size()) == kKvY4mSignature;
        // Puts the bytes back in front of the stream, so ReadLine sees the whole header and a raw
        // first frame keeps its beginning.
        m_pending = std::move(first);
        m_pendingAt = 0;
    }
    if (!m_y4m) {
        m_fileFrameBytes = KvPackedFrameBytes(m_header.format);
        if (!m_fileFrameBytes) {
            *why = m_name + ": no valid raw frame size";
            return false;
        }
        m_header.sampleFlags = 0;
        return true;
    }
    std::string line;
    bool complete = false;
    if (!ReadLine(&line, &complete) || !complete) {
        if (std::ferror(m_file)) *why = Failure("cannot read");
        else if (line.empty()) *why = m_name + ": the input is empty (no Y4M header)";
        else *why = m_name + ": the Y4M header line has no end within " + std::to_string(kKvY4mMaxLine) + " bytes";
        return false;
    }
    KvY4mHeader header;
    if (!KvParseY4mHeader(line, &header, why)) {
        *why = m_name + ": " + *why;
        return false;
    }
    m_header = header;
    m_fileFrameBytes = header.frameBytes;
    return true;
}

bool KvVideoInput::Restart(std::string* why) {
    // An open stream goes on where it is. A named pipe that Open took as raw has no m_file yet and
    // is opened below.
    if (m_stdin || (m_stream && m_file)) return m_file != nullptr;
    Close();
    // A copy, because ReadHeader overwrites m_header for Y4M input.
    const KvVideoFormat before = m_header.format;
    if (!OpenFile(why) || !ReadHeader(why)) {
        Close();
        return false;
    }
    const KvVideoFormat& now = m_header.format;
    if (now.space != before.space || now.width != before.width || now.height != before.height ||
        now.avgTimePerFrame != before.avgTimePerFrame) {
        *why = m_name + ": the header changed since the input was first read";
        Close();
        return false;
    }
    return true;
}

// Returns less than count only at the end of the input or on a read error; callers tell these
// apart with ferror.
size_t KvVideoInput::ReadBytes(BYTE* dst, size_t count) {
    size_t got = 0;
    if (m_pendingAt < m_pending.size()) {
        got = std::min(count, m_pending.size() - m_pendingAt);
        std::memcpy(dst, m_pending.data() + m_pendingAt, got);
        m_pendingAt += got;
    }
    while (got < count) {
        const size_t n = std::fread(dst + got, 1, count - got, m_file);
        if (n == 0) break;
        got += n;
    }
    return got;
}

bool KvVideoInput::ReadLine(std::string* line, bool* complete) {
    line->clear();
    *complete = false;
    BYTE c = 0;
    // Reading single bytes leaves the frame data after the newline for the next ReadBytes. 4095
    // characters and a newline make a complete line; 4096 characters do not.
    while (line->size() < kKvY4mMaxLine && ReadBytes(&c, 1) == 1) {
        if (c == '\n') {
            *complete = true;
            return true;
        }
        line->push_back((char)c);
    }
    return !line->empty();
}

KvVideoInput::Result KvVideoInput::Read(BYTE* dst, std::string* why) {
    if (!m_file) {
        *why = m_name + " is not open";
        return Result::Failed;
    }
    const int number = m_frames + 1;  // as a person counts them
    const std::string frame = "frame " + std::to_string(number) + " of " + m_name;
    if (m_y4m) {
        std::string line;
        bool complete = false;
        if (!ReadLine(&line, &complete)) {
            if (!std::ferror(m_file)) return Result::End;
            *why = Failure("cannot read");
            return Result::Failed;
        }
        if (!complete) {
            if (std::ferror(m_file)) {
                *why = Failure("cannot read");
                return Result::Failed;
            }
            // The input ended inside what begins as a frame header.
            const size_t n = std::min(line.size(), kKvY4mFrameTag.size());
            // Compares only as much of the tag as arrived: a final "FRA" is cut short, while "FRX"
            // goes on to the failure below.
            if (line.size() < kKvY4mMaxLine && line.compare(0, n, kKvY4mFrameTag.substr(0, n)) == 0) {
                *why = frame + " is cut short: its frame header has no end";
                return Result::CutShort;
            }
        }
        if (!complete || !KvIsY4mFrameHeader(line)) {
            *why = frame + ": the frame header \"FRAME\" is missing";
            return Result::Failed;
        }
    }
    const KvVideoFormat& f = m_header.format;
    const size_t memoryBytes = KvFrameBytes(f);
    // Only a frame already in memory layout is read straight into dst, which may then hold part of
    // a frame after CutShort or Failed.
    const bool direct = !m_header.planar422 && m_fileFrameBytes == memoryBytes;
    BYTE* target = direct ? dst : (m_staging.resize(m_fileFrameBytes), m_staging.data());
    const size_t got = ReadBytes(target, m_fileFrameBytes);
    if (got < m_fileFrameBytes) {
        if (std::ferror(m_file)) {
            *why = Failure("cannot read");
            return Result::Failed;
        }
        // Raw input simply stops between frames. In Y4M a frame header has already promised data,
        // so zero bytes there mean a cut frame.
        if (got == 0 && !m_y4m) return Result::End;
        *why = frame + " is cut short: " + std::to_string(got) + " of " + std::to_string(m_fileFrameBytes) + " bytes";
        return Result::CutShort;
    }
    if (m_header.planar422) {
        Planar422ToYuy2(target, f.width, f.height, dst, KvRowBytes(f.space, f.width));
    } else if (!direct) {
        const size_t packed = KvPackedRowBytes(f.space, f.width), stride = KvRowBytes(f.space, f.width);
        // With packed rows of 9 bytes and a stride of 12, row 1 is read at 9, written at 12 and
        // followed by 3 zero bytes.
        for (int r = 0; r < f.height; ++r) {
            std::memcpy(dst + (size_t)r * stride, target + (size_t)r * packed, packed);
            std::memset(dst + (size_t)r * stride + packed, 0, stride - packed);
        }
    }
    ++m_frames;
    return Result::Frame;
}
