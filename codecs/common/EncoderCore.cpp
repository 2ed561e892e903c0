/*
 * Feeds pictures to one libavcodec encoder and turns its packets into queued units. A picture
 * enters through one of the Encode calls; SubmitLocked records its lent buffer and times and sends
 * it, and ReceivePackets hands what comes out to TakePacket, which copies the bytes and queues
 * them through Publish for NextUnit or TakeUnit. m_encodeLock covers the encoder side and is taken
 * before m_queueLock or m_rateLock, so a consumer or a rate request need not wait for a picture to
 * be coded. Drain ends the stream: it flushes the encoder, adds the trailer and gives back unused
 * buffers, and later pictures get AVERROR_EOF.
 */
#include "EncoderCore.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace kvcore {
namespace {

// libavcodec and the encoders report every session's settings and statistics; the codec
// libraries keep to errors unless KV_CODEC_VERBOSE is set.
void QuietLibraryLog() {
    // The log level belongs to the whole process, so the first session opened sets it and later
    // changes to the environment variable have no effect.
    static std::once_flag once;
    std::call_once(once, [] {
        if (!std::getenv("KV_CODEC_VERBOSE")) av_log_set_level(AV_LOG_ERROR);
    });
}

// A private option of the encoder when it has one of that name, else the context's own.
int SetOption(AVCodecContext* ctx, const EncoderOption& option) {
    // Only "option not found" leads to the second try; a private option that rejects its value
    // returns that error at once.
    int err = ctx->priv_data ? av_opt_set(ctx->priv_data, option.key.c_str(), option.value.c_str(), 0)
                             : AVERROR_OPTION_NOT_FOUND;
    if (err == AVERROR_OPTION_NOT_FOUND) err = av_opt_set(ctx, option.key.c_str(), option.value.c_str(), 0);
    return err;
}

// A quantiser matrix the context owns (freed with it); false when memory runs out.
bool SetMatrix(uint16_t** slot, const std::vector<uint16_t>& matrix) {
    // An empty matrix leaves the slot null, which keeps the encoder's own matrix.
    if (matrix.empty()) return true;
    if (matrix.size() != 64) return false;
    *slot = static_cast<uint16_t*>(av_malloc(64 * sizeof(uint16_t)));
    if (!*slot) return false;
    std::memcpy(*slot, matrix.data(), 64 * sizeof(uint16_t));
    return true;
}

// The context with what it owns: this libavcodec leaves the chroma matrix behind.
void FreeContext(AVCodecContext** ctx) {
    // Must run before the context itself is freed, because the pointer is stored in it. A null
    // context is accepted, so a session that failed halfway through opening can be destroyed too.
    if (*ctx) av_freep(&(*ctx)->chroma_intra_matrix);
    avcodec_free_context(ctx);
}

std::string ErrorText(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof(text));
    return text;
}

// The key flag decides first. P and B are told apart by byte 4 of the quality statistics, which
// holds the picture type; an encoder that attaches no such data yields Other for every picture
// that is not a key.
PictureKind KindOf(const AVPacket* packet) {
    if (packet->flags & AV_PKT_FLAG_KEY) return PictureKind::Key;
    size_t size = 0;
    const uint8_t* stats = av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &size);
    if (stats && size >= 5) {
        switch (stats[4]) {
            case AV_PICTURE_TYPE_P: return PictureKind::P;
            case AV_PICTURE_TYPE_B: return PictureKind::B;
            default: return PictureKind::Other;
        }
    }
    return PictureKind::Other;
}

}  // namespace

