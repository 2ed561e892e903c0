/*
 * Drives a property page that picks a codec type, edits that type's parameter record and sends it
 * to the filter. WM_INITDIALOG reads the filter's type list and current type, OnActivate loads the
 * record and shows it, ShowCodecDialog lets a codec dialog edit it, and OnApplyChanges reads the
 * page's fields and sends the record. These paths share one record, obtained through RecordFor,
 * which replaces it when the chosen type changes. OnConnect has to come first, because the filter
 * pointer it stores is the source of the list and the record.
 */
#include "ui/EncodeProperty.h"

#include <cmath>
#include <new>

#include <ui/text.h>
#include <win32/format.h>

#include "KVEncoderGuids.h"
#include "module/AlignedAlloc.h"
#include "ui/CodecDialog.h"
#include "ui/CodecDialogs.h"
#include "ui/Resources.h"

namespace {

namespace pg = page_ids;

constexpr int kTypeTableSize = 50;
constexpr INT kMaxSupportedTypes = 64;  // the filter's list holds at most 18
constexpr const wchar_t* kVersionText = L"Version:1.2.76.140\nJun 13 2012 16:52:26";

// The place of a codec type id in the page's tables: the format plus ten per engine group.
int CodecTypeIndex(INT type) {
    // Indexed by the engine bits, type >> 4. Several groups share a base, so their types share
    // names and record sizes. Group 2 with format 5 gives 20 + 5 = 25, the Intel H264 entry; group
    // 8 with format 5 gives 45, the NVIDIA one.
    static const int kGroupBase[] = {0, 10, 20, 20, 30, 30, 30, 30, 40};
    if (type < 0 || (type & ENCODE_ANY_ENGINE)) return -1;
    const int group = type >> 4;
    if (group >= static_cast<int>(std::size(kGroupBase))) return -1;
    const int index = (type & 15) + kGroupBase[group];
    // Formats run up to 15, so the last group can pass the end of the table: 40 + 12 = 52 is
    // refused.
    return index < kTypeTableSize ? index : -1;
}

}  // namespace

const wchar_t* CodecTypeName(INT type) {
    struct Name {
        int index;
        const wchar_t* name;
    };
    static const Name kNames[] = {
        {0, L"Mpeg-1"},        {1, L"Video CD"},    {2, L"Mpeg-2"},     {3, L"Super VCD"},  {4, L"DVD"},
        {5, L"H264"},          {6, L"MPEG4"},       {7, L"VC1"},        {8, L"MJPEG"},      {9, L"H263"},
        {15, L"MS H264"},      {22, L"Intel Mpeg-2"}, {24, L"Intel DVD"}, {25, L"Intel H264"}, {27, L"Intel VC1"},
        {32, L"ATI Mpeg-2"},   {34, L"ATI DVD"},    {35, L"ATI H264"},  {45, L"NVIDIA H264"},
    };
    // An unplaced type gives -1, which matches no entry, so it falls through to "NULL" like a
    // placed index that has no name.
    const int index = CodecTypeIndex(type);
    for (const Name& n : kNames)
        if (n.index == index) return n.name;
    return L"NULL";
}

UINT CodecRecordSize(INT type) {
    // One row of sizes by format, repeated for each engine group.
    static const UINT kRow[10] = {ENCODER_PARAM_SIZE_MPEG1, ENCODER_PARAM_SIZE_MPEG1, ENCODER_PARAM_SIZE_MPEG2,
                                  ENCODER_PARAM_SIZE_MPEG2, ENCODER_PARAM_SIZE_MPEG2, ENCODER_PARAM_SIZE_H264,
                                  ENCODER_PARAM_SIZE_MPEG4, ENCODER_PARAM_SIZE_VC1,   ENCODER_PARAM_SIZE_MJPEG,
                                  ENCODER_PARAM_SIZE_H263};
    const int index = CodecTypeIndex(type);
    // The remainder drops the engine group: indexes 5, 25 and 45 all take the H264 size. A type
    // can have a size here and still have no name in CodecTypeName.
    return index < 0 ? 0 : kRow[index % 10];
}

