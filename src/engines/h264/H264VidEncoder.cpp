/*
 * Wraps an H.264 encoder library, loaded at run time for the processor or a GPU, behind one object
 * that turns samples into encoded units. Open translates the parameter record into the library's
 * block, creates a session and starts a delivery thread; Encode feeds frames on the caller's
 * thread while the delivery thread pulls finished units and hands them to the output. The two
 * sides share the list of lent output buffers under its own lock, and the record lock covers
 * parameters and parsed stream headers. A session ends in a fixed order: the library is told to
 * finish, the thread is joined, then the session is deleted.
 */
#include "engines/h264/H264VidEncoder.h"

#include <algorithm>
#include <cstring>

#include <com/com.h>
#include <module/AlignedAlloc.h>
#include <module/KVLog.h>
#include <win32/system.h>

namespace {

// When a 65th buffer is recorded the oldest entry is dropped; a unit that later arrives in that
// buffer is then treated as lying in the library's own memory.
constexpr size_t kMaxLentRemembered = 64;

// The frame that ends the stream: no planes, no output buffer.
H264_CODEC_FRAME EmptyFrame() {
    H264_CODEC_FRAME frame;
    std::memset(&frame, 0, sizeof(frame));
    return frame;
}

// A buffer that only grows: a larger need frees it and allocates anew.
struct JoinBuffer {
    uint8_t* data = nullptr;
    size_t capacity = 0;
    size_t length = 0;

    // Growing does not carry the old contents over, so callers reserve first and copy afterwards.
    // After a failure the buffer is empty with capacity 0, and a later call tries again.
    bool Reserve(size_t need) {
        if (need <= capacity && data) return true;
        AlignedFree64(data);
        data = nullptr;
        capacity = 0;
        // The allocator takes a 32-bit size, and the cast below would silently cut a larger one
        // short.
        if (need > UINT32_MAX) return false;
        data = static_cast<uint8_t*>(AlignedAlloc64(static_cast<UINT>(need)));
        if (!data) return false;
        capacity = need;
        return true;
    }
    ~JoinBuffer() { AlignedFree64(data); }
};

// The two views of a multiview picture leave as one unit. The first view is kept aside and its
// unit goes out empty (its sample goes back); the second view's unit carries both views, with
// the first view's picture type and times: in its lent output buffer when both fit there, else
// (the library's own memory, of unknown size) from a buffer of the join's own.
class ViewJoin {
public:
    // Reserving here saves allocations during delivery. A failure can be ignored because each use
    // reserves again for the size it needs.
    explicit ViewJoin(size_t pictureSize) {
        if (pictureSize) {
            m_first.Reserve(pictureSize);
            m_joined.Reserve(pictureSize);
        }
    }

    // Turns the unit's descriptor into the join's. `capacity`: of the lent output buffer the unit
    // is in, -1 when it is not in one.
    void Take(const H264_CODEC_UNIT& unit, int64_t capacity, ENCODED_FRAME_DESC* desc) {
        // Units without the second-view mark alternate between first and second view, tracked by
        // m_firstView. A marked unit leaves that alternation alone and goes out with its own data,
        // taking the type and times of the last first view if there was one.
        if (unit.type == H264_UNIT_TYPE_SECOND_VIEW) {
            if (m_sawFirstView) StampFirstView(desc);
        } else if (m_firstView) {
            KeepFirstView(unit, desc);
        } else {
            // Stamped before joining, so the unit carries the picture's type and times even when
            // the join gives up and leaves it empty.
            StampFirstView(desc);
            JoinSecondView(unit, capacity, desc);
        }
    }

private:
    // The bytes are copied because the unit's buffer goes back to its owner before the second view
    // arrives.
    void KeepFirstView(const H264_CODEC_UNIT& unit, ENCODED_FRAME_DESC* desc) {
        const size_t length = static_cast<size_t>(desc->cbData);
        if (length && unit.data && m_first.Reserve(length)) {
            std::memcpy(m_first.data, unit.data, length);
            m_first.length = length;
        } else {
            // With no first view kept, the joined unit consists of the second view's bytes alone.
            m_first.length = 0;
        }
        m_type = unit.type;
        m_start = unit.rtStart;
        m_stop = unit.rtStop;
        m_sawFirstView = true;
        desc->cbData = 0;  // its sample goes back; the picture leaves with the second view
        m_firstView = false;
    }

