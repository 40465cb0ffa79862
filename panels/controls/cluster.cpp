#include "panels/controls/cluster.h"

#include <algorithm>

#include "panels/library/panel.h"
#include "panels/library/panellib.h"
#include "panels/library/widgetctl.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/geometry.h"
#include "platform/ui/wndapi.h"

namespace {
bool g_holdChildren = false;

void Invalidate(CWidget* widget) {
  CPanel* panel = widget->GetOwner();
  if (panel == nullptr || panel->GetWindowHandle() == nullptr || widget->GetControl() == nullptr) return;
  RECT r = widget->GetControl()->GetFrame();
  const POINT origin = panel->GetScrollOrigin();
  OffsetRect(&r, -origin.x, -origin.y);
  InvalidateRect(panel->GetWindowHandle(), &r, TRUE);
}

// The panel refresh after a change of the child list.
void RefreshPanel(CWidget* cluster) {
  CPanel* panel = cluster->GetOwner();
  if (panel && panel->GetRoot() && !panel->IsLoading()) panel->GetRoot()->RefreshEnabled();
}
}  // namespace

void CWCluster::SetHoldChildren(bool on) { g_holdChildren = on; }

CWCluster::CWCluster(CPanel* panel, CWidgetCtl* control) : CWidget(panel, control) {}

CWCluster::~CWCluster() {
  while (!m_children.empty()) {
    CWidget* child = m_children.back();
    m_children.pop_back();
    delete child;
  }
}

void CWCluster::AddChild(CWidget* widget) {
  if (widget == nullptr) return;
  m_children.push_back(widget);
  RefreshPanel(this);
}

void CWCluster::RemoveChild(CWidget* widget) {
  m_children.erase(std::remove(m_children.begin(), m_children.end(), widget), m_children.end());
  RefreshPanel(this);
}

bool CWCluster::BringToFront(CWidget* child) {
  auto it = std::find(m_children.begin(), m_children.end(), child);
  if (it == m_children.end()) return false;
  std::rotate(m_children.begin(), it, it + 1);
  return true;
}

bool CWCluster::SendToBack(CWidget* child) {
  auto it = std::find(m_children.begin(), m_children.end(), child);
  if (it == m_children.end()) return false;
  std::rotate(it, it + 1, m_children.end());
  return true;
}

bool CWCluster::PlaceBefore(CWidget* child, CWidget* other) {
  if (child == other) return true;
  auto it = std::find(m_children.begin(), m_children.end(), child);
  if (it == m_children.end() || std::find(m_children.begin(), m_children.end(), other) == m_children.end()) return false;
  m_children.erase(it);
  m_children.insert(std::find(m_children.begin(), m_children.end(), other), child);
  return true;
}

bool BringWidgetToFront(CWidget* widget) {
  auto* parent = widget != nullptr ? dynamic_cast<CWCluster*>(widget->GetParentWidget()) : nullptr;
  return parent != nullptr && parent->BringToFront(widget);
}

bool SendWidgetToBack(CWidget* widget) {
  auto* parent = widget != nullptr ? dynamic_cast<CWCluster*>(widget->GetParentWidget()) : nullptr;
  return parent != nullptr && parent->SendToBack(widget);
}

void CWCluster::DeleteChildren() {
  while (!m_children.empty()) {
    CWidget* child = m_children.back();
    m_children.pop_back();
    delete child;
  }
  RefreshPanel(this);
}

bool CWCluster::GetBounds(RECT* out) const {
  bool any = false;
  RECT u{0, 0, 0, 0};
  for (CWidget* child : m_children) {
    if (child->GetControl() == nullptr) continue;
    const RECT f = child->GetControl()->GetFrame();
    if (!any) {
      u = f;
      any = true;
    } else {
      u.left = std::min(u.left, f.left);
      u.top = std::min(u.top, f.top);
      u.right = std::max(u.right, f.right);
      u.bottom = std::max(u.bottom, f.bottom);
    }
  }
  if (any && out) *out = u;
  return any;
}

void CWCluster::NormalizeParent(CWidget* /*changed*/, int noGrow) {
  Invalidate(this);
  if (m_children.empty()) return;
  if (!noGrow) {
    if (CWidgetCtl* ctl = GetControl()) {
      RECT r = ctl->GetFrame(), u;
      GetBounds(&u);
      const int mx = std::clamp(static_cast<int>(u.left - r.left), 0, 12);
      const int my = std::clamp(static_cast<int>(u.top - r.top), 0, 12);
      r.right = std::max(r.right, u.right + mx);
      r.bottom = std::max(r.bottom, u.bottom + my);
      const auto record = PanelLib().recordClusterGrowth;
      if (record) record(GetId(), 0);
      SetPosition(r.left, r.top, r.right - r.left, r.bottom - r.top);
      if (record) record(GetId(), 1);
    }
    if (auto* parent = dynamic_cast<CWCluster*>(GetParentWidget()))
      parent->NormalizeParent(this, 0);
    else
      Invalidate(this);
  }
  Invalidate(this);
}