CUnknown* CEncodeProperty::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    // The non-throwing form of new gives null when memory is short, so the failure goes back
    // through phr and no exception crosses the COM boundary.
    auto* page = new (std::nothrow) CEncodeProperty(outer, phr);
    if (!page && phr) *phr = E_OUTOFMEMORY;
    return page;
}

CEncodeProperty::CEncodeProperty(LPUNKNOWN outer, HRESULT* phr)
    : CBasePropertyPage(nullptr, outer, IDD_ENCODE_PROPERTY, IDS_PAGE_TITLE) {
    RegisterEncoderResources();
    if (phr) *phr = S_OK;
}

CEncodeProperty::~CEncodeProperty() {
    m_bInitialized = FALSE;
    FreeRecord();
    if (m_pEncodeFilter) m_pEncodeFilter->Release();  // a frame that never disconnected
    // Another page may have taken the global since, so it is cleared only while it still points
    // here.
    if (g_pSettingsPage == this) g_pSettingsPage = nullptr;
}

void CEncodeProperty::FreeRecord() {
    AlignedFree64(m_pParam);
    m_pParam = nullptr;
}

// A change of type frees the old block, because record sizes differ by format; any pointer kept
// into the old record is then dead. The callers must store video_format_type in a new record
// themselves, or the next call would see a different type and throw the record away.
ENCODER_PARAM* CEncodeProperty::RecordFor(INT type, bool* made) {
    *made = false;
    if (m_pParam && m_pParam->video_format_type != static_cast<UINT>(type)) FreeRecord();
    if (m_pParam) return m_pParam;
    const UINT size = CodecRecordSize(type);
    if (size == 0) return nullptr;
    m_pParam = static_cast<ENCODER_PARAM*>(AlignedAlloc64(size));
    if (!m_pParam) return nullptr;
    m_pParam->size = size;
    *made = true;
    return m_pParam;
}

bool CEncodeProperty::ChosenType(INT* type) {
    int selection = -1;
    // The list position is used directly as an index into m_pSupportedTypes, so both must keep the
    // same order. A valid choice is also remembered in m_iCurSel, which OnActivate uses to pick
    // the type.
    if (m_nSupportedTypes <= 0 || !dlg::Selection(m_Dlg, pg::kFormatList, &selection) ||
        selection >= m_nSupportedTypes)
        return false;
    m_iCurSel = selection;
    *type = m_pSupportedTypes[selection];
    return true;
}

void CEncodeProperty::FillFormatList() {
    // A list that already has entries is left alone, so repeated calls neither duplicate the names
    // nor move the user's selection.
    if (dlg::ListCount(m_Dlg, pg::kFormatList) != 0) return;
    for (INT i = 0; i < m_nSupportedTypes; ++i) dlg::AddToList(m_Dlg, pg::kFormatList, CodecTypeName(m_pSupportedTypes[i]));
    dlg::Select(m_Dlg, pg::kFormatList, m_iCurSel);
}

HRESULT CEncodeProperty::OnConnect(IUnknown* object) {
    if (!object) return E_POINTER;
    IEncodeFilter* filter = nullptr;
    if (FAILED(object->QueryInterface(IID_IEncodeFilter, reinterpret_cast<void**>(&filter))) || !filter)
        return E_NOINTERFACE;
    // The new reference is already held at this point, so connecting the same filter again cannot
    // drop its last reference in between.
    if (m_pEncodeFilter) m_pEncodeFilter->Release();
    m_pEncodeFilter = filter;
    m_bInitialized = FALSE;
    return S_OK;
}

HRESULT CEncodeProperty::OnDisconnect() {
    if (!m_pEncodeFilter) return E_UNEXPECTED;
    m_pEncodeFilter->Release();
    m_pEncodeFilter = nullptr;
    return S_OK;
}

