#include "panels/library/panelwindow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/seq.h"
#include "panels/controls/cluster.h"
#include "panels/controls/factory.h"
#include "panels/controls/panelgdi.h"
#include "panels/library/host.h"
#include "panels/library/panel.h"
#include "panels/library/paneldoc.h"
#include "panels/library/paneleditlayer.h"
#include "panels/library/panellib.h"
#include "panels/library/widget.h"
#include "panels/library/widgetctl.h"
#include "panels/undo/panelundo.h"
#include "platform/ui/wnd.h"

namespace {

// Showing or hiding one bar changes the other's client size: each update re-checks the other,
// and this guard keeps an update from entering itself again.
bool g_updatingBar[2] = {false, false};

// The member being re-ranged by Shift+click and its former group range (one mouse at a time).
struct ReRange {
  bool active = false;
  std::int32_t low = 0;
  std::int32_t high = 0;
} g_reRange;

void Put32(BYTE* at, std::int32_t value) { std::memcpy(at, &value, 4); }
std::int32_t At32(const BYTE* at) {
  std::int32_t value = 0;
  std::memcpy(&value, at, 4);
  return value;
}

POINT MousePoint(LPARAM lParam) {
  return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

}  // namespace

BOOL PanelWindow::RegisterPanelClass() {
  WNDCLASSA existing{};
  if (::GetClassInfoA(GetPanelResourceModule(), kClassName, &existing)) return TRUE;
  WNDCLASSA wc{};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &PanelWindow::WndProc;
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.hInstance = GetPanelResourceModule();
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kClassName;
  return ::RegisterClassA(&wc) != 0;
}

PanelWindow::PanelWindow(CPanel* panel) : m_pPanel(panel) {
  // The panel's design steps reach its widgets through this window's editing layer.
  if (m_pPanel != nullptr && m_pPanel->GetEditor() == nullptr) {
    m_pEditLayer = std::make_unique<CPanelEditLayer>(m_pPanel);
    m_pPanel->SetEditor(m_pEditLayer.get());
  }
  HINSTANCE module = GetPanelResourceModule();
  m_moveCursor = ::LoadCursorA(module, "DRAGMOVE");
  m_copyCursor = ::LoadCursorA(module, "DRAGCOPY");
  PanelLibraryState& lib = PanelLib();
  lib.colours[0] = ::GetSysColor(COLOR_BTNHIGHLIGHT);
  lib.colours[1] = ::GetSysColor(COLOR_BTNFACE);
  lib.colours[2] = ::GetSysColor(COLOR_BTNTEXT);
  lib.colours[3] = ::GetSysColor(COLOR_BTNSHADOW);
}

PanelWindow::~PanelWindow() {
  // The steps go before the layer they work through.
  m_pHistory.reset();
  if (m_pPanel != nullptr && m_pEditLayer && m_pPanel->GetEditor() == m_pEditLayer.get()) m_pPanel->SetEditor(nullptr);
  // The window goes with its parent; until then it must not reach this object any more.
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) ::SetWindowLongPtrA(m_hWnd, 0, 0);
  if (m_pWnd != nullptr) {
    m_pWnd->Detach();
    delete m_pWnd;
  }
}

HWND PanelWindow::Create(HWND parent, int controlId, const RECT* rect) {
  if (!RegisterPanelClass()) return nullptr;
  const RECT r = rect != nullptr ? *rect : RECT{0, 0, 64, 64};
  HWND hwnd = ::CreateWindowExA(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId)), GetPanelResourceModule(), this);
  if (hwnd == nullptr) return nullptr;
  m_hWnd = hwnd;
  m_controlId = controlId;
  m_pWnd = new CWnd;
  m_pWnd->Attach(hwnd);
  if (m_pPanel != nullptr) m_pPanel->SetWindowHandle(hwnd);
  return hwnd;
}

