#include "edit/plugins/presetaudition.h"

#include <algorithm>
#include <utility>

#include "base/strres.h"
#include "base/ui/drawhelpers.h"
#include "midi/transportedit.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/wndapi.h"

namespace {

// Puts the active page back on the page rectangle once the sheet has shown it.
constexpr UINT kMovePageMessage = 0x8001;

const char* FallbackText(UINT id) {
  switch (id) {
    case kIdsAuditionStop: return "Stop";
    case kIdsAuditionIdle: return "H\u00f6ren";
    case kIdsPresetSave: return "Speichern";
    case kIdsPresetDelete: return "L\u00f6schen";
    default: return "";
  }
}

// A margin: four dialog units each way.
SIZE Margin(const CWnd* window) {
  RECT units{0, 0, 4, 4};
  ::MapDialogRect(window->GetSafeHwnd(), &units);
  return SIZE{units.right, units.bottom};
}

RECT ChildRect(const CWnd* parent, HWND child) {
  RECT r{0, 0, 0, 0};
  if (child == nullptr) return r;
  ::GetWindowRect(child, &r);
  ::ScreenToClient(parent->GetSafeHwnd(), reinterpret_cast<POINT*>(&r.left));
  ::ScreenToClient(parent->GetSafeHwnd(), reinterpret_cast<POINT*>(&r.right));
  return r;
}

}  // namespace

CString PresetText(UINT id) { return CString(kv::FindStringResource(nullptr, id).value_or(FallbackText(id)).c_str()); }

void DrawPresetButton(const DRAWITEMSTRUCT* item) {
  if (item == nullptr) return;
  const UINT bitmap = item->CtlID == static_cast<UINT>(kIdPresetSave) ? kBitmapPresetSave : kBitmapPresetDelete;
  DrawBitmapButtonFace(nullptr, bitmap, item);
  if ((item->itemState & ODS_FOCUS) != 0) {
    RECT focus = item->rcItem;
    ::InflateRect(&focus, -1, -1);
    ::DrawFocusRect(item->hDC, &focus);
  }
}

