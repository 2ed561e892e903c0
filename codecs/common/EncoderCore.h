// The core that every codec library shares: one libavcodec encoder per session, frames in on
// the streaming thread, units out either on a delivery thread that blocks until a unit, the
// end of the stream or a reset (asynchronous libraries), or taken on the streaming thread
// right after each frame (synchronous libraries, which return a picture from the encode
// call). Each coded unit is written into the output buffer that was lent with the oldest
// frame still waiting (the lent-buffer FIFO), so every lent buffer is named by exactly one
// unit.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace kvcore {

// An option of the libavcodec encoder: one of its private options (priv_data), or else one
// that every encoder has (the codec context's own).
struct EncoderOption {
    std::string key;
    std::string value;
};

enum class PictureKind { Key, P, B, Other };

// Rewrites a coded unit before it is written out (the stream's own syntax the encoder cannot
// be told to write): true with the new bytes in *edited, false to keep the unit as it is.
using UnitEditor =
    std::function<bool(const uint8_t* data, size_t size, PictureKind kind, bool firstUnit, std::vector<uint8_t>* edited)>;

struct EncoderSettings {
    std::string codecName;  // libavcodec encoder name
    int width = 0;
    int height = 0;
    int frameRateNum = 25;  // frames per second as a fraction
    int frameRateDen = 1;
    int sarNum = 0;  // 0: unknown
    int sarDen = 1;
    int64_t bitRate = 0;     // bit/s; 0 leaves the encoder's rate control as its options say
    int64_t maxRate = 0;     // bit/s
    int64_t minRate = 0;     // bit/s
    int64_t bufferSize = 0;  // bits
    int initialOccupancy = 0;  // bits
    int gopSize = -1;        // -1: encoder default
    int maxBFrames = -1;
    int threadCount = 1;
    int threadType = 0;      // FF_THREAD_* or 0 for the encoder's choice
    int level = -1;
    int pixelFormat = -1;    // AVPixelFormat of the pictures the encoder takes; -1: 4:2:0 video range
    bool globalHeader = false;  // headers go in front of the first unit instead of each key unit
    bool interlaced = false;
    bool topFieldFirst = true;
    std::vector<EncoderOption> options;
    // Quantiser matrices in natural order (64 entries each), empty for the encoder's own.
    std::vector<uint16_t> intraMatrix;
    std::vector<uint16_t> chromaIntraMatrix;
    std::vector<uint8_t> streamTrailer;  // appended to the last unit of the stream
    UnitEditor editUnit;
    // The encoder cannot take a new average rate while it runs: a rate change drains it and
    // opens it again with the new rates (the stream goes on from a key picture).
    bool reopenOnRateChange = false;
};

// An output buffer lent with one frame, and that frame's times.
struct LentBuffer {
    uint8_t* data = nullptr;
    int32_t capacity = 0;
    int64_t start = 0;
    int64_t stop = 0;
};

struct EncodedUnit {
    uint8_t* data = nullptr;  // the lent buffer, or the session's own memory
    int32_t length = 0;       // 0: the unit did not fit its buffer, only the buffer comes back
    int64_t codedLength = 0;  // the unit's bytes, also when they did not fit
    PictureKind kind = PictureKind::Other;
    int64_t start = 0;  // the times of the frame whose picture this is
    int64_t stop = 0;
    bool reordered = false;  // the picture's times differ from those lent with the buffer
};

enum class NextResult { Unit, End };

// One tightly packed or strided 4:2:0 picture.
struct PlanarPicture {
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
    int yStride = 0;
    int cStride = 0;
};

class EncoderSession {
public:
    // Opens the encoder; null with a reason when it does not open.
    static std::unique_ptr<EncoderSession> Open(const EncoderSettings& settings, std::string* error);
    // The same for a library's export: the reason goes to standard error, after who.
    static std::unique_ptr<EncoderSession> OpenReporting(const EncoderSettings& settings, const char* who);
    ~EncoderSession();
    EncoderSession(const EncoderSession&) = delete;
    EncoderSession& operator=(const EncoderSession&) = delete;

    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Streaming thread. The pixels are copied before these return. 0 or a negative AVERROR.
    int EncodePlanes(const PlanarPicture& picture, const LentBuffer& out);
    // Tightly packed planes of Width x Height from y on: U right after Y, V after U.
    int EncodeContiguous(const uint8_t* y, const LentBuffer& out);
    // A picture written by fill into the session's own frame (planes of Width x Height).
    template <typename Fill>
    int EncodeFilled(Fill fill, const LentBuffer& out) {
        std::lock_guard<std::mutex> hold(m_encodeLock);
        int err = PrepareOwnFrame();
        if (err < 0) return err;
        if (!fill(m_ownFrame)) return -22;  // EINVAL
        return SubmitLocked(m_ownFrame, out);
    }
    // Any thread, one at a time with the calls above: a reference-counted picture of Width x
    // Height in the encoder's pixel format, taken as it is (the encoder keeps a reference
    // instead of a copy).
    int EncodeFrame(AVFrame* frame, const LentBuffer& out);
    // End of the stream: drains the encoder; later calls do nothing.
    int Drain();

