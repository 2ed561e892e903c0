// IEncodeFilter: the typed parameter records an application (and the filter itself) sets and
// reads, the default record of a codec, and which codec types the machine supports.
//
// Every record is checked against its size word before a field is read or written: a record
// shorter than its layout gets E_INVALIDARG, and nothing is ever written past the size the
// caller gave. An encoder record whose sizes, crop or aspect no picture of the filter's can
// have gets E_INVALIDARG too, and changes nothing. Codec type ids that name no row of the mode
// table get -9 (ENC_E_BADTYPE).
#include <cmath>

#include <win32/debug.h>

#include "filter/EncodeFilterShared.h"
#include "filter/EncoderOutputPin.h"
#include "filter/OutputGeometry.h"
#include "module/KVLog.h"

namespace {

constexpr DWORD kAnyEngine = ENCODE_ANY_ENGINE;
// The queries compare a type id with this bound after taking the any-engine flag off: 133 goes on
// to the mode table, 134 gets ENC_E_BADTYPE. The one-argument QuerySupportType exempts a current
// type that carries the flag.
constexpr INT kLargestQueriedType = 133;
// Engine groups tried, in this order, for an any-engine query.
constexpr INT kEnginePrefixes[] = {ENCODE_ENGINE_OWN, ENCODE_ENGINE_MS, ENCODE_ENGINE_INTEL, ENCODE_ENGINE_ATI,
                                   ENCODE_ENGINE_NVIDIA};

// A longer record than the layout passes too, so a caller may hand in a larger structure. The id
// and size words are read before any check, so every caller must supply at least a whole header.
template <class Record>
bool Fits(const PARAM_HEADER* record) {
    return record->size >= sizeof(Record);
}

// The codec type ids the GPU vendor filters in the private graph serve.
bool IsVendorFilterType(DWORD type) { return (type & (ENCODE_ENGINE_NVIDIA | ENCODE_ENGINE_ATI)) != 0; }

// 10,000,000 / the input's frame time, or 0.0 without one.
double InputFrameRate(const CEncodeFilter& filter) {
    // Frame times count units of 100 ns: 400000 gives 10000000.0 / 400000 = 25.0 frames a second.
    // Callers that must not lose the record's own rate test for 0.0 before they store the result.
    if (filter.m_pInputFormat == nullptr || filter.m_pInputFormat->AvgTimePerFrame <= 0) return 0.0;
    return 10000000.0 / static_cast<double>(filter.m_pInputFormat->AvgTimePerFrame);
}

// The record must hold its format's layout (and at least the common part).
bool RecordHoldsFormat(const ENCODER_PARAM* record, DWORD type) {
    if (record->size < ENCODER_PARAM_COMMON_END) return false;
    // A need of 0 sets no demand beyond the common part, which the line above has already checked.
    const UINT need = EncoderParamSizeOf(type);
    return need == 0 || record->size >= need;
}

// The mode bit a query asks for: CODEC_MODE_GPU for 0x20000, CODEC_MODE_CPU for 0, else none.
uint32_t ModeBitOf(DWORD modeId) {
    if (modeId == ENC_MODE_GPU) return CODEC_MODE_GPU;
    if (modeId == ENC_MODE_CPU) return CODEC_MODE_CPU;
    return 0;
}

// Drops the private codec graph when the filter uses it; the own engines take over.
void LeaveCodecGraph(CEncodeFilter& filter) {
    // The flag is cleared only after the graph is gone. If no graph was built the deletion returns
    // at once; if one was, the encoding run ends with it.
    if (filter.m_bUseSimpleCodecGraph == 1) filter.DeleteSimpleCodecGraph();
    filter.m_bUseSimpleCodecGraph = 0;
}

// Makes the engine of type the current one, with a fresh stored record of size bytes.
HRESULT SwitchEngine(CEncodeFilter& filter, DWORD type, UINT size) {
    // The old engine has to go first: CreateEncoder answers S_OK without making anything while
    // m_pEncoder is set. The record is replaced even when the creation fails, and the creation's
    // result is returned after that, so the caller can have a record of the new type and no
    // engine.
    ReleaseEngine(filter);
    const HRESULT hr = filter.CreateEncoder(static_cast<INT>(type));
    if (!ReplaceStoredRecord(filter, size, type)) return E_OUTOFMEMORY;
    return hr;
}

// The code is kept even when no output pin is connected. On a connected pin the change needs a
// reconnection with an altered media type; an unchanged code returns early and spares the graph
// that.
HRESULT SetFourCC(CEncodeFilter& filter, const FOURCC_PARAM* p) {
    if (p->fourcc == filter.m_dwFourCC) return S_OK;
    filter.m_dwFourCC = p->fourcc;
    if (filter.m_pOutPin == nullptr || !filter.m_pOutPin->IsConnected()) return S_OK;
    // This is a copy with its own format block, so the pin's current type stays as it is until the
    // reconnection. The cbFormat tests below make sure that the bitmap header lies inside that
    // block before it is written.
    CMediaType type(filter.m_pOutPin->CurrentMediaType());
    BITMAPINFOHEADER* bmi = nullptr;
    if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER))
        bmi = &reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
    else if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2))
        bmi = &reinterpret_cast<VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader;
    if (bmi == nullptr) return E_FAIL;
    bmi->biCompression = p->fourcc;
    return filter.ReconnectPin(filter.m_pOutPin, &type);
}

