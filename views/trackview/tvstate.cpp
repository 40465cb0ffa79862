#include "views/trackview/tvstate.h"

#include <algorithm>
#include <new>
#include <numeric>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"

namespace {
constexpr int kMinHeight = 18;
}

// ---- StripStateMap ----

int StripStateMap::LowerBound(int position) const {
  return static_cast<int>(std::lower_bound(m_keys.begin(), m_keys.end(), position) - m_keys.begin());
}

int StripStateMap::Find(int position) const {
  const int i = LowerBound(position);
  return i < size() && KeyAt(i) == position ? i : -1;
}

StripState* StripStateMap::Get(int position) {
  const int i = Find(position);
  return i < 0 ? nullptr : &StateAt(i);
}

const StripState* StripStateMap::Get(int position) const {
  const int i = Find(position);
  return i < 0 ? nullptr : &StateAt(i);
}

void StripStateMap::Insert(int position, const StripState& state) {
  const int i = LowerBound(position);
  m_keys.insert(m_keys.begin() + i, position);
  m_states.insert(m_states.begin() + i, state);
}

void StripStateMap::Erase(int position) {
  const int i = Find(position);
  if (i < 0) return;
  m_keys.erase(m_keys.begin() + i);
  m_states.erase(m_states.begin() + i);
}

