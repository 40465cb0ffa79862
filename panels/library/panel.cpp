#include "panels/library/panel.h"

#include <algorithm>
#include <iterator>

#include "core/seq.h"
#include "core/track.h"
#include "panels/actions/action.h"
#include "panels/engine/expr.h"
#include "panels/engine/variable.h"
#include "panels/library/host.h"
#include "panels/library/panellib.h"
#include "panels/library/widget.h"
#include "panels/library/widgetctl.h"

int ComparePanelNames(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a);
    unsigned char cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb || ca == 0) return static_cast<int>(ca) - static_cast<int>(cb);
  }
}

void CPanel::AddVariable(CVariable* variable) {
  if (variable == nullptr) return;
  const char* name = variable->GetName();
  int index = 0;
  const int count = m_variables.GetCount();
  while (index < count && ComparePanelNames(m_variables.GetItem(index)->GetName(), name) < 0) ++index;
  m_variables.InsertAt(index, variable);
}

CVariable* CPanel::FindVariable(const char* name) const {
  if (name == nullptr) return nullptr;
  const int count = m_variables.GetCount();
  for (int i = 0; i < count; ++i) {
    CVariable* variable = m_variables.GetItem(i);
    const char* own = variable->GetName();
    if (own == nullptr || *own == 0) continue;
    if (ComparePanelNames(own, name) == 0) return variable;
  }
  return nullptr;
}

void CPanel::RemoveVariable(CVariable* variable) { m_variables.Remove(variable); }

CVariable* CPanel::GetVariableAt(int index) const {
  if (index < 0 || index >= m_variables.GetCount()) return nullptr;
  return m_variables.GetItem(index);
}

void CPanel::AddExpression(CExpression* expression) {
  if (expression != nullptr) m_expressions.InsertAt(m_expressions.GetCount(), expression);
}
void CPanel::RemoveExpression(CExpression* expression) { m_expressions.Remove(expression); }
void CPanel::AddFormula(CFormula* formula) {
  if (formula != nullptr) m_formulas.InsertAt(m_formulas.GetCount(), formula);
}
void CPanel::RemoveFormula(CFormula* formula) { m_formulas.Remove(formula); }

void CPanel::AddAction(CAction* action) {
  if (action == nullptr) return;
  if (!m_actions.InsertAt(m_actions.GetCount(), action)) return;
  m_routeKeys.push_back(PanelRouteKey{});
  m_routesDirty = true;
}

void CPanel::RemoveAction(CAction* action) {
  const int count = m_actions.GetCount();
  for (int i = 0; i < count; ++i) {
    if (m_actions.GetItem(i) != action) continue;
    m_actions.RemoveAt(i);
    m_routeKeys.erase(m_routeKeys.begin() + i);
    m_routesDirty = true;
    return;
  }
}

void CPanel::SetRouteKey(CAction* action, const PanelRouteKey& key) {
  const int count = m_actions.GetCount();
  for (int i = 0; i < count; ++i) {
    if (m_actions.GetItem(i) == action) {
      m_routeKeys[static_cast<std::size_t>(i)] = key;
      m_routesDirty = true;
      return;
    }
  }
}

void CPanel::PackRoutes() {
  m_fixedRoutes.clear();
  m_anyRoutes.clear();
  const int count = m_actions.GetCount();
  for (int i = 0; i < count; ++i) {
    const PanelRouteKey& key = m_routeKeys[static_cast<std::size_t>(i)];
    if (key.kind < 0) continue;
    (key.number == kRouteAnyNumber ? m_anyRoutes : m_fixedRoutes).push_back(PackedRoute{key, i, m_actions.GetItem(i)});
  }
  auto byKey = [](const PackedRoute& a, const PackedRoute& b) {
    if (a.key.kind != b.key.kind) return a.key.kind < b.key.kind;
    if (a.key.number != b.key.number) return a.key.number < b.key.number;
    return a.order < b.order;
  };
  std::sort(m_fixedRoutes.begin(), m_fixedRoutes.end(), byKey);
  std::sort(m_anyRoutes.begin(), m_anyRoutes.end(), byKey);
  m_routesDirty = false;
}

