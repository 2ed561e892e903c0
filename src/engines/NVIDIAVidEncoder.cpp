/*
 * Translates the H.264 record into the NVIDIA parameter block and creates the encoder session from
 * it. Construction checks for the driver and binds the exports, but makes no session; that waits
 * for Open. Parameters set while a session runs are just stored, and take effect when Open next
 * has to create one, for example after Reset.
 */
#include "engines/NVIDIAVidEncoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include <win32/debug.h>

namespace {

constexpr int32_t kLargeRateKbps = 2048;
constexpr int32_t kSmallRateBuffer = 512000;
constexpr int32_t kBufferBitsPerKbps = 250;
constexpr int32_t kPeakFactor = 4;
// The exact rate's denominator: every rate of a whole number of frames per 1000 or per 1001
// seconds comes out exact (30000/1001 as 30000000/1001000).
constexpr double kRateDenominator = 1001000.0;

// Products are formed in 64 bits and clamped here: a bit rate of 600000000 times 4 exceeds the
// 32-bit range and becomes INT32_MAX instead of wrapping negative.
int32_t Saturated(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

}  // namespace

CNVIDIAVidEncoder::CNVIDIAVidEncoder(const CodecObjectArgs& args) : m_dwCodecType(args.codecType) {
    if (args.result) *args.result = E_FAIL;
    HMODULE driver = LoadLibraryW(kNvidiaEncoderDriverProbe);
    if (!driver) {
        OutputDebugStringW(L"Can't Find nvEncodeAPI.dll");
        return;
    }
    // The probe only shows that the driver's DLL can be loaded; this class calls nothing in it.
    FreeLibrary(driver);
    if (!m_library.Load(kNvidiaVideoLibrary)) return;
    bool found = m_library.Bind(m_pfnCreate, "nvidia_encoder_create");
    found = m_library.Bind(m_pfnDelete, "nvidia_encoder_delete") && found;
    found = m_library.Bind(m_pfnEncode, "nvidia_encoder_encode") && found;
    found = m_library.Bind(m_pfnEnd, "nvidia_encoder_end") && found;
    if (!found) {
        m_library.Free();
        return;
    }
    if (args.result) *args.result = S_OK;
    m_record.Clear();
    GetDefaultParameter(&m_record.Param());
    m_record.Param().size = ENCODER_PARAM_SIZE_H264;
}

HRESULT CNVIDIAVidEncoder::GetDefaultParameter(ENCODER_PARAM* param) {
    if (!param) return E_POINTER;
    CRecordLock hold(m_record.Lock());
    WriteWrapperH264Defaults(param);
    param->aspect_ratio_x = param->aspect_ratio_y = 1;
    param->h264.level = 41;
    return S_OK;
}

void CNVIDIAVidEncoder::ToCodecParam(const ENCODER_PARAM& r, NVIDIA_CODEC_PARAM* p) {
    std::memset(p, 0, sizeof(*p));
    const H264_ENCODER_PART& h = r.h264;
    p->version = NVIDIA_CODEC_PARAM_VERSION;
    p->profile = h.profile;
    p->width = r.target_width;
    p->height = r.target_height;
    p->frame_rate_whole = WholeFrameRate(r.target_frame_rate);
    const double exact = r.target_frame_rate * kRateDenominator;
    // A rate that is not finite, is too small or is above about 2145 frames per second leaves
    // numerator and denominator at 0, and just the whole rate is given.
    if (std::isfinite(exact) && exact >= 1.0 && exact <= INT32_MAX) {
        // Rounded, not truncated, because 30000/1001 is inexact as a double and its product could
        // fall just below 30000000.
        p->frame_rate_num = static_cast<int32_t>(std::lround(exact));
        p->frame_rate_den = static_cast<int32_t>(kRateDenominator);
    }
    p->one = NVIDIA_CODEC_PARAM_ONE;
    p->aspect_x = r.target_aspect_x;
    p->aspect_y = r.target_aspect_y;
    p->bit_rate = BitsPerSecond(r.target_bit_rate);
    p->peak_bit_rate = Saturated(int64_t{p->bit_rate} * kPeakFactor);
    p->gop_length = h.idr_interval;
    p->bframes = h.successive_bframes;
    p->interlace = h.interlace;
    p->rate_control = h.rate_control_type != 0 ? NVIDIA_RC_VARIABLE : NVIDIA_RC_CONSTANT_QP;
    p->qp = h.qp_i;
    // Above 2048 the buffer grows with the rate, so 4000 gives 1000000. At 2048 the product is
    // 512000, the fixed size used for lower rates, so there is no jump at the limit.
    p->buffer_size =
        r.target_bit_rate > kLargeRateKbps ? Saturated(int64_t{r.target_bit_rate} * kBufferBitsPerKbps) : kSmallRateBuffer;
    p->manager = r.manager;
    p->num_slices = h.num_slices;
    p->level = h.level;
    p->subpixel = h.subpixel_mode == 1   ? NVIDIA_SUBPIXEL_HALF
                  : h.subpixel_mode == 2 ? NVIDIA_SUBPIXEL_QUARTER
                                         : NVIDIA_SUBPIXEL_FULL;
    // 0 selects CABAC, not the default, so a zeroed field is a real choice.
    p->entropy = h.entropy_method == 1   ? NVIDIA_ENTROPY_CAVLC
                 : h.entropy_method == 0 ? NVIDIA_ENTROPY_CABAC
                                         : NVIDIA_ENTROPY_DEFAULT;
}

HRESULT CNVIDIAVidEncoder::Open(DWORD) {
    m_framesIn = 0;
    // A session that runs keeps the block it was made with.
    if (!m_session) {
        {
            // Held only while the block is filled; the library is called after the lock is
            // released.
            CRecordLock hold(m_record.Lock());
            ToCodecParam(m_record.Param(), &m_param);
        }
        ENCODER_CALLBACK callback = CallbackRecord();
        try {
            m_session = m_pfnCreate ? m_pfnCreate(&m_param, &callback) : nullptr;
        } catch (...) {
            // An exception from the library counts as no session, so Open returns E_FAIL and a
            // later Open tries again.
            m_session = nullptr;
        }
    }
    return m_session ? S_OK : E_FAIL;
}

HRESULT CNVIDIAVidEncoder::Reset() {
    // Encoding ends before its session is deleted, and only the deletion's result is returned.
    EncodeEnd();
    return DeleteSession();
}
