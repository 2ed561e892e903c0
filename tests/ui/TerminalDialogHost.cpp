// Shows the H.264 settings dialog in the terminal on a record of its own and, once the dialog
// has closed, writes the fields the terminal test looks at into the file named by the first
// argument (written whole, then renamed into place).
#include <cstdio>
#include <string>

#include <ui/tui.h>

#include "module/AlignedAlloc.h"
#include "ui/CodecDialogs.h"
#include "ui/EncodeProperty.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    KvTerminalRenderer renderer;
    KvSetDialogRenderer(&renderer);
    HRESULT hr = E_FAIL;
    auto* page = static_cast<CEncodeProperty*>(CEncodeProperty::CreateInstance(nullptr, &hr));
    if (!page) return 1;
    page->NonDelegatingAddRef();
    page->m_hrGpuSupport = 0;
    auto* record = static_cast<ENCODER_PARAM*>(AlignedAlloc64(ENCODER_PARAM_SIZE_H264));
    record->id = PARAM_ID_ENCODER;
    record->size = ENCODER_PARAM_SIZE_H264;
    record->video_format_type = ENCODE_H264;
    record->target_bit_rate = 4000;
    H264_ENCODER_PART& p = record->h264;
    p.profile = 77;
    p.level = 40;
    p.idr_interval = 31;
    p.successive_bframes = 2;
    p.thread_count = 4;
    p.maxnum_ref_forward = 1;
    p.rate_control_type = 1;
    p.top_field_first = -1;
    page->m_pParam = record;

    ShowH264Dialog(page);

    const std::string done = argv[1], writing = done + ".part";
    if (FILE* out = std::fopen(writing.c_str(), "w")) {
        std::fprintf(out, "idr_interval=%d\nsuccessive_bframes=%d\nprofile=%d\ntarget_bit_rate=%d\n", p.idr_interval,
                     p.successive_bframes, p.profile, record->target_bit_rate);
        std::fclose(out);
        std::rename(writing.c_str(), done.c_str());
    }
    KvSetDialogRenderer(nullptr);
    page->NonDelegatingRelease();
    return 0;
}