// Builds and opens a context from the settings alone, so that Open and Reopen share it. *out is
// written only on success; on failure the half-built context is freed here.
int EncoderSession::OpenContext(const EncoderSettings& settings, AVCodecContext** out, std::string* error) {
    const AVCodec* codec = avcodec_find_encoder_by_name(settings.codecName.c_str());
    if (!codec) {
        if (error) *error = "encoder " + settings.codecName + " is not available";
        return AVERROR_ENCODER_NOT_FOUND;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) return AVERROR(ENOMEM);
    ctx->width = settings.width;
    ctx->height = settings.height;
    ctx->pix_fmt = settings.pixelFormat >= 0 ? static_cast<AVPixelFormat>(settings.pixelFormat) : AV_PIX_FMT_YUV420P;
    // The time base is the inverse of the frame rate, so one pts tick is one frame: 30000/1001
    // frames per second gives 1001/30000, and SubmitLocked can simply count frames.
    ctx->time_base = AVRational{settings.frameRateDen, settings.frameRateNum};
    ctx->framerate = AVRational{settings.frameRateNum, settings.frameRateDen};
    if (settings.sarNum > 0 && settings.sarDen > 0) ctx->sample_aspect_ratio = AVRational{settings.sarNum, settings.sarDen};
    ctx->bit_rate = settings.bitRate;
    ctx->rc_max_rate = settings.maxRate;
    ctx->rc_min_rate = settings.minRate;
    // The context's field is an int: a request for 3000000000 bits is cut to 2147483647 instead of
    // wrapping to a negative size.
    ctx->rc_buffer_size = static_cast<int>(std::min<int64_t>(settings.bufferSize, INT32_MAX));
    ctx->rc_initial_buffer_occupancy = settings.initialOccupancy;
    if (settings.gopSize >= 0) ctx->gop_size = settings.gopSize;
    if (settings.maxBFrames >= 0) ctx->max_b_frames = settings.maxBFrames;
    ctx->thread_count = settings.threadCount;
    if (settings.threadType) ctx->thread_type = settings.threadType;
    if (settings.level > 0) ctx->level = settings.level;
    if (settings.globalHeader) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (settings.interlaced) ctx->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    int err = 0;
    if (!SetMatrix(&ctx->intra_matrix, settings.intraMatrix) ||
        !SetMatrix(&ctx->chroma_intra_matrix, settings.chromaIntraMatrix)) {
        if (error) *error = "quantiser matrices need 64 entries";
        err = AVERROR(EINVAL);
    }
    // Options come after the fields above, so one that names a setting of the context itself
    // replaces the value given there. They must all be set before avcodec_open2, and the first
    // that fails stops the loop.
    for (const EncoderOption& option : settings.options) {
        if (err < 0) break;
        err = SetOption(ctx, option);
        if (err < 0) {
            if (error) *error = "option " + option.key + "=" + option.value + ": " + ErrorText(err);
        }
    }
    if (err >= 0) {
        err = avcodec_open2(ctx, codec, nullptr);
        if (err < 0 && error) *error = "the encoder refused its settings: " + ErrorText(err);
    }
    if (err < 0) {
        FreeContext(&ctx);
        return err;
    }
    *out = ctx;
    return 0;
}

std::unique_ptr<EncoderSession> EncoderSession::Open(const EncoderSettings& settings, std::string* error) {
    QuietLibraryLog();
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return std::unique_ptr<EncoderSession>();
    };
    if (settings.width <= 0 || settings.height <= 0 || settings.frameRateNum <= 0 || settings.frameRateDen <= 0)
        return fail("no picture size or frame rate");
    // From here on each early return destroys the session, whose destructor copes with members
    // that are still null.
    std::unique_ptr<EncoderSession> session(new EncoderSession());
    session->m_wrapFrame = av_frame_alloc();
    session->m_ownFrame = av_frame_alloc();
    session->m_packet = av_packet_alloc();
    if (!session->m_wrapFrame || !session->m_ownFrame || !session->m_packet) return fail("out of memory");
    if (OpenContext(settings, &session->m_ctx, error) < 0) return nullptr;

    // The whole settings are kept because Reopen builds the next context from them and TakePacket
    // calls their unit editor.
    session->m_settings = settings;
    session->m_width = settings.width;
    session->m_height = settings.height;
    session->m_interlaced = settings.interlaced;
    session->m_topFieldFirst = settings.topFieldFirst;
    session->m_trailer = settings.streamTrailer;
    AVCodecContext* ctx = session->m_ctx;
    // A fixed quantiser is read from each picture, not from the context.
    if (ctx->flags & AV_CODEC_FLAG_QSCALE) session->m_fixedQuality = ctx->global_quality;
    // With global headers the encoder leaves them in extradata, not in the packets; the copy lets
    // TakePacket put them in front of the first unit.
    if (settings.globalHeader && ctx->extradata && ctx->extradata_size > 0)
        session->m_headers.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
    return session;
}