// With the private graph the change goes to SetHardwareBitrate, which stops, reconfigures and
// restarts the graph. Otherwise it reaches the engine only while m_bStartStatus is 1 and an engine
// exists; in the remaining cases the call answers S_OK and changes nothing.
HRESULT SetBitrate(CEncodeFilter& filter, const BITRATE_CHANGE_PARAM* p) {
    if (filter.m_bUseSimpleCodecGraph) return filter.SetHardwareBitrate(p->target_bit_rate, 0);
    if ((filter.m_iEncoderType & 5) != 0 && LoadFlag(filter.m_bStartStatus) == 1 && filter.m_pEncoder)
        return filter.m_pEncoder->SetParam(TRANSFORM_PARAM_BITRATE, static_cast<DWORD>(p->target_bit_rate), nullptr, 0, 0);
    return S_OK;
}

// A profile the chosen H.264 engine cannot take moves the record to the own engine on the processor.
void ApplyH264ProfileRule(CEncodeFilter& filter, ENCODER_PARAM* p) {
    // Intel's engine with the multiview profile is a case of its own: the record moves only if
    // Intel's row has the processor bit, and otherwise stays with Intel. For every other
    // combination, a profile that is not baseline, main or high moves it.
    bool toOwnEngine;
    if (p->video_format_type == ENCODE_INTELH264 && p->h264.profile == H264_PROFILE_MULTIVIEW) {
        const uint32_t intel = CodecModeOf(filter.m_EncodingMode, ENCODE_INTELH264);
        KVLOG_Print(5, L"11111111111111m_EncodingMode[CODEC_TYPE(ENCODE_INTELH264)].codecMode is %d", intel);
        toOwnEngine = (intel & CODEC_MODE_CPU) != 0;
    } else {
        const INT profile = p->h264.profile;
        toOwnEngine = profile != H264_PROFILE_BASELINE && profile != H264_PROFILE_MAIN && profile != H264_PROFILE_HIGH;
    }
    if (!toOwnEngine) return;
    p->video_format_type = ENCODE_H264;
    // For a record that ends up as ENCODE_H264, ApplyOwnH264Presets runs later and may set this
    // bit again if the mode table allows it.
    p->h264.preset_mode &= ~H264_PRESET_GPU_LIBRARY;
}

// The own H.264 engine's preset bits follow the mode table; the DXVA device goes with NV12 input.
void ApplyOwnH264Presets(CEncodeFilter& filter, ENCODER_PARAM* p, bool anyEngine) {
    // Two rows are in play: the requested mode comes from the any-engine row when the request
    // carried that flag, while what the machine can do is always read from the own engine's row.
    const ENCODING_MODE& request = filter.m_EncodingMode[CODEC_TYPE(anyEngine ? (kAnyEngine | ENCODE_H264) : ENCODE_H264)];
    const ENCODING_MODE& own = filter.m_EncodingMode[CODEC_TYPE(ENCODE_H264)];
    // Unless the mode is exact, the upper 16 bits of the caller's preset are dropped and the flags
    // are derived anew below; 0x30002 becomes 0x0002. In exact mode the caller's bits stay.
    if (request.mode != ENCODING_MODE_EXACT) p->h264.preset_mode &= 0xFFFFu;
    if (!(p->h264.preset_mode & H264_PRESET_GPU_LIBRARY) &&
        (request.mode == ENCODING_MODE_AUTO || request.mode == ENCODING_MODE_GPU) && (own.codecMode & CODEC_MODE_GPU))
        p->h264.preset_mode |= H264_PRESET_GPU_LIBRARY;
    KVLOG_Print(5, L"m_EncodingMode[ENCODE_H264].mode is %d,pH264Param->preset_mode is %d", own.mode,
                p->h264.preset_mode);
    // This flag depends on the machine's capability alone, so it is added in exact mode as well.
    if (own.codecMode & CODEC_MODE_GPU2) p->h264.preset_mode |= H264_PRESET_FILTER_FLAG;
    if (filter.m_Dxva.m_pDxvaEngine) {
        if (filter.m_iColorSpace == COLORSPACE_NV12) {
            p->h264.hDevice = filter.m_Dxva.GetDevice();
            if (filter.m_Dxva.m_pDxvaContext) p->h264.pContext = filter.m_Dxva.m_pDxvaContext;
        } else {
            p->h264.hDevice = nullptr;
        }
    }
}

