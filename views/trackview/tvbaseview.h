// The base of the strips panes of the track view (the track pane and the bus strips pane): their
// kind of strip states (0 track strips, 1 bus strips), the counts of their rows and the operations
// on all their strips' sizes and visibility that the frame's zoom and fit commands call. The strip
// windows come with the strips; until then the states alone are kept and laid out.
#pragma once

#include <vector>

#include "platform/mfc/cstring.h"
#include "platform/ui/docview.h"

class CTrackViewFrame;
class CTVStateManager;

// One strip as the track manager lists it: its position, its name and whether it is shown.
struct CStripInfo {
  int kind = 0;
  int position = 0;
  CString name;
  BOOL shown = TRUE;
};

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
  void OnDraw(CDC* dc) override;

  // Places the shown strips from the states' tops; without strip windows the pane is redrawn.
  virtual void LayoutStrips(BOOL reposition, int fromY, BOOL ensureActive, int flags);
  // The first shown strip at the pane's top, kept in the pane and in the state manager.
  void SetFirstVisible(int shownIndex);
  int GetFirstVisible() const { return m_nFirstVisible; }
  int GetClientHeight() const;

  // All strips: minimised (one view-undo step of its own), maximised to the client height, grown
  // or shrunk by a factor of their heights (at least 2 pixels).
  void MinimizeAll();
  void MaximizeAll();
  void GrowAll(double factor);
  void ShrinkAll(double factor);
  // Whether some strip is not maximised (grow) or not minimised (shrink), or its lane zoom can
  // still change; FALSE without a manager or at an unreadable state.
  BOOL CanGrowAny() const;
  BOOL CanShrinkAny() const;
  // The pane's strips in position order, and their visibility as the list wants it: one view-undo
  // step; FALSE when nothing changed or the step could not be recorded.
  virtual void ListStrips(std::vector<CStripInfo>* list) const;
  BOOL ApplyShownStates(const std::vector<CStripInfo>& list);

 protected:
  // The name a strip shows in the track manager.
  virtual CString StripName(int position) const;
  // The position of every strip state of the pane's kind, in order.
  std::vector<int> Positions() const;
  void SetStateHeight(int position, int height, int sizeMode);

  int m_nKind;
  int m_nFirstVisible = 0;
};
