#include "panels/library/paneleditlayer.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "panels/clusters/sharedbitmap.h"
#include "panels/controls/cluster.h"
#include "panels/controls/factory.h"
#include "panels/library/panel.h"
#include "panels/library/panelwindow.h"
#include "panels/library/widget.h"
#include "panels/library/widgetctl.h"
#include "platform/mfc/memfile.h"
#include "platform/ui/wndapi.h"

namespace {

RECT FrameOf(CWidget* widget) {
  CWidgetCtl* ctl = widget ? widget->GetControl() : nullptr;
  return ctl ? ctl->GetFrame() : RECT{0, 0, 0, 0};
}

// Lays the control out again at its rectangle, so a new picture takes its place.
void Relayout(CWidget* widget) {
  const RECT r = FrameOf(widget);
  SetWidgetPosition(widget, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

}  // namespace

int CPanelEditLayer::GetModified() { return m_panel->IsModified() ? 1 : 0; }

int CPanelEditLayer::GetChanged() { return m_panel->IsFileDirty() ? 1 : 0; }

void CPanelEditLayer::SetModified(int on) {
  if (on)
    m_panel->SetModified();
  else
    m_panel->ClearModified();
}

void CPanelEditLayer::SetChanged(int on) {
  if (!on) return m_panel->ClearFileDirty();
  if (m_panel->IsFileDirty()) return;
  // Setting the modified flag is the one way to set the second flag; the first is put back.
  const BOOL modified = m_panel->IsModified();
  m_panel->SetModified();
  if (!modified) m_panel->ClearModified();
}

std::vector<std::uint32_t> CPanelEditLayer::GetSelection() {
  std::vector<std::uint32_t> ids;
  for (CWidget* widget : m_panel->GetSelection()) ids.push_back(widget->GetId());
  return ids;
}

void CPanelEditLayer::ClearSelection() {
  const std::vector<CWidget*> selected = m_panel->GetSelection();
  for (CWidget* widget : selected) {
    m_panel->Deselect(widget);
    if (CWidgetCtl* ctl = widget->GetControl()) ctl->OnSelectionChanged(0);
    Invalidate(widget);
  }
}

bool CPanelEditLayer::SelectWidget(std::uint32_t id) {
  CWidget* widget = id ? m_panel->FindWidgetById(id) : nullptr;
  if (!widget) return false;
  m_panel->AddToSelection(widget);
  if (CWidgetCtl* ctl = widget->GetControl()) ctl->OnSelectionChanged(1);
  Invalidate(widget);
  return true;
}

bool CPanelEditLayer::WidgetExists(std::uint32_t id) { return id && m_panel->FindWidgetById(id) != nullptr; }

void CPanelEditLayer::DeleteSelection() { m_panel->DeleteSelection(); }

void CPanelEditLayer::CutSelection() { m_panel->Cut(); }

void CPanelEditLayer::MoveAndSizeSelection(int dx, int dy, int dw, int dh) {
  // A resize that moves the left or top edge leaves a cluster's members in place, as the drag
  // that made it did.
  const bool edge = (dw != 0 || dh != 0) && (dx != 0 || dy != 0);
  if (edge) CWCluster::SetHoldChildren(true);
  m_panel->MoveSelection(dx, dy, dw, dh, FALSE);
  if (edge) CWCluster::SetHoldChildren(false);
}

int CPanelEditLayer::WriteSelection(std::vector<BYTE>* out) {
  CMemFile file;
  if (!m_panel->WriteSelection(&file)) return 0;
  const BYTE* data = file.GetData();
  out->assign(data, data + file.GetLength());
  return 1;
}

int CPanelEditLayer::ReadWidgets(const BYTE* data, std::size_t size) {
  CMemFile file(const_cast<BYTE*>(data), static_cast<UINT>(size));
  return m_panel->ReadWidgets(&file) ? 1 : 0;
}

bool CPanelEditLayer::GetClusterRect(std::uint32_t id, RECT* rect) {
  CWidget* widget = id ? m_panel->FindWidgetById(id) : nullptr;
  if (!dynamic_cast<CWCluster*>(widget)) return false;
  const RECT r = FrameOf(widget);
  *rect = RECT{r.left, r.top, r.right - r.left, r.bottom - r.top};
  return true;
}

void CPanelEditLayer::SetClusterRect(std::uint32_t id, const RECT& rect) {
  CWidget* widget = id ? m_panel->FindWidgetById(id) : nullptr;
  if (!dynamic_cast<CWCluster*>(widget)) return;
  Invalidate(widget);
  SetWidgetPosition(widget, rect.left, rect.top, rect.right, rect.bottom);
  Invalidate(widget);
}

void CPanelEditLayer::InvalidatePanelRect(const RECT& rect) {
  PanelWindow* window = m_panel->GetPanelWindow();
  if (!window || !window->GetHwnd()) return;
  const RECT r = window->PanelToClient(rect);
  ::InvalidateRect(window->GetHwnd(), &r, TRUE);
}

COLORREF CPanelEditLayer::GetColor(std::uint32_t id, bool foreground) {
  CWidget* widget = m_panel->FindWidgetById(id);
  CWidgetCtl* ctl = widget ? widget->GetControl() : nullptr;
  if (!ctl) return 0;
  return foreground ? ctl->GetForeColor() : ctl->GetBackColor();
}

void CPanelEditLayer::SetColor(std::uint32_t id, bool foreground, COLORREF color) {
  CWidget* widget = m_panel->FindWidgetById(id);
  CWidgetCtl* ctl = widget ? widget->GetControl() : nullptr;
  if (!ctl) return;
  if (foreground)
    ctl->SetForeColor(color);
  else
    ctl->SetBackColor(color);
  Invalidate(widget);
}

CSharedBitmap* CPanelEditLayer::CopyPicture(std::uint32_t id, bool foreground) {
  CWidget* widget = m_panel->FindWidgetById(id);
  CWidgetCtl* ctl = widget ? widget->GetControl() : nullptr;
  if (!ctl) return nullptr;
  const CSharedBitmap& picture = foreground ? ctl->ForeBitmap() : ctl->BackBitmap();
  if (picture.GetImp() != GetEmptyBitmap().GetImp()) {
    const auto key = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(picture.GetImp()));
    if (!picture.IsLoaded() || !IsCustomBitmapKey(key)) return nullptr;
  }
  return new (std::nothrow) CSharedBitmap(picture);
}

void CPanelEditLayer::SetPicture(std::uint32_t id, bool foreground, const CSharedBitmap* picture) {
  CWidget* widget = m_panel->FindWidgetById(id);
  CWidgetCtl* ctl = widget ? widget->GetControl() : nullptr;
  if (!ctl) return;
  if (foreground)
    ctl->SetForeBitmap(picture ? *picture : ctl->GetDefaultForeBitmap());
  else
    ctl->SetBackBitmap(picture ? *picture : ctl->GetDefaultBackBitmap());
  Relayout(widget);
  Invalidate(widget);
}

void CPanelEditLayer::Invalidate(CWidget* widget) { InvalidatePanelRect(FrameOf(widget)); }