// The record is worked on in place, so the caller gets back the resolved type, the geometry and
// the adjusted presets. p may also be the stored record itself, as when ConfigureCodec sets it
// again, and the steps below must not replace that record while p is in use.
HRESULT SetEncoderParam(CEncodeFilter& filter, ENCODER_PARAM* p) {
    if (!RecordHoldsFormat(p, p->video_format_type)) return E_INVALIDARG;
    // Sizes no picture has are refused before anything is derived, allocated or scaled from them.
    if (!EncoderGeometryInRange(*p, KV_MAX_PICTURE_DIMENSION)) return E_INVALIDARG;
    KVLOG_Print(5, L"p->video_format_type = %x,aspect_x = %d,aspect_y = %d,t_x = %d,t_y = %d", p->video_format_type,
                p->aspect_ratio_x, p->aspect_ratio_y, p->target_aspect_x, p->target_aspect_y);
    const UINT requested = p->video_format_type;
    // The flag comes from the last ENCODE_MODE_PARAM. It turns a request for one type into a
    // request for any engine, and anyEngine has to be noted now because the resolved type
    // overwrites the field.
    p->video_format_type |= filter.m_dwEngineFlag;
    const bool anyEngine = (p->video_format_type & kAnyEngine) != 0;
    // The -1 makes ResolveEncoderType take the type from the record, and it may start the engine
    // probe if none has found anything yet. If nothing fits, a caller's record comes back with the
    // type 0xFFFFFFFF.
    const INT resolved = filter.ResolveEncoderType(p, -1);
    if (resolved == -1) {
        // The stored record, set again when a run starts, keeps naming the engine in place.
        p->video_format_type = p == filter.m_pEncoderParam ? requested : static_cast<UINT>(resolved);
        return ENC_E_NOENGINE;
    }
    p->video_format_type = static_cast<UINT>(resolved);

    if (EncodeFormatOf(p->video_format_type) == ENCODE_H264) ApplyH264ProfileRule(filter, p);
    // Read only after the profile rule, which may have changed the type to ENCODE_H264; every
    // branch below depends on the final one.
    const DWORD type = p->video_format_type;

    KVLOG_Print(5, L"m_bFilterCallFlag = %d,frame_rate = %3.1f,target_frame_rate = %3.1f,bit_rate = %d",
                filter.m_bFilterCallFlag, p->frame_rate, p->target_frame_rate, p->target_bit_rate);
    KVLOG_Print(5, L"m_bFilterCallFlag = %d,src_width = %d,src_height = %d", filter.m_bFilterCallFlag, p->width,
                p->height);
    // This has to come before the record is stored or given to an engine, since it completes the
    // record. It also updates the filter's output size and sets up the pre-processing object,
    // using the resize mode that is in m_VppParam at this moment.
    filter.ComputeOutputGeometry(p);

    // These types create no engine here: the record is kept by StoreHardwareParam. ATI types
    // always use the private graph, NVIDIA H.264 only when m_bNvidiaCudaOnly is set; otherwise its
    // two capability bits become preset flags, and both may be set.
    if (type == ENCODE_NVIDIAH264 || (type & ENCODE_ENGINE_ATI)) {
        if (type == ENCODE_NVIDIAH264) {
            if (filter.m_bNvidiaCudaOnly) {
                filter.m_bUseSimpleCodecGraph = 1;
            } else {
                const uint32_t nvidia = CodecModeOf(filter.m_EncodingMode, ENCODE_NVIDIAH264);
                if (nvidia & CODEC_MODE_GPU2) p->h264.preset_mode |= H264_PRESET_FILTER_FLAG;
                if (nvidia & CODEC_MODE_GPU) p->h264.preset_mode |= H264_PRESET_GPU_LIBRARY;
            }
        } else {
            filter.m_bUseSimpleCodecGraph = 1;
        }
        if (EncodeFormatOf(type) == ENCODE_H264) AdjustH264Level(p);
        const HRESULT r = filter.StoreHardwareParam(p);
        filter.m_iEncoderType = static_cast<INT>(type);
        return r;
    }

    LeaveCodecGraph(filter);
    // The result of CreateEncoder is not returned, because the record can be stored without an
    // engine by the branches further down. The old engine is released first, or CreateEncoder
    // would keep it.
    if (static_cast<INT>(type) != filter.m_iEncoderType) {
        ReleaseEngine(filter);
        filter.CreateEncoder(static_cast<INT>(type));
        // A record refused below still leaves the stored one naming the engine now in place.
        if (filter.m_pEncoderParam != p && !ReplaceStoredRecord(filter, p->size, type)) return E_OUTOFMEMORY;
    }
    p->manager = filter.m_pDeviceManager;
    if (type == ENCODE_H264) ApplyOwnH264Presets(filter, p, anyEngine);
    const double inputRate = InputFrameRate(filter);
    // A known input rate overrides the record's. Without one the record's own rate stays, so that
    // NormalizeEncoderParam still sees what the caller asked for.
    if (inputRate != 0.0) p->frame_rate = inputRate;

    HRESULT r = NormalizeEncoderParam(p);
    if (FAILED(r)) {
        // Nothing is stored, but an engine switched above stays: the filter names it, so that
        // the next record of the old type switches back instead of reaching this engine.
        if (filter.m_pEncoderParam) filter.m_iEncoderType = static_cast<INT>(filter.m_pEncoderParam->video_format_type);
        return r;
    }
    if (filter.m_pEncoder) {
        // The engine is asked before anything is stored: if it refuses, the stored record keeps
        // its former contents and the refusal is returned.
        r = filter.ApplyRecordToEngine(p);
        if (EngineSucceeded(r)) CopyIntoStored(filter.m_pEncoderParam, p);
    } else if (filter.m_pEncoderParam == nullptr) {
        // There is neither an engine nor a stored record yet, so one of the caller's size is made
        // first to copy into.
        if (!ReplaceStoredRecord(filter, p->size, type)) return E_OUTOFMEMORY;
        CopyIntoStored(filter.m_pEncoderParam, p);
    } else {
        CopyIntoStored(filter.m_pEncoderParam, p);
    }
    filter.m_iEncoderType = filter.m_pEncoderParam ? static_cast<INT>(filter.m_pEncoderParam->video_format_type) : -1;
    return r;
}

