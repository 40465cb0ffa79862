// The panel's selection and the edits made on it: ordering, moving, copying and sizing with
// their clamps, stacking, grouping, colours, and the exchange with the clipboard.
#include <algorithm>
#include <cstring>

#include "panels/controls/cluster.h"
#include "panels/controls/panelrecord.h"
#include "panels/library/panel.h"
#include "panels/library/panellib.h"
#include "panels/library/panelwindow.h"
#include "panels/library/widget.h"
#include "panels/library/widgetctl.h"
#include "platform/com/hglobal.h"
#include "platform/mfc/memfile.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/wndapi.h"

namespace {

constexpr int kMinEdge = 4;
constexpr int kShadowOffset = 5;

RECT FrameOf(const CWidget* widget) {
  CWidgetCtl* ctl = widget ? widget->GetControl() : nullptr;
  return ctl ? ctl->GetFrame() : RECT{0, 0, 0, 0};
}

// A memory file whose storage is a movable global block the clipboard can own, locked while
// the file uses it.
class CPanelMemFile : public CMemFile {
 public:
  explicit CPanelMemFile(UINT growBytes) : CMemFile(growBytes) {}
  ~CPanelMemFile() override { Close(); }

 protected:
  BYTE* Alloc(SIZE_T bytes) override {
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, bytes ? bytes : 1);
    if (block == nullptr) return nullptr;
    return static_cast<BYTE*>(::GlobalLock(block));
  }
  BYTE* Realloc(BYTE* data, SIZE_T bytes) override {
    HGLOBAL block = ::GlobalHandle(data);
    if (block == nullptr) return nullptr;
    ::GlobalUnlock(block);
    HGLOBAL grown = ::GlobalReAlloc(block, bytes ? bytes : 1, GMEM_MOVEABLE);
    if (grown == nullptr) {
      ::GlobalLock(block);
      return nullptr;
    }
    return static_cast<BYTE*>(::GlobalLock(grown));
  }
  void Free(BYTE* data) override {
    if (HGLOBAL block = ::GlobalHandle(data)) {
      while (::GlobalUnlock(block)) {
      }
      ::GlobalFree(block);
    }
  }
};

// The block behind the detached data of a panel memory file, unlocked and cut to the length.
HGLOBAL BlockOfDetached(BYTE* data, SIZE_T length) {
  HGLOBAL block = ::GlobalHandle(data);
  if (block == nullptr) return nullptr;
  while (::GlobalUnlock(block)) {
  }
  if (HGLOBAL cut = ::GlobalReAlloc(block, length ? length : 1, GMEM_MOVEABLE)) block = cut;
  return block;
}

void CollectIds(CWidget* widget, std::vector<std::uint32_t>* ids) {
  ids->push_back(widget->GetId());
  if (auto* cluster = dynamic_cast<CWCluster*>(widget))
    for (int i = 0; i < cluster->GetChildCount(); ++i) CollectIds(cluster->GetChild(i), ids);
}

void OrderWalk(const CWidget* widget, const CWidget* a, const CWidget* b, int* found) {
  if (*found) return;
  if (widget == a) {
    *found = 1;
    return;
  }
  if (widget == b) {
    *found = 2;
    return;
  }
  if (auto* cluster = dynamic_cast<const CWCluster*>(widget))
    for (int i = 0; i < cluster->GetChildCount() && !*found; ++i) OrderWalk(cluster->GetChild(i), a, b, found);
}

}  // namespace

CWidget* CPanel::GetSelectedAt(int index) const {
  return index >= 0 && index < GetSelectionCount() ? m_selection[static_cast<std::size_t>(index)] : nullptr;
}

BOOL CPanel::IsDirectlySelected(const CWidget* widget) const {
  return widget && std::find(m_selection.begin(), m_selection.end(), widget) != m_selection.end() ? TRUE : FALSE;
}

BOOL CPanel::IsSelected(const CWidget* widget) const {
  for (const CWidget* w = widget; w != nullptr; w = w->GetParentWidget())
    if (IsDirectlySelected(w)) return TRUE;
  return FALSE;
}