LRESULT CALLBACK PanelWindow::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    ::SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<PanelWindow*>(::GetWindowLongPtrA(hwnd, 0));
  if (self == nullptr) return ::DefWindowProcA(hwnd, message, wParam, lParam);
  if (self->m_pPanel != nullptr && self->m_pPanel->IsEditMode()) return self->EditProc(hwnd, message, wParam, lParam);
  return self->RunProc(hwnd, message, wParam, lParam);
}

bool PanelWindow::CommonMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: OnPaint(hwnd); return true;
    case WM_SIZE: OnSize(hwnd); return true;
    case WM_VSCROLL:
      OnVScroll(hwnd, reinterpret_cast<HWND>(lParam), LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
      return true;
    case WM_HSCROLL:
      OnHScroll(hwnd, reinterpret_cast<HWND>(lParam), LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
      return true;
    default: return false;
  }
}

LRESULT PanelWindow::RunProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (CommonMessage(hwnd, message, wParam, lParam)) return 0;
  const POINT p = MousePoint(lParam);
  const int keys = static_cast<int>(wParam);
  switch (message) {
    case WM_LBUTTONDOWN: OnRunLButtonDown(hwnd, 0, p.x, p.y, keys); return 0;
    case WM_LBUTTONDBLCLK: OnRunLButtonDown(hwnd, 1, p.x, p.y, keys); return 0;
    case WM_MOUSEMOVE: OnRunMouseMove(hwnd, p.x, p.y, keys); return 0;
    case WM_LBUTTONUP: OnRunLButtonUp(hwnd, p.x, p.y, keys); return 0;
    case WM_RBUTTONDOWN: return 0;
    case WM_RBUTTONUP: OnRunRButtonUp(hwnd, p.x, p.y, keys); return 0;
    case WM_CANCELMODE: OnRunCancelMode(hwnd); return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
      if (OnRunKey(hwnd, static_cast<UINT>(wParam), message == WM_KEYDOWN ? 1 : 0)) return 0;
      break;
    case WM_CHAR: OnRunChar(hwnd, static_cast<UINT>(wParam)); return 0;
    default: break;
  }
  return ::DefWindowProcA(hwnd, message, wParam, lParam);
}

CWidget* PanelWindow::RunTarget(int x, int y) const {
  if (CWidget* captured = GetCapturedWidget()) return captured;
  return m_pPanel != nullptr ? m_pPanel->WidgetAt(x, y) : nullptr;
}

void PanelWindow::RedrawWidget(HWND hwnd, CWidget* widget) const {
  if (widget == nullptr || widget->GetControl() == nullptr) return;
  HDC dc = ::GetDC(hwnd);
  if (dc == nullptr) return;
  PrepareDC(dc);
  HPALETTE old = SelectPanelPalette(dc);
  widget->GetControl()->Paint(dc, nullptr);
  RestorePanelPalette(dc, old);
  ::ReleaseDC(hwnd, dc);
}

void PanelWindow::BeginTouch(CWidget* widget) {
  PanelLib().pressedWidget = widget;
  if (m_pPanel != nullptr) m_pPanel->BeginWidgetTouch(widget);
}

void PanelWindow::EndTouch() {
  PanelLib().pressedWidget = nullptr;
  if (m_pPanel != nullptr) m_pPanel->EndWidgetTouch();
}