// Width, height and frame rate of a record come from the input, not from the engine.
void ApplyInputGeometry(CEncodeFilter& filter, ENCODER_PARAM* record) {
    // Unlike the code for defaults, this writes the rate even when it is 0.0, so a record read
    // back shows that the input has no known frame time.
    record->width = filter.m_iSrcWidth;
    record->height = filter.m_iSrcHeight;
    record->frame_rate = InputFrameRate(filter);
}

// The record names the codec type it wants; the any-engine flag is taken off for the work and
// put back afterwards. The GPU vendor types use the private graph unless the NVIDIA engine runs
// through its own library.
template <class Work>
HRESULT ForRequestedType(CEncodeFilter& filter, ENCODER_PARAM* p, Work work) {
    // All checks come before the first write, so a refused record is returned unchanged. The work
    // receives the bare type, and p carries that type too while the work runs.
    const DWORD anyFlag = p->video_format_type & kAnyEngine;
    const DWORD type = p->video_format_type & ~kAnyEngine;
    if (CODEC_TYPE(static_cast<int32_t>(type)) < 0) return ENC_E_BADTYPE;
    if (!RecordHoldsFormat(p, type)) return E_INVALIDARG;
    p->video_format_type = type;
    if (IsVendorFilterType(type) && (!(type & ENCODE_ENGINE_NVIDIA) || filter.m_bNvidiaCudaOnly))
        filter.m_bUseSimpleCodecGraph = 1;
    const HRESULT r = work(type);
    // The type is put back on failure as well, and it replaces whatever the work left in the
    // field.
    p->video_format_type = type | anyFlag;
    return r;
}