namespace {

// Whether Shift(position, delta) would move a position onto one it keeps.
bool ShiftCollides(const StripStateMap& map, int position, int delta) {
  if (delta >= 0) return false;  // all moved positions grow alike, the kept ones lie below
  const int firstMoved = map.LowerBound(position + delta + 1);
  if (firstMoved == 0) return false;
  const int lastKept = map.KeyAt(firstMoved - 1);
  for (int i = firstMoved; i < map.size() && map.KeyAt(i) + delta <= lastKept; ++i) {
    const int target = map.KeyAt(i) + delta;
    const int j = map.LowerBound(target);
    if (j < firstMoved && map.KeyAt(j) == target) return true;
  }
  return false;
}

void ApplyShift(StripStateMap& map, int position, int delta) {
  std::vector<int>& keys = map.Keys();
  const int first = delta >= 0 ? map.LowerBound(position) : map.LowerBound(position + delta + 1);
  for (std::size_t i = static_cast<std::size_t>(first); i < keys.size(); ++i) keys[i] += delta;
  if (first == 0 || keys.empty() || static_cast<std::size_t>(first) >= keys.size() ||
      keys[static_cast<std::size_t>(first) - 1] < keys[static_cast<std::size_t>(first)]) {
    return;
  }
  // Moved positions went below kept ones without meeting them: sort the pairs again.
  std::vector<std::size_t> order(keys.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<int> sortedKeys;
  std::vector<StripState> sortedStates;
  sortedKeys.reserve(keys.size());
  sortedStates.reserve(keys.size());
  for (std::size_t i : order) {
    sortedKeys.push_back(keys[i]);
    sortedStates.push_back(map.States()[i]);
  }
  keys.swap(sortedKeys);
  map.States().swap(sortedStates);
}

}  // namespace

// ---- CTVStateManager: the current set ----

template <typename F>
void CTVStateManager::ForEachSet(F f) {
  f(m_current);
  for (StripStateSet& set : m_undo) f(set);
  for (StripStateSet& set : m_redo) f(set);
}

int CTVStateManager::GetCount(int kind) const { return BadKind(kind) ? 0 : m_current.strips[kind].size(); }

int CTVStateManager::GetShownCount(int kind) const {
  if (BadKind(kind)) return 0;
  const std::vector<StripState>& states = m_current.strips[kind].States();
  return static_cast<int>(std::count_if(states.begin(), states.end(), [](const StripState& s) { return s.shown != 0; }));
}

HRESULT CTVStateManager::GetState(int kind, int position, StripState* out) const {
  if (BadKind(kind)) return E_INVALIDARG;
  if (out == nullptr) return E_POINTER;
  if (position < 0 || position >= GetCount(kind)) return S_FALSE;
  const StripState* state = m_current.strips[kind].Get(position);
  if (state == nullptr) return S_FALSE;
  *out = *state;
  return S_OK;
}

HRESULT CTVStateManager::GetNthShown(int kind, int n, StripState* out, int* position) const {
  if (BadKind(kind) || n < 0 || n > GetCount(kind)) return E_INVALIDARG;
  if (out == nullptr) return E_POINTER;
  const StripStateMap& map = m_current.strips[kind];
  int seen = 0;
  for (int i = 0; i < map.size(); ++i) {
    if (map.StateAt(i).shown == 0) continue;
    if (seen++ == n) {
      *out = map.StateAt(i);
      if (position != nullptr) *position = map.KeyAt(i);
      return S_OK;
    }
  }
  return S_FALSE;
}

HRESULT CTVStateManager::SetState(int kind, int position, const StripState* state) {
  if (BadKind(kind) || position < 0 || position >= GetCount(kind)) return E_INVALIDARG;
  if (state == nullptr) return E_POINTER;
  StripState* target = m_current.strips[kind].Get(position);
  if (target == nullptr) return E_FAIL;
  *target = *state;
  ComputeTops();
  return S_OK;
}

HRESULT CTVStateManager::SetHeight(int kind, int position, int height, int sizeMode) {
  if (BadKind(kind) || position < 0 || position >= GetCount(kind)) return E_INVALIDARG;
  StripState* target = m_current.strips[kind].Get(position);
  if (target == nullptr) return E_FAIL;
  if (height < kMinHeight + 1) {
    target->height = kMinHeight;
    target->sizeMode = sizeMode != 0 ? 1 : 0;
  } else {
    target->height = height;
    target->sizeMode = sizeMode;
  }
  ComputeTops();
  return S_OK;
}

HRESULT CTVStateManager::SetShown(int kind, int position, BOOL shown, CKorvantaDoc* document) {
  if (BadKind(kind)) return E_INVALIDARG;
  if (document == nullptr) return E_POINTER;
  StripState* target = m_current.strips[kind].Get(position);
  if (target == nullptr) return E_FAIL;
  target->shown = shown;
  if (kind == 0 && shown == FALSE) {
    CDocSelection* holder = document->GetDocSelection();
    CTrkEvtSelection* selection = holder != nullptr ? holder->GetSelection() : nullptr;
    if (selection != nullptr && selection->IsTrackSelected(position)) selection->SelectTrack(position, FALSE);
  }
  ComputeTops();
  return S_OK;
}

HRESULT CTVStateManager::GetTop(int kind, int position, int* top) const {
  if (BadKind(kind)) return E_INVALIDARG;
  if (top == nullptr) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  *top = 0;
  const StripStateMap& map = m_current.strips[kind];
  if (const StripState* state = map.Get(position)) {
    *top = state->top;
    return S_OK;
  }
  if (position != map.size()) return S_FALSE;
  if (map.size() == 0) return E_FAIL;
  const StripState& last = map.StateAt(map.size() - 1);
  *top = last.shown != 0 ? last.top + last.height : last.top;
  return S_OK;
}

int CTVStateManager::GetFirstVisible(int kind) const { return BadKind(kind) ? 0 : m_current.firstVisible[kind]; }

void CTVStateManager::SetFirstVisible(int kind, int first) {
  if (!BadKind(kind)) m_current.firstVisible[kind] = first;
}

HRESULT CTVStateManager::GetNameWidth(int kind, int* width) const {
  if (BadKind(kind)) return E_INVALIDARG;
  if (width == nullptr) return E_POINTER;
  *width = m_current.nameWidth[kind];
  return S_OK;
}

HRESULT CTVStateManager::SetNameWidth(int kind, int width) {
  if (BadKind(kind)) return E_INVALIDARG;
  m_current.nameWidth[kind] = width;
  return S_OK;
}

void CTVStateManager::SetHorizontalZoom(float zoom, LONGLONG leftTime) {
  m_current.zoom = zoom;
  m_current.leftTime = leftTime;
}

void CTVStateManager::ComputeTops() {
  int y = 0;
  for (StripStateMap& map : m_current.strips) {
    for (StripState& state : map.States()) {
      state.top = y;
      if (state.shown != 0) y += state.height;
    }
  }
}

// ---- structural changes ----

HRESULT CTVStateManager::Insert(int kind, int position, const StripState* state) {
  if (BadKind(kind) || position < 0 || position > GetCount(kind)) return E_INVALIDARG;
  if (state == nullptr) return E_POINTER;
  bool taken = false;
  ForEachSet([&](StripStateSet& set) { taken = taken || set.strips[kind].Find(position) >= 0; });
  if (taken) return E_FAIL;
  ForEachSet([&](StripStateSet& set) { set.strips[kind].Insert(position, *state); });
  ComputeTops();
  return S_OK;
}

HRESULT CTVStateManager::Remove(int kind, int position) {
  if (BadKind(kind)) return E_INVALIDARG;
  if (m_current.strips[kind].Find(position) < 0) return S_FALSE;
  bool missing = false;
  ForEachSet([&](StripStateSet& set) { missing = missing || set.strips[kind].Find(position) < 0; });
  if (missing) return E_FAIL;
  ForEachSet([&](StripStateSet& set) { set.strips[kind].Erase(position); });
  ComputeTops();
  return S_OK;
}

HRESULT CTVStateManager::Shift(int kind, int position, int delta) {
  if (BadKind(kind)) return E_INVALIDARG;
  bool collides = false;
  ForEachSet([&](StripStateSet& set) { collides = collides || ShiftCollides(set.strips[kind], position, delta); });
  if (collides) return E_FAIL;
  if (delta == 0) return S_OK;
  ForEachSet([&](StripStateSet& set) { ApplyShift(set.strips[kind], position, delta); });
  ComputeTops();
  return S_OK;
}

HRESULT CTVStateManager::Reorder(int kind, const short* newPositions) {
  if (BadKind(kind)) return E_INVALIDARG;
  if (newPositions == nullptr) return E_POINTER;
  const int count = GetCount(kind);
  // Two states sent to one position would lose one of them.
  std::vector<char> hit(static_cast<std::size_t>(count), 0);
  for (int i = 0; i < count; ++i) {
    const int to = newPositions[i];
    if (to < 0 || to >= count || hit[static_cast<std::size_t>(to)] != 0) return E_INVALIDARG;
    hit[static_cast<std::size_t>(to)] = 1;
  }
  bool missing = false;
  ForEachSet([&](StripStateSet& set) {
    for (int i = 0; i < count && !missing; ++i) missing = set.strips[kind].Find(i) < 0;
  });
  if (missing) return E_FAIL;
  ForEachSet([&](StripStateSet& set) {
    StripStateMap& map = set.strips[kind];
    // Positions 0 .. count - 1 are all there, so they lie side by side from the index of 0.
    const auto first = static_cast<std::size_t>(map.Find(0));
    std::vector<StripState>& states = map.States();
    std::vector<StripState> moved(states.begin() + static_cast<std::ptrdiff_t>(first),
                                  states.begin() + static_cast<std::ptrdiff_t>(first) + count);
    for (int i = 0; i < count; ++i) states[first + static_cast<std::size_t>(newPositions[i])] = moved[static_cast<std::size_t>(i)];
  });
  ComputeTops();
  return S_OK;
}

// ---- history ----

void CTVStateManager::PushFront(std::deque<StripStateSet>& history, const StripStateSet& set) {
  history.push_front(set);
  if (static_cast<int>(history.size()) > kMaxHistory) history.pop_back();
}

HRESULT CTVStateManager::BeginChange() {
  if (m_bChanging) return S_FALSE;
  m_bChanging = TRUE;
  m_backup = m_current;
  return S_OK;
}

HRESULT CTVStateManager::CommitChange() {
  try {
    PushFront(m_undo, m_backup);
    m_redo.clear();
  } catch (const std::bad_alloc&) {
    m_bChanging = FALSE;
    return E_FAIL;
  }
  m_bChanging = FALSE;
  return S_OK;
}

HRESULT CTVStateManager::CancelChange() {
  m_current = m_backup;
  m_bChanging = FALSE;
  ComputeTops();
  return S_OK;
}

HRESULT CTVStateManager::PushUndo() {
  if (m_bChanging) return S_FALSE;
  try {
    PushFront(m_undo, m_current);
    m_redo.clear();
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CTVStateManager::Undo() {
  if (m_undo.empty()) return S_FALSE;
  PushFront(m_redo, m_current);
  m_current = std::move(m_undo.front());
  m_undo.pop_front();
  ComputeTops();
  return S_OK;
}

HRESULT CTVStateManager::Redo() {
  if (m_redo.empty()) return S_FALSE;
  PushFront(m_undo, m_current);
  m_current = std::move(m_redo.front());
  m_redo.pop_front();
  ComputeTops();
  return S_OK;
}
