/*
 * Shows one COM property page inside a dialog that adds OK, Cancel and Apply, and also supplies
 * the dialogs that CBasePropertyPage objects live in. Open creates the frame window, gives the
 * page a Site, hands it the object and activates it; the buttons come last. Clicks enter through
 * FrameProc and become Ok, Cancel or Apply, while the page reports back through Site to
 * OnStatusChange, which drives the Apply button. Close undoes Open and may be repeated. Run adds
 * the modal loop, and OleCreatePropertyFrame makes the page from its class id and runs a frame for
 * it.
 */
#include "property_frame.h"

#include <com/com.h>
#include <dshow/combase.h>
#include <dshow/proppage.h>

#include "renderer.h"
#include "resources.h"
#include "view.h"

namespace {

// The same units serve the frame's template, the page rectangle and the button rectangles, so
// sizes are added without conversion.
constexpr short kMargin = 4;
constexpr short kButtonWidth = 50, kButtonHeight = 14;

// Dialogs of CBasePropertyPage: the page comes as the creation parameter and every message of
// its dialog goes to the page.
INT_PTR PageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Stored before the lookup below, so the page already receives WM_INITDIALOG itself. Messages
    // that arrive earlier find no page and get FALSE.
    if (message == WM_INITDIALOG) SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
    auto* page = reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
    return page ? page->DialogMessage(dialog, message, wParam, lParam) : FALSE;
}

class PageHost final : public KvPropertyPageHost {
public:
    HWND CreatePageDialog(CBasePropertyPage* page, HMODULE module, int dialogId, HWND parent) override {
        return CreateDialogParamW(module, dialogId, parent, PageDialogProc, reinterpret_cast<LPARAM>(page));
    }
    void DestroyPageDialog(HWND dialog) override { DestroyWindow(dialog); }
    void MovePageDialog(HWND dialog, const RECT& r) override {
        MoveWindow(dialog, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    }
    void ShowPageDialog(HWND dialog, UINT command) override { ShowWindow(dialog, static_cast<int>(command)); }
    SIZE PageDialogSize(HMODULE module, int dialogId) override {
        SIZE size{0, 0};
        // The result can be ignored: without such a template, size stays 0 by 0.
        KvDialogTemplateSize(module, dialogId, &size);
        return size;
    }
    std::wstring LoadResourceString(HMODULE module, int stringId) override {
        LPCWSTR text = nullptr;
        // With a buffer length of 0, LoadStringW stores a pointer to its own text where the buffer
        // would be, hence the address of text as the argument. The characters are copied at once,
        // using the returned length.
        const int n = LoadStringW(module, static_cast<UINT>(stringId), reinterpret_cast<LPWSTR>(&text), 0);
        return n > 0 && text ? std::wstring(text, static_cast<size_t>(n)) : std::wstring();
    }
};

}  // namespace

void KvInstallPropertyPageHost() {
    // One host for the whole process; a repeated call installs the same object again.
    static PageHost host;
    KvSetPropertyPageHost(&host);
}

namespace {
// Pages are shown by this core as soon as it is loaded: a host may ask a page for its title and
// size before any frame exists.
const bool g_pageHostInstalled = (KvInstallPropertyPageHost(), true);
}  // namespace

// The page holds a counted reference to its site and may keep it longer than the frame lives. The
// site is therefore an object of its own, and Detach cuts its pointer back to the frame.
class KvPropertyFrame::Site final : public KvRefCounted<Site, IPropertyPageSite> {
public:
    explicit Site(KvPropertyFrame* frame) : m_frame(frame) {}
    void Detach() { m_frame = nullptr; }

    HRESULT OnStatusChange(DWORD flags) override {
        // After Detach a late report is still answered with S_OK, but goes nowhere.
        if (m_frame) m_frame->OnStatusChange(flags);
        return S_OK;
    }
    HRESULT GetLocaleID(LCID* locale) override {
        CheckPointer(locale, E_POINTER);
        *locale = 0x409;
        return S_OK;
    }
    HRESULT GetPageContainer(IUnknown** container) override {
        if (container) *container = nullptr;
        return E_NOTIMPL;
    }
    // S_FALSE tells the page that the site did not use the key.
    HRESULT TranslateAccelerator(tagMSG*) override { return S_FALSE; }

private:
    friend class KvRefCounted<Site, IPropertyPageSite>;
    // Private, so that the object goes through its reference count and not through a direct
    // delete.
    ~Site() = default;
    KvPropertyFrame* m_frame;
};

