// The strip states of a track view frame: per group (0 track strips, 1 bus strips) a record of
// each strip's height and whether it is shown, and the current view state (zoom and left time)
// that the time ruler writes. Only what the panes of this directory read so far.
#pragma once

#include <vector>

#include "platform/win/types.h"

struct StripStateRecord {
  int height = 18;
  int shown = 1;
  int sizeState = 1;
  int selected = 0;
  int reserved[4] = {0, 0, 0, 0};
};
static_assert(sizeof(StripStateRecord) == 32);

class CTVStateManager {
 public:
  static constexpr int kGroups = 2;
  static constexpr int kMaxViewStates = 15;
  // Negative for a bad group, 1 (out untouched) for an index past the end, 0 when copied.
  int GetStripState(int group, int index, StripStateRecord* out) const;
  int SetStripState(int group, int index, const StripStateRecord& record);
  // Appends at index = count; E_INVALIDARG beyond it.
  HRESULT InsertStripState(int group, int index, const StripStateRecord& record);
  int GetStripCount(int group) const;
  int GetVisibleCount(int group) const;
  int GetTopRow(int group) const;
  void SetTopRow(int group, int row);

  // The view-change history: a push keeps the current zoom and left time as an undo step.
  int PushViewState();
  int GetViewStateCount() const { return static_cast<int>(m_history.size()); }

  float m_fZoom = 10.0f;
  LONGLONG m_tLeft = 0;

 private:
  bool BadGroup(int group) const { return group < 0 || group >= kGroups; }
  std::vector<StripStateRecord> m_strips[kGroups];
  int m_topRow[kGroups] = {0, 0};
  struct ViewState {
    float zoom;
    LONGLONG left;
  };
  std::vector<ViewState> m_history;  // newest first, at most kMaxViewStates
};