std::unique_ptr<EncoderSession> EncoderSession::OpenReporting(const EncoderSettings& settings, const char* who) {
    std::string why;
    std::unique_ptr<EncoderSession> session = Open(settings, &why);
    if (!session) std::fprintf(stderr, "%s: %s\n", who, why.c_str());
    return session;
}

// Called with m_encodeLock held, between two pictures. The lent buffers, frame times and m_nextPts
// carry on across the change, so units drained here still find their buffers, and pts values do
// not repeat in the new encoder.
int EncoderSession::Reopen() {
    // Everything the old encoder holds comes out first, in its order.
    int err = avcodec_send_frame(m_ctx, nullptr);
    if (err >= 0) err = ReceivePackets();
    AVCodecContext* next = nullptr;
    std::string why;
    int opened = OpenContext(m_settings, &next, &why);
    if (opened < 0) {
        std::fprintf(stderr, "codec: the encoder did not open again at the new rate: %s\n", why.c_str());
        return opened;
    }
    // The old context goes only after the new one has opened, so m_ctx never points at freed
    // memory.
    FreeContext(&m_ctx);
    m_ctx = next;
    // The new encoder starts its stream anew: headers go in front of its first unit again.
    m_headers.clear();
    if (m_settings.globalHeader && m_ctx->extradata && m_ctx->extradata_size > 0)
        m_headers.assign(m_ctx->extradata, m_ctx->extradata + m_ctx->extradata_size);
    m_firstUnit = true;
    return err < 0 && err != AVERROR_EOF ? err : 0;
}

EncoderSession::~EncoderSession() {
    // Reset comes first because it needs only the queue lock: it wakes a thread blocked in
    // NextUnit even while another still holds m_encodeLock.
    Reset();
    std::lock_guard<std::mutex> hold(m_encodeLock);
    av_packet_free(&m_packet);
    av_frame_free(&m_wrapFrame);
    av_frame_free(&m_ownFrame);
    FreeContext(&m_ctx);
}

int EncoderSession::PrepareOwnFrame() {
    // The buffer is allocated at the first use and then kept for the session.
    if (!m_ownFrame->buf[0]) {
        m_ownFrame->format = m_ctx->pix_fmt;
        m_ownFrame->width = m_width;
        m_ownFrame->height = m_height;
        int err = av_frame_get_buffer(m_ownFrame, 0);
        if (err < 0) return err;
    }
    // The encoder may still hold a reference to the last picture sent from this frame. In that
    // case the frame gets a new buffer, since writing into the old one would change a picture not
    // yet coded.
    return av_frame_make_writable(m_ownFrame);
}

int EncoderSession::EncodePlanes(const PlanarPicture& picture, const LentBuffer& out) {
    // Chroma lines are rounded up for odd widths: a width of 5 needs a cStride of at least 3.
    if (!picture.y || !picture.u || !picture.v || picture.yStride < m_width || picture.cStride < (m_width + 1) / 2)
        return AVERROR(EINVAL);
    std::lock_guard<std::mutex> hold(m_encodeLock);
    AVFrame* frame = m_wrapFrame;
    // Unreferencing also resets the format and size, which is why they are set again for each
    // picture.
    av_frame_unref(frame);
    frame->format = m_ctx->pix_fmt;
    frame->width = m_width;
    frame->height = m_height;
    // No buffer reference: libavcodec copies the pixels when it takes the frame.
    frame->data[0] = const_cast<uint8_t*>(picture.y);
    frame->data[1] = const_cast<uint8_t*>(picture.u);
    frame->data[2] = const_cast<uint8_t*>(picture.v);
    frame->linesize[0] = picture.yStride;
    frame->linesize[1] = picture.cStride;
    frame->linesize[2] = picture.cStride;
    int err = SubmitLocked(frame, out);
    // The planes belong to the caller and may be gone after the return, so the frame must not keep
    // pointing at them.
    for (uint8_t*& plane : frame->data) plane = nullptr;
    return err;
}

