// A session of a wrapper library: one libavcodec encoder fed on the caller's thread and a
// thread of the session's own that hands every unit to the callback registered when the
// session was made, from the session's start until its end or its destruction returns.
// Frames come as the filter's SAMPLE_PARAM: planes, a surface (whose references the session
// gives back once, whatever happens), or no planes at all (the end of the stream).
#pragma once

#include <cstdint>
#include <memory>
#include <thread>

#include <EncoderCore.h>
#include <KVEngineRecords.h>

struct SwsContext;

namespace kvwrap {

// The picture size the frames arrive at, when the encoder scales them itself.
struct SourceSize {
    int width = 0;  // 0: the frames come at the encoder's size
    int height = 0;
};

class WrapperSession {
public:
    // Opens the encoder and starts the delivery thread; null (the reason on standard error,
    // after who) when the encoder does not open.
    static std::unique_ptr<WrapperSession> Open(const kvcore::EncoderSettings& settings, const ENCODER_CALLBACK& callback,
                                                const char* who, SourceSize source = {});
    // Stops at once: units not yet called back are dropped. Returns once the delivery thread
    // has ended, so no callback runs afterwards.
    ~WrapperSession();
    WrapperSession(const WrapperSession&) = delete;
    WrapperSession& operator=(const WrapperSession&) = delete;

    // What the destructor does, for a caller that may not hold the last reference.
    void Stop();

    // One frame, or the end of the stream; 0 or -1.
    int32_t Encode(const SAMPLE_PARAM& frame);
    // Ends the stream (once) and returns when every unit has been called back.
    int32_t End();
    // New rates, taken over before the next frame is coded.
    void RequestRates(int64_t bitRate, int64_t maxRate, int64_t bufferSize);

    kvcore::EncoderSession& Encoder() { return *m_encoder; }

private:
    WrapperSession() = default;
    void Deliver();
    int EncodeSurface(void* surface, const kvcore::LentBuffer& out);
    int EncodePlanes(const SAMPLE_PARAM& frame, const kvcore::LentBuffer& out);

    std::unique_ptr<kvcore::EncoderSession> m_encoder;
    void* m_context = nullptr;
    ENCODER_OUTPUT_FN m_callback = nullptr;
    SourceSize m_source;
    SwsContext* m_scaler = nullptr;  // source to encoder size, when they differ
    struct AVFrame* m_staging = nullptr;  // a surface's pixels at the source size, before scaling
    std::thread m_thread;
};

}  // namespace kvwrap