void CWCluster::SetPosition(int x, int y, int cx, int cy) {
  CWidgetCtl* ctl = GetControl();
  if (ctl == nullptr) return;
  const RECT old = ctl->GetFrame();
  ctl->Layout(x, y, cx, cy);
  const RECT now = ctl->GetFrame();
  const int dx = now.left - old.left, dy = now.top - old.top;
  if ((dx || dy) && !g_holdChildren) {
    for (CWidget* child : m_children) {
      if (child->GetControl() == nullptr) continue;
      const RECT f = child->GetControl()->GetFrame();
      SetWidgetPosition(child, f.left + dx, f.top + dy, f.right - f.left, f.bottom - f.top);
    }
  }
}

int CWCluster::RefreshEnabled() {
  int enabled = 0;
  for (CWidget* child : m_children) enabled |= child->RefreshEnabled() ? 1 : 0;
  if (CWidgetCtl* ctl = GetControl(); ctl && ctl->IsEnabled() != enabled) {
    ctl->SetEnabled(enabled);
    Invalidate(this);
  }
  return enabled;
}

CWidget* CWCluster::FindById(std::uint32_t id) {
  if (id == 0) return nullptr;
  if (GetStoredId() == id) return this;
  for (CWidget* child : m_children)
    if (CWidget* found = child->FindById(id)) return found;
  return nullptr;
}

CWidget* CWCluster::HitTest(int x, int y) {
  CWidgetCtl* ctl = GetControl();
  if (ctl == nullptr || !ctl->IsVisible() || !ctl->HitFrame(x, y)) return nullptr;
  for (CWidget* child : m_children)
    if (CWidget* hit = child->HitTest(x, y)) return hit;
  return this;
}

CWidget* CWCluster::ClusterAt(int x, int y, bool skipSelected) {
  CWidgetCtl* ctl = GetControl();
  if (ctl == nullptr || !ctl->IsVisible() || !ctl->HitFrame(x, y)) return nullptr;
  if (CPanel* panel = GetOwner(); skipSelected && panel != nullptr) {
    const std::vector<CWidget*>& selection = panel->GetSelection();
    for (CWidget* w = this; w != nullptr; w = w->GetParentWidget())
      if (std::find(selection.begin(), selection.end(), w) != selection.end()) return nullptr;
  }
  for (CWidget* child : m_children)
    if (CWidget* hit = child->ClusterAt(x, y, skipSelected)) return hit;
  return this;
}

bool CWCluster::CheckConsistency() {
  for (std::size_t i = 0; i < m_children.size(); ++i) {
    CWidget* child = m_children[i];
    if (child == nullptr || child->GetParentWidget() != this) return false;
    if (std::find(m_children.begin() + static_cast<std::ptrdiff_t>(i) + 1, m_children.end(), child) != m_children.end())
      return false;
    if (!child->CheckConsistency()) return false;
  }
  return true;
}

void CWCluster::FollowTrack(TIME to, TIME from) {
  if (GetControl() == nullptr || !GetControl()->IsEnabled()) return;
  for (CWidget* child : m_children) child->FollowTrack(to, from);
}

void CWCluster::SnapshotToTrack(CSeq* seq, TIME time) {
  if (GetControl() == nullptr || !GetControl()->IsEnabled()) return;
  for (CWidget* child : m_children) child->SnapshotToTrack(seq, time);
}

void CWCluster::ResolveLinks() {
  CWidget::ResolveLinks();
  for (CWidget* child : m_children) child->ResolveLinks();
}

void CWCluster::Paint(HDC dc, const RECT* clip) {
  CWidgetCtl* ctl = GetControl();
  if (ctl == nullptr || !ctl->IsVisible()) return;
  ctl->Paint(dc, clip);
  for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
    if (auto* cluster = dynamic_cast<CWCluster*>(*it))
      cluster->Paint(dc, clip);
    else if ((*it)->GetControl())
      (*it)->GetControl()->Paint(dc, clip);
  }
  ctl->DrawDisabledHatch(dc);
}

void CWCluster::ExcludeFrontSiblings(HDC dc, CWidget* child) {
  // A rectangle outside the clip cuts nothing from it: only those that meet its box are cut.
  RECT reach{0, 0, 0, 0};
  const int kind = GetClipBox(dc, &reach);
  if (kind == NULLREGION) return;
  ExcludeFrontSiblings(dc, child, kind == ERROR ? nullptr : &reach);
}

void CWCluster::ExcludeFrontSiblings(HDC dc, CWidget* child, const RECT* reach) {
  for (CWidget* sibling : m_children) {
    if (sibling == child) break;
    if (sibling->GetControl() && sibling->GetControl()->IsShown()) {
      const RECT f = sibling->GetControl()->GetFrame();
      RECT meet;
      if (reach && !IntersectRect(&meet, &f, reach)) continue;
      ExcludeClipRect(dc, f.left, f.top, f.right, f.bottom);
    }
  }
  if (auto* parent = dynamic_cast<CWCluster*>(GetParentWidget())) parent->ExcludeFrontSiblings(dc, this, reach);
}

void SetWidgetParent(CWidget* widget, CWCluster* cluster) {
  if (auto* old = dynamic_cast<CWCluster*>(widget->GetParentWidget())) old->RemoveChild(widget);
  widget->SetParentWidget(cluster);
  if (cluster) cluster->AddChild(widget);
}

void SetWidgetPosition(CWidget* widget, int x, int y, int cx, int cy) {
  if (auto* cluster = dynamic_cast<CWCluster*>(widget))
    cluster->SetPosition(x, y, cx, cy);
  else if (widget->GetControl())
    widget->GetControl()->Layout(x, y, cx, cy);
}
