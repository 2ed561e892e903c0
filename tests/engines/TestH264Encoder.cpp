/*
 * Runs the fake library with one session and one delivery thread per object. Open creates the
 * session from the stored record and starts the thread; Encode feeds frames in, while the thread
 * pulls units out and passes them to the output callback. The thread uses the session pointer
 * without a lock, so it is always joined before the session is deleted. Reset drops undelivered
 * units, Flush delivers them first.
 */
#include "TestH264Encoder.h"

#include <KVCodecTypes.h>
#include <engines/IKVTransformObject.h>

std::atomic<int> CTestH264Encoder::s_destroyed{0};

// The result starts as E_FAIL, so both early returns report failure without setting it again.
CTestH264Encoder::CTestH264Encoder(const CodecObjectArgs& args) {
    *args.result = E_FAIL;
    if (!m_library.Load(kFakeH264Library)) return;
    bool found = m_library.Bind(m_pfnCreate, "KV264_Create") && m_library.Bind(m_pfnDelete, "KV264_Delete") &&
                 m_library.Bind(m_pfnDeliver, "KV264_Deliver") && m_library.Bind(m_pfnEncode, "KV264_Encode") &&
                 m_library.Bind(m_pfnReSet, "KV264_ReSet");
    m_library.Bind(m_pfnUpdateBit, "KV264_Dyn_UpdateBit");  // optional
    found = found && m_library.Bind(m_pfnGetDefault, "KV264_GetDefaultParameter") &&
            m_library.Bind(m_pfnValid, "KV264_ValidParameter");
    if (!found) {
        m_library.Free();
        return;
    }
    GetDefaultParameter(&m_record.Param());
    *args.caps = KV_CAPS_CPU;
    *args.result = S_OK;
}

CTestH264Encoder::~CTestH264Encoder() {
    EndThread();
    DeleteSession();
    ++s_destroyed;
}

HRESULT CTestH264Encoder::GetDefaultParameter(ENCODER_PARAM* param) {
    if (!param) return E_POINTER;
    // The lock is needed even though param comes from outside, because the constructor passes the
    // stored record itself.
    CRecordLock hold(m_record.Lock());
    param->width = 176;
    param->height = 144;
    param->target_bit_rate = 3000;
    param->h264.profile = 77;
    param->h264.level = 41;
    param->h264.idr_interval = 15;
    param->h264.delay = 0.5;
    return S_OK;
}

FAKE_H264_PARAM CTestH264Encoder::ToCodecParam(const ENCODER_PARAM& param) const {
    return FAKE_H264_PARAM{param.width, param.height, param.target_bit_rate, param.h264.idr_interval};
}

HRESULT CTestH264Encoder::ValidParameter(ENCODER_PARAM* param) {
    if (!param) return E_POINTER;
    FAKE_H264_PARAM block;
    {
        CRecordLock hold(m_record.Lock());
        block = ToCodecParam(*param);
    }
    // The library answer is passed on as it is: a width of 0 gives 1 from the fake. The record
    // lock is already released by then.
    return GuardedLibraryCall(m_pfnValid, &block);
}

HRESULT CTestH264Encoder::Open(DWORD) {
    // Opening again first ends the previous run, in the order that the thread needs.
    EndThread();
    DeleteSession();
    if (!m_library.IsLoaded()) return E_FAIL;
    FAKE_H264_PARAM block = ToCodecParam(m_record.Param());
    if (GuardedLibraryCall(m_pfnCreate, &block, &m_session) != 0) {
        m_session = nullptr;
        return E_OUTOFMEMORY;
    }
    m_thread = CreateThread(nullptr, 0, &CTestH264Encoder::DeliverThread, this, 0, nullptr);
    return m_thread ? S_OK : E_FAIL;
}

DWORD CTestH264Encoder::DeliverThread(LPVOID self) {
    auto* encoder = static_cast<CTestH264Encoder*>(self);
    // Checked once, at thread start, so the callback has to be set before Open. Without one the
    // thread leaves at once and the units stay queued.
    if (!encoder->m_output.IsSet()) return 0;
    for (;;) {
        FAKE_H264_UNIT unit{};
        HRESULT hr = GuardedLibraryCall(encoder->m_pfnDeliver, encoder->m_session, &unit);
        // E_FAIL ends the loop as well, since a call that kept failing would otherwise be repeated
        // without end.
        if (hr == kFakeDeliverEnd || hr == E_FAIL) break;
        if (hr != kFakeDeliverUnit || !unit.data) continue;
        ENCODED_FRAME_DESC desc{};
        desc.rtStart = unit.rtStart;
        desc.rtStop = unit.rtStop;
        desc.pbData = unit.data;
        desc.cbData = unit.length;
        desc.dwCodecWord = unit.codecWord;
        desc.nFrameType = unit.type;
        encoder->m_output.Deliver(&desc);
    }
    return 0;
}

HRESULT CTestH264Encoder::Encode(SAMPLE_PARAM* frame) {
    if (!frame) return E_POINTER;
    if (!m_session) return E_FAIL;
    FAKE_H264_FRAME in{frame->pbYUV, frame->pbU,   frame->pbV,   frame->pbOut,
                       frame->cbOut, 0,            frame->rtStart, frame->rtStop,
                       frame->bDiscontinuity ? 1 : 0};
    HRESULT hr = GuardedLibraryCall(m_pfnEncode, m_session, &in);
    // Copied back on failure too; the word is then still the 0 it was given above, because the
    // fake writes it only for an accepted frame.
    frame->dwCodecWord = in.codecWord;
    return hr == 0 ? S_OK : E_FAIL;
}

void CTestH264Encoder::EndThread() {
    if (!m_thread) return;
    // Wakes a thread blocked in KV264_Deliver. Without this the infinite wait below might never
    // return.
    if (m_session) GuardedLibraryCall(m_pfnReSet, m_session);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
}

HRESULT CTestH264Encoder::DeleteSession() {
    if (!m_session) return S_OK;
    HRESULT hr = GuardedLibraryCall(m_pfnDelete, m_session);
    m_session = nullptr;
    return hr;
}

HRESULT CTestH264Encoder::Reset() {
    EndThread();
    return DeleteSession();
}

HRESULT CTestH264Encoder::Flush(DWORD) {
    HRESULT hr = S_OK;
    if (m_thread) {
        SAMPLE_PARAM empty{};
        // Null picture and output pointers tell the fake that the stream has ended. Queued units
        // survive this, so the wait below lasts until the thread has delivered them.
        hr = Encode(&empty);
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    // With a session open, the result of deleting it replaces that of the end frame.
    return m_session ? DeleteSession() : hr;
}

HRESULT CTestH264Encoder::Close() { return Reset(); }

HRESULT CTestH264Encoder::UpdateBitrate(INT kbps, DWORD) {
    if (!m_session || !m_pfnUpdateBit) return -1;
    return GuardedLibraryCall(m_pfnUpdateBit, m_session, kbps);
}