void PanelWindow::OnRunLButtonDown(HWND hwnd, int doubleClick, int cx, int cy, int keys) {
  if (keys & MK_RBUTTON) return;
  const POINT p = ClientToPanel(POINT{cx, cy});
  if (HWND parent = ::GetParent(hwnd)) {
    ::SetFocus(parent);
    if (HWND frame = ::GetParent(parent)) ::SetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
  }
  CWidget* target = RunTarget(p.x, p.y);
  CWidgetCtl* control = target != nullptr ? target->GetControl() : nullptr;
  if (control == nullptr) return;
  if (!control->IsEnabled()) {
    ::MessageBeep(0);
    return;
  }
  if (control->HitFrame(p.x, p.y)) {
    const bool cluster = dynamic_cast<CWCluster*>(target) != nullptr;
    CWidget* focused = GetFocusedWidget();
    if ((keys & MK_CONTROL) && !cluster) {
      if (focused == nullptr) {
        SetFocusedWidget(target);
      } else if (focused != target) {
        if (focused->IsInGroup(target)) {
          focused->LeaveGroup(target, true);
        } else {
          focused->JoinGroup(target, true);
        }
      }
      RedrawWidget(hwnd, target);
    } else {
      SetFocusedWidget(target);
    }
  }
  if (control->HitBody(p.x, p.y)) {
    if (keys & MK_SHIFT) {
      if (target->GetGroupSize() > 1) {
        g_reRange = ReRange{true, target->GetGroupLow(), target->GetGroupHigh()};
      }
      target->SetGroupRange(control->RangeLow(), control->RangeHigh());
    } else {
      BeginTouch(target);
    }
    control->OnButtonDown(hwnd, doubleClick, p.x, p.y, keys);
  }
}

void PanelWindow::OnRunMouseMove(HWND hwnd, int cx, int cy, int keys) {
  ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
  const POINT p = ClientToPanel(POINT{cx, cy});
  CWidget* target = RunTarget(p.x, p.y);
  if (target != nullptr && target->GetControl() != nullptr && target->GetControl()->IsEnabled()) {
    target->GetControl()->OnMouseMove(hwnd, p.x, p.y, keys, false);
  }
}

void PanelWindow::OnRunLButtonUp(HWND hwnd, int cx, int cy, int keys) {
  const POINT p = ClientToPanel(POINT{cx, cy});
  CWidget* target = RunTarget(p.x, p.y);
  if (target == nullptr || target->GetControl() == nullptr || !target->GetControl()->IsEnabled()) return;
  target->GetControl()->OnButtonUp(hwnd, p.x, p.y, keys);
  EndTouch();
  if (!g_reRange.active) return;
  g_reRange.active = false;
  CWidget* other = nullptr;
  if (target->FindOtherGroupMember(target, &other) && other != nullptr) {
    const std::int32_t ov = other->GetValue(), olo = other->GetGroupLow(), ohi = other->GetGroupHigh();
    const std::int32_t v = target->GetValue();
    if (std::abs(ov - olo) < std::abs(ov - ohi)) {
      target->SetGroupRange(SolveGroupLow(ov, olo, ohi, v, g_reRange.low, g_reRange.high), g_reRange.high);
      target->NormalizeGroupLow();
    } else {
      target->SetGroupRange(g_reRange.low, SolveGroupHigh(ov, olo, ohi, v, g_reRange.low, g_reRange.high));
      target->NormalizeGroupHigh();
    }
  }
  if (m_pPanel != nullptr) m_pPanel->SetModified();
}

void PanelWindow::OnRunCancelMode(HWND hwnd) {
  ::ClipCursor(nullptr);
  if (CWidget* captured = GetCapturedWidget()) {
    if (captured->GetControl() != nullptr) captured->GetControl()->EndHover(hwnd);
    if (g_reRange.active) {
      g_reRange.active = false;
      captured->SetGroupRange(g_reRange.low, g_reRange.high);
    }
  }
  EndTouch();
}

void PanelWindow::OnRunRButtonUp(HWND hwnd, int cx, int cy, int) {
  if (GetCapturedWidget() != nullptr) {
    if ((::GetAsyncKeyState(VK_LBUTTON) & 0x8000) || (::GetAsyncKeyState(VK_RBUTTON) & 0x8000)) {
      ::MessageBeep(0);
      return;
    }
    OnRunCancelMode(hwnd);
  }
  const POINT p = ClientToPanel(POINT{cx, cy});
  CWidget* target = m_pPanel != nullptr ? m_pPanel->WidgetAt(p.x, p.y) : nullptr;
  if (target != nullptr && PanelLib().assignWidget != nullptr) PanelLib().assignWidget(hwnd, target);
}