// Reading is not free of effects: asking for a type other than the current one makes it current,
// with a new stored record and, for types outside the private graph, a new engine. The graph of
// the former type is taken down on the way.
HRESULT GetEncoderParam(CEncodeFilter& filter, ENCODER_PARAM* p, DWORD type) {
    HRESULT r = S_OK;
    if (IsVendorFilterType(type)) {
        if (static_cast<INT>(type) != filter.m_iEncoderType) {
            if (filter.m_pGraph) filter.DeleteSimpleCodecGraph();
            r = filter.SetDefaultHardwareParam(p);
            // The caller's record becomes the stored one: it must pass what SetParam asks of it.
            if (!EncoderGeometryInRange(*p, KV_MAX_PICTURE_DIMENSION)) return E_INVALIDARG;
            if (filter.m_bUseSimpleCodecGraph != 1) {
                // Only the library road needs an engine object, and its creation result replaces
                // that of the default call above. With the private graph the vendor filter is
                // created later, by the first frame.
                ReleaseEngine(filter);
                r = filter.CreateEncoder(static_cast<INT>(type));
            }
            if (!ReplaceStoredRecord(filter, p->size, type)) return E_OUTOFMEMORY;
            CopyIntoStored(filter.m_pEncoderParam, p);
        } else if (filter.m_bUseSimpleCodecGraph != 1) {
            // The type is already current: on the library road the stored record holds the values,
            // while for the private graph they are kept apart and come from LoadHardwareParam.
            CopyOutOfStored(p, filter.m_pEncoderParam);
        } else {
            r = filter.LoadHardwareParam(p);
        }
        if (filter.m_pEncoderParam) filter.m_pEncoderParam->video_format_type = type;
        filter.m_iEncoderType = static_cast<INT>(type);
        return r;
    }

    LeaveCodecGraph(filter);
    // A missing stored record forces the switch even for the current type, because the copies
    // below need one.
    if (static_cast<INT>(type) != filter.m_iEncoderType || filter.m_pEncoderParam == nullptr)
        r = SwitchEngine(filter, type, p->size);
    if (filter.m_pEncoder) {
        r = filter.m_pEncoder->GetParam(TRANSFORM_PARAM_ENCODER, 0, nullptr, 0, p);
        // The type is set again after the engine has written the record, so the stored copy names
        // this type whatever the engine left there.
        p->video_format_type = type;
        CopyIntoStored(filter.m_pEncoderParam, p);
    } else {
        CopyOutOfStored(p, filter.m_pEncoderParam);
    }
    if (filter.m_pEncoderParam) {
        // Both records get the input's size and rate after the copy, so the caller's and the
        // stored one agree on them.
        ApplyInputGeometry(filter, p);
        ApplyInputGeometry(filter, filter.m_pEncoderParam);
        filter.m_pEncoderParam->video_format_type = type;
        filter.m_pEncoderParam->size = ClampedRecordSize(p->size);
    }
    filter.m_iEncoderType = static_cast<INT>(type);
    return r;
}

// For vendor types only the caller's record is filled here, and m_iEncoderType stays. For the
// others the call makes the type current, much as GetEncoderParam does.
HRESULT GetDefaultEncoderParam(CEncodeFilter& filter, ENCODER_PARAM* p, DWORD type) {
    HRESULT r = S_OK;
    if (IsVendorFilterType(type)) {
        r = filter.SetDefaultHardwareParam(p);
    } else {
        LeaveCodecGraph(filter);
        // When GetSupportedEncoders passes the stored record itself, no switch may happen: it
        // would put another record in place of the one p points to. That caller has already tried
        // to create the engine.
        if ((static_cast<INT>(type) != filter.m_iEncoderType || filter.m_pEncoderParam == nullptr) &&
            p != filter.m_pEncoderParam)
            r = SwitchEngine(filter, type, p->size);
        if (filter.m_pEncoder) {
            // The engine gets the address of a local copy, so whatever it may write there does not
            // alter the record's size word.
            UINT size = p->size;
            r = filter.m_pEncoder->GetParam(TRANSFORM_PARAM_DEFAULT, 0, nullptr, reinterpret_cast<DWORD_PTR>(&size), p);
            p->video_format_type = type;
            // Cleared before the copy, so the stored record also starts with an all-zero source
            // rectangle.
            p->rt_source_left = p->rt_source_top = p->rt_source_right = p->rt_source_bottom = 0;
            CopyIntoStored(filter.m_pEncoderParam, p);
        } else {
            CopyOutOfStored(p, filter.m_pEncoderParam);
        }
        if (filter.m_pEncoderParam) {
            filter.m_pEncoderParam->video_format_type = type;
            filter.m_pEncoderParam->size = ClampedRecordSize(p->size);
        }
        filter.m_iEncoderType = static_cast<INT>(type);
        // These go into p after the copy, so they reach the stored record only when p is that
        // record. The rate is replaced only if the input has one; otherwise the engine's default
        // remains.
        p->width = filter.m_iSrcWidth;
        p->height = filter.m_iSrcHeight;
        const double rate = InputFrameRate(filter);
        if (rate != 0.0) p->frame_rate = rate;
    }
    if (filter.m_pEncoderParam)
        KVLOG_Print(5, L"GetDefaultEncoderParams p->aspect_ratio_x= %d,p->aspect_ratio_y= %d",
                    filter.m_pEncoderParam->aspect_ratio_x, filter.m_pEncoderParam->aspect_ratio_y);
    return r;
}

}  // namespace