int EncoderSession::EncodeContiguous(const uint8_t* y, const LentBuffer& out) {
    if (!y) return AVERROR(EINVAL);
    // For 1920x1080, U starts at byte 2073600 and V at 2592000. The chroma stride is rounded down
    // here, so EncodePlanes refuses an odd width with EINVAL.
    const uint8_t* u = y + static_cast<size_t>(m_width) * m_height;
    const uint8_t* v = u + static_cast<size_t>(m_width / 2) * (m_height / 2);
    return EncodePlanes(PlanarPicture{y, u, v, m_width, m_width / 2}, out);
}

int EncoderSession::EncodeFrame(AVFrame* frame, const LentBuffer& out) {
    std::lock_guard<std::mutex> hold(m_encodeLock);
    // Checked under the lock because Reopen may replace m_ctx. buf[0] must be set: without a
    // reference-counted buffer the encoder could not keep the picture without a copy.
    if (!frame || !frame->buf[0] || frame->format != m_ctx->pix_fmt || frame->width != m_width ||
        frame->height != m_height)
        return AVERROR(EINVAL);
    return SubmitLocked(frame, out);
}

// The one way into the encoder, with m_encodeLock held by the caller. It overwrites the pts,
// quality and field flags of the frame, also when that frame is the caller's own from EncodeFrame.
int EncoderSession::SubmitLocked(AVFrame* frame, const LentBuffer& out) {
    if (m_drained) return AVERROR_EOF;
    // Comes before this picture's buffer is queued: a reopening drains the old encoder, and its
    // units must take only the buffers of earlier pictures.
    ApplyPendingRates();
    frame->pts = m_nextPts;
    frame->quality = m_fixedQuality;
    frame->interlaced_frame = m_interlaced ? 1 : 0;
    frame->top_field_first = m_topFieldFirst ? 1 : 0;
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        m_lent.push_back(out);
    }
    // Buffer and times are recorded before ReceivePackets runs, since this picture's unit may
    // already come out of that call.
    m_times.push_back(FrameTimes{m_nextPts, out.start, out.stop});
    int err = avcodec_send_frame(m_ctx, frame);
    if (err < 0) {
        // The frame never entered the encoder: its buffer goes back unnamed.
        m_times.pop_back();
        std::lock_guard<std::mutex> hold(m_queueLock);
        m_lent.pop_back();
        return err;
    }
    // Counted only after a successful send, so a refused picture leaves no gap in the pts values.
    ++m_nextPts;
    return ReceivePackets();
}

void EncoderSession::ApplyPendingRates() {
    std::unique_lock<std::mutex> hold(m_rateLock);
    if (!m_ratePending) return;
    m_ratePending = false;
    if (m_settings.reopenOnRateChange) {
        m_settings.bitRate = m_pendingBitRate;
        m_settings.maxRate = m_pendingMaxRate;
        m_settings.bufferSize = m_pendingBufferSize;
        // Released before the slow drain and opening, so that RequestRates does not block
        // meanwhile. A request that arrives then is applied before the following picture.
        hold.unlock();
        Reopen();
        return;
    }
    // The encoder compares these with its running settings before each frame and
    // reconfigures itself when they changed.
    m_ctx->bit_rate = m_pendingBitRate;
    m_ctx->rc_max_rate = m_pendingMaxRate;
    m_ctx->rc_buffer_size = static_cast<int>(std::min<int64_t>(m_pendingBufferSize, INT32_MAX));
}

// Only stores the values; the context is touched by the encoding thread alone. Of several requests
// between two pictures, the last one wins.
void EncoderSession::RequestRates(int64_t bitRate, int64_t maxRate, int64_t bufferSize) {
    std::lock_guard<std::mutex> hold(m_rateLock);
    m_pendingBitRate = bitRate;
    m_pendingMaxRate = maxRate;
    m_pendingBufferSize = bufferSize;
    m_ratePending = true;
}

int EncoderSession::ReceivePackets() {
    for (;;) {
        int err = avcodec_receive_packet(m_ctx, m_packet);
        // EAGAIN means the encoder wants more input and EOF that it is drained; neither is a
        // failure. One picture may bring out no unit, or several when delayed pictures are
        // released.
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return 0;
        if (err < 0) return err;
        TakePacket(m_packet);
        av_packet_unref(m_packet);
    }
}

