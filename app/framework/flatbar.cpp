#include "app/framework/flatbar.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ui/commctrl.h"

namespace {

std::optional<std::pair<DWORD, DWORD>> g_testVersion;
bool g_oldComCtl = true;

}  // namespace

HRESULT GetComCtlVersion(DWORD* major, DWORD* minor) {
  if (major == nullptr || minor == nullptr) return E_INVALIDARG;
  // No common-controls library exists on this platform; tests supply versions.
  if (!g_testVersion) return E_FAIL;
  *major = g_testVersion->first;
  *minor = g_testVersion->second;
  return S_OK;
}

BOOL IsOldComCtl() {
  DWORD major = 0, minor = 0;
  if (SUCCEEDED(GetComCtlVersion(&major, &minor)) && (major > 4 || (major == 4 && minor >= 71))) g_oldComCtl = false;
  return g_oldComCtl ? TRUE : FALSE;
}

void SetComCtlVersionForTesting(std::optional<std::pair<DWORD, DWORD>> version) {
  g_testVersion = version;
  g_oldComCtl = true;
}

// ---- command UI -------------------------------------------------------------------------------

void CFlatBarCmdUI::Enable(BOOL on) {
  m_bEnableChanged = TRUE;
  auto* bar = static_cast<CToolBar*>(m_pOther);
  const UINT style = bar->GetButtonStyle(static_cast<int>(m_nIndex));
  const UINT changed = on ? style & ~TBBS_DISABLED : style | TBBS_DISABLED;
  if (changed != style) bar->SetButtonStyle(static_cast<int>(m_nIndex), changed);
}

void CFlatBarCmdUI::SetCheck(int check) {
  auto* bar = static_cast<CToolBar*>(m_pOther);
  const UINT style = bar->GetButtonStyle(static_cast<int>(m_nIndex));
  UINT changed = style & ~(TBBS_CHECKED | TBBS_INDETERMINATE);
  if (check == 1) changed |= TBBS_CHECKED;
  if (check == 2) changed |= TBBS_INDETERMINATE;
  if (!(changed & (TBSTYLE_CHECK | TBSTYLE_GROUP))) changed |= TBSTYLE_CHECK;
  if (changed != style) bar->SetButtonStyle(static_cast<int>(m_nIndex), changed);
}

// ---- the bar ----------------------------------------------------------------------------------

CFlatBar::CFlatBar() {
  ReadColors();
  MakeTextFont();
}

CFlatBar::~CFlatBar() = default;

bool CFlatBar::SelfDraw() const { return m_bFlat && IsOldComCtl(); }

void CFlatBar::ReadColors() {
  m_clrFace = ::GetSysColor(COLOR_3DFACE);
  m_clrHighlight = ::GetSysColor(COLOR_BTNHIGHLIGHT);
  m_clrShadow = ::GetSysColor(COLOR_BTNSHADOW);
  m_clrLight = ::GetSysColor(COLOR_3DLIGHT);
  if (m_clrLight == m_clrFace) m_clrLight = m_clrHighlight;
}

void CFlatBar::MakeTextFont() {
  LOGFONTA logFont{};
  HGDIOBJ gui = ::GetStockObject(DEFAULT_GUI_FONT);
  if (gui == nullptr || ::GetObjectA(gui, sizeof logFont, &logFont) == 0) {
    ::GetObjectA(::GetStockObject(SYSTEM_FONT), sizeof logFont, &logFont);
    logFont.lfWeight = 400;
    std::strncpy(logFont.lfFaceName, "MS Sans Serif", sizeof logFont.lfFaceName - 1);
  }
  logFont.lfHeight = 6;
  logFont.lfWidth = 0;
  m_font.DeleteObject();
  m_font.CreateFontIndirect(&logFont);
}