BOOL PanelWindow::OnRunKey(HWND hwnd, UINT key, int down) {
  if (!down) return FALSE;
  struct KeyScroll {
    UINT key;
    bool vertical;
    int code;
  } static constexpr kScrolls[] = {{VK_UP, true, SB_LINEUP},     {VK_DOWN, true, SB_LINEDOWN}, {VK_PRIOR, true, SB_PAGEUP},
                                   {VK_NEXT, true, SB_PAGEDOWN}, {VK_HOME, true, SB_TOP},      {VK_END, true, SB_BOTTOM},
                                   {VK_LEFT, false, SB_LINEUP},  {VK_RIGHT, false, SB_LINEDOWN}};
  for (const KeyScroll& s : kScrolls) {
    if (s.key != key) continue;
    if (GetCapturedWidget() != nullptr) {
      ::MessageBeep(0);
    } else {
      Scroll(hwnd, s.vertical, s.code, 0);
    }
    return TRUE;
  }
  if (::GetCapture() == nullptr && m_pPanel != nullptr && m_pPanel->GetHost() != nullptr) {
    return m_pPanel->GetHost()->HandleKey(key);
  }
  return FALSE;
}

void PanelWindow::OnRunChar(HWND hwnd, UINT character) {
  CWidget* focused = GetFocusedWidget();
  if (focused == nullptr) return;
  BeginTouch(focused);
  int step = 0;
  switch (character) {
    case '%': case '(': case '-': case '_': step = -1; break;
    case '&': case '\'': case '+': case '=': step = 1; break;
    case '[': case '{': step = -10; break;
    case ']': case '}': step = 10; break;
    case 27: OnRunCancelMode(hwnd); break;
    default: break;
  }
  if (step != 0) {
    const std::int32_t value = focused->GetValue();
    const std::int32_t next = step > 0 ? focused->StepUp(value, step) : focused->StepDown(value, -step);
    focused->SetGroupValue(next, 1, false);
  }
  EndTouch();
}

LRESULT PanelWindow::EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (CommonMessage(hwnd, message, wParam, lParam)) return 0;
  const POINT p = MousePoint(lParam);
  const int keys = static_cast<int>(wParam);
  switch (message) {
    case WM_LBUTTONDOWN: OnEditLButtonDown(hwnd, 0, p.x, p.y, keys); return 0;
    case WM_LBUTTONDBLCLK: OnEditLButtonDown(hwnd, 1, p.x, p.y, keys); return 0;
    case WM_MOUSEMOVE: OnEditMouseMove(hwnd, p.x, p.y, keys); return 0;
    case WM_LBUTTONUP: OnEditLButtonUp(hwnd, p.x, p.y, keys); return 0;
    case WM_RBUTTONDOWN: OnEditRButtonDown(hwnd, p.x, p.y, keys); return 0;
    case WM_RBUTTONUP: OnEditRButtonUp(hwnd, p.x, p.y, keys); return 0;
    case WM_CANCELMODE: OnEditCancelMode(hwnd); return 0;
    case WM_COMMAND: OnEditCommand(hwnd, LOWORD(wParam)); return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
      if (OnEditKey(hwnd, static_cast<UINT>(wParam), message == WM_KEYDOWN ? 1 : 0)) return 0;
      break;
    case WM_CHAR: return 0;
    default: break;
  }
  return ::DefWindowProcA(hwnd, message, wParam, lParam);
}

void PanelWindow::OnPaint(HWND hwnd) {
  PAINTSTRUCT ps{};
  HDC dc = ::BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  PrepareDC(dc);
  HPALETTE old = SelectPanelPalette(dc);
  if (m_pPanel != nullptr) {
    // The paint rectangle is in client coordinates; the panel draws in its own.
    RECT clip = ps.rcPaint;
    ::OffsetRect(&clip, m_scrollX, m_scrollY);
    m_pPanel->Draw(dc, &clip);
    DrawSelectionOutlines(dc);
  }
  RestorePanelPalette(dc, old);
  ::EndPaint(hwnd, &ps);
}

