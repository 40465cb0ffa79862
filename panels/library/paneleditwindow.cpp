// The panel window in edit mode: handle zones and their cursors, selecting, dragging to move,
// copy and resize with the grid, inserting the pending kind, the arrow keys, the context menu
// and the edit commands; every change of the panel is one step of the window's undo history.
#include <algorithm>
#include <cstdlib>

#include "core/seq.h"
#include "panels/controls/cluster.h"
#include "panels/controls/factory.h"
#include "panels/controls/panelgdi.h"
#include "panels/dialogs/assign.h"
#include "panels/dialogs/messagebox.h"
#include "panels/library/host.h"
#include "panels/library/panel.h"
#include "panels/library/paneleditlayer.h"
#include "panels/library/panellib.h"
#include "panels/library/panelstrings.h"
#include "panels/library/panelwindow.h"
#include "panels/library/widget.h"
#include "panels/library/widgetctl.h"
#include "panels/undo/panelundo.h"
#include "panels/undo/widgetbitmap.h"
#include "panels/undo/widgetprops.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/menuapi.h"
#include "platform/ui/wnd.h"
#include "platform/ui/wndapi.h"

namespace {

constexpr int kHandleMargin = 5;
constexpr int kCornerReach = 10;
constexpr int kDragThreshold = 3;

// One mouse at a time: the press state (0 idle, 1 pressed, 2 dragging) and whether the pressed
// widget was selected before the press, shared by all panel windows.
int g_pressState = 0;
bool g_wasSelected = false;

RECT FrameOf(const CWidget* widget) {
  CWidgetCtl* ctl = widget ? widget->GetControl() : nullptr;
  return ctl ? ctl->GetFrame() : RECT{0, 0, 0, 0};
}

bool IsCluster(const CWidget* widget) { return dynamic_cast<const CWCluster*>(widget) != nullptr; }

void MoveCursorBy(int dx, int dy) {
  POINT p{};
  if (::GetCursorPos(&p)) ::SetCursorPos(p.x + dx, p.y + dy);
}

}  // namespace

int PanelWindow::GetHandleZone(CWidget* widget, int x, int y) {
  const RECT r = FrameOf(widget);
  if (widget == nullptr || x < r.left || x >= r.right || y < r.top || y >= r.bottom) return 0;
  int zone = 0;
  if (x < r.left + kCornerReach)
    zone |= 1;
  else if (x > r.right - kCornerReach)
    zone |= 4;
  if (y < r.top + kCornerReach)
    zone |= 2;
  else if (y > r.bottom - kCornerReach)
    zone |= 8;
  if (x >= r.left + kHandleMargin && x < r.right - kHandleMargin && y >= r.top + kHandleMargin &&
      y < r.bottom - kHandleMargin)
    return 16;
  return zone;
}

void PanelWindow::SetZoneCursor(int zone) {
  m_zone = zone;
  HCURSOR cursor = nullptr;
  if (m_pendingKind >= 0) {
    cursor = m_moveCursor;
  } else {
    LPCSTR name = IDC_CROSS;
    switch (zone) {
      case 0: name = IDC_ARROW; break;
      case 1: case 4: name = IDC_SIZEWE; break;
      case 2: case 8: name = IDC_SIZENS; break;
      case 3: case 12: name = IDC_SIZENWSE; break;
      case 6: case 9: name = IDC_SIZENESW; break;
      case 16: name = IDC_SIZEALL; break;
      default: break;
    }
    cursor = ::LoadCursorA(nullptr, name);
  }
  if (cursor) ::SetCursor(cursor);
}

void PanelWindow::SetPendingKind(int kind) {
  m_pPendingFactory = kind >= 0 ? FindFactory(kind) : nullptr;
  m_pendingKind = m_pPendingFactory ? kind : -1;
}

CPanelUndoHistory* PanelWindow::GetUndoHistory() {
  if (!m_pHistory) m_pHistory = std::make_unique<CPanelUndoHistory>();
  // The host's number of steps, as the library took it with the panel.
  CPanelUndoHistory::SetLimit(std::max(2, PanelLib().maxUndoSteps));
  return m_pHistory.get();
}

void PanelWindow::AddUndoAction(CPanelUndoAction* action) {
  if (action == nullptr) return;
  if (!GetUndoHistory()->Add(action)) delete action;
}

void PanelWindow::GetDragDelta(int* dx, int* dy, int* dw, int* dh) const {
  if (dx) *dx = m_moveX;
  if (dy) *dy = m_moveY;
  if (dw) *dw = m_sizeX;
  if (dh) *dh = m_sizeY;
}