    // For a first view of 1000 bytes and a second of 400 the total is 1400. A lent buffer of 2000
    // bytes receives the first view at offset 0 and the second at 1000; one of 1200 bytes is too
    // small, and the unit leaves empty.
    void JoinSecondView(const H264_CODEC_UNIT& unit, int64_t capacity, ENCODED_FRAME_DESC* desc) {
        // Flipped before any early return, so a failed join does not shift the pairing of the
        // units that follow.
        m_firstView = true;
        const size_t length = static_cast<size_t>(desc->cbData);
        const size_t total = m_first.length + length;
        // Each early return below thus yields an empty unit, whose data pointer stays set so that
        // it is still delivered.
        desc->cbData = 0;
        // The total must fit the signed 32-bit cbData. Room is reserved for both views, not just
        // the second, because the join's own buffer may have to hold the whole picture.
        if (total > INT32_MAX || !m_joined.Reserve(total)) return;
        // The second view lies at the start of the unit's buffer, just where the first view has to
        // go, so it is moved out before being overwritten.
        if (length) std::memcpy(m_joined.data, unit.data, length);  // the second view, kept aside
        if (capacity >= 0) {
            // The unit's buffer is a lent output buffer: both views go there when they fit.
            if (static_cast<size_t>(capacity) < total || unit.data == nullptr) {
                KVLOG_Print(5, L"H264 views of %d bytes do not fit the output buffer of %d bytes",
                            static_cast<int>(total), static_cast<int>(capacity));
                return;
            }
            std::memcpy(unit.data, m_first.data, m_first.length);
            std::memcpy(unit.data + m_first.length, m_joined.data, length);
        } else {
            // The library's own memory, of unknown size: the picture leaves from ours.
            std::memmove(m_joined.data + m_first.length, m_joined.data, length);
            // Has to follow the move above, which frees the front of the buffer. That move may
            // overlap itself: with views of 300 and 1000 bytes, bytes 0 to 999 go to 300 to 1299.
            std::memcpy(m_joined.data, m_first.data, m_first.length);
            // This pointer holds good until the join handles its next second view or is destroyed
            // when the delivery thread ends.
            desc->pbData = m_joined.data;
        }
        desc->cbData = static_cast<int32_t>(total);
    }

    void StampFirstView(ENCODED_FRAME_DESC* desc) const {
        desc->nFrameType = m_type;
        desc->rtStart = m_start;
        desc->rtStop = m_stop;
    }

    JoinBuffer m_first;   // the first view of the current picture
    JoinBuffer m_joined;  // the second view, then both views when the unit has no lent buffer
    // True while the next unit without the second-view mark counts as a first view.
    bool m_firstView = true;
    bool m_sawFirstView = false;
    int32_t m_type = 0;
    int64_t m_start = 0;
    int64_t m_stop = 0;
};

// The GPU library kind of a video-card type: OpenCL for 1, NVIDIA for 2, none (the processor's) else.
int GpuLibraryKindOf(DWORD vgaType) {
    if (vgaType == 1) return kH264KindOpenCL;
    if (vgaType == 2) return kH264KindNvidia;
    return kH264KindProcessor;
}

// Loads the library file of a kind; NVIDIA takes the OpenCL file first, then the CUDA one.
bool LoadLibraryOfKind(CCodecLibrary& library, int kind) {
    if (kind == kH264KindProcessor) return library.Load(kH264ProcessorLibrary);
    if (kind == kH264KindOpenCL) return library.Load(kH264OpenCLLibrary);
    return library.Load(kH264OpenCLLibrary) || library.Load(kH264CudaLibrary);
}

}  // namespace

