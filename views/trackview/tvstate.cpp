#include "views/trackview/tvstate.h"

int CTVStateManager::GetStripState(int group, int index, StripStateRecord* out) const {
  if (BadGroup(group)) return E_INVALIDARG;
  if (index < 0 || index >= static_cast<int>(m_strips[group].size())) return 1;
  *out = m_strips[group][static_cast<std::size_t>(index)];
  return 0;
}

int CTVStateManager::SetStripState(int group, int index, const StripStateRecord& record) {
  if (BadGroup(group) || index < 0 || index >= static_cast<int>(m_strips[group].size())) return E_INVALIDARG;
  m_strips[group][static_cast<std::size_t>(index)] = record;
  return 0;
}

HRESULT CTVStateManager::InsertStripState(int group, int index, const StripStateRecord& record) {
  if (BadGroup(group) || index < 0 || index > static_cast<int>(m_strips[group].size())) return E_INVALIDARG;
  m_strips[group].insert(m_strips[group].begin() + index, record);
  return S_OK;
}

int CTVStateManager::GetStripCount(int group) const { return BadGroup(group) ? 0 : static_cast<int>(m_strips[group].size()); }

int CTVStateManager::GetVisibleCount(int group) const {
  if (BadGroup(group)) return 0;
  int count = 0;
  for (const StripStateRecord& r : m_strips[group]) count += r.shown != 0 ? 1 : 0;
  return count;
}

int CTVStateManager::GetTopRow(int group) const { return BadGroup(group) ? 0 : m_topRow[group]; }

void CTVStateManager::SetTopRow(int group, int row) {
  if (!BadGroup(group)) m_topRow[group] = row;
}

int CTVStateManager::PushViewState() {
  m_history.insert(m_history.begin(), ViewState{m_fZoom, m_tLeft});
  if (static_cast<int>(m_history.size()) > kMaxViewStates) m_history.pop_back();
  return 0;
}
