// The base of the strips panes of the track view (the track pane and the bus strips pane): their
// group of strip states and the counts of their rows. Only what the time panes read so far.
#pragma once

#include "platform/ui/docview.h"

class CTrackViewFrame;
class CTVStateManager;

class CTVBaseView : public CView {
  DECLARE_DYNAMIC(CTVBaseView)
 public:
  explicit CTVBaseView(int group = 0) : m_nGroup(group) {}

  // The track view frame above the pane, or null.
  CTrackViewFrame* GetTrackViewFrame() const;
  virtual CTVStateManager* GetStateManager() const;
  // all FALSE: the shown strips of the pane's group; TRUE: all its strips; 0 without a manager.
  int GetShownCount(BOOL all) const;
  int GetGroup() const { return m_nGroup; }
  void OnDraw(CDC*) override {}

 protected:
  int m_nGroup;
};