void EncoderSession::TakePacket(const AVPacket* packet) {
    QueuedUnit queued;
    EncodedUnit& unit = queued.unit;
    unit.kind = KindOf(packet);

    LentBuffer lent;
    bool haveLent = false;
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        // Buffers are used in the order they were lent, whatever picture the unit holds. If frames
        // 0, 1, 2 are coded as 0, 2, 1, frame 2 goes into the buffer lent with frame 1 but carries
        // its own times, and reordered is set.
        if (!m_lent.empty()) {
            lent = m_lent.front();
            m_lent.pop_front();
            haveLent = true;
        }
    }
    // The picture's own times, found by its pts; the buffer's when the pts is unknown.
    unit.start = lent.start;
    unit.stop = lent.stop;
    for (auto it = m_times.begin(); it != m_times.end(); ++it) {
        if (it->pts == packet->pts) {
            unit.start = it->start;
            unit.stop = it->stop;
            m_times.erase(it);
            break;
        }
    }
    unit.reordered = haveLent && unit.start != lent.start;

    const uint8_t* bytes = packet->data;
    size_t size = static_cast<size_t>(packet->size);
    // The editor sees the encoder's bytes without the global headers, which are added afterwards.
    // Its result lives in m_edited until the copy below.
    if (m_settings.editUnit && m_settings.editUnit(bytes, size, unit.kind, m_firstUnit, &m_edited)) {
        bytes = m_edited.data();
        size = m_edited.size();
    }
    // The headers count towards the size: 40 bytes of headers and a unit of 1000 need 1040, which
    // a buffer of 1024 cannot take. The unit then has length 0 and codedLength 1040, and the
    // buffer still comes back.
    const size_t prefix = m_firstUnit ? m_headers.size() : 0;
    const size_t length = prefix + size;
    unit.codedLength = static_cast<int64_t>(length);
    m_firstUnit = false;
    if (haveLent && lent.data) {
        unit.data = lent.data;
        // Kept so that FinishStream can tell whether the trailer still fits behind the unit.
        queued.capacity = lent.capacity > 0 ? static_cast<size_t>(lent.capacity) : 0;
        if (lent.capacity >= 0 && length <= static_cast<size_t>(lent.capacity)) {
            if (prefix) std::memcpy(lent.data, m_headers.data(), prefix);
            std::memcpy(lent.data + prefix, bytes, size);
            unit.length = static_cast<int32_t>(length);
        } else {
            std::fprintf(stderr, "codec: a unit of %zu bytes does not fit its buffer of %d bytes; dropped\n", length,
                         lent.capacity);
            unit.length = 0;
        }
    } else {
        // No buffer was lent with this frame: the unit lives in the session's memory.
        queued.own.resize(length);
        if (prefix) std::memcpy(queued.own.data(), m_headers.data(), prefix);
        std::memcpy(queued.own.data() + prefix, bytes, size);
        unit.length = static_cast<int32_t>(length);
    }

    if (m_trailer.empty()) {
        Publish(std::move(queued));
        return;
    }
    // The newest unit waits until the next one shows that it was not the last.
    if (m_held) Publish(std::move(*m_held));
    m_held = std::make_unique<QueuedUnit>(std::move(queued));
}

void EncoderSession::Publish(QueuedUnit&& unit) {
    std::lock_guard<std::mutex> hold(m_queueLock);
    // After a reset, a unit still coming from the encoder is dropped, so the queue stays empty.
    if (m_reset) return;
    m_units.push_back(std::move(unit));
    m_queueChanged.notify_all();
}

int EncoderSession::Drain() {
    std::lock_guard<std::mutex> hold(m_encodeLock);
    if (m_drained) return 0;
    // Set before the flush, so that a second Drain returns 0 without sending another end of stream
    // to the encoder.
    m_drained = true;
    int err = avcodec_send_frame(m_ctx, nullptr);
    if (err >= 0) err = ReceivePackets();
    FinishStream();
    return err < 0 && err != AVERROR_EOF ? err : 0;
}

