#include "subpicture_source.h"

namespace {

KvRawVideoSourceConfig WithLargestBuffers(const KvSubPictureSourceConfig& config) {
    KvRawVideoSourceConfig c = config.stream;
    // A change to the largest size at a frame that never comes makes the buffers big enough
    // for any later request.
    KvVideoFormat largest = c.format;
    largest.width = config.maxWidth;
    largest.height = config.maxHeight;
    c.typeChanges[-1] = largest;
    return c;
}

}  // namespace

CSubPictureSource::CSubPictureSource(LPUNKNOWN pUnk, HRESULT* phr, const KvSubPictureSourceConfig& config)
    : CRawVideoSource(pUnk, phr, WithLargestBuffers(config)) {
    m_clsid = CLSID_KvSubPictureSource;
}

HRESULT CSubPictureSource::RequestSize(int width, int height) {
    KvVideoFormat f = m_config.format;
    const KvVideoFormat& largest = m_config.typeChanges.at(-1);
    if (width <= 0 || height <= 0 || width > largest.width || height > largest.height) return E_INVALIDARG;
    f.width = width;
    f.height = height;
    if (!KvFrameBytes(f)) return E_INVALIDARG;
    Stream()->QueueFormatChange(f);
    return S_OK;
}