bool CPanel::ShowsWidgetPictures() const {
  if (m_pictureFlag || m_editMode) return true;
  return m_pHost != nullptr && m_pHost->GetShowWidgetBitmaps();
}

// ---- the document ----



void CPanel::AddWidget(CWidget* widget) {
  if (widget != nullptr && !HasWidget(widget)) m_widgets.push_back(widget);
}

bool CPanel::HasWidget(CWidget* widget) const {
  return std::find(m_widgets.begin(), m_widgets.end(), widget) != m_widgets.end();
}

void CPanel::Deselect(CWidget* widget) {
  m_selection.erase(std::remove(m_selection.begin(), m_selection.end(), widget), m_selection.end());
}

void CPanel::AddToSelection(CWidget* widget) {
  if (widget && std::find(m_selection.begin(), m_selection.end(), widget) == m_selection.end())
    m_selection.push_back(widget);
}

void CPanel::SetModified() {
  m_modified = TRUE;
  m_fileDirty = TRUE;
  if (m_pHost) m_pHost->SetProjectModified();
  RefreshCaption();
}

void CPanel::ClearModified() {
  m_modified = FALSE;
  RefreshCaption();
}

void CPanel::ClearFileDirty() {
  m_fileDirty = FALSE;
  RefreshCaption();
}

void CPanel::RefreshCaption() {
  if (m_hWnd && m_pHost) m_pHost->RefreshFrameTitle();
}

void CPanel::SetTitle(const char* text) {
  m_title = text ? text : "";
  RefreshCaption();
}

// ---- the track table ----

void CPanel::AddTrackById(int id) {
  CTrack* track = m_pSeq ? m_pSeq->GetTrack(id) : nullptr;
  // Every entry must lead to a track: writing asks each for its id.
  if (track == nullptr || m_trackTable.count(id)) return;
  m_trackTable[id] = track;
}

int CPanel::GetTrackIdAt(int index) const {
  if (index < 0 || index >= static_cast<int>(m_trackTable.size())) return -1;
  auto it = m_trackTable.begin();
  std::advance(it, index);
  return it->second->GetTrackIndex();
}

// ---- following the tracks ----

CPanel::TrkStreams::TrkStreams(int id, CTrack* track) : cursor(&tracks) {
  tracks.SetAt(id, track);
  cursor.Restart(0);
}

void CPanel::DeleteTrackStreams() {
  for (auto& entry : m_trackStreams) delete entry.second;
  m_trackStreams.clear();
}

void CPanel::RebuildTrackStreams() {
  DeleteTrackStreams();
  if (m_pSeq == nullptr) return;
  CTypedCollection<CTrack*>* tracks = m_pSeq->GetChildren();
  for (int i = 0; i < tracks->GetCount(); ++i) {
    CTrack* track = tracks->GetItem(i);
    const int id = track->GetTrackIndex();
    m_trackStreams[id] = new TrkStreams(id, track);
  }
}

BOOL CPanel::GetTrackStreams(int id, CMultiStreamIter** cursor, int* count) {
  const auto found = m_trackStreams.find(id);
  if (found == m_trackStreams.end()) return FALSE;
  if (cursor) *cursor = &found->second->cursor;
  if (count) *count = found->second->changed ? found->second->lastCount : -1;
  return TRUE;
}

void CPanel::ChaseTracks(TIME now, BOOL force) {
  for (auto& entry : m_trackStreams) {
    TrkStreams& s = *entry.second;
    const int count = s.cursor.SeekAfterTime(now);
    if (force || count != s.lastCount) {
      s.changed = TRUE;
    } else if (count > 0) {
      TIME last = 0;
      s.cursor.GetEventTime(count - 1, &last);
      s.changed = last == s.time ? TRUE : FALSE;
    } else {
      s.changed = FALSE;
    }
    s.lastCount = count;
    s.time = now;
  }
}