void PanelWindow::OnSize(HWND hwnd) {
  UpdateVScrollBar(hwnd);
  UpdateHScrollBar(hwnd);
  if (m_pPanel != nullptr && m_pPanel->GetSeq() != nullptr) m_pPanel->UpdateFromTracks(m_pPanel->GetSeq()->GetNow(), TRUE);
  ::UpdateWindow(hwnd);
}

void PanelWindow::GetScrollPos(int* x, int* y) const {
  if (x != nullptr) *x = m_scrollX;
  if (y != nullptr) *y = m_scrollY;
}

POINT PanelWindow::ClientToPanel(POINT client) const { return POINT{client.x + m_scrollX, client.y + m_scrollY}; }

RECT PanelWindow::PanelToClient(RECT panel) const {
  ::OffsetRect(&panel, -m_scrollX, -m_scrollY);
  return panel;
}

POINT PanelWindow::PanelToScreen(POINT panel) const {
  POINT p{panel.x - m_scrollX, panel.y - m_scrollY};
  if (m_hWnd != nullptr) ::ClientToScreen(m_hWnd, &p);
  return p;
}

void PanelWindow::PrepareDC(HDC dc) const { ::SetWindowOrgEx(dc, m_scrollX, m_scrollY, nullptr); }

void PanelWindow::SnapToGrid(int* x, int* y) const {
  if (!m_snap) return;
  if (x != nullptr) *x = (*x / m_gridX) * m_gridX;
  if (y != nullptr) *y = (*y / m_gridY) * m_gridY;
}

void PanelWindow::GetGrid(int* x, int* y) const {
  if (x != nullptr) *x = m_gridX;
  if (y != nullptr) *y = m_gridY;
}

void PanelWindow::SetGrid(int x, int y) {
  m_gridX = std::max(1, x);
  m_gridY = std::max(1, y);
}

void PanelWindow::FillSettings(BYTE* header) const {
  if (header == nullptr) return;
  const PanelLibraryState& lib = PanelLib();
  Put32(header + 0x38, m_snap);
  Put32(header + 0x3C, m_gridX);
  Put32(header + 0x40, m_gridY);
  Put32(header + 0x44, ::GetSystemMetrics(SM_CXSCREEN));
  Put32(header + 0x48, ::GetSystemMetrics(SM_CYSCREEN));
  Put32(header + 0x4C, lib.charWidth);
  Put32(header + 0x50, lib.lineHeight);
  if (m_pPanel != nullptr && m_pPanel->GetHost() != nullptr) m_pPanel->GetHost()->StorePanelViewState();
}

void PanelWindow::ApplySettings(const BYTE* header) {
  if (header == nullptr) return;
  m_snap = At32(header + 0x38);
  // A damaged header must not leave a zero spacing to divide by.
  SetGrid(At32(header + 0x3C), At32(header + 0x40));
}

void PanelWindow::UpdateVScrollBar(HWND hwnd) { UpdateBar(hwnd, true); }
void PanelWindow::UpdateHScrollBar(HWND hwnd) { UpdateBar(hwnd, false); }

void PanelWindow::UpdateBar(HWND hwnd, bool vertical) {
  bool& busy = g_updatingBar[vertical ? 1 : 0];
  if (busy || hwnd == nullptr || m_pPanel == nullptr) return;
  RECT extent{};
  if (!m_pPanel->GetExtent(&extent)) return;
  busy = true;
  RECT client{};
  ::GetClientRect(hwnd, &client);
  const int bar = vertical ? SB_VERT : SB_HORZ;
  const int size = vertical ? client.bottom : client.right;
  const int far = vertical ? extent.bottom : extent.right;
  const int pos = vertical ? m_scrollY : m_scrollX;
  const int range = size <= far ? far - size : 0;
  if (range != 0) {
    int minPos = 0, maxPos = 0;
    ::GetScrollRange(hwnd, bar, &minPos, &maxPos);
    if (::GetScrollPos(hwnd, bar) == pos) {
      if (maxPos != range) ::SetScrollRange(hwnd, bar, 0, range, TRUE);
    } else {
      ::SetScrollRange(hwnd, bar, 0, range, FALSE);
      ::SetScrollPos(hwnd, bar, pos, TRUE);
    }
  } else {
    StoreScroll(vertical ? m_scrollX : 0, vertical ? 0 : m_scrollY);
    ::SetScrollRange(hwnd, bar, 0, 0, FALSE);
    ::SetScrollPos(hwnd, bar, 0, TRUE);
  }
  if (vertical) {
    UpdateHScrollBar(hwnd);
  } else {
    UpdateVScrollBar(hwnd);
  }
  busy = false;
}

