// What the page and dialog tests share: a page of their own, a record for it, and a codec dialog
// opened on it with a script.
#pragma once

#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <ui/uitest.h>

#include "module/AlignedAlloc.h"
#include "ui/CodecDialog.h"
#include "ui/CodecDialogs.h"
#include "ui/EncodeProperty.h"
#include "ui/Resources.h"

namespace kvtest {

inline CEncodeProperty* NewPage() {
    HRESULT hr = E_FAIL;
    auto* page = static_cast<CEncodeProperty*>(CEncodeProperty::CreateInstance(nullptr, &hr));
    EXPECT_EQ(hr, S_OK);
    page->NonDelegatingAddRef();
    return page;
}

inline std::vector<unsigned char> BytesOf(const ENCODER_PARAM* record) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(record);
    return std::vector<unsigned char>(bytes, bytes + record->size);
}

// A page holding a zero-filled record of one codec type, as the Settings button leaves it.
class CodecDialogTest : public testing::Test {
protected:
    void SetUp() override { m_page = NewPage(); }
    void TearDown() override { m_page->NonDelegatingRelease(); }

    ENCODER_PARAM& NewRecord(UINT type) {
        const UINT size = EncoderParamSizeOf(type);
        AlignedFree64(m_page->m_pParam);
        m_page->m_pParam = static_cast<ENCODER_PARAM*>(AlignedAlloc64(size));
        m_page->m_pParam->id = PARAM_ID_ENCODER;
        m_page->m_pParam->size = size;
        m_page->m_pParam->video_format_type = type;
        return *m_page->m_pParam;
    }
    ENCODER_PARAM& Record() { return *m_page->m_pParam; }
    std::vector<unsigned char> Bytes() { return BytesOf(m_page->m_pParam); }

    // Opens the dialog through its launcher; the script runs in its modal loop and must end it.
    void Open(int (*show)(CEncodeProperty*), int templateId, std::function<void(HWND)> script) {
        uitest::ExpectModal(templateId, std::move(script));
        EXPECT_EQ(show(m_page), 0);
    }
    // Opens the dialog and presses OK (or Cancel) after the edits.
    void Ok(int (*show)(CEncodeProperty*), int templateId, std::function<void(HWND)> edits = {}) {
        Open(show, templateId, [&](HWND d) {
            if (edits) edits(d);
            EXPECT_TRUE(uitest::Click(d, IDOK));
        });
    }
    void Cancel(int (*show)(CEncodeProperty*), int templateId, std::function<void(HWND)> edits = {}) {
        Open(show, templateId, [&](HWND d) {
            if (edits) edits(d);
            EXPECT_TRUE(uitest::Click(d, IDCANCEL));
        });
    }

    uitest::Session m_session;
    CEncodeProperty* m_page = nullptr;
};

}  // namespace kvtest