KvPropertyFrame::KvPropertyFrame(IUnknown* object, IPropertyPage* page, HWND owner, std::wstring caption)
    : m_object(object), m_page(page), m_owner(owner), m_caption(std::move(caption)) {
    // The frame keeps its own references to both. Null is accepted here and refused later by Open.
    if (m_object) m_object->AddRef();
    if (m_page) m_page->AddRef();
}

KvPropertyFrame::~KvPropertyFrame() {
    // Must come before the releases, because Close still calls the page.
    Close();
    if (m_page) m_page->Release();
    if (m_object) m_object->Release();
}

HRESULT KvPropertyFrame::Open() {
    if (!m_page || !m_object) return E_POINTER;
    if (m_window) return E_UNEXPECTED;
    PROPPAGEINFO info{};
    HRESULT hr = m_page->GetPageInfo(&info);
    if (FAILED(hr)) return hr;
    std::wstring title = info.pszTitle ? info.pszTitle : L"";
    // The page allocated the title and the caller frees it, so it is copied first.
    CoTaskMemFree(info.pszTitle);
    if (m_caption.empty()) m_caption = title;

    // The width has a margin on either side; the height has three: above the page, between page
    // and buttons, and below the buttons. A page of 200 by 100 gives a frame of 208 by 126, with
    // buttons at y = 126 - 4 - 14 = 108, 4 below the page's end at 104.
    const short width = static_cast<short>(info.size.cx + 2 * kMargin);
    const short height = static_cast<short>(info.size.cy + 3 * kMargin + kButtonHeight);
    const KvDialogTemplate frame{0, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME | DS_CENTER,
                                 0, 0, width, height, m_caption.c_str(), L"MS Shell Dlg", 8, {}};
    m_window = CreateDialogIndirectParamW(nullptr, &frame, m_owner, FrameProc, reinterpret_cast<LPARAM>(this));
    if (!m_window) return E_OUTOFMEMORY;

    m_site = new Site(this);
    // Cleared before the page is called, since it may report itself dirty during the calls below.
    // Apply does not exist yet then, so SetApplyEnabled just records the state, and the button is
    // created to match.
    m_applyEnabled = false;
    hr = m_page->SetPageSite(m_site);
    if (SUCCEEDED(hr)) hr = m_page->SetObjects(1, &m_object);
    const RECT pageRect{kMargin, kMargin, kMargin + info.size.cx, kMargin + info.size.cy};
    if (SUCCEEDED(hr)) hr = m_page->Activate(m_window, &pageRect, TRUE);
    if (FAILED(hr)) {
        Close();  // what did not start answers E_UNEXPECTED and is left
        return hr;
    }
    // After the page, so that Tab reaches the page's controls first.
    const int y = height - kMargin - kButtonHeight;
    struct Button {
        int id;
        LPCWSTR text;
        DWORD style;
    } const buttons[] = {{IDOK, L"OK", BS_DEFPUSHBUTTON},
                         {IDCANCEL, L"Cancel", BS_PUSHBUTTON},
                         {KV_ID_APPLY, L"Apply", BS_PUSHBUTTON | (m_applyEnabled ? 0 : WS_DISABLED)}};
    // The row is aligned right: at a width of 208 the buttons start at 46, 100 and 154, and the
    // last ends at 204, one margin from the edge.
    int x = width - 3 * (kButtonWidth + kMargin);
    for (const Button& b : buttons) {
        CreateWindowExW(0, WC_BUTTONW, b.text, b.style | WS_CHILD | WS_VISIBLE | WS_TABSTOP, x, y, kButtonWidth,
                        kButtonHeight, m_window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(b.id)), nullptr, nullptr);
        x += kButtonWidth + kMargin;
    }
    return S_OK;
}