bool PanelWindow::IsRootWidget(const CWidget* widget) const {
  return widget != nullptr && widget->GetParentWidget() == nullptr;
}

void PanelWindow::DrawSelectionOutlines(HDC dc) const {
  if (!m_dragging || m_pPanel == nullptr) return;
  const int old = ::SetROP2(dc, R2_XORPEN);
  HGDIOBJ pen = ::SelectObject(dc, ::GetStockObject(WHITE_PEN));
  HGDIOBJ brush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
  for (CWidget* widget : m_pPanel->GetSelection())
    if (CWidgetCtl* ctl = widget->GetControl()) ctl->DrawOutline(dc, m_moveX, m_moveY, m_sizeX, m_sizeY);
  ::SelectObject(dc, brush);
  ::SelectObject(dc, pen);
  ::SetROP2(dc, old);
}

// The outlines are drawn over the panel when it paints; this asks for the part they cover.
void PanelWindow::InvalidateOutlines(HWND hwnd) const {
  if (hwnd == nullptr || m_pPanel == nullptr) return;
  RECT bounds{};
  if (!m_pPanel->GetSelectionBounds(&bounds)) return;
  RECT r{std::min(bounds.left, bounds.left + m_moveX) - 2, std::min(bounds.top, bounds.top + m_moveY) - 2,
         std::max(bounds.right, bounds.right + m_moveX + m_sizeX) + 2,
         std::max(bounds.bottom, bounds.bottom + m_moveY + m_sizeY) + 2};
  r = PanelToClient(r);
  ::InvalidateRect(hwnd, &r, TRUE);
}

void PanelWindow::SetDragDelta(HWND hwnd, int dx, int dy, int dw, int dh) {
  InvalidateOutlines(hwnd);
  m_moveX = dx;
  m_moveY = dy;
  m_sizeX = dw;
  m_sizeY = dh;
  InvalidateOutlines(hwnd);
}

void PanelWindow::EndPress() {
  g_pressState = 0;
  m_originX = m_originY = -1;
  m_dragging = false;
}

void PanelWindow::OnEditLButtonDown(HWND hwnd, int doubleClick, int cx, int cy, int keys) {
  if (m_pPanel == nullptr || (keys & MK_RBUTTON)) return;
  const POINT p = ClientToPanel(POINT{cx, cy});
  if (HWND parent = ::GetParent(hwnd)) ::SetFocus(parent);
  m_dragging = false;
  CWidget* hit = m_pPanel->WidgetAt(p.x, p.y);
  if (hit != nullptr && hit != GetCapturedWidget()) {
    if (CWidget* old = GetCapturedWidget()) ReleaseWidget(old);
    CaptureWidget(hit, hwnd);
  }
  CWidget* target = GetCapturedWidget();
  if (target != nullptr && doubleClick) {
    kv::panels::EditWidgetProperties(hwnd, target, GetUndoHistory());
    ReleaseWidget(target);
    EndPress();
    return;
  }
  if (target != nullptr && (m_pendingKind < 0 || !IsCluster(target))) {
    g_wasSelected = m_pPanel->IsDirectlySelected(target) != FALSE;
    if (!g_wasSelected) {
      if (!(keys & (MK_SHIFT | MK_CONTROL))) m_pPanel->DeselectAll();
      if (!m_pPanel->IsSelected(target)) m_pPanel->ToggleSelect(target);
      if (IsCluster(target)) m_pPanel->DeselectChildren(target);
    }
    m_originX = p.x;
    m_originY = p.y;
    m_moveX = m_moveY = m_sizeX = m_sizeY = 0;
    SetZoneCursor(GetHandleZone(target, p.x, p.y));
    g_pressState = 1;
    return;
  }
  if (target != nullptr) ReleaseWidget(target);
  m_pPanel->DeselectAll();
  if (m_pPendingFactory != nullptr) InsertPending(hwnd, p.x, p.y);
}