// Probes both library kinds to report capabilities, but keeps one library loaded, the processor's
// if present. Success or failure reaches the creator through args.result; the capabilities are
// reported in either case.
CH264VidEncoder::CH264VidEncoder(const CodecObjectArgs& args) {
    DWORD caps = 0;
    HRESULT result = E_FAIL;
    const DWORD vga = args.vgaType;

    CCodecLibrary processor;
    LoadLibraryOfKind(processor, kH264KindProcessor);

    // Declared before the library it is bound to, which clears it when it is freed.
    PFN_KV264_QueryGPUSupport query = nullptr;
    CCodecLibrary gpu;
    const int gpuKind = GpuLibraryKindOf(vga);
    if (gpuKind == kH264KindOpenCL) {
        LoadLibraryOfKind(gpu, gpuKind);
    } else if (gpuKind == kH264KindNvidia) {
        // The NVIDIA library is only tried where the driver is installed.
        if (HMODULE driver = LoadCodecLibrary(kCudaDriverProbe)) {
            // The driver was loaded just to learn that it is present, so it is released at once.
            FreeLibrary(driver);
            LoadLibraryOfKind(gpu, gpuKind);
        }
    }
    if (gpu.IsLoaded()) {
        if (!gpu.Bind(query, "KV264_QueryGPUSupport")) {
            gpu.Free();
        } else {
            int32_t answer = GuardedLibraryCall(query, static_cast<uint32_t>(vga));
            if (answer & KV264_GPU_SUPPORTED) {
                // Bits 4 to 7 of the answer are passed on unchanged. A supported answer that also
                // has 0x50 set adds 0x50 to the capabilities and, through its 0x40 bit,
                // kH264CapsGpuExtra.
                caps |= kH264CapsGpu | (static_cast<DWORD>(answer) & 0xF0);
                if (answer & 0x40) caps |= kH264CapsGpuExtra;
            }
        }
    }
    if (processor.IsLoaded()) {
        // The GPU flags already gathered stay in caps although the library is dropped; Open loads
        // it again when the preset asks for it.
        gpu.Free();
        caps |= kH264CapsProcessor;
        m_kind = kH264KindProcessor;
        m_library.TakeOver(processor);
    } else if (gpu.IsLoaded()) {
        m_kind = gpuKind;
        m_library.TakeOver(gpu);
    }
    // Only a library with every required export makes a usable object.
    if (m_library.IsLoaded()) {
        if (BindExports(false))
            result = S_OK;
        else
            m_library.Free();
    }
    if (args.caps) *args.caps = caps;
    if (result == S_OK) {
        m_record.Clear();
        GetDefaultParameter(&m_record.Param());
        // The default writer leaves id and size untouched, so they are filled in here.
        m_record.Param().id = PARAM_ID_ENCODER;
        m_record.Param().size = ENCODER_PARAM_SIZE_H264;
    }
    if (args.result) *args.result = result;
}

// The delivery thread uses this object's members and the library's functions, so it must have
// ended before either goes away.
CH264VidEncoder::~CH264VidEncoder() {
    EndSession(true);
}

// Each Bind call stands before the && so that it runs even after an earlier miss, leaving no
// export untried.
bool CH264VidEncoder::BindExports(bool needGpuQuery) {
    bool found = m_library.Bind(m_pfnCreate, "KV264_Create");
    found = m_library.Bind(m_pfnDelete, "KV264_Delete") && found;
    found = m_library.Bind(m_pfnDeliver, "KV264_Deliver") && found;
    found = m_library.Bind(m_pfnEncode, "KV264_Encode") && found;
    found = m_library.Bind(m_pfnReSet, "KV264_ReSet") && found;
    // Optional: without it the object still works, and UpdateBitrate returns -1.
    m_library.Bind(m_pfnUpdateBit, "KV264_Dyn_UpdateBit", false);
    found = m_library.Bind(m_pfnGetDefault, "KV264_GetDefaultParameter") && found;
    found = m_library.Bind(m_pfnValid, "KV264_ValidParameter") && found;
    bool query = m_library.Bind(m_pfnQueryGpu, "KV264_QueryGPUSupport", needGpuQuery);
    return found && (query || !needGpuQuery);
}

HRESULT CH264VidEncoder::GetDefaultParameter(ENCODER_PARAM* param) {
    if (!param) return E_POINTER;
    // The target may be the shared record itself, as it is when the constructor calls this.
    CRecordLock hold(m_record.Lock());
    WriteOwnH264Defaults(param);
    return S_OK;
}

