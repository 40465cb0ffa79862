#include "app/framework/dialogpainter.h"

#include <cstring>
#include <string>

#include "app/framework/baseapp.h"
#include "base/ui/drawhelpers.h"
#include "platform/ui/afxdlg.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/gdi.h"

IMPLEMENT_DYNAMIC(CDialogPainter, CSubclassWnd)

// Until the INI file is read the system draws captions: a painted caption needs the system
// menu removed first, which only Install does.
int g_bNoCaptionDraw = 1;

namespace {

WNDPROC g_staticProc = nullptr;

bool IsStaticClass(HWND hwnd) {
  char name[32] = {};
  ::GetClassNameA(hwnd, name, sizeof name);
  return ::strcasecmp(name, "STATIC") == 0;
}

DWORD StaticType(HWND hwnd) { return static_cast<DWORD>(::GetWindowLongA(hwnd, GWL_STYLE)) & SS_TYPEMASK; }

}  // namespace

LRESULT CALLBACK SectionHeaderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) {
    return g_staticProc != nullptr ? ::CallWindowProcA(g_staticProc, hwnd, message, wParam, lParam)
                                   : ::DefWindowProcA(hwnd, message, wParam, lParam);
  }
  PAINTSTRUCT ps{};
  HDC hdc = ::BeginPaint(hwnd, &ps);
  CDC dc;
  dc.Attach(hdc);
  RECT rc{};
  ::GetClientRect(hwnd, &rc);
  dc.FillSolidRect(&rc, ::GetSysColor(COLOR_ACTIVECAPTION));
  dc.Draw3dRect(&rc, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
  char text[257] = {};
  const int length = ::GetWindowTextA(hwnd, text, sizeof text);
  CFont* old = g_fontBold.GetSafeHandle() != nullptr ? dc.SelectObject(&g_fontBold) : nullptr;
  dc.SetTextColor(::GetSysColor(COLOR_CAPTIONTEXT));
  dc.SetBkMode(TRANSPARENT);
  dc.TextOut(rc.left + 15, rc.top + 1, text, length);
  if (old != nullptr) dc.SelectObject(old);
  dc.Detach();
  ::EndPaint(hwnd, &ps);
  return 0;
}

CDialogPainter::~CDialogPainter() { HookWindow(static_cast<HWND>(nullptr)); }

bool CDialogPainter::IsPropertyPage() const { return dynamic_cast<CPropertyPage*>(m_pDialog) != nullptr; }

void CDialogPainter::Install(CWnd* dialog) {
  if (dialog == nullptr || dialog->GetSafeHwnd() == nullptr) return;
  m_bToolWindow = (dialog->GetExStyle() & WS_EX_TOOLWINDOW) != 0;
  m_pDialog = dialog;
  if (GetHookedHandle() != dialog->GetSafeHwnd()) HookWindow(dialog);
  if (!m_bToolWindow) {
    if (CBaseApp* app = GetBaseApp()) {
      g_bNoCaptionDraw = app->GetIniInt("NoCaptionDraw", 1);
      if (g_bNoCaptionDraw == 0) dialog->ModifyStyle(WS_SYSMENU, 0);
    }
  }
  FindSectionTitles();
}

void CDialogPainter::FindSectionTitles() {
  HWND child = ::GetWindow(m_pDialog->GetSafeHwnd(), GW_CHILD);
  while (child != nullptr) {
    HWND next = ::GetWindow(child, GW_HWNDNEXT);
    if (next == nullptr) break;
    if (IsStaticClass(child) && IsStaticClass(next) && (::GetDlgCtrlID(child) & 0xFFFF) == 0xFFFF &&
        (::GetDlgCtrlID(next) & 0xFFFF) == 0xFFFF) {
      HWND text = StaticType(child) == SS_LEFT ? child : StaticType(next) == SS_LEFT ? next : nullptr;
      HWND line = StaticType(child) == SS_ETCHEDHORZ ? child : StaticType(next) == SS_ETCHEDHORZ ? next : nullptr;
      if (text != nullptr && line != nullptr && text != line) {
        RECT rc{};
        RECT lineRect{};
        ::GetWindowRect(text, &rc);
        ::GetWindowRect(line, &lineRect);
        rc.right = lineRect.right;
        ::InflateRect(&rc, 1, 1);
        rc.top -= 1;
        m_pDialog->ScreenToClient(&rc);
        ::MoveWindow(text, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
        const auto previous = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrA(text, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SectionHeaderProc)));
        if (previous != &SectionHeaderProc) g_staticProc = previous;
        ::ShowWindow(line, SW_HIDE);
        child = ::GetWindow(next, GW_HWNDNEXT);
        continue;
      }
    }
    child = next;
  }
}