INT_PTR CEncodeProperty::OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CTLCOLORSTATIC:
            if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == pg::kVersion) {
                // The base class goes first so that the colours set next are the ones that stay.
                // The version text is drawn yellow on the black brush returned; a stock brush
                // needs no deletion.
                CBasePropertyPage::OnReceiveMessage(window, message, wParam, lParam);
                auto* dc = reinterpret_cast<HDC>(wParam);
                SetTextColor(dc, RGB(255, 255, 0));
                SetBkMode(dc, TRANSPARENT);
                return reinterpret_cast<INT_PTR>(GetStockObject(BLACK_BRUSH));
            }
            break;
        case WM_INITDIALOG: {
            if (!m_pEncodeFilter) break;
            INT* list = nullptr;
            INT count = m_pEncodeFilter->GetSupportedEncoders(&list);
            // A failed call or a missing list becomes an empty list, which OnActivate and
            // ShowCodecDialog refuse with E_FAIL.
            if (count <= 0 || !list) {
                count = 0;
                list = nullptr;
            }
            m_nSupportedTypes = std::min(count, kMaxSupportedTypes);
            m_pSupportedTypes = list;
            // The type starts as -1, so if GetParam leaves it untouched it should match no entry
            // and the first one stays selected.
            ENCODER_TYPE_PARAM current{PARAM_ID_ENCODER_TYPE, sizeof(ENCODER_TYPE_PARAM), -1};
            m_pEncodeFilter->GetParam(reinterpret_cast<PARAM_HEADER*>(&current));
            m_iCurSel = m_nSupportedTypes ? 0 : current.video_format_type;
            // Turns the current type into its list position: with types 5 and 8 in the list and 8
            // current, m_iCurSel becomes 1.
            for (INT i = 0; i < m_nSupportedTypes; ++i)
                if (m_pSupportedTypes[i] == current.video_format_type) {
                    m_iCurSel = i;
                    break;
                }
            break;
        }
        case WM_NOTIFY:
            if (LOWORD(wParam) == pg::kTabControl) OnTabChange();
            break;
        case WM_COMMAND:
            // Filling the edit fields in OnActivate also raises WM_COMMAND. The flag is still
            // clear then, so only changes made after the page is filled set m_bDirty.
            if (m_bInitialized) {
                m_bDirty = TRUE;
                if (m_pPageSite) m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
            }
            if (LOWORD(wParam) == pg::kSettings) ShowCodecDialog();
            return 1;
        default: break;
    }
    return CBasePropertyPage::OnReceiveMessage(window, message, wParam, lParam);
}

HRESULT CEncodeProperty::OnActivate() {
    SetDlgItemTextW(m_Dlg, pg::kVersion, kVersionText);
    // The count comes from WM_INITDIALOG, so that message must have been handled with a filter
    // connected before the page can be activated.
    if (m_nSupportedTypes <= 0 || !m_pEncodeFilter) return E_FAIL;
    FillFormatList();
    if (m_iCurSel < 0 || m_iCurSel >= m_nSupportedTypes) return E_FAIL;
    const INT type = m_pSupportedTypes[m_iCurSel];
    bool made = false;
    ENCODER_PARAM* record = RecordFor(type, &made);
    if (!record) return E_OUTOFMEMORY;
    record->video_format_type = static_cast<UINT>(type);
    record->id = PARAM_ID_ENCODER;
    // Read on every activation, even when the record was kept, so the page shows the filter's
    // present values and not earlier edits that were never applied.
    m_pEncodeFilter->GetParam(reinterpret_cast<PARAM_HEADER*>(record));

    m_FourCCParam = FOURCC_PARAM{PARAM_ID_FOURCC, sizeof(FOURCC_PARAM), 0};
    m_pEncodeFilter->GetParam(reinterpret_cast<PARAM_HEADER*>(&m_FourCCParam));
    // Compares the whole id, so only H264 without engine bits is queried here. Other types are
    // marked as encoding on the GPU and not on the CPU; ShowCodecDialog queries again for H264 of
    // any engine.
    if (type == ENCODE_H264) {
        m_hrGpuSupport = m_pEncodeFilter->QuerySupportType(type, ENC_MODE_GPU);
        m_hrCpuSupport = m_pEncodeFilter->QuerySupportType(type, ENC_MODE_CPU);
    } else {
        m_hrGpuSupport = 0;
        m_hrCpuSupport = 1;
    }
    if (m_pPageSite) m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);

    dlg::ShowNumber(m_Dlg, pg::kWidth, record->width);
    dlg::ShowNumber(m_Dlg, pg::kHeight, record->height);
    dlg::ShowNumber(m_Dlg, pg::kTargetHeight, record->target_height);
    dlg::ShowNumber(m_Dlg, pg::kTargetWidth, record->target_width);
    SetDlgItemTextW(m_Dlg, pg::kFrameRate, KvFormat(L"%3.2f", record->frame_rate).c_str());
    dlg::ShowNumber(m_Dlg, pg::kAspectX, record->aspect_ratio_x);
    dlg::ShowNumber(m_Dlg, pg::kAspectY, record->aspect_ratio_y);
    SetDlgItemTextW(m_Dlg, pg::kTargetFrameRate, KvFormat(L"%3.2f", record->target_frame_rate).c_str());
    // A disabled field also tells OnApplyChanges not to read the rate back: 23.976 shows as 23.98,
    // and reading that would change the record.
    dlg::Enable(m_Dlg, pg::kTargetFrameRate, false);
    dlg::ShowNumber(m_Dlg, pg::kTargetAspectX, record->target_aspect_x);
    dlg::ShowNumber(m_Dlg, pg::kTargetAspectY, record->target_aspect_y);

    // Set only after the fields are filled, so that filling them does not count as an edit.
    m_bInitialized = TRUE;
    OnTabChange();
    return S_OK;
}