HWND KvPropertyFrame::PageWindow() const {
    for (HWND child : KvChildWindows(m_window)) {
        KvWindowView view;
        if (KvViewWindow(child, &view) && view.kind == KvControlKind::Dialog) return child;
    }
    return nullptr;
}

void KvPropertyFrame::SetApplyEnabled(bool enabled) {
    m_applyEnabled = enabled;
    if (HWND apply = m_window ? GetDlgItem(m_window, KV_ID_APPLY) : nullptr) EnableWindow(apply, enabled);
}

void KvPropertyFrame::OnStatusChange(DWORD flags) {
    m_statusChanges.push_back(flags);
    // Other flags are recorded without touching the button; a report from the page can enable
    // Apply but not disable it.
    if (flags & PROPPAGESTATUS_DIRTY) SetApplyEnabled(true);
}

HRESULT KvPropertyFrame::Apply() {
    if (!m_window) return E_UNEXPECTED;
    const HRESULT hr = m_page->Apply();
    // A clean page answers S_FALSE, which is also a success code, so the result is compared with
    // S_OK itself.
    if (SUCCEEDED(hr)) SetApplyEnabled(m_page->IsPageDirty() == S_OK);
    return hr;
}

HRESULT KvPropertyFrame::Ok() {
    if (!m_window) return E_UNEXPECTED;
    const HRESULT hr = m_page->Apply();
    if (FAILED(hr)) return hr;
    // Under Run the modal loop is still using the window, so it is just told to end and Run closes
    // the frame afterwards. Without a loop the frame closes here.
    if (m_running) EndDialog(m_window, IDOK);
    else Close();
    return hr;
}

void KvPropertyFrame::Cancel() {
    if (m_running) EndDialog(m_window, IDCANCEL);
    else Close();
}

void KvPropertyFrame::Close() {
    if (!m_window) return;
    // The page leaves first, while its parent window and site still exist. Clearing objects and
    // site lets it drop its references, and Detach comes before the frame gives up its own
    // reference to the site.
    m_page->Deactivate();
    m_page->SetObjects(0, nullptr);
    m_page->SetPageSite(nullptr);
    m_site->Detach();
    m_site->Release();
    m_site = nullptr;
    DestroyWindow(m_window);
    m_window = nullptr;
}

INT_PTR KvPropertyFrame::Run() {
    if (!m_window && FAILED(Open())) return -1;
    m_running = true;
    const INT_PTR result = KvRunModal(m_window);
    m_running = false;
    Close();
    return result;
}

INT_PTR KvPropertyFrame::FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
        // Neither the page nor the buttons exist yet, so there is no control to give the focus to.
        return FALSE;
    }
    auto* frame = reinterpret_cast<KvPropertyFrame*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!frame || message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
    switch (LOWORD(wParam)) {
        case IDOK: frame->Ok(); return TRUE;
        case IDCANCEL: frame->Cancel(); return TRUE;
        case KV_ID_APPLY: frame->Apply(); return TRUE;
        default: return FALSE;
    }
}

HRESULT OleCreatePropertyFrame(HWND owner, UINT, UINT, LPCOLESTR caption, ULONG objectCount, IUnknown** objects,
                               ULONG pageCount, const CLSID* pages, LCID, DWORD, LPVOID) {
    if (objectCount == 0 || !objects || !objects[0] || pageCount == 0 || !pages) return E_INVALIDARG;
    if (objectCount > 1 || pageCount > 1) return E_NOTIMPL;
    IPropertyPage* page = nullptr;
    HRESULT hr = CoCreateInstance(pages[0], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                  reinterpret_cast<void**>(&page));
    if (FAILED(hr)) return hr;
    INT_PTR result = -1;
    {
        KvPropertyFrame frame(objects[0], page, owner, caption ? caption : L"");
        // The frame holds its own reference to the page and is gone at the end of this block; the
        // reference from CoCreateInstance is released after it.
        result = frame.Run();
    }
    page->Release();
    // IDOK and IDCANCEL are both positive, so the caller gets S_OK for either; -1 from Run becomes
    // E_FAIL.
    return result < 0 ? E_FAIL : S_OK;
}