void PanelWindow::InsertPending(HWND hwnd, int x, int y) {
  CWidget* cluster = m_pPanel->ClusterAt(x, y, FALSE, TRUE);
  if (cluster == nullptr) return;
  SnapToGrid(&x, &y);
  auto* action = new CPanelUndoInsert(m_pPanel);
  CWidget* widget = CreatePendingWidget(cluster, x, y, -1, -1);
  if (widget == nullptr) {
    delete action;
    return;
  }
  if (auto* into = dynamic_cast<CWCluster*>(cluster)) {
    into->BringToFront(widget);
    into->NormalizeParent(widget, 0);
  }
  m_pPanel->ToggleSelect(widget);
  // Marked before the step completes, so that its redo marks the panel again.
  m_pPanel->SetModified();
  action->Finish();
  AddUndoAction(action);
  ::InvalidateRect(hwnd, nullptr, TRUE);
}

CWidget* PanelWindow::CreatePendingWidget(CWidget* cluster, int x, int y, int cx, int cy) {
  if (m_pPendingFactory == nullptr || cluster == nullptr) return nullptr;
  CWidget* widget = CreateWidget(m_pendingKind, m_pPanel, cluster);
  if (widget == nullptr || widget->GetControl() == nullptr) {
    delete widget;
    return nullptr;
  }
  widget->GetControl()->SetCaption(m_pPendingFactory->GetName());
  if (cx == -1 || cy == -1) {
    int w = 32, h = 48;
    m_pPendingFactory->GetDefaultSize(&w, &h);
    if (cx == -1) cx = w;
    if (cy == -1) cy = h;
  }
  SetWidgetPosition(widget, x, y, cx, cy);
  if (cluster->HasTrack()) {
    widget->SetTrackNumber(cluster->GetTrackNumber());
    widget->SetPortText(nullptr);
  } else {
    widget->SetTrackText(nullptr);
    widget->SetPortNumber(cluster->GetOutputPort());
  }
  if (auto* into = dynamic_cast<CWCluster*>(cluster)) into->NormalizeParent(widget, 0);
  m_pendingKind = -1;
  m_pPendingFactory = nullptr;
  if (IConsoluxHostApp* host = m_pPanel->GetHost()) host->OnWidgetInserted();
  return widget;
}

void PanelWindow::OnEditMouseMove(HWND hwnd, int cx, int cy, int keys) {
  if (m_pPanel == nullptr) return;
  POINT p = ClientToPanel(POINT{cx, cy});
  CWidget* captured = GetCapturedWidget();
  if (captured != nullptr && m_originX != -1) {
    int dx = p.x - m_originX, dy = p.y - m_originY;
    if (g_pressState == 1 && !m_dragging) {
      if (std::abs(dx) <= kDragThreshold && std::abs(dy) <= kDragThreshold) return;
      g_pressState = 2;
      if (!m_pPanel->IsSelected(captured)) m_pPanel->ToggleSelect(captured);
      m_dragging = true;
      InvalidateOutlines(hwnd);
    }
    if (!m_dragging) return;
    RECT bounds{};
    if (m_snap && m_pPanel->GetSelectionBounds(&bounds)) {
      if (m_zone == 16) {
        p.x -= (bounds.left + dx) % m_gridX;
        p.y -= (bounds.top + dy) % m_gridY;
      } else {
        if (m_zone & 1) p.x -= (bounds.left + dx) % m_gridX;
        if (m_zone & 4) p.x -= (bounds.right + dx) % m_gridX;
        if (m_zone & 2) p.y -= (bounds.top + dy) % m_gridY;
        if (m_zone & 8) p.y -= (bounds.bottom + dy) % m_gridY;
      }
      dx = p.x - m_originX;
      dy = p.y - m_originY;
    }
    for (CWidget* widget : m_pPanel->GetSelection()) {
      if (!IsCluster(widget)) continue;
      const RECT f = FrameOf(widget);
      if (f.left + dx < 0) dx = -f.left;
      if (f.top + dy < 0) dy = -f.top;
    }
    if (m_zone == 16) {
      SetDragDelta(hwnd, dx, dy, 0, 0);
      ::SetCursor((keys & MK_CONTROL) ? m_copyCursor : m_moveCursor);
      return;
    }
    int mx = 0, my = 0, dw = 0, dh = 0;
    const bool root = IsRootWidget(captured);
    if (m_zone & 4) dw = m_pPanel->ClampDragRight(p.x - m_originX);
    if (m_zone & 8) dh = m_pPanel->ClampDragBottom(p.y - m_originY);
    if ((m_zone & 1) && !root) {
      mx = m_pPanel->ClampDragLeft(p.x - m_originX);
      dw = -mx;
    }
    if ((m_zone & 2) && !root) {
      my = m_pPanel->ClampDragTop(p.y - m_originY);
      dh = -my;
    }
    SetDragDelta(hwnd, mx, my, dw, dh);
    return;
  }
  RECT client{};
  ::GetClientRect(hwnd, &client);
  CWidget* selected = m_pPanel->SelectedWidgetAt(p.x, p.y);
  if (cx >= client.left && cx < client.right && cy >= client.top && cy < client.bottom && selected != nullptr &&
      selected == m_pPanel->WidgetAt(p.x, p.y)) {
    if (captured != selected) {
      if (captured) ReleaseWidget(captured);
      CaptureWidget(selected, hwnd);
    }
    SetZoneCursor(GetHandleZone(selected, p.x, p.y));
    return;
  }
  if (captured) ReleaseWidget(captured);
  SetZoneCursor(0);
}

