#include "views/trackview/tvbaseview.h"

#include <algorithm>

#include "app/document/korvantadoc.h"
#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvstate.h"

IMPLEMENT_DYNAMIC(CTVBaseView, CView)

namespace {
constexpr int kMinimisedHeight = 18;
constexpr double kMaxLaneZoom = 128.0;
}  // namespace

CTrackViewFrame* CTVBaseView::GetTrackViewFrame() const {
  for (CWnd* w = GetParent(); w != nullptr; w = w->GetParent()) {
    if (auto* frame = dynamic_cast<CTrackViewFrame*>(w)) return frame;
  }
  return nullptr;
}

CTVStateManager* CTVBaseView::GetStateManager() const {
  CTrackViewFrame* frame = GetTrackViewFrame();
  return frame != nullptr ? frame->GetStateManager() : nullptr;
}

int CTVBaseView::GetStripCount(BOOL all) const {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return 0;
  return all ? manager->GetCount(GetKind()) : manager->GetShownCount(GetKind());
}

void CTVBaseView::OnDraw(CDC* dc) {
  CRect rect;
  GetClientRect(&rect);
  dc->FillSolidRect(&rect, ::GetSysColor(COLOR_3DFACE));
}

void CTVBaseView::LayoutStrips(BOOL, int, BOOL, int) {
  if (m_hWnd != nullptr) Invalidate(TRUE);
}

void CTVBaseView::SetFirstVisible(int shownIndex) {
  m_nFirstVisible = std::max(0, shownIndex);
  if (CTVStateManager* manager = GetStateManager()) manager->SetFirstVisible(GetKind(), m_nFirstVisible);
  LayoutStrips(TRUE, 0, FALSE, 0);
}

int CTVBaseView::GetClientHeight() const {
  if (m_hWnd == nullptr) return 0;
  CRect rect;
  GetClientRect(&rect);
  return rect.Height();
}

std::vector<int> CTVBaseView::Positions() const {
  std::vector<int> positions;
  if (CTVStateManager* manager = GetStateManager()) {
    const StripStateMap& map = manager->GetCurrentSet().strips[GetKind()];
    for (int i = 0; i < map.size(); ++i) positions.push_back(map.KeyAt(i));
  }
  return positions;
}

void CTVBaseView::SetStateHeight(int position, int height, int sizeMode) {
  if (CTVStateManager* manager = GetStateManager()) manager->SetHeight(GetKind(), position, height, sizeMode);
}

void CTVBaseView::MinimizeAll() {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return;
  manager->PushUndo();
  for (int position : Positions()) SetStateHeight(position, kMinimisedHeight, 1);
  LayoutStrips(TRUE, 0, FALSE, 0);
}

void CTVBaseView::MaximizeAll() {
  const int height = GetClientHeight();
  for (int position : Positions()) SetStateHeight(position, height, 0);
  LayoutStrips(TRUE, 0, FALSE, 0);
}

void CTVBaseView::GrowAll(double factor) {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return;
  const int client = GetClientHeight();
  for (int position : Positions()) {
    StripState state;
    if (manager->GetState(GetKind(), position, &state) != S_OK) break;
    if (state.sizeMode == 0) continue;
    const int step = static_cast<int>(std::max(state.height * factor, 2.0));
    const int height = state.height + step;
    if (height >= client)
      SetStateHeight(position, client, 0);
    else
      SetStateHeight(position, height, 3);
  }
  LayoutStrips(TRUE, 0, FALSE, 0);
}

void CTVBaseView::ShrinkAll(double factor) {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return;
  for (int position : Positions()) {
    StripState state;
    if (manager->GetState(GetKind(), position, &state) != S_OK) break;
    if (state.sizeMode == 1) continue;
    const int step = static_cast<int>(std::max(state.height * factor, 2.0));
    SetStateHeight(position, state.height - step, 3);
  }
  LayoutStrips(TRUE, 0, FALSE, 0);
}

BOOL CTVBaseView::CanGrowAny() const {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return FALSE;
  for (int position : Positions()) {
    StripState state;
    if (manager->GetState(GetKind(), position, &state) != S_OK) return FALSE;
    if (state.sizeMode != 0 || state.laneZoom < kMaxLaneZoom) return TRUE;
  }
  return FALSE;
}

BOOL CTVBaseView::CanShrinkAny() const {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return FALSE;
  for (int position : Positions()) {
    StripState state;
    if (manager->GetState(GetKind(), position, &state) != S_OK) return FALSE;
    if (state.sizeMode != 1 || state.laneZoom > 1.0) return TRUE;
  }
  return FALSE;
}

CString CTVBaseView::StripName(int position) const {
  CString name;
  name.Format("%d", position + 1);
  return name;
}

void CTVBaseView::ListStrips(std::vector<CStripInfo>* list) const {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr) return;
  for (int position : Positions()) {
    StripState state;
    if (manager->GetState(GetKind(), position, &state) != S_OK) break;
    list->push_back({GetKind(), position, StripName(position), state.shown});
  }
}

BOOL CTVBaseView::ApplyShownStates(const std::vector<CStripInfo>& list) {
  CTVStateManager* manager = GetStateManager();
  if (manager == nullptr || FAILED(manager->PushUndo())) return FALSE;
  auto* document = dynamic_cast<CKorvantaDoc*>(GetDocument());
  BOOL changed = FALSE;
  int first = m_nFirstVisible;
  for (int position : Positions()) {
    auto entry = std::find_if(list.begin(), list.end(),
                              [&](const CStripInfo& s) { return s.kind == GetKind() && s.position == position; });
    StripState state;
    if (entry == list.end() || manager->GetState(GetKind(), position, &state) != S_OK) continue;
    const BOOL wanted = entry->shown ? TRUE : FALSE;
    if ((state.shown != 0) == (wanted != 0)) continue;
    if (position < m_nFirstVisible) first += wanted ? 1 : -1;
    if (document != nullptr) {
      manager->SetShown(GetKind(), position, wanted, document);
    } else {
      state.shown = wanted;
      manager->SetState(GetKind(), position, &state);
    }
    changed = TRUE;
  }
  if (!changed) return FALSE;
  m_nFirstVisible = std::max(0, first);
  LayoutStrips(TRUE, 0, FALSE, 0);
  return TRUE;
}