// The lock is held for the whole call, so a change of record, engine or graph cannot overlap other
// work under m_csReceive. It is recursive, which lets code that already holds it call in here.
HRESULT CEncodeFilter::SetParam(PARAM_HEADER* record) {
    CheckPointer(record, E_POINTER);
    CAutoLock lock(&m_csReceive);
    switch (record->id) {
        case PARAM_ID_ENCODE_MODE: {
            if (!Fits<ENCODE_MODE_PARAM>(record)) return E_INVALIDARG;
            const auto* p = reinterpret_cast<const ENCODE_MODE_PARAM*>(record);
            // A type without a row leaves m_dwEngineFlag as it was. After a success the flag
            // follows this record: a type with the any-engine bit opens later encoder records to
            // every engine, and a later one without it ends that.
            if (!SetEncodingMode(m_EncodingMode, p->type, p->mode)) return ENC_E_BADTYPE;
            m_dwEngineFlag = static_cast<DWORD>(p->type) & kAnyEngine;
            KVLOG_Print(5, L"set ENCODE_MODE_PARAM type = 0x%04x,mode = %d", p->type, p->mode);
            return S_OK;
        }
        case PARAM_ID_VPP: {
            if (!Fits<VPP_PARAM>(record)) return E_INVALIDARG;
            const auto* p = reinterpret_cast<const VPP_PARAM*>(record);
            // The values are only kept here. The own engine receives them the next time
            // ApplyRecordToEngine runs, and the resize mode affects the geometry when that is next
            // computed.
            m_VppParam.de_interlace = p->de_interlace;
            m_VppParam.vpp_option1 = p->vpp_option1;
            m_VppParam.vpp_option2 = p->vpp_option2;
            m_VppParam.resize_mode = p->resize_mode;
            KVLOG_Print(5, L"VPP_PARAM p->resize_mode = %d, p->de_interlace =%d", p->resize_mode, p->de_interlace);
            return S_OK;
        }
        case PARAM_ID_DISCONTINUITY:
            if (!Fits<DISCONTINUITY_PARAM>(record)) return E_INVALIDARG;
            m_bDiscontinuity = reinterpret_cast<const DISCONTINUITY_PARAM*>(record)->discontinuity;
            return S_OK;
        case PARAM_ID_DEVICE: {
            if (!Fits<Device_Param>(record)) return E_INVALIDARG;
            // The pointer is kept as given and no reference is taken here, so the device manager
            // must outlive its use by the filter. Without a stored record, the next record for an
            // own engine picks it up in SetEncoderParam.
            m_pDeviceManager = reinterpret_cast<const Device_Param*>(record)->manager;
            if (m_pEncoderParam) {
                KVLOG_Print(5, L"555555555555 Set Device_Param %0x",
                            static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_pDeviceManager)));
                m_pEncoderParam->manager = m_pDeviceManager;
            } else {
                OutputDebugStringW(L"555555555555 Set Device_Param Failed");
            }
            return S_OK;
        }
        case PARAM_ID_FOURCC:
            if (!Fits<FOURCC_PARAM>(record)) return E_INVALIDARG;
            return SetFourCC(*this, reinterpret_cast<const FOURCC_PARAM*>(record));
        case PARAM_ID_BITRATE_CHANGE:
            if (!Fits<BITRATE_CHANGE_PARAM>(record)) return E_INVALIDARG;
            return SetBitrate(*this, reinterpret_cast<const BITRATE_CHANGE_PARAM*>(record));
        case PARAM_ID_ENCODER:
            // This much is needed to read the type word; only then can RecordHoldsFormat tell how
            // large the record must be for its format.
            if (record->size < offsetof(ENCODER_PARAM, width)) return E_INVALIDARG;
            return SetEncoderParam(*this, reinterpret_cast<ENCODER_PARAM*>(record));
        default: return E_FAIL;
    }
}