// Writes the record's own conventions, not the library's; ToCodecParam converts the fields that
// differ. The id, size and target aspect fields keep whatever the caller had in them.
void WriteOwnH264Defaults(ENCODER_PARAM* param) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    param->width = 176;
    param->height = 144;
    param->target_bit_rate = 3000;
    param->target_width = 0;
    param->target_height = 0;
    param->target_frame_rate = 0.0;
    H264_ENCODER_PART& h = param->h264;
    h.preset_mode = 0;
    h.profile = H264_PROFILE_MAIN;
    h.level = 41;
    h.idr_interval = 15;
    h.successive_bframes = 0;
    h.num_slices = 1;
    // The thread count follows the number of logical processors, with at least one.
    h.thread_count = std::max<int32_t>(1, static_cast<int32_t>(info.dwNumberOfProcessors));
    h.closed_gop = 2;
    h.enable_adaptive_gop = 0;
    h.entropy_method = 1;
    h.enable_deblock = 1;
    h.me_method = 0;
    h.maxnum_ref_forward = 1;
    h.pre_process = 0;
    h.interlace = 0;
    h.top_field_first = -1;
    h.video_quality_level = 2;
    h.rate_control_type = 3;
    h.quality_rank = 1;
    h.qp_i = h.qp_p = h.qp_b = 26;
    h.bit_rate_buffer_size = 4500;
    h.enable_skip_frame = 1;
    h.max_bit_rate = 4500;
    h.realtime = 0;
    h.delay = 0.5;
    h.intra_mode = h.inter_p_mode = h.inter_b_mode = -1;
    h.use_hadamard = 1;
    h.search_range = 32;
    h.subpixel_mode = -1;
    h.use_bframe_ref = 0;
    h.use_weighted_prediction = 0;
    h.alpha_offset = h.beta_offset = -1;
    h.use_default_matrix = 1;
    h.f_matrix = nullptr;
    h.pixel_depth = 0;
    h.vui_present_flag = 1;
    h.sequence_end_code = 0;
    h.quant_Cb_offset = h.quant_Cr_offset = 0;
    h.hDevice = nullptr;
    h.cpu_usage_percent = 2;
    h.pContext = nullptr;
    h.repeat_headers = 0;
    h.use_aud_unit = 1;
    h.init_qp = H264_INIT_QP_NONE;
    h.frame_packing_type = 0;
    std::memset(h.codec_words, 0, sizeof(h.codec_words));
    h.kv_GPUType = 0;
    std::memset(h.extension, 0, sizeof(h.extension));
}