// Called by Drain once the encoder is empty, with m_encodeLock held.
void EncoderSession::FinishStream() {
    if (m_held) {
        QueuedUnit& last = *m_held;
        EncodedUnit& unit = last.unit;
        const size_t extra = m_trailer.size();
        if (!last.own.empty()) {
            // Growing the vector may move its bytes, so the unit's data pointer is set only when
            // the unit is handed out.
            last.own.insert(last.own.end(), m_trailer.begin(), m_trailer.end());
            unit.length = static_cast<int32_t>(last.own.size());
        } else if (unit.length > 0) {
            // A held unit with length 0 did not fit its buffer and gets no trailer. Otherwise unit
            // and trailer must fit together: 1000 bytes plus 4 need a capacity of at least 1004.
            if (static_cast<size_t>(unit.length) + extra <= last.capacity) {
                std::memcpy(unit.data + unit.length, m_trailer.data(), extra);
                unit.length += static_cast<int32_t>(extra);
            } else {
                std::fprintf(stderr, "codec: no room for the end-of-stream code in the last unit\n");
            }
        }
        Publish(std::move(last));
        m_held.reset();
    }
    std::lock_guard<std::mutex> hold(m_queueLock);
    // Buffers that no unit came back in return empty, so that none stays lent.
    while (!m_lent.empty()) {
        QueuedUnit empty;
        empty.unit.data = m_lent.front().data;
        empty.unit.start = m_lent.front().start;
        empty.unit.stop = m_lent.front().stop;
        m_lent.pop_front();
        // These entries have length and codedLength 0; NextUnit hands them out after the last real
        // unit, while TakeUnit skips them.
        if (!m_reset && empty.unit.data) m_units.push_back(std::move(empty));
    }
    m_ended = true;
    m_queueChanged.notify_all();
}

void EncoderSession::Reset() {
    std::lock_guard<std::mutex> hold(m_queueLock);
    m_reset = true;
    m_units.clear();
    m_queueChanged.notify_all();
}

NextResult EncoderSession::NextUnit(EncodedUnit* unit) {
    std::unique_lock<std::mutex> hold(m_queueLock);
    // The condition is tested before sleeping, so a unit queued before this call is not missed.
    // Units still queued after the end of the stream are handed out first; End follows once the
    // queue is empty.
    m_queueChanged.wait(hold, [&] { return m_reset || !m_units.empty() || m_ended; });
    if (m_reset || m_units.empty()) return NextResult::End;
    // Moving the unit into m_current keeps its own memory alive after the lock is released; the
    // next NextUnit or TakeUnit replaces it.
    m_current = std::move(m_units.front());
    m_units.pop_front();
    if (!m_current.own.empty()) m_current.unit.data = m_current.own.data();
    *unit = m_current.unit;
    return NextResult::Unit;
}

bool EncoderSession::TakeUnit(EncodedUnit* unit) {
    std::lock_guard<std::mutex> hold(m_queueLock);
    while (!m_reset && !m_units.empty()) {
        m_current = std::move(m_units.front());
        m_units.pop_front();
        // Tests codedLength, not length, because a unit that did not fit also has length 0 and
        // must still be reported.
        if (m_current.unit.codedLength <= 0) continue;
        if (!m_current.own.empty()) m_current.unit.data = m_current.own.data();
        *unit = m_current.unit;
        return true;
    }
    return false;
}

int EncoderSession::EncodeSynchronous(const uint8_t* planes, const LentBuffer& out, EncodedUnit* unit,
                                      const char* who) {
    // Each call takes at most one unit, so after the end of the stream the caller repeats the null
    // call to collect the rest: Drain then returns 0 at once, and TakeUnit yields the next unit
    // until 0 comes back.
    const int err = planes ? EncodeContiguous(planes, out) : Drain();
    if (err < 0) return err;
    if (!TakeUnit(unit)) return 0;
    if (unit->length == 0)
        std::fprintf(stderr, "%s: a picture of %lld bytes does not fit its buffer\n", who,
                     static_cast<long long>(unit->codedLength));
    return unit->length;
}

size_t EncoderSession::OutstandingBuffers() const {
    std::lock_guard<std::mutex> hold(m_queueLock);
    return m_lent.size();
}

}  // namespace kvcore
