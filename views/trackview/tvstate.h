// The vertical layout of the two strip panes of one track view frame and its own undo history.
//
// Per strip position of the track pane (kind 0) and of the bus pane (kind 1): shown, height, size
// mode, lane zoom and the top the manager computes; per pane the first visible strip and the name
// width; and the time ruler's zoom and left time. Undo and redo keep whole snapshots (at most 15
// each, most recent first). Structural changes (Insert, Remove, Shift, Reorder) reach the current
// set and every snapshot so that the history stays aligned with the strips; they check every set
// first and then change all of them or none.
//
// Owned by the track view frame; used on the user-interface thread only. Not stored.
#pragma once

#include <deque>
#include <vector>

#include "platform/win/types.h"

class CKorvantaDoc;

struct StripState {
  BOOL shown = 1;
  double laneZoom = 1.0;
  int height = 18;
  int top = -1;
  // 0 maximized, 1 minimized, 3 sized by the user (the strips also know 2 and 4).
  int sizeMode = 1;
};

// The strips of one pane, ordered by position; positions may have gaps (Remove does not renumber).
// Keys and states lie in two parallel arrays, so that renumbering walks the keys alone.
class StripStateMap {
 public:
  int size() const { return static_cast<int>(m_keys.size()); }
  // The index of the position, or -1.
  int Find(int position) const;
  // The index of the first key at or above the position.
  int LowerBound(int position) const;
  StripState* Get(int position);
  const StripState* Get(int position) const;
  // The position must be new.
  void Insert(int position, const StripState& state);
  void Erase(int position);
  int KeyAt(int index) const { return m_keys[static_cast<std::size_t>(index)]; }
  StripState& StateAt(int index) { return m_states[static_cast<std::size_t>(index)]; }
  const StripState& StateAt(int index) const { return m_states[static_cast<std::size_t>(index)]; }
  std::vector<int>& Keys() { return m_keys; }
  std::vector<StripState>& States() { return m_states; }
  const std::vector<StripState>& States() const { return m_states; }

 private:
  std::vector<int> m_keys;
  std::vector<StripState> m_states;
};

struct StripStateSet {
  StripStateMap strips[2];  // tracks, buses
  float zoom = 1.0f;
  LONGLONG leftTime = 0;
  int firstVisible[2] = {0, 0};
  int nameWidth[2] = {-1, -1};
};

class CTVStateManager {
 public:
  static constexpr int kKinds = 2;
  static constexpr int kMaxHistory = 15;

  CTVStateManager() = default;
  virtual ~CTVStateManager() = default;
  CTVStateManager(const CTVStateManager&) = delete;
  CTVStateManager& operator=(const CTVStateManager&) = delete;

  // ---- the current set's strips; E_INVALIDARG for a kind other than 0 or 1 ----
  // 0 for a bad kind.
  int GetCount(int kind) const;
  int GetShownCount(int kind) const;
  // S_FALSE when the position is not below the count or not there; E_POINTER for null.
  HRESULT GetState(int kind, int position, StripState* out) const;
  // The n-th shown strip (from 0) and its position (when asked); S_FALSE when there are not that
  // many, E_INVALIDARG when n is negative or above the count.
  HRESULT GetNthShown(int kind, int n, StripState* out, int* position) const;
  // E_INVALIDARG when the position is not below the count, E_FAIL when it is not there.
  HRESULT SetState(int kind, int position, const StripState* state);
  // A height below 19 is stored as 18 and any non-zero mode as 1 (minimized).
  HRESULT SetHeight(int kind, int position, int height, int sizeMode);
  // Hiding a track strip deselects its track. E_POINTER for a null document.
  HRESULT SetShown(int kind, int position, BOOL shown, CKorvantaDoc* document);
  // At the position equal to the count: the bottom of the last strip (E_FAIL when there is none);
  // S_FALSE for another missing position.
  HRESULT GetTop(int kind, int position, int* top) const;
  int GetFirstVisible(int kind) const;
  void SetFirstVisible(int kind, int first);
  HRESULT GetNameWidth(int kind, int* width) const;
  HRESULT SetNameWidth(int kind, int width);

  // The time ruler's zoom and the time at its left edge, in the current set.
  void SetHorizontalZoom(float zoom, LONGLONG leftTime);
  float GetHorizontalZoom() const { return m_current.zoom; }
  LONGLONG GetLeftTime() const { return m_current.leftTime; }

  // ---- structural changes: every set, all or none ----
  // E_INVALIDARG above the count; E_FAIL when a set holds the position already.
  HRESULT Insert(int kind, int position, const StripState* state);
  // S_FALSE when the current set lacks the position; E_FAIL when a snapshot lacks it.
  HRESULT Remove(int kind, int position);
  // delta >= 0: positions at or above `position` grow by delta; delta < 0: positions above
  // position + delta shrink by -delta. E_FAIL when a moved position would meet a kept one.
  HRESULT Shift(int kind, int position, int delta);
  // The state at position i goes to newPositions[i], for i below the count. E_FAIL when a set
  // lacks one of the positions; E_INVALIDARG when the entries are not a permutation.
  HRESULT Reorder(int kind, const short* newPositions);

  // ---- history ----
  // S_FALSE when a change is already in progress.
  HRESULT BeginChange();
  HRESULT CommitChange();
  HRESULT CancelChange();
  // Whether a change bracket is open.
  BOOL IsChanging() const { return m_bChanging; }
  // S_FALSE during a change.
  HRESULT PushUndo();
  // S_FALSE when the history is empty.
  HRESULT Undo();
  HRESULT Redo();
  BOOL CanUndo() const { return m_undo.empty() ? FALSE : TRUE; }
  BOOL CanRedo() const { return m_redo.empty() ? FALSE : TRUE; }
  // The current set as a whole (positions with gaps included).
  const StripStateSet& GetCurrentSet() const { return m_current; }
  int GetUndoCount() const { return static_cast<int>(m_undo.size()); }
  int GetRedoCount() const { return static_cast<int>(m_redo.size()); }

 private:
  static bool BadKind(int kind) { return kind < 0 || kind >= kKinds; }
  static void PushFront(std::deque<StripStateSet>& history, const StripStateSet& set);
  // Every set: the current one, then the undo and the redo snapshots.
  template <typename F>
  void ForEachSet(F f);
  void ComputeTops();

 protected:
  // Undo and redo together hold at most 15 snapshots through this interface; a subclass may fill
  // both to measure the worst case.
  StripStateSet m_current;
  StripStateSet m_backup;
  std::deque<StripStateSet> m_undo;
  std::deque<StripStateSet> m_redo;

 private:
  BOOL m_bChanging = FALSE;
};