// Takes no lock itself, yet reads the parsed header state that SetHeaderData changes, so callers
// hold the record lock.
void CH264VidEncoder::ToCodecParam(const ENCODER_PARAM& record, H264_CODEC_PARAM* param) const {
    H264_CODEC_PARAM& p = *param;
    std::memset(&p, 0, sizeof(p));
    p.target_width = record.target_width;
    p.target_height = record.target_height;
    p.target_bit_rate = record.target_bit_rate;
    p.target_aspect_y = record.target_aspect_y;
    p.target_aspect_x = record.target_aspect_x;
    p.target_frame_rate = static_cast<float>(record.target_frame_rate);
    // Copies the whole codec part first; the lines below then replace single fields and would be
    // undone if they came earlier.
    p.codec = record.h264;
    // The library's flag has the opposite sense: 1 in the record becomes 0 here, and 0 becomes 1.
    p.codec.enable_deblock = record.h264.enable_deblock == 0 ? 1 : 0;
    const int32_t initQp = record.h264.init_qp;
    // The record holds an absolute value from 1 to 50 and the library an offset from 26: 30
    // becomes 4 and 1 becomes -25. Other values, such as 0 or 51, mean no initial value.
    p.codec.init_qp = initQp >= 1 && initQp <= 50 ? initQp - 26 : H264_CODEC_INIT_QP_NONE;
    p.codec.last_word = 0;

    // From here on, values read from stream headers take precedence over the record's.
    if (!m_bHeader) return;
    const H264_HEADER_STATE& s = m_header;
    int32_t x[H264_EXTENSION_SIZE / 4];
    // The extension bytes are edited as 32-bit words in a local copy, which avoids alignment and
    // aliasing trouble. Words not assigned below keep the record's contents.
    std::memcpy(x, p.codec.extension, sizeof(x));
    x[H264_HDR_MARKER] = H264_HDR_MARKER_VALUE;
    p.codec.profile = s.profile_idc;
    p.codec.level = s.level_idc;
    // The sense is inverted here too: a stream flag of 1 gives method 0, and 0 gives 1.
    p.codec.entropy_method = s.entropy_coding_mode_flag == 0 ? 1 : 0;
    x[H264_HDR_POC_TYPE] = s.pic_order_cnt_type;
    x[H264_HDR_NUM_REF_FRAMES] = s.num_ref_frames;
    x[H264_HDR_DIRECT_8X8_INFERENCE] = s.direct_8x8_inference_flag;
    x[H264_HDR_LOG2_MAX_FRAME_NUM_MINUS4] = s.log2_max_frame_num_minus4;
    x[H264_HDR_LOG2_MAX_POC_LSB_MINUS4] = s.log2_max_pic_order_cnt_lsb_minus4;
    x[H264_HDR_FRAME_MBS_ONLY] = s.frame_mbs_only_flag;
    x[H264_HDR_MB_ADAPTIVE_FRAME_FIELD] = s.mb_adaptive_frame_field_flag;
    x[H264_HDR_FRAME_CROPPING] = s.frame_cropping_flag;
    x[H264_HDR_PIC_ORDER_PRESENT] = s.pic_order_present_flag;
    x[H264_HDR_WEIGHTED_PRED] = s.weighted_pred_flag;
    x[H264_HDR_WEIGHTED_BIPRED_IDC] = s.weighted_bipred_idc;
    // The state keeps this as a signed byte, so a negative value is sign-extended: -3 is still -3
    // in the 32-bit word.
    x[H264_HDR_PIC_INIT_QP_MINUS26] = s.pic_init_qp_minus26;
    x[H264_HDR_PIC_INIT_QS_MINUS26] = s.pic_init_qs_minus26;
    // A signed syntax element, like the two above.
    x[H264_HDR_CHROMA_QP_INDEX_OFFSET] = s.chroma_qp_index_offset;
    x[H264_HDR_CONSTRAINED_INTRA_PRED] = s.constrained_intra_pred_flag;
    x[H264_HDR_NUM_REF_IDX_L0_ACTIVE_MINUS1] = s.num_ref_idx_l0_active_minus1;
    std::memcpy(p.codec.extension, x, sizeof(x));
}

// Builds the library's block, switches library if the preset asks for another kind, then creates
// the session and starts the thread. If the thread does not start, the session stays in m_session
// until the next Open, Close or destruction deletes it.
HRESULT CH264VidEncoder::Open(DWORD vgaType) {
    // A session still running (a start without a stop) ends before its handle is reused.
    EndSession(true);
    m_delivered = 0;
    {
        std::lock_guard<std::mutex> hold(m_lentLock);
        // Buffers left from the previous session must not match an address that is lent again in
        // this one.
        m_lent.clear();
    }

    H264_CODEC_PARAM param;
    {
        CRecordLock hold(m_record.Lock());
        ToCodecParam(m_record.Param(), &param);
        // Copied so that the delivery thread can read these values without the record lock.
        m_runProfile = m_record.Param().h264.profile;
        m_runWidth = m_record.Param().width;
        m_runHeight = m_record.Param().height;
    }

    // The preset bit alone is not enough: a card type other than 1 or 2 still leads to the
    // processor library.
    const int wanted =
        (param.codec.preset_mode & H264_PRESET_GPU_LIBRARY) ? GpuLibraryKindOf(vgaType) : kH264KindProcessor;
    // If the wanted library cannot be loaded, the current one and its kind stay in use. Replacing
    // it is possible here because the old session has already ended.
    if (wanted != m_kind || !m_library.IsLoaded()) {
        CCodecLibrary next;
        if (LoadLibraryOfKind(next, wanted)) {
            m_library.TakeOver(next);
            m_kind = wanted;
            if (!BindExports(wanted != kH264KindProcessor)) {
                m_library.Free();
                return E_FAIL;
            }
        }
    }
    if (!m_library.IsLoaded() || !m_pfnCreate) return E_FAIL;

    void* session = nullptr;
    if (GuardedLibraryCall(m_pfnCreate, &param, &session) != 0 || !session) return E_OUTOFMEMORY;
    // Must be set before the thread starts, since the thread passes it to the library.
    m_session = session;
    if (!m_thread.Start(&CH264VidEncoder::DeliverThread, this)) return E_FAIL;
    return S_OK;
}

