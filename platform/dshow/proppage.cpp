/*
 * Runs the IPropertyPage life cycle over dialogs that an installed KvPropertyPageHost creates,
 * moves, shows and destroys. A page gets its site and object through SetPageSite and SetObjects,
 * and its window exists from Activate to Deactivate; Show and Move fail outside that span. Apply
 * hands changes to the derived page's OnApplyChanges. The host pointer is shared by all pages and
 * may be null, so each method that needs it loads it once and tests that copy.
 */
#include "proppage.h"

#include <cwchar>

#include <win32/module.h>

namespace {
// Atomic because it can be replaced while pages read it. The host is not owned here and has to
// outlive its use by the pages.
std::atomic<KvPropertyPageHost*> g_pageHost{nullptr};
}

void KvSetPropertyPageHost(KvPropertyPageHost* host) { g_pageHost = host; }
KvPropertyPageHost* KvGetPropertyPageHost() { return g_pageHost; }

CBasePropertyPage::CBasePropertyPage(LPCTSTR pName, LPUNKNOWN pUnk, int DialogId, int TitleId)
    : CUnknown(pName, pUnk), m_TitleId(TitleId), m_DialogId(DialogId) {}

CBasePropertyPage::~CBasePropertyPage() {
    if (m_pPageSite) m_pPageSite->Release();
}

HRESULT CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Zero is the dialog procedure's answer for a message that was not handled.
INT_PTR CBasePropertyPage::OnReceiveMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }

INT_PTR CBasePropertyPage::DialogMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // The first message can arrive while CreatePageDialog is still running, so m_Dlg may be set
    // while m_hwnd is still null.
    if (!m_Dlg) m_Dlg = hwnd;
    return OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}

// Finds the module from the object's vtable, which lies in the image that defines the derived
// class. VirtualQuery gives the allocation base of that address, and for a loaded image this is
// its HMODULE.
HMODULE CBasePropertyPage::ResourceModule() const {
    MEMORY_BASIC_INFORMATION info = {};
    const void* vtable = *reinterpret_cast<const void* const*>(static_cast<const INonDelegatingUnknown*>(this));
    if (!VirtualQuery(vtable, &info, sizeof(info))) return nullptr;
    return static_cast<HMODULE>(info.AllocationBase);
}

HRESULT CBasePropertyPage::SetPageSite(IPropertyPageSite* pPageSite) {
    if (pPageSite) {
        // A site cannot be replaced directly: it must first be cleared with null, and clearing an
        // absent site is an error as well.
        if (m_pPageSite) return E_UNEXPECTED;
        m_pPageSite = pPageSite;
        m_pPageSite->AddRef();
    } else {
        if (!m_pPageSite) return E_UNEXPECTED;
        m_pPageSite->Release();
        m_pPageSite = nullptr;
    }
    return S_OK;
}

HRESULT CBasePropertyPage::Activate(HWND hwndParent, LPCRECT prect, BOOL) {
    CheckPointer(prect, E_POINTER);
    if (m_hwnd) return E_UNEXPECTED;
    KvPropertyPageHost* host = g_pageHost;
    if (!host) return E_OUTOFMEMORY;  // no dialog can be made
    // Cleared so that DialogMessage picks up the new dialog and not one from an earlier
    // activation.
    m_Dlg = nullptr;
    m_hwnd = host->CreatePageDialog(this, ResourceModule(), m_DialogId, hwndParent);
    if (!m_hwnd) return E_OUTOFMEMORY;
    // Covers a host that delivered no message during creation.
    if (!m_Dlg) m_Dlg = m_hwnd;
    // Runs before Move and Show, so the page can fill its controls before this method shows the
    // window.
    OnActivate();
    Move(prect);
    return Show(SW_SHOWNORMAL);
}

HRESULT CBasePropertyPage::Deactivate() {
    if (!m_hwnd) return E_UNEXPECTED;
    // The derived page is told first, while its window still exists and its controls can be read.
    OnDeactivate();
    if (KvPropertyPageHost* host = g_pageHost) host->DestroyPageDialog(m_hwnd);
    m_hwnd = nullptr;
    m_Dlg = nullptr;
    return S_OK;
}

HRESULT CBasePropertyPage::GetPageInfo(PROPPAGEINFO* pPageInfo) {
    CheckPointer(pPageInfo, E_POINTER);
    std::wstring title;
    SIZE size = {0, 0};
    // Without a host the call still succeeds, with an empty title and a size of 0 by 0.
    if (KvPropertyPageHost* host = g_pageHost) {
        title = host->LoadResourceString(ResourceModule(), m_TitleId);
        size = host->PageDialogSize(ResourceModule(), m_DialogId);
    }
    // Task-allocator memory, because the caller frees the title. The extra element holds the
    // terminator: a title of 5 characters takes 6.
    auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc((title.size() + 1) * sizeof(WCHAR)));
    if (!text) return E_OUTOFMEMORY;
    std::wmemcpy(text, title.c_str(), title.size() + 1);
    pPageInfo->cb = sizeof(PROPPAGEINFO);
    pPageInfo->pszTitle = text;
    pPageInfo->size = size;
    pPageInfo->pszDocString = nullptr;
    pPageInfo->pszHelpFile = nullptr;
    pPageInfo->dwHelpContext = 0;
    return S_OK;
}

// One object connects and zero disconnects; larger counts are refused. No reference is taken here,
// so an OnConnect that keeps the pointer must add its own.
HRESULT CBasePropertyPage::SetObjects(ULONG cObjects, IUnknown** ppUnk) {
    if (cObjects == 1) {
        if (!ppUnk || !*ppUnk) return E_POINTER;
        m_bObjectSet = TRUE;
        return OnConnect(*ppUnk);
    }
    if (cObjects == 0) {
        m_bObjectSet = FALSE;
        return OnDisconnect();
    }
    return E_UNEXPECTED;
}

HRESULT CBasePropertyPage::Show(UINT nCmdShow) {
    if (!m_hwnd) return E_UNEXPECTED;
    if (nCmdShow != SW_SHOW && nCmdShow != SW_SHOWNORMAL && nCmdShow != SW_HIDE) return E_INVALIDARG;
    if (KvPropertyPageHost* host = g_pageHost) host->ShowPageDialog(m_hwnd, nCmdShow);
    return S_OK;
}

HRESULT CBasePropertyPage::Move(LPCRECT prect) {
    CheckPointer(prect, E_POINTER);
    if (!m_hwnd) return E_UNEXPECTED;
    if (KvPropertyPageHost* host = g_pageHost) host->MovePageDialog(m_hwnd, *prect);
    return S_OK;
}

HRESULT CBasePropertyPage::Apply() {
    if (!m_bObjectSet || !m_pPageSite) return E_UNEXPECTED;
    if (!m_bDirty) return S_OK;
    HRESULT hr = OnApplyChanges();
    // The flag survives a failed apply, so the changes still count as unsaved and Apply can be
    // tried again.
    if (SUCCEEDED(hr)) m_bDirty = FALSE;
    return hr;
}