RECT CDialogPainter::GetCloseButtonRect(const RECT& windowRect) {
  const int right = windowRect.right - ::GetSystemMetrics(SM_CXDLGFRAME) - 2;
  const int top = windowRect.top + ::GetSystemMetrics(SM_CYDLGFRAME) + 2;
  return RECT{right - (::GetSystemMetrics(SM_CXSIZE) - 2), top, right, top + ::GetSystemMetrics(SM_CYSIZE) - 4};
}

bool CDialogPainter::CursorInCloseButton() const {
  POINT p{};
  ::GetCursorPos(&p);
  RECT wr{};
  m_pDialog->GetWindowRect(&wr);
  const RECT button = GetCloseButtonRect(wr);
  return ::PtInRect(&button, p) != 0;
}

LRESULT CDialogPainter::OnNcHitTest(POINT screenPoint) {
  RECT wr{};
  m_pDialog->GetWindowRect(&wr);
  const RECT button = GetCloseButtonRect(wr);
  if (::PtInRect(&button, screenPoint)) return HTSYSMENU;
  return Default();
}

void CDialogPainter::DrawCloseButton(BOOL pushed) {
  const HWND hwnd = m_pDialog->GetSafeHwnd();
  RECT wr{};
  ::GetWindowRect(hwnd, &wr);
  ::OffsetRect(&wr, -wr.left, -wr.top);
  RECT button = GetCloseButtonRect(wr);
  CDC dc;
  dc.Attach(::GetWindowDC(hwnd));
  dc.DrawFrameControl(&button, DFC_CAPTION, DFCS_CAPTIONCLOSE | (pushed ? DFCS_PUSHED : 0));
  ::ReleaseDC(hwnd, dc.Detach());
}

BOOL CDialogPainter::OnNcActivate(BOOL active) {
  const HWND hwnd = m_pDialog->GetSafeHwnd();
  if (!::IsWindowEnabled(hwnd)) active = FALSE;
  const auto style = static_cast<DWORD>(::GetWindowLongA(hwnd, GWL_STYLE));
  if (style & WS_VISIBLE) {
    ::SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(style & ~WS_VISIBLE));
    ::DefWindowProcA(hwnd, WM_NCACTIVATE, active, 0);
    ::SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(style));
  }
  ::SendMessageA(hwnd, WM_NCPAINT, 1, 0);
  return TRUE;
}

void CDialogPainter::OnNcPaint() {
  if (g_bNoCaptionDraw != 0) {
    Default();
    return;
  }
  const HWND hwnd = m_pDialog->GetSafeHwnd();
  CDC dc;
  dc.Attach(::GetWindowDC(hwnd));
  PaintNonClient(&dc);
  ::ReleaseDC(hwnd, dc.Detach());
}

