#include "views/trackview/tvbaseview.h"

#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvstate.h"

IMPLEMENT_DYNAMIC(CTVBaseView, CView)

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
