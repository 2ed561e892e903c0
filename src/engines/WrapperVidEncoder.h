// What the media-foundation, NVIDIA and Intel wrapper objects share. Their libraries take the
// output callback when a session is made and call it themselves from their own threads, so
// these objects have nothing of their own on the output path: they keep the callback, hand it
// over at session creation, and pass frames, the end of the stream and the session's end on.
#pragma once

#include <KVWrapperCodecs.h>

#include "engines/CodecObjectMap.h"
#include "engines/VidEncoder.h"

// The records the wrappers that take an H.264 record write as their defaults: the own H.264
// defaults with the differences every such wrapper shares (one thread, closed GOPs,
// pre-processing on, constant rate at quantisers of 20, 15 frames/s of source). The fields a
// wrapper leaves alone keep what the record held.
void WriteWrapperH264Defaults(ENCODER_PARAM* param);

class CWrapperVidEncoder : public CVidEncoder {
public:
    ~CWrapperVidEncoder() override;

    HRESULT Encode(SAMPLE_PARAM* frame) override;
    HRESULT Close() override { return DeleteSession(); }
    HRESULT SetHeaderData(BYTE*, DWORD) override { return S_OK; }
    HRESULT SetCallback(ENCODER_CALLBACK* callback) override;
    HRESULT Flush(DWORD flag) override;

    void* Session() const { return m_session; }
    LONG FramesIn() const { return m_framesIn; }

protected:
    using EncodeFn = int32_t (*)(void* session, SAMPLE_PARAM* frame);
    using SessionFn = int32_t (*)(void* session);

    CWrapperVidEncoder() = default;
    // The callback record handed to the library when it makes a session.
    ENCODER_CALLBACK CallbackRecord() const;
    // The empty frame that ends the stream, through Encode.
    HRESULT EncodeEnd();
    // Deletes the session when there is one: the delete's result, else 0.
    HRESULT DeleteSession();

    CCodecLibrary m_library;
    void* m_session = nullptr;
    EncodeFn m_pfnEncode = nullptr;
    SessionFn m_pfnDelete = nullptr;
    SessionFn m_pfnEnd = nullptr;
    void* m_pContext = nullptr;
    ENCODER_OUTPUT_FN m_pfnCallback = nullptr;
    LONG m_framesIn = 0;  // cleared by Open
};