void PanelWindow::ApplyEdit(int dx, int dy, int dw, int dh, bool keepChildren) {
  if (keepChildren) CWCluster::SetHoldChildren(true);
  CPanelUndoAction* action = nullptr;
  if (dw == 0 && dh == 0) {
    if (dx != 0 || dy != 0) {
      action = new CPanelUndoDragMove(m_pPanel, dx, dy);
      m_pPanel->MoveSelection(dx, dy, 0, 0, FALSE);
    }
  } else {
    action = new CPanelUndoDragSize(m_pPanel, dx, dy, dw, dh);
    m_pPanel->MoveSelection(dx, dy, dw, dh, FALSE);
  }
  if (keepChildren) CWCluster::SetHoldChildren(false);
  if (action) {
    action->Finish();
    AddUndoAction(action);
  }
}

void PanelWindow::OnEditLButtonUp(HWND hwnd, int cx, int cy, int keys) {
  CWidget* captured = GetCapturedWidget();
  if (m_pPanel == nullptr || captured == nullptr) return EndPress();
  OnEditMouseMove(hwnd, cx, cy, keys);
  if (m_dragging) {
    InvalidateOutlines(hwnd);
    m_dragging = false;
    int dx = m_moveX, dy = m_moveY, dw = m_sizeX, dh = m_sizeY;
    const bool root = IsRootWidget(captured);
    if (m_zone == 16 && (keys & MK_CONTROL)) {
      auto* action = new CPanelUndoDragCopy(m_pPanel, dx, dy);
      m_pPanel->MoveSelection(dx, dy, 0, 0, TRUE);
      action->Finish();
      AddUndoAction(action);
    } else {
      if (root && m_zone == 16) dx = dy = dw = dh = 0;
      ApplyEdit(dx, dy, dw, dh, (m_zone & 3) != 0 && !root);
    }
    // A drop marks the panel changed even when nothing moved (the root's body).
    m_pPanel->SetModified();
    m_moveX = m_moveY = m_sizeX = m_sizeY = 0;
  } else if (g_pressState == 1) {
    if (keys & MK_CONTROL) {
      if (g_wasSelected) m_pPanel->Deselect(captured), ::InvalidateRect(hwnd, nullptr, TRUE);
    } else if (!(keys & MK_SHIFT)) {
      m_pPanel->DeselectAll();
      m_pPanel->ToggleSelect(captured);
    }
  }
  if (CWidget* still = GetCapturedWidget()) ReleaseWidget(still);
  EndPress();
}

void PanelWindow::OnEditCancelMode(HWND hwnd) {
  if (CWidget* captured = GetCapturedWidget()) {
    if (m_dragging) InvalidateOutlines(hwnd);
    m_moveX = m_moveY = m_sizeX = m_sizeY = 0;
    ReleaseWidget(captured);
  }
  EndPress();
}

void PanelWindow::OnEditRButtonDown(HWND hwnd, int cx, int cy, int keys) {
  if (m_pPanel == nullptr || (keys & MK_LBUTTON)) return;
  m_dragging = false;
  const POINT p = ClientToPanel(POINT{cx, cy});
  if (GetCapturedWidget() == nullptr)
    if (CWidget* hit = m_pPanel->WidgetAt(p.x, p.y)) CaptureWidget(hit, hwnd);
  CWidget* captured = GetCapturedWidget();
  if (captured != nullptr && !m_pPanel->IsDirectlySelected(captured)) {
    if (!(keys & (MK_SHIFT | MK_CONTROL))) m_pPanel->DeselectAll();
    if (!m_pPanel->IsSelected(captured)) m_pPanel->ToggleSelect(captured);
  }
}

