// The filter's output geometry: the record is completed by ComputeOutputGeometry
// (OutputGeometry.cpp), and the filter keeps the output size, whether it scales the frames
// itself, and the rectangles its pre-processing object scales between.
#include "filter/EncodeFilter.h"
#include "filter/OutputGeometry.h"
#include "imaging/FramePreprocessor.h"
#include "module/KVLog.h"

INT CEncodeFilter::ComputeOutputGeometry(ENCODER_PARAM* record) {
    if (record == nullptr) return 0;
    const OUTPUT_GEOMETRY_INPUT input{m_iSrcWidth, m_iSrcHeight, m_iAspectX, m_iAspectY, m_dFrameRate,
                                      m_VppParam.resize_mode};
    OUTPUT_GEOMETRY geometry{};
    ::ComputeOutputGeometry(record, input, &geometry);
    m_iOutWidth = geometry.outWidth;
    m_iOutHeight = geometry.outHeight;
    m_bNeedResize = geometry.needResize;
    const RECT whole = {0, 0, geometry.outWidth, geometry.outHeight};
    const auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    m_bScaleIsCopy = geometry.needResize && same(geometry.outputRect, whole) && same(geometry.sourceRect, whole) &&
                     geometry.outWidth % 2 == 0 && geometry.outHeight % 2 == 0;
    if (geometry.needResize && m_pFramePreprocessor) {
        const INT result = m_pFramePreprocessor->Init(&geometry.outputRect, &geometry.sourceRect, m_VppParam.resize_mode);
        if (result != IMG_OK) KVLOG_Print(5, L"CFramePreprocessor::Init failed %d", result);
    }
    return 0;
}