HRESULT CEncodeFilter::GetParam(PARAM_HEADER* record) {
    CheckPointer(record, E_POINTER);
    CAutoLock lock(&m_csReceive);
    switch (record->id) {
        case PARAM_ID_FOURCC:
            if (!Fits<FOURCC_PARAM>(record)) return E_INVALIDARG;
            reinterpret_cast<FOURCC_PARAM*>(record)->fourcc = m_dwFourCC;
            return S_OK;
        case PARAM_ID_ENCODER_TYPE:
            if (!Fits<ENCODER_TYPE_PARAM>(record)) return E_INVALIDARG;
            // The value is -1 while no codec type has been chosen.
            reinterpret_cast<ENCODER_TYPE_PARAM*>(record)->video_format_type = m_iEncoderType;
            return S_OK;
        case PARAM_ID_VPP: {
            if (!Fits<VPP_PARAM>(record)) return E_INVALIDARG;
            auto* p = reinterpret_cast<VPP_PARAM*>(record);
            p->de_interlace = m_VppParam.de_interlace;
            p->vpp_option1 = m_VppParam.vpp_option1;
            p->vpp_option2 = m_VppParam.vpp_option2;
            p->resize_mode = m_VppParam.resize_mode;
            return S_OK;
        }
        case PARAM_ID_DXVA_DEVICE: {
            if (!Fits<DXVA_DEVICE_PARAM>(record)) return E_INVALIDARG;
            // The 1 is a success code that means there is nothing to report, and the record is
            // left untouched. Callers must compare with S_OK before they use the two pointers.
            if (m_Dxva.m_pDxvaEngine == nullptr || m_Dxva.m_pDxvaContext == nullptr) return 1;
            auto* p = reinterpret_cast<DXVA_DEVICE_PARAM*>(record);
            p->hDevice = m_Dxva.GetDevice();
            p->pContext = m_Dxva.m_pDxvaContext;
            return S_OK;
        }
        case PARAM_ID_ENCODER:
            if (record->size < offsetof(ENCODER_PARAM, width)) return E_INVALIDARG;
            {
            auto* p = reinterpret_cast<ENCODER_PARAM*>(record);
            return ForRequestedType(*this, p, [&](DWORD type) { return GetEncoderParam(*this, p, type); });
        }
        // An id that cannot be read is answered with S_OK and an unchanged record, whereas
        // SetParam answers E_FAIL for an id it does not know.
        default: return S_OK;
    }
}

HRESULT CEncodeFilter::GetDefaultEncoderParams(PARAM_HEADER* record) {
    CheckPointer(record, E_POINTER);
    CAutoLock lock(&m_csReceive);
    if (record->id != PARAM_ID_ENCODER) return S_OK;
    if (record->size < offsetof(ENCODER_PARAM, width)) return E_INVALIDARG;
    auto* p = reinterpret_cast<ENCODER_PARAM*>(record);
    return ForRequestedType(*this, p, [&](DWORD type) { return GetDefaultEncoderParam(*this, p, type); });
}

// Despite its name, the argument is a mode, ENC_MODE_GPU or ENC_MODE_CPU; the type being asked
// about is the filter's current one.
HRESULT CEncodeFilter::QuerySupportType(DWORD type_id) {
    KVLOG_Print(5, L"QuerySupportType type_id = %d", type_id);
    if (!EnsureEnginesProbed()) return ENC_E_BADTYPE;
    const INT t = m_iEncoderType;
    // The negative test comes first because -1 stands for no type, and -1 has every bit set, the
    // any-engine one included, so it would pass the bound. The row test comes last and protects
    // the index used below.
    if (t < 0 || (!(t & kAnyEngine) && t > kLargestQueriedType) || CODEC_TYPE(t) < 0) return ENC_E_BADTYPE;
    const uint32_t bit = ModeBitOf(type_id);
    if (bit == 0) return ENC_E_UNSUPPORTED;
    return (m_EncodingMode[CODEC_TYPE(t)].codecMode & bit) ? S_OK : ENC_E_UNSUPPORTED;
}