void PanelWindow::OnEditRButtonUp(HWND hwnd, int cx, int cy, int keys) {
  if (GetCapturedWidget() != nullptr) {
    if (keys & (MK_LBUTTON | MK_RBUTTON)) {
      ::MessageBeep(0);
      return;
    }
    OnEditCancelMode(hwnd);
  }
  ShowContextMenu(hwnd, cx, cy);
}

void PanelWindow::ShowContextMenu(HWND hwnd, int cx, int cy) {
  if (CWidget* captured = GetCapturedWidget()) ReleaseWidget(captured);
  HMENU menu = ::CreatePopupMenu();
  if (menu == nullptr) return;
  using kv::panels::PanelString;
  ::AppendMenuA(menu, MF_STRING, kPanelEditProperties, PanelString(kIdsMenuProperties).c_str());
  ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuA(menu, MF_STRING, kPanelEditGroup, PanelString(kIdsMenuGroup).c_str());
  ::AppendMenuA(menu, MF_STRING, kPanelEditRadioGroup, PanelString(kIdsMenuRadioGroup).c_str());
  ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuA(menu, MF_STRING, kPanelEditToFront, PanelString(kIdsMenuToFront).c_str());
  ::AppendMenuA(menu, MF_STRING, kPanelEditToBack, PanelString(kIdsMenuToBack).c_str());
  if (m_pPanel != nullptr && m_pPanel->IsEditMode()) {
    ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuA(menu, MF_STRING, kPanelEditForeBitmap, PanelString(kIdsMenuForeBitmap).c_str());
    ::AppendMenuA(menu, MF_STRING, kPanelEditForeColor, PanelString(kIdsMenuForeColor).c_str());
    ::AppendMenuA(menu, MF_STRING, kPanelEditBackBitmap, PanelString(kIdsMenuBackBitmap).c_str());
    ::AppendMenuA(menu, MF_STRING, kPanelEditBackColor, PanelString(kIdsMenuBackColor).c_str());
    // The kinds a press inserts.
    if (HMENU kinds = ::CreatePopupMenu()) {
      for (int i = 0; i < GetFactoryCount(); ++i) {
        CWidgetCtlFactory* factory = FindFactory(i);
        if (factory != nullptr) ::AppendMenuA(kinds, MF_STRING, kPanelEditInsertFirst + i, factory->GetName());
      }
      ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
      ::AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(kinds), PanelString(kIdsMenuInsert).c_str());
    }
  }
  const POINT p = ClientToPanel(POINT{cx, cy});
  m_originX = p.x;
  m_originY = p.y;
  const POINT screen = PanelToScreen(p);
  ::TrackPopupMenu(menu, TPM_RIGHTBUTTON, screen.x, screen.y, 0, hwnd, nullptr);
  ::DestroyMenu(menu);
}

void PanelWindow::PickColour(HWND hwnd, bool foreground) {
  CWidget* first = m_pPanel->GetFirstSelected();
  if (first == nullptr || first->GetControl() == nullptr) return;
  COLORREF colour = foreground ? first->GetControl()->GetForeColor() : first->GetControl()->GetBackColor();
  if (!kv::panels::ChooseWidgetColor(hwnd, &colour)) return;
  CPanelUndoAction* action = foreground ? static_cast<CPanelUndoAction*>(new CPanelUndoForegroundColor(m_pPanel, colour))
                                        : new CPanelUndoBackgroundColor(m_pPanel, colour);
  m_pPanel->SetSelectionColors(foreground ? &colour : nullptr, foreground ? nullptr : &colour);
  action->Finish();
  AddUndoAction(action);
}

// The step is kept only when it was made.
template <typename Step>
static void RecordStep(PanelWindow* window, CPanelUndoAction* action, Step step) {
  if (!step()) {
    delete action;
    return;
  }
  action->Finish();
  window->AddUndoAction(action);
}

