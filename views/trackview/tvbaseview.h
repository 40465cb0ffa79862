// The base of the strips panes of the track view (the track pane and the bus strips pane): their
// kind of strip states (0 track strips, 1 bus strips) and the counts of their rows. Only what the
// time panes read so far.
#pragma once

#include "platform/ui/docview.h"

class CTrackViewFrame;
class CTVStateManager;

class CTVBaseView : public CView {
  DECLARE_DYNAMIC(CTVBaseView)
 public:
  explicit CTVBaseView(int kind = 0) : m_nKind(kind) {}

  // The track view frame above the pane, or null.
  CTrackViewFrame* GetTrackViewFrame() const;
  virtual CTVStateManager* GetStateManager() const;
  // all FALSE: the shown strips of the pane's kind; TRUE: all its strips; 0 without a manager.
  int GetStripCount(BOOL all) const;
  // 0 the track pane, 1 the bus pane.
  virtual int GetKind() const { return m_nKind; }
  void OnDraw(CDC*) override {}

 protected:
  int m_nKind;
};