bool CPanel::PrecedesInOrder(const CWidget* a, const CWidget* b) const {
  int found = 0;
  OrderWalk(m_pRoot, a, b, &found);
  return found == 1;
}

BOOL CPanel::ToggleSelect(CWidget* widget) {
  if (widget == nullptr) return FALSE;
  CWidgetCtl* ctl = widget->GetControl();
  if (m_pWindow && m_hWnd) {
    const RECT r = m_pWindow->PanelToClient(FrameOf(widget));
    ::InvalidateRect(m_hWnd, &r, TRUE);
  }
  if (IsDirectlySelected(widget)) {
    if (ctl) ctl->OnSelectionChanged(0);
    Deselect(widget);
    return FALSE;
  }
  if (ctl) ctl->OnSelectionChanged(1);
  auto at = std::find_if(m_selection.begin(), m_selection.end(),
                         [&](const CWidget* s) { return PrecedesInOrder(widget, s); });
  m_selection.insert(at, widget);
  return TRUE;
}

void CPanel::DeselectAll() {
  if (m_pWindow && m_hWnd)
    for (CWidget* widget : m_selection) {
      const RECT r = m_pWindow->PanelToClient(FrameOf(widget));
      ::InvalidateRect(m_hWnd, &r, TRUE);
    }
  m_selection.clear();
}

void CPanel::DeselectChildren(CWidget* cluster) {
  const std::vector<CWidget*> selected = m_selection;
  for (CWidget* widget : selected)
    for (CWidget* p = widget->GetParentWidget(); p != nullptr; p = p->GetParentWidget())
      if (p == cluster) {
        ToggleSelect(widget);
        break;
      }
}

BOOL CPanel::GetSelectionBounds(RECT* out) const {
  bool any = false;
  RECT u{0, 0, 0, 0};
  for (CWidget* widget : m_selection) {
    const RECT f = FrameOf(widget);
    if (!any) {
      u = f;
      any = true;
      continue;
    }
    u.left = std::min(u.left, f.left);
    u.top = std::min(u.top, f.top);
    u.right = std::max(u.right, f.right);
    u.bottom = std::max(u.bottom, f.bottom);
  }
  if (any && out) *out = u;
  return any ? TRUE : FALSE;
}

CWidget* CPanel::SelectedWidgetAt(int x, int y) const {
  for (CWidget* widget : m_selection)
    if (CWidgetCtl* ctl = widget->GetControl(); ctl && ctl->HitFrame(x, y)) return widget;
  return nullptr;
}

void CPanel::DeleteSelection() {
  BeginDefer();
  while (!m_selection.empty()) {
    CWidget* widget = m_selection.back();
    if (widget == m_pRoot) {
      Deselect(widget);
      widget->DeleteChildren();
      if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
    } else {
      RECT r = FrameOf(widget);
      if (CWidgetCtl* ctl = widget->GetControl(); ctl && ctl->HasShadow()) {
        r.right += kShadowOffset;
        r.bottom += kShadowOffset;
      }
      if (m_pWindow && m_hWnd) {
        r = m_pWindow->PanelToClient(r);
        ::InvalidateRect(m_hWnd, &r, TRUE);
      }
      // A member whose cluster went before it went with the cluster.
      if (HasWidget(widget))
        delete widget;  // leaves the selection through OnWidgetDestroyed
      else
        Deselect(widget);
    }
    SetModified();
  }
  if (m_pRoot) m_pRoot->RefreshEnabled();
  EndDefer();
}

void CPanel::ArrangeSelection(BOOL front) {
  BeginDefer();
  const std::vector<CWidget*> selected = m_selection;
  auto one = [&](CWidget* widget) {
    if (front)
      BringWidgetToFront(widget);
    else
      SendWidgetToBack(widget);
    if (m_pWindow && m_hWnd) {
      const RECT r = m_pWindow->PanelToClient(FrameOf(widget));
      ::InvalidateRect(m_hWnd, &r, TRUE);
    }
    SetModified();
  };
  if (front)
    std::for_each(selected.rbegin(), selected.rend(), one);
  else
    std::for_each(selected.begin(), selected.end(), one);
  EndDefer();
}