void PanelWindow::OnEditCommand(HWND hwnd, UINT id) {
  const auto Record = [this](CPanelUndoAction* action, auto step) { RecordStep(this, action, step); };
  if (m_pPanel == nullptr) return;
  const bool hasSelection = m_pPanel->GetSelectionCount() > 0;
  switch (id) {
    case kPanelEditProperties:
      if (CWidget* widget = m_originX != -1 ? m_pPanel->WidgetAt(m_originX, m_originY) : nullptr)
        kv::panels::EditWidgetProperties(hwnd, widget, GetUndoHistory());
      break;
    case kPanelEditGroup:
    case kPanelEditRadioGroup: m_pPanel->GroupSelection(id == kPanelEditRadioGroup); break;
    case kPanelEditToFront:
    case kPanelEditToBack: m_pPanel->ArrangeSelection(id == kPanelEditToFront); break;
    case kPanelEditForeBitmap:
    case kPanelEditBackBitmap:
      if (hasSelection) ChooseWidgetBitmap(m_pPanel, GetUndoHistory(), id == kPanelEditForeBitmap);
      break;
    case kPanelEditForeColor:
    case kPanelEditBackColor:
      if (hasSelection) PickColour(hwnd, id == kPanelEditForeColor);
      break;
    case kPanelEditDelete:
      Record(new CPanelUndoDelete(m_pPanel), [this] {
        m_pPanel->DeleteSelection();
        return TRUE;
      });
      break;
    case kPanelEditCut:
      if (m_pPanel->CanCopy()) Record(new CPanelUndoCut(m_pPanel), [this] { return m_pPanel->Cut(); });
      break;
    case kPanelEditCopy:
      if (m_pPanel->CanCopy()) m_pPanel->Copy();
      break;
    case kPanelEditPaste:
      if (m_pPanel->CanPaste()) Record(new CPanelUndoPaste(m_pPanel), [this] { return m_pPanel->Paste(); });
      break;
    case kPanelEditUndo:
      if (GetUndoHistory()->CanUndo())
        GetUndoHistory()->Undo();
      else
        ::MessageBeep(0);
      ::InvalidateRect(hwnd, nullptr, TRUE);
      break;
    case kPanelEditRedo:
      if (GetUndoHistory()->CanRedo())
        GetUndoHistory()->Redo();
      else
        ::MessageBeep(0);
      ::InvalidateRect(hwnd, nullptr, TRUE);
      break;
    case kPanelEditHistory: GetUndoHistory()->ShowHistoryDialog(m_pPanel->GetSeq()); break;
    default:
      if (id >= kPanelEditInsertFirst && static_cast<int>(id - kPanelEditInsertFirst) < GetFactoryCount())
        SetPendingKind(static_cast<int>(id - kPanelEditInsertFirst));
      break;
  }
  if (id <= kPanelEditDelete) m_originX = m_originY = -1;
  ::SetFocus(hwnd);
}

BOOL PanelWindow::OnEditKey(HWND hwnd, UINT key, int down) {
  if (m_pPanel == nullptr) return FALSE;
  if (key == VK_CONTROL) {
    if (m_dragging && m_zone == 16) ::SetCursor((::GetAsyncKeyState(VK_CONTROL) & 0x8000) ? m_copyCursor : m_moveCursor);
    return TRUE;
  }
  if (!down) return TRUE;
  if (key == VK_ESCAPE) {
    if (HWND holder = ::GetCapture()) ::SendMessageA(holder, WM_CANCELMODE, 0, 0);
    return TRUE;
  }
  if (key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN) {
    int dx = key == VK_LEFT ? -1 : key == VK_RIGHT ? 1 : 0;
    int dy = key == VK_UP ? -1 : key == VK_DOWN ? 1 : 0;
    int dw = 0, dh = 0;
    CWidget* captured = GetCapturedWidget();
    const bool root = IsRootWidget(captured);
    int cursorX = 0, cursorY = 0;
    const int zone = m_zone;
    if (zone & 4) {
      dw = cursorX = m_pPanel->ClampDragRight(dx);
      dx = 0;
    }
    if (zone & 8) {
      dh = cursorY = m_pPanel->ClampDragBottom(dy);
      dy = 0;
    }
    if ((zone & 1) && !root) {
      dx = cursorX = m_pPanel->ClampDragLeft(dx);
      dw = -dx;
    }
    if ((zone & 2) && !root) {
      dy = cursorY = m_pPanel->ClampDragTop(dy);
      dh = -dy;
    }
    if (root && (zone == 16 || zone == 0)) dx = dy = dw = dh = 0;
    if (m_pPanel->GetSelectionCount() > 0) {
      ApplyEdit(dx, dy, dw, dh, (zone & 3) != 0);
      // A nudge changes the panel as a drop does.
      if (dx || dy || dw || dh) m_pPanel->SetModified();
    }
    if ((zone & 15) && (cursorX || cursorY)) MoveCursorBy(cursorX, cursorY);
    ::InvalidateRect(hwnd, nullptr, TRUE);
    return TRUE;
  }
  if (::GetCapture() == nullptr && m_pPanel->GetHost() != nullptr) return m_pPanel->GetHost()->HandleKey(key);
  return FALSE;
}