void CFlatBar::SetFlat(BOOL flat) {
  flat = flat ? TRUE : FALSE;
  if (flat == m_bFlat) return;
  m_bFlat = flat;
  if (m_hWnd == nullptr) return;
  if (!IsOldComCtl()) ModifyStyle(flat ? 0 : TBSTYLE_FLAT, flat ? TBSTYLE_FLAT : 0);
  Invalidate();
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void CFlatBar::RecalcImageOffset() {
  m_nImageX = (sizeButton_.cx - sizeImage_.cx) / 2;
  bool hasText = false;
  for (int i = 0; i < GetCount() && !hasText; ++i) hasText = !ButtonText(i).empty();
  m_nImageY = hasText ? m_cyTopBorder : (sizeButton_.cy - sizeImage_.cy) / 2;
}

std::string CFlatBar::ButtonText(int index) const {
  char text[256] = {};
  TBBUTTONINFOA info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_BYINDEX | TBIF_TEXT;
  info.pszText = text;
  info.cchText = sizeof text;
  if (GetToolBarCtrl().GetButtonInfo(index, &info) < 0) return {};
  return text;
}

void CFlatBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  if (!SelfDraw()) {
    CToolBar::OnUpdateCmdUI(target, disableIfNoHandler);
    return;
  }
  const int count = GetCount();
  std::vector<UINT> before(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) before[static_cast<size_t>(i)] = GetButtonStyle(i);
  CFlatBarCmdUI state;
  state.m_pOther = this;
  state.m_nIndexMax = static_cast<UINT>(count);
  for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
    if (GetButtonStyle(static_cast<int>(state.m_nIndex)) & TBBS_SEPARATOR) continue;
    state.m_nID = GetItemID(static_cast<int>(state.m_nIndex));
    state.DoUpdate(target, disableIfNoHandler && state.m_nID < 0xF000);
  }
  for (int i = 0; i < count; ++i) {
    if (GetButtonStyle(i) == before[static_cast<size_t>(i)]) continue;
    RECT rect{};
    GetItemRect(i, &rect);
    InvalidateRect(&rect, TRUE);
  }
}

bool CFlatBar::IsDocked() const { return (m_dwStyle & CBRS_ALIGN_ANY) != 0 && !IsFloating(); }

HIMAGELIST CFlatBar::BuildImageList() {
  if (bitmap_ == nullptr) return nullptr;
  HIMAGELIST list = ::ImageList_Create(sizeImage_.cx, sizeImage_.cy, ILC_MASK | ILC_COLOR24, 0, 4);
  if (list != nullptr) ::ImageList_AddMasked(list, bitmap_, m_clrFace);
  return list;
}

void CFlatBar::DrawSeparator(CDC* dc, const RECT& rect) {
  if (rect.right - rect.left >= 9) return;
  RECT line = rect;
  if (IsHorz()) {
    line.left = (rect.left + rect.right) / 2 - 1;
    line.right = line.left + 2;
  } else {
    line.top = (rect.top + rect.bottom) / 2 - 1;
    line.bottom = line.top + 2;
    line.right = line.left + sizeButton_.cx;
  }
  dc->Draw3dRect(&line, m_clrShadow, m_clrHighlight);
}

void CFlatBar::DrawDisabledImage(CDC* dc, const RECT& rect) {
  RECT area = rect;
  ::InflateRect(&area, -1, -1);
  const int w = area.right - area.left;
  const int h = area.bottom - area.top;
  if (w <= 0 || h <= 0) return;
  CDC mono;
  mono.CreateCompatibleDC(dc);
  CBitmap mask;
  mask.CreateBitmap(w, h, 1, 1, nullptr);
  CBitmap* oldMask = mono.SelectObject(&mask);
  // Face and highlight pixels become white in the mask; the image's other pixels stay black.
  const COLORREF oldBk = dc->SetBkColor(m_clrFace);
  mono.BitBlt(0, 0, w, h, dc, area.left, area.top, SRCCOPY);
  dc->SetBkColor(m_clrHighlight);
  mono.BitBlt(0, 0, w, h, dc, area.left, area.top, SRCPAINT);
  dc->SetBkColor(oldBk);
  dc->FillSolidRect(&area, m_clrFace);
  const COLORREF oldText = dc->SetTextColor(RGB(0, 0, 0));
  const COLORREF oldBack = dc->SetBkColor(RGB(255, 255, 255));
  // The brush goes where the mask is black, the image's own pixels; the face around stays.
  constexpr DWORD kMaskCopy = 0x00B8074A;
  CBrush highlight(m_clrHighlight);
  CBrush* oldBrush = dc->SelectObject(&highlight);
  dc->BitBlt(area.left + 1, area.top + 1, w, h, &mono, 0, 0, kMaskCopy);
  CBrush shadow(m_clrShadow);
  dc->SelectObject(&shadow);
  dc->BitBlt(area.left, area.top, w, h, &mono, 0, 0, kMaskCopy);
  dc->SelectObject(oldBrush);
  dc->SetTextColor(oldText);
  dc->SetBkColor(oldBack);
  mono.SelectObject(oldMask);
}