void SetAuditionControls(CWnd* window, BOOL on, const CString& idleCaption, bool repaint) {
  if (window == nullptr || window->GetSafeHwnd() == nullptr) return;
  // Direct children only: a page's own controls keep their state.
  for (HWND child = ::GetWindow(window->GetSafeHwnd(), GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    ::EnableWindow(child, on ? FALSE : TRUE);
    if (!on && repaint) ::InvalidateRect(child, nullptr, TRUE);
  }
  if (HWND button = ::GetDlgItem(window->GetSafeHwnd(), kIdAudition)) {
    ::SetWindowTextA(button, on ? PresetText(kIdsAuditionStop).GetString() : idleCaption.GetString());
  }
}

CPresetAuditionPropertySheet::CPresetAuditionPropertySheet(CKorvantaDoc* document, const GUID* presetClsid,
                                                           CCommand* command, LPCSTR caption, CWnd* parent,
                                                           UINT firstPage)
    : CGenPropertySheet(caption, parent, firstPage),
      m_pDocument(document),
      m_bHasPresets(presetClsid != nullptr),
      m_pCommand(command) {
  if (presetClsid != nullptr) m_presetClsid = *presetClsid;
}

CPresetAuditionPropertySheet::~CPresetAuditionPropertySheet() = default;

BOOL CPresetAuditionPropertySheet::OnInitDialog() {
  const BOOL result = CGenPropertySheet::OnInitDialog();
  m_bAuditioning = FALSE;
  if (!Layout()) return result;
  auto* page = dynamic_cast<CGenPropertyPage*>(GetActivePage());
  if (m_bHasPresets && page != nullptr) {
    m_pPresets = std::make_unique<CPresetManager>(m_combo.GetSafeHwnd(), m_presetClsid, this,
                                                  static_cast<IPersistStream*>(page), nullptr);
    m_pPresets->AttachRecall();
    // The sheet always opens with no preset chosen.
    if (!m_pPresets->IsLoading()) m_pPresets->GetRecall()->presetPosition = -1;
    m_pPresets->Fill(TRUE);
    m_pPresets->SetPageIndex(0);
  }
  return result;
}

BOOL CPresetAuditionPropertySheet::Layout() {
  const SIZE margin = Margin(this);
  HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
  CWnd* tab = GetDlgItem(AFX_IDC_TAB_CONTROL);
  const bool tabShown = tab != nullptr && (tab->GetStyle() & WS_VISIBLE) != 0;
  CPropertyPage* page = GetActivePage();
  RECT pageRect = page != nullptr && page->GetSafeHwnd() != nullptr ? ChildRect(this, page->GetSafeHwnd()) : RECT{};
  RECT tabRect = tabShown ? ChildRect(this, tab->GetSafeHwnd()) : pageRect;
  CWnd* ok = GetDlgItem(IDOK);
  const RECT okRect = ok != nullptr ? ChildRect(this, ok->GetSafeHwnd()) : RECT{0, 0, 50, 14};

  if (m_pCommand != nullptr && m_pCommand->CanAudition()) {
    const RECT r{0, 0, okRect.right - okRect.left, okRect.bottom - okRect.top};
    if (!m_audition.Create(PresetText(kIdsAuditionIdle).GetString(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, r,
                           this, kIdAudition)) {
      return FALSE;
    }
    m_audition.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }

  int rowTop = tabRect.top;
  if (m_bHasPresets) {
    RECT units{0, 0, 120, 16};
    ::MapDialogRect(m_hWnd, &units);
    RECT small{0, 0, 12, 0};
    ::MapDialogRect(m_hWnd, &small);
    const int rowBottom = units.bottom;
    const int rowHeight = std::max(rowBottom - tabRect.top, static_cast<int>(okRect.bottom - okRect.top));
    const int x = tabRect.left;
    const RECT comboRect{x, tabRect.top, x + units.right, tabRect.top + rowHeight * 8};
    if (!m_combo.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_SORT | CBS_AUTOHSCROLL,
                        comboRect, this, kIdPresetCombo)) {
      return FALSE;
    }
    m_combo.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    const RECT comboNow = ChildRect(this, m_combo.GetSafeHwnd());
    const int buttonHeight = std::max(static_cast<int>(comboNow.bottom - comboNow.top), 1);
    const RECT saveRect{comboNow.right, tabRect.top, comboNow.right + small.right, tabRect.top + buttonHeight};
    const RECT deleteRect{saveRect.right, tabRect.top, saveRect.right + small.right, tabRect.top + buttonHeight};
    if (!m_save.Create(PresetText(kIdsPresetSave).GetString(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, saveRect,
                       this, kIdPresetSave) ||
        !m_delete.Create(PresetText(kIdsPresetDelete).GetString(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                         deleteRect, this, kIdPresetDelete)) {
      return FALSE;
    }
    if (m_tips.Create(this)) {
      m_tips.AddToolWnd(&m_save, PresetText(kIdsPresetSave).GetString());
      m_tips.AddToolWnd(&m_delete, PresetText(kIdsPresetDelete).GetString());
    }
    // The tab control and the page move down below the row; the sheet grows as much.
    const int shift = std::max(rowBottom, static_cast<int>(comboNow.top) + buttonHeight) + margin.cy - tabRect.top;
    if (shift > 0) {
      if (tabShown) {
        OffsetRect(&tabRect, 0, shift);
        tab->MoveWindow(&tabRect);
      }
      OffsetRect(&pageRect, 0, shift);
      if (!tabShown) tabRect = pageRect;
    }
  }
  if (page != nullptr && page->GetSafeHwnd() != nullptr) page->MoveWindow(&pageRect);
  // Pages shown later go where the first one went.
  m_pageRect = pageRect;

  // OK, Cancel, audition and Help in one column right of the page.
  const int x = std::max(pageRect.right, tabShown ? tabRect.right : pageRect.right) + margin.cx;
  int y = rowTop;
  int right = x;
  int bottom = std::max(pageRect.bottom, tabRect.bottom);
  for (int id : {static_cast<int>(IDOK), static_cast<int>(IDCANCEL), kIdAudition, static_cast<int>(IDHELP)}) {
    CWnd* button = GetDlgItem(id);
    if (button == nullptr || (button->GetStyle() & WS_VISIBLE) == 0) continue;
    const RECT r = ChildRect(this, button->GetSafeHwnd());
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    button->MoveWindow(x, y, w, h);
    right = std::max(right, x + w);
    bottom = std::max(bottom, y + h);
    y += h + margin.cy;
  }
  if (CWnd* apply = GetDlgItem(ID_APPLY_NOW)) apply->SetWindowText("");
  RECT window;
  GetWindowRect(&window);
  RECT client;
  GetClientRect(&client);
  const int frameX = (window.right - window.left) - (client.right - client.left);
  const int frameY = (window.bottom - window.top) - (client.bottom - client.top);
  SetWindowPos(nullptr, 0, 0, right + margin.cx + frameX, bottom + margin.cy + frameY,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

void CPresetAuditionPropertySheet::SetAuditioning(BOOL on) {
  SetAuditionControls(this, on, PresetText(kIdsAuditionIdle), true);
  m_bAuditioning = on;
}

void CPresetAuditionPropertySheet::EnableAuditionButton() {
  if (m_audition.GetSafeHwnd() != nullptr) m_audition.EnableWindow(TRUE);
}

void CPresetAuditionPropertySheet::OnAudition() {
  ITransportControl& transport = kv::transport::Control();
  if (transport.IsPlaying()) {
    transport.Stop();
    SetAuditioning(FALSE);
    return;
  }
  auto* page = dynamic_cast<CGenPropertyPage*>(GetActivePage());
  if (page == nullptr || m_pCommand == nullptr || !page->UpdateData(TRUE)) return;
  SetAuditioning(TRUE);
  if (!m_pCommand->Audition(nullptr, this, m_pDocument)) SetAuditioning(FALSE);
}

void CPresetAuditionPropertySheet::OnSavePreset() {
  auto* page = dynamic_cast<CGenPropertyPage*>(GetActivePage());
  if (page == nullptr || m_pPresets == nullptr || !page->UpdateData(TRUE)) return;
  m_pPresets->Save();
}

BOOL CPresetAuditionPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (id == kIdAudition && code == BN_CLICKED) {
    OnAudition();
    return TRUE;
  }
  if (id == kIdPresetSave && code == BN_CLICKED) {
    OnSavePreset();
    return TRUE;
  }
  if (id == kIdPresetDelete && code == BN_CLICKED) {
    if (m_pPresets != nullptr) m_pPresets->Delete();
    return TRUE;
  }
  if (id == kIdPresetCombo) {
    if (code == CBN_SELCHANGE && m_pPresets != nullptr) m_pPresets->ApplySelection();
    return TRUE;
  }
  if (id == ID_APPLY_NOW) PostMessage(kMovePageMessage);
  return CGenPropertySheet::OnCommand(wParam, lParam);
}

BOOL CPresetAuditionPropertySheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  const BOOL handled = CGenPropertySheet::OnNotify(wParam, lParam, result);
  if (header != nullptr && header->code == TCN_SELCHANGE) PostMessage(kMovePageMessage);
  return handled;
}

LRESULT CPresetAuditionPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DRAWITEM) {
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    if (item != nullptr && (item->CtlID == static_cast<UINT>(kIdPresetSave) || item->CtlID == static_cast<UINT>(kIdPresetDelete))) {
      DrawPresetButton(item);
      return TRUE;
    }
  }
  if (message == kMovePageMessage) {
    CPropertyPage* page = GetActivePage();
    if (page != nullptr && page->GetSafeHwnd() != nullptr) page->MoveWindow(&m_pageRect);
    return 0;
  }
  if (message == WM_DESTROY) m_pPresets.reset();
  return CGenPropertySheet::WindowProc(message, wParam, lParam);
}