void CDialogPainter::PaintNonClient(CDC* dc) {
  const HWND hwnd = m_pDialog->GetSafeHwnd();
  RECT wr{};
  ::GetWindowRect(hwnd, &wr);
  RECT client{};
  ::GetClientRect(hwnd, &client);
  POINT origin{0, 0};
  ::ClientToScreen(hwnd, &origin);
  ::OffsetRect(&client, origin.x - wr.left, origin.y - wr.top);
  ::OffsetRect(&wr, -wr.left, -wr.top);

  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  ::SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  CFont captionFont;
  captionFont.CreateFontIndirect(&metrics.lfCaptionFont);
  CFont* oldFont = dc->SelectObject(&captionFont);
  const int saved = dc->SaveDC();
  dc->ExcludeClipRect(&client);
  dc->FillSolidRect(&wr, ::GetSysColor(COLOR_3DFACE));

  const bool active = ::GetForegroundWindow() == hwnd;
  const int captionColour = active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION;
  const RECT band{0, 0, wr.right, ::GetSystemMetrics(SM_CYCAPTION) + ::GetSystemMetrics(SM_CYDLGFRAME)};
  FillGradientV(dc, band, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(captionColour), ::GetSysColor(captionColour));

  char text[256] = {};
  const int length = ::GetWindowTextA(hwnd, text, sizeof text);
  SIZE extent{};
  ::GetTextExtentPoint32A(dc->GetSafeHdc(), text, length, &extent);
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(::GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
  dc->TextOut(::GetSystemMetrics(SM_CXDLGFRAME),
              ::GetSystemMetrics(SM_CYDLGFRAME) + (::GetSystemMetrics(SM_CYCAPTION) - extent.cy) / 2, text, length);
  RECT button = GetCloseButtonRect(wr);
  dc->DrawFrameControl(&button, DFC_CAPTION, DFCS_CAPTIONCLOSE);
  dc->DrawEdge(&wr, EDGE_RAISED, BF_RECT);
  dc->RestoreDC(saved);
  dc->SelectObject(oldFont);
}

BOOL CDialogPainter::EraseBackground(CDC* dc) {
  RECT rc{};
  m_pDialog->GetClientRect(&rc);
  RECT top = rc;
  top.bottom = std::max(rc.top, rc.bottom - 10);
  dc->FillSolidRect(&top, ::GetSysColor(COLOR_3DFACE));
  const RECT shadow{rc.left, top.bottom, rc.right, rc.bottom};
  FillGradientV(dc, shadow, ::GetSysColor(COLOR_3DFACE), ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_3DFACE));
  return TRUE;
}

LRESULT CDialogPainter::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pDialog == nullptr || IsPropertyPage()) return CSubclassWnd::WindowProc(message, wParam, lParam);
  if (message == WM_ERASEBKGND) {
    CDC dc;
    dc.Attach(reinterpret_cast<HDC>(wParam));
    const BOOL done = EraseBackground(&dc);
    dc.Detach();
    return done;
  }
  if (m_bToolWindow) return CSubclassWnd::WindowProc(message, wParam, lParam);
  switch (message) {
    case WM_SIZE:
      ::InvalidateRect(m_pDialog->GetSafeHwnd(), nullptr, TRUE);
      return CSubclassWnd::WindowProc(message, wParam, lParam);
    case WM_NCHITTEST:
      return OnNcHitTest(POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
    case WM_NCPAINT:
      OnNcPaint();
      return 0;
    case WM_NCACTIVATE:
      return OnNcActivate(static_cast<BOOL>(wParam));
    case WM_NCLBUTTONDOWN:
      if (wParam != HTSYSMENU) break;
      m_bTracking = TRUE;
      m_bPressed = TRUE;
      ::SetCapture(m_pDialog->GetSafeHwnd());
      DrawCloseButton(TRUE);
      return 0;
    case WM_MOUSEMOVE:
      if (!m_bTracking) break;
      if (::GetCapture() != m_pDialog->GetSafeHwnd()) {
        m_bTracking = FALSE;
        m_bPressed = FALSE;
        ::SendMessageA(m_pDialog->GetSafeHwnd(), WM_NCPAINT, 1, 0);
      } else if (CursorInCloseButton() != static_cast<bool>(m_bPressed)) {
        m_bPressed = !m_bPressed;
        DrawCloseButton(m_bPressed);
      }
      return 0;
    case WM_LBUTTONUP:
      if (!m_bTracking) break;
      ::ReleaseCapture();
      m_bTracking = FALSE;
      m_bPressed = FALSE;
      if (CursorInCloseButton()) {
        DrawCloseButton(FALSE);
        ::SendMessageA(m_pDialog->GetSafeHwnd(), WM_CLOSE, 0, 0);
      }
      return 0;
    default:
      break;
  }
  return CSubclassWnd::WindowProc(message, wParam, lParam);
}