HRESULT CH264VidEncoder::Encode(SAMPLE_PARAM* sample) {
    if (!sample) return E_POINTER;
    H264_CODEC_FRAME frame;
    std::memset(&frame, 0, sizeof(frame));
    frame.pbYUV = sample->pbYUV;
    frame.pbU = sample->pbU;
    frame.pbV = sample->pbV;
    frame.pbOut = sample->pbOut;
    frame.cbOut = sample->cbOut;
    frame.rtStart = sample->rtStart;
    frame.rtStop = sample->rtStop;
    frame.discontinuity = sample->bDiscontinuity ? 1 : 0;
    frame.pExtra = sample->pExtra;
    frame.cbExtra = sample->cbExtra;
    // A sample with pbYUV set and pbV null is a surface frame: the first two plane pointers are
    // then COM interface pointers, repeated here in the fields meant for them.
    frame.pSurface = sample->pbYUV;
    frame.pSample = sample->pbU;
    if (!m_session || !m_pfnEncode) {
        // A surface frame's references are the engine's to give back, also unencoded.
        if (frame.pbYUV && !frame.pbV) {
            static_cast<IUnknown*>(static_cast<void*>(frame.pbYUV))->Release();
            if (frame.pbU) static_cast<IUnknown*>(static_cast<void*>(frame.pbU))->Release();
        }
        return E_FAIL;
    }
    // Recorded before the call, because the delivery thread may receive the unit in this buffer
    // before the encode call returns.
    if (frame.pbOut) RememberLent(frame.pbOut, frame.cbOut);
    HRESULT hr = GuardedLibraryCall(m_pfnEncode, m_session, &frame);
    // Handed back to the caller whether or not the call succeeded.
    sample->dwCodecWord = frame.codecWord;
    return hr == 0 ? S_OK : E_FAIL;
}

void CH264VidEncoder::RememberLent(uint8_t* buffer, int32_t capacity) {
    std::lock_guard<std::mutex> hold(m_lentLock);
    m_lent.emplace_back(buffer, capacity);
    if (m_lent.size() > kMaxLentRemembered) m_lent.pop_front();
}

// Gives the capacity recorded when the buffer was lent, or -1 if it is not in the list. The entry
// is removed, so one loan answers for one unit; if a buffer is listed twice, the older entry goes
// first.
int64_t CH264VidEncoder::TakeLentCapacity(uint8_t* buffer) {
    std::lock_guard<std::mutex> hold(m_lentLock);
    auto it = std::find_if(m_lent.begin(), m_lent.end(), [&](const auto& entry) { return entry.first == buffer; });
    if (it == m_lent.end()) return -1;
    // A negative capacity becomes 0, which keeps it apart from the -1 that means not lent.
    int64_t capacity = std::max<int32_t>(it->second, 0);
    m_lent.erase(it);
    return capacity;
}

DWORD CH264VidEncoder::DeliverThread(LPVOID self) { return static_cast<CH264VidEncoder*>(self)->RunDelivery(); }

// Runs until the library reports the end, which Flush brings about with an empty frame and
// EndSession with KV264_ReSet. The view join lives on this thread alone and needs no lock.
DWORD CH264VidEncoder::RunDelivery() {
    // Negative sizes are raised to 0 first, since as size_t they would turn into huge ones. A 1920
    // by 1080 picture reserves 2073600 bytes for each buffer.
    ViewJoin join(static_cast<size_t>(std::max(m_runWidth, 0)) * static_cast<size_t>(std::max(m_runHeight, 0)));
    if (!m_output.IsSet()) return 0;
    const bool multiview = m_runProfile == H264_PROFILE_MULTIVIEW;

    for (;;) {
        H264_CODEC_UNIT unit;
        std::memset(&unit, 0, sizeof(unit));
        int32_t result = GuardedLibraryCall(m_pfnDeliver, m_session, &unit);
        if (result == KV264_DELIVER_END || !m_pfnDeliver) break;
        // Any result other than a unit or the end just leads to another request.
        if (result != KV264_DELIVER_UNIT) continue;

        ENCODED_FRAME_DESC desc;
        std::memset(&desc, 0, sizeof(desc));
        desc.rtStart = unit.rtStart;
        desc.rtStop = unit.rtStop;
        desc.pbData = unit.data;
        desc.cbData = static_cast<int32_t>(std::max(unit.length, 0));
        desc.dwCodecWord = unit.codecWord;
        desc.nFrameType = unit.type;
        // A unit marked as the second view gives back no lent buffer's record.
        const bool secondViewMark = multiview && unit.type == H264_UNIT_TYPE_SECOND_VIEW;
        const int64_t capacity = secondViewMark ? -1 : TakeLentCapacity(unit.data);
        // Comes after the capacity lookup, which needs the unit's original pointer; the join may
        // point the descriptor at its own buffer.
        if (multiview) join.Take(unit, capacity, &desc);

        // Tests the pointer, not the length, so that empty units also reach the output and their
        // samples go back. They are counted too: a joined multiview picture adds 2.
        if (desc.pbData) {
            m_output.Deliver(&desc);
            ++m_delivered;
        }
    }
    return 0;
}

