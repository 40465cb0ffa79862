// The group widget: a widget holding child widgets, index 0 frontmost.
#pragma once

#include <vector>

#include "panels/library/widget.h"
#include "platform/win/types.h"

class CWCluster : public CWidget {
 public:
  CWCluster(CPanel* panel, CWidgetCtl* control);
  ~CWCluster() override;

  // Bound to a value through its alias: shown only while the value is off its range's minimum.
  int HasValueLink() override { return GetLinkNode() != nullptr; }
  int GetChildCount() const override { return static_cast<int>(m_children.size()); }
  CWidget* GetChild(int index) const { return m_children[static_cast<std::size_t>(index)]; }
  // Appends at the back; null is ignored.
  void AddChild(CWidget* widget);
  void RemoveChild(CWidget* widget) override;
  void DeleteChildren() override;
  // Moves a child to the front (index 0) or the back (last index); false when it is not a child.
  bool BringToFront(CWidget* child);
  bool SendToBack(CWidget* child);
  // Moves a child directly in front of another child; true at once for the same widget, false
  // when either is not a child.
  bool PlaceBefore(CWidget* child, CWidget* other);
  // Grows the cluster to enclose its children (never shrinks), then its parents.
  void NormalizeParent(CWidget* changed, int noGrow);
  // Lays the control out; a moved origin moves the children along (unless they are held).
  void SetPosition(int x, int y, int cx, int cy);
  // Enabled when at least one child is; without children disabled.
  int RefreshEnabled() override;
  CWidget* FindById(std::uint32_t id) override;
  CWidget* HitTest(int x, int y) override;
  CWidget* ClusterAt(int x, int y, bool skipSelected) override;
  bool CheckConsistency() override;
  // With an enabled control, every child in order.
  void FollowTrack(TIME to, TIME from) override;
  void SnapshotToTrack(CSeq* seq, TIME time) override;
  // Its own links, then each child's.
  void ResolveLinks() override;
  // The union of the children's frames; false without children.
  bool GetBounds(RECT* out) const;
  // Control, children from the back to the front, then the disabled hatch.
  void Paint(HDC dc, const RECT* clip);
  // Removes the visible siblings in front of the child from the DC's clip, up to the root.
  void ExcludeFrontSiblings(HDC dc, CWidget* child);

  // While set, moving a cluster's origin leaves its children in place.
  static void SetHoldChildren(bool on);

 private:
  // Only the siblings that meet `reach` (all without it).
  void ExcludeFrontSiblings(HDC dc, CWidget* child, const RECT* reach);
  std::vector<CWidget*> m_children;
};

// Puts the widget into the cluster (out of its old one).
void SetWidgetParent(CWidget* widget, CWCluster* cluster);
// The widget to the front or the back of its parent cluster; false without a parent.
bool BringWidgetToFront(CWidget* widget);
bool SendWidgetToBack(CWidget* widget);
// Lays out a widget: a cluster moves its children along.
void SetWidgetPosition(CWidget* widget, int x, int y, int cx, int cy);