    // Any thread: NextUnit returns End from now on, queued units are dropped.
    void Reset();
    // Any thread: new rates, taken over before the next frame is encoded.
    void RequestRates(int64_t bitRate, int64_t maxRate, int64_t bufferSize);

    // Delivery thread: blocks until a unit, the end of the stream or a reset. A unit's data
    // stays valid until the next call.
    NextResult NextUnit(EncodedUnit* unit);
    // Synchronous libraries, on the streaming thread: the next coded unit without waiting;
    // false when none is ready. A unit's data stays valid until the next call. Lent buffers
    // that come back without a unit are passed over; a unit that did not fit its buffer comes
    // with length 0 and its coded length.
    bool TakeUnit(EncodedUnit* unit);

    // One call of a synchronous library: codes the contiguous planes (null: the stream ends and
    // every picture held comes out) and takes the next coded unit. The unit's length, 0 when
    // none is ready (a unit that does not fit its buffer is told on standard error after who),
    // or a negative AVERROR.
    int EncodeSynchronous(const uint8_t* planes, const LentBuffer& out, EncodedUnit* unit, const char* who);

    // Lent buffers not yet named by a unit (for tests and the delay bound).
    size_t OutstandingBuffers() const;

private:
    struct QueuedUnit {
        EncodedUnit unit;
        std::vector<uint8_t> own;  // the unit's bytes when no buffer was lent for it
        size_t capacity = 0;       // of the lent buffer the unit was written into
    };
    struct FrameTimes {
        int64_t pts;
        int64_t start;
        int64_t stop;
    };

    EncoderSession() = default;
    static int OpenContext(const EncoderSettings& settings, AVCodecContext** out, std::string* error);
    int Reopen();
    int PrepareOwnFrame();
    int SubmitLocked(AVFrame* frame, const LentBuffer& out);
    void ApplyPendingRates();
    int ReceivePackets();
    void TakePacket(const AVPacket* packet);
    void Publish(QueuedUnit&& unit);
    void FinishStream();

    EncoderSettings m_settings;
    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_wrapFrame = nullptr;  // points at the caller's planes for one send
    AVFrame* m_ownFrame = nullptr;   // pixels the session wrote itself
    AVPacket* m_packet = nullptr;
    int m_width = 0;
    int m_height = 0;
    bool m_interlaced = false;
    bool m_topFieldFirst = true;
    int m_fixedQuality = 0;  // the quality every picture is coded at, 0 under rate control
    std::vector<uint8_t> m_headers;  // global headers, put in front of the first unit
    std::vector<uint8_t> m_trailer;

    // Encoder side, taken by the streaming thread (and the session's end).
    std::mutex m_encodeLock;
    int64_t m_nextPts = 0;
    bool m_drained = false;
    bool m_firstUnit = true;
    std::deque<FrameTimes> m_times;      // frames sent and not yet out, by pts
    std::unique_ptr<QueuedUnit> m_held;  // the newest unit, held back while a trailer may follow
    std::vector<uint8_t> m_edited;       // the last unit the editor rewrote

    // Rates asked for from another thread.
    std::mutex m_rateLock;
    bool m_ratePending = false;
    int64_t m_pendingBitRate = 0;
    int64_t m_pendingMaxRate = 0;
    int64_t m_pendingBufferSize = 0;

    // The lent buffers and the finished units, shared by both sides.
    mutable std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    std::deque<LentBuffer> m_lent;
    std::deque<QueuedUnit> m_units;
    bool m_ended = false;  // the last unit of the stream is queued
    bool m_reset = false;
    QueuedUnit m_current;  // what the last NextUnit handed out
};

}  // namespace kvcore
