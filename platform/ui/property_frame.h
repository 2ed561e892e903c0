// The property frame a host shows a filter's page in, with the page site that records the page's
// status changes and enables Apply when the page says it is dirty. The frame's own window holds
// the page's dialog and the OK, Cancel and Apply buttons. Tests call Open, Apply, Ok and Cancel
// directly; Run puts the frame on the renderer, where a person presses the same buttons.
#pragma once

#include <string>
#include <vector>

#include <dshow/interfaces.h>

#include "ui.h"

constexpr int KV_ID_APPLY = 0x3021;

class KvPropertyFrame {
public:
    KvPropertyFrame(IUnknown* object, IPropertyPage* page, HWND owner = nullptr, std::wstring caption = L"");
    ~KvPropertyFrame();
    KvPropertyFrame(const KvPropertyFrame&) = delete;
    KvPropertyFrame& operator=(const KvPropertyFrame&) = delete;

    // SetPageSite, SetObjects(1), Activate (which shows the page) in the frame's window.
    HRESULT Open();
    // The Apply button: the page's Apply; Apply stays enabled while the page is dirty.
    HRESULT Apply();
    // OK: the page's Apply, then the frame closes; a failed Apply keeps it open.
    HRESULT Ok();
    void Cancel();
    // Deactivate, SetObjects(0), SetPageSite(null); the frame's window goes.
    void Close();
    // Open, then a modal loop on the frame's window until OK or Cancel: IDOK, IDCANCEL, or -1 when
    // the frame could not be shown.
    INT_PTR Run();

    bool IsOpen() const { return m_window != nullptr; }
    HWND Window() const { return m_window; }
    HWND PageWindow() const;
    bool ApplyEnabled() const { return m_applyEnabled; }
    // Every OnStatusChange the page made, in order.
    const std::vector<DWORD>& StatusChanges() const { return m_statusChanges; }

private:
    class Site;
    friend class Site;
    static INT_PTR FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnStatusChange(DWORD flags);
    void SetApplyEnabled(bool enabled);

    IUnknown* m_object;
    IPropertyPage* m_page;
    HWND m_owner;
    std::wstring m_caption;
    HWND m_window = nullptr;
    Site* m_site = nullptr;
    bool m_applyEnabled = false;
    bool m_running = false;
    std::vector<DWORD> m_statusChanges;
};

// The frame of the platform for one object and one page (pages are made by their class ids).
// A frame of several pages would need a tab control that nothing here shows: E_NOTIMPL.
HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount, IUnknown** objects,
                               ULONG pageCount, const CLSID* pages, LCID locale, DWORD reserved, LPVOID reserved2);

// Makes CBasePropertyPage's dialogs with this core; done when the core is loaded.
void KvInstallPropertyPageHost();