HRESULT CEncodeFilter::QuerySupportType(INT encode_type, DWORD mode_id) {
    KVLOG_Print(5, L"QuerySupportType encode_type = %x,mode_id = %d", encode_type, mode_id);
    if (!EnsureEnginesProbed()) return ENC_E_BADTYPE;
    const INT t = encode_type & ~static_cast<INT>(kAnyEngine);
    if (t < 0 || t > kLargestQueriedType) return ENC_E_BADTYPE;
    // With the any-engine flag the bare id needs no row of its own, since the loop below looks it
    // up under each engine's prefix.
    if (!(encode_type & kAnyEngine) && CODEC_TYPE(t) < 0) return ENC_E_BADTYPE;
    const uint32_t bit = ModeBitOf(mode_id);
    if (bit == 0) return ENC_E_UNSUPPORTED;
    if (!(encode_type & kAnyEngine)) return (CodecModeOf(m_EncodingMode, t) & bit) ? S_OK : ENC_E_UNSUPPORTED;
    // One engine with the requested bit is enough, so the search ends at the first match and does
    // not tell which engine it was.
    for (INT prefix : kEnginePrefixes)
        if (CodecModeOf(m_EncodingMode, prefix | t) & bit) return S_OK;
    return ENC_E_UNSUPPORTED;
}

HRESULT CEncodeFilter::QuerySupportTypeEx(INT encode_type, DWORD mode_id, BOOL flag) {
    KVLOG_Print(5, L"QuerySupportType encode_type = %x,mode_id = %d", encode_type, mode_id);
    if (!EnsureEnginesProbed()) return ENC_E_BADTYPE;
    const INT t = encode_type & ~static_cast<INT>(kAnyEngine);
    if (t < 0 || t > kLargestQueriedType) return ENC_E_BADTYPE;
    // Only a graphics processor query with the flag set and one of the low three bits in the type
    // goes further. Type 8 passes the range check, but 8 & 7 is 0, so it gets ENC_E_UNSUPPORTED.
    if (!(mode_id == ENC_MODE_GPU && flag && (encode_type & 7) != 0)) return ENC_E_UNSUPPORTED;
    constexpr uint32_t kGpuBits = CODEC_MODE_GPU | CODEC_MODE_GPU2;
    // Without the any-engine flag the answer comes from the row formed with Intel's prefix, and
    // either of the two graphics processor bits is enough.
    if (!(encode_type & kAnyEngine))
        return (CodecModeOf(m_EncodingMode, t | ENCODE_ENGINE_INTEL) & kGpuBits) ? S_OK : ENC_E_UNSUPPORTED;
    for (INT prefix : kEnginePrefixes)
        if (CodecModeOf(m_EncodingMode, prefix | t) & kGpuBits) return S_OK;
    return ENC_E_UNSUPPORTED;
}

// The probe runs until it has found something; later calls return the kept list. The list belongs
// to the filter, so callers must not free it. The first success also chooses a starting type and
// builds its default record if none was chosen before.
INT CEncodeFilter::GetSupportedEncoders(INT** list) {
    if (m_nSupportedTypes == 0) {
        DetectSupportedEncoders();
        if (m_nSupportedTypes == 0) return 0;
        if (m_iEncoderType == -1) {
            // H.264 on any engine is preferred; failing that, the supported types are tried in
            // list order until one resolves. The count is nonzero by now, so the probe check
            // inside ResolveEncoderType does not start another probe.
            INT t = ResolveEncoderType(m_pEncoderParam, static_cast<INT>(kAnyEngine | ENCODE_H264));
            for (INT i = 0; t == -1 && i < m_nSupportedTypes; ++i)
                t = ResolveEncoderType(m_pEncoderParam, m_pSupportedTypes[i] | static_cast<INT>(kAnyEngine));
            m_iEncoderType = t;
            if (t != -1) {
                const DWORD type = static_cast<DWORD>(t);
                CAutoLock lock(&m_csReceive);
                if (type & ENCODE_ENGINE_ATI) {
                    m_bUseSimpleCodecGraph = 1;
                } else if (!(type & ENCODE_ENGINE_NVIDIA)) {
                    // The engine must exist before the defaults are read: m_iEncoderType already
                    // names this type, so GetDefaultEncoderParam sees no change and would not
                    // create one itself.
                    CreateEncoder(t);
                    m_bUseSimpleCodecGraph = 0;
                } else if (m_bNvidiaCudaOnly) {
                    m_bUseSimpleCodecGraph = 1;
                }
                // The defaults are written straight into the new stored record. If it cannot be
                // allocated, the chosen type and the list still stand.
                if (ReplaceStoredRecord(*this, EncoderParamSizeOf(type), type)) {
                    KVLOG_Print(5, L"filter call GetDefaultEncoderParams");
                    GetDefaultEncoderParams(reinterpret_cast<PARAM_HEADER*>(m_pEncoderParam));
                }
            }
        }
    }
    if (list) *list = m_pSupportedTypes;
    return m_nSupportedTypes;
}
