// Property page base: IPropertyPage over a dialog that the UI toolkit creates and feeds with
// messages. The page's own code overrides OnConnect/OnDisconnect/OnActivate/OnDeactivate/
// OnApplyChanges/OnReceiveMessage.
#pragma once

#include <string>

#include <win32/window.h>

#include "combase.h"

class CBasePropertyPage;

// What shows page dialogs; the UI toolkit installs one. The host sends every message of a
// page's dialog (the first being the dialog's initialisation) to CBasePropertyPage::DialogMessage.
struct KvPropertyPageHost {
    virtual HWND CreatePageDialog(CBasePropertyPage* page, HMODULE module, int dialogId, HWND parent) = 0;
    virtual void DestroyPageDialog(HWND dialog) = 0;
    virtual void MovePageDialog(HWND dialog, const RECT& rect) = 0;
    virtual void ShowPageDialog(HWND dialog, UINT nCmdShow) = 0;
    virtual SIZE PageDialogSize(HMODULE module, int dialogId) = 0;
    virtual std::wstring LoadResourceString(HMODULE module, int stringId) = 0;

protected:
    ~KvPropertyPageHost() = default;
};
void KvSetPropertyPageHost(KvPropertyPageHost* host);
KvPropertyPageHost* KvGetPropertyPageHost();

class CBasePropertyPage : public CUnknown, public IPropertyPage {
public:
    CBasePropertyPage(LPCTSTR pName, LPUNKNOWN pUnk, int DialogId, int TitleId);
    ~CBasePropertyPage() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Own virtuals, in slot order after the destructor.
    virtual HRESULT OnConnect(IUnknown*) { return NOERROR; }
    virtual HRESULT OnDisconnect() { return NOERROR; }
    virtual HRESULT OnActivate() { return NOERROR; }
    virtual HRESULT OnDeactivate() { return NOERROR; }
    virtual HRESULT OnApplyChanges() { return NOERROR; }
    virtual INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    // IPropertyPage
    HRESULT SetPageSite(IPropertyPageSite* pPageSite) override;
    HRESULT Activate(HWND hwndParent, LPCRECT prect, BOOL fModal) override;
    HRESULT Deactivate() override;
    HRESULT GetPageInfo(PROPPAGEINFO* pPageInfo) override;
    HRESULT SetObjects(ULONG cObjects, IUnknown** ppUnk) override;
    HRESULT Show(UINT nCmdShow) override;
    HRESULT Move(LPCRECT prect) override;
    HRESULT IsPageDirty() override { return m_bDirty ? S_OK : S_FALSE; }
    HRESULT Apply() override;
    HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(tagMSG*) override { return E_NOTIMPL; }

    // The dialog's message entry (called by the host): the first message names the dialog.
    INT_PTR DialogMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    IPropertyPageSite* PageSite() const { return m_pPageSite; }

protected:
    // The module whose resources hold the page's dialog and title: the one that holds the
    // derived page's code.
    HMODULE ResourceModule() const;

    HWND m_hwnd = nullptr;  // the page window (while active)
    HWND m_Dlg = nullptr;   // the dialog, set at its first message
    IPropertyPageSite* m_pPageSite = nullptr;
    BOOL m_bDirty = FALSE;
    BOOL m_bObjectSet = FALSE;
    int m_TitleId;
    int m_DialogId;
};