// Call it only once the delivery thread has been joined, as that thread uses the session. The
// handle is cleared whatever the library answers, so a second call does nothing.
HRESULT CH264VidEncoder::DeleteSession() {
    if (!m_session) return S_OK;
    HRESULT hr = GuardedLibraryCall(m_pfnDelete, m_session);
    m_session = nullptr;
    return hr;
}

HRESULT CH264VidEncoder::EndSession(bool stopLibrary) {
    // The thread leaves its loop when the library reports the end, so without this stop the join
    // below could wait forever.
    if (m_thread.Running() && stopLibrary && m_session) GuardedLibraryCall(m_pfnReSet, m_session);
    m_thread.Join();
    return DeleteSession();
}

HRESULT CH264VidEncoder::Reset() {
    if (!m_session) {
        m_thread.Join();
        return S_OK;
    }
    return EndSession(true);
}

// Lets the library finish what it holds: the empty frame marks the end of the stream, the thread
// delivers units until the end is reported, and then the session is deleted. Encoding again takes
// a new Open.
HRESULT CH264VidEncoder::Flush(DWORD) {
    HRESULT encoded = S_OK;
    if (m_thread.Running()) {
        H264_CODEC_FRAME frame = EmptyFrame();
        encoded = m_session ? GuardedLibraryCall(m_pfnEncode, m_session, &frame) : E_FAIL;
        if (encoded != 0) {
            // The library did not take the end of the stream: stop it so the thread ends.
            if (m_session) GuardedLibraryCall(m_pfnReSet, m_session);
        }
        m_thread.Join();
    }
    if (m_session) return DeleteSession();
    // Reached when no session exists, for instance when Flush is called twice.
    return encoded;
}

HRESULT CH264VidEncoder::Close() { return EndSession(true); }

// Changes the running session alone; the record keeps its rate, and the next Open starts from
// that.
HRESULT CH264VidEncoder::UpdateBitrate(INT kbps, DWORD) {
    if (!m_session || !m_pfnUpdateBit) return -1;
    return GuardedLibraryCall(m_pfnUpdateBit, m_session, static_cast<int32_t>(kbps));
}

HRESULT CH264VidEncoder::ValidParameter(ENCODER_PARAM* param) {
    if (!param) return E_POINTER;
    // Guards the header state that ToCodecParam mixes in, so the caller's parameters are checked
    // with the same overrides Open would apply.
    CRecordLock hold(m_record.Lock());
    H264_CODEC_PARAM block;
    ToCodecParam(*param, &block);
    if (!m_pfnValid) return VALIDPARAM_INVALID;
    return GuardedLibraryCall(m_pfnValid, &block);
}

// Header values add up over calls, so parameter sets may arrive separately. They do not touch a
// running session but take effect at the next Open, and S_OK is returned even if nothing could be
// parsed.
HRESULT CH264VidEncoder::SetHeaderData(BYTE* data, DWORD length) {
    CRecordLock hold(m_record.Lock());
    uint32_t size = length;
    int result = ParseH264Headers(&m_header, data, &size);
    // Headers override the library's block only once a sequence parameter set was read.
    if (result >= 0 && m_header.have_sps) m_bHeader = true;
    return S_OK;
}
