// The H.264 codec object: chooses one of the three H.264 libraries (processor, OpenCL, CUDA)
// by graphics vendor and preset, converts the record into the library's parameter block,
// feeds frames and runs a delivery thread that hands each unit to the output callback. For
// the multiview profile it joins the two views of a picture into one unit.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

#include <KVH264Codec.h>

#include "engines/CodecObjectMap.h"
#include "engines/VidEncoder.h"
#include "engines/h264/H264Parser.h"

constexpr const wchar_t* kH264ProcessorLibrary = L"KVH264EncPro.dll";
constexpr const wchar_t* kH264OpenCLLibrary = L"KVH264EncCL.dll";
constexpr const wchar_t* kH264CudaLibrary = L"KVH264EncCuda.dll";
constexpr const wchar_t* kCudaDriverProbe = L"nvcuda.dll";

// Capability bits this object writes into the transform object's word.
constexpr DWORD kH264CapsProcessor = 0x1;
constexpr DWORD kH264CapsGpu = 0x2;
constexpr DWORD kH264CapsGpuExtra = 0x4;

enum H264LibraryKind { kH264KindProcessor = 0, kH264KindOpenCL = 1, kH264KindNvidia = 2 };

// The own H.264 codec's defaults (the wrappers that take the H.264 record build on them).
void WriteOwnH264Defaults(ENCODER_PARAM* param);

class CH264VidEncoder : public CVidEncoder {
public:
    explicit CH264VidEncoder(const CodecObjectArgs& args);
    ~CH264VidEncoder() override;

    HRESULT GetDefaultParameter(ENCODER_PARAM* param) override;
    HRESULT Open(DWORD vgaType) override;
    HRESULT Encode(SAMPLE_PARAM* frame) override;
    HRESULT Close() override;
    HRESULT ValidParameter(ENCODER_PARAM* param) override;
    HRESULT GetParameter(ENCODER_PARAM* param) override { return m_record.CopyOut(param); }
    HRESULT SetParameter(ENCODER_PARAM* param) override { return m_record.CopyIn(param); }
    HRESULT SetExtParam(VPP_PARAM*) override { return S_OK; }
    HRESULT UpdateBitrate(INT kbps, DWORD unused) override;
    HRESULT SetHeaderData(BYTE* data, DWORD length) override;
    HRESULT SetCallback(ENCODER_CALLBACK* callback) override { return m_output.Set(callback); }
    HRESULT Reset() override;
    HRESULT Flush(DWORD flag) override;

    // The library's parameter block for a record, with the header overrides when headers
    // were given.
    void ToCodecParam(const ENCODER_PARAM& record, H264_CODEC_PARAM* param) const;

    int LibraryKind() const { return m_kind; }
    bool HasHeaderData() const { return m_bHeader; }
    const H264_HEADER_STATE& HeaderState() const { return m_header; }
    LONG DeliveredUnits() const { return m_delivered.load(); }

private:
    static DWORD DeliverThread(LPVOID self);
    DWORD RunDelivery();
    // Binds the exports of the loaded library; false when a required one is missing.
    bool BindExports(bool needGpuQuery);
    // Ends the delivery thread (the library is told to stop first) and deletes the session;
    // the result of the delete, 0 without a session.
    HRESULT EndSession(bool stopLibrary);
    HRESULT DeleteSession();
    // Output buffers lent with frames, so that the multiview join knows how much it may write.
    void RememberLent(uint8_t* buffer, int32_t capacity);
    int64_t TakeLentCapacity(uint8_t* buffer);

    CCodecLibrary m_library;
    int m_kind = kH264KindProcessor;
    bool m_bHeader = false;
    CEncoderRecord m_record{ENCODER_PARAM_SIZE_H264};
    void* m_session = nullptr;
    PFN_KV264_Create m_pfnCreate = nullptr;
    PFN_KV264_Delete m_pfnDelete = nullptr;
    PFN_KV264_Deliver m_pfnDeliver = nullptr;
    PFN_KV264_Encode m_pfnEncode = nullptr;
    PFN_KV264_ReSet m_pfnReSet = nullptr;
    PFN_KV264_Dyn_UpdateBit m_pfnUpdateBit = nullptr;
    PFN_KV264_GetDefaultParameter m_pfnGetDefault = nullptr;
    PFN_KV264_ValidParameter m_pfnValid = nullptr;
    PFN_KV264_QueryGPUSupport m_pfnQueryGpu = nullptr;
    H264_HEADER_STATE m_header{};
    CDeliveryThread m_thread;
    CEncoderOutput m_output;
    std::atomic<LONG> m_delivered{0};

    // What the delivery thread of the running session reads, fixed when the session opens.
    int32_t m_runProfile = 0;
    int32_t m_runWidth = 0;
    int32_t m_runHeight = 0;

    // Guards m_lent; taken by the streaming thread (Encode) and the delivery thread.
    std::mutex m_lentLock;
    std::deque<std::pair<uint8_t*, int32_t>> m_lent;
};
