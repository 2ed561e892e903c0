// The encoder's property page: lists the codec types the filter supports, shows the input
// geometry, edits the output size and aspect ratio, opens the chosen codec's settings dialog and
// applies the record to the filter through IEncodeFilter. It owns one encoder record, of the
// codec type chosen; the codec settings dialogs edit that record in place.
#pragma once

#include <dshow/proppage.h>
#include <dshow/uuids.h>

#include "IEncodeFilter.h"

class CEncodeProperty : public CBasePropertyPage {
public:
    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);
    CEncodeProperty(LPUNKNOWN outer, HRESULT* phr);
    ~CEncodeProperty() override;

    HRESULT OnConnect(IUnknown* object) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    HRESULT OnApplyChanges() override;
    INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    // The Settings button: S_OK once the dialog has closed, E_FAIL when none can open.
    HRESULT ShowCodecDialog();
    // Reads the open codec dialog back into the record (reached from a tab control only).
    int SaveCodecDialog();
    void OnTabChange();

    HWND PageWindow() const { return m_Dlg; }

    // What the codec settings dialogs work on.
    BOOL m_bParamFetched = FALSE;   // the record was filled since it was last made
    BOOL m_bInitialized = FALSE;    // commands mark the page dirty only while set
    ENCODER_PARAM* m_pParam = nullptr;  // of the chosen codec type; a block of that type's size
    IEncodeFilter* m_pEncodeFilter = nullptr;
    FOURCC_PARAM m_FourCCParam{};
    HWND m_hCodecDlg = nullptr;     // the codec dialog opened last
    HRESULT m_hrGpuSupport = 1;     // 0: the chosen type encodes on the GPU
    HRESULT m_hrCpuSupport = 0;     // 0: the chosen type encodes on the CPU
    INT* m_pSupportedTypes = nullptr;  // the filter's list, owned by the filter
    INT m_nSupportedTypes = 0;
    INT m_iCurSel = 0;

private:
    // The record for the type: the one held when it has that type, else a new zero-filled one
    // (*made set). Null when the type has no record size or the memory is short.
    ENCODER_PARAM* RecordFor(INT type, bool* made);
    void FreeRecord();
    // The type chosen in the format list; false when the list has no valid choice.
    bool ChosenType(INT* type);
    void FillFormatList();
};

// The name shown for a codec type id, and the size of its record ("NULL" and 0 for ids the
// page's tables have no place for).
const wchar_t* CodecTypeName(INT type);
UINT CodecRecordSize(INT type);