void PanelWindow::OnVScroll(HWND hwnd, HWND, int code, int thumb) { Scroll(hwnd, true, code, thumb); }
void PanelWindow::OnHScroll(HWND hwnd, HWND, int code, int thumb) { Scroll(hwnd, false, code, thumb); }

void PanelWindow::Scroll(HWND hwnd, bool vertical, int code, int thumb) {
  if (hwnd == nullptr || m_pPanel == nullptr) return;
  RECT extent{};
  if (!m_pPanel->GetExtent(&extent)) return;
  RECT client{};
  ::GetClientRect(hwnd, &client);
  const PanelLibraryState& lib = PanelLib();
  const int bar = vertical ? SB_VERT : SB_HORZ;
  const int size = vertical ? client.bottom : client.right;
  const int length = vertical ? extent.bottom - extent.top : extent.right - extent.left;
  const int limit = length > size ? length - size : 0;
  const int step = 2 * (vertical ? lib.lineHeight : lib.charWidth);
  const int before = vertical ? m_scrollY : m_scrollX;
  int pos = before;
  const auto store = [&](int value) { StoreScroll(vertical ? m_scrollX : value, vertical ? value : m_scrollY); };
  switch (code) {
    case SB_LINEUP:
      if (pos >= 1) pos -= step;
      break;
    case SB_LINEDOWN:
      if (pos < limit) pos += step;
      break;
    case SB_PAGEUP:
      if (vertical || pos != 0) pos = std::max(0, pos - size);
      break;
    case SB_PAGEDOWN:
      if (vertical || pos != limit) pos = std::min(limit, pos + size);
      break;
    case SB_THUMBPOSITION: {
      int minPos = 0, maxPos = 0;
      ::GetScrollRange(hwnd, bar, &minPos, &maxPos);
      if (maxPos > 0) pos = static_cast<int>(static_cast<long long>(limit) * thumb / maxPos);
      pos = std::min(pos, limit);
      store(pos);
      UpdateBar(hwnd, vertical);
      break;
    }
    case SB_TOP:
      if (vertical ? pos >= 1 : pos != 0) pos = 0;
      break;
    case SB_BOTTOM:
      if (pos != limit) pos = limit;
      break;
    default:
      // Dragging the thumb scrolls only when it is released.
      return;
  }
  pos = std::clamp(pos, 0, limit);
  store(pos);
  if (pos != before) {
    ::InvalidateRect(hwnd, nullptr, TRUE);
    ::SetScrollPos(hwnd, bar, pos, TRUE);
  }
}

void PanelWindow::CaptureWidget(CWidget* widget, HWND hwnd) { panelgdi::BeginCapture(widget, hwnd); }

CWidget* PanelWindow::GetCapturedWidget() const { return m_pPanel != nullptr ? m_pPanel->GetCaptureHolder() : nullptr; }

void PanelWindow::ReleaseWidget(CWidget* widget) { panelgdi::EndCapture(widget); }

void PanelWindow::SetFocusedWidget(CWidget* widget) {
  if (m_pPanel != nullptr) m_pPanel->SetFocusedWidget(widget);
}

CWidget* PanelWindow::GetFocusedWidget() const { return m_pPanel != nullptr ? m_pPanel->GetFocusedWidget() : nullptr; }

void PanelWindow::StoreScroll(int x, int y) {
  m_scrollX = x;
  m_scrollY = y;
  if (m_pPanel != nullptr) m_pPanel->SetScrollOrigin(POINT{x, y});
}