HRESULT CEncodeProperty::OnDeactivate() {
    m_bInitialized = FALSE;
    return S_OK;
}

HRESULT CEncodeProperty::ShowCodecDialog() {
    if (m_nSupportedTypes <= 0 || !m_pEncodeFilter) return E_FAIL;
    FillFormatList();
    INT type = 0;
    if (!ChosenType(&type)) return E_FAIL;
    bool made = false;
    ENCODER_PARAM* record = RecordFor(type, &made);
    if (!record) return E_OUTOFMEMORY;
    // A new record holds no filter values yet, so it must be fetched. A kept one is fetched only
    // the first time, which lets edits from an earlier visit to the dialog survive until Apply.
    if (made) m_bParamFetched = FALSE;
    record->video_format_type = static_cast<UINT>(type);
    record->id = PARAM_ID_ENCODER;
    if (!m_bParamFetched) {
        m_pEncodeFilter->GetParam(reinterpret_cast<PARAM_HEADER*>(record));
        m_bParamFetched = TRUE;
    }
    // The choice goes by format, so the engine variants of a codec open the same dialog. What the
    // dialog functions return is not looked at.
    switch (EncodeFormatOf(static_cast<UINT>(type))) {
        case ENCODE_MPEG1:
        case ENCODE_VCD: ShowMpeg1Dialog(this); break;
        case ENCODE_MPEG2:
        case ENCODE_SVCD:
        case ENCODE_DVD: ShowMpeg2Dialog(this); break;
        case ENCODE_H264:
            m_hrGpuSupport = m_pEncodeFilter->QuerySupportType(type, ENC_MODE_GPU);
            m_hrCpuSupport = m_pEncodeFilter->QuerySupportType(type, ENC_MODE_CPU);
            ShowH264Dialog(this);
            break;
        case ENCODE_MPEG4: ShowMpeg4Dialog(this); break;
        case ENCODE_VC1: ShowWMVDialog(this); break;
        case ENCODE_MJPEG: ShowMJPEGDialog(this); break;
        case ENCODE_H263: ShowH263Dialog(this); break;
        default: return E_FAIL;
    }
    return S_OK;
}