void CFlatBar::PaintButtons(CDC* dc, const RECT& update) {
  HIMAGELIST images = BuildImageList();
  CFont* oldFont = dc->SelectObject(&m_font);
  POINT cursor{};
  ::GetCursorPos(&cursor);
  ScreenToClient(&cursor);
  const bool floating = IsFloating() != FALSE;
  for (int i = 0; i < GetCount(); ++i) {
    UINT id = 0, style = 0;
    int image = 0;
    GetButtonInfo(i, id, style, image);
    if (style & TBBS_HIDDEN) continue;
    RECT rect{};
    GetItemRect(i, &rect);
    if (style & TBBS_SEPARATOR) {
      if (!(floating && (style & (TBSTATE_WRAP << 8)))) DrawSeparator(dc, rect);
      continue;
    }
    RECT overlap{};
    if (!::IntersectRect(&overlap, &rect, &update)) continue;
    const bool down = (style & (TBBS_CHECKED | TBBS_PRESSED)) != 0;
    const bool enabled = GetToolBarCtrl().IsButtonEnabled(static_cast<int>(id)) != FALSE;
    const bool hot = ::PtInRect(&rect, cursor) != 0;
    dc->FillSolidRect(&rect, down && !hot ? m_clrLight : m_clrFace);
    if (down) {
      dc->Draw3dRect(&rect, m_clrShadow, m_clrHighlight);
      if (!hot) {
        RECT inner = rect;
        ::InflateRect(&inner, -1, -1);
        dc->Draw3dRect(&inner, m_clrFace, m_clrFace);
      }
    } else if (hot && enabled) {
      dc->Draw3dRect(&rect, m_clrHighlight, m_clrShadow);
    }
    const int d = down ? 1 : 0;
    if (images != nullptr) {
      ::ImageList_Draw(images, image, dc->GetSafeHdc(), rect.left + m_nImageX + d, rect.top + m_nImageY + d,
                       ILD_TRANSPARENT);
    }
    const std::string text = ButtonText(i);
    if (!text.empty()) {
      RECT below{rect.left + d + 3, rect.top + m_nImageY + sizeImage_.cy + d + 1, rect.right + d - 3, rect.bottom + d - 3};
      const int mode = dc->SetBkMode(TRANSPARENT);
      const COLORREF colour = dc->SetTextColor(::GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
      ::DrawTextA(dc->GetSafeHdc(), text.c_str(), static_cast<int>(text.size()), &below, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
      dc->SetTextColor(colour);
      dc->SetBkMode(mode);
    }
    if (!enabled) DrawDisabledImage(dc, rect);
  }
  dc->SelectObject(oldFont);
  if (images != nullptr) ::ImageList_Destroy(images);
}

void CFlatBar::DrawGripper(CDC* dc, const RECT& windowRect) {
  RECT grip = windowRect;
  ::InflateRect(&grip, -4, -4);
  if (IsHorz()) {
    grip.right = grip.left + 3;
  } else {
    grip.bottom = grip.top + 3;
  }
  dc->Draw3dRect(&grip, m_clrHighlight, m_clrShadow);
  if (IsHorz()) {
    ::OffsetRect(&grip, 3, 0);
  } else {
    ::OffsetRect(&grip, 0, 3);
  }
  dc->Draw3dRect(&grip, m_clrHighlight, m_clrShadow);
}

void CFlatBar::OnMouseMove(POINT point) {
  int hot = -1;
  for (int i = 0; i < GetCount(); ++i) {
    UINT id = 0, style = 0;
    int image = 0;
    GetButtonInfo(i, id, style, image);
    if (style & (TBBS_SEPARATOR | TBBS_HIDDEN | TBBS_DISABLED)) continue;
    RECT rect{};
    GetItemRect(i, &rect);
    if (::PtInRect(&rect, point)) {
      hot = i;
      break;
    }
  }
  if (hot != m_nHot) {
    RECT rect{};
    if (m_nHot >= 0) {
      GetItemRect(m_nHot, &rect);
      InvalidateRect(&rect, FALSE);
    }
    if (hot >= 0) {
      GetItemRect(hot, &rect);
      InvalidateRect(&rect, FALSE);
    }
  }
  m_nHot = hot;
  m_nTimer = ::SetTimer(m_hWnd, 1, kHotTimerMs, nullptr);
}

void CFlatBar::OnHotTimer() {
  if (m_nHot < 0) return;
  POINT cursor{};
  ::GetCursorPos(&cursor);
  RECT window{};
  GetWindowRect(&window);
  if (::PtInRect(&window, cursor)) return;
  RECT rect{};
  GetItemRect(m_nHot, &rect);
  InvalidateRect(&rect, FALSE);
  m_nHot = -1;
  ::KillTimer(m_hWnd, m_nTimer);
}

LRESULT CFlatBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    const LRESULT result = CToolBar::WindowProc(message, wParam, lParam);
    if (result != -1) {
      m_hParent = ::GetParent(m_hWnd);
      if (!IsOldComCtl()) ModifyStyle(0, TBSTYLE_FLAT);
    }
    return result;
  }
  if (message == TB_SETBUTTONSIZE || message == TB_SETBITMAPSIZE) {
    const LRESULT result = CToolBar::WindowProc(message, wParam, lParam);
    RecalcImageOffset();
    return result;
  }
  if (!SelfDraw()) return CToolBar::WindowProc(message, wParam, lParam);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      HDC hdc = ::BeginPaint(m_hWnd, &ps);
      CDC dc;
      dc.Attach(hdc);
      RECT client{};
      GetClientRect(&client);
      if (ps.fErase) dc.FillSolidRect(&client, m_clrFace);
      PaintButtons(&dc, ps.rcPaint);
      dc.Detach();
      ::EndPaint(m_hWnd, &ps);
      return 0;
    }
    case WM_SYSCOLORCHANGE:
      ReadColors();
      return CToolBar::WindowProc(message, wParam, lParam);
    case WM_MOUSEMOVE:
      OnMouseMove(POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
      return CToolBar::WindowProc(message, wParam, lParam);
    case WM_TIMER:
      if (wParam == m_nTimer) {
        OnHotTimer();
        return 0;
      }
      return CToolBar::WindowProc(message, wParam, lParam);
    case WM_NCCALCSIZE: {
      const LRESULT result = CToolBar::WindowProc(message, wParam, lParam);
      if (IsDocked() && lParam != 0) {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (IsHorz()) {
          rect->left += 4;
          rect->right += 4;
        } else {
          rect->top += 6;
          rect->bottom += 6;
        }
      }
      return result;
    }
    case WM_NCPAINT: {
      const LRESULT result = CToolBar::WindowProc(message, wParam, lParam);
      if (IsDocked()) {
        RECT window{};
        GetWindowRect(&window);
        ::OffsetRect(&window, -window.left, -window.top);
        CDC dc;
        dc.Attach(::GetWindowDC(m_hWnd));
        DrawGripper(&dc, window);
        ::ReleaseDC(m_hWnd, dc.Detach());
      }
      return result;
    }
    default:
      return CToolBar::WindowProc(message, wParam, lParam);
  }
}