void CPanel::GroupSelection(BOOL radio) {
  BeginDefer();
  if (!m_selection.empty()) {
    CWidget* first = m_selection.front();
    if (!radio) {
      first->LeaveGroup(first, true);
      for (std::size_t i = 1; i < m_selection.size(); ++i) {
        CWidget* widget = m_selection[i];
        widget->LeaveGroup(widget, true);
        first->JoinGroup(widget, true);
      }
    } else {
      first->LeaveRadioGroup(first);
      for (std::size_t i = 1; i < m_selection.size(); ++i) {
        CWidget* widget = m_selection[i];
        widget->LeaveRadioGroup(widget);
        first->JoinRadioGroup(widget);
      }
    }
    SetModified();
  }
  EndDefer();
}

void CPanel::SetSelectionColors(const COLORREF* fore, const COLORREF* back) {
  BeginDefer();
  for (CWidget* widget : m_selection) {
    CWidgetCtl* ctl = widget->GetControl();
    if (ctl == nullptr) continue;
    if (fore) ctl->SetForeColor(*fore);
    if (back) ctl->SetBackColor(*back);
    const RECT r = ctl->GetFrame();
    SetWidgetPosition(widget, r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (m_pWindow && m_hWnd) {
      const RECT c = m_pWindow->PanelToClient(r);
      ::InvalidateRect(m_hWnd, &c, TRUE);
    }
    SetModified();
  }
  EndDefer();
}

void CPanel::MoveSelection(int dx, int dy, int dw, int dh, BOOL copy) {
  BeginDefer();
  auto invalidate = [&](const RECT& r) {
    if (!m_pWindow || !m_hWnd) return;
    const RECT c = m_pWindow->PanelToClient(r);
    ::InvalidateRect(m_hWnd, &c, TRUE);
  };
  const std::vector<CWidget*> selected = m_selection;
  for (CWidget* widget : selected) {
    if (!HasWidget(widget) && widget != m_pRoot) continue;
    const RECT old = FrameOf(widget);
    const POINT to{old.left + dx, old.top + dy};
    CWidget* target = ClusterAt(to.x, to.y, TRUE);
    if (target == nullptr && widget != m_pRoot) target = m_pRoot;
    auto* parent = dynamic_cast<CWCluster*>(widget->GetParentWidget());
    if (parent == nullptr) {
      if (widget != m_pRoot) break;
      if (copy || target != nullptr) {
        ::MessageBeep(0);
        break;
      }
    } else if (!copy && dynamic_cast<CWCluster*>(widget) && FrameOf(parent).left <= to.x &&
               to.x < FrameOf(parent).right && FrameOf(parent).top <= to.y && to.y < FrameOf(parent).bottom) {
      target = parent;
    }
    CWidget* clone = nullptr;
    if (copy) {
      clone = CloneWidget(widget, parent);
      if (clone) {
        clone->SetId(widget->GetId());
        widget->SetId(0);
        if (parent == target) parent->PlaceBefore(clone, widget);
      }
    }
    if (auto* into = dynamic_cast<CWCluster*>(target); into && into != widget->GetParentWidget())
      SetWidgetParent(widget, into);
    SetWidgetPosition(widget, old.left + dx, old.top + dy, old.right - old.left + dw, old.bottom - old.top + dh);
    if (!copy && dynamic_cast<CWCluster*>(widget)) {
      const RECT now = FrameOf(widget);
      invalidate(RECT{std::min(now.left, old.left), std::min(now.top, old.top), std::max(now.right, old.right),
                      std::max(now.bottom, old.bottom)});
    } else {
      invalidate(old);
      invalidate(FrameOf(widget));
    }
    if (auto* now = dynamic_cast<CWCluster*>(widget->GetParentWidget())) {
      now->BringToFront(widget);
      now->NormalizeParent(widget, 0);
    }
    if (clone) invalidate(FrameOf(clone));
    SetModified();
  }
  EndDefer();
}

namespace {
// The clamps of one edge: `near` moves the left or top edge, else the right or bottom one.
int ClampEdge(const std::vector<CWidget*>& selection, int delta, bool horizontal, bool near) {
  for (CWidget* widget : selection) {
    const RECT f = FrameOf(widget);
    if (auto* cluster = dynamic_cast<CWCluster*>(widget)) {
      RECT e{};
      if (!cluster->GetBounds(&e)) continue;
      if (near)
        delta = std::min(delta, static_cast<int>(horizontal ? e.left - f.left : e.top - f.top));
      else
        delta = std::max(delta, static_cast<int>(horizontal ? e.right - f.right : e.bottom - f.bottom));
      continue;
    }
    const int size = horizontal ? f.right - f.left : f.bottom - f.top;
    if (near)
      delta = std::min(delta, size - kMinEdge);
    else
      delta = std::max(delta, kMinEdge - size);
  }
  return delta;
}
}  // namespace

int CPanel::ClampDragLeft(int delta) const { return ClampEdge(m_selection, delta, true, true); }
int CPanel::ClampDragRight(int delta) const { return ClampEdge(m_selection, delta, true, false); }
int CPanel::ClampDragTop(int delta) const { return ClampEdge(m_selection, delta, false, true); }
int CPanel::ClampDragBottom(int delta) const { return ClampEdge(m_selection, delta, false, false); }

BOOL CPanel::CanPaste() const {
  const UINT format = PanelLib().clipboardFormat;
  return format != 0 && ::IsClipboardFormatAvailable(format) ? TRUE : FALSE;
}

BOOL CPanel::Copy() {
  const UINT format = PanelLib().clipboardFormat;
  if (format == 0 || !::OpenClipboard(m_hWnd)) return FALSE;
  ::EmptyClipboard();
  BOOL ok = FALSE;
  {
    CPanelMemFile file(1024);
    // Only links among the copied widgets and their members are kept.
    PanelLibraryState& lib = PanelLib();
    std::vector<std::uint32_t> ids;
    const bool mine = lib.saveSet == nullptr;
    if (mine) {
      for (CWidget* widget : m_selection) CollectIds(widget, &ids);
      lib.saveSet = &ids;
      lib.saveSetPosition = ids.size();
    }
    ok = WriteSelection(&file);
    if (mine) {
      lib.saveSet = nullptr;
      lib.saveSetPosition = 0;
    }
    if (ok) {
      const SIZE_T length = static_cast<SIZE_T>(file.GetLength());
      BYTE* data = file.Detach();
      HGLOBAL block = data ? BlockOfDetached(data, length) : nullptr;
      if (block == nullptr || ::SetClipboardData(format, block) == nullptr) {
        if (block) ::GlobalFree(block);
        ok = FALSE;
      }
    }
  }
  ::CloseClipboard();
  return ok;
}

BOOL CPanel::Cut() {
  if (!Copy()) return FALSE;
  DeleteSelection();
  return TRUE;
}

BOOL CPanel::Paste() {
  const UINT format = PanelLib().clipboardFormat;
  if (format == 0 || !::IsClipboardFormatAvailable(format) || !::OpenClipboard(m_hWnd)) return FALSE;
  BOOL ok = FALSE;
  if (HANDLE block = ::GetClipboardData(format)) {
    DeselectAll();
    const SIZE_T size = ::GlobalSize(block);
    auto* data = static_cast<BYTE*>(::GlobalLock(block));
    if (data != nullptr) {
      CMemFile file(data, static_cast<UINT>(size));
      ok = ReadWidgets(&file);
      file.Detach();
      ::GlobalUnlock(block);
    }
  }
  ::CloseClipboard();
  if (ok) ArrangeSelection(TRUE);
  if (m_pWindow && m_hWnd) {
    m_pWindow->UpdateVScrollBar(m_hWnd);
    m_pWindow->UpdateHScrollBar(m_hWnd);
  }
  return ok;
}