HRESULT CEncodeProperty::OnApplyChanges() {
    if (!m_pEncodeFilter) return E_UNEXPECTED;
    INT type = 0;
    if (!ChosenType(&type)) return E_FAIL;
    // The old record goes before the mode is sent, so a new one is made and read only after the
    // filter has been told the chosen type.
    if (m_pParam && m_pParam->video_format_type != static_cast<UINT>(type)) FreeRecord();
    ENCODE_MODE_PARAM mode{PARAM_ID_ENCODE_MODE, sizeof(ENCODE_MODE_PARAM), 3, type};
    m_pEncodeFilter->SetParam(reinterpret_cast<PARAM_HEADER*>(&mode));
    bool made = false;
    ENCODER_PARAM* record = RecordFor(type, &made);
    if (!record) return E_OUTOFMEMORY;
    // Every Apply sends the whole record: the bit-rate change below leaves the id 0x600 behind.
    record->id = PARAM_ID_ENCODER;
    // A new record takes the filter's values first; the fields read below then replace just the
    // ones this page shows, and the codec's own settings keep what the filter reported.
    if (made) {
        record->video_format_type = static_cast<UINT>(type);
        m_pEncodeFilter->GetParam(reinterpret_cast<PARAM_HEADER*>(record));
    }

    record->target_height = dlg::ReadNumber(m_Dlg, pg::kTargetHeight);
    record->target_width = dlg::ReadNumber(m_Dlg, pg::kTargetWidth);
    record->video_format_type = static_cast<UINT>(type);
    record->target_aspect_x = dlg::ReadNumber(m_Dlg, pg::kTargetAspectX);
    record->target_aspect_y = dlg::ReadNumber(m_Dlg, pg::kTargetAspectY);
    record->aspect_ratio_x = dlg::ReadNumber(m_Dlg, pg::kAspectX);
    record->aspect_ratio_y = dlg::ReadNumber(m_Dlg, pg::kAspectY);
    // The field shows the rate rounded to two decimals; read back only what a person could edit.
    if (IsWindowEnabled(GetDlgItem(m_Dlg, pg::kTargetFrameRate))) {
        double rate = 0.0;
        // Text that does not scan, an infinity, a NaN or a negative number all become 0, so the
        // record never carries such a rate to the filter.
        if (!KvScanDouble(dlg::ReadText(m_Dlg, pg::kTargetFrameRate, 100).c_str(), 0, &rate) || !std::isfinite(rate) ||
            rate < 0.0)
            rate = 0.0;
        record->target_frame_rate = rate;
    }

    const HRESULT hr = m_pEncodeFilter->SetParam(reinterpret_cast<PARAM_HEADER*>(record));
    // Any result but S_OK counts as a refusal, S_FALSE included. The bit-rate change is then not
    // sent and the record keeps the values just read.
    if (hr != 0) {
        MessageBoxW(nullptr, L"invalid parameter setting", L"waring", MB_OK);
        return hr;
    }
    // The same record goes out a second time under another id, after the full settings were
    // accepted. The result of this second call does not affect Apply.
    record->id = PARAM_ID_BITRATE_CHANGE;
    m_pEncodeFilter->SetParam(reinterpret_cast<PARAM_HEADER*>(record));
    return 0;
}

void CEncodeProperty::OnTabChange() {
    HWND tab = GetDlgItem(m_Dlg, pg::kTabControl);
    if (!tab || !SaveCodecDialog()) return;
    SendMessageW(tab, TCM_GETCURSEL, 0, 0);
    RECT rect{};
    GetWindowRect(tab, &rect);
}

// Returns 1 when there is nothing to save, such as no choice in the list or a format without a
// case here, so that OnTabChange carries on. Otherwise the codec's own save function decides.
int CEncodeProperty::SaveCodecDialog() {
    INT type = 0;
    if (!ChosenType(&type)) return 1;
    bool made = false;
    ENCODER_PARAM* record = RecordFor(type, &made);
    if (!record) return 1;
    record->video_format_type = static_cast<UINT>(type);
    switch (EncodeFormatOf(static_cast<UINT>(type))) {
        case ENCODE_MPEG1:
        case ENCODE_VCD: return SaveMpeg1Dialog(this);
        case ENCODE_MPEG2:
        case ENCODE_SVCD:
        case ENCODE_DVD: return SaveMpeg2Dialog(this);
        case ENCODE_H264: return SaveH264Dialog(this);
        case ENCODE_MPEG4: return SaveMpeg4Dialog(this);
        case ENCODE_VC1: return SaveWMVDialog(this);
        default: return 1;
    }
}
