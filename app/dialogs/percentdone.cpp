#include "app/dialogs/percentdone.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/framework/baseapp.h"
#include "app/dialogs/smalldlgs.h"
#include "platform/ui/menuapi.h"
#include "platform/ui/resource.h"

namespace {

void RegisterPercentDoneTemplate() {
  RegisterDialogTemplateOnce(
      CPercentDoneDlg::kTemplateId, "", 200, 40,
      {MakeDialogItem(CPercentDoneDlg::kBarId, "STATIC", "", SS_LEFT | WS_BORDER, 7, 5, 186, 12),
             MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 75, 21, 50, 14)});
}

std::string ProgressFormat() {
  char buffer[64] = {};
  if (::LoadStringA(AfxGetResourceHandle(), CPercentDoneDlg::kTextId, buffer, sizeof buffer) > 0) return buffer;
  return "%3d%% fertig";
}

}  // namespace

CPercentDoneDlg::CPercentDoneDlg(LPCSTR title, BOOL cancelAllowed, CWnd* parent, BOOL docked)
    : m_strTitle(title != nullptr ? title : ""), m_bCancelAllowed(cancelAllowed), m_bDocked(docked), m_pParent(parent) {
  RegisterPercentDoneTemplate();
  Create(kTemplateId, parent);
}

CPercentDoneDlg::~CPercentDoneDlg() {
  if (m_hWnd != nullptr) DestroyWindow();
}

BOOL CPercentDoneDlg::OnInitDialog() {
  if (m_bDocked) ModifyStyle(WS_CAPTION | DS_MODALFRAME, 0);
  CDialog::OnInitDialog();
  m_clrBar = ::GetSysColor(COLOR_ACTIVECAPTION);
  m_clrText = ::GetSysColor(COLOR_CAPTIONTEXT);
  HWND bar = ::GetDlgItem(m_hWnd, kBarId);
  HWND cancel = ::GetDlgItem(m_hWnd, IDCANCEL);
  RECT buttonRect{};
  ::GetWindowRect(cancel, &buttonRect);
  const int buttonWidth = buttonRect.right - buttonRect.left;
  const int buttonHeight = buttonRect.bottom - buttonRect.top;
  if (m_bDocked && m_pParent != nullptr) {
    RECT dock{};
    m_pParent->GetWindowRect(&dock);
    const int frame = ::GetSystemMetrics(SM_CYFRAME);
    const int edge = ::GetSystemMetrics(SM_CYEDGE);
    const int height = (dock.bottom - dock.top) + frame + edge + 1;
    ::SetWindowPos(m_hWnd, nullptr, dock.left, dock.bottom - height, dock.right - dock.left, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(&client);
    const int inner = (dock.bottom - dock.top) - frame;
    ::MoveWindow(cancel, 0, 0, buttonWidth, inner, TRUE);
    ::MoveWindow(bar, buttonWidth + 6, 0, std::max(0, client.right - (frame + edge) - (buttonWidth + 6)), inner, TRUE);
  } else {
    if (HMENU menu = ::GetSystemMenu(m_hWnd, FALSE)) ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    if (!m_bCancelAllowed) {
      ::ShowWindow(cancel, SW_HIDE);
      RECT window{};
      GetWindowRect(&window);
      ::SetWindowPos(m_hWnd, nullptr, 0, 0, window.right - window.left, window.bottom - window.top - buttonHeight - 1,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    CenterWindow(m_pParent);
  }
  SetWindowText(m_strTitle);
  ::EnableWindow(cancel, m_bCancelAllowed);
  ShowWindow(SW_SHOW);
  UpdateWindow();
  m_bCancelled = FALSE;
  SetFocus();
  return m_bCancelAllowed;
}

void CPercentDoneDlg::OnCancel() {
  if (!m_bCancelAllowed) return;
  m_bCancelled = TRUE;
  CDialog::OnCancel();
}

BOOL CPercentDoneDlg::SetProgress(int position, int total) {
  if (total == 0) {
    if (m_hWnd != nullptr) DestroyWindow();
    return FALSE;
  }
  if (CBaseApp* app = GetBaseApp()) app->OnBackgroundWork();
  if (m_hWnd == nullptr || !::IsWindow(m_hWnd)) return FALSE;
  RECT bar{};
  ::GetClientRect(::GetDlgItem(m_hWnd, kBarId), &bar);
  m_nBarWidth = static_cast<int>(static_cast<long long>(position) * (bar.right - bar.left) / total);
  if (m_nBarWidth != m_nLastBarWidth) {
    m_nLastBarWidth = m_nBarWidth;
    m_nPercent = std::clamp(static_cast<int>(static_cast<long long>(position) * 100 / total), 0, 100);
    ++m_nBarDraws;
    DrawBar();
  }
  MSG msg{};
  while (m_hWnd != nullptr && ::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (m_hWnd != nullptr && ::IsDialogMessageA(m_hWnd, &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
  if (m_hWnd == nullptr || !::IsWindow(m_hWnd)) return FALSE;
  return m_bCancelled;
}

void CPercentDoneDlg::DrawBar() {
  if (m_hWnd == nullptr) return;
  HWND control = ::GetDlgItem(m_hWnd, kBarId);
  if (control == nullptr) return;
  RECT rc{};
  ::GetClientRect(control, &rc);
  CDC dc;
  dc.Attach(::GetDC(control));
  CFont* oldFont = g_fontBold.GetSafeHandle() != nullptr ? dc.SelectObject(&g_fontBold) : nullptr;
  const UINT oldAlign = dc.SetTextAlign(TA_CENTER);
  char text[128] = {};
  std::snprintf(text, sizeof text, ProgressFormat().c_str(), m_nPercent);
  std::string shown = m_bDocked ? std::string(m_strTitle.GetString()) + " " + text : std::string(text);
  SIZE x{};
  ::GetTextExtentPoint32A(dc.GetSafeHdc(), "X", 1, &x);
  const int tx = rc.right / 2;
  const int ty = (rc.bottom - x.cy) / 2;
  const int split = rc.right * m_nPercent / 100;
  const COLORREF bar = dc.GetNearestColor(m_clrBar);
  const COLORREF textColour = dc.GetNearestColor(m_clrText);
  RECT done{0, 0, split, rc.bottom};
  dc.SetTextColor(textColour);
  dc.SetBkColor(bar);
  dc.ExtTextOut(tx, ty, ETO_CLIPPED | ETO_OPAQUE, &done, shown);
  RECT rest{split, 0, rc.right, rc.bottom};
  dc.SetTextColor(bar);
  dc.SetBkColor(textColour);
  dc.ExtTextOut(tx, ty, ETO_CLIPPED | ETO_OPAQUE, &rest, shown);
  dc.SetTextAlign(oldAlign);
  if (oldFont != nullptr) dc.SelectObject(oldFont);
  ::ReleaseDC(control, dc.Detach());
}

LRESULT CPercentDoneDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps{};
    ::BeginPaint(m_hWnd, &ps);
    ::EndPaint(m_hWnd, &ps);
    // The control paints what it has pending first; invalidating it here would make the dialog
    // paint again (the control does not clip its parent) and never let the queue run dry.
    if (HWND bar = ::GetDlgItem(m_hWnd, kBarId)) ::UpdateWindow(bar);
    DrawBar();
    return 0;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}
